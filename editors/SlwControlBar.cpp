/*
 * Builds the control row of a slide-show window and links it to the document and the photo list.
 * The constructor creates the controls and then anchors them to the dialog template's items; later
 * placements move them and resolve overlaps. Clicks on Stop and Play go to the root timeline, and
 * the time display gets its transport from the same root. Progress is pushed in from outside
 * through SetProgress.
 */
#include "editors/SlwControlBar.h"

#include <algorithm>
#include <cmath>

#include "editors/SlwCommon.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "shell/GrobBadgeButton.h"
#include "shell/skin/GuiMgr.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/GrobPercentBar.h"

namespace velmor {
namespace {

constexpr int32_t kIconStop = 73;
constexpr int32_t kIconPlay = 72;
constexpr int32_t kColourText = 46;
constexpr DrawColour kDividerDark = 0x00A0A0A0;
constexpr DrawColour kDividerLight = 0x00FFFFFF;
constexpr int32_t kPromptBar = 301;
constexpr int32_t kPromptStop = 302;
constexpr int32_t kPromptPlay = 303;
constexpr int32_t kPromptTime = 304;
constexpr int32_t kPromptCount = 305;
constexpr int32_t kMaxViewBarWidth = 250;

}  // namespace

CSlwControlBar::CSlwControlBar(CGrob* parent, CTimeline* root, CDirView* photoList)
    : CGrob(parent, false), m_root(root), m_photoList(photoList), m_stop(this, this), m_play(this, this)
{
    SetPromptId(kPromptBar);
    m_stop.SetIcon(CPointV(24, 24), kIconStop);
    m_stop.SetPromptId(kPromptStop);
    m_play.SetIcon(CPointV(32, 32), kIconPlay);
    m_play.SetPromptId(kPromptPlay);
    for (auto& divider : m_dividers)
        divider = std::make_unique<CGrobDivider>(this, kDividerHorizontal + 1, kDividerDark, kDividerLight);
    m_time = std::make_unique<CGrobTimeDisplay>(this, 1, this);
    m_time->SetTextColour(GIDX_GetColour(kColourText));
    m_time->SetPromptId(kPromptTime);
    // Without a photo list there is no view bar, so GetViewBar returns null; the count button is
    // made either way and is handed the null list.
    if (m_photoList) m_viewBar = std::make_unique<CDirViewBar>(this, this, m_photoList);
    m_count = std::make_unique<CGrobBadgeButton>(this, m_photoList);
    m_count->SetPrompt(kPromptCount);
    m_progress = std::make_unique<CGrobPercentBar>(this);
    m_progress->SetDefaultPrompt();

    Place(&m_stop, kStopId, 0, 0, 0);
    Place(&m_play, kPlayId, 0, 0, 0);
    Place(m_dividers[0].get(), kDividerIds[0], 0, 0, 0);
    Place(m_dividers[1].get(), kDividerIds[1], 0, 0, 0);
    Place(m_time.get(), kTimeDisplayId, 0, 0, 0);
    Place(m_dividers[2].get(), kDividerIds[2], 100, 100, 0);
    // When the panel grows by 100 pixels, the left edge moves 25 and the right edge 100, so the
    // bar gains 75, up to its limit of 250.
    if (m_viewBar) Place(m_viewBar.get(), kViewBarId, 25, 100, kMaxViewBarWidth);
    Place(m_count.get(), kCountId, 100, 100, 0);
    Place(m_progress.get(), kProgressId, 100, 100, 0);
}

CSlwControlBar::~CSlwControlBar()
{
    // The controls go in reverse order of creation, while the bar they were given as parent is
    // still whole.
    m_progress.reset();
    m_count.reset();
    m_viewBar.reset();
    m_time.reset();
    for (auto& divider : m_dividers) divider.reset();
}

void CSlwControlBar::Place(CGrob* control, int32_t item, int32_t left, int32_t right, int32_t maxWidth)
{
    SlideShow_PlaceChild(*this, kSlwControlTemplate, control, item, left, right, maxWidth);
}

float CSlwControlBar::GetProgress() const { return m_progress->GetValue(); }

void CSlwControlBar::SetProgress(float percent)
{
    // Non-finite values are dropped first, since a NaN would pass the difference test and
    // std::clamp cannot bound it. With 50 shown, 50.005 is ignored and 120 becomes 100.
    if (!std::isfinite(percent) || std::fabs(percent - m_progress->GetValue()) <= 0.01f) return;
    m_progress->SetValue(std::clamp(percent, 0.0f, 100.0f));
    m_progress->InvalidateAll();
}

void CSlwControlBar::OnButtonClick(CGrobButton* button)
{
    if (!m_root) return;
    if (button == &m_stop) m_root->Stop();
    else if (button == &m_play) m_root->Play();
}

CPlayerCtrl* CSlwControlBar::GetDisplayTransport() { return m_root ? m_root->GetPlayerCtrl() : nullptr; }

void CSlwControlBar::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    ResolveChildOverlaps();
}

void CSlwControlBar::Paint(CDrawDC& dc, const CRectV& clip) { SlideShow_PaintPanelBackground(*this, dc, clip); }

int32_t CSlwControlBar::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    // Storing writes the state regardless of version; when a loaded chunk is older than
    // kTimeDisplayVersion nothing is read and the display keeps its state.
    if (archive.IsStoring() || chunk.GetVersion() >= kTimeDisplayVersion) m_time->Serialize(archive);
    chunk.End();
    return 1;
}

}  // namespace velmor
