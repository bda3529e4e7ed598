// The user's saved profile: the keys a user changed, kept in "profile.json" in the user-data
// folder; profile files given on the command line; and the answers of the settings panel's two
// routes (GET and POST /api/profile).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/profile.h"
#include "text/json.h"

namespace shell {

// ~/.plumeth/profile.json.
std::filesystem::path saved_profile_path();

struct SavedProfile {
    // The checked changes; empty when there are none or the file could not be used.
    engine::Profile changes = engine::Profile::object();
    // Why the file could not be used (it names the file); jobs then use the defaults.
    std::optional<std::string> warning;
};

// Reads the saved changes. Never throws: a missing file means no changes, a damaged one gives a
// warning, and the file is never touched.
SavedProfile load_saved_profile();

// Reads and checks a profile file given by the user (`--profile`). Throws engine::ProfileError
// with a message naming the file.
engine::Profile read_profile_file(const std::filesystem::path& path);

// Writes the checked changes as the saved profile, through a temporary file and a rename.
void save_profile_changes(const engine::Profile& changes);

// GET /api/profile: {"ok": true, "defaults", "saved", "options", "fonts"} and a "warning" when
// the saved file could not be read.
text::Json api_profile();
// POST /api/profile: checks the object and saves it as the new set of changes:
// {"ok": true, "saved": {...}}, or {"ok": false, "error": "..."} with nothing written.
text::Json api_profile_save(const std::string& body);

}  // namespace shell
