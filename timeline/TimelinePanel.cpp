/*
 * Lays out and runs the view of one mix: track headers left of a draggable splitter, the track
 * area right of it, the ruler band above and two scroll bars. Changes in the mix arrive in
 * OnDocEvent; many just set a pending flag, and OnTick turns a burst of them into one layout and
 * one update of the scroll ranges. Layout, hit tests and painting share the area rectangle, the
 * splitter and one record per lane, which the lane points back to through an attachment. Mouse
 * gestures share m_dragging: with neither m_heightDrag nor m_reorderDrag set, the splitter is
 * being dragged. Menu requests also wait for the tick.
 */
#include "timeline/TimelinePanel.h"

#include <algorithm>
#include <cmath>

#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "shell/skin/GuiMgr.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobLoopRegion.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackHeader.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/TrackSkin.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobScrollBar.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawHelpers.h"
#include "platform/window/Window.h"

namespace velmor {
namespace {

constexpr int32_t kPromptPanel = 85;
constexpr int32_t kPromptRuler = 142;
constexpr int32_t kCursorResizeVertical = 12;
constexpr int32_t kCursorReorder = 27;
constexpr int32_t kLaneStep = 20;
// Eight hours in seconds, the latest time that a column or the horizontal scroll range can reach.
constexpr double kMaxTime = 28800.0;
// A selection or loop shorter than this does not extend the horizontal scroll range.
constexpr double kMinPlayRange = 0.05;
constexpr int32_t kLineStep = 10;
constexpr int32_t kCmdCopy = 40003;

// What the panel hears of the mix, and the view requests posted on its lanes.
constexpr int32_t kDocCodes[] = {2,  3,  4,  5,  34, 56, 70, 53, 52, 69, 68, 16, 30, 29,
                                 24, 26, 25, 8,  45, 43, 44, 46, 47, 48, 49, 50, 27};
constexpr int32_t kEvtPlayState = 16;
constexpr int32_t kEvtAreaChanged = 46;

// Positions are summed in 64 bits, since many tall lanes or a close zoom can exceed 32, and are
// narrowed here at the end.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// Owned by m_records, while the lane keeps a plain pointer to it as its attachment. That pointer
// must be cleared before the record is freed.
struct CTimelinePanel::LaneRecord {
    CSpecLane* lane = nullptr;
    std::unique_ptr<CGrobTrackHeader> header;
    // The band below the lane that is dragged to change its height.
    CRectV strip;
};

CTimelinePanel::CTimelinePanel(CGrob* parent, CTimeline* document, CGrobScrollBar* hBar, CGrobScrollBar* vBar)
    : CGrob(parent, true), CSpecListener(SpecAffinity::Ui), m_doc(document), m_hBar(hBar), m_vBar(vBar)
{
    m_id.Generate();
    SetPromptId(kPromptPanel);
    m_area = std::make_unique<CGrobTrackArea>(this, m_doc);
    // What the area and its lanes leave unhandled (a press on an empty spot, a double
    // click) is the panel's.
    m_area->SetPassUnhandledMouse();
    m_loop = std::make_unique<CGrobLoopRegion>(this, m_area.get(), m_doc);
    m_loop->SetPromptId(kPromptRuler);
    // These two calls stand in for events: the first subscribes, the second attaches the lanes the
    // mix already has, which will not be announced again. They come last because the handlers use
    // the area and the loop region.
    OnDocEvent(kSpecEvtAttach, m_doc);
    OnDocEvent(kSpecEvtDocRebuilt, m_doc);
}

CTimelinePanel::~CTimelinePanel()
{
    m_guides[0].reset();
    m_guides[1].reset();
    m_area.reset();
    m_loop.reset();
    {
        // No event may reach the panel once its records go, so the subscription ends first, under
        // the lock.
        CSpecLock lock(kSpecLockBoth, m_doc);
        m_doc->Unsubscribe(this);
    }
    // The lanes can outlive the panel and must not keep pointers to freed records.
    for (auto& record : m_records) record->lane->SetAttachment(kSpecAttachPanel, nullptr);
    m_records.clear();
    m_retired.clear();
}

void CTimelinePanel::SetCaptionPanel(CGrob* caption)
{
    m_caption = caption;
    if (IsPlaced()) SetPlacement(GetRect());
}

// Replaces NaN, infinity and anything outside 0 to 1 by the default, so that a bad stored value
// cannot push the splitter out of the panel.
float CTimelinePanel::SanitiseRatio(float ratio)
{
    return std::isfinite(ratio) && ratio >= 0.0f && ratio <= 1.0f ? ratio : kDefaultRatio;
}

// Null for a null lane and for one that is not attached, so callers can pass on whatever they
// have.
CTimelinePanel::LaneRecord* CTimelinePanel::RecordOf(CSpecLane* lane) const
{
    return lane ? static_cast<LaneRecord*>(lane->GetAttachment(kSpecAttachPanel)) : nullptr;
}

CGrobTrackHeader* CTimelinePanel::GetHeader(CSpecLane* lane) const
{
    LaneRecord* record = RecordOf(lane);
    return record ? record->header.get() : nullptr;
}

CRectV CTimelinePanel::GetStripRect(CSpecLane* lane) const
{
    LaneRecord* record = RecordOf(lane);
    return record ? record->strip : CRectV();
}

// ---- time and columns ----

double CTimelinePanel::TimeAtColumn(int32_t x) const
{
    const double scale = m_doc->GetTimeScale();
    const int64_t h = m_hBar ? std::max(0, m_hBar->GetPos()) : 0;
    // Columns left of the area count as its first column. With the area at 200, the bar at 300 and
    // 0.01 seconds per column, column 250 is offset 350, which is 3.5 seconds after the start of
    // the mix.
    const int64_t offset = std::max<int64_t>(0, int64_t(x) - m_areaRect.left + h);
    return std::clamp(double(offset) * scale + m_doc->GetMixStart(), 0.0, kMaxTime);
}

// The reverse of TimeAtColumn, but not limited to the visible area: KeepTimeVisible needs to see
// how far outside a time lies.
int32_t CTimelinePanel::ColumnOfTime(double t) const
{
    const double scale = m_doc->GetTimeScale();
    if (!(scale > 0.0)) return m_areaRect.left;
    const int64_t h = m_hBar ? std::max(0, m_hBar->GetPos()) : 0;
    const double x = (t - m_doc->GetMixStart()) / scale + double(m_areaRect.left) - double(h);
    // Limited while still a double, because converting one that does not fit the integer is
    // undefined.
    return Clamp32(int64_t(std::clamp(std::floor(x), double(INT32_MIN), double(INT32_MAX))));
}

// ---- placement and layout ----

void CTimelinePanel::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const int32_t width = rect.right - rect.left;
    // While the splitter itself is dragged, OnMouseMove has just placed it and m_ratio is still
    // the old one; computing it here would throw it back. In other cases it follows the ratio: 0.2
    // of a width of 1000 puts it 200 columns from the left.
    if (!m_dragging || m_heightDrag || m_reorderDrag) {
        const int32_t x = rect.left + int32_t(float(width) * m_ratio);
        m_splitter = CRectV(x, rect.top, x + kSplitterWidth, rect.bottom);
    }
    const int32_t band = std::min(rect.bottom, rect.top + kRulerHeight);
    if (m_caption) m_caption->SetPlacement(CRectV(rect.left, rect.top, m_splitter.left, band));
    const int32_t areaLeft = std::min(rect.right, m_splitter.right);
    m_loop->SetPlacement(CRectV(areaLeft, rect.top, rect.right, band));
    m_areaRect = CRectV(areaLeft, band, rect.right, rect.bottom);
    m_area->SetPlacement(m_areaRect);
    PlaceGuides();
    // The ranges come before the lanes, because LayoutLanes reads the vertical bar's position and
    // visibility.
    UpdateScrollRanges();
    LayoutLanes();
}

void CTimelinePanel::LayoutLanes()
{
    // OnDocEvent switches layout off for part of a zoom change.
    if (!m_layoutEnabled || !IsPlaced()) return;
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        const CRectV& r = GetRect();
        const int32_t top = m_loop->GetRect().bottom;
        // The first lane starts at the ruler's lower edge, moved up by the scroll position; a
        // hidden bar counts as unscrolled.
        int64_t y = int64_t(top) - (m_vBar && m_vBar->IsVisible() ? std::max(0, m_vBar->GetPos()) : 0);
        for (int32_t i = 0; i < m_doc->GetLaneCount(); ++i) {
            CSpecLane* lane = m_doc->GetLaneAt(i);
            CGrobTrackLane* grob = TrackLane_Of(lane);
            // A lane without an element on screen takes no room. UpdateScrollRanges adds up the
            // area's elements, so both agree on the total height.
            if (!grob) continue;
            const int64_t h = std::max(lane->GetHeight(), kLaneMinHeight);
            grob->SetPlacement(CRectV(m_areaRect.left, Clamp32(y), m_areaRect.right, Clamp32(y + h)));
            if (LaneRecord* record = RecordOf(lane)) {
                // The lane's element gets its full rectangle, but the header is a child of the
                // panel and is cut to the space between ruler and panel bottom. With the ruler
                // ending at 40, a lane from 10 to 90 gets a header from 40 to 90. If nothing
                // remains, the header is hidden.
                const int32_t headerTop = Clamp32(std::max<int64_t>(y, top));
                const int32_t headerBottom = Clamp32(std::min<int64_t>(y + h, r.bottom));
                if (headerBottom > headerTop) {
                    record->header->SetVisible(true);
                    record->header->SetPlacement(CRectV(r.left, headerTop, m_splitter.left, headerBottom));
                } else {
                    record->header->SetVisible(false);
                }
                const int32_t stripTop = std::max(headerTop, headerBottom);
                record->strip = CRectV(r.left, stripTop, r.right, stripTop + kStripHeight);
            }
            y += h + kStripHeight;
        }
    }
    InvalidateAll();
}

