/*
 * Runs one open mix as a window: builds the document and the controls around it, lays them out,
 * turns input into calls on the document or the panel, and stores and loads both. Buttons, bars,
 * nudger and keys report back through listener interfaces that the window implements. A load
 * leaves its scroll positions in members, and they wait there until a layout has placed the panel.
 * Whether the mix is modified follows from comparing the document's change count with the one kept
 * at the last save. Teardown has a fixed order: undo journal, listening panels, document.
 */
#include "timeline/TimelineWnd.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "engine/MainVideo.h"
#include "engine/Timeline.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeFrame.h"
#include "mixdoc/UndoRedoMgr.h"
#include "shell/appopts/AppOpts.h"
#include "timeline/GrobLoopRegion.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/TimelinePanel.h"
#include "timeline/TransportKeys.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobScrollBar.h"
#include "mixdoc/SpecLane.h"
#include "timeline/meters/GrobTimeDisplay.h"

namespace velmor {
namespace {

// Users of either hook load it once into a local, then test and call that copy, so a hook cleared
// in between cannot turn into a call through null.
std::atomic<TimelineWndMissingEffectsHook> g_missingEffects{nullptr};
std::atomic<TimelineWndPanelsHook> g_panels{nullptr};

constexpr int32_t kWndCmdCopy = 40003;
constexpr int32_t kWndCmdPaste = 40004;

// Help prompts of the corner buttons, the nudger and the palette.
constexpr int32_t kPromptPalettePane = 85;
constexpr int32_t kPromptNudger = 154;

// Indexed by the Button value: the constructor takes prompt and icon from here, and OnTick asks
// repeats.
struct ButtonLook {
    int32_t prompt;
    int32_t icon;
    bool repeats;  // held past the repeat delay, it acts again on every tick
};

// In the order of CTimelineWnd::Button.
constexpr ButtonLook kButtonLooks[CTimelineWnd::kButtonCount] = {
    {146, 163, false},  // default lane height
    {147, 148, true},   // zoom in
    {148, 149, true},   // zoom out
    {145, 39, false},   // minimise all lanes
    {144, 55, true},    // increase lane height
    {143, 56, true},    // reduce lane height
};

// What a fresh view stores: the toolbar's play-position display (seek bar size), the
// panel's splitter share and the loop region's ruler mode.
constexpr uint32_t kToolbarDisplayVersion = 0x04000075;  // displays stored only above it
constexpr int32_t kSeekBarWidth = CGrobTimeDisplay::kSeekBarWidth;
constexpr int32_t kSeekBarHeight = CGrobTimeDisplay::kSeekBarHeight;

constexpr const char16_t* kMissingEffectsText =
    u"The following effects referenced in this mix were not found on your computer.The effect references have "
    u"therefore been removed from the mix.To preserve the original mix be sure to save this modified mix under a "
    u"different name.";

// Gives callers a stream they can seek without a null check. An archive with no stream fails like
// a short write when storing and like a short read when loading.
CFileStream& StreamOf(CBinArchive& archive)
{
    CFileStream* stream = archive.GetStream();
    if (!stream) throw CExcptFile(archive.IsStoring() ? kFileShortWrite : kFileShortRead);
    return *stream;
}

// Holds the mix's undo manager for the length of a call.
class CUndoRef {
public:
    // Without a document or a manager the reference stays empty, so callers test it before using
    // the arrow.
    explicit CUndoRef(CTimeline* doc) : m_mgr(doc ? doc->GetUndoMgr() : nullptr)
    {
        if (m_mgr) m_mgr->AddRef();
    }
    // A copy would release the one added reference twice.
    CUndoRef(const CUndoRef&) = delete;
    CUndoRef& operator=(const CUndoRef&) = delete;
    ~CUndoRef()
    {
        if (m_mgr) m_mgr->Release();
    }
    CUndoRedoMgr* operator->() const { return m_mgr; }
    explicit operator bool() const { return m_mgr != nullptr; }

private:
    CUndoRedoMgr* m_mgr;
};

}  // namespace

void TimelineWnd_SetMissingEffectsHook(TimelineWndMissingEffectsHook hook) { g_missingEffects.store(hook); }

void TimelineWnd_SetPanelsHook(TimelineWndPanelsHook hook) { g_panels.store(hook); }

// The order matters: the panel is given the document and both scroll bars, so these exist first,
// and the tracks panel needs the timeline panel as its parent. The saved change count is taken
// last, so that nothing counted during construction makes a new mix look modified.
CTimelineWnd::CTimelineWnd(CGrob* parent) : CGrob(parent, true)
{
    m_hBar = std::make_unique<CGrobScrollBar>(this, true, true, static_cast<CGrobScrollListener*>(this));
    m_vBar = std::make_unique<CGrobScrollBar>(this, false, false, static_cast<CGrobScrollListener*>(this));
    m_nudger = std::make_unique<CGrobShuttleSlider>(this, static_cast<CGrobShuttleListener*>(this));
    for (auto& button : m_buttons) button = std::make_unique<CGrobButton>(this, static_cast<CGrobButtonListener*>(this));
    int32_t width = 0, height = 0;
    AppOpts_GetMixerFrameSize(width, height);
    // The mix plays into the main video view, when the main frame has connected one.
    m_doc = SpecPool_NewDocument<CTimeline>(kSpecDocMix, true, width, height, true, MainVideo_GetView(), nullptr,
                                            static_cast<CTimelineOwner*>(this));
    // The destructor does not run when a constructor throws; the controls made so far are freed by
    // their unique_ptr members, and there is no document to release yet.
    if (!m_doc) throw std::bad_alloc();
    for (int32_t i = 0; i < kButtonCount; ++i) {
        m_buttons[i]->SetPromptId(kButtonLooks[i].prompt);
        m_buttons[i]->SetIcon(CPointV(kStrip, kStrip), kButtonLooks[i].icon);
    }
    m_nudger->SetPromptId(kPromptNudger);
    const int32_t row = DlgRes_FindTemplate(kToolbarTemplate);
    // A template that is missing or has no height leaves the default kPaletteHeight.
    if (row >= 0 && DlgRes_GetTreeSize(row).y > 0) m_toolbarHeight = DlgRes_GetTreeSize(row).y;
    m_lastSplitter = CRectV();
    m_panel = std::make_unique<CTimelinePanel>(this, m_doc, m_hBar.get(), m_vBar.get());
    // The hook may leave either pointer null, so later uses of m_palette and m_tracks test them.
    if (const TimelineWndPanelsHook panels = g_panels.load()) panels(*this, m_palette, m_tracks);
    if (m_palette) m_palette->SetPromptId(kPromptPalettePane);
    // The tracks panel is the caption over the panel's header column.
    if (m_tracks) {
        m_tracks->SetParent(m_panel.get());
        m_panel->SetCaptionPanel(m_tracks.get());
    }
    m_doc->Subscribe(kSpecEvtDocRebuilt, static_cast<CSpecListener*>(this));
    m_savedChanges = m_doc->GetChangeCount();
}

void CTimelineWnd::OnSpecEvent(const CSpecEvent* event)
{
    if (event) OnEvent(event->code);
}

void CTimelineWnd::OnEvent(int32_t code)
{
    if (code == kSpecEvtAttach) m_doc->Subscribe(kSpecEvtDocRebuilt, static_cast<CSpecListener*>(this));
}

CGrobTrackArea* CTimelineWnd::GetTrackArea() const { return m_panel->GetTrackArea(); }

CGrobLoopRegion* CTimelineWnd::GetLoopRegion() const { return m_panel->GetLoopRegion(); }

// With a palette 74 high, a rect of (0, 0, 800, 600) gives top 74 and the corner (784, 584, 800,
// 600). Zoom in starts at x 768 and zoom out at 752; the column's buttons start at y 568, 552 and
// 536. The vertical bar then runs from 74 to 536, and the panel takes (0, 74, 784, 584).
void CTimelineWnd::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const int32_t top = m_palette ? std::min(rect.bottom, rect.top + m_toolbarHeight) : rect.top;
    if (m_palette) m_palette->SetPlacement(CRectV(rect.left, rect.top, rect.right, top));
    // The corner square, the bottom row leftwards from it and the right column upwards.
    const CRectV corner(std::max(rect.left, rect.right - kStrip), std::max(top, rect.bottom - kStrip), rect.right,
                        rect.bottom);
    // Both edges stop at the window's left edge, so in a narrow window the buttons shrink to no
    // width and do not stick out. It also keeps zoomOut.left from falling below rect.left, which
    // std::clamp needs for its bounds further down.
    auto left = [&](int32_t by) {
        return CRectV(std::max(rect.left, corner.left - by), corner.top, std::max(rect.left, corner.right - by),
                      corner.bottom);
    };
    // The same for the column: top stops under the palette, and bottom never rises above top.
    auto up = [&](int32_t by) {
        const int32_t t = std::max(top, corner.top - by);
        return CRectV(corner.left, t, corner.right, std::max(t, corner.bottom - by));
    };
    m_buttons[kBtnDefaultHeight]->SetPlacement(corner);
    m_buttons[kBtnZoomIn]->SetPlacement(left(kStrip));
    const CRectV zoomOut = left(2 * kStrip);
    m_buttons[kBtnZoomOut]->SetPlacement(zoomOut);
    m_buttons[kBtnMinimise]->SetPlacement(up(kStrip));
    m_buttons[kBtnIncrease]->SetPlacement(up(2 * kStrip));
    const CRectV reduce = up(3 * kStrip);
    m_buttons[kBtnReduce]->SetPlacement(reduce);
    m_vBar->SetPlacement(CRectV(corner.left, top, corner.right, std::max(top, reduce.top)));
    m_panel->SetPlacement(CRectV(rect.left, top, corner.left, corner.top));
    // Read after the panel is placed, because placing it may move the splitter. A stale value here
    // would make OnTick lay the window out again.
    m_lastSplitter = m_panel->GetSplitterRect();
    // The horizontal bar starts under the track area, the nudger fills the row before it.
    const int32_t barLeft = std::clamp(m_panel->GetTrackAreaRect().left, rect.left, zoomOut.left);
    m_hBar->SetPlacement(CRectV(barLeft, corner.top, zoomOut.left, corner.bottom));
    m_nudger->SetPlacement(CRectV(rect.left, corner.top, barLeft, corner.bottom));
    ApplyPendingScroll();
}

