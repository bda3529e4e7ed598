// Hostile and huge inputs through the real worker: each ends in a result or in a clear error, in
// bounded time, and the record is always valid JSON. Time limits here are far above what the
// worker needs (it finishes each of these in well under a second); they only catch work that grows
// with the square of the input, which took minutes on these files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"
#include "tests/support/docx_fixture.h"
#include "text/decode.h"
#include "text/json.h"
#include "text/unicode.h"

namespace fs = std::filesystem;

namespace {

class HostileInputs : public ::testing::Test {
protected:
    fs::path dir = fixture::temp_dir("qf_hostile_");
    fs::path tmp = dir / "tmp";
    void TearDown() override { fs::remove_all(dir); }

    struct Outcome {
        bool timed_out = false;
        std::string out;
        text::Json record;  // null when stdout is no JSON
    };

    // Runs the worker on `input` with a private temp folder, within `limit`.
    Outcome work(const fs::path& input, std::chrono::seconds limit = std::chrono::seconds(60)) {
        fs::create_directories(tmp);
        platform::RunOptions o;
        o.env_set = {{"TMPDIR", tmp.string()}, {"HOME", tmp.string()}};
        o.timeout = limit;
        platform::RunResult r = platform::run_process({QF_BINARY, "--worker", input.string()}, o);
        Outcome out;
        out.timed_out = r.timed_out;
        out.out = r.out;
        EXPECT_TRUE(text::is_valid_utf8(r.out)) << "the record is not UTF-8";
        try {
            out.record = text::Json::parse(r.out);
        } catch (const std::exception&) {
        }
        return out;
    }

