// The ZIP reader on any bytes: the directory is read and every entry inflated (up to a limit);
// errors are exceptions, never a crash or a hang.
#include <exception>

#include "docx/zip.h"
#include "fuzz/fuzz_support.h"

std::vector<std::string> fuzz_seeds() { return fuzz::seed_documents(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto path = fuzz::scratch_file("in.zip", std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        docx::zip::Reader zip(path);
        for (size_t i = 0; i < zip.entries().size(); ++i) {
            try {
                zip.read(i, 4u << 20);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
