// The formatting profile: the house style of official documents as a flat map of 52 keys, and
// the option tables that front ends may offer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/profile.h"

namespace engine {

// The built-in default profile. Callers hand formatters a copy.
const Profile& default_profile();
// Traditional Chinese size names with their sizes in points, in order.
const std::vector<std::pair<std::string, double>>& font_size_map();
// Preset font names per role (the font keys without "_font"), in order.
const std::vector<std::pair<std::string, std::vector<std::string>>>& preset_font_options();

}  // namespace engine
