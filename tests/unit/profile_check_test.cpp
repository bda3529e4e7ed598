// Checking the user's profile changes: what is kept, what is refused, and that every refusal names
// its key.
#include <gtest/gtest.h>

#include "engine/default_profile.h"
#include "engine/profile_check.h"

using engine::Profile;

namespace {

// Short wrapper that turns the JSON literals of the cases into profiles.
Profile parse(const char* json) { return Profile::parse(json); }

}  // namespace

TEST(ProfileCheck, GoodChangesAreKeptInTheDefaultsOrderWithoutDefaultValues) {
    struct Case {
        const char* in;
        const char* kept;
    };
    // Kept keys follow the defaults' order, not the input's. Values equal to a default are
    // dropped, with 16.0 counting as equal to it. Font names are trimmed, and zero is kept for
    // margins and line spacing. For blank_line_mode, "compress" maps to a full mode text, and true
    // maps to the default mode, which is then dropped.
    for (const Case& c : std::vector<Case>{
             {R"({})", R"({})"},
             {R"({"body_size": 12, "page_number_align": "居中"})", R"({"page_number_align":"居中","body_size":12})"},
             {R"({"body_size": 16.0, "title_size": 22})", R"({})"},  // equal to the defaults
             {R"({"body_size": 10.5, "title_size": 72, "h1_size": 5})", R"({"title_size":72,"h1_size":5,"body_size":10.5})"},
             {R"({"margin_top": 0, "margin_left": 10, "footer_distance": 1.5})",
              R"({"footer_distance":1.5,"margin_top":0,"margin_left":10})"},
             {R"({"line_spacing": 0, "title_line_spacing": 100})", R"({"line_spacing":0,"title_line_spacing":100})"},
             {R"({"table_width_percent": 1})", R"({"table_width_percent":1})"},
             {R"({"body_font": "  仿宋 "})", R"({"body_font":"仿宋"})"},
             {R"({"page_number_align": "不加页码"})", R"({"page_number_align":"不加页码"})"},
             {R"({"blank_line_mode": "compress"})", R"({"blank_line_mode":"保留单个空行，多个空行保留至1个空行"})"},
             {R"({"blank_line_mode": "不改动任何空行"})", R"({"blank_line_mode":"不改动任何空行"})"},
             {R"({"blank_line_mode": true})", R"({})"},  // the default mode
             {R"({"normalize_punctuation": true, "enable_table_formatting": true, "set_outline": false})",
              R"({"set_outline":false,"normalize_punctuation":true,"enable_table_formatting":true})"},
         }) {
        SCOPED_TRACE(c.in);
        // Comparing dump() text checks key order as well as values.
        EXPECT_EQ(engine::check_profile_changes(parse(c.in)).dump(), parse(c.kept).dump());
        // The same through the file reader.
        EXPECT_EQ(engine::read_profile_text(c.in).dump(), parse(c.kept).dump());
    }
}

TEST(ProfileCheck, BadChangesAreRefusedNamingTheKey) {
    struct Case {
        const char* in;
        const char* names;  // the message holds this
    };
    // The refusals cover wrong JSON types (string, bool, null, array), numbers just outside either
    // end, empty, blank or multi-line font names, text that is close but not exact, and unknown
    // keys. A few cases look for the allowed range with its unit instead of the key. The last case
    // shows that one bad key beside a good one still fails, and the message names the bad key.
    for (const Case& c : std::vector<Case>{
             {R"({"no_such_key": 1})", "no_such_key"},
             {R"({"body_size": "16"})", "body_size"},
             {R"({"body_size": 4.9})", "body_size"},
             {R"({"body_size": 73})", "5–72 磅"},
             {R"({"body_size": true})", "body_size"},
             {R"({"margin_top": -0.1})", "margin_top"},
             {R"({"left_indent_cm": 10.5})", "0–10 厘米"},
             {R"({"footer_distance": 11})", "footer_distance"},
             {R"({"line_spacing": 100.5})", "line_spacing"},
             {R"({"table_width_percent": 0})", "table_width_percent"},
             {R"({"table_width_percent": 101})", "1–100 %"},
             {R"({"body_font": ""})", "body_font"},
             {R"({"title_font": "   "})", "title_font"},
             {R"({"h1_font": "黑\n体"})", "h1_font"},
             {R"({"english_font": null})", "english_font"},
             {R"({"page_number_align": "左侧"})", "page_number_align"},
             {R"({"page_number_align": "居中 "})", "page_number_align"},
             {R"({"blank_line_mode": "Preserve"})", "blank_line_mode"},
             {R"({"blank_line_mode": 1})", "blank_line_mode"},
             {R"({"blank_line_mode": ""})", "blank_line_mode"},
             {R"({"force_a4": "true"})", "force_a4"},
             {R"({"force_a4": 1})", "force_a4"},
             {R"({"body_size": 12, "table_size": [12]})", "table_size"},
         }) {
        SCOPED_TRACE(c.in);
        // An accepted case fails the test; the catch only checks the message.
        try {
            engine::check_profile_changes(parse(c.in));
            ADD_FAILURE() << "accepted";
        } catch (const engine::ProfileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
        }
    }
}

