// The COM automation client: late-bound IDispatch calls on an office program started as a local
// server (CLSIDFromProgID + CoCreateInstance with CLSCTX_LOCAL_SERVER), members found by name with
// GetIDsOfNames and called with Invoke, named arguments passed by their DISPIDs.
#ifdef _WIN32

#include <cstdio>
#include <memory>
#include <vector>

#include "office/automation.h"
#include "platform/win_text.h"

#include <objbase.h>
#include <oleauto.h>

namespace office {

namespace {

using platform::win::narrow;
using platform::win::widen;

// Whether this thread's COM was set up, by initialize_thread or lazily by the first create.
thread_local bool t_com_ready = false;

// The code is printed as eight hex digits after the system text, so E_FAIL reads "<text>
// (0x80004005)".
std::string hresult_text(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return platform::win::error_text(static_cast<DWORD>(hr)) + " (" + code + ")";
}

[[noreturn]] void fail(const std::string& what, HRESULT hr) { throw AutomationError(what + ": " + hresult_text(hr)); }

// Owns the argument array passed to Invoke; clearing each element frees the BSTRs and releases the
// dispatch references that to_variant put there, also when a later conversion or Invoke throws.
struct VariantArray {
    std::vector<VARIANT> v;
    explicit VariantArray(size_t n) : v(n) {
        for (auto& x : v) VariantInit(&x);
    }
    ~VariantArray() {
        for (auto& x : v) VariantClear(&x);
    }
};

// Owns the result of Invoke or VariantChangeType, so a returned BSTR or dispatch reference is
// freed once converted.
struct ScopedVariant {
    VARIANT v;
    ScopedVariant() { VariantInit(&v); }
    ~ScopedVariant() { VariantClear(&v); }
};

class ComObject;

void to_variant(const AutomationValue& in, VARIANT& out);
AutomationValue from_variant(VARIANT& v);

class ComObject : public AutomationObject {
public:
    // The destructor releases exactly one reference; copying is deleted because two copies would
    // release it twice.
    explicit ComObject(IDispatch* disp) : disp_(disp) {}  // takes over one reference
    ~ComObject() override {
        if (disp_) disp_->Release();
    }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    IDispatch* dispatch() const { return disp_; }