void CTimelinePanel::UpdateScrollRanges()
{
    if (!IsPlaced()) return;
    const int32_t width = std::max(0, m_areaRect.right - m_areaRect.left);
    const int32_t height = std::max(0, m_areaRect.bottom - m_areaRect.top);
    CSpecLock lock(kSpecLockBoth, m_doc);
    if (m_hBar) {
        double end = m_doc->GetContentEnd();
        // The small allowance lets a range of exactly the minimum length pass in spite of
        // rounding. The loop is considered only when the selection is too short.
        auto playRange = [](double start, double stop) { return stop - start >= kMinPlayRange - 0.0001; };
        if (playRange(m_doc->GetSelectionStart(), m_doc->GetSelectionEnd()))
            end = std::max(end, m_doc->GetSelectionEnd());
        else if (playRange(m_doc->GetLoopStart(), m_doc->GetLoopEnd()))
            end = std::max(end, m_doc->GetLoopEnd());
        const double scale = m_doc->GetTimeScale();
        // Two view widths of empty time follow the content. With a width of 800, 0.01 seconds per
        // column and content ending at 60, the end becomes 76, so a mix starting at 0 has 7600
        // columns and a largest position of 6800.
        end = std::min(kMaxTime, end + 2.0 * double(width) * scale);
        int64_t maximum = 0;
        if (scale > 0.0) maximum = int64_t(std::ceil((end - m_doc->GetMixStart()) / scale)) - width;
        maximum = std::max<int64_t>(0, maximum);
        // The range does not shrink during an automatic scroll, so the view cannot jump back under
        // the pointer. OnTick has it computed again when the scroll ends.
        if (m_area->IsAutoScrolling()) maximum = std::max<int64_t>(maximum, m_hBar->GetRange());
        m_hBar->SetLine(kLineStep);
        m_hBar->SetPage(std::max(1, width));
        m_hBar->SetRange(Clamp32(maximum), false);
        m_hBar->SetVisible(maximum > 0);
    }
    if (m_vBar) {
        int64_t total = kBottomRoom;
        for (CGrobTrackLane* grob : m_area->GetLaneGrobs())
            total += std::max(grob->GetLane()->GetHeight(), kLaneMinHeight) + kStripHeight;
        const int64_t maximum = std::max<int64_t>(0, total - height);
        m_vBar->SetLine(kLineStep);
        m_vBar->SetPage(std::max(1, height));
        m_vBar->SetRange(Clamp32(maximum), false);
        m_vBar->SetVisible(maximum > 0);
    }
}

