// CGrobTimeDisplay: the play position of a player as text, read on the ticks through an
// owner that hands out the player's transport.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "toolkit/Grob.h"

namespace velmor {

class CPlayerCtrl;

class CTimeDisplayOwner {
public:
    // The transport with one reference added, or null.
    virtual CPlayerCtrl* GetDisplayTransport() = 0;

protected:
    ~CTimeDisplayOwner() = default;
};

class CGrobTimeDisplay : public CGrob {
public:
    // Mode 1 shows minutes, seconds and milliseconds.
    CGrobTimeDisplay(CGrob* parent, int32_t mode, CTimeDisplayOwner* owner);

    int32_t GetMode() const { return m_mode; }
    // Reads the position now; the text changes only when the position did.
    void Refresh();
    const CStr& GetShown() const { return m_shown; }

    // One chunk holding the mode.
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnTick(const CGrobTickInfo& tick) override;

private:
    int32_t m_mode;
    CTimeDisplayOwner* m_owner;
    double m_position = -1.0;
    CStr m_shown;
};

}  // namespace velmor