void CTimelineWnd::SetVisible(bool visible)
{
    // Must be asked before the base call changes the visibility. Only the step from hidden to
    // shown refreshes the video.
    const bool shown = visible && !IsVisible();
    CGrob::SetVisible(visible);
    if (shown) m_doc->RefreshVideo();
}

void CTimelineWnd::OnFocusWithin(bool within)
{
    if (within) m_doc->RefreshVideo();
}

void CTimelineWnd::OnTick(const CGrobTickInfo& /*tick*/)
{
    for (int32_t i = 0; i < kButtonCount; ++i)
        if (kButtonLooks[i].repeats && m_buttons[i]->IsHeld()) RunButton(i);
    // SetPlacement records the new splitter position, so one move causes one layout and not one on
    // every tick.
    if (IsPlaced() && m_panel->GetSplitterRect().left != m_lastSplitter.left) SetPlacement(GetRect());
}

void CTimelineWnd::OnButtonClick(CGrobButton* button)
{
    for (int32_t i = 0; i < kButtonCount; ++i)
        if (m_buttons[i].get() == button) RunButton(i);
}

void CTimelineWnd::RunButton(int32_t index)
{
    switch (index) {
    case kBtnIncrease: m_panel->ChangeAllLaneHeights(true); break;
    case kBtnReduce: m_panel->ChangeAllLaneHeights(false); break;
    case kBtnMinimise: m_panel->SetAllLaneHeights(false); break;
    case kBtnDefaultHeight: m_panel->SetAllLaneHeights(true); break;
    case kBtnZoomIn: m_doc->ZoomIn(); break;
    case kBtnZoomOut: m_doc->ZoomOut(); break;
    default: break;
    }
}

