// Offsets of successive matches in one scan: counted in code points, also across characters
// outside the Basic Multilingual Plane (two UTF-16 units each).
#include <gtest/gtest.h>

#include "text/regex.h"

TEST(RegexScan, SuccessiveMatchesCarryCodePointOffsets) {
    text::Regex re("b+");
    const std::string s = "\U00020000bb一b\U0001F600\U0001F600bbb";
    auto all = re.find_all(s);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(std::make_pair(all[0].start, all[0].end), std::make_pair(size_t{1}, size_t{3}));
    EXPECT_EQ(std::make_pair(all[1].start, all[1].end), std::make_pair(size_t{4}, size_t{5}));
    EXPECT_EQ(std::make_pair(all[2].start, all[2].end), std::make_pair(size_t{7}, size_t{10}));

    std::vector<size_t> starts;
    EXPECT_EQ(re.sub(s, [&](const text::Regex::Match& m) {
        starts.push_back(m.start);
        return std::to_string(m.end - m.start);
    }),
              "\U00020000" "2一1\U0001F600\U0001F600" "3");
    EXPECT_EQ(starts, (std::vector<size_t>{1, 4, 7}));
}
