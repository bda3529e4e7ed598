// HTTPS GET through libcurl, loaded when the first request is made rather than when the program
// starts (see https.h). Windows is https_win.cpp.
#include "platform/https.h"

#ifndef _WIN32

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

struct CurlApi {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
};

template <typename F>
void resolve(void* lib, const char* name, F& target) {
    void* sym = dlsym(lib, name);
    if (!sym) throw std::runtime_error(std::string("网络组件 libcurl 缺少函数 ") + name);
    target = reinterpret_cast<F>(sym);
}

CurlApi load() {
    // Only the ABI-stable sonames: a bare "libcurl.so" could be any version.
    static const char* const kLibraryNames[] = {"libcurl.so.4", "libcurl.4.dylib"};
    void* lib = nullptr;
    for (const char* name : kLibraryNames)
        if ((lib = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!lib) throw std::runtime_error("无法加载网络组件 libcurl，请确认系统已安装 libcurl");
    // The handle is kept for the life of the process.
    CurlApi api{};
    resolve(lib, "curl_global_init", api.global_init);
    resolve(lib, "curl_easy_init", api.easy_init);
    resolve(lib, "curl_easy_cleanup", api.easy_cleanup);
    resolve(lib, "curl_easy_setopt", api.easy_setopt);
    resolve(lib, "curl_easy_perform", api.easy_perform);
    resolve(lib, "curl_easy_getinfo", api.easy_getinfo);
    resolve(lib, "curl_easy_strerror", api.easy_strerror);
    return api;
}

// The loaded library with curl_global_init done, once per process. A failed load is retried by the
// next request (std::call_once re-runs after an exception).
const CurlApi& curl_api() {
    static std::once_flag once;
    static CurlApi api{};
    std::call_once(once, [] {
        CurlApi loaded = load();
        if (loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("无法初始化网络组件 libcurl");
        api = loaded;
    });
    return api;
}

size_t append_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

std::string https_get(const HttpsRequest& request) {
    const CurlApi& api = curl_api();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(api.easy_init(), api.easy_cleanup);
    if (!curl) throw std::runtime_error("无法初始化网络连接");
    std::string body;
    char error[CURL_ERROR_SIZE] = {0};
    long wait_seconds = std::max(1L, (request.timeout_ms + 999) / 1000);

    CURL* c = curl.get();
    api.easy_setopt(c, CURLOPT_URL, request.url.c_str());
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    // HTTPS only, redirects included: a redirect to plain HTTP would drop the certificate check.
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_bundle.empty()) {
        api.easy_setopt(c, CURLOPT_CAINFO, request.ca_bundle.c_str());
        api.easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // Connecting (TCP and TLS handshake) within the limit, then no wait for data longer than it:
    // a transfer that moves less than one byte a second for that long is given up.
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.timeout_ms);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, wait_seconds);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &body);

    CURLcode rc = api.easy_perform(c);
    if (rc != CURLE_OK) throw std::runtime_error(error[0] ? error : api.easy_strerror(rc));
    long status = 0;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) throw std::runtime_error("服务器返回状态 " + std::to_string(status));
    return body;
}

}  // namespace platform

#endif  // !_WIN32
