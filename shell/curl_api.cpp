#include "shell/curl_api.h"

#include <mutex>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace shell {

namespace {

#ifdef _WIN32

CurlApi load() {
    return CurlApi{curl_global_init, curl_easy_init,    curl_easy_cleanup,  curl_easy_setopt,
                   curl_easy_perform, curl_easy_getinfo, curl_easy_strerror};
}

#else

template <typename F>
void resolve(void* lib, const char* name, F& target) {
    void* sym = dlsym(lib, name);
    if (!sym) throw std::runtime_error(std::string("网络组件 libcurl 缺少函数 ") + name);
    target = reinterpret_cast<F>(sym);
}

CurlApi load() {
    // Only the ABI-stable sonames: a bare "libcurl.so" could be any version.
    static const char* const names[] = {"libcurl.so.4", "libcurl.4.dylib"};
    void* lib = nullptr;
    for (const char* name : names)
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

#endif

}  // namespace

const CurlApi& curl_api() {
    // A failed load is retried by the next request (std::call_once re-runs after an exception).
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

}  // namespace shell
