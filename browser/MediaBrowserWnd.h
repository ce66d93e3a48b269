// CMediaBrowserWnd: the Media Browser pane: the "Explorer", "Scan" and "Recent Files"
// pages in a tab strip and the preview player. The Explorer page goes to a path; the
// other pages are still empty and the preview never plays.
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/Grob.h"
#include "toolkit/GrobTabs.h"

namespace velmor {

class CExplorerTab;

class CMediaBrowserWnd : public CGrob {
public:
    explicit CMediaBrowserWnd(CGrob* parent);
    ~CMediaBrowserWnd() override;

    CGrobTabs& GetTabs() { return m_tabs; }
    // The first tab's page.
    CExplorerTab* GetExplorer() const { return m_explorer; }
    bool IsPreviewPlaying() const { return false; }
    // Whether the preview plays that media file.
    bool IsPreviewPlaying(const CStr& /*path*/) const { return false; }
    void StopPreview() {}

    void SetPlacement(const CRectV& rect) override;
    int32_t Serialize(CBinArchive& archive) override;

private:
    CGrobTabs m_tabs;
    std::unique_ptr<CGrob> m_pages[3];
    CExplorerTab* m_explorer = nullptr;
};

// Whether the program's media browser plays a preview; false without one.
bool MediaBrowser_IsPlaying();

}  // namespace velmor