    AutomationValue get(const std::string& property) override {
        return invoke(property, DISPATCH_PROPERTYGET, {}, {});
    }
    void put(const std::string& property, const AutomationValue& value) override {
        invoke(property, DISPATCH_PROPERTYPUT, {value}, {});
    }
    AutomationValue call(const std::string& method, const std::vector<AutomationValue>& args,
                         const NamedArgs& named) override {
        // Both flags are passed so that parameterised properties such as Item(1) can be reached
        // through call as well as real methods.
        return invoke(method, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, named);
    }

private:
    AutomationValue invoke(const std::string& name, WORD flags, const std::vector<AutomationValue>& args,
                           const NamedArgs& named) {
        // The member's DISPID and those of the named arguments, in one call.
        std::vector<std::wstring> names{widen(name)};
        for (const auto& [n, v] : named) names.push_back(widen(n));
        std::vector<LPOLESTR> name_ptrs;
        for (auto& n : names) name_ptrs.push_back(n.data());
        // GetIDsOfNames fills ids[0] with the member and ids[1..] with the named arguments in the
        // order of named, which is why ids[i + 1] pairs with named[i] below.
        std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
        HRESULT hr = disp_->GetIDsOfNames(IID_NULL, name_ptrs.data(), static_cast<UINT>(name_ptrs.size()),
                                          LOCALE_USER_DEFAULT, ids.data());
        if (FAILED(hr)) fail(name, hr);

        // Invoke takes the arguments in reverse: named ones first (matching their DISPIDs), then
        // the positional ones from last to first.
        const bool put = flags == DISPATCH_PROPERTYPUT;
        const size_t total = named.size() + args.size();
        VariantArray vars(total);
        std::vector<DISPID> named_ids;
        for (size_t i = 0; i < named.size(); ++i) {
            to_variant(named[i].second, vars.v[i]);
            named_ids.push_back(ids[i + 1]);
        }
        // With named {A} and positional {x, y}, total is 3 and the array becomes [A, y, x]: named
        // first, then positional reversed.
        for (size_t j = 0; j < args.size(); ++j) to_variant(args[j], vars.v[named.size() + (args.size() - 1 - j)]);
        DISPID put_id = DISPID_PROPERTYPUT;
        DISPPARAMS params{};
        params.rgvarg = total ? vars.v.data() : nullptr;
        params.cArgs = static_cast<UINT>(total);
        // A property write must name its value with DISPID_PROPERTYPUT; put always passes one
        // value and no named arguments, so that value is the only argument.
        if (put) {
            params.rgdispidNamedArgs = &put_id;
            params.cNamedArgs = 1;
        } else {
            params.rgdispidNamedArgs = named_ids.empty() ? nullptr : named_ids.data();
            params.cNamedArgs = static_cast<UINT>(named_ids.size());
        }

        EXCEPINFO info{};
        UINT arg_error = 0;
        ScopedVariant result;
        // No result variant is given for a property write, since a put returns nothing.
        hr = disp_->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, flags, &params, put ? nullptr : &result.v, &info,
                           &arg_error);
        if (hr == DISP_E_EXCEPTION) {
            // Servers may defer filling the description until this callback; the three BSTRs
            // belong to the caller and are freed here whether or not one is used.
            if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
            std::string description = info.bstrDescription ? narrow(info.bstrDescription) : std::string();
            // scode is preferred; wCode is the other error field, used only when scode is zero,
            // and Invoke's own result is the last resort.
            HRESULT scode = info.scode ? info.scode : static_cast<HRESULT>(info.wCode);
            if (info.bstrSource) SysFreeString(info.bstrSource);
            if (info.bstrDescription) SysFreeString(info.bstrDescription);
            if (info.bstrHelpFile) SysFreeString(info.bstrHelpFile);
            // The server's own description wins over the code's system text, since it tells the
            // user what the program objected to.
            if (!description.empty()) throw AutomationError(name + ": " + description);
            fail(name, scode ? scode : hr);
        }
        if (FAILED(hr)) fail(name, hr);
        return put ? AutomationValue{} : from_variant(result.v);
    }

