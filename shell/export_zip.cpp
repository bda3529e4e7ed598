// ZIP archives for the export, written by the package's ZIP writer.
#include "shell/export_zip.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "docx/zip.h"
#include "platform/fs.h"

namespace shell {

namespace fs = std::filesystem;

// std::localtime returns shared static storage. The mutex serialises callers of this function, and
// the struct is copied out before the lock is released; a null result gives a zeroed struct.
std::tm local_time(std::time_t t) {
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    std::tm* tm = std::localtime(&t);
    return tm ? *tm : std::tm{};
}

namespace {

// The high byte 3 marks Unix, and the low byte 0x14 is 20, that is, version 2.0.
constexpr uint16_t kVersionMadeByUnix = 0x0314;  // Unix, 2.0: the attributes below are Unix modes
// Octal: the regular-file type bits with permissions rw-r--r--. This is shifted into the upper 16
// bits of the external attributes when the entry is begun.
constexpr uint32_t kRegularFileMode = 0100644;

std::time_t modification_time(const fs::path& file) {
    // The file clock is converted to the system clock and truncated to whole seconds before the
    // DOS conversion.
    auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(file));
    return std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(sys));
}

void pack_one(docx::zip::Writer& zip, const ZipEntrySource& source) {
    const std::string where = platform::path_string(source.file);
    std::ifstream in(source.file, std::ios::binary);
    if (!in) throw std::runtime_error("无法读取文件：" + where);
    auto [time, date] = docx::zip::dos_time(modification_time(source.file));
    zip.begin_entry({source.name, time, date, kVersionMadeByUnix, kRegularFileMode << 16});
    std::vector<char> buf(1 << 16);
    // Stops after the first short read. A file whose size is an exact multiple of 64 KiB therefore
    // takes one more read, which yields and writes zero bytes.
    for (;;) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        size_t n = static_cast<size_t>(in.gcount());
        if (in.bad()) throw std::runtime_error("无法读取文件：" + where);
        zip.write(buf.data(), n);
        if (n < buf.size()) break;
    }
    zip.end_entry();
}

}  // namespace

void write_zip(const fs::path& target, const std::vector<ZipEntrySource>& entries) {
    // The counts and name lengths are checked before anything is created, so these refusals leave
    // no file behind.
    if (entries.size() > 0xFFFF) throw std::runtime_error("文件过多，无法打包");
    for (const auto& e : entries)
        if (e.name.empty() || e.name.size() > 0xFFFF) throw std::runtime_error("文件名无效：" + e.name);

    try {
        platform::replace_file(target, [&](const fs::path& tmp) {
            std::unique_ptr<docx::zip::Writer> zip;
            try {
                // A writer that cannot open the temporary file is reported with that file's path.
                zip = std::make_unique<docx::zip::Writer>(tmp);
            } catch (const docx::zip::ZipError&) {
                throw std::runtime_error("无法创建压缩包：" + platform::path_string(tmp));
            }
            try {
                for (const auto& e : entries) pack_one(*zip, e);
                zip->finish();
            } catch (const docx::zip::ZipError& e) {
                // Only the over_limits kind gets the size message; every other ZIP error becomes a
                // generic write failure.
                if (e.kind() == docx::zip::ZipError::Kind::over_limits)
                    throw std::runtime_error("压缩包超过 4 GB，无法打包");
                throw std::runtime_error("无法写入压缩包：" + platform::path_string(tmp));
            }
        });
    } catch (const fs::filesystem_error& e) {
        // Errors from creating or renaming the temporary file arrive here as filesystem_error.
        throw std::runtime_error(std::string("无法写入压缩包：") + e.what());
    }
}

}  // namespace shell
