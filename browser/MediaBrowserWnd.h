// CMediaBrowserWnd: the Media Browser pane: the "Explorer", "Scan" and "Recent Files"
// pages in a tab strip and the preview player they share. The Explorer page goes to a
// path, the Scan page searches a folder tree and the Recent Files page lists the
// files used last. Changing pages stops the preview.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobTabs.h"

namespace velmor {

class CBrowserPlayer;
class CExplorerTab;
class CRecentFilesPane;

class CMediaBrowserWnd : public CGrob {
public:
    explicit CMediaBrowserWnd(CGrob* parent);
    ~CMediaBrowserWnd() override;

    CGrobTabs& GetTabs() { return m_tabs; }
    // The first tab's page.
    CExplorerTab* GetExplorer() const { return m_explorer; }
    CBrowserPlayer* GetPlayer() const { return m_player; }
    CRecentFilesPane* GetRecentFiles() const { return m_recent; }
    // Records a use of the file on the Recent Files page. Always 1.
    int32_t AddRecentFile(const CStr& path);
    // Also while a requested file waits for its start delay.
    bool IsPreviewPlaying() const;
    // Whether the preview has that media file open.
    bool IsPreviewPlaying(const CStr& path) const;
    bool IsPathOpen(const CStr& path) const { return IsPreviewPlaying(path); }
    void StopPreview();

    void SetPlacement(const CRectV& rect) override;
    // The player's settings, in the layout record.
    int32_t Serialize(CBinArchive& archive) override;
    void OnTick(const CGrobTickInfo& tick) override;

private:
    CGrobTabs m_tabs;
    std::unique_ptr<CGrob> m_pages[3];
    CExplorerTab* m_explorer = nullptr;
    CRecentFilesPane* m_recent = nullptr;
    CBrowserPlayer* m_player = nullptr;
    int32_t m_lastTab = -1;
};

// Whether the program's media browser plays a preview; false without one.
bool MediaBrowser_IsPlaying();

}  // namespace velmor
