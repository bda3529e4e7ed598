/*
 * Manages one lazily started WPS or Word instance through the client given at construction, and
 * offers static user messages and per-thread set-up helpers. get_app tries KWPS.Application first,
 * falls back to Word.Application, and caches the result in application. quit takes that instance
 * away before asking it to close, so the manager forgets it even when Quit fails. The thread
 * helpers and client_available consult the process-wide client at each call, not the manager's own
 * client_.
 */
#include "office/office_automation.h"

#include <stdexcept>

namespace office {

namespace {
const char* const kGeneralMessage =
    "当前环境无法使用 WPS/Word COM 自动化，已跳过接受修订（自动编号照常转换为文本）。在 macOS/Kylin/Linux 等非 Windows 系统上这是预期行为。";
const char* const kNotInstalled = "没有找到 WPS 或 Microsoft Word。";
}  // namespace

OfficeAutomation::OfficeAutomation(LogCallback callback, std::shared_ptr<AutomationClient> client)
    : log_callback(std::move(callback)), client_(std::move(client)) {}

// Uses the process-wide client, so a manager built with a different client can disagree with this
// answer.
bool OfficeAutomation::client_available() {
    auto client = automation_client();
    return client && client->available();
}

std::string OfficeAutomation::unavailable_message(const std::optional<std::string>& ext) {
    // The match is exact, so ".DOC" or "doc" gets the general message.
    if (ext && (*ext == ".doc" || *ext == ".wps"))
        return "当前环境无法使用 WPS/Word COM 直接转换 " + *ext +
               " 文件。程序会改用 LibreOffice soffice 转换；如 soffice 不可用，请安装 LibreOffice，或先将文件另存为 .docx 后再处理。";
    return kGeneralMessage;
}

std::string OfficeAutomation::no_converter_message(const std::string& ext) {
    return "没有找到可以转换 " + ext + " 的程序。请安装 WPS、Microsoft Word 或 LibreOffice，或先用它们把文件另存为 .docx。";
}

AutomationObjectPtr OfficeAutomation::get_app() {
    // Availability is checked before the cached instance, so a manager without a client throws
    // even if application was set from outside.
    if (!automation_available()) throw std::runtime_error(kGeneralMessage);
    if (application) return application;

    log("首次需要，正在启动WPS/Word应用（独立进程）...");
    AutomationObjectPtr app;
    bool wps_installed = true;
    try {
        app = client_->create("KWPS.Application");
        if (!app) throw AutomationError("KWPS.Application");
        log("  > 已成功连接到WPS。");
    } catch (const std::exception& e) {
        // WPS counts as not installed only when it failed with ProgramNotInstalled; any other
        // failure, such as a server that would not start, counts as installed.
        wps_installed = !dynamic_cast<const ProgramNotInstalled*>(&e);
        try {
            app = client_->create("Word.Application");
            if (!app) throw AutomationError("Word.Application");
            log("  > 已成功连接到Word。");
        } catch (const ProgramNotInstalled& e) {
            // Neither is installed: said plainly, without the system's error codes.
            if (!wps_installed) throw ProgramNotInstalled(kNotInstalled);
            throw std::runtime_error(std::string("未能启动WPS或Word，请确保已安装。错误: ") + e.what());
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("未能启动WPS或Word，请确保已安装。错误: ") + e.what());
        }
    }
    // Stored before the property writes, so a refused Visible or DisplayAlerts still leaves a
    // usable, cached instance.
    application = app;
    // Some servers refuse these; the instance then works with its own settings.
    try {
        app->put("Visible", false);
    } catch (const std::exception&) {
    }
    try {
        app->put("DisplayAlerts", false);
    } catch (const std::exception&) {
    }
    return application;
}

void OfficeAutomation::quit() {
    if (!application) return;
    AutomationObjectPtr app = std::move(application);
    application.reset();  // forgotten whatever happens below
    log("所有任务完成，正在关闭WPS/Word应用...");
    try {
        app->call("Quit");
    } catch (const std::exception& e) {
        log(std::string("  > 警告：关闭应用时发生异常: ") + e.what());
    }
    // The last reference is dropped before "closed" is logged; for the COM client that releases
    // the dispatch pointer.
    app.reset();
    log("  > 应用已关闭。");
}

bool initialize_automation_for_thread(const LogCallback& log_callback) {
    auto client = automation_client();
    // With no client, or one that is unavailable, nothing is set up and the caller gets false to
    // pass back later.
    if (!client || !client->available()) return false;
    try {
        client->initialize_thread();
        return true;
    } catch (const std::exception& e) {
        if (log_callback) log_callback(std::string("警告：后台线程初始化 COM 失败，将跳过 COM 自动化能力：") + e.what());
        return false;
    }
}

void uninitialize_automation_for_thread(bool initialized, const LogCallback& log_callback) {
    // A false result from initialize_automation_for_thread releases nothing, so a failed set-up is
    // never balanced by an unmatched release.
    if (!initialized) return;
    auto client = automation_client();
    if (!client || !client->available()) return;
    try {
        client->uninitialize_thread();
    } catch (const std::exception& e) {
        if (log_callback) log_callback(std::string("警告：后台线程释放 COM 失败：") + e.what());
    }
}

}  // namespace office
