// The interactive mode: not built yet.
#include <cstdio>

#include "shell/app.h"

namespace shell {

int run_interactive() {
    std::fprintf(stderr, "交互模式尚未就绪，请使用 --worker <文件> 排版单个文件。\n");
    return 1;
}

}  // namespace shell
