// The process entry: the command line chooses the mode (the worker, the `format` command, the
// usage text, or the window).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/console.h"
#include "shell/application.h"
#include "shell/format_command.h"
#include "shell/interactive.h"
#include "shell/worker.h"

int main(int argc, char** argv) {
    // UTF-8 arguments on every system (Windows passes main() its ANSI code page).
    const std::vector<std::string> args = platform::utf8_arguments(argc, argv);
    const std::string mode = args.size() >= 2 ? args[1] : "";
    // A command line's output reaches the console it was typed in (Windows builds a window program).
    if (args.size() >= 2) platform::attach_parent_console();
    if (mode == "--worker" && args.size() >= 3) {
        shell::WorkerArgs worker;
        worker.src = args[2];
        // Options after the file; anything else there is ignored.
        for (size_t i = 3; i + 1 < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--profile")
                worker.profile_path = args[++i];
            else if (a == "--output-dir")
                worker.output_dir = args[++i];
        }
        shell::use_own_temp_folder();
        shell::worker_main(worker);
        return 0;
    }
    if (mode == "format") {
        shell::use_own_temp_folder();
        return shell::format_main(std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (mode == "--help") {
        std::fputs(shell::usage_text().c_str(), stdout);
        return 0;
    }
    // Every other command line opens the window, as it always has.
    return shell::run_interactive();
}
