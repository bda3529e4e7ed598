// One HTTPS GET, the body returned whole. POSIX: libcurl, opened with dlopen on first use (https.cpp);
// Windows: the system's WinHTTP (https_win.cpp).
//
// Linking libcurl pulls some thirty shared libraries (TLS, Kerberos, LDAP, SSH...) into every
// process, and the dynamic loader's work on them made up most of a worker's start-up time although
// a worker never goes on the network. Only the links fetch needs it, so it is loaded when the first
// request is made.
#pragma once

#include <string>

namespace platform {

struct HttpsRequest {
    std::string url;         // https:// only; redirects are followed, to https:// only
    std::string ca_bundle;   // PEM file of trusted CAs; empty: the system's store
    long timeout_ms = 3000;  // for connecting (TCP and TLS) and for each wait for data
    std::string user_agent;
};

// The body of a 2xx answer, as raw bytes. The server's certificate and name are always verified.
// Throws std::runtime_error with a Chinese message on any failure (no connection, time-out,
// certificate refused, a status other than 2xx, the network library missing).
std::string https_get(const HttpsRequest& request);

}  // namespace platform
