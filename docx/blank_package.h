// The parts of a new empty document: A4 with Word's usual margins, styles with document defaults
// (Times New Roman and 宋体, 10.5 pt, justified), settings, and the package's properties.
#pragma once

namespace docx {

class Package;

// Adds the parts of an empty document to a package that has none yet.
void fill_blank_package(Package& package);

}  // namespace docx