// Passes the bars' positions to the loop region, the guides, the area and the lanes. Code here
// that moves a bar with SetPos calls this itself afterwards.
void CTimelinePanel::OnScroll()
{
    const int32_t h = m_hBar ? m_hBar->GetPos() : 0;
    m_loop->SetScrollPosition(h);
    PlaceGuides();
    const int32_t areaH = m_hBar && m_hBar->IsVisible() ? h : 1;
    const int32_t areaV = m_vBar && m_vBar->IsVisible() ? m_vBar->GetPos() : -1;
    m_area->SetScroll(areaH, areaV);
    LayoutLanes();
}

// Scrolls until the time's column is in view. A drag scrolls by just the missing distance;
// otherwise it moves at least a page, so that playback does not scroll at every step. With a page
// of 800, a column 10 beyond the right edge moves the view by 800, or by 10 in a drag.
void CTimelinePanel::KeepTimeVisible(double t)
{
    if (!m_hBar) return;
    // During playback the view follows only while the area's resume state is set; otherwise the
    // user's view stays put.
    if (m_doc->IsPlaying() && !m_area->GetResume()) return;
    if (m_areaRect.right <= m_areaRect.left) return;
    const int32_t x = ColumnOfTime(t);
    const int32_t page = m_hBar->GetPage();
    const bool dragging = m_area->IsAutoScrolling();
    int64_t pos = m_hBar->GetPos();
    if (x > m_areaRect.right) {
        const int64_t by = int64_t(x) - m_areaRect.right;
        pos += dragging ? by : std::max<int64_t>(page, by);
    } else if (x < m_areaRect.left) {
        const int64_t by = int64_t(m_areaRect.left) - x;
        pos -= dragging ? by : std::max<int64_t>(page, by);
    } else {
        return;
    }
    m_hBar->SetPos(Clamp32(std::max<int64_t>(0, pos)), false);
    OnScroll();
}