void CTimelineWnd::OnShuttleChanged(CGrobShuttleSlider* /*shuttle*/, float delta) { OnNudge(delta); }

// With a page of 400, a change of 0.25 moves the bar by 100 and -0.5 moves it back by 200. The
// cast cuts towards zero, so a change of 0.002 (0.8) does not move it at all.
void CTimelineWnd::OnNudge(float change)
{
    m_hBar->SetPos(m_hBar->GetPos() + int32_t(change * float(m_hBar->GetPage())), true);
}

void CTimelineWnd::ApplyPendingScroll()
{
    // Called from both the load and the layout, whichever comes last: a mix loaded before the
    // first placement keeps its positions pending, and a layout with nothing pending leaves the
    // bars alone.
    if (!m_pendingScroll || GetRect().IsEmpty() || !m_panel->IsPlaced()) return;
    m_pendingScroll = 0;
    // The loaded mix may differ in length and lanes from what the bars last showed, so their
    // ranges are renewed before positions are set. The panel then follows both bars in a single
    // OnScroll.
    m_panel->UpdateScrollRanges();
    m_hBar->SetPos(m_hScroll, false);
    m_vBar->SetPos(m_vScroll, false);
    m_panel->OnScroll();
}

// The splitter notice counts only from the panel itself, while copy and paste are accepted from
// any sender.
void CTimelineWnd::OnChildNotify(CGrob* sender, int32_t code, int32_t /*param*/)
{
    // The horizontal bar starts under the track area.
    if (sender == m_panel.get() && code == kPanelSplitterMoved && IsPlaced()) SetPlacement(GetRect());
    else if (code == kWndCmdCopy) m_panel->CopySelection();
    else if (code == kWndCmdPaste) m_panel->PasteAtPlayPosition(false);
}

