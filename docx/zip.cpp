#include "docx/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace docx::zip {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kVersionNeeded = 20;  // 2.0: deflate
constexpr uint64_t kClassicLimit = 0xFFFFFFFFu;
constexpr size_t kEndRecord = 22;
constexpr size_t kCentralHeader = 46;
constexpr size_t kLocalHeader = 30;
// Deflate cannot expand data by more than this factor (its best case is about 1:1032).
constexpr uint64_t kMaxDeflateRatio = 1032;

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) { return get16(p) | (static_cast<uint32_t>(get16(p + 2)) << 16); }
uint64_t get64(const unsigned char* p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }

void put16(std::string& b, uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
void put32(std::string& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v & 0xFFFF));
    put16(b, static_cast<uint16_t>(v >> 16));
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::tm local_tm(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

}  // namespace

std::pair<uint16_t, uint16_t> dos_time(std::time_t t) {
    std::tm tm = local_tm(t);
    int year = tm.tm_year + 1900;
    if (year < 1980) return {0, static_cast<uint16_t>((0 << 9) | (1 << 5) | 1)};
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
    if (file_size_ < kEndRecord) throw ZipError(K::not_zip, "too short for a ZIP archive");

    // The end record sits in the last 22 bytes plus a comment of up to 65,535 bytes.
    size_t tail_len = static_cast<size_t>(std::min<uint64_t>(file_size_, kEndRecord + 0xFFFF));
    std::vector<unsigned char> tail(tail_len);
    in_.seekg(static_cast<std::streamoff>(file_size_ - tail_len));
    read_exact(reinterpret_cast<char*>(tail.data()), tail_len);
    size_t at = std::string::npos;
    for (size_t i = tail_len - kEndRecord + 1; i-- > 0;) {
        if (get32(&tail[i]) == kEndSig && i + kEndRecord + get16(&tail[i + 20]) <= tail_len) {
            at = i;
            break;
        }
    }
    if (at == std::string::npos) throw ZipError(K::not_zip, "no end of central directory");
    const unsigned char* e = &tail[at];
    uint64_t end_pos = file_size_ - tail_len + at;
    uint64_t count = get16(e + 10);
    uint64_t dir_size = get32(e + 12);
    uint64_t dir_offset = get32(e + 16);

    if (count == 0xFFFF || dir_size == kClassicLimit || dir_offset == kClassicLimit) {
        // ZIP64: the locator just before the end record points at the ZIP64 end record.
        if (end_pos >= 20 && at >= 20 && get32(&tail[at - 20]) == kEnd64LocatorSig) {
            uint64_t rec = get64(&tail[at - 20 + 8]);
            unsigned char r[56];
            if (rec + sizeof r > end_pos) throw ZipError(K::not_zip, "bad ZIP64 end record offset");
            in_.seekg(static_cast<std::streamoff>(rec));
            read_exact(reinterpret_cast<char*>(r), sizeof r);
            if (get32(r) != kEnd64Sig) throw ZipError(K::not_zip, "bad ZIP64 end record");
            count = get64(r + 32);
            dir_size = get64(r + 40);
            dir_offset = get64(r + 48);
        }
    }
    if (dir_offset > end_pos || dir_size > end_pos - dir_offset)
        throw ZipError(K::not_zip, "central directory outside the file");
    if (count > dir_size / kCentralHeader) throw ZipError(K::not_zip, "central directory too small");

    std::vector<unsigned char> dir(static_cast<size_t>(dir_size));
    in_.seekg(static_cast<std::streamoff>(dir_offset));
    read_exact(reinterpret_cast<char*>(dir.data()), dir.size());
    entries_.reserve(static_cast<size_t>(count));
    size_t pos = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (pos + kCentralHeader > dir.size() || get32(&dir[pos]) != kCentralSig)
            throw ZipError(K::not_zip, "bad central directory entry");
        const unsigned char* c = &dir[pos];
        size_t name_len = get16(c + 28), extra_len = get16(c + 30), comment_len = get16(c + 32);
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
        while (x + 4 <= x_end) {
            uint16_t id = get16(x), len = get16(x + 2);
            const unsigned char* v = x + 4;
            if (v + len > x_end) break;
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
        pos += kCentralHeader + name_len + extra_len + comment_len;
        entries_.push_back(std::move(en));
    }
}

