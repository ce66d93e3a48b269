// CAFXBase: an audio effect instance: one installed plug-in run over the mixer's blocks,
// its processed signal mixed with the unprocessed one at the effect's level.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "foundation/WaveFormat.h"

namespace velmor {

class CAudioBuffer;
class CLadspaInstance;
class CSpecEffect;

// Catalogue kinds of audio effects.
inline constexpr int32_t kAudioFxKindFilter = 1;
inline constexpr int32_t kAudioFxKindParams = 2;  // parameters as 32-bit values

class CAFXBase {
public:
    CAFXBase(const char16_t* name, int32_t kind) : m_name(name), m_kind(kind) {}
    virtual ~CAFXBase() = default;
    CAFXBase(const CAFXBase&) = delete;
    CAFXBase& operator=(const CAFXBase&) = delete;

    // Builds the instance for the block format and loads the effect's parameters.
    virtual int Attach(const WaveFormat& format, CSpecEffect* effect) = 0;
    // Clears the plug-in's running state; returns 1.
    virtual int Reset() = 0;
    virtual int SaveParams(CSpecEffect* effect) = 0;
    virtual int LoadParams(const CSpecEffect* effect) = 0;
    // Processes the block in place at the level (percent); nonzero on success.
    virtual int Process(CAudioBuffer& block, double time, float level) = 0;
    // The plug-in instance whose parameter pages are shown; null before Attach.
    virtual CLadspaInstance* GetFilter() = 0;
    // Flat 100 %, value steps 1000.
    virtual int SetDefaultEnvelope(CSpecEffect* effect);
    // "Effect Level: %0.1f%%" with the level when asked, else "Effect Level".
    virtual int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text);

    const CStr& GetName() const { return m_name; }
    int32_t GetKind() const { return m_kind; }

private:
    CStr m_name;
    int32_t m_kind;
};

}  // namespace velmor
