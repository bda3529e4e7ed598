// The small operations on one paragraph or run that the stages combine: reading a paragraph's
// text, font and alignment; run fonts, indents, outline levels, pagination flags, the title and
// subtitle line styles; and writing a changed text back into a paragraph's runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "docx/document.h"
#include "engine/format_context.h"
#include "engine/profile.h"

namespace engine {

// Font name (w:ascii) and size in points of a paragraph's first non-blank run.
struct FontInfo {
    std::optional<std::string> name;
    std::optional<double> size;
    bool operator==(const FontInfo& o) const { return name == o.name && size == o.size; }
};

// Centimetres to twips, to the nearest whole twip.
long cm_to_twips(double cm);
// Points to twips, to the nearest whole twip.
long pt_to_twips(double pt);
// The first n characters of a text with every line feed replaced by a blank.
std::string preview_text(const std::string& text, size_t n = 30);

// A text with its leading whitespace and with whitespace at both ends removed. Most paragraphs
// neither begin nor end with whitespace; those are recognised from their first and last character
// without converting the whole text.
struct Trimmed {
    std::string left;
    std::string stripped;
    size_t leading = 0;  // number of leading whitespace characters
};
Trimmed trim_text(const std::string& text);

// ---- reading a paragraph
FontInfo paragraph_font(const docx::Paragraph& p);
// The paragraph's own outline level (0-based as stored); throws EngineError for a value that is no
// whole number.
std::optional<int> outline_level(const docx::Paragraph& p);

// ---- formatting
// The role's font on a run: East Asian font `font`, the profile's English font for Latin text when
// it is switched on, the size, and black when `set_color`.
void set_run_font(const Profile& profile, const docx::Run& run, const std::string& font, double size_pt,
                  bool set_color = false);
void apply_font_to_runs(const Profile& profile, const docx::Paragraph& p, const std::string& font,
                        double size_pt, bool set_color = false);
// Removes the whitespace the paragraph's text begins with (a page break stays).
void strip_leading_whitespace(const FormatContext& ctx, const docx::Paragraph& p);
// Widow control, keep-with-next, keep-lines and page-break-before off.
void reset_pagination(const docx::Paragraph& p);
// Sets the outline level (1 to 9) and gives the old one; logs and does nothing outside that range.
std::optional<int> set_outline_level(const FormatContext& ctx, const docx::Paragraph& p, int level);
// The outline level of a heading, when the profile sets outline levels, with a log line.
void format_heading(const FormatContext& ctx, const docx::Paragraph& p, int level);
// The profile's side indents, a first-line indent of two characters of `font_pt` (the size the
// paragraph's text was given), justified.
void apply_text_indent_and_align(const Profile& profile, const docx::Paragraph& p, double font_pt);
// The title and subtitle line styles (also of attachment titles): the role's font, centred, no
// first-line indent, no spacing, the role's fixed line spacing, pagination flags off.
void apply_title_line_style(const FormatContext& ctx, const docx::Paragraph& p);
void apply_subtitle_line_style(const FormatContext& ctx, const docx::Paragraph& p);

// Writes a changed text into the runs that held the old one. `origins` gives, for each character of
// the new text, the position in the runs' old text that it replaces; with it, a text of another
// length still keeps every character in its own run.
void redistribute_text_to_runs(const std::vector<docx::Run>& runs, const std::string& new_full_text,
                               const std::vector<size_t>& origins = {});

}  // namespace engine