TEST(ProfileCheck, TextThatIsNoProfileIsRefused) {
    // The texts are an invalid UTF-8 byte inside a string, an unclosed object, an array, a bare
    // number, empty text and two objects in a row. Each must raise ProfileError specifically.
    for (std::string text : {std::string("{\"body_font\": \"\xff\"}"), std::string("{\"body_size\": 12"),
                             std::string("[1, 2]"), std::string("12"), std::string(""), std::string("{} {}")}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(engine::read_profile_text(text), engine::ProfileError);
    }
}

// Ranges follow a key's name and unit, so keys added to the defaults later are held to them too.
TEST(ProfileCheck, RangesByKeyNameAndUnit) {
    struct Case {
        const char* key;
        double value;
        bool ok;
    };
    // A value passes if it lies within [min, max], or is exactly zero where zero is allowed. If
    // the rule is whole, the value must also have no fraction. Example: chars_per_line 0 passes
    // only through zero_allowed, since 19 is refused, and 28.5 fails the whole test.
    auto accepts = [](const std::string& key, double v) {
        engine::NumberRule r = engine::number_rule(key);
        bool in = (v >= r.min && v <= r.max) || (r.zero_allowed && v == 0);
        return in && (!r.whole || v == static_cast<long long>(v));
    };
    for (const Case& c : std::vector<Case>{
             {"chars_per_line", 0, true},      {"chars_per_line", 28, true},  {"chars_per_line", 19, false},
             {"chars_per_line", 41, false},    {"chars_per_line", 28.5, false},
             {"page_number_inset_chars", 0, true}, {"page_number_inset_chars", 4, true},
             {"page_number_inset_chars", 4.5, false}, {"letterhead_size", 36, true}, {"letterhead_size", 80, false},
             {"table_border_size_pt", 0.5, true}, {"table_border_size_pt", 7, false},
             {"table_row_height_cm", 0.7, true}, {"table_line_spacing", 22, true},
         }) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        EXPECT_EQ(accepts(c.key, c.value), c.ok);
        // Where the defaults hold the key, the check itself agrees.
        if (engine::default_profile().contains(c.key)) {
            Profile changes = Profile::object();
            changes[c.key] = c.value;
            if (c.ok)
                EXPECT_NO_THROW(engine::check_profile_changes(changes));
            else
                EXPECT_THROW(engine::check_profile_changes(changes), engine::ProfileError);
        }
    }
}

TEST(ProfileCheck, EveryDefaultKeyPassesItsOwnCheckAndOverlayKeepsTheOrder) {
    // The defaults are valid changes (and, being the defaults, none is kept).
    EXPECT_EQ(engine::check_profile_changes(engine::default_profile()).dump(), "{}");
    // The changes are laid over the defaults: the key count is unchanged, the changed value is
    // replaced, and the first key is still the defaults' first.
    Profile over = engine::overlay_profile(parse(R"({"body_size": 12})"));
    EXPECT_EQ(over.size(), engine::default_profile().size());
    EXPECT_EQ(over["body_size"], 12);
    EXPECT_EQ(over.begin().key(), engine::default_profile().begin().key());
}
