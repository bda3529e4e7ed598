// libcurl, loaded when the first HTTPS request is made rather than when the program starts.
//
// Linking libcurl pulls some thirty shared libraries (TLS, Kerberos, LDAP, SSH...) into every
// process, and the dynamic loader's work on them made up most of a worker's start-up time although
// a worker never goes on the network. Only the links fetch needs it, so on Linux and macOS the
// library is opened with dlopen on first use; on Windows it is linked as usual.
#pragma once

#include <curl/curl.h>

namespace shell {

struct CurlApi {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
};

// The loaded library with curl_global_init done, loaded once per process. Throws
// std::runtime_error with a Chinese message when the library cannot be found or lacks a function.
const CurlApi& curl_api();

}  // namespace shell
