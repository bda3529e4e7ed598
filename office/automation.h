// A small late-bound automation interface: the office programs' object model reached by member
// names at run time. On Windows it is COM's IDispatch (com_automation_win.cpp); elsewhere there is
// no automation client, and tests put a fake one in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace office {

class AutomationObject;
using AutomationObjectPtr = std::shared_ptr<AutomationObject>;

// A value passed to or returned by a member: nothing, a boolean, an integer, a floating-point
// number, a text (UTF-8) or another object.
using AutomationValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, AutomationObjectPtr>;

// A failure inside the automation client or the office program; the message is the client's text
// (for COM: the server's description when it gave one, else the system's text for the HRESULT).
class AutomationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The ProgID names no program installed on this system (COM: the class is not registered).
class ProgramNotInstalled : public AutomationError {
public:
    using AutomationError::AutomationError;
};

// Integer content of a value (booleans and whole doubles count); throws AutomationError otherwise.
std::int64_t automation_int(const AutomationValue& v);
// The object held by a value; throws AutomationError when it holds none.
AutomationObjectPtr automation_object(const AutomationValue& v);

using NamedArgs = std::vector<std::pair<std::string, AutomationValue>>;

// One object of the office program. All members are reached by name; every failure is thrown as
// AutomationError. Objects are used on the thread that obtained them.
class AutomationObject {
public:
    virtual ~AutomationObject() = default;
    virtual AutomationValue get(const std::string& property) = 0;
    virtual void put(const std::string& property, const AutomationValue& value) = 0;
    // Calls a method with positional arguments (in order) and named arguments.
    virtual AutomationValue call(const std::string& method, const std::vector<AutomationValue>& args = {},
                                 const NamedArgs& named = {}) = 0;

    // Follows a dotted chain of properties ("Content.ListFormat") to an object.
    AutomationObjectPtr get_object(const std::string& dotted_path);
};

// The automation client: creates application objects by ProgID and sets the client up per thread.
class AutomationClient {
public:
    virtual ~AutomationClient() = default;
    // Whether late-bound automation can be used at all on this system.
    virtual bool available() const = 0;
    // A new instance of the ProgID's application in a process of its own (never an instance that
    // is already running). Throws ProgramNotInstalled when no such program is installed, else
    // AutomationError.
    virtual AutomationObjectPtr create(const std::string& prog_id) = 0;
    // Per-thread set-up and release (COM: CoInitialize / CoUninitialize). Throw AutomationError.
    virtual void initialize_thread() = 0;
    virtual void uninitialize_thread() = 0;
};

// The client of this system: the COM client on Windows, none (nullptr) elsewhere, unless replaced.
std::shared_ptr<AutomationClient> automation_client();
// Replaces the process-wide client (tests put a fake here; nullptr means "no client") and returns
// the one it replaced. Managers made afterwards use the new one.
std::shared_ptr<AutomationClient> set_automation_client(std::shared_ptr<AutomationClient> client);

// The platform's own client: the COM client on Windows, nullptr elsewhere.
std::shared_ptr<AutomationClient> make_platform_automation_client();

}  // namespace office
