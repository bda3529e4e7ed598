// Remote links file and update check, as the HTTP service answers them.
//
// The links file is a small JSON document on the vendor's web server. It is fetched over HTTPS
// at most once a minute (a memory cache of the last response, failures included), and the last
// good copy is kept in "app-links.json" in the user-data folder for when the network fails.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "text/json.h"

namespace shell {

extern const char* const kLinksFileUrl;        // the process's links file; set by the build
extern const char* const kDefaultDownloadUrl;  // set by the build

// Body of GET /api/config: the links response {"ok", "source", "config"}.
text::Json api_config();
// Body of GET /api/update.
text::Json api_update();

// The links response of the process-wide links source (memory cache, fetch, cache file).
text::Json get_remote_config();

// The update answer for a links response: {"update": true, "latest", "url"} when the file names a
// latest version that is truthy and differs from kAppVersion as text, else
// {"update": false, "current": kAppVersion}.
text::Json update_answer(const text::Json& links_response);

// One HTTPS GET of `url` (certificate verified against the system's store, or against the PEM
// bundle `ca_bundle` when that is not empty; redirects followed, HTTPS only) with the User-Agent
// "plumeth-app/<version>", parsed as a JSON value. Throws std::runtime_error on any failure: no
// connection, a time-out (`timeout_ms` for connecting and for each wait for data), a status other
// than 2xx, a body that is not UTF-8 or not JSON.
text::Json fetch_links_document(const std::string& url, const std::string& ca_bundle, long timeout_ms = 3000);

// Writes `document` to `file` whole: to a temporary file beside it, then renamed over it.
void write_links_cache(const std::filesystem::path& file, const text::Json& document);

// A links source: where to fetch, how to tell the time, where the cache file lives, and the memory
// cache of the last response. The process uses one (see get_remote_config); tests make their own.
class RemoteLinks {
  public:
    struct Options {
        std::string url;                                  // HTTPS URL of the links file
        std::string ca_bundle;                            // PEM file of trusted CAs; empty: system store
        std::function<double()> clock;                    // wall-clock seconds; empty: the system clock
        std::function<std::filesystem::path()> data_dir;  // folder of the cache file; empty: user_data_dir()
        long timeout_ms = 3000;
    };

    explicit RemoteLinks(Options options);

    // The links response: from memory when the last one is younger than 60 seconds, else fetched
    // anew (falling back to the cache file). Throws only when the user-data folder is unusable.
    text::Json get();
    // The update answer for the current links response.
    text::Json update();

    static constexpr double kMemoryLifetime = 60.0;

  private:
    double now() const;
    text::Json fetch_response();

    Options options_;
    std::mutex mutex_;  // guards the pair below; never held while fetching
    double t_ = 0.0;
    text::Json resp_;  // null until the first response
};

}  // namespace shell
