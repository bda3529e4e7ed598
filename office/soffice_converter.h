// LibreOffice's command-line converter: finds `soffice` and turns one .doc/.wps file into .docx in
// a private work folder ("quillfast_soffice_…" in the system temp folder, with its own LibreOffice
// profile), with a time limit after which LibreOffice is killed.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "office/log.h"
#include "platform/fs.h"

namespace office {

// A legacy file that no converter can read: this file is skipped, other files can still be
// processed. Carries the Chinese message for the user.
class ConversionUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SofficeConverter {
public:
    static constexpr int kDefaultTimeout = 120;

    // A non-empty `soffice_path` is used as given (even when nothing exists there); otherwise the
    // executable is searched for once, now. `timeout` is cut to whole seconds; absent, zero or a
    // value below one second means kDefaultTimeout.
    explicit SofficeConverter(std::optional<std::string> soffice_path = std::nullopt,
                              std::optional<double> timeout = std::nullopt);

    // Path of the executable, or nullopt when none is known.
    std::optional<std::string> soffice_path;
    // Time limit of one conversion, whole seconds.
    int timeout = kDefaultTimeout;

    bool available() const { return soffice_path && !soffice_path->empty(); }

    // The names "soffice", "soffice.com", "libreoffice" on PATH (in this order), then the
    // candidate paths of this operating system; nullopt when nothing is found.
    static std::optional<std::string> find_soffice();
    // The candidate paths of an operating system, in order (Windows reads PROGRAMFILES and
    // PROGRAMFILES(X86) through `get_env`).
    static std::vector<std::string> soffice_candidates(
        platform::Os os, const std::function<std::optional<std::string>(const std::string&)>& get_env);
    // The first candidate that is a regular file; a candidate holding "*" is expanded and its
    // matches tried in sorted order.
    static std::optional<std::string> first_existing(const std::vector<std::string>& candidates);

    // Converts `input_path` to .docx. Returns (the produced .docx inside the work folder's "out",
    // the work folder); the caller owns the work folder and removes it. On every failure the work
    // folder is already removed. Throws std::runtime_error with the Chinese message.
    std::pair<std::string, std::string> convert_to_docx(const std::string& input_path,
                                                        const LogCallback& log = {}) const;

    // The input made absolute: a leading "~" is the home folder; links, "." and ".." are resolved.
    static std::string absolute_input(const std::string& input_path);
    // The command line for one conversion (exposed for tests).
    std::vector<std::string> command(const std::string& profile_dir, const std::string& out_dir,
                                      const std::string& absolute_input) const;
};

}  // namespace office
