#include "engine/formatter.h"

#include "engine/format_context.h"
#include "platform/fs.h"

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
    {
        FormatContext ctx(*doc, profile, log_callback, working.from_text);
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
