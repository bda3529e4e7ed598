#include <string>
#include <vector>

#include "platform/arguments.h"
#include "shell/app.h"

int main(int argc, char** argv) {
    // UTF-8 arguments on every system (Windows passes main() its ANSI code page).
    std::vector<std::string> args = platform::utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return shell::main(static_cast<int>(args.size()), pointers.data());
}
