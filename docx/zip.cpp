/*
 * Reads and writes ZIP archives with libdeflate, checking every offset and size against the file.
 * The Reader constructor finds the end record by scanning the file's tail backwards, follows a
 * ZIP64 locator when a field is saturated, and parses the central directory into entries_. read
 * and copy_compressed_checked go through the local header to each entry's data and inflate it
 * whole, using one decompressor that is created on first use and a reusable scratch buffer. The
 * Writer keeps an entry's bytes in Impl::plain until end_entry, deflates them in one call and
 * writes the local header with final sizes, followed by the data. finish then appends a directory
 * built from Impl::central, so each begin_entry must be closed by end_entry before the next
 * begin_entry, copy_entry or finish.
 */
#include "docx/zip.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace docx::zip {

namespace fs = std::filesystem;

namespace {

// Record signatures, read and written as little-endian 32-bit values through get32 and put32.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
// Bits of the general-purpose flag field: bit 0 encryption, bit 3 sizes in a trailing data
// descriptor, bit 11 UTF-8 names.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kVersionNeeded = 20;  // 2.0: deflate
// A 32-bit size or offset holding this value means the real value is in a ZIP64 field; the writer
// also refuses anything above it, since it writes no ZIP64 records.
constexpr uint64_t kClassicLimit = 0xFFFFFFFFu;
// Fixed lengths of the end record, central header and local header, before their variable-length
// name, extra and comment fields.
constexpr size_t kEndRecord = 22;
constexpr size_t kCentralHeader = 46;
constexpr size_t kLocalHeader = 30;
// Deflate cannot expand data by more than this factor: a match of 258 bytes takes at least two
// bits (one for its length, one for its distance).
constexpr uint64_t kMaxDeflateRatio = 1032;

// Little-endian decoding that does not depend on alignment or host byte order; bytes 0x34 0x12
// give 0x1234, and get32 and get64 join two halves with the low half first.
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) { return get16(p) | (static_cast<uint32_t>(get16(p + 2)) << 16); }
uint64_t get64(const unsigned char* p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }

// Appends the low byte first, the inverse of get16.
void put16(std::string& b, uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
void put32(std::string& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v & 0xFFFF));
    put16(b, static_cast<uint16_t>(v >> 16));
}

// The cast makes every byte of a multi-byte UTF-8 sequence count as non-ASCII, whatever the
// signedness of char.
bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The reentrant variants fill the caller's struct rather than a shared static one. If the
// conversion fails, tm stays zeroed, so tm_year + 1900 is 1900 and dos_time clamps it to 1980.
std::tm local_tm(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

// CRC-32 of one whole buffer, seeded with 0.
uint32_t crc_of(const char* data, size_t n) { return libdeflate_crc32(0, data, n); }

// Throws ZipError (corrupt) unless inflating gave exactly the entry's size.
void expect_exact(libdeflate_result rc, size_t produced, const Entry& e) {
    // With an output buffer of exactly e.size bytes, INSUFFICIENT_SPACE means the data gives more
    // than that, and success with fewer bytes means less.
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE || (rc == LIBDEFLATE_SUCCESS && produced != e.size))
        throw ZipError(ZipError::Kind::corrupt, "entry size does not match");
    if (rc != LIBDEFLATE_SUCCESS) throw ZipError(ZipError::Kind::corrupt, "bad deflate data");
}

// A byte buffer that grows without clearing what it gains: it is always written before it is read.
class Scratch {
  public:
    char* get(size_t n) {
        if (n > cap_) {
            data_.reset(new char[n]);
            cap_ = n;
        }
        return data_.get();
    }

  private:
    std::unique_ptr<char[]> data_;
    size_t cap_ = 0;
};

}  // namespace

// Time packs hour into bits 11-15, minute into 5-10 and seconds halved into 0-4. For 14:30:45 that
// is 28672 + 960 + 22 = 29654, so odd seconds round down. Date packs year minus 1980 into 7 bits,
// month into 4 and day into 5.
std::pair<uint16_t, uint16_t> dos_time(std::time_t t) {
    std::tm tm = local_tm(t);
    int year = tm.tm_year + 1900;
    // Years before 1980 cannot be stored in the 7-bit field: the result is 00:00:00 with year
    // field 0, month 1 and day 1.
    if (year < 1980) return {0, static_cast<uint16_t>((0 << 9) | (1 << 5) | 1)};
    // 127 is the largest 7-bit year offset, and 29 in the seconds field means 58 seconds.
    if (year > 2107)
        return {static_cast<uint16_t>((23 << 11) | (59 << 5) | 29),
                static_cast<uint16_t>((127 << 9) | (12 << 5) | 31)};
    uint16_t time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    uint16_t date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    return {time, date};
}

