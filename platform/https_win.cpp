// HTTPS GET through the system's WinHTTP: the certificate is checked against the Windows store,
// proxies come from the system's settings, and no network library ships with the program.
#ifdef _WIN32

#include "platform/https.h"
#include "platform/win_text.h"

#include <winhttp.h>

#include <stdexcept>

namespace platform {

namespace {

// Each instance owns one WinHTTP handle and closes it at scope exit. Because the objects are
// declared session, connection, request, they close in reverse order, request first. Copying is
// deleted so that a handle is never closed twice.
struct Handle {
    HINTERNET h = nullptr;
    explicit Handle(HINTERNET v) : h(v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

// This maps a WinHTTP error code to a runtime_error. Common cases get a message of their own, the
// listed certificate errors share one message, and any other code is reported by its number.
[[noreturn]] void fail(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
            throw std::runtime_error("连接超时");
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            throw std::runtime_error("无法解析服务器地址");
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_CONNECTION_ERROR:
            throw std::runtime_error("无法连接服务器");
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            throw std::runtime_error("服务器证书未通过验证");
        case ERROR_WINHTTP_REDIRECT_FAILED:
            throw std::runtime_error("服务器的重定向无效（只接受 HTTPS）");
        default:
            throw std::runtime_error("网络错误 " + std::to_string(code));
    }
}

}  // namespace

std::string https_get(const HttpsRequest& request) {
    // WinHTTP checks certificates against the system's store only; a private CA file would need a
    // chain engine of its own, which nothing on Windows asks for. Refused rather than unchecked.
    if (!request.ca_bundle.empty()) throw std::runtime_error("Windows 版只使用系统证书库，不支持指定证书文件");

    std::wstring url = win::widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // Lengths of -1 make WinHttpCrackUrl point the fields into url itself rather than copy them;
    // on return, the lengths hold each part's size.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        throw std::runtime_error("链接地址无效");
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) throw std::runtime_error("只允许 HTTPS 地址");
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    Handle session(WinHttpOpen(win::widen(request.user_agent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    // Before Windows 8.1 the automatic proxy type is unknown: the registry's settings then.
    if (!session.h)
        session.h = WinHttpOpen(win::widen(request.user_agent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.h) fail(GetLastError());
    // The same limit, in milliseconds, applies to name resolution, connecting, sending and
    // receiving.
    int t = static_cast<int>(request.timeout_ms);
    WinHttpSetTimeouts(session.h, t, t, t, t);
    // Redirects are followed, but never from HTTPS to plain HTTP.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(session.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    // TLS 1.2 is always requested, and TLS 1.3 too when the headers define its flag.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
    protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
    if (!WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols))) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // systems that do not know TLS 1.3
        WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
    }

    // nPort is the URL's port, or 443 when the URL names none.
    Handle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
    if (!connection.h) fail(GetLastError());
    // WINHTTP_FLAG_SECURE makes the request go over TLS; a null version selects the default HTTP
    // version.
    Handle req(WinHttpOpenRequest(connection.h, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!req.h) fail(GetLastError());
    if (!WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        fail(GetLastError());
    // This returns once the headers have arrived. Any redirects have been followed by then, so the
    // status below is that of the final answer.
    if (!WinHttpReceiveResponse(req.h, nullptr)) fail(GetLastError());

    DWORD status = 0;
    DWORD size = sizeof(status);
    // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD rather than as text.
    if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX))
        fail(GetLastError());
    if (status < 200 || status > 299) throw std::runtime_error("服务器返回状态 " + std::to_string(status));

    std::string body;
    // The body is read in chunks of whatever WinHTTP has ready. It is grown by the announced
    // amount, then trimmed to what was actually read. Nothing available, or nothing read, ends the
    // loop.
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(req.h, &available)) fail(GetLastError());
        if (available == 0) break;
        size_t at = body.size();
        body.resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(req.h, body.data() + at, available, &read)) fail(GetLastError());
        body.resize(at + read);
        if (read == 0) break;
    }
    return body;
}

}  // namespace platform

#endif  // _WIN32
