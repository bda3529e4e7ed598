// Remote links file: HTTPS fetch with libcurl (loaded on first use), the cache file in the user-data folder, the memory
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
#include "shell/app.h"
#include "shell/curl_api.h"
#include "text/decode.h"

namespace shell {

namespace fs = std::filesystem;

const char* const DEFAULT_DOWNLOAD_URL = QF_DEFAULT_DOWNLOAD_URL;

namespace {

const char* const kCacheFileName = "app-links.json";

size_t append_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

text::Json parse_utf8_json(const std::string& bytes) {
    if (!text::is_valid_utf8(bytes)) throw std::runtime_error("链接文件不是有效的 UTF-8 文本");
    try {
        return text::Json::parse(bytes);
    } catch (const text::Json::exception& e) {
        throw std::runtime_error(std::string("链接文件不是有效的 JSON：") + e.what());
    }
}

text::Json links_response(bool ok, const char* source, text::Json config) {
    text::Json r = text::Json::object();
    r["ok"] = ok;
    r["source"] = source;
    r["config"] = std::move(config);
    return r;
}

}  // namespace

text::Json fetch_links_document(const std::string& url, const std::string& ca_bundle, long timeout_ms) {
    const CurlApi& api = curl_api();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(api.easy_init(), api.easy_cleanup);
    if (!curl) throw std::runtime_error("无法初始化网络连接");
    std::string body;
    char error[CURL_ERROR_SIZE] = {0};
    const std::string agent = std::string("plumeth-app/") + APP_VERSION;
    long wait_seconds = std::max(1L, (timeout_ms + 999) / 1000);

    CURL* c = curl.get();
    api.easy_setopt(c, CURLOPT_URL, url.c_str());
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    // HTTPS only, redirects included: a redirect to plain HTTP would drop the certificate check.
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_bundle.empty()) {
        api.easy_setopt(c, CURLOPT_CAINFO, ca_bundle.c_str());
        api.easy_setopt(c, CURLOPT_CAPATH, nullptr);
    } else if (platform::current_os() == platform::Os::windows) {
        api.easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    }
    // Connecting (TCP and TLS handshake) within the limit, then no wait for data longer than it:
    // a transfer that moves less than one byte a second for that long is given up.
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, wait_seconds);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &body);

    CURLcode rc = api.easy_perform(c);
    if (rc != CURLE_OK) {
        std::string msg = error[0] ? error : api.easy_strerror(rc);
        throw std::runtime_error("无法获取链接文件：" + msg);
    }
    long status = 0;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw std::runtime_error("无法获取链接文件：服务器返回状态 " + std::to_string(status));
    return parse_utf8_json(body);
}

void write_links_cache(const fs::path& file, const text::Json& document) {
    const std::string bytes = text::dump_json(document);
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

text::Json update_answer(const text::Json& links_response) {
    text::Json config;
    if (links_response.is_object() && links_response.contains("config")) config = links_response["config"];
    if (!config.is_object()) config = text::Json::object();
    text::Json latest = config.contains("latest_version") ? config["latest_version"] : text::Json();
    bool same = latest.is_string() && latest.get_ref<const std::string&>() == APP_VERSION;
    text::Json answer = text::Json::object();
    if (text::truthy(latest) && !same) {
        answer["update"] = true;
        answer["latest"] = latest;
        answer["url"] =
            config.contains("download_url") ? config["download_url"] : text::Json(DEFAULT_DOWNLOAD_URL);
    } else {
        answer["update"] = false;
        answer["current"] = APP_VERSION;
    }
    return answer;
}

RemoteLinks::RemoteLinks(Options options) : options_(std::move(options)) {}

double RemoteLinks::now() const {
    if (options_.clock) return options_.clock();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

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
            if (in.bad()) throw std::runtime_error("无法读取链接缓存文件");
            return links_response(true, "cache", parse_utf8_json(bytes));
        }
    } catch (const std::exception&) {
        // An unreadable or broken cache file is as good as none.
    }
    return links_response(false, "default", text::Json());
}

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
    t_ = now();
    resp_ = response;
    return response;
}

text::Json RemoteLinks::update() { return update_answer(get()); }

namespace {

RemoteLinks& process_links() {
    static RemoteLinks links(RemoteLinks::Options{CONFIG_URL, "", {}, {}, 3000});
    return links;
}

}  // namespace

text::Json get_remote_config() { return process_links().get(); }

text::Json api_config() { return get_remote_config(); }

text::Json api_update() { return update_answer(get_remote_config()); }

}  // namespace shell