// ---------------------------------------------------------------------------------------------
// Reader

Reader::Reader(const fs::path& path) {
    using K = ZipError::Kind;
    in_.open(path, std::ios::binary);
    if (!in_) throw ZipError(K::cannot_open, "cannot open the file");
    in_.seekg(0, std::ios::end);
    auto end = in_.tellg();
    if (end < 0) throw ZipError(K::cannot_open, "cannot read the file");
    file_size_ = static_cast<uint64_t>(end);
    // No comment and no entries still leave the 22-byte end record, so a shorter file cannot be an
    // archive.
    if (file_size_ < kEndRecord) throw ZipError(K::not_zip, "too short for a ZIP archive");

    // The end record sits in the last 22 bytes plus a comment of up to 65,535 bytes.
    size_t tail_len = static_cast<size_t>(std::min<uint64_t>(file_size_, kEndRecord + 0xFFFF));
    // At most 22 + 65,535 = 65,557 bytes, or the whole file when it is shorter.
    std::vector<unsigned char> tail(tail_len);
    in_.seekg(static_cast<std::streamoff>(file_size_ - tail_len));
    read_exact(reinterpret_cast<char*>(tail.data()), tail_len);
    size_t at = std::string::npos;
    // Scans from the last position where a record fits down to 0, so the record nearest the end
    // wins. For a 100-byte file, i starts at 78. The length check rejects signature bytes inside a
    // comment whose declared length would run past the file's end.
    for (size_t i = tail_len - kEndRecord + 1; i-- > 0;) {
        if (get32(&tail[i]) == kEndSig && i + kEndRecord + get16(&tail[i + 20]) <= tail_len) {
            at = i;
            break;
        }
    }
    if (at == std::string::npos) throw ZipError(K::not_zip, "no end of central directory");
    const unsigned char* e = &tail[at];
    // The record's absolute file offset; the directory and any ZIP64 record must lie before it.
    uint64_t end_pos = file_size_ - tail_len + at;
    // Total entry count, directory size and directory offset, at their fixed offsets in the end
    // record.
    uint64_t count = get16(e + 10);
    uint64_t dir_size = get32(e + 12);
    uint64_t dir_offset = get32(e + 16);

    // If any of the three fields is saturated but no locator is found, the saturated values are
    // kept and face the checks below.
    if (count == 0xFFFF || dir_size == kClassicLimit || dir_offset == kClassicLimit) {
        // ZIP64: the locator just before the end record points at the ZIP64 end record.
        if (end_pos >= 20 && at >= 20 && get32(&tail[at - 20]) == kEnd64LocatorSig) {
            uint64_t rec = get64(&tail[at - 20 + 8]);
            unsigned char r[56];
            // The 56-byte fixed part of the ZIP64 record must end before the classic end record.
            if (rec + sizeof r > end_pos) throw ZipError(K::not_zip, "bad ZIP64 end record offset");
            in_.seekg(static_cast<std::streamoff>(rec));
            read_exact(reinterpret_cast<char*>(r), sizeof r);
            if (get32(r) != kEnd64Sig) throw ZipError(K::not_zip, "bad ZIP64 end record");
            count = get64(r + 32);
            dir_size = get64(r + 40);
            dir_offset = get64(r + 48);
        }
    }
    // Written as a subtraction so that a huge offset plus a size cannot wrap around.
    if (dir_offset > end_pos || dir_size > end_pos - dir_offset)
        throw ZipError(K::not_zip, "central directory outside the file");
    // Each central header takes at least 46 bytes. A 460-byte directory can therefore hold at most
    // 10 entries, which also bounds the reserve below.
    if (count > dir_size / kCentralHeader) throw ZipError(K::not_zip, "central directory too small");

    // The check above bounds this allocation by the file size.
    std::vector<unsigned char> dir(static_cast<size_t>(dir_size));
    in_.seekg(static_cast<std::streamoff>(dir_offset));
    read_exact(reinterpret_cast<char*>(dir.data()), dir.size());
    entries_.reserve(static_cast<size_t>(count));
    size_t pos = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // Every entry is checked for its fixed part and its signature before any field is read.
        if (pos + kCentralHeader > dir.size() || get32(&dir[pos]) != kCentralSig)
            throw ZipError(K::not_zip, "bad central directory entry");
        const unsigned char* c = &dir[pos];
        size_t name_len = get16(c + 28), extra_len = get16(c + 30), comment_len = get16(c + 32);
        // The name, extra field and comment must fit too; only the name is kept.
        if (pos + kCentralHeader + name_len + extra_len + comment_len > dir.size())
            throw ZipError(K::not_zip, "central directory entry cut short");
        Entry en;
        en.made_by = get16(c + 4);
        en.flags = get16(c + 8);
        en.method = get16(c + 10);
        en.time = get16(c + 12);
        en.date = get16(c + 14);
        en.crc = get32(c + 16);
        en.compressed = get32(c + 20);
        en.size = get32(c + 24);
        en.external_attributes = get32(c + 38);
        en.local_offset = get32(c + 42);
        en.name.assign(reinterpret_cast<const char*>(c + kCentralHeader), name_len);
        // ZIP64 extra field: the 64-bit values of the fields that hold 0xFFFFFFFF, in this order.
        const unsigned char* x = c + kCentralHeader + name_len;
        const unsigned char* x_end = x + extra_len;
        // Walks the extra field's blocks, each with a 2-byte id and a 2-byte length. A block that
        // overruns the field ends the walk without an error.
        while (x + 4 <= x_end) {
            uint16_t id = get16(x), len = get16(x + 2);
            const unsigned char* v = x + 4;
            if (v + len > x_end) break;
            // The values follow the format's fixed order and are present only for saturated
            // fields. If only local_offset holds 0xFFFFFFFF, it takes the first 8 bytes. A
            // saturated field with no bytes left is rejected.
            if (id == 0x0001) {
                const unsigned char* v_end = v + len;
                auto take = [&](uint64_t& field) {
                    if (field != kClassicLimit) return;
                    if (v + 8 > v_end) throw ZipError(K::not_zip, "bad ZIP64 extra field");
                    field = get64(v);
                    v += 8;
                };
                take(en.size);
                take(en.compressed);
                take(en.local_offset);
            }
            x += 4 + len;
        }
        // Advances past the entry's variable parts to the next header.
        pos += kCentralHeader + name_len + extra_len + comment_len;
        entries_.push_back(std::move(en));
    }
}

