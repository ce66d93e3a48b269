// CVideoView: the element that shows moving pictures. Frame sources (timelines, simple
// players, the capture sink) register with a priority; the first of the ordered list is
// the front source and the only one shown. Sources push frames from their video threads;
// the front frame is presented from that thread into the view's window, or painted on the
// UI thread, and mirrored by an output window on another display.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/DXGraphics.h"
#include "foundation/CritSection.h"
#include "foundation/Str.h"
#include "toolkit/Grob.h"

namespace velmor {

class CPlayerCtrl;
class CVideoBuffer;
class CVideoOutWnd;
class CVideoSourceKey;

class CVideoView : public CGrob {
public:
    static constexpr int32_t kBorder = 6;
    static constexpr float kMinZoom = 1.0f;
    static constexpr float kMaxZoom = 20.0f;

    explicit CVideoView(CGrob* parent);
    ~CVideoView() override;

    // ---- sources; each repaints and refreshes the output window ----
    void AddSource(CVideoSourceKey* key, int32_t priority);
    void RemoveSource(CVideoSourceKey* key);
    void BringToFront(CVideoSourceKey* key);
    bool IsFrontSource(CVideoSourceKey* key);
    // With a reference for the caller, or null.
    CPlayerCtrl* GetFrontPlayer();
    CStr GetFrontSourceName();
    // With a reference for the caller, or null.
    CVideoBuffer* GetFrontFrame();

    // ---- frames ----
    // Any thread: keeps the key's frame (null clears it) and shows it when the key is in
    // front. A key that is not registered is ignored.
    void SetFrame(CVideoSourceKey* key, CVideoBuffer* frame);
    void ClearFrame(CVideoSourceKey* key);

    // ---- display settings ----
    void SetDoubleSize(bool on);
    void SetStretch(bool on);
    void SetKeepAspect(bool on);
    void EnableOutline();
    void SetAcceleration(bool local, bool second);
    // 0 local, 1 second.
    bool GetAcceleration(int32_t which);
    // Wheel forward zooms in by 0.5, back out, within 1 and 20, about the point.
    void Zoom(const CPointV& mousePoint, bool in);
    float GetZoom();
    CPointV GetZoomPoint();
    // 0 normal, 1 full screen, 2 full screen without controls (no border).
    int32_t GetMode() const { return m_mode; }
    CRectV GetPictureRect();
    CRectV GetDrawnRect();

    // ---- output window ----
    // Closes the output window, then opens one on the named display when there is one.
    bool SetOutputDisplay(const CStr& displayName);
    void UpdateOutputFlags();
    bool IsOutputOnOwnMonitor();
    CVideoOutWnd* GetOutputWindow() const { return m_output.get(); }

    // ---- element ----
    void SetPlacement(const CRectV& rect) override;
    void SetDisplayState(int32_t mode) override { SetActive(mode); }
    void SetActive(int32_t mode);
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    void OnSetFocus() override;
    void OnKillFocus() override;

    // The link of presentation, for tests.
    const DXWndLink& GetLink() const { return m_link; }

private:
    struct Source {
        CVideoSourceKey* key;
        CVideoBuffer* frame;  // one reference, or null
        int32_t priority;
    };

    Source* Find(CVideoSourceKey* key);
    void InsertByPriority(Source source, size_t from);
    void ResetZoom();
    DXDisplayFlags Flags() const;
    // Lock held: presents the front frame through the link; true when it was shown.
    bool PresentFrame(CVideoBuffer* frame);
    // Lock held: the output window gets the front frame.
    void RefreshOutput();
    // Repaints the picture and refreshes the output window.
    void Changed();
    bool HasFocus() const;

    CCritSection m_lock;
    std::vector<Source> m_sources;  // front first
    int32_t m_doubleSize = 0;
    int32_t m_stretch = 0;
    int32_t m_keepAspect = 0;
    int32_t m_outline = 0;
    float m_zoom = 1.0f;
    CPointV m_zoomPoint;
    int32_t m_accelerateLocal = 1;
    int32_t m_accelerateSecond = 1;
    CRectV m_pictureRect;
    CRectV m_drawnRect;
    int32_t m_mode = 0;
    int32_t m_shown = 0;  // the view and its window are visible: kept by the UI thread
    DXWndLink m_link;
    std::unique_ptr<CVideoOutWnd> m_output;
};

}  // namespace velmor
