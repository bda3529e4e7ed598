// What a file is by its first bytes, whatever its name says: a ZIP package (a .docx), an OLE
// compound file (a .doc or .wps, or a password-protected Word file of any kind), or neither.
#pragma once

#include <string>

namespace engine {

enum class FileKind {
    Other,
    Zip,           // starts with a ZIP local file header
    Ole,           // an OLE compound file
    EncryptedOle,  // an OLE compound file holding an encrypted document
};

// Reads the start of the file (and, for an OLE compound file, its directory and the start of its
// Word stream); Other when the file cannot be read.
FileKind sniff_file_kind(const std::string& path);

}  // namespace engine
