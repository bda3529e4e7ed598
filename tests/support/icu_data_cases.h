// One use of every item of ICU's data that the program links (cmake/icu-data.txt), with what it
// must give: the Linux build checks them through its library (tests/unit/icu_data_test.cpp), the
// Windows build through a small program under Wine (tests/wine/wine_icu_data_test.cpp).
#pragma once

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

struct IcuDataCase {
    const char* items;     // the data items it needs, besides the alias table for converters
    const char* encoding;  // the converter's name, or "words" for the word break iterator
    std::string_view input;
    const char* expected;  // the text decoded, or the words joined by '|'
};

inline const std::vector<IcuDataCase>& icu_data_cases() {
    static const std::vector<IcuDataCase> cases = {
        // 0x80 is the euro sign only in Windows' extension of GBK.
        {"windows-936-2000, ibm-1386_P100-2001", "GBK", "\xB9\xD8\xD3\xDA\x80", "关于€"},
        // Four bytes for U+3400, outside GBK.
        {"gb18030", "GB18030", "\xD2\xBB\x81\x39\xEE\x39", "一㐀"},
        {"windows-950-2000, ibm-1373_P100-2002", "Big5", "\xC1\x63\xC5\xE9\xA4\xA4\xA4\xE5", "繁體中文"},
        // Quotes and the euro sign: what windows-1252 adds to ISO 8859-1.
        {"ibm-5348_P100-1997", "windows-1252", "\x93\x80\x94 caf\xE9", "“€” café"},
        // Without the dictionary (or what its engine loads) the text breaks after every character.
        {"brkitr/root.res, word.brk, cjdict.dict, ja.res, nfkc.nrm", "words", "关于做好2025年安全生产工作的通知",
         "关于|做好|2025|年|安全|生产|工作|的|通知"},
    };
    return cases;
}

// The words of UTF-8 text as ICU's word break iterator finds them, joined by '|'; empty when the
// iterator cannot be opened.
inline std::string words_joined(std::string_view utf8) {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale("zh"), st));
    if (U_FAILURE(st)) return "";
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    words->setText(text);
    std::string out;
    for (int32_t from = words->first(), to = words->next(); to != icu::BreakIterator::DONE; from = to, to = words->next()) {
        if (!out.empty()) out += '|';
        text.tempSubString(from, to - from).toUTF8String(out);
    }
    return out;
}

}  // namespace fixture
