// CMediaMgrPanel: a panel of the media browser's media manager: the item it shows, a
// second item it keeps, and its list of id-tagged strings, stored with the panel.
#pragma once

#include <cstdint>

#include "foundation/FilePath.h"
#include "shell/idstrarray/IdStrArray.h"
#include "toolkit/Grob.h"

namespace velmor {

class CMediaMgrPanel : public CGrob {
public:
    explicit CMediaMgrPanel(CGrob* parent);

    void SetCurrentItem(const CFilePathPtr& item) { m_current = item; }
    void SetSecondItem(const CFilePathPtr& item) { m_second = item; }
    const CFilePathPtr& GetSecondItem() const { return m_second; }
    CIdStrArray& GetStrings() { return m_strings; }

    // Fills the invalid part with the panel's vertical gradient.
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void SetPlacement(const CRectV& rect) override;
    // One chunk holding the string list.
    int32_t Serialize(CBinArchive& archive) override;

private:
    friend void MediaMgr_GetCurrentItem(const CMediaMgrPanel& panel, CFilePathPtr& item);

    CFilePathPtr m_current;
    CFilePathPtr m_second;
    CIdStrArray m_strings{0};
};

// A shared copy of the panel's current item.
void MediaMgr_GetCurrentItem(const CMediaMgrPanel& panel, CFilePathPtr& item);

}  // namespace velmor
