/*
 * Holds the helpers that the fuzz targets share: the scratch folder, a formatting run that
 * swallows exceptions, and the seed documents. scratch_dir creates one temporary folder the first
 * time it is called and registers its removal when the process exits. scratch_file, format_quietly
 * and saved all write into that folder, so any of them brings it into being. format_quietly always
 * writes its result to the same out.docx, so each run overwrites the previous one.
 */
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "docx/document.h"
#include "engine/default_profile.h"
#include "engine/formatter.h"
#include "platform/fs.h"

namespace fuzz {

namespace fs = std::filesystem;

const fs::path& scratch_dir() {
    // The lambda runs only on the first call; every later call returns the same path.
    static const fs::path dir = [] {
        fs::path d = platform::u8path(platform::make_temp_dir("qf_fuzz_"));
        // `keep` is static so that the captureless lambda given to atexit can still reach the
        // folder name when the process exits.
        static std::string keep = platform::path_string(d);
        std::atexit([] { platform::remove_tree_quietly(keep); });
        return d;
    }();
    return dir;
}

fs::path scratch_file(const std::string& name, std::string_view bytes) {
    fs::path p = scratch_dir() / platform::u8path(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

void format_quietly(const fs::path& input) {
    engine::Formatter wp(engine::default_profile());
    // Only exceptions derived from std::exception are swallowed; any other exception still
    // escapes.
    try {
        wp.format_document(platform::path_string(input), platform::path_string(scratch_dir() / "out.docx"));
    } catch (const std::exception&) {
    }
    // This runs after a success and after a caught exception alike, so working copies do not pile
    // up over many runs.
    wp.intake.remove_working_copies();
}

namespace {

// Saves the document, reads the bytes back and deletes the file, so a seed exists only as bytes.
std::string saved(docx::Document& doc, const std::string& name) {
    fs::path p = scratch_dir() / name;
    doc.save(p);
    std::ifstream in(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(p);
    return bytes;
}

}  // namespace

std::vector<std::string> seed_documents() {
    std::vector<std::string> out;
    {
        auto doc = docx::Document::create_new();
        for (const char* t : {"关于开展安全检查的通知", "各单位：", "一、检查范围", "（一）重点部位",
                              "1.消防设施", "（1）灭火器", "各单位要认真组织自查。\t附表见后。",
                              "附件：检查表", "表1 检查项目", "图1 流程示意图", "办公室", "2024年3月1日"})
            doc->add_paragraph(t);
        out.push_back(saved(*doc, "notice.docx"));
        // The same with page numbers written into its footers once.
        doc->set_even_and_odd_headers(true);
        for (const docx::Section& s : doc->sections()) {
            s.footer("default").page_number_paragraph().add_field("PAGE", "1");
            s.footer("even").page_number_paragraph().add_run("— 2 —");
        }
        out.push_back(saved(*doc, "footers.docx"));
    }
    {
        auto doc = docx::Document::create_new();
        out.push_back(saved(*doc, "empty.docx"));
    }
    return out;
}

}  // namespace fuzz
