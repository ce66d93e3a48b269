// What a playable timeline asks of its owner and of the subsystems above the engine:
// the owner interface, the key the video view holds of a source, and the services of
// the shell and the web services, connected at program start.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CTimeline;
class CPlayerCtrl;
struct PlayerKey;

class CTimelineOwner {
public:
    virtual int OnPlayerKey(const PlayerKey& key) = 0;
    virtual void GetName(CStr& name) = 0;

protected:
    ~CTimelineOwner() = default;
};

// A source of the video view: hands out the source's transport with a reference added.
class CVideoSourceKey {
public:
    virtual CPlayerCtrl* GetPlayerCtrl() = 0;

protected:
    ~CVideoSourceKey() = default;
};

// The missing-files dialog over a loaded mix: listed tells whether it found any file
// missing; the result is the dialog's (0 = cancelled), 1 when nothing was listed.
using TimelineMissingFilesHook = int (*)(CTimeline* mix, const CStr& fileName, int32_t* listed);
// The upload services: bring the configuration up to date, the play-length limit in
// seconds (with its text), and the upload dialog for a mix.
struct TimelineUploadHooks {
    void (*checkConfig)() = nullptr;
    double (*getPlayLengthLimit)(CStr& text) = nullptr;
    int (*openUploadDialog)(CTimeline* mix, const CStr& mediaPath, int32_t targetId, uintptr_t parent) = nullptr;
};
// The render dialog of a mix: negative time renders the play range, else a still frame.
using TimelineRenderDialogHook = int (*)(CTimeline* mix, const CStr& title, uintptr_t owner, double stillTime);

// Program start connects these; without them nothing is missing, uploads are refused
// and no render dialog opens.
void Timeline_SetMissingFilesHook(TimelineMissingFilesHook hook);
void Timeline_SetUploadHooks(const TimelineUploadHooks& hooks);
void Timeline_SetRenderDialogHook(TimelineRenderDialogHook hook);

}  // namespace velmor
