/*
 * Checks two adapters that offer the same stream calls, one over a caller's memory block and one
 * over a CFileStream. Calls return a status and hand counts or positions back through pointers, so
 * both are looked at. Each call starts at the position the one before left, so the steps cannot be
 * reordered freely.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/FileStream.h"
#include "foundation/StreamAdapters.h"

using namespace velmor;

TEST(StreamAdapters, MemoryStreamClampsReadsWritesAndSeeks)
{
    std::vector<uint8_t> block(100);
    // Every byte equals its offset, so the bytes read also reveal the position.
    for (int i = 0; i < 100; ++i) block[size_t(i)] = uint8_t(i);
    CMemIStream stream(block.data(), 100);
    // The filler shows that a read of 150 stops after 100 bytes and leaves the rest of the buffer
    // alone.
    std::vector<uint8_t> out(150, 0xFF);
    uint32_t done = 0;
    uint64_t position = 0;

    EXPECT_EQ(stream.Read(out.data(), 150, &done), kHrOk);
    EXPECT_EQ(done, 100u);
    EXPECT_EQ(out[99], 99);
    EXPECT_EQ(out[100], 0xFF);

    // Targets are clamped to 0 through 100 and still succeed. The rows depend on their order: -30
    // from the current position gives 70 because the row before ended at 100.
    struct SeekCase {
        int64_t offset;
        StreamOrigin origin;
        uint64_t expected;
    } seeks[] = {
        {-10, StreamOrigin::End, 90}, {-5, StreamOrigin::Set, 0},  {1000, StreamOrigin::Current, 100},
        {-30, StreamOrigin::Current, 70}, {5, StreamOrigin::End, 100}, {INT64_MIN, StreamOrigin::End, 0},
    };
    for (const SeekCase& c : seeks) {
        EXPECT_EQ(stream.Seek(c.offset, c.origin, &position), kHrOk);
        EXPECT_EQ(position, c.expected) << c.offset;
    }
    EXPECT_EQ(stream.Seek(0, StreamOrigin(7), &position), kHrInvalidFunction);

    stream.Seek(-10, StreamOrigin::End, nullptr);
    EXPECT_EQ(stream.Read(out.data(), 150, &done), kHrOk);
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(out[0], 90);

    const uint8_t patch[20] = {0xAB};
    stream.Seek(95, StreamOrigin::Set, nullptr);
    // Only 5 bytes remain from 95 on, so the write is cut short and still reports success; the
    // caller has to look at done.
    EXPECT_EQ(stream.Write(patch, 20, &done), kHrOk);
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(block[95], 0xAB);
    EXPECT_EQ(stream.GetPosition(), 100);

    DataStreamStat stat;
    EXPECT_EQ(stream.Stat(&stat), kHrOk);
    EXPECT_EQ(stat.type, kStreamTypeStream);
    EXPECT_EQ(stat.size, 100u);
    EXPECT_EQ(stream.Stat(nullptr), kHrInvalidArg);

    // Another block, from its start; no block reads nothing.
    uint8_t other[3] = {7, 8, 9};
    stream.Attach(other, 3);
    EXPECT_EQ(stream.Read(out.data(), 150, &done), kHrOk);
    EXPECT_EQ(done, 3u);
    stream.Attach(nullptr, 50);
    EXPECT_EQ(stream.Read(out.data(), 150, &done), kHrOk);
    EXPECT_EQ(done, 0u);

    // The count starts at 1 and is brought back to it; the stream lives on the stack.
    EXPECT_EQ(stream.AddRef(), 2);
    EXPECT_EQ(stream.Release(), 1);
}

TEST(StreamAdapters, FileStreamAdapter)
{
    const std::string path = std::string(std::getenv("VELMOR_HOME")) + "/adapter.bin";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("0123456789", f);
        std::fclose(f);
    }
    CFileStream file;
    ASSERT_TRUE(file.Open(CStr(path.c_str()), kOpenReadOnly, false));
    CFileIStream stream(&file);
    char out[8] = {};
    uint32_t done = 0;
    uint64_t position = 0;

    EXPECT_EQ(stream.Seek(-4, StreamOrigin::End, &position), kHrOk);
    EXPECT_EQ(position, 6u);
    // Eight bytes are asked for and four are left; a short read is a success.
    EXPECT_EQ(stream.Read(out, 8, &done), kHrOk);
    EXPECT_EQ(std::string(out, done), "6789");
    EXPECT_EQ(stream.Seek(2, StreamOrigin::Set, &position), kHrOk);
    EXPECT_EQ(stream.Seek(3, StreamOrigin::Current, &position), kHrOk);
    EXPECT_EQ(position, 5u);
    EXPECT_EQ(stream.Seek(0, StreamOrigin(3), &position), kHrInvalidFunction);
    // A target before the start is an error here, whereas the memory stream moves to 0.
    EXPECT_NE(stream.Seek(-1, StreamOrigin::Set, &position), kHrOk);

    DataStreamStat stat;
    EXPECT_EQ(stream.Stat(&stat), kHrOk);
    EXPECT_EQ(stat.size, 10u);

    // A read-only file takes nothing.
    EXPECT_EQ(stream.Write("ab", 2, &done), kHrCantSave);
    // done still held 4 from the read, so a failed write must reset it.
    EXPECT_EQ(done, 0u);

    CFileStream memory;
    memory.InitInMemory(16);
    CFileIStream memoryStream(&memory);
    EXPECT_EQ(memoryStream.Write("abc", 3, &done), kHrOk);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(memoryStream.Stat(&stat), kHrOk);
    // The size is the 3 bytes written, not the 16 given to InitInMemory.
    EXPECT_EQ(stat.size, 3u);
}
