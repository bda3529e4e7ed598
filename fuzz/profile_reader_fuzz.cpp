// The profile reader: any text either gives a checked profile or a message naming what is wrong.
#include <exception>

#include "engine/profile_check.h"
#include "fuzz/fuzz_support.h"

std::vector<std::string> fuzz_seeds() {
    return {
        "{}",
        R"({"title_font": "黑体", "body_size": 16, "margin_top": 3.7, "page_number_align": "居中"})",
        R"({"blank_line_mode": "compress", "page_number_inset_chars": 2, "table_width_percent": 100, "force_a4": true})",
        R"({"body_size": "16", "unknown": 1})",
        R"([1, 2, {"a": null}])",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        engine::Profile profile = engine::read_profile_text(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)engine::overlay_profile(profile);
    } catch (const std::exception&) {
    }
    return 0;
}
