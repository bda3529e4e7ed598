// Running the Windows build (build-windows/quillfast.exe, from scripts/build-windows) under Wine,
// in a Wine prefix of its own beside the Linux build.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/process_run.h"

namespace winetest {

namespace fs = std::filesystem;

// Why Wine cannot run a Windows program on this machine; empty when it can. The first call makes
// the prefix (a minute or so) and keeps a wineserver running for the tests.
const std::string& wine_unusable();

// Ends the prefix's wineserver and everything running under it, and starts a new one whose desktop
// shows its windows on `display` (X display name; empty: no display).
void restart_server(const std::string& display);

// The path as a Windows program sees it (Wine's Z: drive is the Unix root).
std::string to_windows(const fs::path& p);
// A path a Windows program printed, on the Unix side (Z: and the prefix's C: drive).
fs::path from_windows(const std::string& w);

// A folder variable as Windows programs see it under Wine ("TEMP", "ProgramFiles(x86)"...). Wine
// sets these from its prefix, whatever the Unix environment says.
std::string windows_folder(const std::string& variable);

// Runs `wine program args...` with these Windows environment variables, and captures both streams.
fixture::Ran run_wine(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

// The environment Wine runs under (prefix, no debug output, no Mono or Gecko prompt), with `extra`.
std::vector<std::string> wine_environment(const std::map<std::string, std::string>& extra);

// The full path of the `wine` launcher.
std::string wine_program();

}  // namespace winetest
