// The formatting profile: the house style of official documents as a flat map of 52 keys, and
// the option tables that front ends may offer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/dravik_core.h"

namespace engine {

// The built-in default profile. Callers hand engines a copy.
const Config& DEFAULT_CONFIG();
// Traditional Chinese size names with their sizes in points, in order.
const std::vector<std::pair<std::string, double>>& FONT_SIZE_MAP();
// Preset font names per role (the font keys without "_font"), in order.
const std::vector<std::pair<std::string, std::vector<std::string>>>& PRESET_FONT_OPTIONS();

}  // namespace engine
