// The package under a document: the ZIP archive's parts (parsed on first use), the relationships
// between them, the content types, the limits a document must keep, and writing it all back.
#pragma once

#include <libxml/tree.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "docx/part.h"

namespace docx {

// Level 3 on zlib's scale (which libdeflate's follows), the best of the fast levels: on the XML of a
// long document it deflates in half the time of the default level 6, and the parts come out about a
// quarter larger on real documents (a few KB per page at most). Level 1 was tried: files up to a
// tenth larger for 5 % fewer instructions.
inline constexpr int kSaveCompressionLevel = 3;

namespace zip {
class Reader;
}

class Package {
public:
    // A part may not decompress to more than this many bytes (a ZIP bomb ends in an error).
    static constexpr unsigned long long kDefaultMaxPartBytes = 256ull * 1024 * 1024;
    // What the main part may hold, counted before it is parsed; a larger document is refused with a
    // message beginning "文档过大". A thousand pages of text with 200 tables hold 11,628 paragraphs,
    // one section and 201,603 elements; each limit is more than ten times that (sections: documents
    // of many short sections are common, and the stages are linear in them).
    static constexpr size_t kMaxParagraphs = 150'000;
    static constexpr size_t kMaxSections = 20'000;
    static constexpr size_t kMaxElements = 2'500'000;

    Package();
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Opens the archive at `path`, lists its parts and parses the main part (the target of the
    // package's officeDocument relationship, else word/document.xml). Throws DocxError naming
    // `display_name` when given, else the file, when it is no Word package. `large_text`: the
    // package is a working copy this program wrote itself, whose text nodes may pass libxml2's
    // limit of 10 MB (a plain text of one very long paragraph).
    void open(const std::filesystem::path& path, unsigned long long max_part_bytes, const std::string& display_name,
              bool large_text);
    // Writes the whole package to `path` through a temporary file in the same folder and a rename.
    // Parts that were never touched are copied as they are, without recompression.
    void save(const std::filesystem::path& path);
    // Closes the archive the package was read from, so the file may be removed (Windows refuses to
    // remove a file that is open). Parts already parsed stay; a part never read can no longer be
    // read, and saving a package that still has such parts throws DocxError.
    void close_source();

    // The name messages give the package: the display name, the file's name, or "新文档".
    std::string name() const;
    // The main part's name ("word/document.xml") and its folder ("word/").
    const std::string& main_name() const { return main_name_; }
    std::string main_dir() const;

    // The part of that name, or nullptr; `get` parses it on first use (nullptr also for a new part
    // never filled), `find` does not.
    Part* find(const std::string& part_name);
    Part* get(const std::string& part_name);
    // A new part holding `content`, parsed; it replaces a part of the same name.
    Part* add_new(const std::string& part_name, const char* content);
    // Gives an existing part new content, parsed now and written out on save.
    void replace_content(Part& part, const std::string& part_name, const std::string& content);

    // The target (a part name) of the first relationship of `type`, or of the relationship `id`,
    // in the relationships of the part `source` ("" for the package's own).
    std::optional<std::string> rel_target(const std::string& source, const char* type);
    std::optional<std::string> rel_target_by_id(const std::string& source, const std::string& id);
    // Adds a relationship from the main part to the part `target`; returns its id ("rId7").
    std::string add_rel(const char* type, const std::string& target);
    // Gives a part its content type in [Content_Types].xml, unless it has one there.
    void add_override(const std::string& part_name, const char* content_type);

private:
    // The relationships of a part, read once: targets by id and by type (the first of each),
    // resolved against the part's folder. A document of many sections looks its footers up once
    // per section.
    struct RelIndex {
        std::unordered_map<std::string, std::string> by_id, by_type;
    };
    const RelIndex* rels_of(const std::string& source);
    xmlDoc* parse(const std::string& part_name, const std::string& bytes) const;
    void check_size(std::string_view xml) const;
    std::string read_entry(const std::string& part_name, size_t index);
    // Writes every part to `tmp`; gives what went wrong, or "" when all went well.
    std::string write_parts(const std::filesystem::path& tmp);

    std::unique_ptr<zip::Reader> src_;
    bool large_text_ = false;
    std::vector<std::string> order_;  // entry names in archive order, new parts appended
    std::map<std::string, std::unique_ptr<Part>> parts_;
    std::string main_name_ = "word/document.xml";
    std::filesystem::path path_;  // for messages
    std::string shown_;           // the name messages use, when given
    unsigned long long max_part_bytes_ = kDefaultMaxPartBytes;
    std::map<std::string, RelIndex> rel_index_;  // by source part; dropped when a relationship is added
};

}  // namespace docx
