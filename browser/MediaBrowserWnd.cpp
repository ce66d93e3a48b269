#include "browser/MediaBrowserWnd.h"

#include "browser/BrowserPlayer.h"
#include "browser/ExplorerTab.h"
#include "browser/MediaManagerDlg.h"
#include "browser/RecentFilesPane.h"
#include "browser/ScanTab.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "toolkit/GrobEvents.h"

namespace velmor {
namespace {

CMediaBrowserWnd* g_browser = nullptr;
// The first version whose window settings begin with the player's.
constexpr uint32_t kPlayerSettingsVersion = 0x03140001;

}  // namespace

CMediaBrowserWnd::CMediaBrowserWnd(CGrob* parent) : CGrob(parent, true), m_tabs(this, false, false, 0)
{
    m_player = new CBrowserPlayer();
    static const char16_t* const kCaptions[] = {u"Explorer", u"Scan", u"Recent Files"};
    for (int32_t i = 0; i < 3; ++i) {
        if (i == 0) {
            auto explorer = std::make_unique<CExplorerTab>(this, m_player);
            m_explorer = explorer.get();
            m_pages[i] = std::move(explorer);
        } else if (i == 2) {
            auto recent = std::make_unique<CRecentFilesPane>(this, m_player);
            m_recent = recent.get();
            m_pages[i] = std::move(recent);
        } else {
            m_pages[i] = std::make_unique<CScanTab>(this, m_player);
        }
        const int32_t tab = m_tabs.AddTab();
        m_tabs.SetTabCaption(tab, CStr(kCaptions[i]));
        m_tabs.SetTabPage(tab, m_pages[i].get(), 0);
    }
    m_tabs.Select(0, false);
    m_lastTab = m_tabs.GetSelected();
    if (!g_browser) g_browser = this;
}

CMediaBrowserWnd::~CMediaBrowserWnd()
{
    if (g_browser == this) {
        g_browser = nullptr;
        // The Media Managers share this window's player and end with the application.
        CMediaManagerDlg::CloseAll();
    }
    m_tabs.RemoveAll();
    for (auto& page : m_pages) page.reset();
    m_player->Close();
    m_player->Release();
}

int32_t CMediaBrowserWnd::AddRecentFile(const CStr& path) { return m_recent->AddFile(path); }

bool CMediaBrowserWnd::IsPreviewPlaying() const { return m_player->IsPlaying() != 0; }

bool CMediaBrowserWnd::IsPreviewPlaying(const CStr& path) const { return m_player->IsPathOpen(path); }

void CMediaBrowserWnd::StopPreview() { m_player->Close(); }

void CMediaBrowserWnd::OnTick(const CGrobTickInfo& tick)
{
    if (tick.HasFired(kTickDiv50)) {
        // Switching pages always stops the preview: it played a list of the page left.
        const int32_t tab = m_tabs.GetSelected();
        if (tab != m_lastTab) {
            m_lastTab = tab;
            m_player->Close();
        }
        // The page being previewed is the selected one: its tab blinks while it plays.
        const bool playing = m_player->IsPlaying() != 0;
        for (int32_t i = 0; i < m_tabs.GetCount(); ++i) m_tabs.SetTabFlashing(i, playing && i == tab);
    }
    if (m_player->GetSource()) m_player->Tick();
}

void CMediaBrowserWnd::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    m_tabs.SetPlacement(rect);
}

int32_t CMediaBrowserWnd::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    // Records this program stored before the window kept the player's settings are
    // empty chunks.
    bool hasPlayer = archive.IsStoring();
    if (!hasPlayer && chunk.GetVersion() >= kPlayerSettingsVersion)
        hasPlayer = chunk.GetVersion() < kChunkLengthVersion ||
                    archive.GetStream()->GetPosition() < chunk.GetStart() + chunk.GetLength();
    if (hasPlayer) m_player->Serialize(archive);
    chunk.End();
    return 1;
}

bool MediaBrowser_IsPlaying() { return g_browser && g_browser->IsPreviewPlaying(); }

}  // namespace velmor
