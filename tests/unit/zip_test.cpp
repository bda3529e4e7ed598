// The package's ZIP reader and writer, checked against libzip as an independent implementation:
// what we write libzip reads, what libzip writes we read, and hand-made archives show the cases
// libzip does not write (data descriptors, ZIP64) and the damaged ones.
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <random>

#include "docx/zip.h"
#include "tests/support/docx_fixture.h"

namespace fs = std::filesystem;
using docx::zip::Reader;
using docx::zip::Writer;
using docx::zip::ZipError;
using K = docx::zip::ZipError::Kind;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void put16(std::string& b, uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
void put32(std::string& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}
// CRC-32 bit by bit, as the ZIP format defines it: independent of the library the reader uses.
uint32_t crc_of(const std::string& s) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : s) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// One stored entry written by hand; `descriptor` puts CRC and sizes after the data (flag bit 3),
// `zip64` puts sizes and offset into ZIP64 fields and ends with the ZIP64 records.
std::string hand_made(const std::string& name, const std::string& data, bool descriptor, bool zip64,
                      uint16_t flags = 0, uint16_t method = 0) {
    std::string z;
    flags |= descriptor ? 0x0008 : 0;
    put32(z, 0x04034b50);
    put16(z, zip64 ? 45 : 20);
    put16(z, flags);
    put16(z, method);
    put32(z, 0);  // time, date
    put32(z, descriptor ? 0 : crc_of(data));
    put32(z, descriptor ? 0 : static_cast<uint32_t>(data.size()));
    put32(z, descriptor ? 0 : static_cast<uint32_t>(data.size()));
    put16(z, static_cast<uint16_t>(name.size()));
    put16(z, 0);
    z += name + data;
    if (descriptor) {
        put32(z, 0x08074b50);
        put32(z, crc_of(data));
        put32(z, static_cast<uint32_t>(data.size()));
        put32(z, static_cast<uint32_t>(data.size()));
    }
    size_t dir_start = z.size();
    put32(z, 0x02014b50);
    put16(z, 20);
    put16(z, zip64 ? 45 : 20);
    put16(z, flags);
    put16(z, method);
    put32(z, 0);
    put32(z, crc_of(data));
    put32(z, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(data.size()));
    put32(z, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(data.size()));
    put16(z, static_cast<uint16_t>(name.size()));
    put16(z, zip64 ? 28 : 0);
    put32(z, 0);  // comment length, disk
    put16(z, 0);
    put32(z, 0);
    put32(z, zip64 ? 0xFFFFFFFF : 0);
    z += name;
    if (zip64) {
        put16(z, 0x0001);
        put16(z, 24);
        put64(z, data.size());
        put64(z, data.size());
        put64(z, 0);
    }
    size_t dir_size = z.size() - dir_start;
    if (zip64) {
        size_t rec = z.size();
        put32(z, 0x06064b50);
        put64(z, 44);
        put16(z, 45);
        put16(z, 45);
        put32(z, 0);
        put32(z, 0);
        put64(z, 1);
        put64(z, 1);
        put64(z, dir_size);
        put64(z, dir_start);
        put32(z, 0x07064b50);
        put32(z, 0);
        put64(z, rec);
        put32(z, 1);
    }
    put32(z, 0x06054b50);
    put32(z, 0);
    put16(z, zip64 ? 0xFFFF : 1);
    put16(z, zip64 ? 0xFFFF : 1);
    put32(z, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(dir_size));
    put32(z, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(dir_start));
    put16(z, 7);
    z += "comment";
    return z;
}

class Zip : public ::testing::Test {
  protected:
    void SetUp() override { dir = fixture::temp_dir("qf_zip"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST_F(Zip, WhatWeWriteLibzipReadsAndSoDoWe) {
    std::string big;
    std::mt19937 rng(7);
    for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + rng() % 5);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"word/document.xml", "<w:document/>"}, {"空的.txt", ""}, {"media/big.bin", big}};
    {
        Writer w(dir / "a.zip");
        for (const auto& [name, data] : files) {
            w.begin_entry({name, 0x6000, 0x5A21});
            // Written in uneven pieces, as the XML serialiser hands them over.
            for (size_t at = 0; at < data.size(); at += 777) w.write(data.data() + at, std::min<size_t>(777, data.size() - at));
            w.end_entry();
        }
        w.finish();
    }
    auto by_libzip = fixture::read_zip(dir / "a.zip");
    Reader r(dir / "a.zip");
    ASSERT_EQ(r.entries().size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(by_libzip[files[i].first], files[i].second) << files[i].first;
        EXPECT_EQ(r.entries()[i].name, files[i].first);
        EXPECT_EQ(r.read(i, 1 << 20), files[i].second);
        EXPECT_EQ(r.entries()[i].time, 0x6000);
        // The UTF-8 flag is set exactly for the name that is not ASCII.
        EXPECT_EQ((r.entries()[i].flags & 0x0800) != 0, i == 1);
    }
    EXPECT_LT(r.entries()[2].compressed, big.size() / 2);
}

