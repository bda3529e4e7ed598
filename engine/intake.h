// Intake: the working copy in .docx form that the stages format, made from the input file (a copy of
// a .docx; a new document from a .txt or .md; a conversion of a .doc or .wps through WPS/Word
// automation or LibreOffice), the automation clean-up of a document's working copy (tracked
// revisions accepted), and the removal of the working copies.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/log.h"

namespace office {
class AutomationObject;
class OfficeAutomation;
class SofficeConverter;
}  // namespace office

namespace engine {

// Throws EngineError unless the path names a regular file (or a link to one): a folder, a pipe or
// a device is refused before anything opens it.
void require_regular_file(const std::string& path);

// A working copy, whether it was built from plain text, and the warnings of making it.
struct WorkingCopy {
    std::string path;
    bool from_text = false;
    std::vector<std::string> warnings;
};

class Intake {
  public:
    // `automation`: the office automation to use; none makes one of its own, which the intake quits
    // when it goes. `blank_line_mode`: one of kBlankLineModeOptions, for text input.
    Intake(LogCallback log_callback, std::string blank_line_mode,
           std::shared_ptr<office::OfficeAutomation> automation = nullptr,
           std::optional<std::string> soffice_path = std::nullopt, double soffice_timeout = 120);
    ~Intake();
    Intake(const Intake&) = delete;
    Intake& operator=(const Intake&) = delete;

    // The working copy of the input; throws EngineError (or office::ConversionUnavailable for a
    // .doc/.wps file that nothing here can convert).
    WorkingCopy to_docx(const std::string& input_path);
    // The automation clean-up of a document's working copy; skipped, with a log line, where there
    // is no automation. Its own failures are logged, never thrown.
    void prepare_with_automation(const std::string& working_path);
    // A new working-copy path in the system temp folder for an input named `base_name`, remembered
    // for remove_working_copies.
    std::string make_working_path(const std::string& prefix, const std::string& base_name);
    // Removes the working copies made so far (logging each one).
    void remove_working_copies();
    // Quits the office instance this intake started, if any.
    void quit_office();

    // The two conversions of a .doc/.wps file into `working_path`.
    void convert_with_soffice(const std::string& input_path, const std::string& working_path);
    void convert_with_automation(const std::string& input_path, const std::string& working_path);
    office::SofficeConverter& soffice_converter();
    std::shared_ptr<office::AutomationObject> office_app();

    LogCallback log_callback;
    std::string blank_line_mode;
    std::vector<std::string> working_copies;
    std::filesystem::path temp_dir;
    std::shared_ptr<office::OfficeAutomation> automation;
    bool owns_automation = false;

  private:
    // The extension the file's content calls for: `ext`, or .docx / .doc for a Word file under
    // another name; throws EngineError for a password-protected document.
    std::string extension_by_content(const std::string& input_path, const std::string& ext);
    void log(const std::string& line) const {
        if (log_callback) log_callback(line);
    }
    std::optional<std::string> soffice_path_;
    double soffice_timeout_ = 120;
    std::shared_ptr<office::SofficeConverter>
        soffice_converter_;  // shared_ptr: the type stays incomplete here
};

}  // namespace engine