// Puts a time in the middle of the view: the play position when stopped, or during playback the
// time remembered at the last click in the area. Column 5000 in a view of 800 gives position 4600,
// and a column in the first half view gives 0.
void CTimelinePanel::CentreView()
{
    if (!m_hBar) return;
    double t;
    if (m_doc->IsPlaying()) {
        if (m_area->GetResume()) return;
        t = m_centreTime;
    } else {
        t = m_doc->GetPlayPosition();
    }
    const double scale = m_doc->GetTimeScale();
    if (!(scale > 0.0)) return;
    const double column = (t - m_doc->GetMixStart()) / scale;
    const int64_t half = (int64_t(m_areaRect.right) - m_areaRect.left) / 2;
    const int64_t pos = int64_t(std::clamp(column, 0.0, double(INT32_MAX))) - half;
    m_hBar->SetPos(Clamp32(std::max<int64_t>(0, pos)), false);
    OnScroll();
}

void CTimelinePanel::SetLaneHeight(CSpecLane* lane, int32_t height)
{
    lane->SetHeight(height);
    UpdateScrollRanges();
    LayoutLanes();
}

// Steps each lane's height but leaves layout and ranges to the next tick. SetLaneHeight, in
// contrast, does both at once.
void CTimelinePanel::ChangeAllLaneHeights(bool grow)
{
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        for (int32_t i = 0; i < m_doc->GetLaneCount(); ++i) {
            CSpecLane* lane = m_doc->GetLaneAt(i);
            lane->SetHeight(std::max(kLaneMinHeight, lane->GetHeight() + (grow ? kLaneStep : -kLaneStep)));
        }
    }
    m_layoutPending = m_rangesPending = 1;
}

void CTimelinePanel::SetAllLaneHeights(bool normal)
{
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        for (int32_t i = 0; i < m_doc->GetLaneCount(); ++i)
            m_doc->GetLaneAt(i)->SetHeight(normal ? kLaneDefaultHeight : kLaneMinHeight);
    }
    m_layoutPending = m_rangesPending = 1;
}

int CTimelinePanel::ShowRenderOrUpload(bool upload)
{
    CGrobHostWindow* window = GetWindow();
    const uintptr_t owner = window ? uintptr_t(window->GetWindowId()) : 0;
    return upload ? m_doc->CheckUploadLength(owner) : m_doc->ShowRenderDialog(owner, -1.0);
}

// ---- lanes and the document ----

void CTimelinePanel::AttachLane(CSpecLane* lane)
{
    // A lane with a record is skipped, so a rebuilt or restored mix can run all its lanes through
    // here without making second headers.
    if (!lane || RecordOf(lane)) return;
    auto record = std::make_unique<LaneRecord>();
    record->lane = lane;
    record->header = std::make_unique<CGrobTrackHeader>(this, m_doc, lane);
    // The record is allocated on its own, so this pointer stays valid when m_records grows.
    lane->SetAttachment(kSpecAttachPanel, record.get());
    m_records.push_back(std::move(record));
    m_layoutPending = m_rangesPending = 1;
}

void CTimelinePanel::DetachLane(CSpecLane* lane)
{
    LaneRecord* record = RecordOf(lane);
    if (!record) return;
    lane->SetAttachment(kSpecAttachPanel, nullptr);
    record->header->Detach();
    // The header is moved out before its record is freed and lives until the next OnTick, so a
    // header whose own handler led to the removal is not destroyed while that handler runs.
    m_retired.push_back(std::move(record->header));
    std::erase_if(m_records, [record](const std::unique_ptr<LaneRecord>& r) { return r.get() == record; });
    // A drag or a pending drawing must not go on with a lane that has gone. For a drawing,
    // clearing the flag is enough.
    if (m_dragLane == lane) EndDrag();
    if (m_drawLane == lane) m_drawPending = 0;
    m_layoutPending = m_rangesPending = 1;
}

