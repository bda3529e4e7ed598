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
