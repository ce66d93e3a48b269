#include "editors/SnipdeckWnd.h"

#include <algorithm>
#include <new>

#include "analysis/MediaLoadCheck.h"
#include "editors/PanCropPane.h"
#include "editors/SnipdeckLayout.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/StrArray.h"
#include "mixdoc/ClipParts.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "platform/window/WinDragOffer.h"
#include "platform/window/WinKeys.h"
#include "platform/window/Window.h"
#include "shell/appopts/AppOpts.h"
#include "shell/skin/SkinGraphics.h"
#include "shell/skin/SkinTables.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kBackColour = 84;
constexpr int32_t kTextColour = 231;
constexpr int32_t kCaptionHeight = 24;
// The splitter's four lines, left to right: consecutive skin colours.
constexpr int32_t kSplitterColours = 80;
constexpr int32_t kCursorSizeWE = 13;

CStr ClipPath(const CSpecTimeline& doc)
{
    ClipParts parts;
    doc.GetClipParts(parts);
    return ClipParts_GetPath(parts);
}

// A load that left no clip behind (a file that is gone or no media) did not load.
int32_t Loaded(int32_t result, const CSpecTimeline& doc) { return result && !doc.IsEmpty() ? result : 0; }

}  // namespace

CSnipdeckWnd::CSnipdeckWnd(CGrob* parent)
    : CGrob(parent, true), CSpecListener(SpecAffinity::Ui), m_fraction(kSnipdeckDefaultFraction)
{
    m_pane = std::make_unique<CPanCropPane>(this);
    // The clip plays its pictures into the pane's view, at the mixer's frame size.
    int32_t width = 0, height = 0;
    AppOpts_GetMixerFrameSize(width, height);
    m_doc = SpecPool_NewDocument<CTimeline>(kSpecDocClip, true, width, height, false, m_pane->GetVideoView(), nullptr,
                                            nullptr);
    if (!m_doc) throw std::bad_alloc();
    m_id.Generate();
    m_pane->SetDocument(m_doc);
    for (int32_t code : {kSpecEvtDocRebuilt, kSpecEvtItemAdded, kSpecEvtLaneRemoved}) m_doc->Subscribe(code, this);
}

CSnipdeckWnd::~CSnipdeckWnd()
{
    m_doc->Stop();
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        m_doc->Reset();
        m_doc->Unsubscribe(this);
    }
    m_pane->SetDocument(nullptr);
    m_doc->Release();
    m_pane.reset();
}

void CSnipdeckWnd::OnSpecEvent(const CSpecEvent* /*event*/)
{
    if (IsPlaced()) SetPlacement(GetRect());
}

void CSnipdeckWnd::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& r = GetRect();
    // The caption row stands where the editor panel goes.
    const int32_t y = std::min(r.bottom, r.top + kCaptionHeight);
    if (!m_dragging) {
        const int32_t x = Snipdeck_SplitterLeft(m_fraction, r.left, r.right);
        m_splitter = CRectV(x, y, x + kSnipdeckSplitterWidth, r.bottom);
    } else {
        m_splitter = CRectV(m_splitter.left, y, m_splitter.right, r.bottom);
    }
    if (m_doc->HasVideoLane()) m_pane->SetPlacement(CRectV(r.left, y, m_splitter.left, r.bottom));
    else m_pane->SetPlacement(CRectV(r.left, y, r.left, r.bottom));
    InvalidateAll();
}

void CSnipdeckWnd::ShowSizingCursor()
{
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(kCursorSizeWE));
}

void CSnipdeckWnd::OnLButtonDown(CGrobMouseEvent& event)
{
    if (!m_doc->HasVideoLane() || !m_splitter.Contains(event.clientPoint.x, event.clientPoint.y)) {
        event.unhandled = 1;
        return;
    }
    m_dragging = 1;
    ShowSizingCursor();
    SetCapture();
}

void CSnipdeckWnd::OnMouseMove(CGrobMouseEvent& event)
{
    if (m_dragging) {
        const CRectV& r = GetRect();
        const int32_t x = std::clamp(event.clientPoint.x, r.left, std::max(r.left, r.right - kSnipdeckSplitterWidth));
        m_splitter = CRectV(x, m_splitter.top, x + kSnipdeckSplitterWidth, m_splitter.bottom);
        ShowSizingCursor();
        SetPlacement(r);
    } else if (m_doc->HasVideoLane() && m_splitter.Contains(event.clientPoint.x, event.clientPoint.y)) {
        ShowSizingCursor();
    } else {
        event.unhandled = 1;
    }
}

void CSnipdeckWnd::OnLButtonUp(CGrobMouseEvent& event)
{
    if (!m_dragging) {
        event.unhandled = 1;
        return;
    }
    m_dragging = 0;
    ReleaseCapture();
    const CRectV& r = GetRect();
    m_fraction = Snipdeck_FractionAfterDrag(m_splitter.left, r.left, r.right);
    SetPlacement(r);
}

int32_t CSnipdeckWnd::LoadMedia(const CStr& path)
{
    int32_t result;
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        result = Loaded(m_doc->LoadSingleMedia(path, false, false), *m_doc);
    }
    InvalidateAll();
    return result;
}

bool CSnipdeckWnd::IsRunning() const { return m_doc->IsPlaying() != 0; }

