// CMenuBar: the main window's menu band across the top in the skin's band colour; its
// mode follows the kind of the active document (1 none, 2 mix, 3 web page).
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"

namespace velmor {

// What the menu bar and the toolbar ask the frame about a command's state.
class CCommandStateQuery {
public:
    virtual ~CCommandStateQuery() = default;
    virtual int32_t QueryCommandState(int32_t commandId) = 0;
};

class CMenuBar : public CGrob {
public:
    static constexpr int32_t kHeight = 24;

    CMenuBar(CGrob* parent, CCommandStateQuery* query);

    void SetMode(int32_t mode);
    int32_t GetMode() const { return m_mode; }

    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    CCommandStateQuery* m_query;
    int32_t m_mode = 1;
};

}  // namespace velmor
