// CInstallPackageWnd: the package layer's user interface in the install controller
// (template 103): what the install does, its progress in percent and Cancel, which the
// progress-only level hides. The layer reports on the installing thread; the window
// follows on the UI thread through posts.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "foundation/Str.h"
#include "platform/package/Package.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CGrobButton;
class CGrobLabel;
class CGrobProgress;

inline constexpr int32_t kInstallPackageTextId = 1000;
inline constexpr int32_t kInstallPackageBarId = 1001;
inline constexpr int32_t kInstallPackageCancelId = 1002;

class CInstallPackageWnd final : public CWndBase, public CGrobButtonListener, public PkgUiSink {
public:
    // Made hidden on the UI thread; the caption is the title.
    CInstallPackageWnd(WindowId owner, const CStr& title);
    ~CInstallPackageWnd() override;

    // The layer's reports, on the installing thread. Progress answers false once Cancel
    // was pressed; a press holds until the install or removal in progress has ended.
    void OnBegin(int32_t level, bool removing, const std::string& productName) override;
    bool OnProgress(int64_t done, int64_t total) override;
    void OnEnd(uint32_t result) override;

    bool IsCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    CGrobLabel* GetTextLabel() const { return m_label.get(); }
    CGrobProgress* GetBar() const { return m_bar.get(); }
    CGrobButton* GetCancelButton() const { return m_cancel.get(); }

    void OnCreate() override;
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // Enter leaves the window open; Esc is Cancel where Cancel shows.
    bool OnOK() override { return false; }
    bool OnCancel() override;
    void OnButtonClick(CGrobButton* button) override;
    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    struct Request {
        int32_t kind;  // 0 begin, 1 percent, 2 end
        bool cancellable;
        int32_t percent;
        CStr text;
    };
    void Queue(Request request);
    void RunRequests();
    void Cancel();

    CStr m_title;
    std::unique_ptr<CGrobLabel> m_label;
    std::unique_ptr<CGrobProgress> m_bar;
    std::unique_ptr<CGrobButton> m_cancel;
    std::atomic<bool> m_cancelled{false};
    // Installing thread only: the last percent posted.
    int32_t m_percent = -1;
    std::mutex m_lock;
    std::deque<Request> m_requests;
};

}  // namespace velmor
