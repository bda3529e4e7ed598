// The service's JSON bodies: the body reader against the JSON library's own parser. Whatever the
// reader accepts must be exactly what the library reads (a repeated key keeps its first place and
// its last value), nested at most as deep as the bound; what it calls no JSON the library refuses
// too; and nothing it refuses may crash or take long.
#include <cstdlib>
#include <optional>

#include "fuzz/fuzz_support.h"
#include "text/json_body.h"

std::vector<std::string> fuzz_seeds() {
    return {
        "{\"text\": \"一、总则\\n正文内容\"}",
        "{\"path\": \"/tmp/plumeth_output/报告.docx\"}",
        "{\"paths\": [\"/tmp/a.docx\", \"/tmp/b.docx\"]}",
        "{\"body_font\": \"仿宋\", \"body_size\": 16, \"normalize_punctuation\": true, \"margins\": null}",
        "{\"a\": 1, \"b\": {\"a\": [1, 2.5e3, -0]}, \"a\": {\"x\": \"\\u00e9\\ud83d\\ude00\"}}",
        "{\"paths\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}",
        "[1, 2, 3]",
        "{\"text\": \"\xE4\xB8\"}",
    };
}

namespace {

size_t depth(const text::Json& j) {
    size_t deepest = 0;
    if (j.is_structured())
        for (const auto& item : j) deepest = std::max(deepest, depth(item));
    return j.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::optional<text::Json> read;
    std::optional<text::JsonBodyError::Kind> refused;
    try {
        read = text::parse_json_object(body);
    } catch (const text::JsonBodyError& e) {
        refused = e.kind();
    }
    using Kind = text::JsonBodyError::Kind;
    if (refused == Kind::not_utf8 || refused == Kind::too_deep) return 0;
    const text::Json library = text::Json::parse(body, nullptr, false);
    if (read) {
        if (library.is_discarded() || text::json_text(*read) != text::json_text(library)) std::abort();
        if (depth(*read) > text::kMaxJsonBodyDepth) std::abort();
    } else if (refused == Kind::not_json) {
        if (!library.is_discarded()) std::abort();
    } else if (refused == Kind::not_object) {
        if (library.is_discarded() || library.is_object()) std::abort();
    }
    return 0;
}
