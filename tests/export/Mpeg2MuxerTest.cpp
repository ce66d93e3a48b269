/*
 * Checks the ring buffer that lends memory to an encoder, and the muxer that puts such a ring in
 * front of a file. A caller locks a region, fills it, sets the size and unlocks to commit it. In
 * the bare ring the committed frames stay queued until ReleaseOldest frees them in order, while
 * the muxer writes a frame out during the unlock and leaves the queue empty. Init must succeed
 * before either step, and refused calls are told apart by their result codes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "export/containers/MPEG2Muxer.h"
#include "export/containers/MediaKit.h"
#include "foundation/AsyncFile.h"
#include "foundation/FilePath.h"

using namespace velmor;

namespace {

// One step of a scripted ring history; size means nothing for 'r'.
struct Op {
    char what;     // 'c' lock and commit size bytes, 'r' release the oldest frame
    int32_t size;
};

// Locks and commits one frame; the lock's result.
int32_t LockCommit(MPEG2MuxerLinearBuffer& ring, int32_t size)
{
    EncodedSample s;
    const int32_t r = ring.LockInputBuffer(&s);
    if (r != kMediaOk) return r;
    // The lock lends as much as it can, and the commit keeps only the bytes named here.
    s.size = size;
    return ring.UnlockInputBuffer(&s);
}

// The result points at the caller's track and info, so both must still exist when Init runs, and a
// change made to track after this call is seen by Init. Resetting track first keeps one set-up
// from leaking into the next.
MPEG2MuxerParams OneTrack(CAsyncFile* file, MPEG2TrackParams& track, const MPEG2StreamInfo& info, int32_t kind)
{
    track = MPEG2TrackParams();
    track.kind = kind;
    track.info = &info;
    MPEG2MuxerParams params;
    params.numTracks = 1;
    params.tracks = &track;
    params.dataWriter = file;
    return params;
}

}  // namespace

// A ring of 100 bytes lending regions of at least 30.
TEST(Mpeg2Muxer, LendsRegionsByTheRingRule)
{
    // A case replays its ops and then tries one more lock. A refused lock has region 0, and write
    // is then simply where the position stayed.
    struct Case {
        const char* name;
        std::vector<Op> ops;
        int32_t result;
        int32_t write;  // after the lock
        int32_t region;
        int32_t emptyAtEnd;
    };
    // In the wrapping case 60 + 30 bytes leave 10 at the end, too few to lend, so once the first
    // 60 are released the lock moves to 0 and records the 10 as empty. Without that much released
    // it must refuse: freeing 20 bytes is not enough. At the end exactly 30 bytes are still lent,
    // but behind the read position 60 - 30 = 30 are refused.
    const Case cases[] = {
        {"empty ring", {}, kMediaOk, 0, 100, 0},
        {"exactly the minimum left at the end", {{'c', 70}, {'r', 0}}, kMediaOk, 70, 30, 0},
        {"wraps past a short end", {{'c', 60}, {'c', 30}, {'r', 0}}, kMediaOk, 0, 60, 10},
        {"no wrap while the front is still queued", {{'c', 20}, {'c', 40}, {'c', 30}, {'r', 0}}, kMediaNoSpace, 90, 0,
         0},
        {"behind the read position with room", {{'c', 60}, {'c', 30}, {'r', 0}, {'c', 10}}, kMediaOk, 10, 50, 10},
        {"behind the read position without room", {{'c', 60}, {'c', 30}, {'r', 0}, {'c', 30}}, kMediaNoSpace, 30, 0,
         10},
        {"filled to the end with the front queued", {{'c', 70}, {'c', 30}}, kMediaNoSpace, 100, 0, 0},
        {"end bytes freed once reading wraps", {{'c', 60}, {'c', 30}, {'r', 0}, {'c', 10}, {'r', 0}, {'r', 0}},
         kMediaOk, 10, 90, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MPEG2MuxerLinearBuffer ring;
        ASSERT_EQ(ring.Init(100, 30, 1), kMediaOk);
        for (const Op& op : c.ops) {
            if (op.what == 'c') ASSERT_EQ(LockCommit(ring, op.size), kMediaOk);
            else ASSERT_EQ(ring.ReleaseOldest(), kMediaOk);
        }
        const int32_t queued = ring.GetQueuedCount();
        EncodedSample s;
        EXPECT_EQ(ring.LockInputBuffer(&s), c.result);
        // The lock itself moves the write position when it wraps, from 90 to 0 in the third case,
        // but it must not change the queue.
        EXPECT_EQ(ring.GetWritePos(), c.write);
        EXPECT_EQ(ring.GetEmptyAtEnd(), c.emptyAtEnd);
        EXPECT_EQ(ring.GetQueuedCount(), queued);
        if (c.result == kMediaOk) {
            EXPECT_EQ(s.capacity, c.region);
            EXPECT_EQ(s.data, ring.GetFrameData(Mpeg2FrameSlot{c.write}));
            // A commit one byte larger than the region is refused and changes nothing.
            s.size = c.region + 1;
            EXPECT_EQ(ring.UnlockInputBuffer(&s), kMediaOverflow);
            EXPECT_EQ(ring.GetQueuedCount(), queued);
            EXPECT_EQ(ring.GetWritePos(), c.write);
        }
    }
}

TEST(Mpeg2Muxer, QueuesFramesInTheirOwnSlotsOldestFirst)
{
    MPEG2MuxerLinearBuffer ring;
    // The six frames take 75 of the 1000 bytes, so nothing wraps and each offset is the sum of the
    // sizes before it: 0, 10, 21, 33, 46, 60.
    ASSERT_EQ(ring.Init(1000, 10, 1), kMediaOk);
    for (int32_t i = 0; i < 6; ++i) {
        EncodedSample s;
        ASSERT_EQ(ring.LockInputBuffer(&s), kMediaOk);
        s.size = 10 + i;
        s.startTime = 0.5 * i;
        s.pictureType = kPictureKey;
        ASSERT_EQ(ring.UnlockInputBuffer(&s), kMediaOk);
    }
    EXPECT_EQ(ring.GetQueuedCount(), 6);
    EXPECT_EQ(ring.GetSlotCount(), 7);  // the list grows to keep one slot free
    int32_t offset = 0;
    for (int32_t i = 0; i < 6; ++i) {
        const Mpeg2FrameSlot* slot = ring.GetOldest();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->offset, offset);
        EXPECT_EQ(slot->size, 10 + i);
        EXPECT_EQ(slot->startTime, 0.5 * i);
        EXPECT_EQ(slot->frameType, kPictureKey);
        offset += slot->size;
        ASSERT_EQ(ring.ReleaseOldest(), kMediaOk);
    }
    EXPECT_EQ(ring.GetOldest(), nullptr);
    EXPECT_EQ(ring.ReleaseOldest(), kMediaNoFrame);
    // An emptied ring does not start over at 0: reading stands at 75, just behind the last frame.
    EXPECT_EQ(ring.GetReadPos(), offset);
}

TEST(Mpeg2Muxer, AppliesDefaultSizesAndRefusesBadParameters)
{
    ToolDir dir;
    CAsyncFile file;
    ASSERT_TRUE(file.Open(CFilePathPtr(CStr((dir / "sizes.mp3").c_str()))));
    struct Case {
        int32_t kind, bitRate, inputSize, bufferSize;
    };
    // The input size is one second of the stream, 128000 / 8 = 16000 bytes, and the buffer is five
    // of those, 80000. A bit rate of 0 falls back to 12500 bytes for audio and 500000 for video.
    for (Case c : {Case{kMpeg2TrackAudio, 0, 12500, 62500}, Case{kMpeg2TrackAudio, 128000, 16000, 80000},
                   Case{kMpeg2TrackAudio, 320000, 40000, 200000}, Case{kMpeg2TrackVideo, 0, 500000, 2500000}}) {
        SCOPED_TRACE(c.bitRate);
        MPEG2StreamInfo info;
        info.bitRate = c.bitRate;
        info.streamKind = kStreamKindMp3;
        MPEG2TrackParams track;
        MPEG2Muxer muxer;
        ASSERT_EQ(muxer.Init(OneTrack(&file, track, info, c.kind)), kMediaOk);
        const MPEG2TrackParams* set = muxer.GetTrackParams(0);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->buffer.inputSize, c.inputSize);
        EXPECT_EQ(set->buffer.numFrames, 5);
        EXPECT_EQ(set->buffer.outputSize, c.inputSize);
        // The fallback only affects the sizes; a bit rate of 0 stays 0 in the muxer's copy.
        EXPECT_EQ(set->info->bitRate, c.bitRate);
        EXPECT_NE(set->info, &info);  // its own copy
        EXPECT_EQ(muxer.GetTrack(0)->GetBufferSize(), c.bufferSize);
        EXPECT_EQ(muxer.GetTrack(0)->GetRingSize(), c.bufferSize + 65535);
        EXPECT_EQ(muxer.GetTrack(0)->GetMinLockSize(), c.inputSize);
        EXPECT_EQ(muxer.GetTrack(0)->GetStreamId(), kMpeg2PlainStreamId);
    }

    MPEG2StreamInfo info;
    MPEG2TrackParams track;
    MPEG2Muxer muxer;
    // Each attempt below starts from a good set-up and spoils one thing, so the result code
    // belongs to that change alone.
    MPEG2MuxerParams p = OneTrack(&file, track, info, kMpeg2TrackAudio);
    p.systemType = 1;
    EXPECT_EQ(muxer.Init(p), kMediaBadParam);
    p = OneTrack(&file, track, info, kMpeg2TrackAudio);
    p.numTracks = 2;
    EXPECT_EQ(muxer.Init(p), kMediaBadParam);
    p = OneTrack(nullptr, track, info, kMpeg2TrackAudio);
    EXPECT_EQ(muxer.Init(p), kMediaNullArg);
    p = OneTrack(&file, track, info, 3);
    EXPECT_EQ(muxer.Init(p), kMediaBadParam);
    p = OneTrack(&file, track, info, kMpeg2TrackAudio);
    // This takes effect although p is already built, because p.tracks points at track.
    track.info = nullptr;
    EXPECT_EQ(muxer.Init(p), kMediaNullArg);
    info.bitRate = INT32_MAX;
    p = OneTrack(&file, track, info, kMpeg2TrackAudio);
    EXPECT_EQ(muxer.Init(p), kMediaBadParam);
    // A refused set-up leaves it uninitialised.
    EncodedSample s;
    EXPECT_EQ(muxer.LockBuffer(&s, 0), kMediaNullArg);
    EXPECT_TRUE(file.Close());
}

TEST(Mpeg2Muxer, AnswersWithTheResultCodes)
{
    ToolDir dir;
    CAsyncFile file;
    ASSERT_TRUE(file.Open(CFilePathPtr(CStr((dir / "codes.mp3").c_str()))));
    MPEG2Muxer muxer;
    EncodedSample s;
    EXPECT_EQ(muxer.LockBuffer(&s, 0), kMediaNullArg);  // before Init
    EXPECT_EQ(muxer.UnlockBuffer(&s, 0), kMediaNullArg);

    MPEG2StreamInfo info;
    MPEG2TrackParams track;
    ASSERT_EQ(muxer.Init(OneTrack(&file, track, info, kMpeg2TrackAudio)), kMediaOk);
    EXPECT_EQ(muxer.LockBuffer(nullptr, 0), kMediaNullArg);
    EXPECT_EQ(muxer.UnlockBuffer(nullptr, 0), kMediaNullArg);
    EXPECT_EQ(muxer.LockBuffer(&s, 1), kMediaBadParam);
    EXPECT_EQ(muxer.UnlockBuffer(&s, 1), kMediaBadParam);
    EXPECT_EQ(muxer.LockBuffer(&s, -1), kMediaBadParam);

    ASSERT_EQ(muxer.LockBuffer(&s, 0), kMediaOk);
    // An empty ring lends its whole buffer, 5 * 12500 bytes.
    EXPECT_EQ(s.capacity, 62500);
    // Committing nothing succeeds but leaves the file, the queue and the write position alone.
    s.size = 0;
    EXPECT_EQ(muxer.UnlockBuffer(&s, 0), kMediaOk);
    EXPECT_EQ(file.GetLength(), 0);
    EXPECT_EQ(muxer.GetTrack(0)->GetQueuedCount(), 0);
    EXPECT_EQ(muxer.GetTrack(0)->GetWritePos(), 0);

    // One byte too many is an overflow, while a negative size is a bad parameter; neither may
    // reach the file.
    s.size = s.capacity + 1;
    EXPECT_EQ(muxer.UnlockBuffer(&s, 0), kMediaOverflow);
    EXPECT_EQ(file.GetLength(), 0);
    s.size = -1;
    EXPECT_EQ(muxer.UnlockBuffer(&s, 0), kMediaBadParam);
    EXPECT_EQ(file.GetLength(), 0);
    EXPECT_TRUE(file.Close());
}

// Frames of 417 and 418 bytes, as the MP3 encoder gives them at 128 kbps, many times
// round the ring: the file holds exactly the frames in commit order.
TEST(Mpeg2Muxer, WritesEveryFrameBackToBackInCommitOrder)
{
    ToolDir dir;
    const auto path = dir / "frames.mp3";
    CAsyncFile file;
    ASSERT_TRUE(file.Open(CFilePathPtr(CStr(path.c_str()))));
    MPEG2StreamInfo info;
    MPEG2TrackParams track;
    MPEG2Muxer muxer;
    ASSERT_EQ(muxer.Init(OneTrack(&file, track, info, kMpeg2TrackAudio)), kMediaOk);
    const MPEG2ChunkWriter* ring = muxer.GetTrack(0);
    // A default slot has offset 0, so this is the start of the ring's memory, used below to notice
    // each wrap.
    const uint8_t* dataStart = ring->GetFrameData(Mpeg2FrameSlot{});

    std::vector<uint8_t> expected;
    int32_t wraps = 0;
    for (int32_t i = 0; i < 3000; ++i) {
        EncodedSample s;
        ASSERT_EQ(muxer.LockBuffer(&s, 0), kMediaOk) << i;
        const int32_t size = i % 2 ? 418 : 417;
        ASSERT_GE(s.capacity, size);
        ASSERT_GE(s.data, dataStart);
        // The lent region has to end within the buffer size, not merely within the larger ring
        // size.
        ASSERT_LE(s.data + s.capacity, dataStart + ring->GetBufferSize());
        if (s.data == dataStart && i > 0) ++wraps;
        // Neighbouring frames start 7 apart in value, so swapped or repeated ones show up in the
        // final comparison.
        for (int32_t k = 0; k < size; ++k) s.data[k] = uint8_t(i * 7 + k);
        // Copied before the unlock, since the region may be lent again afterwards.
        expected.insert(expected.end(), s.data, s.data + size);
        s.size = size;
        s.startTime = i * 0.026;
        ASSERT_EQ(muxer.UnlockBuffer(&s, 0), kMediaOk);
        ASSERT_EQ(ring->GetQueuedCount(), 0);
    }
    // A lap ends when fewer than 12500 of the 62500 bytes are left, after about 120 frames or
    // 50100 bytes. 3000 frames thus wrap about 24 times, and 15 is a loose lower bound.
    EXPECT_GE(wraps, 15);
    // With each frame gone before the next lock, one slot in use and one free are enough.
    EXPECT_LE(ring->GetSlotCount(), 2);
    EXPECT_FALSE(muxer.HasWriteFailed());
    EXPECT_EQ(file.GetLength(), int64_t(expected.size()));
    ASSERT_TRUE(file.Close());
    // Read back only once Close has succeeded, so the bytes compared are those of the finished
    // file.
    EXPECT_TRUE(ReadBytes(path) == expected);
}
