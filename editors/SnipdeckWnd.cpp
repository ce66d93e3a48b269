/*
 * Hosts one clip in a document of its own and arranges the edit strip, the picture pane and the
 * track panel around a draggable splitter. Resizes, document events and splitter drags all end in
 * SetPlacement, which computes the children's rectangles. m_fraction is the remembered splitter
 * place and m_splitter the bar's current rectangle; during a drag the rectangle leads, otherwise
 * the fraction does. Copy and paste from keys and child commands, as well as drops, end in the
 * track panel.
 */
#include "editors/SnipdeckWnd.h"

#include <algorithm>
#include <new>

#include "editors/PanCropPane.h"
#include "editors/SnipdeckEditPanel.h"
#include "editors/SnipdeckLayout.h"
#include "editors/SnipdeckTrackPanel.h"
#include "engine/Timeline.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "mixdoc/ClipParts.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "platform/window/WinDragOffer.h"
#include "platform/window/WinKeys.h"
#include "platform/window/Window.h"
#include "shell/PromptPane.h"
#include "shell/appopts/AppOpts.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/TransportKeys.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

// The splitter's four lines, left to right: consecutive skin colours.
constexpr int32_t kSplitterColours = 80;
constexpr int32_t kCursorSizeWE = 13;

const char16_t kName[] = u"Snipdeck";

}  // namespace

CSnipdeckWnd::CSnipdeckWnd(CGrob* parent, SegPropDlg* owner)
    : CGrob(parent, true), CSpecListener(SpecAffinity::Ui), m_owner(owner), m_fraction(kSnipdeckDefaultFraction)
{
    m_pane = std::make_unique<CPanCropPane>(this);
    // The clip plays its pictures into the pane's view, at the mixer's frame size.
    int32_t width = 0, height = 0;
    AppOpts_GetMixerFrameSize(width, height);
    m_doc = SpecPool_NewDocument<CTimeline>(kSpecDocClip, true, width, height, false, m_pane->GetVideoView(), nullptr,
                                            static_cast<CTimelineOwner*>(this));
    if (!m_doc) throw std::bad_alloc();
    // When a constructor throws, the destructor does not run, so the document must be released
    // here. The edit panel goes first because its destructor unsubscribes from the document.
    try {
        m_edit = std::make_unique<CSnipdeckEditPanel>(this, m_doc, owner);
        m_track = std::make_unique<CSnipdeckTrackPanel>(this, m_doc, owner);
    } catch (...) {
        m_edit.reset();
        m_doc->Release();
        throw;
    }
    if (CPromptPane* prompts = CPromptPane::Get()) prompts->SetWndPrompt(m_edit.get(), kPromptSnipdeck);
    m_pane->SetDocument(m_doc);
    // Subscribed last, because OnSpecEvent lays out the children and needs them all to exist.
    for (int32_t code : {kSpecEvtDocRebuilt, kSpecEvtItemAdded, kSpecEvtLaneRemoved}) m_doc->Subscribe(code, this);
}

CSnipdeckWnd::~CSnipdeckWnd()
{
    m_doc->Stop();
    {
        // The panels are still alive here, so an event sent by Reset can still be handled.
        CSpecLock lock(kSpecLockBoth, m_doc);
        m_doc->Reset();
        m_doc->Unsubscribe(this);
    }
    // The order matters: the pane lets go of the document, then the panels holding plain pointers
    // to it are destroyed, then it is released. The pane itself goes last because the document was
    // given its video view.
    m_pane->SetDocument(nullptr);
    if (CPromptPane* prompts = CPromptPane::Get()) prompts->RemoveWnd(m_edit.get());
    m_track.reset();
    m_edit.reset();
    m_doc->Release();
    m_pane.reset();
}

void CSnipdeckWnd::GetName(CStr& name) { name = CStr(kName); }

uintptr_t CSnipdeckWnd::HostWindow() const
{
    CGrobHostWindow* host = GetWindow();
    return host ? uintptr_t(host->GetWindowId()) : 0;
}

void CSnipdeckWnd::OnSpecEvent(const CSpecEvent* /*event*/)
{
    // The code is not looked at: any of the subscribed events may add or remove the picture lane,
    // which decides whether the window is split.
    if (IsPlaced()) SetPlacement(GetRect());
}

void CSnipdeckWnd::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& r = GetRect();
    // The strip never reaches below the window: with 20 pixels of height and a preferred 30 it
    // gets 20, and the panels below get none.
    const int32_t y = std::min(r.bottom, r.top + m_edit->GetPreferredHeight());
    // Outside a drag the bar follows the fraction, so at 0.2 it moves from 160 to 200 when the
    // width grows from 800 to 1000. During a drag its horizontal place comes from OnMouseMove and
    // must not be recomputed.
    if (!m_dragging) {
        const int32_t x = Snipdeck_SplitterLeft(m_fraction, r.left, r.right);
        m_splitter = CRectV(x, y, x + kSnipdeckSplitterWidth, r.bottom);
    } else {
        m_splitter = CRectV(m_splitter.left, y, m_splitter.right, r.bottom);
    }
    // Without a picture lane the track panel takes the full width and the pane gets zero width.
    // The bar's rectangle is still set, but Paint and the mouse handlers ignore it.
    const bool picture = m_doc->HasVideoLane();
    m_edit->SetPlacement(CRectV(r.left, r.top, r.right, y));
    m_track->SetPlacement(CRectV(picture ? m_splitter.right : r.left, y, r.right, r.bottom));
    m_pane->SetPlacement(CRectV(r.left, y, picture ? m_splitter.left : r.left, r.bottom));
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
    // Capture keeps the moves and the button release coming here after the pointer has left the
    // narrow bar.
    SetCapture();
}

