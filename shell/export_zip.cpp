// ZIP archives for the export, written with zlib's raw deflate.
//
// Layout per entry: a local header (sizes and CRC patched in once the data is written, so no data
// descriptor is needed), the deflated data; then the central directory and its end record.
#include "shell/export_zip.h"

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

#include "platform/fs.h"

namespace shell {

namespace fs = std::filesystem;

std::tm local_time(std::time_t t) {
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    std::tm* tm = std::localtime(&t);
    return tm ? *tm : std::tm{};
}

namespace {

constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kVersionNeeded = 20;      // 2.0: deflate
constexpr uint16_t kVersionMadeBy = 0x0314;  // Unix, 2.0: the attributes below are Unix modes
constexpr uint32_t kRegularFileMode = 0100644;
constexpr uint64_t kClassicLimit = 0xFFFFFFFFu;

struct CentralEntry {
    std::string name;
    uint16_t flags, time, date;
    uint32_t crc, compressed, size, offset;
};

void put16(std::string& b, uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
void put32(std::string& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v & 0xFFFF));
    put16(b, static_cast<uint16_t>(v >> 16));
}

bool is_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// DOS date and time of a file's modification time, in local time; times before 1980 (which DOS
// dates cannot hold) become 1980-01-01 00:00, times after 2107 the last representable moment.
std::pair<uint16_t, uint16_t> dos_time(const fs::path& file) {
    auto ftime = fs::last_write_time(file);
    auto sys = std::chrono::file_clock::to_sys(ftime);
    std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(sys));
    std::tm tm = local_time(t);
    int year = tm.tm_year + 1900;
    if (year < 1980) return {0, static_cast<uint16_t>((0 << 9) | (1 << 5) | 1)};
    if (year > 2107)
        return {static_cast<uint16_t>((23 << 11) | (59 << 5) | 29),
                static_cast<uint16_t>((127 << 9) | (12 << 5) | 31)};
    uint16_t time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    uint16_t date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    return {time, date};
}


class Deflater {
  public:
    Deflater() {
        z_.zalloc = Z_NULL;
        z_.zfree = Z_NULL;
        z_.opaque = Z_NULL;
        if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("无法初始化压缩");
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses `in` (and finishes the stream when `last`), appending to `out`.
    void run(const char* in, size_t n, bool last, std::string& out) {
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        z_.avail_in = static_cast<uInt>(n);
        char buf[65536];
        int rc;
        do {
            z_.next_out = reinterpret_cast<Bytef*>(buf);
            z_.avail_out = sizeof buf;
            rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("压缩失败");
            out.append(buf, sizeof buf - z_.avail_out);
        } while (z_.avail_out == 0 || (last && rc != Z_STREAM_END));
    }

  private:
    z_stream z_{};
};

void pack_one(std::fstream& out, const ZipEntrySource& source, std::vector<CentralEntry>& central) {
    const std::string where = platform::path_string(source.file);
    std::ifstream in(source.file, std::ios::binary);
    if (!in) throw std::runtime_error("无法读取文件：" + where);
    auto [time, date] = dos_time(source.file);

    CentralEntry e{
        source.name, static_cast<uint16_t>(is_ascii(source.name) ? 0 : kFlagUtf8), time, date, 0, 0, 0, 0};
    uint64_t offset = static_cast<uint64_t>(out.tellp());
    if (offset > kClassicLimit) throw std::runtime_error("压缩包超过 4 GB，无法打包");
    e.offset = static_cast<uint32_t>(offset);

    std::string header;
    put32(header, 0x04034b50);
    put16(header, kVersionNeeded);
    put16(header, e.flags);
    put16(header, kMethodDeflate);
    put16(header, e.time);
    put16(header, e.date);
    put32(header, 0);  // CRC, compressed and uncompressed size: patched below
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<uint16_t>(e.name.size()));
    put16(header, 0);
    header += e.name;
    out.write(header.data(), static_cast<std::streamsize>(header.size()));

