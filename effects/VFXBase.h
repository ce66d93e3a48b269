// CVFXBase: a video effect family: loads its parameters from an item's effect and changes
// the item's picture in place at a level taken from the effect's envelope.
#pragma once

#include "foundation/Str.h"

namespace velmor {

class CSpecEffect;
class CVideoBuffer;
class CWndCore;
struct VideoFxDialogParams;

class CVFXBase {
public:
    explicit CVFXBase(const char16_t* name) : m_name(name) {}
    virtual ~CVFXBase() = default;
    CVFXBase(const CVFXBase&) = delete;
    CVFXBase& operator=(const CVFXBase&) = delete;

    virtual int Attach(CSpecEffect* effect) = 0;
    virtual int Reset() = 0;
    virtual int SaveParams(CSpecEffect* effect) = 0;
    virtual int LoadParams(const CSpecEffect* effect) = 0;
    virtual int HasSettingsDialog() = 0;
    // No points, default 100, value steps 1000.
    virtual int SetDefaultEnvelope(CSpecEffect* effect);
    // "Effect Level: %0.1f%%" with the level when asked, else "Effect Level".
    virtual int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text);
    // A family with a dialog answers a new, not yet created dialog of its own class over
    // this instance's record (through the dialog layer's hook); the others null.
    virtual CWndCore* CreateSettingsDialog(const VideoFxDialogParams& params);
    // level 0..100 percent; time in seconds on the effect's range.
    virtual int Transform(CVideoBuffer*, float, double) { return 0; }

    const CStr& GetName() const { return m_name; }

private:
    CStr m_name;
};

}  // namespace velmor
