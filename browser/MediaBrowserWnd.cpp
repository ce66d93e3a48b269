#include "browser/MediaBrowserWnd.h"

#include "browser/ExplorerTab.h"
#include "foundation/ArchiveChunk.h"

namespace velmor {
namespace {

CMediaBrowserWnd* g_browser = nullptr;

}  // namespace

CMediaBrowserWnd::CMediaBrowserWnd(CGrob* parent) : CGrob(parent, true), m_tabs(this, false, false, 0)
{
    static const char16_t* const kCaptions[] = {u"Explorer", u"Scan", u"Recent Files"};
    for (int32_t i = 0; i < 3; ++i) {
        if (i == 0) {
            auto explorer = std::make_unique<CExplorerTab>(this);
            m_explorer = explorer.get();
            m_pages[i] = std::move(explorer);
        } else {
            m_pages[i] = std::make_unique<CGrob>(this, false);
        }
        const int32_t tab = m_tabs.AddTab();
        m_tabs.SetTabCaption(tab, CStr(kCaptions[i]));
        m_tabs.SetTabPage(tab, m_pages[i].get(), 0);
    }
    m_tabs.Select(0, false);
    if (!g_browser) g_browser = this;
}

CMediaBrowserWnd::~CMediaBrowserWnd()
{
    if (g_browser == this) g_browser = nullptr;
    m_tabs.RemoveAll();
}

void CMediaBrowserWnd::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    m_tabs.SetPlacement(rect);
}

int32_t CMediaBrowserWnd::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    chunk.End();
    return 1;
}

bool MediaBrowser_IsPlaying() { return g_browser && g_browser->IsPreviewPlaying(); }

}  // namespace velmor
