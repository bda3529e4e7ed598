// The formatting engine: one WordProcessor formats input files one at a time into the house style
// of official documents. Its member functions are defined in one file per stage:
//   frame.cpp          construction, intake, working copies, the pipeline, profile access
//   primitives.cpp     run fonts, alignment, indents, outline levels, pagination flags
//   titles.cpp         caption scan, title and subtitle finder, title and subtitle line styles
//   paragraphs.cpp     the paragraph pass (attachments, four heading levels, body text)
//   tables.cpp         table formatting
//   page_setup.cpp     margins, paper and page numbers
//   official_layout.cpp  公文 elements (official_elements.cpp recognises them) and 28 characters a line
//   punctuation.cpp    punctuation normalisation
//   text_import.cpp    plain-text and Markdown intake
//   legacy_intake.cpp  .doc/.wps conversion and automation clean-up
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docx/document.h"
#include "text/json.h"

namespace office {
class AutomationObject;
class SofficeConverter;
class OfficeAutomation;
}  // namespace office

namespace engine {

using LogCallback = std::function<void(const std::string&)>;
// The formatting profile: a flat JSON object of numbers, texts and booleans.
using Config = text::Json;

// Blank-line modes for imported text.
extern const std::string BLANK_LINE_MODE_PRESERVE;
extern const std::string BLANK_LINE_MODE_DELETE_SINGLE;
extern const std::string BLANK_LINE_MODE_KEEP_SINGLE;
extern const std::vector<std::string> BLANK_LINE_MODE_OPTIONS;
extern const std::string DEFAULT_BLANK_LINE_MODE;

// A failure of the engine; the message is Chinese and meant for the user.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Paragraph alignment as the document model knows it.
enum class Align { Left, Center, Right, Justify, Distribute, MediumKashida, HighKashida, LowKashida, ThaiDistribute };

// Font name (w:ascii) and size in points of a paragraph's first non-blank run.
struct FontInfo {
    std::optional<std::string> name;
    std::optional<double> size;
    bool operator==(const FontInfo& o) const { return name == o.name && size == o.size; }
};

// What a block is, as the stage that formatted it decided; None for a block no stage formatted.
enum class Role : uint8_t {
    None, Title, Subtitle, H1, H2, H3, H4, Body, Caption, Attachment,
    CopyNumber, Classification, Urgency, Letterhead, DocNumber, Signatory,
    Addressee, AttachmentNote, Signature, Date, Note, CopyTo, Imprint,
};
// The role's name in the worker's preview ("title", "h1", "letterhead", ...); "" for None.
const char* role_name(Role role);

// What the stages of one format_document call share.
struct PassState {
    PassState() = default;
    // The state at the start of the stages: the body's blocks, and the colour rule (documents made
    // from plain text get no colour).
    PassState(docx::Document& document, bool from_txt);

    docx::Document* doc = nullptr;
    std::vector<docx::Block> all_blocks;
    std::set<size_t> processed_indices;
    std::set<size_t> title_indices;  // title and subtitle lines found before the paragraph pass
    std::vector<size_t> titles, subtitles;  // what the title finder found, in block order
    size_t title_search_start = 0;          // the title finder looks from this block on
    bool is_from_txt = false;
    bool apply_color = true;
    // Set by the official-elements stage (which also moves title_search_start past the heading
    // block): the blocks it formatted, and a title typed flush left that it recognised.
    std::set<size_t> official_indices;
    std::optional<size_t> flush_left_title;
    // The role of every block, by index.
    std::vector<Role> roles;
    void set_role(size_t i, Role role) {
        if (roles.size() < all_blocks.size()) roles.resize(all_blocks.size(), Role::None);
        if (i < roles.size()) roles[i] = role;
    }
};

class WordProcessor;

// One stage of the pipeline between opening the working copy and saving it.
struct Stage {
    std::string_view name;
    // Works on the whole document rather than recognising or formatting the body's blocks (punctuation,
    // tables, page setup): tests and benchmarks of the block stages leave these out.
    bool whole_document;
    void (*run)(const WordProcessor& wp, PassState& st);
};

// Which stages a run_stages call runs: all of them but those named, and, when `block_stages_only`,
// none of the whole-document ones.
struct StageFilter {
    bool block_stages_only = false;
    std::set<std::string_view> left_out;
};

class WordProcessor {
public:
    explicit WordProcessor(const Config& config, LogCallback log_callback = nullptr, bool remove_blank_lines = true,
                           const Config& blank_line_mode = nullptr,
                           std::shared_ptr<office::OfficeAutomation> com_manager = nullptr,
                           std::optional<std::string> soffice_path = std::nullopt, double soffice_timeout = 120);
    ~WordProcessor();
    WordProcessor(const WordProcessor&) = delete;
    WordProcessor& operator=(const WordProcessor&) = delete;

