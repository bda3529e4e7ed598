// The loopback service's request reading: the parser with the service's limits, the handler's
// refusal check on the head, the query parameters and the JSON body check.
#include <exception>

#include "fuzz/fuzz_support.h"
#include "shell/http_routes.h"
#include "shell/http_server.h"
#include "text/json_body.h"

// The seeds cover a percent-encoded query, a chunked JSON body, a fragment, HTTP/1.0 with no Host,
// and a foreign Host with Expect.
std::vector<std::string> fuzz_seeds() {
    return {
        "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n\r\n",
        "POST /api/file?name=%E6%8A%A5%E5%91%8A.docx&x=1 HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nOrigin: "
        "http://127.0.0.1:8765\r\nContent-Length: 4\r\n\r\nPK\x03\x04",
        "POST /api/text HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nContent-Type: application/json\r\nTransfer-Encoding: "
        "chunked\r\n\r\n10\r\n{\"text\": \"a\\nb\"}\r\n0\r\n\r\n",
        "GET /app.js?v=1#top HTTP/1.0\r\n\r\n",
        "DELETE / HTTP/1.1\r\nHost: evil.example\r\nExpect: 100-continue\r\n\r\n",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The handler is built once and shared by every run; its port matches the Host port used in
    // the seeds.
    static const shell::Handler handler("/nonexistent-ui", 8765);
    shell::ParsedRequest parsed = shell::parse_request_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    // When no request comes out of the bytes, there is nothing further to check.
    if (!parsed.request) return 0;
    const shell::Request& req = *parsed.request;
    (void)handler.refuse(req);
    (void)req.header("Host");
    (void)shell::parse_query(req.query);
    // Only a complete, non-empty body is given to the JSON check; a std::exception from it is the
    // expected result for a bad body.
    if (parsed.complete && !req.body.empty()) {
        try {
            (void)text::parse_json_object(req.body);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