TEST_F(Zip, ReadsLibzipArchivesAndCopiesEntriesCompressedAsTheyAre) {
    fixture::DocxPackage pkg;
    pkg.body = fixture::p("正文");
    fixture::write_docx(dir / "in.docx", pkg);
    auto original = fixture::read_zip(dir / "in.docx");
    Reader in(dir / "in.docx");
    {
        Writer w(dir / "copy.docx");
        for (size_t i = 0; i < in.entries().size(); ++i) w.copy_entry(in, i);
        w.finish();
    }
    EXPECT_EQ(fixture::read_zip(dir / "copy.docx"), original);
    Reader copy(dir / "copy.docx");
    ASSERT_EQ(copy.entries().size(), in.entries().size());
    for (size_t i = 0; i < in.entries().size(); ++i) {
        EXPECT_EQ(copy.entries()[i].crc, in.entries()[i].crc);
        EXPECT_EQ(copy.entries()[i].compressed, in.entries()[i].compressed);
        EXPECT_EQ(copy.entries()[i].date, in.entries()[i].date);
        EXPECT_EQ(copy.read(i, 1 << 20), original[in.entries()[i].name]);
    }
}

TEST_F(Zip, DataDescriptorsZip64AndCommentsAreRead) {
    for (bool zip64 : {false, true}) {
        for (bool descriptor : {false, true}) {
            SCOPED_TRACE(std::to_string(zip64) + std::to_string(descriptor));
            spit(dir / "h.zip", hand_made("a.xml", "<a>数据</a>", descriptor, zip64));
            Reader r(dir / "h.zip");
            ASSERT_EQ(r.entries().size(), 1u);
            EXPECT_EQ(r.read(0, 100), "<a>数据</a>");
            // A copy has its sizes in the local header and no descriptor: libzip reads it.
            Writer w(dir / "c.zip");
            w.copy_entry(r, 0);
            w.finish();
            EXPECT_EQ(fixture::read_zip(dir / "c.zip")["a.xml"], "<a>数据</a>");
        }
    }
}

