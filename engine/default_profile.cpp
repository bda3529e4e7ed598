/*
 * Builds the default formatting profile once, on first call, and returns it by reference. The
 * profile holds fonts, sizes, page margins, line spacing, table options and feature switches,
 * keyed by name. Two further tables list named font-size presets with their point values and, for
 * each text role, the font choices offered. The first entry of each role's choices matches the
 * profile's default font for that role.
 */
#include "engine/default_profile.h"

namespace engine {

const Profile& default_profile() {
    // A function-local static is initialised once, and C++11 makes that initialisation
    // thread-safe; later calls return the same object.
    static const Profile profile = [] {
        Profile c = Profile::object();
        c["page_number_align"] = "奇偶分页";
        c["page_number_inset_chars"] = 1;  // characters between a page number and its edge
        c["footer_distance"] = 2.5;
        c["line_spacing"] = 28;
        c["margin_top"] = 3.7;
        c["margin_bottom"] = 3.5;
        c["margin_left"] = 2.8;
        c["margin_right"] = 2.6;
        c["title_font"] = "方正小标宋简体";
        c["h1_font"] = "黑体";
        c["h2_font"] = "楷体_GB2312";
        c["body_font"] = "仿宋_GB2312";
        c["page_number_font"] = "宋体";
        c["table_caption_font"] = "黑体";
        c["figure_caption_font"] = "黑体";
        c["attachment_font"] = "黑体";
        c["subtitle_font"] = "楷体_GB2312";
        c["title_size"] = 22;
        c["h1_size"] = 16;
        c["h2_size"] = 16;
        c["body_size"] = 16;
        c["page_number_size"] = 14;
        c["table_caption_size"] = 14;
        c["figure_caption_size"] = 14;
        c["attachment_size"] = 16;
        c["subtitle_size"] = 16;
        c["title_line_spacing"] = 33;
        c["subtitle_line_spacing"] = 33;
        c["indent_flush_body"] = true;
        c["left_indent_cm"] = 0.0;
        c["right_indent_cm"] = 0.0;
        c["set_outline"] = true;
        c["enable_attachment_formatting"] = true;
        c["force_a4"] = false;
        c["use_custom_english_font"] = false;
        c["english_font"] = "Times New Roman";
        // The value comes from kDefaultBlankLineMode rather than a literal here.
        c["blank_line_mode"] = kDefaultBlankLineMode;
        c["normalize_punctuation"] = false;
        c["enable_table_formatting"] = false;
        c["table_header_font"] = "仿宋_GB2312";
        c["table_font"] = "仿宋_GB2312";
        c["table_size"] = 12;
        c["table_line_spacing"] = 22;
        c["table_row_height_cm"] = 0.7;
        c["table_auto_col_width"] = true;
        c["table_width_percent"] = 100;
        c["table_header_bold"] = true;
        c["table_smart_align"] = false;
        c["table_unified_borders"] = true;
        c["table_border_size_pt"] = 0.5;
        c["recognize_official_elements"] = true;
        c["letterhead_size"] = 36;
        c["chars_per_line"] = 28;
        return c;
    }();
    return profile;
}

// Pairs each preset's label with its size in points, listed from 26 down to 9.
const std::vector<std::pair<std::string, double>>& font_size_map() {
    static const std::vector<std::pair<std::string, double>> map = {
        {"一号 (26pt)", 26}, {"小一 (24pt)", 24}, {"二号 (22pt)", 22},   {"小二 (18pt)", 18}, {"三号 (16pt)", 16},
        {"小三 (15pt)", 15}, {"四号 (14pt)", 14}, {"小四 (12pt)", 12}, {"五号 (10.5pt)", 10.5}, {"小五 (9pt)", 9},
    };
    return map;
}

// Each key matches a profile key with the "_font" suffix dropped, such as "h1" for h1_font. Each
// list starts with that key's default in the profile; "table" starts with table_font's default.
const std::vector<std::pair<std::string, std::vector<std::string>>>& preset_font_options() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> options = {
        {"title", {"方正小标宋简体", "方正小标宋_GBK", "华文中宋"}},
        {"h1", {"黑体", "方正黑体_GBK", "方正黑体简体", "华文黑体"}},
        {"h2", {"楷体_GB2312", "方正楷体_GBK", "楷体", "方正楷体简体", "华文楷体"}},
        {"body", {"仿宋_GB2312", "方正仿宋_GBK", "仿宋", "方正仿宋简体", "华文仿宋"}},
        {"page_number", {"宋体", "Times New Roman"}},
        {"table_caption", {"黑体", "宋体", "仿宋_GB2312"}},
        {"figure_caption", {"黑体", "宋体", "仿宋_GB2312"}},
        {"attachment", {"黑体", "宋体", "仿宋_GB2312"}},
        {"subtitle", {"楷体_GB2312", "方正楷体_GBK", "楷体", "方正楷体简体", "华文楷体"}},
        {"table", {"仿宋_GB2312", "宋体", "黑体", "楷体_GB2312", "方正仿宋_GBK", "仿宋"}},
        {"english", {"Times New Roman"}},
    };
    return options;
}

}  // namespace engine
