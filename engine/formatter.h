// The formatter: formats input files one at a time into the house style of official documents.
// format_document makes the working copy (intake), opens it, runs the pipeline's stages over one
// FormatContext, saves the result and gives back what it found: the role of every block.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "docx/document.h"
#include "engine/error.h"
#include "engine/intake.h"
#include "engine/log.h"
#include "engine/pipeline.h"
#include "engine/profile.h"
#include "engine/roles.h"

namespace engine {

// What format_document found: the role of every block of the body, by index, how many blocks
// have each role, and the warnings for the user (text that could not be read, say).
struct FormatResult {
    std::vector<Role> roles;
    std::vector<std::string> warnings;
    std::array<size_t, kRoleCount> counts{};
    size_t count(Role role) const { return counts[static_cast<size_t>(role)]; }
};

class Formatter {
  public:
    // `blank_line_mode`: null, empty, false or zero leaves the choice to the profile's
    // blank_line_mode, else to `remove_blank_lines`. `automation`: shared office automation; none
    // makes one of the formatter's own.
    explicit Formatter(const Profile& profile, LogCallback log_callback = nullptr,
                       bool remove_blank_lines = true, const Profile& blank_line_mode = nullptr,
                       std::shared_ptr<office::OfficeAutomation> automation = nullptr,
                       std::optional<std::string> soffice_path = std::nullopt, double soffice_timeout = 120);
    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    FormatResult format_document(const std::string& input_path, const std::string& output_path);

    const Profile& profile;
    LogCallback log_callback;
    Intake intake;
    // The stages format_document leaves out: none, unless a test compares a result without one.
    StageFilter stage_filter;
    // Called with the formatted document right after it was saved, before it is closed: a caller
    // that wants to read the result gets it without opening the file again, and may take the
    // document over (a process that ends right after need not free it node by node).
    std::function<void(std::unique_ptr<docx::Document>& doc, const FormatResult& found)> on_saved;
};

}  // namespace engine
