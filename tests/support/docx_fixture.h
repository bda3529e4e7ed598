// Builds small .docx packages in code for tests: a body of WordprocessingML snippets, optional
// footers, settings and extra parts, written with libzip.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fixture {

// Namespace declarations for a w:document root (w, r, wp, a, pic, v, o, m, mc, w14).
extern const char* kNamespaces;

struct DocxPackage {
    std::string body;  // inner XML of w:body (include a w:sectPr if the test needs one)
    std::map<std::string, std::string> extra_parts;          // part name -> bytes (added as they are)
    std::map<std::string, std::string> footers;              // "footer1.xml" -> inner XML of w:ftr
    std::vector<std::pair<std::string, std::string>> rels;   // extra document rels: id -> "type|target"
    std::string settings_inner;                              // inner XML of w:settings; empty = no settings part
    bool with_settings = true;
};

// Writes the package to `path`.
void write_docx(const std::filesystem::path& path, const DocxPackage& pkg);
// Shorthand: body only, with a default A4 section at the end.
void write_body(const std::filesystem::path& path, const std::string& body_without_sectpr);

// Paragraph snippets.
std::string p(const std::string& text, const std::string& ppr = "", const std::string& rpr = "");
std::string r(const std::string& text, const std::string& rpr = "");
extern const char* kSectPr;

// Reads every entry of a ZIP archive: name -> bytes.
std::map<std::string, std::string> read_zip(const std::filesystem::path& path);
// One part of a package as text ("word/document.xml").
std::string read_part(const std::filesystem::path& path, const std::string& name);

// A fresh private folder under the system temp folder, removed by the caller if it wishes.
std::filesystem::path temp_dir(const std::string& prefix);

}  // namespace fixture
