// The items of ICU's data the program links, each used through the program's library: with the
// data trimmed to cmake/icu-data.txt, an item missing from the list fails here.
#include <gtest/gtest.h>

#include "tests/support/icu_data_cases.h"
#include "text/decode.h"

TEST(IcuData, EveryListedItemDoesItsJob) {
    for (const auto& c : fixture::icu_data_cases()) {
        SCOPED_TRACE(std::string(c.encoding) + " (" + c.items + ")");
        std::string got = std::string_view(c.encoding) == "words" ? fixture::words_joined(c.input)
                                                                   : text::decode_strict(c.input, c.encoding).value_or("无法解码");
        EXPECT_EQ(got, c.expected);
    }
}
