// Plain-text and Markdown intake: not built yet; such inputs fail with a clear message.
#include "engine/dravik_core.h"

namespace engine {

std::string WordProcessor::_read_text_file(const std::string&) { throw EngineError("暂不支持文本文件。"); }
std::string WordProcessor::_clean_markdown(const std::string& text) { return text; }
std::string WordProcessor::_remove_blank_lines_from_text(const std::string& text, bool) { return text; }
std::string WordProcessor::_normalize_text_blank_lines(const std::string& text) const { return text; }
void WordProcessor::_log_blank_line_mode(const std::string&) const {}

std::pair<std::string, bool> WordProcessor::_convert_txt_to_docx(const std::string&, const std::string&) {
    throw EngineError("暂不支持 .txt 文件，请先将其内容粘贴到 Word 中另存为 .docx 后再处理。");
}

std::pair<std::string, bool> WordProcessor::_convert_md_to_docx(const std::string&, const std::string&) {
    throw EngineError("暂不支持 .md 文件，请先将其内容粘贴到 Word 中另存为 .docx 后再处理。");
}

}  // namespace engine
