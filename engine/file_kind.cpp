#include "engine/file_kind.h"

#include <cstdint>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace engine {

namespace {

uint32_t u32(const std::string& b, size_t at) {
    return at + 4 > b.size() ? 0xFFFFFFFFu
                             : static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
                                   static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
                                   static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
                                   static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t u16(const std::string& b, size_t at) {
    return at + 2 > b.size() ? 0
                             : static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                                     static_cast<unsigned char>(b[at + 1]) << 8);
}

// A compound file read sector by sector: the FAT from the header's first 109 entries (files up to
// several megabytes with 512-byte sectors; a larger one is looked at as far as they reach).
class Compound {
  public:
    explicit Compound(std::ifstream& in) : in_(in) {
        header_ = read(0, 512);
        unsigned shift = u16(header_, 0x1E);
        sector_ = shift == 9 || shift == 12 ? size_t{1} << shift : 0;
        if (!sector_) return;
        for (size_t k = 0; k < 109; ++k) {
            uint32_t fat_sector = u32(header_, 0x4C + 4 * k);
            if (fat_sector >= 0xFFFFFFFAu) break;
            std::string s = sector(fat_sector);
            for (size_t i = 0; i + 4 <= s.size(); i += 4) fat_.push_back(u32(s, i));
        }
    }
    bool ok() const { return sector_ != 0; }
    std::string sector(uint32_t n) { return read((static_cast<size_t>(n) + 1) * sector_, sector_); }
    uint32_t next(uint32_t n) const { return n < fat_.size() ? fat_[n] : 0xFFFFFFFEu; }
    uint32_t first_directory_sector() const { return u32(header_, 0x30); }
    uint32_t mini_stream_cutoff() const { return u32(header_, 0x38); }

  private:
    std::string read(size_t at, size_t n) {
        std::string out(n, '\0');
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(at));
        in_.read(out.data(), static_cast<std::streamsize>(n));
        out.resize(static_cast<size_t>(in_.gcount()));
        return out;
    }
    std::ifstream& in_;
    std::string header_;
    size_t sector_ = 0;
    std::vector<uint32_t> fat_;
};

// The name of a directory entry, as UTF-16LE ASCII compared with `ascii`.
bool entry_named(const std::string& entry, std::string_view ascii) {
    size_t bytes = u16(entry, 0x40);
    if (bytes != 2 * (ascii.size() + 1)) return false;
    for (size_t i = 0; i < ascii.size(); ++i)
        if (entry[2 * i] != ascii[i] || entry[2 * i + 1] != 0) return false;
    return true;
}

// An encrypted document in a compound file: an Office 2007+ document saved with a password (its
// package as the stream EncryptedPackage), or a Word 97–2003 document (its File Information Block,
// at the start of the WordDocument stream, with fEncrypted set).
bool encrypted(Compound& cf) {
    uint32_t dir = cf.first_directory_sector();
    for (int sectors = 0; dir < 0xFFFFFFFAu && sectors < 4096; ++sectors, dir = cf.next(dir)) {
        std::string s = cf.sector(dir);
        for (size_t at = 0; at + 128 <= s.size(); at += 128) {
            std::string entry = s.substr(at, 128);
            if (entry_named(entry, "EncryptedPackage")) return true;
            if (!entry_named(entry, "WordDocument")) continue;
            uint32_t start = u32(entry, 0x74), size = u32(entry, 0x78);
            if (size < cf.mini_stream_cutoff() || start >= 0xFFFFFFFAu) return false;
            std::string fib = cf.sector(start);
            return u16(fib, 0) == 0xA5EC && (u16(fib, 0x0A) & 0x0100) != 0;
        }
    }
    return false;
}

}  // namespace

FileKind sniff_file_kind(const std::string& path) {
    std::ifstream in(platform::u8path(path), std::ios::binary);
    char head[8] = {};
    if (!in.read(head, sizeof head)) return FileKind::Other;
    std::string_view h(head, sizeof head);
    if (h.substr(0, 4) == "PK\x03\x04") return FileKind::Zip;
    if (h != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return FileKind::Other;
    Compound cf(in);
    return cf.ok() && encrypted(cf) ? FileKind::EncryptedOle : FileKind::Ole;
}

}  // namespace engine