TEST_F(Zip, DamagedAndHostileArchivesFailWithTheirKind) {
    std::string good = hand_made("a.xml", "<a>0123456789</a>", false, false);
    std::string bad_crc = good;
    bad_crc[30 + 5 + 3] ^= 1;  // a byte of the data
    std::string cut = good.substr(0, good.size() - 30);
    std::string dir_outside = good;
    dir_outside[dir_outside.size() - 7 - 2 - 1] = 0x7F;  // directory offset far beyond the end
    std::string encrypted = hand_made("a.xml", "xxxx", false, false, 0x0001);
    std::string bzip2 = hand_made("a.xml", "xxxx", false, false, 0, 12);

    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
        K kind;
    };
    const std::vector<Case> cases = {
        {"plain text", "这不是压缩包", false, K::not_zip},
        {"empty file", "", false, K::not_zip},
        {"end record cut off", cut, false, K::not_zip},
        {"directory outside the file", dir_outside, false, K::not_zip},
        {"data fails its CRC", bad_crc, true, K::corrupt},
        {"encrypted entry", encrypted, true, K::unsupported},
        {"unknown method", bzip2, true, K::unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spit(dir / "x.zip", c.bytes);
        try {
            Reader r(dir / "x.zip");
            ASSERT_TRUE(c.opens);
            r.read(0, 1 << 20);
            ADD_FAILURE() << "read succeeded";
        } catch (const ZipError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
    }
    EXPECT_THROW(Reader(dir / "missing.zip"), ZipError);
}

TEST_F(Zip, InflatingStopsAtTheLimitWhateverTheDirectoryClaims) {
    // 64 MiB of zeros deflate to about 64 KB. The directory is made to claim 10 bytes, so only
    // the running count can stop it.
    {
        Writer w(dir / "bomb.zip");
        w.begin_entry({"bomb.xml"});
        std::string zeros(1 << 20, '\0');
        for (int i = 0; i < 64; ++i) w.write(zeros.data(), zeros.size());
        w.end_entry();
        w.finish();
    }
    std::string bytes = slurp(dir / "bomb.zip");
    size_t central = bytes.rfind(std::string("\x50\x4b\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    bytes[central + 24] = 10;
    bytes[central + 25] = bytes[central + 26] = bytes[central + 27] = 0;
    spit(dir / "bomb.zip", bytes);
    Reader r(dir / "bomb.zip");
    try {
        r.read(0, 1 << 20);
        ADD_FAILURE() << "read succeeded";
    } catch (const ZipError& e) {
        EXPECT_EQ(e.kind(), K::too_large);
    }
}

namespace {

// The archive at `p` with the sizes of its first entry in the central directory replaced.
void claim_size(const fs::path& p, uint32_t size) {
    std::string bytes = slurp(p);
    size_t central = bytes.rfind(std::string("\x50\x4b\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    for (int k = 0; k < 4; ++k) bytes[central + 24 + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
    spit(p, bytes);
}

}  // namespace

// The directory's size is what the entry is inflated into: bytes that give more or fewer, or a
// size deflate could not reach from so few bytes, are a damaged entry; more than the caller's limit
// is reported as such, whatever the directory says.
TEST_F(Zip, SizesThatLieAreCaughtWhetherTheEntryIsReadOrCopied) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "<w:p><w:r><w:t>第" + std::to_string(i) + "段</w:t></w:r></w:p>";
    const uint32_t size = static_cast<uint32_t>(text.size());
    struct Case {
        const char* what;
        uint32_t claimed;
        uint64_t limit;
        K kind;
    };
    const std::vector<Case> cases = {
        {"one byte more", size + 1, 1 << 20, K::corrupt},
        {"one byte fewer", size - 1, 1 << 20, K::corrupt},
        {"more than deflate can give", 0xFFFFFFF0u, 0xFFFFFFFFu, K::corrupt},
        {"fewer, and the data passes the limit", 100, 1000, K::too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            Writer w(dir / "lie.zip");
            w.begin_entry({"word/document.xml"});
            w.write(text.data(), text.size());
            w.end_entry();
            w.finish();
        }
        claim_size(dir / "lie.zip", c.claimed);
        Reader r(dir / "lie.zip");
        try {
            r.read(0, c.limit);
            ADD_FAILURE() << "read succeeded";
        } catch (const ZipError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
        // Copying checks the same way, before a byte of the entry is written.
        std::string sunk;
        EXPECT_THROW(r.copy_compressed_checked(0, [&](const char* d, size_t n) { sunk.append(d, n); }), ZipError);
        EXPECT_EQ(sunk, "");
    }
}

// A copied entry is checked in memory; one that claims hundreds of megabytes from a small share of
// that is refused before anything is inflated, as a read entry stops at its limit.
TEST_F(Zip, CopyingRefusesAnEntryThatInflatesFarBeyondItsBytes) {
    std::string noise(1 << 20, '\0');
    std::mt19937 rng(3);
    for (char& c : noise) c = static_cast<char>(rng());
    {
        Writer w(dir / "big.zip");
        w.begin_entry({"word/media/image1.bin"});
        w.write(noise.data(), noise.size());
        w.end_entry();
        w.finish();
    }
    claim_size(dir / "big.zip", 300u << 20);
    Reader r(dir / "big.zip");
    Writer out(dir / "copy.zip");
    try {
        out.copy_entry(r, 0);
        ADD_FAILURE() << "copy succeeded";
    } catch (const ZipError& e) {
        EXPECT_EQ(e.kind(), K::too_large) << e.what();
    }
}

// Every level of zlib's scale, its "default" (-1) among them, writes archives that libzip reads.
TEST_F(Zip, EveryLevelWritesWhatLibzipReads) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "关于做好" + std::to_string(i % 97) + "项工作的通知。";
    for (int level : {-1, 0, 1, 3, 6, 9, 12}) {
        SCOPED_TRACE(level);
        {
            Writer w(dir / "l.zip", level);
            for (const char* name : {"a.xml", "b.xml"}) {
                w.begin_entry({name});
                w.write(text.data(), text.size());
                w.end_entry();
            }
            w.finish();
        }
        auto parts = fixture::read_zip(dir / "l.zip");
        EXPECT_EQ(parts["a.xml"], text);
        EXPECT_EQ(parts["b.xml"], text);
        Reader r(dir / "l.zip");
        if (level != 0) {
            EXPECT_LT(r.entries()[1].compressed, text.size() / 4);
        }
    }
}