void CSnipdeckWnd::OnMouseMove(CGrobMouseEvent& event)
{
    if (m_dragging) {
        const CRectV& r = GetRect();
        // The bar's left edge jumps to the pointer, at most to 796 in a window spanning 0..800.
        // The inner max keeps the bounds in order when the window is narrower than the bar.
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
    // Cleared before SetPlacement, so the bar is placed from the new fraction. That fraction is
    // held within 0.05..0.95: a bar released at 10 of 800 moves to 40.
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
        // A load that left no clip behind (a file that is gone or no media) did not load.
        result = m_doc->LoadSingleMedia(path, false, false) && !m_doc->IsEmpty() ? 1 : 0;
    }
    // Repainted after a failure too, since a failed load may have left the document empty.
    InvalidateAll();
    return result;
}

bool CSnipdeckWnd::IsRunning() const { return m_doc->IsPlaying() != 0; }

void CSnipdeckWnd::Stop() { m_doc->Stop(); }

int32_t CSnipdeckWnd::Serialize(CBinArchive& archive)
{
    // Both branches must keep the same order: fraction, document, track panel, edit strip, pane.
    // The pane comes last, so chunks from versions without it can simply end earlier.
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteFloat(m_fraction);
        m_doc->Serialize(archive, nullptr, nullptr, CStr(kName));
        m_track->Serialize(archive);
        m_edit->Serialize(archive);
        m_pane->Serialize(archive);
    } else {
        // Read back as stored: the layout holds any value inside the window.
        m_fraction = archive.ReadFloat();
        m_doc->Serialize(archive, nullptr, nullptr, CStr(kName));
        m_track->Serialize(archive);
        m_edit->Serialize(archive);
        if (chunk.GetVersion() > kVersionWithoutPane) m_pane->Serialize(archive);
    }
    chunk.End();
    return 1;
}

void CSnipdeckWnd::Paint(CDrawDC& dc, const CRectV& clip)
{
    if (!m_doc->HasVideoLane()) return;
    // Each pixel column takes the next skin colour, 80 to 83, so a wider bar would need more
    // consecutive colours.
    for (int32_t i = 0; i < kSnipdeckSplitterWidth; ++i) {
        CRectV line(m_splitter.left + i, m_splitter.top, m_splitter.left + i + 1, m_splitter.bottom);
        if (line.IntersectWith(clip)) Draw_FillRect(GIDX_GetColour(kSplitterColours + i), dc, line);
    }
}

CGrob* CSnipdeckWnd::OnDragOver(CGrobDragEvent& event)
{
    if (!event.data) return nullptr;
    WinDragOffer offer(event.data);
    if (!Clipboard_CanPasteToMix(&offer)) return nullptr;
    // Hovering only checks the kind of data; the drop itself pastes. A clip dragged out of this
    // window's own track panel can therefore be accepted while hovering and still be refused when
    // dropped.
    if (!event.drop) return this;
    return m_track->Paste(&offer) ? this : nullptr;
}

void CSnipdeckWnd::OnChildNotify(CGrob* /*sender*/, int32_t code, int32_t /*param*/)
{
    switch (code) {
    case kCmdCopy: m_track->Copy(false); break;
    // Null makes Paste read the clipboard instead of a drop's data.
    case kCmdPaste: m_track->Paste(nullptr); break;
    case kCmdExport: m_doc->ShowRenderDialog(HostWindow(), -1.0); break;
    default: break;
    }
}

int CSnipdeckWnd::OnPlayerKey(const PlayerKey& key)
{
    // Keys from the player take the same path as the window's own, so both act alike.
    CGrobKeyEvent event = TransportKeys_FromPlayer(key);
    return OnKeyDown(event) ? 1 : 0;
}

bool CSnipdeckWnd::OnKeyDown(CGrobKeyEvent& event)
{
    if (event.alt) return false;
    if (event.key == 'P') {
        ClipParts parts;
        m_doc->GetClipParts(parts);
        // P toggles by the audio item's flag: set gives 0, while clear or no audio item gives 1.
        ClipParts_SetItemFlag(parts, parts.audioItem && parts.audioItem->GetAudioFlag() ? 0 : 1);
        return true;
    }
    // A page is the time the track panel's width covers: 0.01 s per pixel over 640 pixels gives
    // 6.4 s.
    const double page = Snipdeck_PageStep(m_doc->GetTimeScale(), m_track->GetRect().Width());
    switch (TransportKeys_Handle(*m_doc, event, page)) {
    case TransportKey::Handled: return true;
    // Copy and paste keys count as handled even when nothing was copied or replaced.
    case TransportKey::Copy: OnChildNotify(this, kCmdCopy, 0); return true;
    case TransportKey::Paste: OnChildNotify(this, kCmdPaste, 0); return true;
    default: return false;
    }
}

}  // namespace velmor
