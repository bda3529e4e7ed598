// The portable half of the automation interface: value helpers and the process-wide client.
#include "office/automation.h"

#include <cmath>
#include <mutex>

namespace office {

// Whole doubles are accepted for servers that report counts as floating point: 3.0 gives 3, while
// 2.5, NaN or infinity throw, as do text, objects and empty values.
std::int64_t automation_int(const AutomationValue& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&v); d && std::isfinite(*d) && std::floor(*d) == *d) return static_cast<std::int64_t>(*d);
    throw AutomationError("自动化接口返回的值不是整数");
}

AutomationObjectPtr automation_object(const AutomationValue& v) {
    if (auto* o = std::get_if<AutomationObjectPtr>(&v); o && *o) return *o;
    throw AutomationError("自动化接口返回的值不是对象");
}

// Walks the path one segment at a time: for "Content.ListFormat" it reads Content from this
// object, then ListFormat from that result. current keeps each intermediate object alive while at
// points into it. A segment that yields no object, including an empty segment from "a..b", throws
// from automation_object.
AutomationObjectPtr AutomationObject::get_object(const std::string& dotted_path) {
    AutomationObjectPtr current;
    AutomationObject* at = this;
    size_t start = 0;
    for (;;) {
        size_t dot = dotted_path.find('.', start);
        std::string name = dotted_path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        current = automation_object(at->get(name));
        at = current.get();
        if (dot == std::string::npos) return current;
        start = dot + 1;
    }
}

namespace {
std::mutex g_client_mutex;
// Separates "never made" from "set to nullptr", so a test that installs nullptr is not overwritten
// by the platform client on the next automation_client call.
bool g_client_set = false;
std::shared_ptr<AutomationClient> g_client;
}  // namespace

std::shared_ptr<AutomationClient> automation_client() {
    std::lock_guard lock(g_client_mutex);
    if (!g_client_set) {
        g_client = make_platform_automation_client();
        g_client_set = true;
    }
    return g_client;
}

std::shared_ptr<AutomationClient> set_automation_client(std::shared_ptr<AutomationClient> client) {
    std::lock_guard lock(g_client_mutex);
    // The platform client is made first when none was made yet, so the caller gets it back as the
    // replaced client instead of an empty pointer.
    if (!g_client_set) {
        g_client = make_platform_automation_client();
        g_client_set = true;
    }
    std::swap(g_client, client);
    return client;
}

#ifndef _WIN32
// No automation client outside Windows.
std::shared_ptr<AutomationClient> make_platform_automation_client() { return nullptr; }
#endif

}  // namespace office
