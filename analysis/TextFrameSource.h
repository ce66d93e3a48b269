// CTextFrameSource: the pictures of a text item. The text is rasterised once per page
// (one window of the scrolling text) with per-pixel alpha recovered from drawing each run
// over a known background, and any scroll position is composed from two neighbouring
// pages. The page geometry and composition are shared with the text job, which caches
// the pages.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/TextParseJob.h"
#include "media/FrameSource.h"
#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CDrawDC;
class CTextHost;
class CVideoBuffer;

// The colour tables of the alpha recovery: the redmean distance of every colour whose
// components are multiples of 8 (index r>>3 <<10 | g>>3 <<5 | b>>3) from white and from
// black. Built once.
const float* TextAlpha_TableFromWhite();
const float* TextAlpha_TableFromBlack();
inline int32_t TextAlpha_Index(uint32_t rgb)
{
    return int32_t(((rgb >> 19) & 31) << 10 | ((rgb >> 11) & 31) << 5 | ((rgb >> 3) & 31));
}
// The page pixel (0xAARRGGBB) for a pixel of the memory image (0xRRGGBB) where a run of
// textColour was drawn over background (both 0xRRGGBB); page keeps its value where the
// pixel is the background.
uint32_t TextAlpha_ToAlpha(uint32_t pixel, uint32_t textColour, uint32_t background, uint32_t page);

// The text window in pixels of a picture of width × height (fractions rounded half away
// from zero).
CRectV TextWindow(const CTextDescription& description, int32_t width, int32_t height);
// Pages of a text with that scroll extent: one per window of extent along the scroll, one
// more, and one more again for a remainder.
int32_t TextPageCount(const CPointV& extent, const CTextDescription& description);

class CTextFrameSource : public CFrameSource {
public:
    // Loads the text from the description's content at the description's frame size;
    // outputSize: the size GetFrame delivers.
    CTextFrameSource(const CTextDescription& description, const CPointV& outputSize);
    ~CTextFrameSource() override;

    CVideoBuffer* GetFrame(double time, int32_t reverse, int32_t oriented, double itemLength) override;
    // Texts have no natural size: always 0 × 0.
    void GetSize(CPointV& size) const override;

    int32_t GetPageCount() const { return m_pageCount; }
    const CPointV& GetExtent() const { return m_extent; }
    // True when the text was found and laid out.
    bool IsLoaded() const { return m_loaded; }

    // The page at the frame size, top-down, transparent where there is no text; with a
    // reference. An empty page when the text cannot be drawn.
    CVideoBuffer* RenderPage(int32_t index);
    // The picture at time t of a text lasting duration seconds, with a reference.
    CVideoBuffer* GetFrameAt(double t, double duration);

    static int32_t PageAt(const CPointV& extent, const CTextDescription& description, double progress);
    // The window at progress p: A's window moved by the position within the page, B (may
    // be null) taken one pixel inside its window for the rest. A new picture of A's size
    // and format with a reference.
    static CVideoBuffer* ComposeScroll(const CPointV& extent, const CVideoBuffer& pageA, double progress,
                                       const CTextDescription& description, const CVideoBuffer* pageB);

private:
    void ExtractAlpha(CVideoBuffer& page, const CRectV& area, uint32_t textColour, uint32_t background);

    CTextDescription m_description;
    CPointV m_outputSize;
    std::unique_ptr<CTextHost> m_host;
    std::unique_ptr<CDrawDC> m_dc;
    CRectV m_window;
    CPointV m_extent{0, 0};
    int32_t m_pageCount = 1;
    bool m_loaded = false;
    CVideoBuffer* m_pages[2] = {};
    int32_t m_pageIndex[2] = {-1, -1};
};

}  // namespace velmor
