// CSnipdeckWnd: the clip-editing window of one Snipdeck tab (or of the segment properties
// dialog). It owns a single-clip document and three panels over it: the editor strip
// across the top, the pan, crop and zoom pane left of a splitter the user drags while the
// clip has a picture, and the track panel right of it. It routes the clip's Copy, Paste
// and Export, takes drops, runs the clip's keys and keeps its state in a chunk.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/TimelineHooks.h"
#include "foundation/Str.h"
#include "mixdoc/SpecListener.h"
#include "toolkit/Grob.h"

namespace velmor {

class CPanCropPane;
class CSnipdeckEditPanel;
class CSnipdeckTrackPanel;
class CTimeline;
class SegPropDlg;

class CSnipdeckWnd : public CGrob, public CSpecListener, public CTimelineOwner {
public:
    // An empty clip document playing into the pane's view; owner is the segment
    // properties dialog hosting the window, null in a tab. Throws std::bad_alloc when the
    // document cannot be made.
    explicit CSnipdeckWnd(CGrob* parent, SegPropDlg* owner = nullptr);
    ~CSnipdeckWnd() override;

    CTimeline* GetDocument() const { return m_doc; }
    CSnipdeckTrackPanel* GetTrackPanel() const { return m_track.get(); }
    CPanCropPane* GetPanCropPane() const { return m_pane.get(); }
    CSnipdeckEditPanel* GetEditPanel() const { return m_edit.get(); }
    float GetSplitterFraction() const { return m_fraction; }
    // Kept as given; the layout holds any value inside the window.
    void SetSplitterFraction(float fraction) { m_fraction = fraction; }
    const CRectV& GetSplitterRect() const { return m_splitter; }
    bool IsDraggingSplitter() const { return m_dragging != 0; }
    // The document becomes a single clip of the file; 0 when it cannot be loaded.
    int32_t LoadMedia(const CStr& path);
    // The document's mixer or compositor runs.
    bool IsRunning() const;
    void Stop();

    // One chunk: the splitter fraction as stored, the document, the track panel's, the
    // editor strip's and (from 2.0.109 on) the pane's chunks. Short reads and writes
    // throw CExcptFile 7 and 8; the owner lays the window out after a load.
    int32_t Serialize(CBinArchive& archive) override;
    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    // The clip's transport, view and clipboard keys; anything with Alt is left to the
    // ancestors.
    bool OnKeyDown(CGrobKeyEvent& event) override;
    // A rebuilt document, an added item or removed lanes may show or hide the pane.
    void OnSpecEvent(const CSpecEvent* event) override;
    // Takes a drag the clip can be pasted from; the drop pastes it.
    CGrob* OnDragOver(CGrobDragEvent& event) override;
    // 40003 Copy, 40004 Paste, 40065 Export.
    void OnChildNotify(CGrob* sender, int32_t code, int32_t param) override;

    // A key over the clip's video output: the window's own keys.
    int OnPlayerKey(const PlayerKey& key) override;
    void GetName(CStr& name) override;

    static constexpr int32_t kCmdCopy = 40003;
    static constexpr int32_t kCmdPaste = 40004;
    static constexpr int32_t kCmdExport = 40065;
    static constexpr int32_t kPromptSnipdeck = 41;
    // Chunks up to this version end before the pane's chunk.
    static constexpr uint32_t kVersionWithoutPane = 0x0200006C;

private:
    void ShowSizingCursor();
    uintptr_t HostWindow() const;

    std::unique_ptr<CPanCropPane> m_pane;
    CTimeline* m_doc = nullptr;
    std::unique_ptr<CSnipdeckEditPanel> m_edit;
    std::unique_ptr<CSnipdeckTrackPanel> m_track;
    SegPropDlg* m_owner;
    CRectV m_splitter;
    float m_fraction;
    int32_t m_dragging = 0;
};

}  // namespace velmor