// Puts a new lane in the place of the given one, which moves down by one: it is added at the end
// and then moved to that index. A copy takes the lane's type and contents, while the other codes
// give an empty audio or video lane.
void CTimelinePanel::InsertLane(CSpecLane* at, int32_t code)
{
    CSpecLock lock(kSpecLockBoth, m_doc);
    const int32_t index = m_doc->GetLaneIndex(at);
    if (index < 0) return;
    CSpecLane* lane = nullptr;
    if (code == kViewEvtLaneInsertCopy) {
        lane = m_doc->AddLane(at->GetLaneType());
        if (lane) lane->CopyFrom(at, nullptr, false);
    } else {
        lane = m_doc->AddLane(code == kViewEvtLaneInsertAudio ? kSpecLaneAudio : kSpecLaneVideo);
    }
    if (lane) m_doc->MoveLane(m_doc->GetLaneCount() - 1, index);
}

void CTimelinePanel::OnSpecEvent(const CSpecEvent* event) { OnDocEvent(event->code, event->source); }

void CTimelinePanel::OnDocEvent(int32_t code, CSpecObject* source)
{
    // Null when the event comes from something other than a lane; the cases that need a lane allow
    // for that.
    CSpecLane* lane = dynamic_cast<CSpecLane*>(source);
    switch (code) {
    case kSpecEvtAttach:
        for (int32_t c : kDocCodes) m_doc->Subscribe(c, this);
        break;
    case kSpecEvtDocRebuilt:
        for (int32_t i = 0; i < m_doc->GetLaneCount(); ++i) AttachLane(m_doc->GetLaneAt(i));
        OnDocEvent(kSpecEvtZoom, m_doc);
        OnDocEvent(kEvtPlayState, m_doc);
        break;
    case kSpecEvtDocRestored:
        // Unlike a rebuild, this does not go through the zoom case, so the view is not centred
        // again.
        for (int32_t i = 0; i < m_doc->GetLaneCount(); ++i) AttachLane(m_doc->GetLaneAt(i));
        m_layoutPending = m_rangesPending = 1;
        OnDocEvent(kEvtPlayState, m_doc);
        break;
    case kSpecEvtZoom:
        // With layout off, a change of the ranges cannot lay the lanes out at a scroll position
        // that belongs to the old zoom. LayoutLanes is called at the end as well, because
        // CentreView can return without scrolling.
        m_layoutEnabled = 0;
        UpdateScrollRanges();
        m_layoutEnabled = 1;
        CentreView();
        LayoutLanes();
        break;
    case kSpecEvtRanges:
    case kSpecEvtItemRemoved:
    case kSpecEvtEffectRemoved: m_rangesPending = 1; break;
    case kSpecEvtItemAdded:
    case kSpecEvtItemMoved:
    case kSpecEvtEffectParams:
    case kSpecEvtEffectRange: m_layoutPending = m_rangesPending = 1; break;
    case kEvtPlayState:
        if (!m_area->IsAutoScrolling()) KeepTimeVisible(m_doc->GetPlayPosition());
        break;
    case kViewEvtLoopDragStart:
        // The two guides are made once per drag and then fall through to get their times, so they
        // do not first appear at a wrong place.
        if (!m_guides[0]) {
            for (int32_t i = 0; i < 2; ++i)
                m_guides[i] = std::make_unique<CDragImage>(this, i + 1, m_doc, static_cast<CDragImageOwner*>(this));
            PlaceGuides();
        }
        [[fallthrough]];
    case kViewEvtLoopDragMove:
        if (m_guides[0]) {
            m_guides[0]->SetTime(m_loop->GetDragStart());
            m_guides[1]->SetTime(m_loop->GetDragEnd());
        }
        break;
    case kViewEvtLoopDragEnd:
        m_guides[0].reset();
        m_guides[1].reset();
        InvalidateAll();
        break;
    // Remembers the time in the middle of the view, for CentreView to keep there when the zoom
    // changes during playback.
    case kViewEvtAreaClick: m_centreTime = TimeAtColumn((m_areaRect.left + m_areaRect.right) / 2); break;
    case kSpecEvtLaneRemoved: DetachLane(lane); break;
    case kSpecEvtLaneAdded: AttachLane(lane); break;
    case kSpecEvtLaneBeatSync:
        if (CGrobTrackLane* grob = TrackLane_Of(lane)) grob->InvalidateAll();
        break;
    case kSpecEvtLaneMinHeight:
        if (lane) SetLaneHeight(lane, kLaneMinHeight);
        break;
    case kSpecEvtLaneDefaultHeight:
        if (lane) SetLaneHeight(lane, kLaneDefaultHeight);
        break;
    case kSpecEvtLaneMaxHeight:
        if (lane) {
            SetLaneHeight(lane, std::max(1, m_areaRect.bottom - m_areaRect.top));
            CGrobTrackLane* first = TrackLane_Of(m_doc->GetLaneAt(0));
            CGrobTrackLane* grob = TrackLane_Of(lane);
            if (m_vBar && first && grob) {
                m_vBar->SetPos(std::max(0, m_vBar->GetPos() + grob->GetRect().top - first->GetRect().top), false);
                OnScroll();
            }
        }
        break;
    case kEvtAreaChanged:
        UpdateScrollRanges();
        LayoutLanes();
        break;
    case kViewEvtLaneInsertAudio:
    case kViewEvtLaneInsertVideo:
    case kViewEvtLaneInsertCopy:
        if (lane) InsertLane(lane, code);
        break;
    case kViewEvtLaneReorder:
        // An attached lane is required, because DetachLane ends the drag if the lane is removed,
        // and it acts only on lanes with a record.
        if (lane && RecordOf(lane)) {
            m_dragging = m_reorderDrag = 1;
            m_dragLane = lane;
            SetCapture();
            SetCursor(kCursorReorder);
            // The area counts it as its drag in progress; neither axis scrolls.
            m_area->BeginAutoScroll(false, CPointV(-1, -1), CPointV(-1, -1));
        }
        break;
    default: break;
    }
}

