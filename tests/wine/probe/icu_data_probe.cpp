// A small Windows program for the Wine tests: decodes bytes with one of the program's converters,
// or breaks text into words, with the ICU data the Windows build links.
//
//   quillfast_icu_probe ENCODING HEX   prints the text the bytes decode to, or 无法解码
//   quillfast_icu_probe words HEX      prints the words of the UTF-8 text, joined by '|'
//
// The input comes in hexadecimal, since Windows hands a program its arguments in the system's code
// page; the output is UTF-8.
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tests/support/icu_data_cases.h"
#include "text/decode.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: quillfast_icu_probe ENCODING|words HEX\n", stderr);
        return 2;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::string bytes;
    for (const char* h = argv[2]; h[0] && h[1]; h += 2) bytes += static_cast<char>(std::stoi(std::string(h, 2), nullptr, 16));
    std::string encoding = argv[1];
    std::string out = encoding == "words" ? fixture::words_joined(bytes) : text::decode_strict(bytes, encoding.c_str()).value_or("无法解码");
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