Reader::~Reader() = default;

void Reader::read_exact(char* out, size_t n) {
    in_.read(out, static_cast<std::streamsize>(n));
    if (static_cast<size_t>(in_.gcount()) != n) {
        in_.clear();
        throw ZipError(ZipError::Kind::corrupt, "unexpected end of file");
    }
}

void Reader::seek_data(size_t index) {
    using K = ZipError::Kind;
    const Entry& e = entries_.at(index);
    if (e.local_offset > file_size_ || file_size_ - e.local_offset < kLocalHeader)
        throw ZipError(K::corrupt, "local header outside the file");
    unsigned char h[kLocalHeader];
    in_.seekg(static_cast<std::streamoff>(e.local_offset));
    read_exact(reinterpret_cast<char*>(h), sizeof h);
    if (get32(h) != kLocalSig) throw ZipError(K::corrupt, "bad local header");
    uint64_t data = e.local_offset + kLocalHeader + get16(h + 26) + get16(h + 28);
    if (data > file_size_ || e.compressed > file_size_ - data) throw ZipError(K::corrupt, "entry data outside the file");
    in_.seekg(static_cast<std::streamoff>(data));
}

std::string Reader::read(size_t index, uint64_t limit) {
    using K = ZipError::Kind;
    const Entry& e = entries_.at(index);
    if (e.flags & kFlagEncrypted) throw ZipError(K::unsupported, "encrypted entry");
    if (e.method != kMethodStored && e.method != kMethodDeflate)
        throw ZipError(K::unsupported, "compression method " + std::to_string(e.method));
    if (e.size > limit) throw ZipError(K::too_large, "entry larger than the limit");
    seek_data(index);

    std::string out;
    if (e.method == kMethodStored) {
        if (e.size != e.compressed) throw ZipError(K::corrupt, "stored entry with two sizes");
        out.resize(static_cast<size_t>(e.size));
        if (!out.empty()) read_exact(out.data(), out.size());
    } else {
        out.reserve(static_cast<size_t>(std::min(e.size, e.compressed * kMaxDeflateRatio + 64)));
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw ZipError(K::corrupt, "inflate cannot start");
        struct End {
            z_stream& z;
            ~End() { inflateEnd(&z); }
        } end{z};
        std::vector<char> in_buf(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(e.compressed, 1), 1 << 16)));
        char out_buf[1 << 16];
        uint64_t left = e.compressed;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (z.avail_in == 0) {
                if (left == 0) throw ZipError(K::corrupt, "deflate stream cut short");
                size_t n = static_cast<size_t>(std::min<uint64_t>(left, in_buf.size()));
                read_exact(in_buf.data(), n);
                left -= n;
                z.next_in = reinterpret_cast<Bytef*>(in_buf.data());
                z.avail_in = static_cast<uInt>(n);
            }
            z.next_out = reinterpret_cast<Bytef*>(out_buf);
            z.avail_out = sizeof out_buf;
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) throw ZipError(K::corrupt, "bad deflate data");
            size_t produced = sizeof out_buf - z.avail_out;
            if (out.size() + produced > limit) throw ZipError(K::too_large, "entry larger than the limit");
            out.append(out_buf, produced);
        }
    }
    if (out.size() != e.size) throw ZipError(K::corrupt, "entry size does not match");
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()), 0);
    for (size_t off = 0; off < out.size();) {  // crc32 takes a 32-bit length
        size_t n = std::min<size_t>(out.size() - off, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + off), static_cast<uInt>(n));
        off += n;
    }
    if (static_cast<uint32_t>(crc) != e.crc) throw ZipError(K::corrupt, "CRC mismatch");
    return out;
}

