// CTimelineWnd: the document window of one open mix. It owns the mix's playable timeline
// (and with it the pool its tree lives in), the change count the mix was last saved at
// and the mix's name, and stores and loads the mix together with the state of its view.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TimelineHooks.h"
#include "foundation/Str.h"
#include "foundation/StrArray.h"
#include "mixdoc/SpecListener.h"
#include "platform/post/WindowPost.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobScrollListener.h"
#include "toolkit/GrobShuttleSlider.h"

namespace velmor {

class CBinArchive;
class CGrobButton;
class CGrobLoopRegion;
class CGrobScrollBar;
class CGrobTrackArea;
class CMediaPacker;
class CSpecTimeline;
class CTimeline;
class CTimelinePanel;
class CTimelineWnd;

// Shows the names of effects a loaded mix referred to but that are not installed: the
// window over which it shows, the title, the text and the names. The shell connects it.
using TimelineWndMissingEffectsHook = void (*)(WindowId owner, const CStr& title, const CStr& text,
                                               const CStrArray& names);
void TimelineWnd_SetMissingEffectsHook(TimelineWndMissingEffectsHook hook);

// Makes the control palette (placed at the top) and the tracks panel (beside the lane
// headers) of a new mix window; they live in the shell, which connects this at start.
// Without it a window has no panels.
using TimelineWndPanelsHook = void (*)(CTimelineWnd& window, std::unique_ptr<CGrob>& palette,
                                       std::unique_ptr<CGrob>& tracks);
void TimelineWnd_SetPanelsHook(TimelineWndPanelsHook hook);

class CTimelineWnd : public CGrob,
                     private CSpecListener,
                     private CTimelineOwner,
                     private CGrobButtonListener,
                     private CGrobScrollListener,
                     private CGrobShuttleListener {
public:
    // The six buttons of the bottom-right corner, in the order the layout places them.
    enum Button : int32_t {
        kBtnDefaultHeight,
        kBtnZoomIn,
        kBtnZoomOut,
        kBtnMinimise,
        kBtnIncrease,
        kBtnReduce,
        kButtonCount
    };

    // A new, empty mix with its playback threads and an idle undo journal. Throws
    // std::bad_alloc when the document cannot be made.
    explicit CTimelineWnd(CGrob* parent);
    ~CTimelineWnd() override;

    // Stores or loads the mix and the view state in one chunk; an archive's packer
    // carries the media files. 0 when a loaded mix is not usable (nothing of the view
    // state is read then). Short reads and writes throw CExcptFile 7 and 8.
    int32_t SerializeState(CBinArchive& archive, CMediaPacker* packer);
    int32_t Serialize(CBinArchive& archive) override { return SerializeState(archive, nullptr); }

    void MarkSaved();
    void MarkModified();
    bool IsModified() const;
    // Effects or files the loaded mix referred to were missing, so it changed on loading.
    bool HasMissingReferences() const;

    // Empties the undo journal and takes the present state as its first step.
    void ResetUndo();
    void Undo();
    void Redo();
    bool CanUndo();
    bool CanRedo();

    // ---- queries of the document list ----
    CTimeline* GetDocument() const { return m_doc; }
    // The document with a reference added.
    CTimeline* AcquireDocument() const;
    bool IsDocument(const CSpecTimeline* root) const;
    bool HasContent() const;
    bool UsesMediaFile(const CStr& path) const;
    bool IsPlaying() const;
    void Stop();
    // Starts the engines as the transport's Play does; nothing when already playing.
    void Play();
    // Renders the whole play range, owned by the host window.
    int ShowRenderDialog();

    CTimelinePanel* GetPanel() const { return m_panel.get(); }
    CGrobTrackArea* GetTrackArea() const;
    CGrobLoopRegion* GetLoopRegion() const;
    CGrobScrollBar* GetHScrollBar() const { return m_hBar.get(); }
    CGrobScrollBar* GetVScrollBar() const { return m_vBar.get(); }
    CGrobShuttleSlider* GetNudger() const { return m_nudger.get(); }
    CGrobButton* GetButton(Button which) const { return m_buttons[which].get(); }
    CGrob* GetPalette() const { return m_palette.get(); }
    CGrob* GetTracksPanel() const { return m_tracks.get(); }
    int32_t GetToolbarHeight() const { return m_toolbarHeight; }
    // The palette over the top, the timeline panel under it, the scroll bars, the nudger
    // and the six buttons in the 16-pixel bottom row and right column.
    void SetPlacement(const CRectV& rect) override;
    // Shown again, the mix becomes the video output's source.
    void SetVisible(bool visible) override;
    // The palette's Copy (40003) and Paste (40004) go to the panel.
    void OnChildNotify(CGrob* sender, int32_t code, int32_t param) override;
    // Media files and mixes dropped on the window are merged at the point of release.
    CGrob* OnDragOver(CGrobDragEvent& event) override;
    // The tab strip's Paste (40004) pastes at the play position.
    bool OnCommand(int32_t commandId) override;
    // Held buttons repeat; a moved splitter lays the bottom row out again.
    void OnTick(const CGrobTickInfo& tick) override;
    // The mix's transport and editing keys; 0 for keys it leaves to others.
    bool OnKeyDown(CGrobKeyEvent& event) override;
    void OnFocusWithin(bool within) override;
    // The horizontal position moves by the nudge (of -1..1) times a page.
    void OnNudge(float change);

    // The palette's template height, when the resources do not have it.
    static constexpr int32_t kPaletteHeight = 74;
    static constexpr int32_t kToolbarTemplate = 15197;
    static constexpr int32_t kStrip = 16;
    int32_t GetSavedChangeCount() const { return m_savedChanges; }
    const CStr& GetDocName() const { return m_name; }
    void SetDocName(const CStr& name) { m_name = name; }

private:
    void OnSpecEvent(const CSpecEvent* event) override;
    void OnEvent(int32_t code);
    int OnPlayerKey(const PlayerKey& key) override;
    void GetName(CStr& name) override { name = m_name; }
    void OnButtonClick(CGrobButton* button) override;
    void OnShuttleChanged(CGrobShuttleSlider* shuttle, float delta) override;
    void StoreViewState(CBinArchive& archive) const;
    void LoadViewState(CBinArchive& archive);
    void OnScrollChanged(CGrobScrollBar* bar, bool increased) override;
    void RunButton(int32_t index);
    // Loaded scroll positions wait for the first placement that gives the bars a range.
    void ApplyPendingScroll();
    WindowId HostWindow() const;

    CTimeline* m_doc = nullptr;
    int32_t m_savedChanges = 0;
    CStr m_name;
    int32_t m_toolbarHeight = kPaletteHeight;
    // The splitter as the last layout saw it: a change to its left edge lays out again.
    CRectV m_lastSplitter;
    // Without a palette, its chunk exactly as a file held it, written back unchanged;
    // empty until a mix is loaded, when a fresh palette's state is written.
    std::vector<uint8_t> m_toolbarState;
    int32_t m_pendingScroll = 0;
    int32_t m_hScroll = 0;
    int32_t m_vScroll = 0;
    std::unique_ptr<CGrobScrollBar> m_hBar;
    std::unique_ptr<CGrobScrollBar> m_vBar;
    std::unique_ptr<CGrobShuttleSlider> m_nudger;
    std::unique_ptr<CGrobButton> m_buttons[kButtonCount];
    std::unique_ptr<CTimelinePanel> m_panel;
    std::unique_ptr<CGrob> m_palette;
    std::unique_ptr<CGrob> m_tracks;
};

}  // namespace velmor