void CTimelinePanel::OnChildNotify(CGrob* sender, int32_t code, int32_t /*param*/)
{
    if (sender == m_area.get() && code == kTrackAreaLanesChanged) {
        m_loop->SetScrollPosition(m_area->GetScroll().x);
        LayoutLanes();
    } else if (sender == m_loop.get() && code == kLoopCmdSetSelection) {
        m_area->SetSelectionRange(m_doc->GetLoopStart(), m_doc->GetLoopEnd());
    } else if (sender != m_loop.get() && code == kCmdCopy) {
        CopySelection();
    }
}

// ---- mouse ----

void CTimelinePanel::SetCursor(int32_t cursor) const
{
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(cursor));
}

void CTimelinePanel::OnLButtonDown(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    // The splitter is tested first, then the strips, then the lanes. The first two return early,
    // so starting a resize does not change the selection.
    if (m_splitter.Contains(p.x, p.y)) {
        m_dragging = 1;
        m_dragLane = nullptr;
        SetCapture();
        SetCursor(kSkinCursorResizeHorizontal);
        return;
    }
    for (auto& record : m_records) {
        if (record->strip.Contains(p.x, p.y)) {
            m_dragging = m_heightDrag = 1;
            m_dragLane = record->lane;
            SetCapture();
            SetCursor(kCursorResizeVertical);
            return;
        }
    }
    CGrobTrackLane* grob = m_area->LaneAtY(p.y, false);
    // A press on an empty spot of a lane only prepares a drawing; OnMouseMove begins it once the
    // pointer has moved far enough sideways.
    if (grob && m_areaRect.Contains(p.x, p.y) && !grob->SegmentAt(p)) {
        m_drawPending = 1;
        m_drawLane = grob->GetLane();
        m_drawPoint = p;
        CSpecLock lock(kSpecLockBoth, m_doc);
        m_drawNearest = m_drawLane->FindNearestItem(TimeAtColumn(p.x));
    }
    // With the control key held the selection is kept.
    if (!event.control) m_doc->DeselectAllExcept(nullptr);
}

void CTimelinePanel::EndDrag()
{
    if (!m_dragging) return;
    // Read before the flags are cleared, because both clear means a splitter drag only while
    // m_dragging is set.
    const bool splitter = !m_heightDrag && !m_reorderDrag;
    if (m_reorderDrag) m_area->EndAutoScroll();
    m_dragging = m_heightDrag = m_reorderDrag = 0;
    m_dragLane = nullptr;
    if (GetCapture() == this) ReleaseCapture();
    const CRectV& r = GetRect();
    const int32_t width = r.right - r.left;
    // A panel without width keeps its ratio.
    if (splitter && width > 0) m_ratio = SanitiseRatio(float(m_splitter.left - r.left) / float(width));
    SetPlacement(r);
    if (splitter && GetParent()) GetParent()->OnChildNotify(this, kPanelSplitterMoved, 0);
}

// Moves the mouse pointer to the middle of a lane that has just changed places. Otherwise the
// pointer could still lie beyond the lane's edge, and the next movement would move the lane again.
void CTimelinePanel::PointAtLane(CSpecLane* lane) const
{
    CGrobTrackLane* grob = TrackLane_Of(lane);
    CGrobHostWindow* window = GetWindow();
    if (!grob || !window) return;
    const CPointV centre = grob->GetRect().CenterPoint();
    WinPoint screen{centre.x, centre.y};
    if (Win_ClientToScreen(window->GetWindowId(), screen)) Win_SetCursorPos(screen.x, screen.y);
}

