/*
 * Gives access to a clip made of an audio item and a picture item, either of which may be null.
 * Most getters go through Read and the setters through Write; both let ClipParts_GetItem choose
 * the item, so a missing one yields a neutral value or false. The tempo and beat position
 * functions look at the audio item alone. ClipParts_GetBeatInfoAt is the one with real arithmetic,
 * done while holding the grid's lock.
 */
#include "mixdoc/ClipParts.h"

#include <cmath>

#include "analysis/BeatGrid.h"
#include "mixdoc/SpecTimeFrame.h"
#include "mixdoc/SpecTrack.h"

namespace velmor {
namespace {

// The type of none fixes the return type, so a caller writes 1.0f for a float and 0.0 for a
// double. The getter runs only on an existing item and needs no null check.
template <class T, class Get>
T Read(const ClipParts& parts, int32_t side, T none, Get get)
{
    const CSpecTrack* item = ClipParts_GetItem(parts, side);
    return item ? get(item) : none;
}

// True means that an item was there to receive the call, not that its value changed.
template <class Set>
bool Write(const ClipParts& parts, int32_t side, Set set)
{
    CSpecTrack* item = ClipParts_GetItem(parts, side);
    if (!item) return false;
    set(item);
    return true;
}

}  // namespace

// A request for the audio or the picture side does not fall back to the other and may give null.
// Another side value takes the audio item if there is one, else the picture.
CSpecTrack* ClipParts_GetItem(const ClipParts& parts, int32_t side)
{
    if (side == kClipAudio) return parts.audioItem;
    if (side == kClipPicture) return parts.pictureItem;
    return parts.audioItem ? parts.audioItem : parts.pictureItem;
}

CStr ClipParts_GetPath(const ClipParts& parts, int32_t side)
{
    return Read(parts, side, CStr(), [](const CSpecTrack* i) { return i->GetPath(); });
}

CStr ClipParts_GetFileName(const ClipParts& parts, int32_t side)
{
    return Read(parts, side, CStr(), [](const CSpecTrack* i) { return i->GetFileName(); });
}

CStr ClipParts_GetFolder(const ClipParts& parts, int32_t side)
{
    return Read(parts, side, CStr(), [](const CSpecTrack* i) { return i->GetFolder(); });
}

double ClipParts_GetMediaIn(const ClipParts& parts, int32_t side)
{
    return Read(parts, side, 0.0, [](const CSpecTrack* i) { return i->GetMediaIn(); });
}

double ClipParts_GetMediaOut(const ClipParts& parts, int32_t side)
{
    return Read(parts, side, 0.0, [](const CSpecTrack* i) { return i->GetMediaOut(); });
}

// Measured in media time, without the rate: in 2.5 and out 10 give 7.5 at whatever speed the clip
// plays.
double ClipParts_GetMediaLength(const ClipParts& parts, int32_t side)
{
    return Read(parts, side, 0.0, [](const CSpecTrack* i) { return i->GetMediaOut() - i->GetMediaIn(); });
}

float ClipParts_GetRate(const ClipParts& parts, int32_t side)
{
    return Read(parts, side, 1.0f, [](const CSpecTrack* i) { return i->GetRate(); });
}

bool ClipParts_IsMuted(const ClipParts& parts, int32_t side)
{
    return Read(parts, side, false, [](const CSpecTrack* i) { return i->IsMuted(); });
}

float ClipParts_GetRangeLow(const ClipParts& parts, int32_t side)
{
    return Read(parts, side, 0.0f, [](const CSpecTrack* i) { return i->GetRangeLow(); });
}

float ClipParts_GetRangeHigh(const ClipParts& parts, int32_t side)
{
    return Read(parts, side, 0.0f, [](const CSpecTrack* i) { return i->GetRangeHigh(); });
}

float ClipParts_GetPan(const ClipParts& parts, int32_t side)
{
    return Read(parts, side, 0.0f, [](const CSpecTrack* i) { return i->GetPan(); });
}

CBeatGrid* ClipParts_GetBeatGrid(const ClipParts& parts)
{
    const CSpecTrack* item = ClipParts_GetItem(parts);
    return item ? item->GetBeatGrid() : nullptr;
}

float ClipParts_GetBpm(const ClipParts& parts)
{
    return parts.audioItem ? parts.audioItem->GetBpm() : -1.0f;
}

// The tempo as heard at the playing rate: 120 at rate 1.25 gives 150.
float ClipParts_GetEffectiveBpm(const ClipParts& parts)
{
    return parts.audioItem ? parts.audioItem->GetBpm() * parts.audioItem->GetRate() : -1.0f;
}

// Returns a beat number with a fraction for the way to the next beat, or -1 without a grid. It
// tries the marked beats first, then counts back from the first grid beat, and last uses evenly
// spaced periods.
double ClipParts_GetBeatInfoAt(const ClipParts& parts, double time)
{
    CBeatGrid* grid = parts.audioItem ? parts.audioItem->GetBeatGrid() : nullptr;
    if (!grid) return -1.0;
    const int64_t position = std::llround(SpecTime_Clamp(time) * kBeatSampleRate);
    // Held until the return, because the indexes found below are only good while the beat list
    // stays unchanged.
    CCritLock lock(grid->GetLock());
    // Converted from seconds to samples, the unit of the beat positions.
    const double period = grid->GetBeatPeriod() * kBeatSampleRate;
    // The grid's own numbers between its marked beats, extended at the tempo outside them.
    const int32_t at = grid->FindBeat(SpecTime_Clamp(time));
    if (at >= 0) {
        const BeatEntry beat = grid->GetBeat(at);
        if (beat.onGrid && beat.position <= position) {
            // The result is used as an index into the beats, negative when no further one exists.
            const int32_t next = grid->GetBeatPos(at + 1);
            if (next >= 0) {
                const BeatEntry after = grid->GetBeat(next);
                // Beat 8 at 1000 with the next at 3000 puts position 1500 at 8.25.
                return double(beat.number) + double(position - beat.position) / double(after.position - beat.position);
            }
            // Past the last beat the tempo carries on: beat 20 at 10000 with a period of 500 puts
            // 11000 at 22.
            return double(beat.number) + double(position - beat.position) / period;
        }
        // Reached when the beat found is off the grid or lies after the position. With beat 1 at
        // 1000 and a period of 500, position 250 gives -0.5.
        const BeatEntry first = grid->GetBeat(grid->GetFirstGridBeat());
        if (first.onGrid) return double(first.number) - double(first.position - position) / period;
    }
    // No marked beats: periods of the tempo counted from the media start.
    int64_t before = 0, after = 0;
    grid->GetBeatsAround(position, before, after);
    // An empty interval would divide by zero below.
    if (after <= before) return 0.0;
    // Rounded because whole-sample positions seldom divide evenly by the period. With a period of
    // 500, a beat at 4000 has index 8, and position 4250 before a beat at 4500 gives 8.5.
    const double index = period > 0.0 ? std::round(double(before) / period) : 0.0;
    return index + double(position - before) / double(after - before);
}

bool ClipParts_SetRate(const ClipParts& parts, float rate, int32_t side)
{
    return Write(parts, side, [rate](CSpecTrack* i) { i->SetRate(rate, false); });
}

bool ClipParts_SetMuted(const ClipParts& parts, bool muted, int32_t side)
{
    return Write(parts, side, [muted](CSpecTrack* i) { i->SetMuted(muted); });
}

bool ClipParts_SetMutedFirst(const ClipParts& parts, bool muted) { return ClipParts_SetMuted(parts, muted, kClipFirst); }

bool ClipParts_SetRangeLow(const ClipParts& parts, float volume, int32_t side)
{
    return Write(parts, side, [volume](CSpecTrack* i) { i->SetRangeLow(volume); });
}

bool ClipParts_SetRangeHigh(const ClipParts& parts, float bound, int32_t side)
{
    return Write(parts, side, [bound](CSpecTrack* i) { i->SetRangeHigh(bound); });
}

bool ClipParts_SetPan(const ClipParts& parts, float pan, int32_t side)
{
    return Write(parts, side, [pan](CSpecTrack* i) { i->SetPan(pan); });
}

bool ClipParts_SetItemFlag(const ClipParts& parts, int32_t flag, int32_t side)
{
    return Write(parts, side, [flag](CSpecTrack* i) { i->SetAudioFlag(flag); });
}

}  // namespace velmor
