// CTrackViewSlot: what a timeline grob puts in its document object's view slot. The undo
// thread reads it, so the rectangle is copied into atomics on each placement.
#pragma once

#include <atomic>
#include <cstdint>

#include "mixdoc/SpecViewElement.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CGrob;

class CTrackViewSlot final : public CSpecViewElement {
public:
    explicit CTrackViewSlot(CGrob* grob) : m_grob(grob) {}
    CGrob* GetGrob() const { return m_grob; }
    void Store(const CRectV& rect)
    {
        m_rect[0].store(rect.left);
        m_rect[1].store(rect.top);
        m_rect[2].store(rect.right);
        m_rect[3].store(rect.bottom);
    }
    void SetClosing() { m_closing.store(1); }
    SpecViewRect GetRect() override
    {
        return SpecViewRect{m_rect[0].load(), m_rect[1].load(), m_rect[2].load(), m_rect[3].load()};
    }
    bool IsClosing() override { return m_closing.load() != 0; }

private:
    CGrob* m_grob;
    std::atomic<int32_t> m_rect[4] = {0, 0, 0, 0};
    std::atomic<int32_t> m_closing{0};
};

}  // namespace velmor
