// Page setup and page numbers: not built yet; they leave the document unchanged.
#include "engine/dravik_core.h"

namespace engine {

void WordProcessor::_apply_page_setup(docx::Document&, bool) const {}
void WordProcessor::_create_page_number(const docx::Paragraph&, const std::string&) const {}

}  // namespace engine