    Deflater deflater;
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t size = 0, compressed = 0;
    std::vector<char> buf(1 << 16);
    std::string packed;
    for (;;) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        size_t n = static_cast<size_t>(in.gcount());
        if (in.bad()) throw std::runtime_error("无法读取文件：" + where);
        bool last = n < buf.size();
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
        size += n;
        packed.clear();
        deflater.run(buf.data(), n, last, packed);
        compressed += packed.size();
        out.write(packed.data(), static_cast<std::streamsize>(packed.size()));
        if (!out) throw std::runtime_error("无法写入压缩包");
        if (last) break;
    }
    if (size > kClassicLimit || compressed > kClassicLimit)
        throw std::runtime_error("压缩包超过 4 GB，无法打包");
    e.crc = static_cast<uint32_t>(crc);
    e.size = static_cast<uint32_t>(size);
    e.compressed = static_cast<uint32_t>(compressed);

    std::string sizes;
    put32(sizes, e.crc);
    put32(sizes, e.compressed);
    put32(sizes, e.size);
    auto end = out.tellp();
    out.seekp(static_cast<std::streamoff>(offset + 14));
    out.write(sizes.data(), static_cast<std::streamsize>(sizes.size()));
    out.seekp(end);
    central.push_back(std::move(e));
}

void write_directory(std::fstream& out, const std::vector<CentralEntry>& central) {
    uint64_t start = static_cast<uint64_t>(out.tellp());
    std::string dir;
    for (const CentralEntry& e : central) {
        put32(dir, 0x02014b50);
        put16(dir, kVersionMadeBy);
        put16(dir, kVersionNeeded);
        put16(dir, e.flags);
        put16(dir, kMethodDeflate);
        put16(dir, e.time);
        put16(dir, e.date);
        put32(dir, e.crc);
        put32(dir, e.compressed);
        put32(dir, e.size);
        put16(dir, static_cast<uint16_t>(e.name.size()));
        put16(dir, 0);  // extra field
        put16(dir, 0);  // comment
        put16(dir, 0);  // disk
        put16(dir, 0);  // internal attributes
        put32(dir, kRegularFileMode << 16);
        put32(dir, e.offset);
        dir += e.name;
    }
    if (start > kClassicLimit || dir.size() > kClassicLimit)
        throw std::runtime_error("压缩包超过 4 GB，无法打包");
    std::string tail;
    put32(tail, 0x06054b50);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, static_cast<uint16_t>(central.size()));
    put16(tail, static_cast<uint16_t>(central.size()));
    put32(tail, static_cast<uint32_t>(dir.size()));
    put32(tail, static_cast<uint32_t>(start));
    put16(tail, 0);
    out.write(dir.data(), static_cast<std::streamsize>(dir.size()));
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

}  // namespace

std::string random_suffix() {
    static std::mutex mu;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mu);
    static const char* digits = "0123456789abcdef";
    std::string s;
    uint64_t v = gen();
    for (int i = 0; i < 8; ++i) s += digits[(v >> (i * 4)) & 0xF];
    return s;
}

void write_zip(const fs::path& target, const std::vector<ZipEntrySource>& entries) {
    if (entries.size() > 0xFFFF) throw std::runtime_error("文件过多，无法打包");
    for (const auto& e : entries)
        if (e.name.empty() || e.name.size() > 0xFFFF) throw std::runtime_error("文件名无效：" + e.name);

    fs::path tmp_name = platform::u8path(".");
    tmp_name += target.filename();
    tmp_name += platform::u8path(std::string(".").append(random_suffix()).append(".tmp"));
    fs::path tmp = target.parent_path() / tmp_name;
    try {
        std::fstream out(tmp, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
        if (!out) throw std::runtime_error("无法创建压缩包：" + platform::path_string(tmp));
        std::vector<CentralEntry> central;
        for (const auto& e : entries) pack_one(out, e, central);
        write_directory(out, central);
        out.close();
        if (out.fail()) throw std::runtime_error("无法写入压缩包：" + platform::path_string(tmp));
        fs::rename(tmp, target);
    } catch (const fs::filesystem_error& e) {
        platform::remove_tree_quietly(platform::path_string(tmp));
        throw std::runtime_error(std::string("无法写入压缩包：") + e.what());
    } catch (...) {
        platform::remove_tree_quietly(platform::path_string(tmp));
        throw;
    }
}

}  // namespace shell
