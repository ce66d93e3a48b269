// CWin32ColorCtrl: a native push button that shows a chosen colour as a swatch beside its
// caption, painted into a bitmap the button displays.
#pragma once

#include <memory>

#include "foundation/Str.h"
#include "platform/draw/DrawTypes.h"
#include "toolkit/Win32Static.h"

namespace velmor {

class CBitmapHolder;

class CWin32ColorCtrl : public CWin32Static {
public:
    CWin32ColorCtrl();
    ~CWin32ColorCtrl() override;

    void SetCaption(const CStr& caption) { m_caption = caption; }
    const CStr& GetCaption() const { return m_caption; }
    // Paints the swatch of the colour (0x00BBGGRR) and the caption into a new image the
    // size of the button less 4 pixels a side, and gives it to the button.
    void SetBkColor(DrawColour colour);
    // The image the button shows; null before the first colour.
    const DrawBitmap* GetBitmap() const;

private:
    CStr m_caption;
    std::unique_ptr<CBitmapHolder> m_bitmap;
    bool m_styleSwitched = false;
};

}  // namespace velmor
