/*
 * Checks the beat grid's lookups around a position, its marking of on-grid beats and its stored
 * form. One helper fills a grid from raw sample positions and marks it at a tempo; another writes
 * a chunk field by field, so older layouts can be fed to the loader. The expected numbers follow
 * from 44100 samples per second, which makes a beat period 44100 * 60 / bpm samples: 44100 at 60
 * BPM, 26460 at 100, 22050 at 120.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "analysis/BeatGrid.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"

using namespace velmor;

namespace {

// The beats go in before MarkGrid, which judges the beats already held. start is the index of the
// beat that marking sets out from, not a sample position.
void FillGrid(CBeatGrid& grid, std::initializer_list<int32_t> beats, float bpm, int32_t start = 0)
{
    grid.Clear();
    for (int32_t p : beats) grid.AddBeat(p);
    grid.MarkGrid(start, bpm);
}

std::pair<int64_t, int64_t> Around(CBeatGrid& grid, int64_t position)
{
    int64_t before = 0, after = 0;
    grid.GetBeatsAround(position, before, after);
    return {before, after};
}

// A grid chunk of version v: BPM, length, the spare word of old versions, count, beats.
std::vector<uint8_t> GridChunk(uint32_t v, int32_t count, std::initializer_list<int32_t> words)
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    out.WriteUInt(kChunkMagic);
    out.WriteUInt(v);
    // The length is known only at the end, so a zero keeps its place and is overwritten below.
    if (v >= kChunkLengthVersion) out.WriteInt64(0);
    out.WriteFloat(90.0f);
    out.WriteDouble(3.5);
    if (v <= 0x03010001) out.WriteInt(77);
    out.WriteInt(count);
    for (int32_t w : words) out.WriteInt(w);
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    if (v >= kChunkLengthVersion) {
        const int64_t length = int64_t(bytes.size());
        // Offset 8 lies after the 4-byte magic and the 4-byte version. The length counts the whole
        // chunk, header included.
        std::memcpy(bytes.data() + 8, &length, 8);
    }
    return bytes;
}

}  // namespace

TEST(BeatGrid, BeatsAroundAPositionFollowTheMarkedGrid)
{
    CBeatGrid grid;
    using P = std::pair<int64_t, int64_t>;
    // Empty at 120 BPM: multiples of 22050 samples.
    EXPECT_EQ(Around(grid, 30000), P(22050, 44100));
    EXPECT_FLOAT_EQ(grid.GetBpm(), 120.0f);

    // At 60 BPM the beat at 50000 lies off the grid and is passed over.
    FillGrid(grid, {0, 44100, 50000, 88200}, 60.0f);
    EXPECT_EQ(Around(grid, 60000), P(44100, 88200));
    // A position exactly on a beat takes that beat as the one before.
    EXPECT_EQ(Around(grid, 44100), P(44100, 88200));
    // Past the last beat the period goes on: 4 * 44100 = 176400 and 5 * 44100 = 220500.
    EXPECT_EQ(Around(grid, 200000), P(176400, 220500));  // extended forwards

    // Before the first marked beat the grid extends backwards from it.
    FillGrid(grid, {50000, 94100}, 60.0f);
    EXPECT_EQ(Around(grid, 10000), P(5900, 50000));
    EXPECT_EQ(Around(grid, 5900), P(5900, 50000));

    double before = 0, after = 0;
    FillGrid(grid, {0}, 100.0f);
    grid.GetBeatTimesAround(1.0, before, after);
    EXPECT_NEAR(before, 0.6, 1e-12);
    EXPECT_NEAR(after, 1.2, 1e-12);

    // A tempo that is no tempo does not stop the lookups.
    FillGrid(grid, {0}, 0.0f);
    EXPECT_EQ(Around(grid, 30000), P(22050, 44100));
}

TEST(BeatGrid, StoredGridsOfEveryVersionLoad)
{
    for (uint32_t v : {0x03010001u, 0x03010002u, 0x04020004u}) {
        // Each beat takes three words, its position first, so six words make the count of 2.
        const std::vector<uint8_t> bytes = GridChunk(v, 2, {100, 1, 1, 22150, 1, 2});
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        CBeatGrid grid;
        grid.Serialize(in);
        // Ending exactly at the last byte shows that the spare word and the length field were read
        // just in the versions that have them.
        EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(bytes.size())) << std::hex << v;
        EXPECT_EQ(grid.GetCount(), 2);
        EXPECT_FLOAT_EQ(grid.GetBpm(), 90.0f);
        EXPECT_DOUBLE_EQ(grid.GetLength(), 3.5);
    }
    // The count claims a million beats while the words suffice for one, so loading has to end in a
    // short read.
    const std::vector<uint8_t> bad = GridChunk(0x04020004, 1000000, {100, 1, 1});
    CBinArchive in;
    in.OpenMemoryRead(bad.data(), bad.size());
    CBeatGrid grid;
    try {
        grid.Serialize(in);
        ADD_FAILURE() << "a count beyond the bytes was read";
    } catch (const CExcptFile& error) {
        EXPECT_EQ(error.GetCode(), kFileShortRead);
    }

    // What is stored comes back.
    FillGrid(grid, {0, 26460, 52920}, 100.0f);
    grid.SetLength(1.5);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    grid.Serialize(out);
    CBeatGrid copy;
    CBinArchive back;
    back.OpenMemoryRead(out.GetBuffer(), size_t(out.GetLength()));
    copy.Serialize(back);
    EXPECT_EQ(copy.GetCount(), 3);
    EXPECT_FLOAT_EQ(copy.GetBpm(), 100.0f);
    EXPECT_EQ(Around(copy, 30000), (std::pair<int64_t, int64_t>(26460, 52920)));
}

TEST(BeatGrid, MarkingAndLookupsFollowTheOnGridBeats)
{
    CBeatGrid grid;
    EXPECT_TRUE(grid.IsEmpty());
    EXPECT_EQ(grid.FindBeat(1.0), -1);
    EXPECT_EQ(grid.GetFirstGridBeat(), 0);
    EXPECT_EQ(grid.GetBeatPos(0), -1);
    EXPECT_EQ(grid.GetBeat(0).position, 0);
    EXPECT_DOUBLE_EQ(grid.GetBeatPeriod(), 0.5);

    // At 60 BPM (period 44100, tolerance 5512) the beat at 50000 lies off the grid.
    FillGrid(grid, {0, 44100, 50000, 88200}, 60.0f);
    struct Entry {
        int32_t onGrid, number;
    };
    // 50000 is 5900 samples from 44100, beyond the tolerance, so it gets number 0 and 88200 takes
    // number 3.
    const Entry want[] = {{1, 1}, {1, 2}, {0, 0}, {1, 3}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(grid.GetBeat(i).onGrid, want[i].onGrid) << i;
        EXPECT_EQ(grid.GetBeatValue(i), want[i].number) << i;
    }
    EXPECT_DOUBLE_EQ(grid.GetBeatTime(3), 2.0);
    EXPECT_EQ(grid.GetBeatTime(9), 0.0);
    EXPECT_DOUBLE_EQ(grid.GetBeatPeriod(), 1.0);
    struct Find {
        double time;
        int32_t index;
    };
    // The answer is the last on-grid beat at or before the time. 1.2 s is sample 52920, past the
    // off-grid beat at 50000, yet gives index 1.
    for (const Find& f : {Find{0.0, 0}, Find{1.2, 1}, Find{1.99, 1}, Find{2.0, 3}, Find{50.0, 3}})
        EXPECT_EQ(grid.FindBeat(f.time), f.index) << f.time;
    // GetBeatPos counts on-grid beats only: the third of them, number 2 from zero, stands at list
    // index 3.
    EXPECT_EQ(grid.GetBeatPos(2), 3);
    EXPECT_EQ(grid.GetBeatPos(4), -1);
    EXPECT_EQ(grid.GetBeatPos(-1), -1);

    // Marking from a later beat walks back; nothing precedes the first beat.
    FillGrid(grid, {50000, 60000, 94100, 138200}, 60.0f, 2);
    EXPECT_EQ(grid.GetFirstGridBeat(), 0);
    EXPECT_EQ(grid.GetBeat(1).onGrid, 0);
    EXPECT_EQ(grid.GetBeatValue(3), 3);
    // 0.5 s is sample 22050, ahead of the first beat, and still yields index 0; only an empty grid
    // answers -1.
    EXPECT_EQ(grid.FindBeat(0.5), 0);
    EXPECT_EQ(grid.GetBeat(grid.FindBeat(0.5)).position, 50000);
}