void CTimelinePanel::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    m_drawPending = 0;
    EndDrag();
}

void CTimelinePanel::OnLButtonDblClk(CGrobMouseEvent& event)
{
    m_doc->SetPlayPosition(TimeAtColumn(event.clientPoint.x));
}

void CTimelinePanel::OnRButtonDown(CGrobMouseEvent& event)
{
    // Pressing the right button while the left is down calls off a drawing that has not begun.
    if (event.left) m_drawPending = 0;
    event.unhandled = 1;
}

// Begins the drawing prepared by OnLButtonDown: adds an item at the pressed column, then hands the
// drag to its segment as an edge trim. The item is a copy of the nearest one or, if there is none,
// the file the lane remembers; without either nothing happens.
void CTimelinePanel::DrawSegment(const CGrobMouseEvent& event)
{
    m_drawPending = 0;
    CSpecTrack* item = nullptr;
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        if (m_doc->GetLaneIndex(m_drawLane) < 0) return;
        const double t = TimeAtColumn(m_drawPoint.x);
        bool nearestHere = false;
        // The item found at the press may have been removed since, so its pointer is just compared
        // with the lane's present items until a match shows that it can be used.
        for (int32_t i = 0; m_drawNearest && i < m_drawLane->GetItemCount(); ++i)
            nearestHere = nearestHere || m_drawLane->GetItemAt(i) == m_drawNearest;
        if (nearestHere) {
            item = m_drawLane->CopyItemAt(m_drawNearest, 0.0, t);
        } else if (!m_drawLane->GetRememberedPath().IsEmpty()) {
            item = m_drawLane->AddItem(m_drawLane->GetRememberedType(), m_drawLane->GetRememberedPath(), t,
                                       m_drawLane->GetRememberedIn(), m_drawLane->GetRememberedOut(), 0.0);
        }
    }
    if (!item) return;
    LayoutLanes();
    CGrobTrackLane* grob = TrackLane_Of(m_drawLane);
    if (!grob) return;
    // The segment elements must be placed now, so that the new item has one to hand the drag to.
    grob->PlaceSegments();
    if (CGrobSegment* segment = grob->GetSegmentGrob(item))
        segment->BeginEdgeTrim(event.clientPoint.x > m_drawPoint.x ? 1 : 0);
}

void CTimelinePanel::OnMouseMove(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    const CRectV& r = GetRect();
    if (m_dragging && !m_heightDrag && !m_reorderDrag) {
        int32_t left = std::max(p.x, r.left + kSplitterMinLeft);
        // Near the right border the splitter jumps to a fixed gap from it. The limit to the
        // panel's left edge comes last and wins if the panel is too narrow for both.
        if (left + kSplitterWidth > r.right - kSplitterRightSnap) left = r.right - kSplitterRightGap;
        left = std::max(left, r.left);
        m_splitter = CRectV(left, r.top, left + kSplitterWidth, r.bottom);
        SetPlacement(r);
        return;
    }
    if (m_heightDrag && m_dragLane) {
        if (CGrobTrackLane* grob = TrackLane_Of(m_dragLane)) {
            // Any height from 1 up is stored, but LayoutLanes shows at least kLaneMinHeight.
            m_dragLane->SetHeight(std::max(1, p.y - grob->GetRect().top));
            LayoutLanes();
        }
        return;
    }
    if (m_reorderDrag && m_dragLane) {
        CGrobTrackLane* grob = TrackLane_Of(m_dragLane);
        if (!grob) return;
        int32_t to = -1;
        {
            CSpecLock lock(kSpecLockBoth, m_doc);
            const int32_t index = m_doc->GetLaneIndex(m_dragLane);
            // The lane moves by one place per mouse movement. At index 2, a pointer above its top
            // moves it to 1 and one at or below its bottom to 3; at either end of the list it
            // stays.
            if (p.y < grob->GetRect().top && index > 0) to = index - 1;
            if (p.y >= grob->GetRect().bottom && index >= 0 && index + 1 < m_doc->GetLaneCount()) to = index + 1;
            if (to >= 0) m_doc->MoveLane(index, to);
        }
        if (to >= 0) {
            LayoutLanes();
            PointAtLane(m_dragLane);
        }
        return;
    }
    if (m_drawPending) {
        if (std::abs(p.x - m_drawPoint.x) >= kDrawThreshold) DrawSegment(event);
        return;
    }
    if (m_splitter.Contains(p.x, p.y)) {
        SetCursor(kSkinCursorResizeHorizontal);
        return;
    }
    for (auto& record : m_records) {
        if (record->strip.Contains(p.x, p.y)) {
            SetCursor(kCursorResizeVertical);
            return;
        }
    }
    event.unhandled = 1;
}