bool CTimelineWnd::OnCommand(int32_t commandId)
{
    if (commandId != kWndCmdPaste) return false;
    m_panel->PasteAtPlayPosition(false);
    return true;
}

void CTimelineWnd::OnScrollChanged(CGrobScrollBar* bar, bool /*increased*/)
{
    if (bar == m_hBar.get() || bar == m_vBar.get()) m_panel->OnScroll();
}

// Two separate lock scopes: the journal and the subscription end under the first, the panels go
// without the lock, and the document is emptied under the second.
CTimelineWnd::~CTimelineWnd()
{
    {
        // The journal goes first: its thread restores and notifies, and must neither reach
        // listeners being destroyed nor snapshot a document being emptied.
        CSpecLock lock(kSpecLockBoth, m_doc);
        // Declared after the lock, so the manager's reference is dropped while the lock is still
        // held.
        CUndoRef undo(m_doc);
        if (undo) undo->Clear();
        m_doc->Unsubscribe(static_cast<CSpecListener*>(this));
    }
    // The panels and the area listen to the document: they go before it is emptied.
    m_palette.reset();
    // The tracks panel is a child of the timeline panel and goes before it. The scroll bars, which
    // the panel was given as plain pointers, are members freed only after this body.
    m_tracks.reset();
    m_panel.reset();
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        m_doc->Reset();
    }
    // Outside the scope above, since the lock was taken on this document. Whoever got the document
    // from AcquireDocument may still hold it, by now emptied.
    m_doc->Release();
}

// Key releases are reported as not handled; presses take the same path as keys that reach the
// window itself.
int CTimelineWnd::OnPlayerKey(const PlayerKey& key)
{
    if (!key.down) return 0;
    CGrobKeyEvent event = TransportKeys_FromPlayer(key);
    return OnKeyDown(event) ? 1 : 0;
}

// The page passed on is the bar's page in mix time: a time scale of 0.01 and a page of 500 give
// 5.0. A negative page counts as zero.
bool CTimelineWnd::OnKeyDown(CGrobKeyEvent& event)
{
    if (event.character) return false;
    // A page is a length: the mix start has no part in it.
    const double page = SpecTime_Clamp(m_doc->GetTimeScale() * double(std::max(m_hBar->GetPage(), 0)));
    switch (TransportKeys_Handle(*m_doc, event, page)) {
    case TransportKey::Handled: return true;
    case TransportKey::Copy: m_panel->CopySelection(); return true;
    // Pasting by key passes true, whereas OnCommand and OnChildNotify pass false.
    case TransportKey::Paste: m_panel->PasteAtPlayPosition(true); return true;
    default: return false;
    }
}

