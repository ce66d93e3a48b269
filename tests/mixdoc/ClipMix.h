// The part of a mix the clipboard tests copy, built alike by the tests and by their peer
// process: a scratch root holding a copy of one picture lane of a mix with two items.
#pragma once

#include "TestNode.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"

namespace velmor {

inline constexpr const char16_t* kClipMixPaths[2] = {u"/media/shots/first take.mov", u"/media/shots/zweite Aufnahme.mov"};

inline SpecRef<CSpecTimeline> BuildClipPart()
{
    SpecRef<CSpecTimeline> mix(CSpecTimeline::New(kSpecDocMix));
    mix->AddLane(kSpecLaneAudio)->AddItem(kSpecMediaAudio, CStr(u"/media/bed.wav"), 0.0, 0.0, 30.0, 0.0);
    CSpecLane* pictures = mix->AddLane(kSpecLaneVideo);
    pictures->AddItem(kSpecMediaVideo, CStr(kClipMixPaths[0]), 12.0, 1.0, 4.0, 0.0);
    pictures->AddItem(kSpecMediaVideo, CStr(kClipMixPaths[1]), 16.0, 0.5, 2.5, 0.0);
    SpecRef<CSpecTimeline> part(CSpecTimeline::New(kSpecDocMix));
    part->AddLane(kSpecLaneVideo, pictures, true, false, nullptr);
    return part;
}

}  // namespace velmor
