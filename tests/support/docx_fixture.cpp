/*
 * Builds small .docx packages for the tests with libzip and reads packages back as a map from part
 * name to contents. write_docx assembles the content types, the package relationship, the document
 * part, its relationships and the optional settings and footer parts from a DocxPackage.
 * write_body wraps caller paragraphs with a fixed section, and p and r build the paragraph and run
 * XML those bodies are made of. read_zip loads every entry, read_part picks one from it, and
 * temp_dir makes a fresh folder for each test.
 */
#include "tests/support/docx_fixture.h"

#include <zip.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace fixture {

// Declared on the document, settings and footer roots alike, so any fragment a test passes in may
// use these prefixes without declaring them.
const char* kNamespaces =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" )"
    R"(xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" )"
    R"(xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml")";

// A4 page, 11906 by 16838 twips, the same size the worker tests expect back in the result.
const char* kSectPr =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>)";

namespace {
// libzip takes ownership of the malloc'd copy (the final argument 1) and reads it only at
// zip_close, after the caller's string may be gone; ZIP_FL_OVERWRITE replaces an earlier entry of
// the same name.
void add(zip_t* z, const std::string& name, const std::string& data) {
    void* buf = std::malloc(data.size() + 1);
    std::memcpy(buf, data.data(), data.size());
    zip_source_t* s = zip_source_buffer(z, buf, data.size(), 1);
    if (zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0)
        throw std::runtime_error("fixture: cannot add " + name);
}
}  // namespace

void write_docx(const std::filesystem::path& path, const DocxPackage& pkg) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("fixture: cannot create " + path.string());
    // Defaults cover rels, xml and png parts; overrides are added for the main document, then
    // settings and each footer only when the package has them.
    std::string ct =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)";
    if (pkg.with_settings)
        ct += R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)";
    // Footer names are relative to word/, so "footer1.xml" becomes the part /word/footer1.xml.
    for (const auto& [name, _] : pkg.footers)
        ct += R"(<Override PartName="/word/)" + name +
              R"(" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>)";
    ct += "</Types>";
    add(z, "[Content_Types].xml", ct);
    add(z, "_rels/.rels",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)");
    add(z, "word/document.xml",
        std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document )") + kNamespaces +
            "><w:body>" + pkg.body + "</w:body></w:document>");
    std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    if (pkg.with_settings)
        rels += R"(<Relationship Id="rIdSettings" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)";
    // The id is "rId" plus the name up to its first dot: "footer1.xml" gives "rIdfooter1", which a
    // body's sectPr must use to refer to it.
    for (const auto& [name, _] : pkg.footers)
        rels += R"(<Relationship Id="rId)" + name.substr(0, name.find('.')) +
                R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target=")" +
                name + R"("/>)";
    // Each value holds the relationship type and the target joined by a bar, split at the first
    // bar.
    for (const auto& [id, tt] : pkg.rels) {
        size_t bar = tt.find('|');
        rels += R"(<Relationship Id=")" + id + R"(" Type=")" + tt.substr(0, bar) + R"(" Target=")" +
                tt.substr(bar + 1) + R"("/>)";
    }
    rels += "</Relationships>";
    add(z, "word/_rels/document.xml.rels", rels);
    if (pkg.with_settings)
        add(z, "word/settings.xml",
            std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:settings )") + kNamespaces + ">" +
                pkg.settings_inner + "</w:settings>");
    for (const auto& [name, inner] : pkg.footers)
        add(z, "word/" + name,
            std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:ftr )") + kNamespaces + ">" +
                inner + "</w:ftr>");
    // Extra parts keep their full names and come last, so one with the name of a part written
    // above replaces it.
    for (const auto& [name, data] : pkg.extra_parts) add(z, name, data);
    // libzip writes the archive only here, so a failure leaves no usable file.
    if (zip_close(z) != 0) throw std::runtime_error("fixture: cannot write " + path.string());
}

void write_body(const std::filesystem::path& path, const std::string& body) {
    DocxPackage s;
    // The section properties go after the caller's paragraphs because sectPr is the last child of
    // the body.
    s.body = body + kSectPr;
    write_docx(path, s);
}

// The text is inserted without escaping, so it must already be valid XML; xml:space="preserve"
// keeps leading and trailing spaces.
std::string r(const std::string& text, const std::string& rpr) {
    std::string out = "<w:r>";
    if (!rpr.empty()) out += "<w:rPr>" + rpr + "</w:rPr>";
    out += R"(<w:t xml:space="preserve">)" + text + "</w:t></w:r>";
    return out;
}

std::string p(const std::string& text, const std::string& ppr, const std::string& rpr) {
    std::string out = "<w:p>";
    if (!ppr.empty()) out += "<w:pPr>" + ppr + "</w:pPr>";
    // Empty text gives a paragraph with no run, for example p("") is "<w:p></w:p>", which tests
    // use as an empty paragraph.
    if (!text.empty()) out += r(text, rpr);
    return out + "</w:p>";
}

std::map<std::string, std::string> read_zip(const std::filesystem::path& path) {
    std::map<std::string, std::string> out;
    int err = 0;
    // zip_discard below closes the archive without writing anything back.
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) throw std::runtime_error("fixture: cannot open " + path.string());
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, i, 0, &st);
        zip_file_t* f = zip_fopen_index(z, i, 0);
        std::string data(st.size, '\0');
        if (st.size) zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out[st.name] = data;
    }
    zip_discard(z);
    return out;
}

// A part the package lacks comes back as an empty string, the same as a part that is present but
// empty.
std::string read_part(const std::filesystem::path& path, const std::string& name) {
    auto all = read_zip(path);
    auto it = all.find(name);
    return it == all.end() ? "" : it->second;
}

std::filesystem::path temp_dir(const std::string& prefix) {
    // The generator is seeded once per process and shared by every call, so successive folders get
    // different suffixes below one billion.
    static std::mt19937_64 rng{std::random_device{}()};
    auto dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(rng() % 1000000000));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace fixture
