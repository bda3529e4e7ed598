// Captions, title and subtitle: not built yet; these stages leave the document unchanged.
#include "engine/dravik_core.h"

namespace engine {

void WordProcessor::_scan_captions(PassState&) const {}

std::pair<std::vector<size_t>, std::vector<size_t>> WordProcessor::_find_title_and_subtitle_paragraphs(
    const docx::Document&, bool, size_t) const {
    return {};
}

void WordProcessor::_format_title_lines(PassState&, const std::vector<size_t>&, const std::vector<size_t>&) const {}
void WordProcessor::_apply_title_line_style(const docx::Paragraph&, bool) const {}
void WordProcessor::_apply_subtitle_line_style(const docx::Paragraph&, bool) const {}

}  // namespace engine