    // ---- frame
    void format_document(const std::string& input_path, const std::string& output_path);
    // The stages format_document runs on the opened document, in their order (frame.cpp holds the
    // list; a new stage is one more entry there and runs in the pipeline, the tests' harness and
    // the benchmarks alike).
    static const std::vector<Stage>& stages();
    // Runs the stages in order, skipping what the filter leaves out. A name in `left_out` that is no
    // stage's throws std::invalid_argument.
    void run_stages(PassState& st, const StageFilter& filter = {}) const;
    // The working copy's path and whether it was built from plain text.
    std::pair<std::string, bool> convert_to_docx(const std::string& input_path);
    std::string _make_temp_docx_path(const std::string& prefix, const std::string& base_name);
    // Throws EngineError unless the path names a regular file (or a link to one): a folder, a pipe
    // or a device is refused before anything opens it.
    static void _require_regular_file(const std::string& path);
    void _cleanup_temp_files();
    void _log(const std::string& message) const;
    static std::vector<docx::Block> _iter_block_items(const docx::Document& doc);

    static std::string _normalize_blank_line_mode(const Config& mode, bool remove_blank_lines = true);
    static Config _config_float(const Config& config, const std::string& key, const Config& fallback);

    // Profile access. Required keys fail the job with a clear message when absent or of the wrong kind.
    double cfg_number(const std::string& key) const;
    std::string cfg_text(const std::string& key) const;
    bool cfg_flag(const std::string& key) const;           // required boolean-like key
    bool cfg_flag_or(const std::string& key, bool absent) const;  // truth of the value; `absent` when missing
    double cfg_float(const std::string& key, double fallback) const;  // _config_float as a number

    // ---- primitives
    static bool _paragraph_has_ooxml(const docx::Paragraph& p, const std::string& qname);
    static bool _has_field_codes(const docx::Paragraph& p);
    static bool _has_drawing_or_pict(const docx::Paragraph& p);
    static bool _has_embedded_object(const docx::Paragraph& p);
    void _set_run_font(const docx::Run& run, const std::string& font, double size_pt, bool set_color = false) const;
    void _apply_font_to_runs(const docx::Paragraph& p, const std::string& font, double size_pt,
                             bool set_color = false) const;
    static FontInfo _get_paragraph_font_info(const docx::Paragraph& p);
    static std::optional<Align> _get_paragraph_alignment(const docx::Paragraph& p);
    void _strip_leading_whitespace(const docx::Paragraph& p) const;
    static void _reset_pagination_properties(const docx::Paragraph& p);
    static std::optional<int> _get_outline_level(const docx::Paragraph& p);
    std::optional<int> _set_outline_level(const docx::Paragraph& p, int level) const;
    void _format_heading(const docx::Paragraph& p, int level) const;
    // The profile's side indents, a first-line indent of two characters of `font_pt` (the size the
    // paragraph's text was given), justified.
    void _apply_text_indent_and_align(const docx::Paragraph& p, double font_pt) const;

    // ---- official-document elements (heading block, addressee, signature, date, end block)
    void _format_official_elements(PassState& st) const;
    // Full lines of the main text hold `chars_per_line` characters: every run of a main-text role
    // gets the character spacing that makes its characters one pitch of the section's text width.
    void _apply_chars_per_line(PassState& st) const;
    // The title finder's lines less the blocks the elements stage claimed (the finder takes the
    // first centred paragraph, which may be a signature); a flush-left title when it found none.
    void _settle_titles(const PassState& st, std::vector<size_t>& titles, std::vector<size_t>& subtitles) const;

    // ---- captions, title and subtitle
    void _scan_captions(PassState& st) const;
    std::pair<std::vector<size_t>, std::vector<size_t>> _find_title_and_subtitle_paragraphs(
        const docx::Document& doc, bool is_from_txt, size_t start_index = 0) const;
    // The same over the document's blocks as the pass already holds them.
    std::pair<std::vector<size_t>, std::vector<size_t>> _find_title_and_subtitle_paragraphs(
        const std::vector<docx::Block>& blocks, bool is_from_txt, size_t start_index = 0) const;
    // The title-lines stage: the section headers, the per-line log lines and the two line styles.
    void _format_title_lines(PassState& st, const std::vector<size_t>& titles,
                             const std::vector<size_t>& subtitles) const;
    void _apply_title_line_style(const docx::Paragraph& p, bool apply_color) const;
    void _apply_subtitle_line_style(const docx::Paragraph& p, bool apply_color) const;

    // ---- paragraph pass
    void _format_paragraphs(PassState& st) const;

    // ---- tables
    void _format_tables(docx::Document& doc, bool apply_color = true) const;
    static xmlNode* _get_or_add_table_pr(const docx::Table& table);
    static void _set_table_width_percent(const docx::Table& table, double percent = 100);
    static void _set_table_indent(const docx::Table& table, long indent_twips = 0);
    static void _set_table_cell_margins(const docx::Table& table, double top_cm = 0.0, double bottom_cm = 0.0,
                                        double left_cm = 0.05, double right_cm = 0.05);
    static void _set_table_borders(const docx::Table& table, double size_pt = 0.5, const std::string& color = "000000");
    static void _set_cell_borders(const docx::Cell& cell, double size_pt = 0.5, const std::string& color = "000000");
    static void _set_table_col_widths_by_content(const docx::Table& table, double min_pct = 8, double max_pct = 45);
    static double _table_text_weight(const std::string& text);
    static std::vector<double> _normalize_table_pcts(const std::vector<double>& weights, double min_pct,
                                                     double max_pct);
    static bool _is_numeric_table_text(const std::string& text);
    static bool _is_short_table_text(const std::string& text, double max_len = 4);

