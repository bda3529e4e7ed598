// Builds documents with automatic list numbering in code: list levels and definitions
// (word/numbering.xml), paragraph styles (word/styles.xml) and numbered paragraphs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace fixture {

// A list level (w:lvl): its number format, level text and start, then `extra` children (w:suff,
// w:isLgl, w:lvlRestart, w:pStyle, w:pPr, w:rPr, …) as given.
std::string lvl(int ilvl, const std::string& format, const std::string& text, int start = 1,
                const std::string& extra = "");
// An abstract definition (w:abstractNum) holding `inner` (its levels, a w:numStyleLink, …).
std::string abstract_num(int id, const std::string& inner);
// A list (w:num) of an abstract definition, with `overrides` (w:lvlOverride elements) inside.
std::string num(int id, int abstract_id, const std::string& overrides = "");
// A level override with a start override and/or a replacing level.
std::string start_override(int ilvl, int start);
// The paragraph properties of a paragraph numbered directly: w:numPr with its level and list.
std::string num_pr(int num_id, int ilvl);
// A paragraph style (w:style), based on another when `based_on` is given, with `ppr` as its w:pPr.
std::string paragraph_style(const std::string& id, const std::string& ppr = "",
                            const std::string& based_on = "", bool is_default = false);

struct NumberedDocument {
    NumberedDocument() = default;
    NumberedDocument(std::string body_xml, std::optional<std::string> numbering_xml,
                     std::string styles_xml = "", std::optional<std::string> raw = std::nullopt)
        : body(std::move(body_xml)),
          numbering(std::move(numbering_xml)),
          styles(std::move(styles_xml)),
          numbering_raw(std::move(raw)) {}

    std::string body;                          // inner XML of w:body, without its w:sectPr
    std::optional<std::string> numbering;      // inner XML of w:numbering; nullopt: no numbering part
    std::string styles;                        // inner XML of w:styles; empty: no styles part
    std::optional<std::string> numbering_raw;  // the numbering part's bytes as they are (damaged parts)
};

// Writes the package to `path`, with the numbering and styles parts related to the main part.
void write_numbered(const std::filesystem::path& path, const NumberedDocument& d);

}  // namespace fixture
