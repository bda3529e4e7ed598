// Remote links: not built yet.
#include "shell/links.h"

#include <stdexcept>

namespace shell {

text::Json api_config() { throw std::runtime_error("链接配置功能尚未就绪。"); }
text::Json api_update() { throw std::runtime_error("更新检查功能尚未就绪。"); }

}  // namespace shell