    // ---- page setup
    void _apply_page_setup(docx::Document& doc, bool is_from_txt = false) const;
    void _create_page_number(const docx::Paragraph& paragraph, const std::string& text) const;
    // Writes the page number into the footer's page-number paragraph, aligned to `side` ("left",
    // "right", "center") and inset from that edge by `page_number_inset_chars`.
    void _place_page_number(const docx::Footer& footer, const std::string& side) const;

    // ---- punctuation
    int _normalize_document_symbols(docx::Document& doc) const;
    static bool _normalize_paragraph_symbols(const docx::Paragraph& para);
    // `origins` gives, for each character of the new text, the position in the runs' old text that it
    // replaces; with it, a text of another length still keeps every character in its own run.
    static void _redistribute_text_to_runs(const std::vector<docx::Run>& runs, const std::string& new_full_text,
                                           const std::vector<size_t>& origins = {});
    static std::string _normalize_symbols_in_text(const std::string& text);
    static std::string _normalize_bracket_pairs(const std::string& text);
    static std::string _normalize_ellipsis(const std::string& text);
    static std::string _normalize_quote_pairs(const std::string& text, std::u32string_view quote_chars,
                                              char32_t left_quote, char32_t right_quote, bool skip_inner_latin = false);
    static std::string _normalize_simple_punctuation(const std::string& text);
    static bool _has_chinese(const std::string& text);
    static bool _is_digit_or_latin(char32_t c);  // U+0000 stands for "no character"
    // Neighbours skipping Unicode whitespace; U+0000 when the scan runs off the text.
    static char32_t _prev_non_space(const std::u32string& text, size_t index);
    static char32_t _next_non_space(const std::u32string& text, size_t index);
    static bool _is_after_digit_or_latin(const std::u32string& text, size_t index);
    static bool _is_before_digit_or_latin(const std::u32string& text, size_t index);

    // ---- plain text and Markdown
    // A text file may not be larger than this (a thousand pages are about 2 MB of UTF-8).
    static constexpr std::uintmax_t kMaxTextBytes = 32u << 20;
    // Reads and decodes a text file of at most kMaxTextBytes; throws EngineError otherwise.
    static std::string _read_text_file(const std::string& path);
    static std::string _clean_markdown(const std::string& text);
    static std::string _remove_blank_lines_from_text(const std::string& text, bool keep_single_blank_lines = false);
    std::string _normalize_text_blank_lines(const std::string& text) const;
    void _log_blank_line_mode(const std::string& source_name) const;
    std::pair<std::string, bool> _convert_txt_to_docx(const std::string& input_path, const std::string& working_path);
    std::pair<std::string, bool> _convert_md_to_docx(const std::string& input_path, const std::string& working_path);

    // ---- legacy formats and automation
    static bool _com_available();
    static std::string unavailable_message(const std::optional<std::string>& ext = std::nullopt);
    office::SofficeConverter& _get_soffice_converter();
    std::shared_ptr<office::AutomationObject> _get_wps_app();
    void _convert_legacy_with_soffice(const std::string& input_path, const std::string& working_path);
    void _convert_legacy_with_com(const std::string& input_path, const std::string& working_path);
    void _preprocess_com_tasks(const std::string& working_path);
    void quit_com_app();

    // ---- fields
    const Config& config;
    std::vector<std::string> temp_files;
    std::filesystem::path sys_temp_dir;
    LogCallback log_callback;
    // Called with the formatted document right after it was saved, before it is closed: a
    // caller that wants to read the result gets it without opening the file again, and may take
    // the document over (a process that ends right after need not free it node by node).
    std::function<void(std::unique_ptr<docx::Document>&)> on_saved;
    // The stages format_document leaves out: none, unless a test compares a result without one.
    StageFilter stage_filter;
    std::shared_ptr<office::OfficeAutomation> com_manager;
    bool _owns_com_manager = false;
    std::optional<std::string> soffice_path;
    double soffice_timeout = 120;
    std::shared_ptr<office::SofficeConverter> soffice_converter;  // shared_ptr: the type stays incomplete here
    std::string blank_line_mode;
    bool remove_blank_lines = true;
    // The role of each block of the last formatted document, by block index (what the worker's
    // preview and counts show).
    std::vector<Role> roles;
};

// Helpers shared by the stages.
// Centimetres to twips, to the nearest whole twip.
long cm_to_twips(double cm);
// Points to twips, to the nearest whole twip.
long pt_to_twips(double pt);
// The first n characters of a text with every line feed replaced by a blank.
std::string preview_text(const std::string& text, size_t n = 30);

}  // namespace engine
