// The layout record of a mix being built from media files: the chosen gap, still length
// and fade shape, and per kind of lane the chain of items placed so far on its two sets
// of lanes (A and B), so that items alternate between them while following in time.
#pragma once

#include <cstdint>

namespace velmor {

class CSpecLane;
class CSpecTimeline;
class CSpecTrack;

struct SpecPlacementChain {
    CSpecLane* lanes[2] = {nullptr, nullptr};  // set A, set B; made on first use
    double end = 0.0;                          // of the last item placed on either
    CSpecTrack* last = nullptr;
    double lastOverlap = 0.0;
};

enum : int32_t {
    kPlaceAudio = 0,       // audio files
    kPlaceVideo = 1,       // videos without sound
    kPlaceStill = 2,       // still pictures
    kPlaceMovieAudio = 3,  // the sound of videos with sound
    kPlaceMoviePicture = 4,
    kPlaceChainCount = 5,
};

struct SpecPlacement {
    CSpecTimeline* root = nullptr;
    double overlap = 0.0;      // negative: crossfades
    double stillLength = 5.0;
    int32_t fadeShape = 0;
    int32_t alternate = 0;
    SpecPlacementChain chains[kPlaceChainCount];
    int32_t set = 0;           // 0: A, 1: B
};

}  // namespace velmor