Reader::~Reader() = default;

void Reader::read_exact(char* out, size_t n) {
    in_.read(out, static_cast<std::streamsize>(n));
    if (static_cast<size_t>(in_.gcount()) != n) {
        // Clears the stream's error state so that later seekg calls still work after a short read.
        in_.clear();
        throw ZipError(ZipError::Kind::corrupt, "unexpected end of file");
    }
}

void Reader::seek_data(size_t index) {
    using K = ZipError::Kind;
    // at() throws std::out_of_range for a bad index, before any I/O.
    const Entry& e = entries_.at(index);
    if (e.local_offset > file_size_ || file_size_ - e.local_offset < kLocalHeader)
        throw ZipError(K::corrupt, "local header outside the file");
    unsigned char h[kLocalHeader];
    in_.seekg(static_cast<std::streamoff>(e.local_offset));
    read_exact(reinterpret_cast<char*>(h), sizeof h);
    if (get32(h) != kLocalSig) throw ZipError(K::corrupt, "bad local header");
    // Uses the local header's own name and extra lengths, which may differ from those in the
    // central directory.
    uint64_t data = e.local_offset + kLocalHeader + get16(h + 26) + get16(h + 28);
    // Subtracting instead of adding keeps the check from overflowing; e.compressed bytes must fit
    // between the data start and the file's end.
    if (data > file_size_ || e.compressed > file_size_ - data) throw ZipError(K::corrupt, "entry data outside the file");
    in_.seekg(static_cast<std::streamoff>(data));
}

// The decompressor may come back null from allocation; read_packed checks this when creating the
// Inflater.
struct Reader::Inflater {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Scratch packed;  // the compressed bytes of the entry being read
    ~Inflater() { libdeflate_free_decompressor(d); }
};

