/*
 * Gives the title and subtitle lines held in the context their line styles and roles, then turns
 * bold off on the runs of title and letterhead blocks. run calls format_lines before clear_bold,
 * so clear_bold sees the Title roles just set, together with any letterhead roles already in
 * ctx.roles.
 */
#include "engine/stages/title_lines.h"

#include <string>

#include "engine/formatting.h"
#include "text/unicode.h"

namespace engine::title_lines {

using docx::Paragraph;

void format_lines(FormatContext& ctx, const std::vector<size_t>& titles,
                  const std::vector<size_t>& subtitles) {
    // An empty list logs nothing. An index past the blocks, or one at a table, is skipped with no
    // log line and no role.
    auto style = [&](const std::vector<size_t>& lines, const char* header, const char* label, bool title) {
        if (lines.empty()) return;
        ctx.log(std::string("\n") + header + std::to_string(lines.size()) + " 行）...");
        for (size_t i : lines) {
            if (i >= ctx.blocks.size()) continue;
            const auto* p = std::get_if<Paragraph>(&ctx.blocks[i]);
            if (!p) continue;
            ctx.log("段落 " + std::to_string(i + 1) + ": " + label + " - \"" + text::left(p->text(), 30) +
                    "...\"");
            if (title)
                apply_title_line_style(ctx, *p);
            else
                apply_subtitle_line_style(ctx, *p);
            ctx.set_role(i, title ? Role::Title : Role::Subtitle);
        }
    };
    style(titles, "开始格式化主标题（共 ", "主标题行", true);
    style(subtitles, "开始格式化副标题（共 ", "副标题行", false);
}

void clear_bold(const FormatContext& ctx) {
    // The loop is bounded by both lists, so blocks beyond the end of ctx.roles are left as they
    // are.
    for (size_t i = 0; i < ctx.blocks.size() && i < ctx.roles.size(); ++i) {
        if (ctx.roles[i] != Role::Title && ctx.roles[i] != Role::Letterhead) continue;
        const auto* p = std::get_if<Paragraph>(&ctx.blocks[i]);
        if (!p) continue;
        // Only runs with bold explicitly on are changed; a run with no bold setting of its own is
        // left alone.
        for (const docx::Run& r : p->runs())
            if (r.bold().value_or(false)) r.set_bold(false);
    }
}

void run(FormatContext& ctx) {
    ctx.log("预扫描完成，开始逐段格式化...");
    ctx.log(read_flag(ctx.profile, "set_outline") ? "【大纲级别设置已启用】" : "【大纲级别设置已禁用】");
    format_lines(ctx, ctx.titles, ctx.subtitles);
    // The title and letterhead fonts are heavy designs of their own; the bold a run kept from the
    // source would thicken them further.
    clear_bold(ctx);
}

}  // namespace engine::title_lines
