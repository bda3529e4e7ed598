// Text and Markdown import, then formatting: the first byte chooses the kind (even: .txt, odd:
// .md), the rest is the file.
#include "fuzz/fuzz_support.h"

std::vector<std::string> fuzz_seeds() {
    return {
        std::string("\x00", 1) + "关于开展安全检查的通知\n\n各单位：\n一、检查范围\n（一）重点部位\n1.消防设施\n正文。\r\n附件：检查表\n",
        std::string("\x00", 1) + "\xB9\xD8\xD3\xDA\x0D\x0A\xD5\xFD\xCE\xC4",  // GBK
        std::string("\x00", 1) + "\xFF\xFE\x2D\x4E\x87\x65",                  // UTF-16 LE
        "\x01# 标题\n\n## 二级\n- 列表 *强调* **加粗** __粗__ `代码`\n> 引用\n[链接](http://a) ![图](b.png) <b>x</b>\n",
        "\x01" "1. 第一\n2. 第二\n---\n| a | b |\n|---|---|\n| 1 | 2 |\n",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* name = (data[0] & 1) ? "in.md" : "in.txt";
    auto in = fuzz::scratch_file(name, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    fuzz::format_quietly(in);
    return 0;
}