const char* Reader::read_packed(size_t index) {
    // Created on first use, so a reader that only lists or copies unchecked entries never
    // allocates a decompressor.
    if (!inflater_) {
        inflater_ = std::make_unique<Inflater>();
        if (!inflater_->d) throw std::bad_alloc();
    }
    const Entry& e = entries_.at(index);
    seek_data(index);  // checks that the compressed bytes lie within the file
    // The returned buffer is overwritten by the next read_packed.
    char* packed = inflater_->packed.get(static_cast<size_t>(e.compressed));
    if (e.compressed > 0) read_exact(packed, static_cast<size_t>(e.compressed));
    return packed;
}



std::string Reader::read(size_t index, uint64_t limit) {
    using K = ZipError::Kind;
    const Entry& e = entries_.at(index);
    if (e.flags & kFlagEncrypted) throw ZipError(K::unsupported, "encrypted entry");
    if (e.method != kMethodStored && e.method != kMethodDeflate)
        throw ZipError(K::unsupported, "compression method " + std::to_string(e.method));
    // Refuses a size claimed beyond the limit before reading anything; a claim the data does not
    // keep is caught while inflating.
    if (e.size > limit) throw ZipError(K::too_large, "entry larger than the limit");

    std::string out;
    if (e.method == kMethodStored) {
        seek_data(index);
        // A stored entry's bytes are its data, so the two sizes must agree.
        if (e.size != e.compressed) throw ZipError(K::corrupt, "stored entry with two sizes");
        out.resize(static_cast<size_t>(e.size));
        if (!out.empty()) read_exact(out.data(), out.size());
    } else {
        // Compressed 1000 bytes can give at most 1,032,064; a larger directory size cannot be real
        // and is rejected before any allocation.
        const uint64_t most = e.compressed * kMaxDeflateRatio + 64;  // what the bytes can give at most
        if (e.size > most) throw ZipError(K::corrupt, "entry size does not match");
        const char* packed = read_packed(index);
        // The buffer has exactly the claimed size, so data that inflates to more stops with
        // INSUFFICIENT_SPACE instead of growing memory.
        out.resize(static_cast<size_t>(e.size));
        size_t produced = 0;
        libdeflate_result rc = libdeflate_deflate_decompress(inflater_->d, packed, static_cast<size_t>(e.compressed),
                                                             out.data(), out.size(), &produced);
        if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
            // The bytes give more than the directory claims. When they give more than the caller's
            // limit, that is what the caller hears: inflate once more into room for one byte past it.
            size_t room = static_cast<size_t>(std::min(limit, most) + 1);
            // The probe only decides which error to raise. When limit is below most, room is limit
            // + 1 and overflowing it means too_large. Otherwise room is most + 1, room exceeds
            // limit only if limit equals most, and the first rc then leads expect_exact to report
            // corrupt.
            Scratch probe;
            if (libdeflate_deflate_decompress(inflater_->d, packed, static_cast<size_t>(e.compressed), probe.get(room),
                                              room, &produced) == LIBDEFLATE_INSUFFICIENT_SPACE &&
                room > limit)
                throw ZipError(K::too_large, "entry larger than the limit");
        }
        expect_exact(rc, produced, e);
    }
    // Stored and deflated entries both end with the same CRC check over the bytes returned.
    if (crc_of(out.data(), out.size()) != e.crc) throw ZipError(K::corrupt, "CRC mismatch");
    return out;
}

void Reader::copy_compressed_checked(size_t index, const std::function<void(const char*, size_t)>& sink) {
    using K = ZipError::Kind;
    const Entry& e = entries_.at(index);
    const bool deflated = e.method == kMethodDeflate;
    // Encrypted entries and methods other than stored and deflate are copied in chunks without any
    // check.
    if ((e.flags & kFlagEncrypted) || (!deflated && e.method != kMethodStored)) {
        copy_compressed(index, sink);
        return;
    }
    if (!deflated && e.size != e.compressed) throw ZipError(K::corrupt, "stored entry with two sizes");
    if (deflated && e.size > e.compressed * kMaxDeflateRatio + 64) throw ZipError(K::corrupt, "entry size does not match");
    // Refused only when both rules hold; integer division rounds the ratio down. 300 MiB from 30
    // MiB (300 / 8 = 37 > 30) is refused; 300 MiB from 50 MiB is not.
    if (deflated && e.size > kCopyCheckMemory && e.size / kCopyCheckRatio > e.compressed)
        throw ZipError(K::too_large, "entry inflates to too much to check");
    // The whole compressed form is read once, checked and then handed to the sink, so a failing
    // check sends nothing.
    const char* packed = read_packed(index);
    uint32_t crc;
    if (deflated) {
        Scratch plain;
        char* out = plain.get(static_cast<size_t>(e.size));
        size_t produced = 0;
        libdeflate_result rc = libdeflate_deflate_decompress(inflater_->d, packed, static_cast<size_t>(e.compressed), out,
                                                             static_cast<size_t>(e.size), &produced);
        expect_exact(rc, produced, e);
        crc = crc_of(out, static_cast<size_t>(e.size));
    } else {
        // A stored entry's compressed bytes are its plain bytes.
        crc = crc_of(packed, static_cast<size_t>(e.compressed));
    }
    if (crc != e.crc) throw ZipError(K::corrupt, "CRC mismatch");
    sink(packed, static_cast<size_t>(e.compressed));
}

