// CTextHost: formatted text without a window, drawn into any device context on any
// thread, one at a time (text items are rendered on the video thread). Rich, multi-line,
// read-only, on a transparent background and without word wrap unless its property bits
// say otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "mixdoc/richtext/SpecRichText.h"
#include "platform/richtext/RichEditMessages.h"
#include "platform/richtext/RichTextServices.h"
#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CDrawDC;
struct RichTextServices;

class CTextHost final : public CSpecRichTextIo {
public:
    CTextHost();
    ~CTextHost();
    CTextHost(const CTextHost&) = delete;
    CTextHost& operator=(const CTextHost&) = delete;

    // Draws the text into the rectangle, grown by one pixel at the right and the bottom as
    // the engine takes its bounds; true on success.
    bool Draw(const CRectV& rect, CDrawDC& dc);
    void GetScrollPos(CPointV& point);
    // Held within 0 .. the text's size as laid out by the last drawing.
    void SetScrollPos(const CPointV& point);
    // The runs of one colour each that Draw would paint into the rectangle, and one run
    // drawn alone (the rectangle grown as Draw grows it).
    std::vector<RichTextRun> GetRuns(const CRectV& rect);
    bool DrawRun(const CRectV& rect, CDrawDC& dc, int32_t index);
    // The rich edit message to the text services.
    intptr_t TxSendMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // The property bits under the mask (kTxtBit*).
    uint32_t TxGetPropertyBits(uint32_t mask) const;
    void OnTxPropertyBitsChange(uint32_t mask, uint32_t bits);
    // The rectangle of the last drawing.
    const CRectV& GetDrawRect() const { return m_rect; }

    bool StoreRichText(CBinArchive& archive) override;
    bool LoadRichText(CBinArchive& archive, bool clearFirst) override;

private:
    RichTextServices* m_services = nullptr;
    CRectV m_rect;
};

}  // namespace velmor
