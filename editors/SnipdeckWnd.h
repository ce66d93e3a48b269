// CSnipdeckWnd: the clip-editing window of one Snipdeck tab. It owns a single-clip
// document, loads a dropped or pasted media file into it and shows the clip's path above
// the pan, crop and zoom pane, which sits left of a splitter the user drags while the
// clip has a picture.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "foundation/UniqueId.h"
#include "mixdoc/SpecListener.h"
#include "toolkit/Grob.h"

namespace velmor {

class CPanCropPane;
class CTimeline;
class ClipOffer;

class CSnipdeckWnd : public CGrob, public CSpecListener {
public:
    // An empty clip document playing into the pane's view. Throws std::bad_alloc when the
    // document cannot be made.
    explicit CSnipdeckWnd(CGrob* parent);
    ~CSnipdeckWnd() override;

    CTimeline* GetDocument() const { return m_doc; }
    CPanCropPane* GetPanCropPane() const { return m_pane.get(); }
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

    // One chunk holding the clip's media path (empty for an empty document); loading
    // reloads that file. Short reads and writes throw CExcptFile 7 and 8.
    int32_t Serialize(CBinArchive& archive) override;
    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    // The clip's transport and view keys; anything with Alt is left to the ancestors.
    bool OnKeyDown(CGrobKeyEvent& event) override;
    // A rebuilt document, an added item or changed lanes may show or hide the pane.
    void OnSpecEvent(const CSpecEvent* event) override;
    // Takes a drag that offers media files; the drop loads the first of them.
    CGrob* OnDragOver(CGrobDragEvent& event) override;
    // 40004: the first media file on the clipboard is loaded.
    void OnChildNotify(CGrob* sender, int32_t code, int32_t param) override;

    static constexpr int32_t kCmdPaste = 40004;

private:
    // The first media file of a drop, or of the clipboard when data is null, becomes the
    // clip; a file that cannot be loaded is named in a message and changes nothing.
    int32_t LoadOffered(const ClipOffer* data);

    void ShowSizingCursor();

    std::unique_ptr<CPanCropPane> m_pane;
    CTimeline* m_doc = nullptr;
    CRectV m_splitter;
    float m_fraction;
    int32_t m_dragging = 0;
    CUniqueId m_id;  // a drop that came from this window is not taken back
};

}  // namespace velmor