// ---------------------------------------------------------------------------------------------
// Writer

struct Writer::Impl {
    std::ofstream out;
    // Each entry's local_offset and the directory's start come from this count.
    uint64_t offset = 0;  // bytes written so far
    // Entries in write order; begin_entry pushes the one end_entry completes through back().
    std::vector<Entry> central;
    libdeflate_compressor* deflater = nullptr;  // one for every entry
    std::string plain;  // the bytes of the entry being written
    Scratch packed;     // and the same deflated

    ~Impl() { libdeflate_free_compressor(deflater); }

    void put(const std::string& bytes) { put(bytes.data(), bytes.size()); }
    void put(const char* data, size_t n) {
        out.write(data, static_cast<std::streamsize>(n));
        // offset counts only bytes the stream accepted, and every failure throws.
        if (!out) throw ZipError(ZipError::Kind::cannot_write, "write failed");
        offset += n;
    }

    void check_limits(const Entry& e) const {
        // Sizes and offsets are written as 32 bits with no ZIP64 extra field, so larger values are
        // refused rather than truncated.
        if (e.size > kClassicLimit || e.compressed > kClassicLimit || e.local_offset > kClassicLimit)
            throw ZipError(ZipError::Kind::over_limits, "archive larger than 4 GiB");
    }

    // The fields that local headers and directory entries share, from "version needed" to the
    // length of the (empty) extra field.
    static void put_entry_fields(std::string& b, const Entry& e) {
        // These 26 bytes follow the signature in a local header (4 + 26 = 30 = kLocalHeader) and
        // follow "version made by" in a central header.
        put16(b, kVersionNeeded);
        put16(b, e.flags);
        put16(b, e.method);
        put16(b, e.time);
        put16(b, e.date);
        put32(b, e.crc);
        put32(b, static_cast<uint32_t>(e.compressed));
        put32(b, static_cast<uint32_t>(e.size));
        put16(b, static_cast<uint16_t>(e.name.size()));
        // Extra field length 0: copied entries lose any extra field, ZIP64 included, which
        // check_limits makes unnecessary.
        put16(b, 0);
    }

    std::string local_header(const Entry& e) const {
        std::string h;
        put32(h, kLocalSig);
        put_entry_fields(h, e);
        h += e.name;
        return h;
    }
};

Writer::Writer(const fs::path& path, int level) : impl_(std::make_unique<Impl>()) {
    // libdeflate's levels follow zlib's scale; at the same level it deflates documents about as
    // small as zlib or smaller, in fewer instructions. zlib's "default" (-1) is 6 there too.
    impl_->deflater = libdeflate_alloc_compressor(level < 0 ? 6 : std::min(level, 12));
    // The compressor is allocated before the file is opened, so a failed allocation leaves any
    // existing file untouched.
    if (!impl_->deflater) throw ZipError(ZipError::Kind::cannot_write, "deflate cannot start");
    impl_->out.open(path, std::ios::binary | std::ios::trunc);
    if (!impl_->out) throw ZipError(ZipError::Kind::cannot_write, "cannot create the file");
}

Writer::~Writer() = default;

