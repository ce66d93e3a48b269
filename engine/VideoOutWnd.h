// CVideoOutWnd: the borderless window that covers another display and mirrors the video
// view's front frame, presented from the caller's thread when acceleration is on, else
// held and painted on the UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/DXGraphics.h"
#include "foundation/CritSection.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CVideoBuffer;

class CVideoOutWnd : public CWndBase {
public:
    // Placed at the rect (screen), its size as client size; Create makes the window.
    CVideoOutWnd(WindowId owner, const CRectV& rect);
    ~CVideoOutWnd() override;

    void OnCreate() override;
    void OnDestroy() override;

    // Any thread (the view's lock held): shows the frame, or black without one.
    void SetFrame(CVideoBuffer* frame);
    void SetDisplayFlags(bool doubleSize, bool stretch, bool keepAspect, bool accelerate);
    // The frame held for the UI thread's paint, with a reference for the caller (tests).
    CVideoBuffer* GetHeldFrame();
    const DXWndLink* GetLink() const { return m_link.get(); }

private:
    // The element covering the window: places, paints and ticks for it.
    class CScreen : public CGrob {
    public:
        CScreen(CGrob* parent, CVideoOutWnd& owner) : CGrob(parent, false), m_owner(owner) {}
        void SetPlacement(const CRectV& rect) override;
        void Paint(CDrawDC& dc, const CRectV& clip) override;
        void OnTick(const CGrobTickInfo& tick) override;

    private:
        CVideoOutWnd& m_owner;
    };

    CCritSection m_lock;
    int32_t m_doubleSize = 0;
    int32_t m_stretch = 0;
    int32_t m_keepAspect = 1;
    int32_t m_accelerate = 0;
    std::unique_ptr<DXWndLink> m_link;
    CVideoBuffer* m_frame = nullptr;  // held for the paint; one reference
    CScreen m_screen;
};

}  // namespace velmor
