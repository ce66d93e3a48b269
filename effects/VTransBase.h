// CVTransBase: a video transition family: loads its parameters from an item's effect and
// blends the item's picture (frame A) in from the picture beneath it (frame B).
#pragma once

#include "foundation/Str.h"

namespace velmor {

class CSpecEffect;
class CVideoBuffer;
class CWndCore;

class CVTransBase {
public:
    explicit CVTransBase(const char16_t* name) : m_name(name) {}
    virtual ~CVTransBase() = default;
    CVTransBase(const CVTransBase&) = delete;
    CVTransBase& operator=(const CVTransBase&) = delete;

    virtual int Attach(CSpecEffect* effect) = 0;
    virtual int Reset() = 0;
    virtual int SaveParams(CSpecEffect* effect) = 0;
    virtual int LoadParams(const CSpecEffect* effect) = 0;
    virtual int HasSettingsDialog() = 0;
    // A new settings dialog over the parent, not yet created; null without one.
    virtual CWndCore* CreateSettingsDialog(CWndCore*) { return nullptr; }
    // The output frame with one reference for the caller, or null.
    virtual CVideoBuffer* Transform(CVideoBuffer*, CVideoBuffer*, double, double, double) { return nullptr; }

    const CStr& GetName() const { return m_name; }

private:
    CStr m_name;
};

}  // namespace velmor
