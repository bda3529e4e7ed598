// Saving and exporting: not built yet.
#include "shell/export.h"

#include <stdexcept>

namespace shell {

text::Json api_save(const text::Json&) { throw std::runtime_error("保存功能尚未就绪。"); }
text::Json api_zip(const text::Json&) { throw std::runtime_error("打包功能尚未就绪。"); }
text::Json api_open_output(const text::Json&) { throw std::runtime_error("打开输出文件夹功能尚未就绪。"); }

}  // namespace shell