// The caller owes one Release.
CTimeline* CTimelineWnd::AcquireDocument() const
{
    m_doc->AddRef();
    return m_doc;
}

// The cast brings m_doc to the same base type as root, so the two compare as one object's address.
// Null is never the document.
bool CTimelineWnd::IsDocument(const CSpecTimeline* root) const
{
    return root && root == static_cast<const CSpecTimeline*>(m_doc);
}

bool CTimelineWnd::HasContent() const { return !m_doc->IsEmpty(); }

bool CTimelineWnd::UsesMediaFile(const CStr& path) const { return m_doc->UsesMediaFile(path); }

bool CTimelineWnd::IsPlaying() const { return m_doc->IsPlaying() != 0; }

void CTimelineWnd::Stop() { m_doc->Stop(); }

void CTimelineWnd::Play()
{
    if (!m_doc->IsPlaying()) m_doc->StartEngines();
}

WindowId CTimelineWnd::HostWindow() const
{
    CGrobHostWindow* window = GetWindow();
    return window ? window->GetWindowId() : WindowId(0);
}

int CTimelineWnd::ShowRenderDialog() { return m_doc->ShowRenderDialog(uintptr_t(HostWindow()), -1.0); }

void CTimelineWnd::MarkSaved() { m_savedChanges = m_doc->GetChangeCount(); }

// One below the present count is enough, as IsModified only tests for a difference: at count 12
// the saved count becomes 11.
void CTimelineWnd::MarkModified() { m_savedChanges = m_doc->GetChangeCount() - 1; }

bool CTimelineWnd::IsModified() const { return m_savedChanges != m_doc->GetChangeCount(); }

bool CTimelineWnd::HasMissingReferences() const
{
    return m_doc->HadMissingFiles() != 0 || !m_doc->GetRemovedEffectNames().IsEmpty();
}

void CTimelineWnd::ResetUndo()
{
    // Taken before the manager is referenced and, in reverse order of destruction, given back
    // after that reference is dropped. Undo and Redo do the same.
    CSpecLock lock(kSpecLockBoth, m_doc);
    CUndoRef undo(m_doc);
    if (undo) undo->Reset();
}

void CTimelineWnd::Undo()
{
    CSpecLock lock(kSpecLockBoth, m_doc);
    CUndoRef undo(m_doc);
    if (undo) undo->RequestUndo();
}

void CTimelineWnd::Redo()
{
    CSpecLock lock(kSpecLockBoth, m_doc);
    CUndoRef undo(m_doc);
    if (undo) undo->RequestRedo();
}

bool CTimelineWnd::CanUndo()
{
    CUndoRef undo(m_doc);
    return undo && undo->CanUndo();
}

bool CTimelineWnd::CanRedo()
{
    CUndoRef undo(m_doc);
    return undo && undo->CanRedo();
}

// Writes the toolbar chunk first and the panel's state second; LoadViewState relies on this order.
void CTimelineWnd::StoreViewState(CBinArchive& archive) const
{
    // The palette writes its own chunk, with the size the user gave its seek bar; without
    // one the chunk goes back out as it came in.
    if (m_palette) {
        m_palette->Serialize(archive);
    } else if (!m_toolbarState.empty()) {
        archive.WriteBytes(m_toolbarState.data(), m_toolbarState.size());
    } else {
        // The display chunk lies inside the toolbar chunk, so it is ended first.
        CArchiveChunk toolbar(archive);
        CArchiveChunk display(archive);
        archive.WriteInt(kSeekBarWidth);
        archive.WriteInt(kSeekBarHeight);
        display.End();
        toolbar.End();
    }
    m_panel->Serialize(archive);
}