// ---- tick, guides, chunk, paint ----

void CTimelinePanel::PlaceGuides()
{
    for (auto& guide : m_guides)
        if (guide) guide->SetRect(m_areaRect);
}

int32_t CTimelinePanel::TimeToColumn(double seconds) { return m_area->TimeToX(seconds, kTimeToXDown); }

// Does the work that events and mouse handlers put off. The order matters: scrolling comes first,
// then the pending layout, ranges and centring, so the menu opens last on an up-to-date view.
void CTimelinePanel::OnTick(const CGrobTickInfo& tick)
{
    m_retired.clear();
    if (m_hBar && m_vBar) {
        const CPointV current(m_hBar->GetPos(), m_vBar->GetPos());
        const CPointV next = m_area->AutoScrollStep(tick.GetTime(), tick.GetClientCursor(), current);
        if (next.x != current.x || next.y != current.y) {
            m_hBar->SetPos(next.x, false);
            m_vBar->SetPos(next.y, false);
            OnScroll();
        }
    }
    if (m_doc->IsPlaying() || m_doc->IsScrubbing()) KeepTimeVisible(m_doc->GetPlayPosition());
    const int32_t dragging = m_area->IsAutoScrolling() ? 1 : 0;
    // The horizontal range was kept from shrinking during the automatic scroll, so it is computed
    // afresh once that ends.
    if (m_areaWasDragging && !dragging) m_layoutPending = m_rangesPending = 1;
    m_areaWasDragging = dragging;
    if (m_layoutPending) {
        // Cleared before the call, so a request made while it runs is kept for the next tick. The
        // other flags are handled alike.
        m_layoutPending = 0;
        LayoutLanes();
    }
    if (m_rangesPending) {
        m_rangesPending = 0;
        UpdateScrollRanges();
    }
    if (m_centrePending) {
        m_centrePending = 0;
        CentreView();
    }
    if (m_menuPending) {
        // The menu runs its own loop, in which ticks may arrive; with the flag still set they
        // would open it again. The panel may also be destroyed in that loop, so no member may be
        // used after OnContextMenu returns.
        m_menuPending = 0;
        CPopupMenu menu;
        OnContextMenu(this, menu, m_menuEvent);
    }
}

// Stores the splitter ratio followed by the loop region's data, and reads them in the same order.
// A ratio read from the archive passes SanitiseRatio, and a panel already placed is laid out again
// with it.
int32_t CTimelinePanel::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteFloat(m_ratio);
        m_loop->Serialize(archive);
    } else {
        const float ratio = SanitiseRatio(archive.ReadFloat());
        m_loop->Serialize(archive);
        m_ratio = ratio;
    }
    chunk.End();
    if (!archive.IsStoring() && IsPlaced()) SetPlacement(GetRect());
    return 1;
}

void CTimelinePanel::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& r = GetRect();
    // The header column below the last lane.
    int32_t top = m_areaRect.top;
    // Finds the lowest strip edge, limited to the bottom of the area; the empty header column is
    // filled from there down.
    for (auto& record : m_records)
        top = std::max(top, std::min(record->strip.bottom, m_areaRect.bottom));
    const CRectV column(r.left, top, m_splitter.left, r.bottom);
    // The gradient is computed over the whole column while only the clipped part is painted, so a
    // partial repaint matches what is already on screen.
    CRectV paint = column;
    if (paint.IntersectWith(clip))
        Draw_GradientRect(column, dc, paint, GIDX_GetColour(kSkinHeaderColumn[0]),
                          GIDX_GetColour(kSkinHeaderColumn[1]), kGradientVertical);
    auto divider = [&](const CRectV& full, int32_t kind) {
        CRectV part = full;
        if (!part.IntersectWith(clip)) return;
        DividerRequest request;
        request.target = &dc;
        request.kind = kind;
        request.full = full;
        request.paint = part;
        for (int i = 0; i < 4; ++i) request.colours[i] = GIDX_GetColour(kSkinDivider[i]);
        GuiMgr_DrawDivider(request);
    };
    for (auto& record : m_records) {
        CRectV strip = record->strip;
        // The strip reaches across the whole panel for the mouse, but its divider is painted here
        // only as far as the splitter's right edge.
        strip.right = std::min(strip.right, m_splitter.right);
        if (strip.bottom > strip.top && strip.right > strip.left) divider(strip, kDividerHorizontal);
    }
    divider(m_splitter, 1);
}

}  // namespace velmor
