// The ZIP layer alone, on the main part of generated documents of 14 and 1,000 pages: reading it
// (inflate and CRC), writing it (CRC and deflate at the level a saved document uses) and copying it
// compressed (with its check). Prints the median of each over the runs, and the size written.
//
//   build/bench/zip_bench [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/doc_gen.h"
#include "docx/zip.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSaveLevel = 3;  // what docx::Document saves with

template <typename F>
double median_ms(int runs, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return bench::median(ms);
}

size_t main_part(docx::zip::Reader& r) {
    for (size_t i = 0; i < r.entries().size(); ++i)
        if (r.entries()[i].name == "word/document.xml") return i;
    std::fprintf(stderr, "no word/document.xml\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    fs::path dir = fs::temp_directory_path() / ("qf_zip_bench_" + std::to_string(std::rand()));
    fs::create_directories(dir);
    std::printf("%-12s %10s %12s %12s %12s %12s\n", "document", "part KB", "read ms", "write ms", "copy ms", "written KB");
    for (int pages : {14, 1000}) {
        fs::path in = dir / ("in_" + std::to_string(pages) + ".docx");
        bench::write_document(in, {.pages = pages});
        docx::zip::Reader r(in);
        size_t index = main_part(r);
        std::string xml = r.read(index, 1ull << 30);
        double read = median_ms(runs, [&] { docx::zip::Reader(in).read(index, 1ull << 30); });
        double write = median_ms(runs, [&] {
            docx::zip::Writer w(dir / "out.docx", kSaveLevel);
            w.begin_entry({"word/document.xml"});
            w.write(xml.data(), xml.size());
            w.end_entry();
            w.finish();
        });
        uintmax_t written = fs::file_size(dir / "out.docx");
        double copy = median_ms(runs, [&] {
            docx::zip::Reader from(in);
            docx::zip::Writer w(dir / "copy.docx", kSaveLevel);
            w.copy_entry(from, index);
            w.finish();
        });
        std::printf("%-12s %10.0f %12.2f %12.2f %12.2f %12.1f\n", (std::to_string(pages) + " pages").c_str(),
                    xml.size() / 1024.0, read, write, copy, written / 1024.0);
    }
    fs::remove_all(dir);
    return 0;
}