    IDispatch* disp_ = nullptr;
};

// The caller's VARIANT is reset first; the VariantArray destructor later clears whatever is stored
// here.
void to_variant(const AutomationValue& in, VARIANT& out) {
    VariantInit(&out);
    if (std::holds_alternative<std::monostate>(in)) {
        // An omitted optional argument.
        out.vt = VT_ERROR;
        // A monostate becomes a VT_ERROR with DISP_E_PARAMNOTFOUND, which automation servers read
        // as an omitted optional argument.
        out.scode = DISP_E_PARAMNOTFOUND;
    } else if (auto* b = std::get_if<bool>(&in)) {
        out.vt = VT_BOOL;
        out.boolVal = *b ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (auto* i = std::get_if<std::int64_t>(&in)) {
        // Integers outside the 32-bit range are sent as doubles; above 2^53 they round, so 2^53 +
        // 1 arrives as 2^53.
        if (*i >= INT32_MIN && *i <= INT32_MAX) {
            out.vt = VT_I4;
            out.lVal = static_cast<LONG>(*i);
        } else {
            out.vt = VT_R8;
            out.dblVal = static_cast<double>(*i);
        }
    } else if (auto* d = std::get_if<double>(&in)) {
        out.vt = VT_R8;
        out.dblVal = *d;
    } else if (auto* s = std::get_if<std::string>(&in)) {
        std::wstring w = widen(*s);
        out.vt = VT_BSTR;
        // The explicit length keeps embedded null characters that SysAllocString would cut off.
        out.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
        if (!out.bstrVal) throw AutomationError("SysAllocStringLen: out of memory");
    } else if (auto* o = std::get_if<AutomationObjectPtr>(&in)) {
        // Only objects of this client carry an IDispatch; the AddRef is balanced by VariantClear
        // in the argument array.
        auto* com = dynamic_cast<ComObject*>(o->get());
        if (!com) throw AutomationError("只能传递本自动化客户端创建的对象");
        out.vt = VT_DISPATCH;
        out.pdispVal = com->dispatch();
        out.pdispVal->AddRef();
    }
}

// VT_EMPTY and VT_NULL become monostate, booleans and texts map directly, and integer kinds are
// widened to 64 bits.
AutomationValue from_variant(VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return std::monostate{};
        case VT_BOOL:
            return v.boolVal != VARIANT_FALSE;
        case VT_BSTR:
            return v.bstrVal ? narrow(std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal))) : std::string();
        case VT_DISPATCH:
            if (!v.pdispVal) return std::monostate{};
            // The added reference is the one the new ComObject takes over, while the caller's
            // ScopedVariant still releases its own.
            v.pdispVal->AddRef();
            return AutomationObjectPtr(std::make_shared<ComObject>(v.pdispVal));
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_INT:
        case VT_UINT: {
            ScopedVariant c;
            // A VT_UI8 above the 64-bit signed maximum fails this change and falls through to the
            // double conversion below.
            if (SUCCEEDED(VariantChangeType(&c.v, &v, 0, VT_I8))) return static_cast<std::int64_t>(c.v.llVal);
            break;
        }
        default:
            break;
    }
    ScopedVariant c;
    // Other kinds, such as VT_DATE or VT_CY, are tried as a double, then as text; anything that
    // converts to neither becomes monostate.
    if (SUCCEEDED(VariantChangeType(&c.v, &v, 0, VT_R8))) return c.v.dblVal;
    if (SUCCEEDED(VariantChangeType(&c.v, &v, 0, VT_BSTR)) && c.v.bstrVal)
        return narrow(std::wstring_view(c.v.bstrVal, SysStringLen(c.v.bstrVal)));
    return std::monostate{};
}

class ComClient : public AutomationClient {
public:
    bool available() const override { return true; }

    AutomationObjectPtr create(const std::string& prog_id) override {
        // If CoInitializeEx fails, for example because the thread already uses another apartment
        // model, the flag stays false and creation is tried anyway.
        if (!t_com_ready) {
            // A thread that did not set COM up itself (the worker's main thread) gets an
            // apartment on first use; it lives as long as the thread.
            HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            if (SUCCEEDED(init)) t_com_ready = true;
        }
        std::wstring w = widen(prog_id);
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(w.c_str(), &clsid);
        // Both codes mean the ProgID is unknown here; ProgramNotInstalled lets get_app tell "not
        // installed" apart from "failed to start".
        if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG) throw ProgramNotInstalled(prog_id + ": " + hresult_text(hr));
        if (FAILED(hr)) fail(prog_id, hr);
        IDispatch* disp = nullptr;
        // CLSCTX_LOCAL_SERVER asks for an out-of-process server, which is how each create gets an
        // instance in its own process.
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&disp));
        if (hr == REGDB_E_CLASSNOTREG) throw ProgramNotInstalled(prog_id + ": " + hresult_text(hr));
        // A success that returns no pointer is reported as E_NOINTERFACE so the failure still
        // carries a code.
        if (FAILED(hr) || !disp) fail(prog_id, FAILED(hr) ? hr : E_NOINTERFACE);
        return std::make_shared<ComObject>(disp);
    }

    void initialize_thread() override {
        // S_FALSE, meaning the thread was already set up, counts as success and still needs its
        // matching CoUninitialize.
        HRESULT hr = CoInitialize(nullptr);
        if (FAILED(hr)) throw AutomationError(hresult_text(hr));
        t_com_ready = true;
    }

    void uninitialize_thread() override {
        CoUninitialize();
        // The flag is cleared so the next create on this thread sets COM up again.
        t_com_ready = false;
    }
};

}  // namespace

std::shared_ptr<AutomationClient> make_platform_automation_client() { return std::make_shared<ComClient>(); }

}  // namespace office

#endif  // _WIN32
