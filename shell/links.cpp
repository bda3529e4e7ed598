// Remote links file: the HTTPS fetch, the cache file in the user-data folder, the memory
// cache of the last response, and the update check.
#include "shell/links.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/fs.h"
#include "platform/https.h"
#include "shell/application.h"
#include "text/decode.h"

namespace shell {

namespace fs = std::filesystem;

// Both addresses come from macros that the build defines; the process's links source fetches the
// first, and update_answer falls back to the second.
const char* const kLinksFileUrl = QF_CONFIG_URL;
const char* const kDefaultDownloadUrl = QF_DEFAULT_DOWNLOAD_URL;

namespace {

// Joined to the user-data folder in fetch_response, this is the last good copy that is read back
// when the fetch fails.
const char* const kCacheFileName = "app-links.json";

// The UTF-8 check comes before parsing so that such a body gets its own message; both failures
// surface as std::runtime_error, which fetch_response catches.
text::Json parse_links_document(const std::string& bytes) {
    if (!text::is_valid_utf8(bytes)) throw std::runtime_error("链接文件不是有效的 UTF-8 文本");
    try {
        return text::Json::parse(bytes);
    } catch (const text::Json::exception& e) {
        throw std::runtime_error(std::string("链接文件不是有效的 JSON：") + e.what());
    }
}

// The three sources produce these shapes: "remote" and "cache" with ok true and the parsed
// document, and "default" with ok false and a null config.
text::Json links_response(bool ok, const char* source, text::Json config) {
    text::Json r = text::Json::object();
    r["ok"] = ok;
    r["source"] = source;
    r["config"] = std::move(config);
    return r;
}

}  // namespace

// A transport failure is rethrown with a prefixed message, and a bad body throws from
// parse_links_document, so every failure reaches the caller as std::runtime_error.
text::Json fetch_links_document(const std::string& url, const std::string& ca_bundle, long timeout_ms) {
    platform::HttpsRequest request{url, ca_bundle, timeout_ms, std::string("plumeth-app/") + kAppVersion};
    std::string body;
    try {
        body = platform::https_get(request);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("无法获取链接文件：") + e.what());
    }
    return parse_links_document(body);
}

// The text is produced before replace_file runs, so a throw from json_text never touches the file;
// a failed stream or a filesystem_error both become std::runtime_error.
void write_links_cache(const fs::path& file, const text::Json& document) {
    const std::string bytes = text::json_text(document);
    try {
        platform::replace_file(file, [&](const fs::path& tmp) {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (!out) throw std::runtime_error("无法写入链接缓存文件：" + platform::path_string(tmp));
        });
    } catch (const fs::filesystem_error& e) {
        throw std::runtime_error("无法写入链接缓存文件：" + e.code().message());
    }
}

// For example, latest "1.2" against another kAppVersion gives update true; a numeric latest is
// never the same, since only a string is compared; a missing download_url falls back to
// kDefaultDownloadUrl.
text::Json update_answer(const text::Json& links_response) {
    text::Json config;
    if (links_response.is_object() && links_response.contains("config")) config = links_response["config"];
    if (!config.is_object()) config = text::Json::object();
    text::Json latest = config.contains("latest_version") ? config["latest_version"] : text::Json();
    bool same = latest.is_string() && latest.get_ref<const std::string&>() == kAppVersion;
    text::Json answer = text::Json::object();
    if (text::truthy(latest) && !same) {
        answer["update"] = true;
        answer["latest"] = latest;
        answer["url"] =
            config.contains("download_url") ? config["download_url"] : text::Json(kDefaultDownloadUrl);
    } else {
        answer["update"] = false;
        answer["current"] = kAppVersion;
    }
    return answer;
}

RemoteLinks::RemoteLinks(Options options) : options_(std::move(options)) {}

double RemoteLinks::now() const {
    if (options_.clock) return options_.clock();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The folder is not created here, and it is the only throw out of get(). A cache write that fails
// throws inside the try as well, so even a good remote document is then dropped for the cached
// copy.
text::Json RemoteLinks::fetch_response() {
    fs::path dir = options_.data_dir ? options_.data_dir() : user_data_dir();
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        throw std::runtime_error("无法创建用户数据文件夹：" + platform::path_string(dir));
    fs::path cache = dir / kCacheFileName;
    try {
        text::Json document = fetch_links_document(options_.url, options_.ca_bundle, options_.timeout_ms);
        write_links_cache(cache, document);
        return links_response(true, "remote", std::move(document));
    } catch (const std::exception&) {
        // Fall through to the last good copy.
    }
    try {
        if (fs::is_regular_file(cache, ec)) {
            std::ifstream in(cache, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Only bad() is checked; a short read reaches the parser, which rejects broken JSON.
            if (in.bad()) throw std::runtime_error("无法读取链接缓存文件");
            return links_response(true, "cache", parse_links_document(bytes));
        }
    } catch (const std::exception&) {
        // An unreadable or broken cache file is as good as none.
    }
    return links_response(false, "default", text::Json());
}

// The lock is released during the fetch, so concurrent callers may each fetch, and the last one to
// finish stores its result. A "default" response is cached too. With t_ = 100, a call at 159.9 is
// served from memory, while calls at 160 or 90 fetch again.
text::Json RemoteLinks::get() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!resp_.is_null()) {
            // A clock that went backwards makes the cached response stale rather than immortal.
            double age = now() - t_;
            if (age >= 0.0 && age < kMemoryLifetime) return resp_;
        }
    }
    text::Json response = fetch_response();
    std::lock_guard<std::mutex> lock(mutex_);
    // The timestamp is taken after the fetch, so the lifetime counts from when the fetch finished.
    t_ = now();
    resp_ = response;
    return response;
}

text::Json RemoteLinks::update() { return update_answer(get()); }

namespace {

RemoteLinks& process_links() {
    // The function-local static is built once, on first use, with the system trust store, the
    // system clock, user_data_dir() and a 3000 ms time-out.
    static RemoteLinks links(RemoteLinks::Options{kLinksFileUrl, "", {}, {}, 3000});
    return links;
}

}  // namespace

text::Json get_remote_config() { return process_links().get(); }

text::Json api_config() { return get_remote_config(); }

text::Json api_update() { return update_answer(get_remote_config()); }

}  // namespace shell
