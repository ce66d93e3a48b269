/*
 * Pins down the stored form of CBinArchive byte by byte and checks that damaged input is refused
 * with a CExcptFile code. It builds upwards: CRC functions, values and strings, the four-byte
 * trailer, nested CArchiveChunk blocks, and finally a stored sample that must be reproduced
 * exactly. A complete file is written as values inside chunks, with End on the inner chunk before
 * the outer one and CrcTrailer last. A reader calls CrcTrailer first, which checks the file and
 * goes back to its start, then reads the values in the order they were written. zlib is the
 * independent reference for the 32-bit CRCs.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "TestStrings.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/ArchiveReplace.h"
#include "foundation/BinArchive.h"
#include "foundation/Crc.h"
#include "foundation/Exceptions.h"
#include "platform/folders/Folders.h"

using namespace velmor;

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes an archive stored into memory.
Bytes Stored(const CBinArchive& ar) { return Bytes(ar.GetBuffer(), ar.GetBuffer() + ar.GetLength()); }

// Runs the action and returns the code of the CExcptFile it throws, or -1 if it throws nothing, so
// -1 means success in the tests below. Exceptions of other types pass through.
int CodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CExcptFile& e) {
        return e.GetCode();
    }
    return -1;
}

CStr Units(int count)
{
    CStr s;
    s.SetLength(count);
    // The units run from A to Z and start over, so a string that is shifted or cut no longer
    // matches.
    for (int i = 0; i < count; ++i) s.SetAt(i, char16_t(0x41 + i % 26));
    return s;
}

Bytes RandomBytes(size_t n, unsigned seed)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(gen());
    return b;
}

// zlib continues a CRC from its result; ours from the register, so a start value v
// is zlib's ~v.
uint32_t ZlibChained(const Bytes& data, size_t block, uint32_t v = 0xFFFFFFFF)
{
    for (size_t at = 0; at < data.size(); at += block) {
        size_t n = std::min(block, data.size() - at);
        // crc32 returns the inverted register, and that result goes into the next block as its
        // register without being inverted back. The value therefore depends on where the data is
        // cut: 3000-byte blocks give another result than a single pass. Empty data returns v
        // unchanged.
        v = uint32_t(crc32(~v, data.data() + at, uInt(n)));
    }
    return v;
}

}  // namespace

// ---- CRC -------------------------------------------------------------------------

TEST(Crc, MatchesZlibAndTheCheckValues)
{
    EXPECT_EQ(Crc32_Update("abc", 3, 0xFFFFFFFF), 0x352441C2u);
    EXPECT_EQ(Crc64_Update("123456789", 9, ~0ull), 0xB90956C775A41001ull);

    Bytes data = RandomBytes(100000, 1);
    EXPECT_EQ(Crc32_Update(data.data(), data.size(), 0xFFFFFFFF), uint32_t(crc32(0, data.data(), uInt(data.size()))));
    // Any start value, and chains cut at any size.
    for (uint32_t v : {0u, 1u, 0x12345678u, 0xFFFFFFFFu})
        EXPECT_EQ(Crc32_Update(data.data(), 777, v), uint32_t(crc32(~v, data.data(), 777)));
    // Short inputs take another path: every length around it, from unaligned bytes.
    for (size_t n = 0; n <= 140; ++n)
        for (uint32_t v : {0u, 0x9E3779B9u, 0xFFFFFFFFu})
            EXPECT_EQ(Crc32_Update(data.data() + 3, n, v), uint32_t(crc32(~v, data.data() + 3, uInt(n)))) << n;
    // The chain is cut at 3000 bytes and must equal zlib chained in the same way, but differ from
    // zlib's single pass over the same data.
    uint32_t chained = 0xFFFFFFFF;
    for (size_t at = 0; at < data.size(); at += 3000)
        chained = Crc32_Update(data.data() + at, std::min<size_t>(3000, data.size() - at), chained);
    EXPECT_EQ(chained, ZlibChained(data, 3000));
    EXPECT_NE(chained, uint32_t(crc32(0, data.data(), uInt(data.size()))));

    // A string is summed over its UTF-16 units in little-endian order, so three letters count as
    // six bytes.
    const uint8_t abcUnits[] = {0x61, 0, 0x62, 0, 0x63, 0};
    EXPECT_EQ(Crc32_String(CStr(u"abc")), uint32_t(crc32(0, abcUnits, 6)));

    CFileStream s;
    s.InitInMemory(1);
    s.Write(data.data(), 7000);
    // The expected value is built by hand: blocks of 3000, 3000 and 1000 bytes, then the length as
    // eight bytes, where 7000 is 0x1B58. The sum has to start at the beginning of the stream
    // although the position is at its end after the write.
    uint64_t expect = ~0ull;
    for (size_t at = 0; at < 7000; at += 3000)
        expect = Crc64_Update(data.data() + at, std::min<size_t>(3000, 7000 - at), expect);
    const uint8_t size[8] = {0x58, 0x1B, 0, 0, 0, 0, 0, 0};  // 7000
    EXPECT_EQ(Crc64_Stream(s), Crc64_Update(size, 8, expect));
    EXPECT_TRUE(s.IsEOF());
    CFileStream empty;
    // An empty stream returns the start value; not even its zero length is added.
    EXPECT_EQ(Crc64_Stream(empty), ~0ull);
}

// ---- values and strings ----------------------------------------------------------

TEST(BinArchive, ValuesAreLittleEndianAndShortTransfersThrow)
{
    CBinArchive ar;
    ar.OpenMemoryWrite(0);
    ar.WriteByte(0xAB);
    ar.WriteUShort(0x1234);
    ar.WriteInt(-2);
    ar.WriteUInt(0x89ABCDEF);
    ar.WriteFloat(1.0f);
    ar.WriteInt64(-3);
    ar.WriteDouble(2.0);
    ar.WriteBytes("xy", 2);
    int32_t ex = 7;
    // Exchange32 works in both directions: here it stores the 7, and on the loading archive below
    // the same call fills the variable.
    ar.Exchange32(ex);
    const Bytes expect = {0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xCD, 0xAB, 0x89, 0x00, 0x00, 0x80, 0x3F,
                          0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x40, 'x', 'y',
                          7, 0, 0, 0};
    EXPECT_EQ(Stored(ar), expect);

    CBinArchive in;
    in.OpenMemoryRead(expect.data(), expect.size());
    EXPECT_EQ(in.ReadByte(), 0xAB);
    EXPECT_EQ(in.ReadUShort(), 0x1234);
    EXPECT_EQ(in.ReadInt(), -2);
    EXPECT_EQ(in.ReadUInt(), 0x89ABCDEFu);
    EXPECT_EQ(in.ReadFloat(), 1.0f);
    EXPECT_EQ(in.ReadInt64(), -3);
    EXPECT_EQ(in.ReadDouble(), 2.0);
    char xy[2];
    in.ReadBytes(xy, 2);
    int32_t got = 0;
    in.Exchange32(got);
    EXPECT_EQ(got, 7);
    // The values have used up the block, so one more byte is a short read and not a zero.
    EXPECT_EQ(CodeOf([&] { in.ReadByte(); }), kFileShortRead);

    CBinArchive shortIn;
    // Three bytes are fewer than an int needs, so the read is refused rather than filled up.
    shortIn.OpenMemoryRead(expect.data(), 3);
    EXPECT_EQ(CodeOf([&] { shortIn.ReadInt(); }), kFileShortRead);
    EXPECT_EQ(CodeOf([&] { shortIn.WriteInt(1); }), kFileShortWrite);  // a caller's block is never written
    // An archive that was never opened refuses both directions with the same codes as one that ran
    // out.
    CBinArchive none;
    EXPECT_EQ(CodeOf([&] { none.WriteInt(1); }), kFileShortWrite);
    EXPECT_EQ(CodeOf([&] { none.ReadInt(); }), kFileShortRead);
}

TEST(BinArchive, StringFormsByLength)
{
    // The marker FF FE FF is followed by the length in units. Below 255 it takes one byte; from
    // 255 an FF comes first, then 16 bits; from 0xFFFE on, FF FF FF and then 32 bits. So 300 is FF
    // 2C 01, and 70000, or 0x11170, ends in 70 11 01 00. The cases stand on both sides of each
    // step.
    struct Case { int length; Bytes head; } cases[] = {
        {0, {0xFF, 0xFE, 0xFF, 0x00}},
        {3, {0xFF, 0xFE, 0xFF, 0x03}},
        {254, {0xFF, 0xFE, 0xFF, 0xFE}},
        {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
        {300, {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}},
        {0xFFFD, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        CStr text = Units(c.length);
        CBinArchive ar;
        ar.OpenMemoryWrite(0);
        ar.WriteString(text);
        Bytes bytes = Stored(ar);
        // The size is the head plus two bytes per unit, with no terminator.
        ASSERT_EQ(bytes.size(), c.head.size() + 2 * size_t(c.length)) << c.length;
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.head.size()), c.head) << c.length;
        if (c.length) {
            EXPECT_EQ(bytes[c.head.size()], 'A');
        }

        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        // The old content must be replaced, also when the stored string is empty.
        CStr back(u"old");
        in.ReadString(back);
        EXPECT_EQ(back, text) << c.length;
    }
    CBinArchive ar;
    ar.OpenMemoryWrite(0);
    // The second character lies outside the 16-bit range and is stored as a surrogate pair, so the
    // length is 3 units and not 2 characters.
    ar.WriteString(CStr(u"\u00e9\U0001F600"));
    const Bytes units = {0xFF, 0xFE, 0xFF, 0x03, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE};  // UTF-16LE, never converted
    EXPECT_EQ(Stored(ar), units);
}

TEST(BinArchive, OlderStringFormsAndMalformedLengths)
{
    // Forms without the marker are accepted too. A first byte below FF is the length itself. FF
    // followed by two bytes other than FE FF leads to a 32-bit length, and those two bytes are
    // ignored, as in the case with 12 34. A 32-bit length of FFFFFFFF means an empty string in
    // both forms, while FFFFFFFE is refused as longer than the data.
    struct Case { Bytes bytes; const char16_t* text; int code; } cases[] = {
        {{0x03, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00}, u"abc", -1},
        {{0x00}, u"", -1},
        {{0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, u"", -1},
        {{0xFF, 0x12, 0x34, 0x02, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00}, u"ab", -1},
        {{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, u"", -1},
        // Lengths beyond the bytes left, refused before any string is sized.
        {{0x03, 0x61, 0x00, 0x62, 0x00, 0x63}, nullptr, kFileShortRead},
        {{0xFF, 0xFE, 0xFF, 0x10, 0x61, 0x00}, nullptr, kFileShortRead},
        {{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x61, 0x00}, nullptr, kFileShortRead},
        {{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, nullptr, kFileShortRead},
        {{0xFF, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}, nullptr, kFileShortRead},
        // Cut inside the length itself.
        {{0xFF, 0xFE}, nullptr, kFileShortRead},
        {{0xFF, 0xFE, 0xFF, 0xFF, 0x01}, nullptr, kFileShortRead},
        {{0xFF, 0x00, 0x00, 0x01, 0x00}, nullptr, kFileShortRead},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        CBinArchive in;
        in.OpenMemoryRead(c.bytes.data(), c.bytes.size());
        CStr text(u"before");
        EXPECT_EQ(CodeOf([&] { in.ReadString(text); }), c.code) << "case " << i;
        if (c.text) {
            EXPECT_EQ(text, CStr(c.text)) << "case " << i;
        }
    }
}

// ---- CRC trailer -----------------------------------------------------------------

TEST(BinArchive, TrailerGates)
{
    // Stores the data and a trailer, hands back the bytes through out and returns the code, so a
    // refused trailer can be checked together with what was left in the archive.
    auto storeTrailer = [](const Bytes& data, Bytes& out) {
        CBinArchive ar;
        ar.OpenMemoryWrite(0);
        ar.WriteBytes(data.data(), data.size());
        int code = CodeOf([&] { ar.CrcTrailer(); });
        out = Stored(ar);
        return code;
    };
    auto loadTrailer = [](const Bytes& file) {
        CBinArchive in;
        in.OpenMemoryRead(file.data(), file.size());
        // Moves the position off zero first, so the check after CrcTrailer proves that it returns
        // to the start, whether the trailer is right or wrong.
        in.ReadByte();
        int code = CodeOf([&] { in.CrcTrailer(); });
        EXPECT_EQ(in.GetStream()->GetPosition(), 0);
        return code;
    };

    Bytes out;
    EXPECT_EQ(storeTrailer({}, out), kFileBadCrc);
    EXPECT_EQ(storeTrailer({1}, out), kFileBadCrc);
    // The refusal leaves the single data byte alone; no trailer is added. Two bytes are the least
    // that can be stored with one.
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(storeTrailer({1, 2}, out), -1);
    EXPECT_EQ(out.size(), 6u);

    // 9 bytes hold at most 5 of data: refused without reading. 10 bytes: 6 checked.
    Bytes ten;
    ASSERT_EQ(storeTrailer({1, 2, 3, 4, 5, 6}, ten), -1);
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(loadTrailer(ten), -1);
    Bytes nine;
    ASSERT_EQ(storeTrailer({1, 2, 3, 4, 5}, nine), -1);
    // Storing and loading have different limits: five data bytes may be stored with a trailer, but
    // the resulting nine-byte file is refused on load.
    EXPECT_EQ(loadTrailer(nine), kFileBadCrc);

    // The trailer is the chained CRC over 3000-byte blocks, then the 8-byte length.
    Bytes data = RandomBytes(7001, 2);
    Bytes file;
    ASSERT_EQ(storeTrailer(data, file), -1);
    ASSERT_EQ(file.size(), data.size() + 4);
    uint32_t trailer;
    std::memcpy(&trailer, file.data() + data.size(), 4);
    Bytes lengthBytes = {0x59, 0x1B, 0, 0, 0, 0, 0, 0};  // 7001
    // The data is chained in blocks of 3000, 3000 and 1001 bytes, and that result is the start
    // value for the eight length bytes. A single CRC over data and length is another number, as
    // the check below shows.
    EXPECT_EQ(trailer, ZlibChained(lengthBytes, 8, ZlibChained(data, 3000)));
    Bytes plain = data;
    plain.insert(plain.end(), lengthBytes.begin(), lengthBytes.end());
    EXPECT_NE(trailer, uint32_t(crc32(0, plain.data(), uInt(plain.size()))));
    EXPECT_EQ(loadTrailer(file), -1);

    // Every single flipped bit is caught.
    Bytes small;
    ASSERT_EQ(storeTrailer(RandomBytes(20, 3), small), -1);
    // Twenty data bytes and the trailer give 24 * 8 = 192 flips, so damage to the trailer itself
    // is covered as well.
    for (size_t bit = 0; bit < small.size() * 8; ++bit) {
        Bytes bad = small;
        bad[bit / 8] ^= uint8_t(1u << (bit % 8));
        EXPECT_EQ(loadTrailer(bad), kFileBadCrc) << "bit " << bit;
    }
}

// ---- chunks ----------------------------------------------------------------------

TEST(ArchiveChunk, HeaderAndLength)
{
    EXPECT_EQ(GetAppVersion(), 0x04020004u);
    CBinArchive ar;
    ar.OpenMemoryWrite(0);
    ar.WriteByte(0xEE);
    CArchiveChunk chunk(ar);
    ar.WriteInt(1);
    ar.WriteInt(2);
    ar.WriteUShort(3);
    chunk.End();
    // The length covers the chunk's own header: 4 bytes of magic, 4 of version and 8 of length,
    // plus 10 bytes of fields, give 26. With the byte in front, the chunk ends at 27.
    EXPECT_EQ(chunk.GetLength(), 26);
    const Bytes expect = {0xEE, 0x31, 0x4A, 0x9D, 0x58, 0x04, 0x00, 0x02, 0x04, 26, 0, 0, 0, 0, 0, 0, 0,
                          1, 0, 0, 0, 2, 0, 0, 0, 3, 0};
    EXPECT_EQ(Stored(ar), expect);
    // The length is known only at End and stands near the front of the chunk; the position must be
    // back behind the fields afterwards, or the next write would land on them.
    EXPECT_EQ(ar.GetStream()->GetPosition(), 27);

    // A reader that takes only 4 of the 10 bytes of fields ends after the chunk.
    CBinArchive in;
    in.OpenMemoryRead(expect.data(), expect.size());
    in.ReadByte();
    CArchiveChunk back(in);
    EXPECT_EQ(back.GetVersion(), 0x04020004u);
    EXPECT_EQ(in.ReadInt(), 1);
    // The chunk starts at 1 and is 26 long, so End moves from 21 to 27 over the two fields that
    // were not read.
    back.End();
    EXPECT_EQ(in.GetStream()->GetPosition(), 27);
}

TEST(ArchiveChunk, VersionGatesOnLoad)
{
    // A negative length leaves the length field out, as the two oldest accepted forms here have
    // none. Two ints follow, so that a reader taking only the first one shows where End goes.
    auto header = [](uint32_t magic, uint32_t version, int64_t length) {
        CBinArchive ar;
        ar.OpenMemoryWrite(0);
        ar.WriteUInt(magic);
        ar.WriteUInt(version);
        if (length >= 0) ar.WriteInt64(length);
        ar.WriteInt(0x11);
        ar.WriteInt(0x22);
        return Stored(ar);
    };
    // With a length field the full chunk is 16 + 8 = 24 bytes, so 25 reaches past the stream and
    // 15 cannot even hold the header. The version 0x80000000 counts as new only if versions are
    // compared without a sign. The length 20 puts the end right behind the first field.
    struct Case { Bytes bytes; int code; int64_t endsAt; } cases[] = {
        {header(kChunkMagic, 0x0300000A, -1), -1, 12},      // no length: End stays where the reader stopped
        {header(kChunkMagic, 0x0200006C, -1), -1, 12},      // the oldest readable
        {header(kChunkMagic, 0x0200006B, -1), kFileTooOld, 0},
        {header(kChunkMagic, 0x02000050, -1), kFileTooOld, 0},
        {header(0x589D4A32, 0x04020004, 24), kFileBadMagic, 0},
        {header(kChunkMagic, 0x0400009A, 24), -1, 24},      // skips the unread second field
        {header(kChunkMagic, 0x80000000, 20), -1, 20},      // newer than every bound
        {header(kChunkMagic, 0x04020004, 15), kFileShortRead, 0},   // shorter than its header
        {header(kChunkMagic, 0x04020004, 25), kFileShortRead, 0},   // beyond the stream
        {header(kChunkMagic, 0x04020004, INT64_MAX), kFileShortRead, 0},
        {{0x31, 0x4A, 0x9D, 0x58, 0x04, 0x00}, kFileShortRead, 0},
        {{0x31, 0x4A, 0x9D}, kFileShortRead, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        CBinArchive in;
        in.OpenMemoryRead(c.bytes.data(), c.bytes.size());
        int code = CodeOf([&] {
            CArchiveChunk chunk(in);
            EXPECT_EQ(in.ReadInt(), 0x11);
            chunk.End();
        });
        EXPECT_EQ(code, c.code) << "case " << i;
        // The end position counts only for cases that loaded; in the refused ones the exception
        // left the action before End.
        if (code < 0) {
            EXPECT_EQ(in.GetStream()->GetPosition(), c.endsAt) << "case " << i;
        }
    }
}

namespace {

// A record as two program versions see it: the newer one added a name in 4.02.4 and
// a child chunk; a future one adds a field this reader does not know.
struct Record {
    int32_t id = 0;
    CStr name;
    double gain = 0;

    // With future set, both the child and the record gain a field at their end, where a reader can
    // skip it through the chunk length. A field put between the known ones would shift those
    // behind it.
    void Store(CBinArchive& ar, bool future) const
    {
        CArchiveChunk chunk(ar);
        ar.WriteInt(id);
        ar.WriteString(name);
        {
            CArchiveChunk child(ar);
            ar.WriteDouble(gain);
            if (future) ar.WriteString(CStr(u"unknown child field"));
            // The child has to end before the record does, because the record's length includes
            // the whole child.
            child.End();
        }
        if (future) ar.WriteInt64(0x7777777777777777);
        chunk.End();
    }
    void Load(CBinArchive& ar)
    {
        CArchiveChunk chunk(ar);
        id = ar.ReadInt();
        // The version read from this chunk decides, not the program's own. Without the name in the
        // file, the string is emptied so that a reused record does not keep its former one.
        if (chunk.GetVersion() >= 0x04020004) ar.ReadString(name);
        else name.Empty();
        CArchiveChunk child(ar);
        gain = ar.ReadDouble();
        // Skips what a newer writer added to the child, so the parent goes on at the right byte.
        child.End();
        chunk.End();
    }
};

}  // namespace

TEST(ArchiveChunk, NewerFieldsAreSkippedAndOlderOnesGated)
{
    std::string path = Folder_Get(FolderKind::Temp) + "/chunks.vmq";
    Record a{7, CStr(u"lead vocal"), -3.5}, b{8, CStr(u"drums"), 1.25};
    {
        CBinArchive ar(CStr(path.c_str()), CBinArchive::kStore);
        ar.WriteInt(int32_t(GetAppVersion()));
        // The first record has the unknown fields and the second has not, so the second loads
        // correctly only if the end of the first was found by its length.
        a.Store(ar, true);
        b.Store(ar, false);
        ar.WriteInt(-1);
        ar.CrcTrailer();
    }
    {
        CBinArchive in(CStr(path.c_str()), CBinArchive::kLoad);
        // Comes first because it checks the whole file and then rewinds; the values after it are
        // read from offset 0.
        in.CrcTrailer();
        EXPECT_EQ(in.ReadInt(), int32_t(GetAppVersion()));
        Record ra, rb;
        ra.Load(in);
        rb.Load(in);
        EXPECT_EQ(in.ReadInt(), -1);
        EXPECT_EQ(in.GetLength() - in.GetStream()->GetPosition(), 4);  // only the trailer is left
        EXPECT_EQ(ra.id, 7);
        EXPECT_EQ(ra.name, CStr(u"lead vocal"));
        EXPECT_EQ(ra.gain, -3.5);
        EXPECT_EQ(rb.name, CStr(u"drums"));
        EXPECT_EQ(rb.gain, 1.25);
    }
    {
        // Flipping one stored byte makes the whole file unreadable.
        CFileStream f(CStr(path.c_str()), kOpenReadWrite);
        f.SeekTo(10);
        uint8_t b = f.ReadByte() ^ 0x10;
        // Reading the byte moved the position to 11, so a second seek is needed to write over the
        // same byte.
        f.SeekTo(10);
        f.Write(&b, 1);
        f.Close();
        CBinArchive in(CStr(path.c_str()), CBinArchive::kLoad);
        // Byte 10 lies in the version of the first chunk: the leading int takes bytes 0 to 3 and
        // the magic 4 to 7. The checksum refuses the file before a chunk is opened.
        EXPECT_EQ(CodeOf([&] { in.CrcTrailer(); }), kFileBadCrc);
    }
    unlink(path.c_str());

    // A chunk written by 4.00.154 has no name yet: the reader leaves it out.
    CBinArchive old;
    old.OpenMemoryWrite(0);
    old.WriteUInt(kChunkMagic);
    old.WriteUInt(0x0400009A);
    // The record is 16 bytes of header, 4 of id and a child of 25. The child is 16 of header, 8 of
    // gain and the one extra byte, which its End steps over.
    old.WriteInt64(45);
    old.WriteInt(9);
    old.WriteUInt(kChunkMagic);
    old.WriteUInt(0x0400009A);
    old.WriteInt64(25);
    old.WriteDouble(0.5);
    old.WriteByte(0x5A);  // an old field this reader no longer reads
    Bytes bytes = Stored(old);
    ASSERT_EQ(bytes.size(), 45u);
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    Record r;
    // A name set beforehand shows that loading an older record clears it.
    r.name = CStr(u"stale");
    r.Load(in);
    EXPECT_EQ(r.id, 9);
    EXPECT_TRUE(r.name.IsEmpty());
    EXPECT_EQ(r.gain, 0.5);
    EXPECT_EQ(in.GetStream()->GetPosition(), 45);
}

TEST(ArchiveChunk, ShortWritesAndVersionTexts)
{
    std::string path = Folder_Get(FolderKind::Temp) + "/readonly.bin";
    {
        CFileStream make(CStr(path.c_str()), kOpenCreateAlways);
    }
    CFileStream readOnly(CStr(path.c_str()), kOpenReadOnly);
    CBinArchive ar;
    // The archive stores into a stream that was opened for reading only. Since the chunk writes
    // its header in the constructor, creating one is already enough to fail.
    ar.Attach(CBinArchive::kStore, false, &readOnly);
    EXPECT_EQ(CodeOf([&] { CArchiveChunk chunk(ar); }), kFileShortWrite);
    EXPECT_EQ(CodeOf([&] { ar.WriteString(CStr(u"x")); }), kFileShortWrite);
    // The stream is empty, so the trailer is refused with the CRC code, the same as for an archive
    // without data in TrailerGates.
    EXPECT_EQ(CodeOf([&] { ar.CrcTrailer(); }), kFileBadCrc);
    unlink(path.c_str());

    EXPECT_EQ(FormatVersionShort(GetAppVersion()), CStr(u"4.02"));
    // The top byte is the major version, the next the minor one, printed with two digits, and the
    // lower part the build: 0x030000B0 gives 3.00.176, as B0 is 176.
    EXPECT_EQ(FormatVersion(GetAppVersion()), CStr(u"4.02.4"));
    EXPECT_EQ(FormatVersion(0x030000B0), CStr(u"3.00.176"));
    EXPECT_EQ(uint32_t(CVersionNum(1)), GetAppVersion());
    EXPECT_EQ(uint32_t(CVersionNum(0)), kVersionNone);
    // A file that carries no version gives kVersionNone instead of an error.
    EXPECT_EQ(ReadFileVersion(CStr(u"/proc/self/exe")), kVersionNone);
}

TEST(BinArchive, AttachResetsTheCallersStream)
{
    CFileStream s;
    s.InitInMemory(1);
    Bytes junk = RandomBytes(50000, 4);
    s.Write(junk.data(), junk.size());
    {
        CBinArchive ar;
        ar.Attach(CBinArchive::kStore, true, &s);
        ar.WriteInt(5);
        ar.WriteInt(6);
        ar.CrcTrailer();
    }
    // Two ints and the trailer are 12 bytes. The 50000 bytes written before must be gone, or they
    // would remain behind the new data.
    ASSERT_EQ(s.GetLength(), 12);  // old bytes gone, the stream still alive
    CBinArchive in;
    in.Attach(CBinArchive::kLoad, true, &s);
    in.CrcTrailer();
    EXPECT_EQ(in.ReadInt(), 5);

    // Stored bytes hand over to a reader of a caller's block.
    HeapBlock block = s.DetachBuffer();
    CBinArchive again;
    again.OpenMemoryRead(block.get(), 12);
    again.CrcTrailer();
    EXPECT_EQ(again.ReadInt(), 5);
    EXPECT_EQ(again.ReadInt(), 6);
}

// ---- archives on their own files -------------------------------------------------

TEST(BinArchiveFile, MixedTransfersAcrossBufferBoundaries)
{
    std::string path = Folder_Get(FolderKind::Temp) + "/mixed.bin";
    Bytes big = RandomBytes(200000, 5);
    {
        CBinArchive ar(CStr(path.c_str()), CBinArchive::kStore);
        for (int i = 0; i < 3000; ++i) {
            CArchiveChunk chunk(ar);
            ar.WriteInt(i);
            ar.WriteString(Units(i % 300));
            // Three times, at i = 999, 1999 and 2999, a chunk also carries 200000 bytes. The
            // strings of 0 to 299 units cover both the short and the longer length form, so small
            // and large transfers take turns at ever different offsets.
            if (i % 1000 == 999) ar.WriteBytes(big.data(), big.size());
            chunk.End();
        }
        ar.CrcTrailer();
    }
    CBinArchive in(CStr(path.c_str()), CBinArchive::kLoad);
    in.CrcTrailer();
    CStr text;
    Bytes back(big.size());
    for (int i = 0; i < 3000; ++i) {
        CArchiveChunk chunk(in);
        ASSERT_EQ(in.ReadInt(), i);
        in.ReadString(text);
        ASSERT_EQ(text, Units(i % 300)) << i;
        if (i % 1000 == 999) {
            in.ReadBytes(back.data(), back.size());
            ASSERT_EQ(back, big);
        }
        chunk.End();
    }
    // Only the trailer may be left, which shows that the chunks were read to their exact ends.
    EXPECT_EQ(in.GetLength() - in.GetStream()->GetPosition(), 4);
    unlink(path.c_str());
}

TEST(BinArchiveFile, WriteFailureIsNeverReportedAsSuccess)
{
    // In a child whose file size limit is 64 KB: 20000 values do not fit, 16384 values
    // (64 KB exactly) leave no room for the trailer.
    std::string path = Folder_Get(FolderKind::Temp) + "/limited.bin";
    for (int count : {20000, 16384}) {
        // The limit is set in a child process, so it cannot disturb the tests that follow.
        pid_t pid = fork();
        if (pid == 0) {
            // Without this the signal would kill the child at the limit, and the failed write
            // would never reach the archive's error handling.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{65536, 65536};
            setrlimit(RLIMIT_FSIZE, &limit);
            int code = -1;
            try {
                CBinArchive ar(CStr(path.c_str()), CBinArchive::kStore);
                for (int i = 0; i < count; ++i) ar.WriteInt(i);
                ar.CrcTrailer();
            } catch (const CExcptFile& e) {
                code = e.GetCode();
            }
            // The code is still -1 if nothing was thrown, which gives exit status 1 and fails the
            // test. Leaving through _exit keeps the child from running the parent's exit handlers
            // and the rest of the tests.
            _exit(code == kFileShortWrite || code == kFileBadCrc ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << count;
    }
    unlink(path.c_str());
}

TEST(Crc, PatchesAndBlockChainsMatchAWholePass)
{
    const Bytes data = RandomBytes(10000, 9);
    auto whole = [](const Bytes& b, size_t n) { return uint32_t(crc32(0, b.data(), uInt(n))); };
    for (size_t length : {1, 2999, 3000, 3001, 6000, 6001, 10000}) {
        const Bytes head(data.begin(), data.begin() + long(length));
        // The block chain is worked out from the one-pass CRC and the length alone, without the
        // data. The lengths lie around the cuts: 3000 fills one block, 3001 opens a second one,
        // and 6001 ends in a block of one byte.
        EXPECT_EQ(Crc32_BlockChain(whole(data, length), int64_t(length), 3000), ZlibChained(head, 3000)) << length;
    }
    struct Case {
        size_t at, n;
    };
    // Changes at the start, inside and at the very end (9992 + 8 = 10000), one as long as a block,
    // and one that replaces everything.
    for (Case c : {Case{0, 8}, Case{4000, 8}, Case{9992, 8}, Case{123, 3000}, Case{0, 10000}}) {
        Bytes after = data;
        const Bytes fresh = RandomBytes(c.n, unsigned(c.at + 1));
        std::copy(fresh.begin(), fresh.end(), after.begin() + long(c.at));
        // The patched CRC is derived from the old sum and the old and new bytes of the changed
        // range; the unchanged bytes are not passed in. It must equal a full pass over the changed
        // data.
        EXPECT_EQ(Crc32_Patch(whole(data, data.size()), int64_t(data.size()), int64_t(c.at), data.data() + c.at,
                              after.data() + c.at, c.n),
                  whole(after, after.size()))
            << c.at;
    }
    // Continue takes a finished CRC and goes on as if there had been no cut, so the split at 4321
    // leaves no trace, unlike in the chained form.
    EXPECT_EQ(Crc32_Continue(whole(data, 4321), data.data() + 4321, data.size() - 4321), whole(data, data.size()));
}

// Rewrites behind the file buffer and a hole past the end keep the trailer right.
TEST(BinArchiveFile, TrailerAfterRewritesAndHoles)
{
    std::string path = Folder_Get(FolderKind::Temp) + "/rewritten.bin";
    const Bytes big = RandomBytes(150000, 11);
    for (bool hole : {false, true}) {
        {
            CBinArchive ar(CStr(path.c_str()), CBinArchive::kStore);
            ar.WriteBytes(big.data(), 1000);
            ar.WriteBytes(big.data(), big.size());
            CFileStream* s = ar.GetStream();
            ASSERT_TRUE(s->SeekTo(10));
            ar.WriteInt64(-5);  // flushed long ago
            // The file holds 1000 + 150000 = 151000 bytes here. Writing 70000 from 140000 covers
            // the last 11000 and extends the file to 210000.
            ASSERT_TRUE(s->SeekTo(140000));
            ar.WriteBytes(big.data(), 70000);  // over the end, and longer than the buffer
            if (hole) {
                ASSERT_TRUE(s->SeekTo(s->GetLength() + 100));
                ar.WriteInt(7);
            }
            ar.CrcTrailer();
        }
        CBinArchive in(CStr(path.c_str()), CBinArchive::kLoad);
        // Without the hole, 210000 + 4 bytes of trailer. With it, the int goes to 210100 and ends
        // at 210104, and the trailer makes 210108. The skipped bytes count in the checksum too.
        EXPECT_EQ(in.GetLength(), hole ? 210108 : 210004);
        EXPECT_EQ(CodeOf([&] { in.CrcTrailer(); }), -1) << hole;
        // Reads back the early rewrite itself, as a correct trailer alone does not show that the
        // value landed at offset 10.
        ASSERT_TRUE(in.GetStream()->SeekTo(10));
        EXPECT_EQ(in.ReadInt64(), -5);
    }
    unlink(path.c_str());
}

// ---- the stored form -------------------------------------------------------------

namespace {

constexpr int kSampleItems = 320;
// Taken in turn, so each length occurs 64 times in 320 items. 254 and 255 stand on either side of
// the step from the one-byte to the 16-bit length.
const int kSampleLengths[] = {0, 7, 254, 255, 300};

// Every value kind, each string length form, small chunks inside one that outgrows the
// file buffer, and a block larger than that buffer.
void WriteSample(CBinArchive& ar)
{
    {
        CArchiveChunk outer(ar);
        for (int i = 0; i < kSampleItems; ++i) {
            CArchiveChunk inner(ar);
            // The order, types and formulas here are fixed by the stored sample, and CheckSample
            // repeats them. Changing one of them makes the output differ from the sample file.
            ar.WriteInt(-1000 + i);
            ar.WriteUInt(0xA0000000u + uint32_t(i));
            ar.WriteDouble(i * 0.25 - 3.0);
            ar.WriteFloat(float(i) * 1.5f);
            // The shift makes values that need more than 32 bits, and negative ones: item 1 is
            // -8589934592. A transfer that cut the value to 32 bits would give 0.
            ar.WriteInt64(-(int64_t(i) << 33));
            ar.WriteUInt64(0x0123456789ABCDEFull ^ uint64_t(i));
            ar.WriteUShort(uint16_t(i * 3));
            // Wraps at 256, so item 300 stores 44; the reading side applies the same cast.
            ar.WriteByte(uint8_t(i));
            int32_t swapped = i * 7;
            ar.Exchange32(swapped);
            ar.WriteString(Units(kSampleLengths[i % 5]));
            inner.End();
        }
        // Each item takes 16 bytes of chunk header, 43 of values and its string. Over 320 items,
        // with the outer header, that makes 124880 bytes, so the outer length is filled in far
        // behind the current position.
        outer.End();
    }
    CArchiveChunk block(ar);
    Bytes bytes(66000);
    // The product is formed first and then shifted, so the bytes begin 0, 3, 7, 11.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 >> 3);
    ar.WriteBytes(bytes.data(), bytes.size());
    block.End();
}

// Mirrors WriteSample step by step. A fatal check returns from this function only, so the caller
// continues with its next archive.
void CheckSample(CBinArchive& in)
{
    CStr text;
    {
        CArchiveChunk outer(in);
        for (int i = 0; i < kSampleItems; ++i) {
            CArchiveChunk inner(in);
            ASSERT_EQ(in.ReadInt(), -1000 + i);
            ASSERT_EQ(in.ReadUInt(), 0xA0000000u + uint32_t(i));
            ASSERT_EQ(in.ReadDouble(), i * 0.25 - 3.0);
            ASSERT_EQ(in.ReadFloat(), float(i) * 1.5f);
            ASSERT_EQ(in.ReadInt64(), -(int64_t(i) << 33));
            ASSERT_EQ(in.ReadUInt64(), 0x0123456789ABCDEFull ^ uint64_t(i));
            ASSERT_EQ(in.ReadUShort(), uint16_t(i * 3));
            ASSERT_EQ(in.ReadByte(), uint8_t(i));
            // Starts at zero so that the value compared must come from the archive.
            int32_t swapped = 0;
            in.Exchange32(swapped);
            ASSERT_EQ(swapped, i * 7);
            in.ReadString(text);
            ASSERT_EQ(text, Units(kSampleLengths[i % 5])) << i;
            inner.End();
        }
        outer.End();
    }
    CArchiveChunk block(in);
    Bytes bytes(66000);
    in.ReadBytes(bytes.data(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], uint8_t(i * 31 >> 3)) << i;
    block.End();
}

Bytes FileBytes(const std::string& path)
{
    Bytes bytes;
    // A file that cannot be opened gives an empty result, which the size check on the sample or
    // the comparison with it then reports.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t piece[65536];
        for (size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
        std::fclose(f);
    }
    return bytes;
}

const std::string kSamplePath = std::string(VELMOR_TEST_DATA_DIR) + "/archive-sample.bin";

}  // namespace

// The sample was written by an earlier build: this one loads it, and writes the same
// bytes to a file and to memory.
TEST(BinArchiveStoredForm, SampleIsByteIdenticalToAnEarlierBuilds)
{
    const Bytes sample = FileBytes(kSamplePath);
    ASSERT_GT(sample.size(), 130000u);
    // Each chunk header carries the program version, so a raised version changes the output even
    // if the format stays the same. Stopping here gives that as the reason instead of a bare
    // mismatch.
    ASSERT_EQ(GetAppVersion(), 0x04020004u) << "the sample holds this version in every chunk";
    {
        CBinArchive in(CStr(kSamplePath.c_str()), CBinArchive::kLoad);
        in.CrcTrailer();
        CheckSample(in);
    }
    {
        // The same bytes are loaded from memory as well, so the file path and the memory path must
        // both accept the sample.
        CBinArchive in;
        in.OpenMemoryRead(sample.data(), sample.size());
        in.CrcTrailer();
        CheckSample(in);
    }
    std::string path = Folder_Get(FolderKind::Temp) + "/sample.bin";
    {
        CBinArchive ar(CStr(path.c_str()), CBinArchive::kStore);
        WriteSample(ar);
        ar.CrcTrailer();
    }
    EXPECT_TRUE(FileBytes(path) == sample);
    unlink(path.c_str());
    // One archive starts with no reserve and the other with 1 MiB, more than the whole sample
    // needs. How the memory grows must not change the stored bytes.
    for (int64_t reserve : {0, 1 << 20}) {
        CBinArchive ar;
        ar.OpenMemoryWrite(reserve);
        WriteSample(ar);
        ar.CrcTrailer();
        EXPECT_TRUE(Stored(ar) == sample) << reserve;
    }
    // Replacing a file, as documents are saved.
    BinArchive_WriteReplacing(CStr(path.c_str()), [](CBinArchive& ar) { WriteSample(ar); });
    // The function passed in writes only the sample and no trailer, yet the result must equal the
    // sample with its trailer. BinArchive_WriteReplacing therefore adds the trailer itself, and
    // the caller must not add a second one.
    EXPECT_TRUE(FileBytes(path) == sample);
    // On a caller's stream over a file, without the archive's own buffer.
    {
        // The stream is declared before the archive, so the archive is destroyed first and never
        // outlives the stream it writes to.
        CFileStream file(CStr(path.c_str()), kOpenReadWrite | kOpenCreateAlways);
        CBinArchive ar;
        ar.Attach(CBinArchive::kStore, true, &file);
        WriteSample(ar);
        ar.CrcTrailer();
    }
    EXPECT_TRUE(FileBytes(path) == sample);
    unlink(path.c_str());
}
