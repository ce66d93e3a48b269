/*
 * Shows an install or removal in a window that the UI thread alone updates. OnBegin, OnProgress
 * and OnEnd run on the installing thread; each describes its change as a Request, which Queue
 * stores under m_lock before posting a message. OnMessage answers the post with RunRequests, which
 * applies the requests in order. The user's answer goes the other way through the atomic
 * m_cancelled, set by the button or Esc and read by the next OnProgress.
 */
#include "installer/InstallPackageWnd.h"

#include <algorithm>

#include "installer/InstallSkin.h"
#include "platform/window/WinMessages.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobProgress.h"

namespace velmor {
namespace {

// Posted to the window when the installing thread queued a request.
constexpr uint32_t kMsgRunRequests = kMsgUser + 0x61;

}  // namespace

CInstallPackageWnd::CInstallPackageWnd(WindowId owner, const CStr& title)
    : CWndBase(owner, kInstallPackageTemplate, CPointV(0, 0), 0, kInstallIconId), m_title(title)
{
    // Must come before Create, so that the window stays out of sight until a begin request shows
    // it.
    SetCreateHidden(true);
    Create(true);
}

// Ends the window while the controls and the queue its handlers use still exist.
CInstallPackageWnd::~CInstallPackageWnd() { EndWindow(0); }

void CInstallPackageWnd::OnCreate()
{
    CWndBase::OnCreate();
    SetCaption(m_title.ToUtf8().c_str());
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kInstallPackageTemplate);
    m_label = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(kInstallPackageTextId, &root, row, m_label.get());
    m_label->RemoveFrame();
    m_label->SetWordBreak();
    // The percent alone: files are counted, so times, sizes and rates would mislead.
    m_bar = std::make_unique<CGrobProgress>(&root, false, false, false);
    DlgRes_PlaceGrob(kInstallPackageBarId, &root, row, m_bar.get());
    m_cancel = std::make_unique<CGrobButton>(&root, this);
    DlgRes_PlaceGrob(kInstallPackageCancelId, &root, row, m_cancel.get());
    m_cancel->SetText(CStr(u"Cancel"));
    m_cancel->SetCentreText(true);
    GreyCloseItem();
    // Applies requests queued before there was a window to post to.
    RunRequests();
}

void CInstallPackageWnd::OnBegin(int32_t level, bool removing, const std::string& productName)
{
    // Matches the 0 that the begin request puts on the bar, so a first report of 0 percent queues
    // nothing.
    m_percent = 0;
    const CStr name = productName.empty() ? CStr(u"Velmor") : CStr(productName.c_str());
    CStr text;
    text.Format(removing ? u"Please wait while %s is removed." : u"Please wait while %s is installed.",
                name.GetString());
    // Files already removed cannot come back: a removal has no Cancel.
    Queue({0, level == kPkgUiFull && !removing, 0, text});
}

bool CInstallPackageWnd::OnProgress(int64_t done, int64_t total)
{
    // 45 of 60 gives 75; a count beyond the total stays at 100, and a total of 0 gives 100.
    const int32_t percent = total > 0 ? int32_t(std::min<int64_t>(done, total) * 100 / total) : 100;
    // Reports that leave the percent unchanged are not queued, which spares the UI thread a
    // message for each one.
    if (percent != m_percent) {
        m_percent = percent;
        Queue({1, false, percent, CStr()});
    }
    return !IsCancelled();
}

void CInstallPackageWnd::OnEnd(uint32_t /*result*/)
{
    m_percent = -1;
    Queue({2, false, 0, CStr()});
    // Cleared here, so that a press during this operation does not stop the next one.
    m_cancelled.store(false, std::memory_order_release);
}

void CInstallPackageWnd::Queue(Request request)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(std::move(request));
    }
    // Posted after the lock is released, so the UI thread does not wake only to wait for it.
    if (WindowId window = GetWindow()) Post_Message(window, kMsgRunRequests, 0, 0);
}

// Holds the lock just to take one request and applies it unlocked, so the installing thread can go
// on queuing. One run may serve several posts; the later messages then find the queue empty.
void CInstallPackageWnd::RunRequests()
{
    for (;;) {
        Request request;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Until the window and its bar exist, requests stay queued.
            if (m_requests.empty() || !GetWindow() || !m_bar) return;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        if (request.kind == 0) {
            m_label->SetText(request.text);
            m_bar->SetPercent(0.0f, 0);
            m_cancel->SetVisible(request.cancellable);
            // Comes after the text, bar and button are set, so the window does not appear with the
            // previous operation's state.
            Win_ShowNoActivate(GetWindow());
        } else if (request.kind == 1) {
            m_bar->SetPercent(float(request.percent), 0);
        } else {
            Win_Show(GetWindow(), false);
        }
    }
}

bool CInstallPackageWnd::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kMsgRunRequests) {
        RunRequests();
        return true;
    }
    return CWndBase::OnMessage(message, wParam, lParam);
}

void CInstallPackageWnd::Cancel()
{
    // The layer ignores the answer where it cannot cancel (progress only, a removal).
    m_cancelled.store(true, std::memory_order_release);
}

bool CInstallPackageWnd::OnCancel()
{
    Cancel();
    return false;
}

void CInstallPackageWnd::OnButtonClick(CGrobButton* button)
{
    if (button == m_cancel.get()) Cancel();
}

intptr_t CInstallPackageWnd::WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The window system's close (its close item is greyed, but Alt+F4 may still come).
    if (message == kMsgClose) return 0;
    return CWndBase::WindowProc(window, message, wParam, lParam);
}

}  // namespace velmor
