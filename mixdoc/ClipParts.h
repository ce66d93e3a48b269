// ClipParts: the clip of a single-clip document (the clip-editing window's document):
// its first audio lane and item and its first picture lane and item. The accessors read
// the clip item of the side asked for, or the first present one (audio side first).
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CBeatGrid;
class CSpecLane;
class CSpecTimeline;
class CSpecTrack;

struct ClipParts {
    CSpecTimeline* root = nullptr;
    CSpecLane* audioLane = nullptr;    // lane type 0
    CSpecLane* pictureLane = nullptr;  // lane type 1 or 2
    CSpecTrack* audioItem = nullptr;
    CSpecTrack* pictureItem = nullptr;
};

// Sides of the clip.
enum : int32_t {
    kClipFirst = -1,   // the first present item, audio side first
    kClipAudio = 0,
    kClipPicture = 1,
};

CSpecTrack* ClipParts_GetItem(const ClipParts& parts, int32_t side = kClipFirst);

// Empty texts and zeros without a clip item.
CStr ClipParts_GetPath(const ClipParts& parts, int32_t side = kClipFirst);
CStr ClipParts_GetFileName(const ClipParts& parts, int32_t side = kClipFirst);
CStr ClipParts_GetFolder(const ClipParts& parts, int32_t side = kClipFirst);
double ClipParts_GetMediaIn(const ClipParts& parts, int32_t side = kClipFirst);
double ClipParts_GetMediaOut(const ClipParts& parts, int32_t side = kClipFirst);
double ClipParts_GetMediaLength(const ClipParts& parts, int32_t side = kClipFirst);
float ClipParts_GetRate(const ClipParts& parts, int32_t side = kClipFirst);
bool ClipParts_IsMuted(const ClipParts& parts, int32_t side = kClipFirst);
float ClipParts_GetRangeLow(const ClipParts& parts, int32_t side = kClipFirst);
float ClipParts_GetRangeHigh(const ClipParts& parts, int32_t side = kClipFirst);
float ClipParts_GetPan(const ClipParts& parts, int32_t side = kClipFirst);
CBeatGrid* ClipParts_GetBeatGrid(const ClipParts& parts);

// The tempo of the audio clip's beat grid: 120 without grid, -1 without audio clip.
float ClipParts_GetBpm(const ClipParts& parts);
// The tempo times the clip's rate factor.
float ClipParts_GetEffectiveBpm(const ClipParts& parts);
// The beat at a media time as a float: the number of the beat at or before it on the
// tempo's grid from the media start, plus the fraction of the way to the next beat. -1
// without beat grid.
double ClipParts_GetBeatInfoAt(const ClipParts& parts, double time);

// The setters forward to the clip item and tell whether it exists.
bool ClipParts_SetRate(const ClipParts& parts, float rate, int32_t side = kClipFirst);
bool ClipParts_SetMuted(const ClipParts& parts, bool muted, int32_t side);
bool ClipParts_SetMutedFirst(const ClipParts& parts, bool muted);
bool ClipParts_SetRangeLow(const ClipParts& parts, float volume, int32_t side = kClipFirst);
bool ClipParts_SetRangeHigh(const ClipParts& parts, float bound, int32_t side = kClipFirst);
bool ClipParts_SetPan(const ClipParts& parts, float pan, int32_t side = kClipFirst);
// The item's flag (the audio item's is preserve pitch; event 55).
bool ClipParts_SetItemFlag(const ClipParts& parts, int32_t flag, int32_t side = kClipAudio);

}  // namespace velmor
