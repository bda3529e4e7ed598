// The ICU data of the Windows build (the items of cmake/icu-data.txt) under Wine: every item used
// by a small program cross-built with the same libraries and data as quillfast.exe
// (quillfast_icu_probe.exe, built by scripts/build-windows beside it).
#include <gtest/gtest.h>

#include "tests/support/icu_data_cases.h"
#include "wine_support.h"

namespace fs = std::filesystem;

TEST(WineIcuData, EveryListedItemDoesItsJob) {
    if (!winetest::wine_unusable().empty()) GTEST_SKIP() << "Wine cannot run here: " << winetest::wine_unusable();
    fs::path probe = fs::path(QF_WINDOWS_EXE).parent_path() / "quillfast_icu_probe.exe";
    ASSERT_TRUE(fs::exists(probe)) << probe << " is missing: run scripts/build-windows";
    for (const auto& c : fixture::icu_data_cases()) {
        SCOPED_TRACE(std::string(c.encoding) + " (" + c.items + ")");
        std::string hex;
        for (unsigned char b : c.input) {
            static const char digits[] = "0123456789ABCDEF";
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        fixture::Ran r = winetest::run_wine({probe.string(), c.encoding, hex});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.expected) + "\n");
    }
}
