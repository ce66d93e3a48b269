// What "Send To Mix" of the slide-show editor needs of the Mixing Window, which lives
// above the editors: the program's start connects its window through this interface.
#pragma once

#include <vector>

#include "foundation/Str.h"
#include "platform/post/WindowPost.h"

namespace velmor {

class CSpecTimeline;
class CTimeline;

class CSlideShowMixTarget {
public:
    // Whether the Mixing Window's active tab is a mix.
    virtual bool IsMixActive() = 0;
    // Creates and activates a new empty mix; false when none could be made.
    virtual bool NewMix() = 0;
    // The active mix with a reference added, or null.
    virtual CSpecTimeline* GetActiveMix() = 0;
    // Every open mix, each with a reference added.
    virtual void GetOpenMixes(std::vector<CSpecTimeline*>& list) = 0;
    // The name a mix's tab shows.
    virtual CStr GetMixTitle(const CSpecTimeline* mix) = 0;
    virtual bool ActivateMix(const CSpecTimeline* mix) = 0;

protected:
    ~CSlideShowMixTarget() = default;
};

// Null until connected, and while the program has no Mixing Window.
void SlideShowMix_Connect(CSlideShowMixTarget* target);
CSlideShowMixTarget* SlideShowMix_GetTarget();

// Puts a copy of the slide show's content into the mix at the mix's play position and
// moves that position to the content's end; the slide show stays as it was. The wait
// dialog is owned by owner. False when the target is no playable mix.
bool SlideShowMix_Send(CTimeline* slideShow, CSpecTimeline* target, WindowId owner);

}  // namespace velmor
