// The installed-font list, read through fontconfig from a font folder of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/fonts.h"
#include "tests/support/docx_fixture.h"

namespace fs = std::filesystem;

TEST(PlatformFonts, ListsTheFamiliesOfTheFontsFontconfigIsGiven) {
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(font)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    fs::path dir = fixture::temp_dir("qf_fonts_");
    fs::create_directories(dir / "fonts");
    fs::copy_file(font, dir / "fonts" / "a.ttf");
    std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "fonts").string()
                                      << "</dir><cachedir>" << (dir / "cache").string() << "</cachedir></fontconfig>\n";
    // Read by fontconfig when it is first loaded, which this test does.
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    auto families = platform::installed_font_families();
    ASSERT_TRUE(families.has_value());
    EXPECT_EQ(std::vector<std::string>(*families), std::vector<std::string>{"DejaVu Sans"});

    fs::remove_all(dir);
}
