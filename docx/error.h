// The one error of the document model.
#pragma once

#include <stdexcept>

namespace docx {

// A package that cannot be opened, read or written, or an operation given a value it cannot
// write; the message is Chinese and names the file where there is one.
class DocxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace docx
