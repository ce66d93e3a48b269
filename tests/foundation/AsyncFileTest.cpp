/*
 * Tests CAsyncFile by writing through it and reading the result back with a plain std::ifstream,
 * so its buffering is judged by what reaches the disk. Two of the tests keep a Model in memory,
 * give it the same writes at the same positions, and compare position, length and finally content.
 * Content is compared only after Close or after a second Open, as data may still sit in buffers
 * before that. The remaining tests cover the limit of ten buffers, the byte order of typed writes,
 * refused opens and a disk that takes no more.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/AsyncFile.h"

using namespace velmor;

namespace {

std::string TempDir()
{
    // VELMOR_HOME must be set, as a std::string cannot be built from a null pointer. The result of
    // mkdir is ignored because an earlier test may already have made the folder.
    std::string dir = std::string(std::getenv("VELMOR_HOME")) + "/asyncfile";
    mkdir(dir.c_str(), 0700);
    return dir;
}

CFilePathPtr PathOf(const std::string& path) { return CFilePathPtr(CStr(path.c_str())); }

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // Opening at the end makes tellg return the size. A file that cannot be opened gives an empty
    // vector.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return bytes;
    bytes.resize(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t word = rng();
        // The last word is cut to what is left: for n = 10 the copies are 4, 4 and 2 bytes.
        std::memcpy(bytes.data() + i, &word, std::min<size_t>(4, n - i));
    }
    return bytes;
}

// What the file must hold: the bytes written, zeros in gaps never written.
struct Model {
    std::vector<uint8_t> bytes;
    int64_t position = 0;

    void Write(const std::vector<uint8_t>& data)
    {
        // Growing fills the gap with zeros: with 100 bytes held, position 150 and 10 bytes to
        // write, the size becomes 160 and bytes 100 to 149 are zero. Overwriting inside the data
        // never shrinks it.
        if (bytes.size() < size_t(position) + data.size()) bytes.resize(size_t(position) + data.size(), 0);
        std::copy(data.begin(), data.end(), bytes.begin() + position);
        position += int64_t(data.size());
    }
};

}  // namespace

// Every write goes out in whole sectors, yet the file ends where the data ends.
TEST(AsyncFile, FileEndsAtTheEndOfTheData)
{
    const std::string path = TempDir() + "/sizes.bin";
    std::mt19937 rng(7);
    CAsyncFile probe;
    ASSERT_TRUE(probe.Open(PathOf(path)));
    const int64_t sector = probe.GetSectorSize();
    probe.Close();
    ASSERT_GE(sector, 512);
    ASSERT_EQ(sector % 512, 0);
    // One million rounded up to whole sectors: with 512-byte sectors this is 1954 * 512 = 1000448.
    // The sizes below include this value and one byte more.
    const int64_t buffer = (sector + 1000000) / sector * sector;  // one full write buffer
    for (int64_t size : {int64_t(3), int64_t(512), sector, int64_t(1000), buffer, buffer + 1, int64_t(2500000)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data = RandomBytes(rng, size_t(size));
        CAsyncFile file;
        // The same path is opened again for each size. With 4096-byte sectors the 1000-byte case
        // follows a longer file, so Open has to discard the old content.
        ASSERT_TRUE(file.Open(PathOf(path)));
        ASSERT_TRUE(file.Write(data.data(), size));
        EXPECT_EQ(file.GetPosition(), size);
        // The length counts the data handed in, not the sectors it is padded to, even while the
        // file is open.
        EXPECT_EQ(file.GetLength(), size);
        EXPECT_TRUE(file.Close());
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(ReadFile(path), data);
    }
}

// The writers' pattern: a header, the data, then the sizes patched into the header.
TEST(AsyncFile, PatchesAHeaderAfterTheData)
{
    const std::string path = TempDir() + "/patch.wav";
    std::mt19937 rng(11);
    Model model;
    CAsyncFile file;
    ASSERT_TRUE(file.Open(PathOf(path)));

    std::vector<uint8_t> header(44, 0xEE);
    ASSERT_TRUE(file.Write(header.data(), 44));
    model.Write(header);
    for (int i = 0; i < 16; ++i) {
        std::vector<uint8_t> piece = RandomBytes(rng, 65536);
        ASSERT_TRUE(file.Write(piece.data(), int64_t(piece.size())));
        model.Write(piece);
    }
    // The header and 16 pieces make 44 + 16 * 65536 = 1048620 bytes. The patched value is 1048612,
    // or 0x100024, stored as 24 00 10 00.
    const int64_t end = file.GetPosition();
    ASSERT_TRUE(file.Seek(4));
    ASSERT_TRUE(file.WriteLE32(uint32_t(end - 8)));
    model.position = 4;
    model.Write({uint8_t(end - 8), uint8_t((end - 8) >> 8), uint8_t((end - 8) >> 16), uint8_t((end - 8) >> 24)});
    EXPECT_EQ(file.GetPosition(), 8);
    // Patching moves the position to 8 but must not cut the file there.
    EXPECT_EQ(file.GetLength(), end);

    EXPECT_EQ(file.SeekToEnd(), end);
    std::vector<uint8_t> tail = RandomBytes(rng, 10);
    ASSERT_TRUE(file.Write(tail.data(), 10));
    model.position = end;
    model.Write(tail);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path), model.bytes);
}

// Random seeks back and forth over data larger than all buffers together: reused
// buffers, read-backs over data still being written, and gaps that must read as zero.
TEST(AsyncFile, MatchesAModelUnderRandomSeeksAndWrites)
{
    const std::string path = TempDir() + "/random.bin";
    std::mt19937 rng(2024);
    Model model;
    CAsyncFile file;
    ASSERT_TRUE(file.Open(PathOf(path)));
    // Twelve million bytes are more than ten buffers of about one million hold, so early buffers
    // must have been reused before the seeks begin.
    for (int i = 0; i < 12; ++i) {
        std::vector<uint8_t> piece = RandomBytes(rng, 1000000);
        ASSERT_TRUE(file.Write(piece.data(), int64_t(piece.size())));
        model.Write(piece);
    }
    for (int op = 0; op < 300; ++op) {
        const int64_t end = int64_t(model.bytes.size());
        int64_t target;
        switch (rng() % 4) {
        case 0: target = int64_t(rng() % uint32_t(end)); break;                  // back into the data
        case 1: target = model.position + int64_t(rng() % 5000); break;          // a little forward
        case 2: target = end + int64_t(rng() % 3000); break;                     // past the end
        default: target = model.position; break;                                  // straight on
        }
        ASSERT_TRUE(file.Seek(target));
        model.position = target;
        // About one write in eight may reach 1500000 bytes, more than a whole buffer; the rest
        // stay within 3000. The added 1 rules out empty writes.
        std::vector<uint8_t> data = RandomBytes(rng, 1 + rng() % (rng() % 8 == 0 ? 1500000 : 3000));
        ASSERT_TRUE(file.Write(data.data(), int64_t(data.size())));
        model.Write(data);
        ASSERT_EQ(file.GetPosition(), model.position);
        ASSERT_EQ(file.GetLength(), int64_t(model.bytes.size()));
        ASSERT_LE(file.GetInFlightCount(), 10);
    }
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path), model.bytes);
}

TEST(AsyncFile, NeverHoldsMoreThanTenWriteBuffers)
{
    const std::string path = TempDir() + "/inflight.bin";
    std::vector<uint8_t> piece(1 << 20, 0x5A);
    CAsyncFile file;
    ASSERT_TRUE(file.Open(PathOf(path)));
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(file.Write(piece.data(), int64_t(piece.size())));
        ASSERT_LE(file.GetInFlightCount(), 10);
        ASSERT_LE(file.GetWriteBufferCount(), 10);
    }
    EXPECT_TRUE(file.Close());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Forty pieces of 1 MiB end at exactly 41943040 bytes.
    EXPECT_EQ(st.st_size, 40 << 20);
}

TEST(AsyncFile, TypedWritesAreLaidOutByteByByte)
{
    const std::string path = TempDir() + "/typed.bin";
    CAsyncFile file;
    ASSERT_TRUE(file.Open(PathOf(path)));
    EXPECT_TRUE(file.WriteByte(0x01));
    EXPECT_TRUE(file.WriteBE16(0x0203));
    // Only the low three bytes are written; the FF on top must vanish. The constants are chosen so
    // that the file reads 01, 02, 03 up to 1E if each call uses its own byte order: 0x0A090807 in
    // little-endian is 07 08 09 0A.
    EXPECT_TRUE(file.WriteBE24(0xFF040506));
    EXPECT_TRUE(file.WriteLE32(0x0A090807));
    EXPECT_TRUE(file.WriteBE32(0x0B0C0D0E));
    EXPECT_TRUE(file.WriteLE64(0x161514131211100FULL));
    EXPECT_TRUE(file.WriteBE64(0x1718191A1B1C1D1EULL));
    EXPECT_TRUE(file.Close());
    std::vector<uint8_t> expected;
    for (uint8_t b = 1; b <= 0x1E; ++b) expected.push_back(b);
    EXPECT_EQ(ReadFile(path), expected);
}

TEST(AsyncFile, OpenFailuresLeaveItClosed)
{
    const std::string dir = TempDir();
    CAsyncFile file;
    EXPECT_FALSE(file.Open(PathOf("ab")));
    EXPECT_FALSE(file.Open(CFilePathPtr()));
    EXPECT_FALSE(file.Open(PathOf(dir + "/no/such/folder/out.wav")));
    EXPECT_FALSE(file.Open(PathOf("//no-such-server-here/share/out.wav")));
    EXPECT_FALSE(file.IsOpen());
    const uint8_t byte = 0;
    EXPECT_FALSE(file.Write(&byte, 1));
    // On a closed file a write of no bytes still succeeds, while a write of one byte fails.
    EXPECT_TRUE(file.Write(&byte, 0));

    // A second open closes the first file, which keeps its data.
    ASSERT_TRUE(file.Open(PathOf(dir + "/first.bin")));
    ASSERT_TRUE(file.Write("abc", 3));
    ASSERT_TRUE(file.Open(PathOf(dir + "/second.bin")));
    EXPECT_EQ(file.GetPosition(), 0);
    EXPECT_EQ(ReadFile(dir + "/first.bin"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(file.Seek(-1));
    EXPECT_FALSE(file.SeekRelative(INT64_MIN));
    // Arriving at 2 also proves that both refused seeks left the position at 0.
    EXPECT_TRUE(file.SeekRelative(2));
    EXPECT_EQ(file.GetPosition(), 2);
}

// A full disk: the failed writes are reported, by Write or at the latest by Close.
TEST(AsyncFile, ReportsAWriteThatTheDiskRefuses)
{
    const std::string path = TempDir() + "/full.bin";
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit is lowered, so the old value can be put back afterwards without special
    // rights.
    limited.rlim_cur = 3000000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    std::vector<uint8_t> piece(1 << 20, 0x33);
    CAsyncFile file;
    const bool opened = file.Open(PathOf(path));
    bool allWritten = opened;
    // Up to 8 MiB are offered against a limit of 3000000 bytes, and the loop stops at the first
    // refused write.
    for (int i = 0; i < 8 && allWritten; ++i) allWritten = file.Write(piece.data(), int64_t(piece.size()));
    const bool closed = file.Close();

    // The limit and the handler are restored before the results are checked, because a fatal check
    // returns at once and would leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(allWritten && closed);
}
