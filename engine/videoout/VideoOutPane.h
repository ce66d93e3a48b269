// CVideoOutPane: the Video Output pane of the main frame, where the playing mix's
// picture goes; for now a black area that keeps its active state and names no source.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "toolkit/Grob.h"

namespace velmor {

class CVideoOutPane : public CGrob {
public:
    explicit CVideoOutPane(CGrob* parent);

    // 1 shown full screen, 2 full screen with the controls hidden, 0 in its pane.
    void SetActive(int32_t active) { m_active = active; }
    int32_t GetActive() const { return m_active; }
    // The name of what the pane shows; empty while nothing plays.
    const CStr& GetSourceName() const { return m_sourceName; }

    void SetDisplayState(int32_t state) override { SetActive(state); }
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    int32_t m_active = 0;
    CStr m_sourceName;
};

}  // namespace velmor
