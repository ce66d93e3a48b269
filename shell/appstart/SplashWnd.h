// CSplashWnd: the borderless window over the later module starts, showing the skin's
// splash picture, the version, what is being started and the legal notice.
#pragma once

#include <string>

#include "shell/appstart/AppModules.h"
#include "toolkit/WndCore.h"

namespace velmor {

struct DrawCursor;

// The skin picture of the splash window.
inline constexpr int32_t kSplashPicture = 26;
// The product's legal notice: the log's banner and the splash window's second text.
inline constexpr const char16_t* kLegalNotice = u"Copyright \u00A9 2026 Corvelund. All rights reserved.";

class CSplashWnd : public CWndCore, public ChainSplash {
public:
    // Makes and shows the window in the middle of the work area, with the wait cursor.
    CSplashWnd();
    ~CSplashWnd() override;

    // Stores the text and repaints now, though the UI thread is busy.
    void SetText(const char16_t* text) override;

    const std::u16string& GetStatusText() const { return m_status; }
    const std::u16string& GetSecondText() const { return m_second; }

    void OnCreate() override;
    bool OnPaint(CDrawDC& dc, const CRectV& rect) override;

private:
    std::u16string m_status;
    std::u16string m_second;
    DrawCursor* m_waitCursor = nullptr;
};

}  // namespace velmor
