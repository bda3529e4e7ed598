// The office automation manager: starts one private WPS (KWPS.Application) or Word
// (Word.Application) instance on first need, hands it out, and quits it. Where no automation
// client exists (every system but Windows) each operation takes its unavailable path.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "office/automation.h"
#include "office/log.h"

namespace office {

class OfficeAutomation {
public:
    // Starts nothing. `client` defaults to the process-wide automation client.
    explicit OfficeAutomation(LogCallback log_callback = {},
                           std::shared_ptr<AutomationClient> client = automation_client());
    OfficeAutomation(const OfficeAutomation&) = delete;
    OfficeAutomation& operator=(const OfficeAutomation&) = delete;

    // Whether the process-wide automation client is available (fixed for the process's life
    // unless a test replaces the client).
    static bool client_available();
    // The conversion message for ".doc" / ".wps" (exact, lower case), else the general message.
    static std::string unavailable_message(const std::optional<std::string>& ext = std::nullopt);
    // What the user is told when nothing here can convert a file of that extension (".doc").
    static std::string no_converter_message(const std::string& ext);

    // Whether this manager's client is available.
    bool automation_available() const { return client_ && client_->available(); }

    // The application object; the first call starts a new instance (KWPS.Application, else
    // Word.Application), hidden and with alerts off. Throws std::runtime_error with the general
    // message when automation is unavailable, or "未能启动WPS或Word，请确保已安装。错误: …".
    AutomationObjectPtr get_app();
    // Quits the instance, if any; never throws for a failing Quit (it is logged), and always
    // forgets the instance.
    void quit();

    LogCallback log_callback;
    AutomationObjectPtr application;

    // Scoped use: the scope yields the manager and quits it when left, normally or through an
    // error, which then continues unchanged.
    class Scope {
    public:
        explicit Scope(OfficeAutomation& manager) : manager_(manager) {}
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() {
            try {
                manager_.quit();
            } catch (...) {
                // Only a throwing log callback can get here; the scope's own error has priority.
            }
        }
        OfficeAutomation& operator*() const { return manager_; }
        OfficeAutomation* operator->() const { return &manager_; }

    private:
        OfficeAutomation& manager_;
    };
    Scope scope() { return Scope(*this); }

private:
    void log(const std::string& line) const {
        if (log_callback) log_callback(line);
    }
    std::shared_ptr<AutomationClient> client_;
};

// Sets COM up for the calling thread (a background thread that runs an engine). Returns whether
// it was initialised; false without a client, or with the warning logged when it fails.
bool initialize_automation_for_thread(const LogCallback& log_callback = {});
// Releases what initialize_automation_for_thread set up, given its result.
void uninitialize_automation_for_thread(bool initialized, const LogCallback& log_callback = {});

}  // namespace office
