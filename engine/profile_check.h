// Checking a user's changes to the formatting profile before they are saved or used.
//
// The rules come from the default profile itself: a key is known when default_profile() holds it, and
// its value must be of the default's kind (number, text or switch). Numbers are then held to a range
// chosen by the key's name and unit (sizes, lengths in cm, line spacings, percentages, characters),
// texts of a mode to their list, and font names must not be empty. A key added to the defaults is
// therefore checked without further work.
//
// Everything here is a pure function of its input: text or JSON in, the checked changes or a
// ProfileError with a Chinese message naming the key out.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/profile.h"

namespace engine {

// A profile or a change to it that cannot be used; the message is Chinese and names the key.
class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The page-number layouts a front end offers, in order: the two the engine lays out and one that
// adds no page numbers (any other text does that).
const std::vector<std::string>& page_number_align_options();

// Chinese names of the profile's keys, for front ends and messages. Keys without one are shown by
// their own name.
const std::vector<std::pair<std::string, std::string>>& profile_key_labels();
std::string profile_key_label(const std::string& key);

// The range a numeric key must lie in, from its name and unit.
struct NumberRule {
    double min = 0;
    double max = 0;
    std::string unit;       // 磅, 厘米, %, 字 or empty
    bool zero_allowed = false;  // 0 is accepted besides [min, max]
    bool whole = false;         // whole numbers only
};
NumberRule number_rule(std::string_view key);

// Checks an object of changes: every key known, of its kind and in range. Returns the changes as
// they are kept: in the defaults' key order, font names without surrounding blanks, the blank-line
// mode as one of its three texts, and values equal to the default left out. Throws ProfileError.
Profile check_profile_changes(const Profile& changes);

// Reads the text of a profile file (a JSON object of changes) and checks it as above. Throws
// ProfileError for text that is not UTF-8, not JSON, not an object, or holds a bad key.
Profile read_profile_text(std::string_view text);

// The default profile with the checked changes laid over it.
Profile overlay_profile(const Profile& changes);

}  // namespace engine
