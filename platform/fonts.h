// The font families installed on this machine, for telling the user which fonts of the profile are
// missing here. Linux and the BSDs ask fontconfig, which is opened with dlopen on first use (only
// the interactive process asks; a worker never loads it); Windows asks DirectWrite (fonts_win.cpp);
// macOS asks CoreText.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Every family name of every installed font, localised names included (a Chinese font is listed
// both as "FangSong" and as "仿宋" when it carries both). Nothing when the system's font list
// cannot be read (no fontconfig library, say). Asks the system on every call, so a font installed
// while the program runs is seen (fontconfig looks at its folders again at most every 30 seconds).
std::optional<std::vector<std::string>> installed_font_families();

}  // namespace platform
