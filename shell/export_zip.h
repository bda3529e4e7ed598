// The ZIP writer of the export: deflate at the ZIP layer's default level (6), one entry per file in the order
// given, entry names as given (the same name may occur twice, which a library that insists on
// unique names cannot write), the UTF-8 flag (bit 11) exactly for non-ASCII names, and each file's
// modification time as the entry's DOS time in local time.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace shell {

struct ZipEntrySource {
    std::filesystem::path file;  // read at packing time
    std::string name;            // entry name, UTF-8
};

// Writes the archive to a temporary file beside `target` and renames it over `target` once it is
// complete, so nobody ever sees half an archive. On failure nothing is left behind and
// std::runtime_error says which file could not be packed. Archives beyond the classic ZIP limits
// (4 GiB, 65,535 entries) are refused.
void write_zip(const std::filesystem::path& target, const std::vector<ZipEntrySource>& entries);

// Local broken-down time of `t` (thread-safe).
std::tm local_time(std::time_t t);

}  // namespace shell