void CSnipdeckWnd::Stop() { m_doc->Stop(); }

int32_t CSnipdeckWnd::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteString(m_doc->IsEmpty() ? CStr() : ClipPath(*m_doc));
    } else {
        CStr path;
        archive.ReadString(path);
        // A clip whose file has gone comes back as an empty tab.
        if (!path.IsEmpty()) LoadMedia(path);
    }
    chunk.End();
    return 1;
}

void CSnipdeckWnd::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    Draw_FillRect(GIDX_GetColour(kBackColour), dc, meet);
    if (m_doc->HasVideoLane())
        for (int32_t i = 0; i < kSnipdeckSplitterWidth; ++i) {
            CRectV line(m_splitter.left + i, m_splitter.top, m_splitter.left + i + 1, m_splitter.bottom);
            if (line.IntersectWith(meet)) Draw_FillRect(GIDX_GetColour(kSplitterColours + i), dc, line);
        }
    const CStr path = m_doc->IsEmpty() ? CStr() : ClipPath(*m_doc);
    if (path.IsEmpty()) return;
    const CRectV& r = GetRect();
    const CRectV caption(r.left + 6, r.top, r.right - 6, std::min(r.bottom, r.top + kCaptionHeight));
    CClipRegion region(&dc, meet);
    CTextFormat format;
    format.colour = GIDX_GetColour(kTextColour);
    format.verticalCentre = true;
    format.pathEllipsis = true;
    Draw_TextFmt(format, GIDX_GetFont(kSkinFontSmall), dc, path.GetString(), caption);
}

CGrob* CSnipdeckWnd::OnDragOver(CGrobDragEvent& event)
{
    if (!event.data) return nullptr;
    WinDragOffer offer(event.data);
    if (!Clipboard_CanPasteToBrowser(true, true, true, false, &offer)) return nullptr;
    if (!event.drop) return this;
    return LoadOffered(&offer) ? this : nullptr;
}

void CSnipdeckWnd::OnChildNotify(CGrob* /*sender*/, int32_t code, int32_t /*param*/)
{
    if (code == kCmdPaste) LoadOffered(nullptr);
}

bool CSnipdeckWnd::OnKeyDown(CGrobKeyEvent& event)
{
    if (event.alt) return false;
    const double step = m_doc->GetTimeScale() * (event.previousState ? 10.0 : 1.0);
    const CRectV& r = GetRect();
    // The track area right of the splitter, or the whole width without a picture.
    const int32_t trackWidth = r.right - (m_doc->HasVideoLane() ? m_splitter.right : r.left);
    const double page = Snipdeck_PageStep(m_doc->GetTimeScale(), trackWidth);
    auto seek = [&](double by) { m_doc->SetPlayPosition(m_doc->GetPlayPosition() + by); };
    switch (uint32_t(event.key)) {
    case kVkBack:
    case kVkLeft: seek(-step); return true;
    case kVkRight: seek(step); return true;
    case kVkUp:
        if (event.control) m_doc->ZoomIn();
        else seek(step);
        return true;
    case kVkDown:
        if (event.control) m_doc->ZoomOut();
        else seek(-step);
        return true;
    case kVkPrior: seek(-page); return true;
    case kVkNext: seek(page); return true;
    case kVkHome: m_doc->GoToStart(); return true;
    case kVkEnd: m_doc->GoToEnd(); return true;
    case kVkSpace:
        if (m_doc->IsPlaying()) m_doc->Stop();
        else m_doc->Play();
        return true;
    case 'R': m_doc->SetClipReversed(m_doc->GetClipReversed() ? 0 : 1); return true;
    case 'P': {
        ClipParts parts;
        m_doc->GetClipParts(parts);
        ClipParts_SetItemFlag(parts, parts.audioItem && parts.audioItem->GetAudioFlag() ? 0 : 1);
        return true;
    }
    case kVkInsert:
        if (event.control || !event.shift) return false;
        LoadOffered(nullptr);
        return true;
    case 'V':
        if (!event.control) return false;
        LoadOffered(nullptr);
        return true;
    default: return false;
    }
}

int32_t CSnipdeckWnd::LoadOffered(const ClipOffer* data)
{
    CUniqueId source;
    CStrArray paths;
    // A clipboard that cannot be read says so itself.
    if (!Clipboard_GetData(source, nullptr, data, paths, false)) return 0;
    if (paths.IsEmpty()) {
        // Files of types no loader reads are left out of the paste: the first is named.
        Clipboard_GetFileList(data, paths);
        if (paths.IsEmpty()) return 0;
    } else if (source.Equals(m_id)) {
        return 0;
    }
    // Checked before the load, which empties the document first: a refused file keeps the
    // tab's clip.
    const MediaLoadFault fault = MediaLoad_Check(paths[0]);
    if (fault != MediaLoadFault::None) {
        CGrobHostWindow* host = GetWindow();
        AppMessageBox(host ? host->GetWindowId() : WindowId(0), MediaLoad_FaultText(paths[0], fault),
                      kMbOk | kMbIconWarning);
        return 0;
    }
    int32_t result;
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        result = Loaded(m_doc->DropFiles(m_id, data), *m_doc);
    }
    InvalidateAll();
    return result;
}

}  // namespace velmor
