/*
 * Copies a slide show into a mix at the mix's play position, and keeps the pointer through which
 * the mixing window is reached. The content passes through an intermediate document, so the two
 * documents are locked one after the other and not together.
 */
#include "editors/SlideShowMix.h"

#include <new>

#include "engine/Timeline.h"
#include "foundation/Exceptions.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeline.h"
#include "shell/ProgressDlg.h"

namespace velmor {
namespace {

CSlideShowMixTarget* g_target = nullptr;

}  // namespace

void SlideShowMix_Connect(CSlideShowMixTarget* target) { g_target = target; }

CSlideShowMixTarget* SlideShowMix_GetTarget() { return g_target; }

bool SlideShowMix_Send(CTimeline* slideShow, CSpecTimeline* target, WindowId owner)
{
    // A null target also casts to null, so the check below covers both a missing target and one of
    // another type.
    CTimeline* mix = dynamic_cast<CTimeline*>(target);
    if (!slideShow || !mix) return false;
    const double start = mix->GetPlayPosition();

    CSpecTimeline* copy = CSpecTimeline::New(kSpecDocMix);
    if (!copy) return false;
    double end = 0.0;
    {
        // One document's sections at a time: the slide show's while copying.
        CSpecLock lock(kSpecLockBoth, slideShow);
        CProgressDlg wait(owner, CStr(u"Please Wait..."), true, false, false);
        wait.SetTitle(CStr(u"Preparing Mix"));
        wait.SetText(CStr(u"Please Wait..."));
        copy->CopyFrom(slideShow);
        end = slideShow->GetContentEnd();
    }
    bool merged = false;
    try {
        CSpecLock lock(kSpecLockBoth, mix);
        SpecMergeOptions options;
        options.crossfadeItems = 1;
        merged = mix->MergeFrom(copy, nullptr, options, start) == 1;
    } catch (const CExcptFile&) {
        // Cancelled in the merge's progress: the mix took none of the lanes.
        merged = false;
    } catch (const std::bad_alloc&) {
        merged = false;
    }
    copy->Release();
    // Moves only after a successful merge: from 30.0, with content ending at 120.0, the position
    // becomes 150.0.
    if (merged) mix->SetPlayPosition(start + end);
    return merged;
}

}  // namespace velmor
