// CSpecListener and CSpecEvent: how views, engines and the document objects themselves
// learn of changes in a mix document, and the table of event codes.
#pragma once

#include <cstdint>

namespace velmor {

class CSpecObject;

// Event codes. Codes 16 to 18, 24 to 27, 41, 43 to 45, 50 and 74 travel through the same
// channel but are sent by the playable timeline and the views; 46 to 49 are unused.
enum : int32_t {
    kSpecEvtAttach = 1,            // delivered once by a constructor to its own OnEvent
    kSpecEvtDocRebuilt = 2,        // root
    kSpecEvtDocRestored = 3,       // root: replaced by an undo or redo step
    kSpecEvtZoom = 4,
    kSpecEvtRateFactor = 5,
    kSpecEvtClipLoad = 6,
    kSpecEvtClipReversed = 7,
    kSpecEvtRanges = 8,            // mix range, loop region or selection range
    kSpecEvtOutputLevel = 9,
    kSpecEvtOutputLevelBound = 10,
    kSpecEvtLevel2 = 11,
    kSpecEvtLevel2Bound = 12,
    kSpecEvtAudioMuted = 13,
    kSpecEvtPictureMuted = 14,
    kSpecEvtMasterPan = 15,
    kSpecEvtSnapToGrid = 19,
    kSpecEvtEnvFollowItems = 20,
    kSpecEvtItemFadeDefault = 21,
    kSpecEvtRootSwitch22 = 22,
    kSpecEvtFrameSize = 23,
    kSpecEvtLaneAssigned = 28,
    kSpecEvtLaneRemoved = 29,
    kSpecEvtLaneAdded = 30,
    kSpecEvtLaneBodyLoaded = 31,
    kSpecEvtLaneSolo = 32,
    kSpecEvtLaneOutsideSel = 33,
    kSpecEvtLaneBeatSync = 34,
    kSpecEvtLaneCollage = 35,
    kSpecEvtLaneOnTop = 36,
    kSpecEvtLaneVolume = 37,
    kSpecEvtLaneVolumeBound = 38,
    kSpecEvtLaneMute = 39,
    kSpecEvtLanePan = 40,
    kSpecEvtLaneNumber = 42,
    kSpecEvtLaneMinHeight = 43,
    kSpecEvtLaneMaxHeight = 44,
    kSpecEvtLaneDefaultHeight = 45,
    kSpecEvtItemAssigned = 51,
    kSpecEvtItemRemoved = 52,
    kSpecEvtItemAdded = 53,
    kSpecEvtItemReversed = 54,
    kSpecEvtItemAudio = 55,
    kSpecEvtItemMoved = 56,
    kSpecEvtItemVolume = 57,
    kSpecEvtItemMuted = 58,
    kSpecEvtItemPan = 59,
    kSpecEvtItemRate = 60,
    kSpecEvtItemPlacement = 61,
    kSpecEvtItemCollage = 62,
    kSpecEvtItemOnTop = 63,
    kSpecEvtItemMediaRange = 64,
    kSpecEvtItemMediaFacts = 65,
    kSpecEvtItemRebound = 66,
    kSpecEvtEffectAssigned = 67,
    kSpecEvtEffectRemoved = 68,
    kSpecEvtEffectParams = 69,
    kSpecEvtEffectRange = 70,
    kSpecEvtEffectPriority = 71,
    kSpecEvtEffectMuted = 72,
    kSpecEvtEffectSwitch = 73,
    kSpecEvtEnvAssigned = 75,
    kSpecEvtEnvCopied = 76,
    kSpecEvtEnvEnabled = 77,
    kSpecEvtEnvPoints = 78,
    kSpecEvtTrackFx = 79,
    kSpecEvtSelected = 80,
    kSpecEvtGroup = 81,
    kSpecEvtLocked = 82,
    kSpecEvtTextAssigned = 83,
    kSpecEvtTextChanged = 84,
    kSpecEvtPresetLoaded = 85,
    kSpecEvtPresetDuration = 86,
    kSpecEvtPresetCrossfade = 87,
    kSpecEvtPresetMode = 88,
    kSpecEvtPresetSlots = 89,
};

// Subscriptions are kept per code, so every code stays below this.
inline constexpr int32_t kSpecEventCount = 90;

// What a listener receives: the code and the object the event is about.
struct CSpecEvent {
    int32_t code;
    CSpecObject* source;
};

// Where a listener runs. Model and engine listeners run synchronously on the sending
// thread; UI listeners run on the UI thread, to which events from other threads are
// posted in order (see CSpecUiPoster).
enum class SpecAffinity : int32_t { Direct = 0, Ui = 1 };

class CSpecListener {
public:
    explicit CSpecListener(SpecAffinity affinity = SpecAffinity::Direct) : m_affinity(affinity) {}
    CSpecListener(const CSpecListener&) = delete;
    CSpecListener& operator=(const CSpecListener&) = delete;

    SpecAffinity GetAffinity() const { return m_affinity; }

    virtual void OnSpecEvent(const CSpecEvent* event) = 0;

protected:
    // A UI listener's calls still waiting in the poster's queue are dropped with it.
    ~CSpecListener();

private:
    SpecAffinity m_affinity;
};

// Declared here, implemented by the window layer: carries events sent on other threads
// to UI listeners on the UI thread.
class CSpecUiPoster {
public:
    virtual bool IsUiThread() = 0;
    // Queues listener->OnSpecEvent(event) for the UI thread, behind the calls queued
    // before. A reference was added to event.source for the poster, which releases it
    // once the call ran or was dropped.
    virtual void Post(CSpecListener* listener, const CSpecEvent& event) = 0;
    // Drops every queued call of the listener; called from its destructor.
    virtual void Cancel(CSpecListener* listener) = 0;

protected:
    ~CSpecUiPoster() = default;
};

// Registers the poster (null to unregister). Without one every listener is called
// directly on the sending thread.
void SpecListener_SetUiPoster(CSpecUiPoster* poster);
CSpecUiPoster* SpecListener_GetUiPoster();

}  // namespace velmor