    fs::path write(const std::string& name, const std::string& bytes) {
        fs::create_directories(dir / "in");
        fs::path p = dir / "in" / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
};

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string error_of(const text::Json& record) {
    return record.is_object() && record.contains("error") && record["error"].is_string()
               ? record["error"].get<std::string>()
               : std::string();
}

}  // namespace

// Many sections and Markdown lines full of unmatched brackets: linear, so they finish at once.
TEST_F(HostileInputs, ManySectionsAndUnmatchedMarkdownBracketsFinishQuickly) {
    std::string body;
    for (int i = 0; i < 19999; ++i)  // with the body's own section, the most a document may have
        body += "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:pPr></w:p>";
    fixture::write_body(dir / "sections.docx", body + fixture::p("正文"));
    struct Case {
        const char* what;
        fs::path input;
    };
    const Case cases[] = {
        {"20,000 sections", dir / "sections.docx"},
        {"100,000 \"![\"", write("images.md", repeat("![", 100000) + "\n")},
        {"100,000 \"[\"", write("links.md", repeat("[", 100000) + "\n")},
        {"100,000 \"[a](\"", write("targets.md", repeat("[a](", 100000) + "\n")},
        {"100,000 \"<\"", write("tags.md", repeat("<", 100000) + "\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = work(c.input, std::chrono::seconds(30));
        ASSERT_FALSE(o.timed_out);
        EXPECT_EQ(o.record["ok"], true) << o.out.substr(0, 300);
    }
}

// Documents too large to format end with "文档过大" before their tree is built; inputs that are no
// regular files are refused before they are opened.
TEST_F(HostileInputs, TooLargeOrNotAFileEndsInAClearError) {
    fixture::write_body(dir / "paragraphs.docx", repeat("<w:p/>", 150001));
    std::string lines = repeat("一行\n", 150001);
    fs::path fifo = dir / "pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path zero = dir / "zero.txt";
    fs::create_symlink("/dev/zero", zero);
    fs::path big = dir / "big.txt";
    {
        std::ofstream(big, std::ios::binary) << "大";
        fs::resize_file(big, (32u << 20) + 1);
    }
    struct Case {
        const char* what;
        fs::path input;
        const char* error_start;
    };
    const Case cases[] = {
        {"150,001 empty paragraphs", dir / "paragraphs.docx", "文档过大"},
        {"150,001 lines", write("lines.txt", lines), "文档过大"},
        {"a text of 32 MB and a byte", big, "文档过大"},
        {"a pipe named .txt", fifo, "无法处理"},
        {"a link to /dev/zero named .txt", zero, "无法处理"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = work(c.input, std::chrono::seconds(30));
        ASSERT_FALSE(o.timed_out);
        EXPECT_EQ(o.record["ok"], false) << o.out.substr(0, 300);
        EXPECT_EQ(error_of(o.record).rfind(c.error_start, 0), 0u) << error_of(o.record);
    }
}

// One paragraph of 3.5 million characters passes libxml2's usual limit for one text node in the
// worker's own working copy; the record's preview shows its first 300 characters.
TEST_F(HostileInputs, OneHugeParagraphIsFormattedAndItsPreviewIsShort) {
    Outcome o = work(write("长文.txt", repeat("正文很长", 875000)));
    ASSERT_FALSE(o.timed_out);
    ASSERT_EQ(o.record["ok"], true) << o.out.substr(0, 300);
    EXPECT_LT(o.out.size(), 20000u);
    const auto& preview = o.record["preview"];
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_EQ(preview[0]["t"], text::left(repeat("正文很长", 100), 300) + "…");
    EXPECT_EQ(o.record["stats"]["chars"], 3500000);
}

// File names: bytes that are not UTF-8 are left out of the result's name (the record stays JSON),
// and a name near the file system's limit of 255 bytes still gets its working copies and result.
TEST_F(HostileInputs, NamesThatAreNotUtf8OrNearTheLengthLimit) {
    const std::string long_stem = repeat("通知", 39) + "ab";  // 236 bytes; with ".txt" 240
    struct Case {
        std::string file, name;
    };
    const Case cases[] = {
        {"abc\xff\xfe正文.txt", "abc正文.docx"},
        {long_stem + ".txt", long_stem + ".docx"},
        {long_stem + ".docx", long_stem + ".docx"},
    };
    fixture::write_body(dir / "plain.docx", fixture::p("正文"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path input = text::ends_with(c.file, ".docx") ? dir / "in" / c.file : write(c.file, "正文\n");
        if (text::ends_with(c.file, ".docx")) {
            fs::create_directories(dir / "in");
            fs::copy_file(dir / "plain.docx", input);
        }
        Outcome o = work(input);
        ASSERT_EQ(o.record["ok"], true) << o.out.substr(0, 400);
        EXPECT_EQ(o.record["name"], c.name);
        EXPECT_TRUE(fs::exists(platform::u8path(o.record["out"].get<std::string>())));
    }
}

// Text that no strict reading takes keeps what can be read, and the record says what could not.
TEST_F(HostileInputs, DamagedTextKeepsItsChineseAndTheRecordWarns) {
    // 关于印发方案的通知 in GBK with a stray byte, then a user-defined character.
    Outcome r = work(write("damaged.txt", "\xB9\xD8\xD3\xDA\xD3\xA1\xB7\xA2\xFF\xB7\xBD\xB0\xB8\xB5\xC4\xCD\xA8\xD6\xAA"
                                          "\xAA\xA1"));
    ASSERT_TRUE(r.record.value("ok", false)) << r.out;
    EXPECT_EQ(r.record["preview"][0]["t"], "关于印发\uFFFD方案的通知\uE000");
    ASSERT_EQ(r.record["warnings"].size(), 2u) << r.out;
    EXPECT_NE(r.record["warnings"][0].get<std::string>().find("GBK"), std::string::npos);
    // A text every byte of which was read has no warnings.
    r = work(write("clean.txt", "关于印发方案的通知"));
    EXPECT_FALSE(r.record.contains("warnings")) << r.out;
}

// A footer reference that leads to the content types or to the main part is refused: writing the
// page number there would give a result that does not open.
TEST_F(HostileInputs, FooterRelationshipToAPartThatIsNoFooterIsRefused) {
    for (const std::string target : {"../[Content_Types].xml", "document.xml"}) {
        fixture::DocxPackage pkg;
        pkg.body = fixture::p("正文") +
                   R"(<w:sectPr><w:footerReference w:type="default" r:id="rIdBad"/><w:pgSz w:w="11906" w:h="16838"/></w:sectPr>)";
        pkg.rels = {{"rIdBad", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer|" + target}};
        fs::create_directories(dir / "in");
        fixture::write_docx(dir / "in" / "bad_footer.docx", pkg);
        Outcome r = work(dir / "in" / "bad_footer.docx");
        EXPECT_FALSE(r.record.value("ok", true)) << target << ": " << r.out;
        EXPECT_NE(error_of(r.record).find("页脚关系指向了不是页脚的部件"), std::string::npos) << r.out;
    }
}

// The first bytes decide what a file is: a Word file named .txt is formatted as a Word file; a
// password-protected document is said to be one before any conversion is tried.
TEST_F(HostileInputs, FileKindComesFromTheContentNotTheName) {
    fs::create_directories(dir / "in");
    fixture::write_body(dir / "in" / "real.docx", fixture::p("关于开展检查的通知"));
    fs::copy_file(dir / "in" / "real.docx", dir / "in" / "renamed.txt");
    Outcome r = work(dir / "in" / "renamed.txt");
    ASSERT_TRUE(r.record.value("ok", false)) << r.out;
    EXPECT_EQ(r.record["preview"][0]["t"], "关于开展检查的通知");

    // A compound file whose directory holds the stream EncryptedPackage: what Word writes for a
    // .docx with an open password. One 512-byte sector of FAT (sector 0) and one of directory
    // (sector 1).
    std::string cfb(512 * 3, '\0');
    auto put16 = [&](size_t at, uint16_t v) { cfb[at] = static_cast<char>(v & 0xFF); cfb[at + 1] = static_cast<char>(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
    cfb.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    put16(0x1A, 3);           // major version
    put16(0x1C, 0xFFFE);      // little-endian
    put16(0x1E, 9);           // 512-byte sectors
    put16(0x20, 6);           // 64-byte mini sectors
    put32(0x2C, 1);           // one FAT sector
    put32(0x30, 1);           // the directory starts at sector 1
    put32(0x38, 4096);        // mini stream cut-off
    put32(0x3C, 0xFFFFFFFE);  // no mini FAT
    put32(0x44, 0xFFFFFFFE);  // no further DIFAT
    put32(0x4C, 0);           // the FAT is sector 0
    for (size_t k = 1; k < 109; ++k) put32(0x4C + 4 * k, 0xFFFFFFFF);
    put32(512 + 0, 0xFFFFFFFD);  // sector 0: FAT
    put32(512 + 4, 0xFFFFFFFE);  // sector 1: end of the directory chain
    for (size_t k = 2; k < 128; ++k) put32(512 + 4 * k, 0xFFFFFFFF);
    const std::u16string names[] = {u"Root Entry", u"EncryptedPackage"};
    for (size_t e = 0; e < 2; ++e) {
        size_t at = 1024 + 128 * e;
        for (size_t i = 0; i < names[e].size(); ++i) put16(at + 2 * i, names[e][i]);
        put16(at + 0x40, static_cast<uint16_t>(2 * (names[e].size() + 1)));
        cfb[at + 0x42] = e == 0 ? 5 : 2;  // root storage, stream
        put32(at + 0x74, 0xFFFFFFFE);
    }
    for (const char* name : {"locked.docx", "locked.doc", "locked.txt"}) {
        r = work(write(name, cfb));
        EXPECT_FALSE(r.record.value("ok", true)) << name << ": " << r.out;
        EXPECT_EQ(error_of(r.record), "文档设有打开密码，请先在 WPS 或 Word 中取消密码") << name;
    }
}

// A Strict Open XML document and a part nested beyond the parser's depth limit each say what they
// are, not just "not well-formed XML".
TEST_F(HostileInputs, StrictFormAndParserLimitsAreNamed) {
    fs::create_directories(dir / "in");
    fixture::DocxPackage strict;
    strict.extra_parts["word/document.xml"] =
        R"(<?xml version="1.0"?><w:document xmlns:w="http://purl.oclc.org/ooxml/wordprocessingml/main"><w:body><w:p/></w:body></w:document>)";
    fixture::write_docx(dir / "in" / "strict.docx", strict);
    Outcome r = work(dir / "in" / "strict.docx");
    EXPECT_NE(error_of(r.record).find("严格（Strict）格式"), std::string::npos) << r.out;

    fixture::write_body(dir / "in" / "deep.docx", fixture::p("正文") + repeat("<w:sdt>", 300) + repeat("</w:sdt>", 300));
    r = work(dir / "in" / "deep.docx");
    EXPECT_NE(error_of(r.record).find("嵌套超过"), std::string::npos) << r.out;

}
