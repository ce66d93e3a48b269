// CAudioReader: the reading side of a complete audio parse job, for the mixer. Any range
// of the cached audio is served from blocks of 64000 frames that the audio cache loader
// chain reads ahead of the play position and frees after 2 s unused; a block not in
// memory plays as silence and is never waited for. Renders read the file directly.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/DaisyChain.h"

namespace velmor {

class CAudioBuffer;
class CAudioParseJob;

class CAudioReader {
public:
    static constexpr int32_t kBlockFrames = 64000;
    // Frames requested around a range, and read ahead of it in the direction of play.
    static constexpr int32_t kMarginFrames = 5000;
    static constexpr int32_t kReadAheadFrames = 88200;
    // A loaded block unused this long is freed.
    static constexpr double kKeepSeconds = 2.0;
    static constexpr double kPurgeInterval = 0.5;

    // Appends frames frames of the cached audio from position (44100 Hz; a negative one
    // reads from 0) to dest, which is planar float of 2 channels. Silence for what is
    // not in memory, past the end, or while the job is not complete; with reverse the
    // appended frames play backwards. request marks the blocks used and queues what is
    // missing; direct reads the file on the spot instead (renders). Always 1. Warm, it
    // makes no heap call unless direct is set.
    static int FillBuffer(CAudioParseJob& job, int32_t position, CAudioBuffer& dest, int32_t frames, bool reverse,
                          bool request, bool direct);
    // Marks the blocks of [first, last) (with a margin) as used and queues the missing
    // ones and those ahead of play. 1 when every block of the range is in memory, or the
    // job is not complete; 0 otherwise.
    static int RequestBlocks(CAudioParseJob& job, int32_t first, int32_t last, bool reverse);
    // count frames from frame as a new interleaved 16-bit block (silence past the end);
    // null on a read error or without cached audio.
    static CAudioBuffer* ReadDirect(CAudioParseJob& job, int32_t frame, int32_t count);
    // Loads one block, called with the job lock held; the file is read without it. 1
    // when this call loaded it.
    static int LoadBlock(CAudioParseJob& job, int32_t index, double now);
    // The block holding frame (negative frames as 0) and the offset in it; -1 at or past
    // the end of the cached audio.
    static int32_t BlockOf(CAudioParseJob& job, int32_t frame, int32_t* offset);
    // The job's step on the loader chain: the tempo after a change of the media record,
    // one block from the load list, and every 0.5 s the purge of unused blocks.
    static void Process(CAudioParseJob& job, DaisyJobCtx& ctx);

    // The table for the job's cached audio, all blocks unloaded (the job lock held).
    static void AllocBlocks(CAudioParseJob& job);
    // Frees every block and empties the table and both lists (the job lock held).
    static void FreeBlocks(CAudioParseJob& job);

    // Diagnostics: the queued block indexes in load order, whether a block is in memory,
    // and the blocks played as silence for being absent since the job was made.
    static std::vector<int32_t> GetQueuedBlocks(CAudioParseJob& job);
    // No block queued and none being read (a block leaves the queue before its read).
    static bool IsLoaderIdle(CAudioParseJob& job);
    static bool IsBlockLoaded(CAudioParseJob& job, int32_t index);
    static int64_t GetCacheMisses(CAudioParseJob& job);

private:
    // Queues a missing block once; a block loaded or queued already is only marked used.
    // True when the block is in memory.
    static bool TouchBlock(CAudioParseJob& job, int32_t index, double now);
};

}  // namespace velmor
