// ZIP archives over libdeflate: the reader and writer under the document package, shared by the
// export.
//
// The reader takes archives as Word, WPS, LibreOffice and other ZIP tools write them: stored and
// deflated entries, data descriptors, ZIP64 sizes and offsets, archive comments. It never trusts
// what it reads: every offset and size is checked against the file, an entry is inflated in one
// call into a buffer of the size the directory gives (a ZIP bomb ends in an error, not an exhausted
// machine), and each entry's CRC is checked.
//
// The writer gathers an entry's bytes, deflates them in one call when the entry ends and writes
// them with their sizes and CRC in the local header, so no data descriptor is needed. It copies an
// entry of a reader in its compressed form, without inflating and deflating it again. Archives
// beyond the classic limits (4 GiB, 65,535 entries) are refused.
//
// libdeflate works on whole buffers only: it is several times faster than a streaming deflate, and
// its CRC-32 uses the processor's carry-less multiplication where there is one. One compressor
// serves every entry of a writer, one decompressor every entry of a reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace docx::zip {

class ZipError : public std::runtime_error {
  public:
    enum class Kind {
        cannot_open,   // the file cannot be opened or read
        not_zip,       // no end-of-central-directory record, or a directory that does not add up
        corrupt,       // an entry whose data is cut short, does not inflate or fails its CRC
        too_large,     // an entry larger than the caller's limit, or a bomb among copied entries
        unsupported,   // encrypted entries, compression methods other than stored and deflate
        cannot_write,  // the output cannot be written
        over_limits,   // more than 4 GiB or 65,535 entries
    };
    ZipError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

struct Entry {
    std::string name;  // as stored (UTF-8 when flag bit 11 is set, and in practice for documents)
    uint16_t flags = 0;
    uint16_t method = 0;  // 0 stored, 8 deflate
    uint16_t time = 0;    // DOS time and date
    uint16_t date = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint64_t local_offset = 0;
    uint16_t made_by = 0;
    uint32_t external_attributes = 0;
};

class Reader {
  public:
    // Reads the central directory. Throws ZipError (cannot_open, not_zip).
    explicit Reader(const std::filesystem::path& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }

    // The entry's uncompressed bytes. Throws ZipError: too_large beyond `limit` bytes (checked
    // while inflating, whatever the directory claims), corrupt, unsupported.
    std::string read(size_t index, uint64_t limit);

    // Checking a copied entry inflates it in memory. An entry that would take more than
    // kCopyCheckMemory bytes and more than kCopyCheckRatio times its compressed size is a bomb:
    // no document part needs that, and copying it is refused (too_large).
    static constexpr uint64_t kCopyCheckMemory = 256ull << 20;
    static constexpr uint64_t kCopyCheckRatio = 8;

    // Hands the entry's compressed bytes, as stored, to `sink` in chunks.
    template <typename Sink>
    void copy_compressed(size_t index, Sink&& sink) {
        uint64_t left = entries_[index].compressed;
        seek_data(index);
        std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(left, 1 << 16)));
        while (left > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
            read_exact(buf.data(), n);
            sink(buf.data(), n);
            left -= n;
        }
    }

    // The same, after checking that the bytes give the entry's size and CRC (a stored or deflated
    // entry; others pass unchecked). Throws ZipError (corrupt, or too_large for a bomb, see
    // kCopyCheckMemory) before handing anything to `sink`.
    void copy_compressed_checked(size_t index, const std::function<void(const char*, size_t)>& sink);

  private:
    void seek_data(size_t index);  // positions the stream at the entry's data
    void read_exact(char* out, size_t n);
    // Reads the entry's compressed bytes whole into packed_ and returns them.
    const char* read_packed(size_t index);

    struct Inflater;
    std::ifstream in_;
    uint64_t file_size_ = 0;
    std::vector<Entry> entries_;
    std::unique_ptr<Inflater> inflater_;
};

// The DOS time and date of a moment in local time; before 1980 becomes 1980-01-01 00:00, after
// 2107 the last representable moment.
std::pair<uint16_t, uint16_t> dos_time(std::time_t t);

class Writer {
  public:
    // Creates (or truncates) the file. `level` is on zlib's scale, which libdeflate's follows: 1
    // fastest, 9 small, up to 12 smallest; 0 stores the data in uncompressed blocks, -1 is the
    // default (6). Throws ZipError (cannot_write).
    explicit Writer(const std::filesystem::path& path, int level = 6);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    struct NewEntry {
        std::string name;
        uint16_t time = 0, date = 0;
        uint16_t made_by = 20;                // 2.0, MS-DOS attributes
        uint32_t external_attributes = 0;
    };
    // Starts a deflated entry; then write() its bytes, then end_entry(), which deflates them and
    // writes the entry. The UTF-8 flag is set exactly when the name is not pure ASCII.
    void begin_entry(const NewEntry& entry);
    void write(const char* data, size_t n);
    void end_entry();

    // Copies entry `index` of `from` as it is stored (compressed bytes, CRC, sizes, time), with
    // the data-descriptor flag cleared since the sizes go into the local header. Throws ZipError
    // (corrupt) when the bytes copied do not give the entry's size and CRC.
    void copy_entry(Reader& from, size_t index);

    // Writes the central directory and closes the file. Throws ZipError (cannot_write, over_limits).
    void finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace docx::zip
