// Opening and formatting a .docx with the default profile, as a worker does; a document that
// cannot be read ends in an exception with a message, never in a crash.
#include "fuzz/fuzz_support.h"

std::vector<std::string> fuzz_seeds() { return fuzz::seed_documents(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto in = fuzz::scratch_file("in.docx", std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::format_quietly(in);
    return 0;
}