// If the toolbar runs from 1000 to 1040, the walk finds the end, the stream goes back to 1000, and
// 40 bytes are copied. A palette then reads from 1000 again, and the panel's state is read from
// 1040.
void CTimelineWnd::LoadViewState(CBinArchive& archive)
{
    // The toolbar is walked as the palette reads it, so that chunks without a length are
    // found too; its bytes are then taken as they stand.
    CFileStream& stream = StreamOf(archive);
    const int64_t start = stream.GetPosition();
    {
        CArchiveChunk toolbar(archive);
        // Version 0x04000075 itself has no display chunk; 0x04000076 does.
        if (toolbar.GetVersion() > kToolbarDisplayVersion) {
            CArchiveChunk display(archive);
            // The two sizes are read only to move the stream past them.
            archive.ReadInt();
            archive.ReadInt();
            display.End();
        }
        toolbar.End();
    }
    const int64_t toolbarEnd = stream.GetPosition();
    std::vector<uint8_t> bytes(size_t(toolbarEnd - start));
    if (!stream.SeekTo(start)) throw CExcptFile(kFileShortRead);
    archive.ReadBytes(bytes.data(), bytes.size());
    if (m_palette) {
        // The walk above read these bytes already: the palette's read cannot fall short.
        if (!stream.SeekTo(start)) throw CExcptFile(kFileShortRead);
        m_palette->Serialize(archive);
        // Wherever the palette stopped reading, the panel must start right behind the toolbar.
        if (!stream.SeekTo(toolbarEnd)) throw CExcptFile(kFileShortRead);
    }
    // A load that falls short leaves the ruler as it was.
    CGrobLoopRegion* ruler = m_panel->GetLoopRegion();
    const int32_t mode = ruler->GetRulerMode();
    try {
        m_panel->Serialize(archive);
    } catch (...) {
        ruler->SetRulerMode(mode);
        throw;
    }
    // Taken over only once the panel has loaded, so a load that throws keeps the earlier toolbar
    // bytes.
    m_toolbarState = std::move(bytes);
}

// The chunk holds the document, the view state, both scroll positions and the playing flag, in
// that order, and loading must mirror it. A document that fails to load still ends the chunk
// before 0 is returned.
int32_t CTimelineWnd::SerializeState(CBinArchive& archive, CMediaPacker* packer)
{
    CArchiveChunk chunk(archive);
    const CStr fileName = StreamOf(archive).GetPath();
    if (archive.IsStoring()) {
        m_doc->Serialize(archive, packer, nullptr, fileName);
        StoreViewState(archive);
        // Until a layout has applied the loaded positions, the bars do not show them. Saving then
        // writes the pending values, so a mix loaded and saved without being placed keeps its
        // scroll.
        archive.WriteInt(m_pendingScroll ? m_hScroll : m_hBar->GetPos());
        archive.WriteInt(m_pendingScroll ? m_vScroll : m_vBar->GetPos());
        archive.WriteInt(m_doc->IsPlaying() ? 1 : 0);
        chunk.End();
        return 1;
    }
    if (!m_doc->Serialize(archive, packer, nullptr, fileName)) {
        chunk.End();
        return 0;
    }
    LoadViewState(archive);
    // All three values go into locals first, so a short read throws before any scroll member
    // changes.
    const int32_t hScroll = archive.ReadInt();
    const int32_t vScroll = archive.ReadInt();
    const int32_t playing = archive.ReadInt();
    chunk.End();
    m_hScroll = hScroll;
    m_vScroll = vScroll;
    m_pendingScroll = 1;
    ApplyPendingScroll();
    if (playing) m_doc->Play();
    // Comes after loading, scrolling and the start of playback, so changes counted by then do not
    // mark the mix as modified. Effects dropped on loading are reported by HasMissingReferences
    // instead.
    MarkSaved();
    const CStrArray& removed = m_doc->GetRemovedEffectNames();
    if (!removed.IsEmpty()) {
        if (TimelineWndMissingEffectsHook hook = g_missingEffects.load())
            hook(HostWindow(), StreamOf(archive).GetFileTitle(), kMissingEffectsText, removed);
    }
    m_doc->UpdateLaneEndsLocked(kSpecLockBoth);
    InvalidateAll();
    return 1;
}

}  // namespace velmor
