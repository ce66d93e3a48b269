#include "timeline/TimelineWnd.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "engine/MainVideo.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/UndoRedoMgr.h"
#include "shell/appopts/AppOpts.h"
#include "timeline/GrobLoopRegion.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/TimelinePanel.h"
#include "toolkit/GrobScrollBar.h"
#include "mixdoc/SpecLane.h"
#include "timeline/meters/GrobTimeDisplay.h"

namespace velmor {
namespace {

std::atomic<TimelineWndMissingEffectsHook> g_missingEffects{nullptr};
std::atomic<TimelineWndPanelsHook> g_panels{nullptr};

constexpr int32_t kWndCmdCopy = 40003;
constexpr int32_t kWndCmdPaste = 40004;

// What a fresh view stores: the toolbar's play-position display (seek bar size), the
// panel's splitter share and the loop region's ruler mode.
constexpr uint32_t kToolbarDisplayVersion = 0x04000075;  // displays stored only above it
constexpr int32_t kSeekBarWidth = CGrobTimeDisplay::kSeekBarWidth;
constexpr int32_t kSeekBarHeight = CGrobTimeDisplay::kSeekBarHeight;

constexpr const char16_t* kMissingEffectsText =
    u"The following effects referenced in this mix were not found on your computer.The effect references have "
    u"therefore been removed from the mix.To preserve the original mix be sure to save this modified mix under a "
    u"different name.";

CFileStream& StreamOf(CBinArchive& archive)
{
    CFileStream* stream = archive.GetStream();
    if (!stream) throw CExcptFile(archive.IsStoring() ? kFileShortWrite : kFileShortRead);
    return *stream;
}

// Holds the mix's undo manager for the length of a call.
class CUndoRef {
public:
    explicit CUndoRef(CTimeline* doc) : m_mgr(doc ? doc->GetUndoMgr() : nullptr)
    {
        if (m_mgr) m_mgr->AddRef();
    }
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

CTimelineWnd::CTimelineWnd(CGrob* parent) : CGrob(parent, true)
{
    int32_t width = 0, height = 0;
    AppOpts_GetMixerFrameSize(width, height);
    // The mix plays into the main video view, when the main frame has connected one.
    m_doc = SpecPool_NewDocument<CTimeline>(kSpecDocMix, true, width, height, true, MainVideo_GetView(), nullptr,
                                            static_cast<CTimelineOwner*>(this));
    if (!m_doc) throw std::bad_alloc();
    m_savedChanges = m_doc->GetChangeCount();
    m_hBar = std::make_unique<CGrobScrollBar>(this, true, true, static_cast<CGrobScrollListener*>(this));
    m_vBar = std::make_unique<CGrobScrollBar>(this, false, false, static_cast<CGrobScrollListener*>(this));
    m_panel = std::make_unique<CTimelinePanel>(this, m_doc, m_hBar.get(), m_vBar.get());
    if (const TimelineWndPanelsHook panels = g_panels.load()) panels(*this, m_palette, m_tracks);
    // The tracks panel is the caption over the panel's header column.
    if (m_tracks) {
        m_tracks->SetParent(m_panel.get());
        m_panel->SetCaptionPanel(m_tracks.get());
    }
}

CGrobTrackArea* CTimelineWnd::GetTrackArea() const { return m_panel->GetTrackArea(); }

CGrobLoopRegion* CTimelineWnd::GetLoopRegion() const { return m_panel->GetLoopRegion(); }

void CTimelineWnd::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const int32_t top = m_palette ? std::min(rect.bottom, rect.top + kPaletteHeight) : rect.top;
    if (m_palette) m_palette->SetPlacement(CRectV(rect.left, rect.top, rect.right, top));
    // The bottom row and the right column; the six buttons of their corner come with the
    // window's commands.
    const int32_t right = std::max(rect.left, rect.right - kStrip);
    const int32_t bottom = std::max(top, rect.bottom - kStrip);
    m_panel->SetPlacement(CRectV(rect.left, top, right, bottom));
    m_vBar->SetPlacement(CRectV(right, top, rect.right, std::max(top, bottom - 3 * kStrip)));
    const int32_t barLeft = std::min(right, m_panel->GetTrackAreaRect().left);
    m_hBar->SetPlacement(CRectV(barLeft, bottom, std::max(barLeft, right - 2 * kStrip), rect.bottom));
}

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

CTimelineWnd::~CTimelineWnd()
{
    {
        // The journal goes first: its thread restores and notifies, and must neither reach
        // listeners being destroyed nor snapshot a document being emptied.
        CSpecLock lock(kSpecLockBoth, m_doc);
        CUndoRef undo(m_doc);
        if (undo) undo->Clear();
    }
    // The panels and the area listen to the document: they go before it is emptied.
    m_palette.reset();
    m_tracks.reset();
    m_panel.reset();
    m_hBar.reset();
    m_vBar.reset();
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        m_doc->Reset();
    }
    m_doc->Release();
}

int CTimelineWnd::OnPlayerKey(const PlayerKey& /*key*/)
{
    // The view's keys come with its panels.
    return 0;
}

void CTimelineWnd::MarkSaved() { m_savedChanges = m_doc->GetChangeCount(); }

void CTimelineWnd::MarkModified() { m_savedChanges = m_doc->GetChangeCount() - 1; }

bool CTimelineWnd::IsModified() const { return m_savedChanges != m_doc->GetChangeCount(); }

bool CTimelineWnd::HasMissingReferences() const
{
    return m_doc->HadMissingFiles() != 0 || !m_doc->GetRemovedEffectNames().IsEmpty();
}

void CTimelineWnd::ResetUndo()
{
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

void CTimelineWnd::StoreViewState(CBinArchive& archive) const
{
    // The palette writes its own chunk, with the size the user gave its seek bar; without
    // one the chunk goes back out as it came in.
    if (m_palette) {
        m_palette->Serialize(archive);
    } else if (!m_toolbarState.empty()) {
        archive.WriteBytes(m_toolbarState.data(), m_toolbarState.size());
    } else {
        CArchiveChunk toolbar(archive);
        CArchiveChunk display(archive);
        archive.WriteInt(kSeekBarWidth);
        archive.WriteInt(kSeekBarHeight);
        display.End();
        toolbar.End();
    }
    m_panel->Serialize(archive);
}

void CTimelineWnd::LoadViewState(CBinArchive& archive)
{
    // The toolbar is walked as the palette reads it, so that chunks without a length are
    // found too; its bytes are then taken as they stand.
    CFileStream& stream = StreamOf(archive);
    const int64_t start = stream.GetPosition();
    {
        CArchiveChunk toolbar(archive);
        if (toolbar.GetVersion() > kToolbarDisplayVersion) {
            CArchiveChunk display(archive);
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
    m_toolbarState = std::move(bytes);
}

int32_t CTimelineWnd::SerializeState(CBinArchive& archive, CMediaPacker* packer)
{
    CArchiveChunk chunk(archive);
    const CStr fileName = StreamOf(archive).GetPath();
    if (archive.IsStoring()) {
        m_doc->Serialize(archive, packer, nullptr, fileName);
        StoreViewState(archive);
        archive.WriteInt(m_hScroll);
        archive.WriteInt(m_vScroll);
        archive.WriteInt(m_doc->IsPlaying() ? 1 : 0);
        chunk.End();
        return 1;
    }
    if (!m_doc->Serialize(archive, packer, nullptr, fileName)) {
        chunk.End();
        return 0;
    }
    LoadViewState(archive);
    m_hScroll = archive.ReadInt();
    m_vScroll = archive.ReadInt();
    const int32_t playing = archive.ReadInt();
    chunk.End();
    if (playing) m_doc->Play();
    MarkSaved();
    const CStrArray& removed = m_doc->GetRemovedEffectNames();
    if (!removed.IsEmpty()) {
        if (TimelineWndMissingEffectsHook hook = g_missingEffects.load())
            hook(0, StreamOf(archive).GetFileTitle(), kMissingEffectsText, removed);
    }
    m_doc->UpdateLaneEndsLocked(kSpecLockBoth);
    InvalidateAll();
    return 1;
}

}  // namespace velmor
