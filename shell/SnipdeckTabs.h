// CSnipdeckTabs: the clip-editor tab panel of the Snipdeck pane; it holds no editor tab
// yet and stores an empty tab list.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"

namespace velmor {

class CSnipdeckTabs : public CGrob {
public:
    explicit CSnipdeckTabs(CGrob* parent);

    int32_t GetTabCount() const { return 0; }
    int32_t GetSelected() const { return -1; }

    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
};

}  // namespace velmor