void Writer::begin_entry(const NewEntry& ne) {
    Impl& im = *impl_;
    // The name length is stored in 16 bits and an empty name is refused.
    if (ne.name.empty() || ne.name.size() > 0xFFFF) throw ZipError(ZipError::Kind::cannot_write, "bad entry name");
    // The end record stores the count in 16 bits, which allows at most 65,535 entries.
    if (im.central.size() >= 0xFFFF) throw ZipError(ZipError::Kind::over_limits, "more than 65,535 entries");
    Entry e;
    e.name = ne.name;
    e.flags = is_ascii(ne.name) ? 0 : kFlagUtf8;
    e.method = kMethodDeflate;
    e.time = ne.time;
    e.date = ne.date;
    e.made_by = ne.made_by;
    e.external_attributes = ne.external_attributes;
    // The local header is written at end_entry, at this same offset, because write() only buffers.
    e.local_offset = im.offset;
    // Refuses an entry that would start beyond 4 GiB before any of its bytes are buffered.
    im.check_limits(e);
    im.central.push_back(std::move(e));
    im.plain.clear();  // keeps its capacity for the next entry
}

void Writer::write(const char* data, size_t n) {
    Impl& im = *impl_;
    // The whole entry is held in memory, up to the 32-bit size limit.
    if (im.plain.size() + n > kClassicLimit) throw ZipError(ZipError::Kind::over_limits, "entry larger than 4 GiB");
    im.plain.append(data, n);
}

void Writer::end_entry() {
    Impl& im = *impl_;
    Entry& e = im.central.back();
    e.size = im.plain.size();
    e.crc = crc_of(im.plain.data(), im.plain.size());
    // A buffer of the compress bound always has room for the deflated data, so a result of 0 is an
    // error.
    size_t bound = libdeflate_deflate_compress_bound(im.deflater, im.plain.size());
    char* packed = im.packed.get(bound);
    e.compressed = libdeflate_deflate_compress(im.deflater, im.plain.data(), im.plain.size(), packed, bound);
    if (e.compressed == 0) throw ZipError(ZipError::Kind::cannot_write, "deflate failed");
    // Checked again now that the sizes are known, before anything of the entry is written.
    im.check_limits(e);
    // Sizes and CRC are final, so the local header needs no data descriptor.
    im.put(im.local_header(e));
    im.put(packed, static_cast<size_t>(e.compressed));
}

void Writer::copy_entry(Reader& from, size_t index) {
    Impl& im = *impl_;
    if (im.central.size() >= 0xFFFF) throw ZipError(ZipError::Kind::over_limits, "more than 65,535 entries");
    Entry e = from.entries().at(index);
    // The sizes and CRC copied from the directory now go into the local header, so bit 3 no longer
    // applies.
    e.flags &= static_cast<uint16_t>(~kFlagDataDescriptor);
    e.local_offset = im.offset;
    im.check_limits(e);
    // The local header is written before the check; the entry joins central only after its data is
    // copied, so a throwing check leaves it out of the directory.
    im.put(im.local_header(e));
    from.copy_compressed_checked(index, [&](const char* data, size_t n) { im.put(data, n); });
    im.central.push_back(std::move(e));
}

void Writer::finish() {
    Impl& im = *impl_;
    // The directory starts right after the last entry's data; its offset goes into the end record.
    uint64_t start = im.offset;
    std::string dir;
    // Each central header is 46 bytes plus its name, with no extra field or comment.
    for (const Entry& e : im.central) {
        put32(dir, kCentralSig);
        put16(dir, e.made_by);
        Impl::put_entry_fields(dir, e);
        put16(dir, 0);  // comment
        put16(dir, 0);  // disk
        put16(dir, 0);  // internal attributes
        put32(dir, e.external_attributes);
        put32(dir, static_cast<uint32_t>(e.local_offset));
        dir += e.name;
    }
    uint64_t dir_size = dir.size();
    // Both values are written into 32-bit fields of the end record.
    if (start > kClassicLimit || dir_size > kClassicLimit)
        throw ZipError(ZipError::Kind::over_limits, "archive larger than 4 GiB");
    // End record: signature, disk numbers 0 and 0, entries on this disk and in total, directory
    // size and offset, and an empty comment, 22 bytes in all.
    put32(dir, kEndSig);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, static_cast<uint16_t>(im.central.size()));
    put16(dir, static_cast<uint16_t>(im.central.size()));
    put32(dir, static_cast<uint32_t>(dir_size));
    put32(dir, static_cast<uint32_t>(start));
    put16(dir, 0);
    // The directory and end record are written together in one put.
    im.put(dir);
    im.out.close();
    // close() flushes buffered output, so a write error that only appears on flush still throws
    // here.
    if (im.out.fail()) throw ZipError(ZipError::Kind::cannot_write, "write failed");
}

}  // namespace docx::zip
