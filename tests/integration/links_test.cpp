// The remote links file against a real HTTPS server on loopback (Python's http.server with a
// certificate from a test CA made here with openssl): fetch, cache file, fall-backs, time limits,
// redirects, the memory cache with an injected clock, and the process-wide endpoints.
#include "shell/links.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "links_export_env.h"
#include "text/json.h"

namespace {

namespace fs = std::filesystem;
using qf_env::read_file;
using qf_env::write_file;
using text::Json;

// Prefers the system interpreter when it exists; otherwise the bare name is left to the PATH
// search that execvp does in Background.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// A CA and a server certificate for 127.0.0.1 signed by it, made in `dir`.
struct TestCa {
    // dir holds every generated file; ca is the CA certificate that LinksTest hands to RemoteLinks
    // as its trust file, while cert and key are the server's pair passed to the Python script.
    fs::path dir, ca, cert, key;
};

// Three openssl runs, in this order: a self-signed CA, then a key and signing request for the
// server, then that request signed with the CA key and the extension file. Each run goes through
// run_ok, so any failure throws and no test starts with half a CA.
TestCa make_test_ca(const fs::path& dir) {
    TestCa c;
    c.dir = dir;
    fs::create_directories(dir);
    c.ca = c.dir / "ca.pem";
    c.cert = c.dir / "server.pem";
    c.key = c.dir / "server.key";
    auto d = [&](const char* n) { return (c.dir / n).string(); };
    // Each run makes a new P-256 key; -nodes leaves it unencrypted, so openssl never stops to ask
    // for a passphrase.
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                         "-nodes"};
    std::vector<std::string> ca_cmd = {"openssl", "req", "-x509"};
    ca_cmd.insert(ca_cmd.end(), ec.begin(), ec.end());
    // CA:TRUE and keyCertSign mark this certificate as one that may sign others, which a verifier
    // checks before it accepts the server certificate issued from it.
    ca_cmd.insert(
        ca_cmd.end(),
        {"-keyout", d("ca.key"), "-out", c.ca.string(), "-days", "3", "-subj", "/CN=Quillfast Links Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    qf_env::run_ok(ca_cmd);
    std::vector<std::string> csr = {"openssl", "req"};
    csr.insert(csr.end(), ec.begin(), ec.end());
    csr.insert(csr.end(), {"-keyout", c.key.string(), "-out", d("server.csr"), "-subj", "/CN=127.0.0.1"});
    qf_env::run_ok(csr);
    write_file(c.dir / "ext.cnf",
               "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
               "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    // -CAcreateserial makes openssl write a serial file next to the CA so it can number the signed
    // certificate.
    qf_env::run_ok({"openssl", "x509", "-req", "-in", d("server.csr"), "-CA", c.ca.string(), "-CAkey",
                    d("ca.key"), "-CAcreateserial", "-out", c.cert.string(), "-days", "3", "-extfile",
                    d("ext.cnf")});
    return c;
}

// The HTTPS test server; its files live under root/www, its request log in root/requests.log.
class HttpsServer {
  public:
    // proc_ is started in the initializer list, before the body runs, and the body then blocks on
    // the first output line, which is read as the port. If read_line times out (20 s by default)
    // or stoi rejects the line, the throw destroys proc_, and that stops the whole child group.
    HttpsServer(const fs::path& root, const TestCa& ca)
        : root_(root),
          proc_({python(), std::string(QF_SOURCE_DIR) + "/tests/integration/links_https_server.py",
                 root.string(), ca.cert.string(), ca.key.string()}) {
        fs::create_directories(root / "www");
        auto line = proc_.read_line();
        if (!line) throw std::runtime_error("the HTTPS test server did not start");
        port_ = std::stoi(*line);
    }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    void put(const std::string& name, const std::string& bytes) { write_file(root_ / "www" / name, bytes); }
    void remove(const std::string& name) { fs::remove(root_ / "www" / name); }
    // Reads the whole log on every call, so a count taken after a request sees every line written
    // by then. A missing log reads as empty, which gives no lines; each line is a path and the
    // User-Agent, separated by a tab.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(root_ / "requests.log"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

  private:
    fs::path root_;
    qf_env::Background proc_;
    int port_ = 0;
};

// A loopback port on which nothing listens (bound, then closed).
int closed_port() {
    // Binding to port 0 makes the kernel pick a free port, and getsockname reports it. Once the
    // socket is closed nothing listens there, so a connection to it is refused at once.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// A loopback listener whose connections complete at the TCP level and then never hear a word.
class SilentListener {
  public:
    // Uses the same port-0 bind, but this socket is kept listening. The kernel finishes TCP
    // handshakes into the backlog of 8 on its own. accept is never called, so a client gets no
    // reply and waits in its TLS handshake.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// The served form has uneven spacing, keys out of alphabetical order, non-ASCII keys and values,
// and mixed array elements.
const char* const kServedDocument =
    "{\n  \"latest_version\":\"1.0.1\",\n  \"download_url\" : \"https://dl.plumeth.example/q\",\n"
    "  \"zeta\": {\"公告\": \"欢迎使用\"},  \"alpha\": [1, 2.5, null, true]\n}\n";
// The same document as the test expects it to be cached and returned: ", " and ": " separators,
// keys in the order served and not sorted, and non-ASCII kept as UTF-8 rather than escaped.
const char* const kCachedForm =
    "{\"latest_version\": \"1.0.1\", \"download_url\": \"https://dl.plumeth.example/q\", "
    "\"zeta\": {\"公告\": \"欢迎使用\"}, \"alpha\": [1, 2.5, null, true]}";

// Members are initialised in declaration order, so env has already pointed HOME at a fresh folder
// when make_test_ca writes under env.root(). data_dir and cache_file follow from that HOME.
class LinksTest : public ::testing::Test {
  protected:
    qf_env::PrivateEnv env;
    TestCa ca = make_test_ca(env.root() / "ca");
    fs::path data_dir() const { return env.home() / ".plumeth"; }
    fs::path cache_file() const { return data_dir() / "app-links.json"; }

    // With trust_test_ca false the CA path is an empty string, so only the default store is left
    // to check the server. An empty clock is passed on as it is.
    shell::RemoteLinks make(const std::string& url, std::function<double()> clock = {},
                            bool trust_test_ca = true) {
        return shell::RemoteLinks(
            {url, trust_test_ca ? ca.ca.string() : std::string(), std::move(clock), {}, 3000});
    }
    // Builds the expected get() answer with the keys in the order ok, source, config.
    static Json response(bool ok, const char* source, const Json& config) {
        Json r = Json::object();
        r["ok"] = ok;
        r["source"] = source;
        r["config"] = config;
        return r;
    }
    // Lists the data folder by name so that a test can check no temporary file was left by a cache
    // write.
    std::vector<std::string> data_dir_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data_dir()))
            names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(LinksTest, GoodDocumentIsRemoteAndCachedWithKeyOrderAndUserAgent) {
    HttpsServer server(env.root() / "srv", ca);
    server.put("app-links.json", kServedDocument);
    auto links = make(server.url("/app-links.json"));

    // A single get must give the remote answer, write kCachedForm to the cache file, and make
    // exactly one request carrying the User-Agent.
    Json r = links.get();
    EXPECT_EQ(text::json_text(r),
              std::string("{\"ok\": true, \"source\": \"remote\", \"config\": ") + kCachedForm + "}");
    EXPECT_EQ(read_file(cache_file()), kCachedForm);
    EXPECT_EQ(data_dir_entries(), std::vector<std::string>{"app-links.json"});  // no temporary left behind
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "/app-links.json\tplumeth-app/1.0.0");

    Json u = links.update();
    EXPECT_EQ(text::json_text(u),
              "{\"update\": true, \"latest\": \"1.0.1\", \"url\": \"https://dl.plumeth.example/q\"}");
    EXPECT_EQ(server.requests().size(), 1u);  // the update check came from memory
}

// /redirect is expected to redirect over HTTPS and be followed. /to-http redirects to plain HTTP,
// which must be refused in the same way as any other failed fetch.
TEST_F(LinksTest, RedirectsAreFollowedOnlyOverHttps) {
    HttpsServer server(env.root() / "srv", ca);
    server.put("app-links.json", "[\"a\", {\"b\": 1}]");
    Json followed = make(server.url("/redirect/app-links.json")).get();
    EXPECT_EQ(followed["source"], "remote");
    EXPECT_EQ(text::json_text(followed["config"]), "[\"a\", {\"b\": 1}]");  // any JSON value is a document
    // The config has no latest_version (here it is an array), so the answer is no update together
    // with the current version.
    EXPECT_EQ(text::json_text(shell::update_answer(followed)), "{\"update\": false, \"current\": \"1.0.0\"}");

    // Without this removal the refused fetch would fall back to the file written by the first
    // fetch and answer source cache.
    fs::remove(cache_file());
    Json downgraded = make(server.url("/to-http/app-links.json")).get();
    EXPECT_EQ(downgraded, response(false, "default", nullptr));
}

// Every way the fetch can fail, each without and with a cache file from an earlier run.
TEST_F(LinksTest, FailedFetchFallsBackToCacheFileOrDefault) {
    HttpsServer server(env.root() / "srv", ca);
    server.put("not-json.json", "<html>maintenance</html>");
    server.put("latin1.json", std::string("{\"a\": \"caf\xe9\"}"));
    server.put("app-links.json", "{\"latest_version\": \"2.0.0\"}");
    struct Case {
        const char* what;
        std::string url;
        bool trust = true;
    };
    // trust false drops the test CA, so the handshake fails on the certificate check; closed_port
    // gives a refused connection.
    const std::vector<Case> cases = {
        {"404", server.url("/missing.json")},
        {"500", server.url("/status/500")},
        {"body not JSON", server.url("/not-json.json")},
        {"body not UTF-8", server.url("/latin1.json")},
        {"certificate from an unknown CA (system store)", server.url("/app-links.json"), false},
        {"no network (nothing listens)",
         "https://127.0.0.1:" + std::to_string(closed_port()) + "/app-links.json"},
    };
    const std::string cached = "{\"latest_version\": \"0.9.0\", \"名称\": \"旧的\"}";
    // Each case runs twice. With no cache file the answer must be the default and no file may be
    // created. With a cache file, that file must come back as source cache, byte for byte and
    // unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(cache_file());
        EXPECT_EQ(make(c.url, {}, c.trust).get(), response(false, "default", nullptr));
        EXPECT_FALSE(fs::exists(cache_file()));

        write_file(cache_file(), cached);
        Json r = make(c.url, {}, c.trust).get();
        EXPECT_EQ(text::json_text(r), "{\"ok\": true, \"source\": \"cache\", \"config\": " + cached + "}");
        EXPECT_EQ(read_file(cache_file()), cached);  // a failed fetch leaves the last good copy alone
    }

    // A cache file that is not JSON (or not UTF-8) is as good as none.
    for (const std::string& broken : {std::string("{\"latest_version\": "), std::string("\xff\xfe{}")}) {
        // A truncated JSON text and bytes that are not valid UTF-8 must both give the default
        // answer.
        write_file(cache_file(), broken);
        EXPECT_EQ(make(server.url("/missing.json")).get(), response(false, "default", nullptr));
    }
}

// A server that never answers is given up after about 3 seconds, whether it stalls the TLS
// handshake or the answer to the request.
TEST_F(LinksTest, SilentServerIsGivenUpAfterAboutThreeSeconds) {
    HttpsServer server(env.root() / "srv", ca);
    SilentListener silent;
    // The first URL stalls inside the TLS handshake and /hang stalls after it. Each attempt must
    // end between 2.5 and 8 seconds.
    for (const std::string& url :
         {"https://127.0.0.1:" + std::to_string(silent.port()) + "/app-links.json", server.url("/hang")}) {
        SCOPED_TRACE(url);
        auto start = std::chrono::steady_clock::now();
        Json r = make(url).get();
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r, response(false, "default", nullptr));
        EXPECT_GE(secs, 2.5);
        EXPECT_LT(secs, 8.0);
    }
}

TEST_F(LinksTest, MemoryCacheLastsSixtySecondsFromTheLastAttempt) {
    HttpsServer server(env.root() / "srv", ca);
    server.put("app-links.json", "{\"latest_version\": \"1.0.1\"}");
    // A trace of the clock: the fetch happens at 1000, and 1059.999 is still less than 60 seconds
    // later, so the answer comes from memory. At 1060 exactly the entry has expired, and a second
    // request finds 1.0.2.
    std::atomic<double> now{1000.0};
    auto links = make(server.url("/app-links.json"), [&] { return now.load(); });

    EXPECT_EQ(links.get()["source"], "remote");
    server.put("app-links.json", "{\"latest_version\": \"1.0.2\"}");
    for (double t : {1000.0, 1010.0, 1059.999}) {
        now = t;
        EXPECT_EQ(links.get()["config"]["latest_version"], "1.0.1") << t;
    }
    EXPECT_EQ(server.requests().size(), 1u);
    now = 1060.0;
    EXPECT_EQ(links.get()["config"]["latest_version"], "1.0.2");
    EXPECT_EQ(server.requests().size(), 2u);

    // A failure is remembered too: the file comes back, but nobody asks for 60 seconds.
    server.remove("app-links.json");
    // Removing the cache file makes the failure come back as the default, not as the cached 1.0.1.
    fs::remove(cache_file());
    now = 2000.0;
    EXPECT_EQ(links.get(), response(false, "default", nullptr));
    server.put("app-links.json", "{\"latest_version\": \"1.0.3\"}");
    // 2059.5 is within 60 seconds of the failure at 2000, so neither get nor update contacts the
    // server and the count stays at 3.
    now = 2059.5;
    EXPECT_EQ(links.get(), response(false, "default", nullptr));
    EXPECT_EQ(links.update(), Json::parse(R"({"update": false, "current": "1.0.0"})"));
    EXPECT_EQ(server.requests().size(), 3u);
    // 2060 is exactly 60 seconds after the failed attempt, so a fourth request is made and finds
    // 1.0.3.
    now = 2060.0;
    EXPECT_EQ(links.get()["config"]["latest_version"], "1.0.3");
    EXPECT_EQ(server.requests().size(), 4u);

    // A clock set back does not freeze the cached response.
    now = 1500.0;
    links.get();
    EXPECT_EQ(server.requests().size(), 5u);
}

// HOME is a regular file, so the data folder cannot be made and get must throw. The clock is fixed
// at 5.0, so a second throw shows the error was not remembered in memory.
TEST_F(LinksTest, UnusableUserDataFolderFailsTheRequestAndIsNotRemembered) {
    HttpsServer server(env.root() / "srv", ca);
    server.put("app-links.json", "{}");
    write_file(env.root() / "not-a-folder", "x");
    env.set("HOME", (env.root() / "not-a-folder").string());
    auto links = make(server.url("/app-links.json"), [] { return 5.0; });
    EXPECT_THROW(links.get(), std::runtime_error);
    EXPECT_THROW(links.get(), std::runtime_error);
}

// Four writers each write 50 documents of growing size (the filler runs from 20000 to 69000 bytes)
// to one path. Meanwhile the reader parses every non-empty read, so any partly written file would
// fail Json::accept.
TEST_F(LinksTest, ConcurrentCacheWritesNeverShowHalfAFile) {
    fs::create_directories(data_dir());
    std::atomic<bool> stop{false};
    std::atomic<int> bad_reads{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            std::string bytes = read_file(cache_file());
            if (bytes.empty()) continue;  // before the first rename
            ++reads;
            if (!Json::accept(bytes)) ++bad_reads;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i) {
                Json doc = Json::object();
                doc["writer"] = w;
                doc["filler"] = std::string(20000 + 1000 * i, 'x');
                shell::write_links_cache(cache_file(), doc);
            }
        });
    }
    for (auto& t : writers) t.join();
    stop = true;
    reader.join();
    // Makes sure the reader saw a file at least once, so that zero bad reads actually means
    // something.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_EQ(data_dir_entries(), std::vector<std::string>{"app-links.json"});
}

// The endpoints use the process-wide source: the built-in address under .example never resolves
// to a server, so with no cache file both answer the fall-back, and within a minute from memory.
TEST_F(LinksTest, EndpointsWithoutNetworkOrCacheAnswerDefaultAndNoUpdate) {
    // These calls use the process-wide source, not a RemoteLinks built here. api_update must
    // return within 0.5 s, so it is expected to reuse the failure that api_config has just
    // remembered.
    EXPECT_EQ(text::json_text(shell::api_config()),
              "{\"ok\": false, \"source\": \"default\", \"config\": null}");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(text::json_text(shell::api_update()), "{\"update\": false, \"current\": \"1.0.0\"}");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
    EXPECT_TRUE(fs::is_directory(data_dir()));
}

}  // namespace
