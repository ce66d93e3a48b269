// CInstallProgressWnd: the install controller's status window (template 102): a status
// text, a busy bar and a button that sets the abort flag the flow's waits poll. Show and
// the texts are asked for by the worker thread and carried out on the UI thread, in the
// order asked; the user cannot close the window. The package install's window is made
// with it, on the UI thread, for the flow to hand to the package layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "foundation/Str.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CGrobButton;
class CGrobLabel;
class CGrobProgress;
class CInstallPackageWnd;

inline constexpr int32_t kInstallStatusTextId = 1000;
inline constexpr int32_t kInstallProgressId = 1001;
inline constexpr int32_t kInstallButtonId = 1003;
inline constexpr float kInstallProgressStep = 2.0f;

class CInstallProgressWnd final : public CWndBase, public CGrobButtonListener {
public:
    // Made hidden; the caption is the title.
    CInstallProgressWnd(WindowId owner, const CStr& title);
    ~CInstallProgressWnd() override;

    // Any thread.
    void Show(bool show);
    void SetStatusText(const CStr& text);
    void SetButtonText(const CStr& text);
    int32_t IsAborted() const { return m_aborted.load(std::memory_order_acquire); }
    // What the flow's waits poll: 0 until the button is clicked, then 1 for good.
    const std::atomic<int32_t>& AbortFlag() const { return m_aborted; }

    CGrobLabel* GetStatusLabel() const { return m_label.get(); }
    CGrobButton* GetButton() const { return m_button.get(); }
    CGrobProgress* GetProgress() const { return m_progress.get(); }
    CInstallPackageWnd* GetPackageWindow() const { return m_packageWnd.get(); }

    void OnCreate() override;
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // Enter and Esc leave the window open.
    bool OnOK() override { return false; }
    bool OnCancel() override { return false; }
    void OnButtonClick(CGrobButton* button) override;
    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    struct Request {
        int32_t kind;  // 0 show, 1 status text, 2 button text
        bool show;
        CStr text;
    };
    void Queue(Request request);
    void RunRequests();

    CStr m_title;
    std::unique_ptr<CGrobLabel> m_label;
    std::unique_ptr<CGrobButton> m_button;
    std::unique_ptr<CGrobProgress> m_progress;
    std::atomic<int32_t> m_aborted{0};
    std::unique_ptr<CInstallPackageWnd> m_packageWnd;
    std::mutex m_lock;
    std::deque<Request> m_requests;
};

}  // namespace velmor
