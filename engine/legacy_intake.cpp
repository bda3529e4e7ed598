// .doc/.wps conversion and automation clean-up: not built yet; such inputs fail with a clear message.
#include "engine/dravik_core.h"

namespace legacy {
class SofficeConverter {};
class WPSAppManager {};
}  // namespace legacy

namespace engine {

std::shared_ptr<legacy::WPSAppManager> make_com_manager(const LogCallback&) {
    return std::make_shared<legacy::WPSAppManager>();
}

WordProcessor::~WordProcessor() = default;

bool WordProcessor::_com_available() { return false; }
std::string WordProcessor::_com_unavailable_message(const std::optional<std::string>&) {
    return "当前系统不支持 WPS/Word 自动化。";
}
legacy::SofficeConverter& WordProcessor::_get_soffice_converter() {
    if (!soffice_converter) soffice_converter = std::make_shared<legacy::SofficeConverter>();
    return *soffice_converter;
}
void WordProcessor::_convert_legacy_with_soffice(const std::string&, const std::string&) {
    throw EngineError("暂不支持 .doc/.wps 文件，请先用 Word 或 WPS 另存为 .docx 后再处理。");
}
void WordProcessor::_convert_legacy_with_com(const std::string&, const std::string&) {
    throw EngineError("当前系统不支持 WPS/Word 自动化。");
}
void WordProcessor::_preprocess_com_tasks(const std::string&) {}
void WordProcessor::quit_com_app() {}

}  // namespace engine