void Reader::copy_compressed_checked(size_t index, const std::function<void(const char*, size_t)>& sink) {
    using K = ZipError::Kind;
    const Entry& e = entries_.at(index);
    const bool deflated = e.method == kMethodDeflate;
    if ((e.flags & kFlagEncrypted) || (!deflated && e.method != kMethodStored)) {
        copy_compressed(index, sink);
        return;
    }
    z_stream z{};
    if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) throw ZipError(K::corrupt, "inflate cannot start");
    struct End {
        z_stream& z;
        bool on;
        ~End() {
            if (on) inflateEnd(&z);
        }
    } end{z, deflated};
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t size = 0;
    bool ended = !deflated;
    char out_buf[1 << 16];
    auto check = [&](const char* data, size_t n) {
        sink(data, n);
        if (!deflated) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
            size += n;
            return;
        }
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(n);
        while (z.avail_in > 0 && !ended) {
            z.next_out = reinterpret_cast<Bytef*>(out_buf);
            z.avail_out = sizeof out_buf;
            int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) throw ZipError(K::corrupt, "bad deflate data");
            size_t produced = sizeof out_buf - z.avail_out;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(out_buf), static_cast<uInt>(produced));
            size += produced;
            ended = rc == Z_STREAM_END;
        }
    };
    copy_compressed(index, check);
    // What inflate holds back once all input is in.
    while (deflated && !ended) {
        z.next_out = reinterpret_cast<Bytef*>(out_buf);
        z.avail_out = sizeof out_buf;
        int rc = inflate(&z, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw ZipError(K::corrupt, "bad deflate data");
        size_t produced = sizeof out_buf - z.avail_out;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out_buf), static_cast<uInt>(produced));
        size += produced;
        ended = rc == Z_STREAM_END;
        if (!ended && produced == 0) throw ZipError(K::corrupt, "deflate stream cut short");
    }
    if (size != e.size || static_cast<uint32_t>(crc) != e.crc) throw ZipError(K::corrupt, "CRC mismatch");
}

// ---------------------------------------------------------------------------------------------
// Writer

struct Writer::Impl {
    std::ofstream out;
    uint64_t offset = 0;  // bytes written so far
    int level;
    std::vector<Entry> central;
    z_stream z{};
    bool z_ready = false;
    uLong crc = 0;
    std::vector<char> buf = std::vector<char>(1 << 16);

    ~Impl() {
        if (z_ready) deflateEnd(&z);
    }

    void put(const std::string& bytes) { put(bytes.data(), bytes.size()); }
    void put(const char* data, size_t n) {
        out.write(data, static_cast<std::streamsize>(n));
        if (!out) throw ZipError(ZipError::Kind::cannot_write, "write failed");
        offset += n;
    }

    void check_limits(const Entry& e) const {
        if (e.size > kClassicLimit || e.compressed > kClassicLimit || e.local_offset > kClassicLimit)
            throw ZipError(ZipError::Kind::over_limits, "archive larger than 4 GiB");
    }

    // The fields that local headers and directory entries share, from "version needed" to the
    // length of the (empty) extra field.
    static void put_entry_fields(std::string& b, const Entry& e) {
        put16(b, kVersionNeeded);
        put16(b, e.flags);
        put16(b, e.method);
        put16(b, e.time);
        put16(b, e.date);
        put32(b, e.crc);
        put32(b, static_cast<uint32_t>(e.compressed));
        put32(b, static_cast<uint32_t>(e.size));
        put16(b, static_cast<uint16_t>(e.name.size()));
        put16(b, 0);
    }

    std::string local_header(const Entry& e) const {
        std::string h;
        put32(h, kLocalSig);
        put_entry_fields(h, e);
        h += e.name;
        return h;
    }

    // Deflates what is pending in `z` (and finishes the stream when `last`) into the file.
    void pump(bool last) {
        int rc;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) throw ZipError(ZipError::Kind::cannot_write, "deflate failed");
            size_t n = buf.size() - z.avail_out;
            put(buf.data(), n);
            central.back().compressed += n;
        } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    }
};

