#include "engine/formatter.h"

#include <unordered_map>

#include "docx/numbering.h"
#include "engine/format_context.h"
#include "engine/heading_patterns.h"
#include "platform/fs.h"
#include "text/unicode.h"

namespace engine {

namespace {

// The blank-line mode of a formatter: the argument's unless it is null, empty, false or zero, else
// the profile's.
std::string choose_blank_line_mode(const Profile& profile, const Profile& argument, bool remove_blank_lines) {
    Profile chosen = text::truthy(argument) ? argument
                                            : (profile.is_object() && profile.contains("blank_line_mode")
                                                   ? profile["blank_line_mode"]
                                                   : Profile(nullptr));
    return normalize_blank_line_mode(chosen, remove_blank_lines);
}

// A list number that reads as the number of a heading typed by hand (一、 （一） 1. （1）): frozen
// into the text, it joins the heading's words directly, as a typed one does.
bool is_heading_number(std::string_view number) {
    if (!(kHeadingH1.matches_start(number) || kHeadingH2.matches_start(number) ||
          kHeadingH3.matches_start(number) || kHeadingH4.matches_start(number)))
        return false;
    for (std::string_view end : {"、", "）", ")", ".", "．"})
        if (text::ends_with(number, end)) return true;
    return false;
}

}  // namespace

Formatter::Formatter(const Profile& profile_, LogCallback log_callback_, bool remove_blank_lines,
                     const Profile& blank_line_mode, std::shared_ptr<office::OfficeAutomation> automation,
                     std::optional<std::string> soffice_path, double soffice_timeout)
    : profile(profile_),
      log_callback(log_callback_),
      intake(std::move(log_callback_), choose_blank_line_mode(profile_, blank_line_mode, remove_blank_lines),
             std::move(automation), std::move(soffice_path), soffice_timeout) {}

FormatResult Formatter::format_document(const std::string& input_path, const std::string& output_path) {
    WorkingCopy working = intake.to_docx(input_path);
    if (!working.from_text) intake.prepare_with_automation(working.path);
    auto doc = docx::Document::open(platform::u8path(working.path), docx::Document::kDefaultMaxPartBytes,
                                    platform::path_string(platform::u8path(input_path).filename()),
                                    working.from_text);
    FormatResult found;
    found.warnings = std::move(working.warnings);
    // Automatic list numbers become text before anything reads the paragraphs, so a heading
    // numbered by its list reads and is laid out as one numbered by hand.
    docx::ListFreeze lists;
    if (!working.from_text) {
        lists = docx::freeze_list_numbers(*doc, is_heading_number);
        if (log_callback && !lists.frozen.empty())
            log_callback("已将 " + std::to_string(lists.frozen.size()) + " 个自动编号转换为文本。");
        for (const std::string& w : lists.warnings) {
            if (log_callback) log_callback("警告：" + w);
            found.warnings.push_back(w);
        }
    }
    {
        FormatContext ctx(*doc, profile, log_callback, working.from_text);
        if (!lists.frozen.empty()) {
            ctx.list_items.assign(ctx.blocks.size(), FormatContext::ListItem::None);
            // Numbered paragraphs inside tables are no block of their own.
            std::unordered_map<const void*, const docx::ListFreeze::Item*> by_paragraph;
            for (const auto& item : lists.frozen) by_paragraph.emplace(item.paragraph.element(), &item);
            for (size_t k = 0; k < ctx.blocks.size(); ++k) {
                const auto* p = std::get_if<docx::Paragraph>(&ctx.blocks[k]);
                auto it = p ? by_paragraph.find(p->element()) : by_paragraph.end();
                if (it != by_paragraph.end())
                    ctx.list_items[k] = it->second->bullet ? FormatContext::ListItem::Bullet
                                                           : FormatContext::ListItem::Numbered;
            }
        }
        run_stages(ctx, stage_filter);
        found.roles = std::move(ctx.roles);
    }
    for (Role r : found.roles) ++found.counts[static_cast<size_t>(r)];
    if (log_callback) log_callback("正在保存最终文档...");
    doc->save(platform::u8path(output_path));
    if (on_saved) on_saved(doc, found);
    return found;
}

}  // namespace engine