Writer::Writer(const fs::path& path, int level) : impl_(std::make_unique<Impl>()) {
    impl_->level = level;
    impl_->out.open(path, std::ios::binary | std::ios::trunc);
    if (!impl_->out) throw ZipError(ZipError::Kind::cannot_write, "cannot create the file");
}

Writer::~Writer() = default;

void Writer::begin_entry(const NewEntry& ne) {
    Impl& im = *impl_;
    if (ne.name.empty() || ne.name.size() > 0xFFFF) throw ZipError(ZipError::Kind::cannot_write, "bad entry name");
    if (im.central.size() >= 0xFFFF) throw ZipError(ZipError::Kind::over_limits, "more than 65,535 entries");
    Entry e;
    e.name = ne.name;
    e.flags = is_ascii(ne.name) ? 0 : kFlagUtf8;
    e.method = kMethodDeflate;
    e.time = ne.time;
    e.date = ne.date;
    e.made_by = ne.made_by;
    e.external_attributes = ne.external_attributes;
    e.local_offset = im.offset;
    im.check_limits(e);
    im.put(im.local_header(e));  // CRC and sizes patched in by end_entry
    im.central.push_back(std::move(e));
    if (!im.z_ready) {
        if (deflateInit2(&im.z, im.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw ZipError(ZipError::Kind::cannot_write, "deflate cannot start");
        im.z_ready = true;
    } else {
        deflateReset(&im.z);
    }
    im.crc = crc32(0L, Z_NULL, 0);
}

void Writer::write(const char* data, size_t n) {
    Impl& im = *impl_;
    while (n > 0) {
        uInt chunk = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
        im.crc = crc32(im.crc, reinterpret_cast<const Bytef*>(data), chunk);
        im.central.back().size += chunk;
        im.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        im.z.avail_in = chunk;
        im.pump(false);
        data += chunk;
        n -= chunk;
    }
}

void Writer::end_entry() {
    Impl& im = *impl_;
    im.z.next_in = nullptr;
    im.z.avail_in = 0;
    im.pump(true);
    Entry& e = im.central.back();
    e.crc = static_cast<uint32_t>(im.crc);
    im.check_limits(e);
    std::string sizes;
    put32(sizes, e.crc);
    put32(sizes, static_cast<uint32_t>(e.compressed));
    put32(sizes, static_cast<uint32_t>(e.size));
    im.out.seekp(static_cast<std::streamoff>(e.local_offset + 14));
    im.out.write(sizes.data(), static_cast<std::streamsize>(sizes.size()));
    im.out.seekp(static_cast<std::streamoff>(im.offset));
    if (!im.out) throw ZipError(ZipError::Kind::cannot_write, "write failed");
}

void Writer::copy_entry(Reader& from, size_t index) {
    Impl& im = *impl_;
    if (im.central.size() >= 0xFFFF) throw ZipError(ZipError::Kind::over_limits, "more than 65,535 entries");
    Entry e = from.entries().at(index);
    e.flags &= static_cast<uint16_t>(~kFlagDataDescriptor);
    e.local_offset = im.offset;
    im.check_limits(e);
    im.put(im.local_header(e));
    from.copy_compressed_checked(index, [&](const char* data, size_t n) { im.put(data, n); });
    im.central.push_back(std::move(e));
}

void Writer::finish() {
    Impl& im = *impl_;
    uint64_t start = im.offset;
    std::string dir;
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
    if (start > kClassicLimit || dir_size > kClassicLimit)
        throw ZipError(ZipError::Kind::over_limits, "archive larger than 4 GiB");
    put32(dir, kEndSig);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, static_cast<uint16_t>(im.central.size()));
    put16(dir, static_cast<uint16_t>(im.central.size()));
    put32(dir, static_cast<uint32_t>(dir_size));
    put32(dir, static_cast<uint32_t>(start));
    put16(dir, 0);
    im.put(dir);
    im.out.close();
    if (im.out.fail()) throw ZipError(ZipError::Kind::cannot_write, "write failed");
}

}  // namespace docx::zip
