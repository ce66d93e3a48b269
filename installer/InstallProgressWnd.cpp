/*
 * Gives the worker thread a status window without letting it touch the controls. Show,
 * SetStatusText and SetButtonText store a Request under m_lock and post a message, and RunRequests
 * carries the requests out on the UI thread in the order they were made. A click on the button
 * travels back as the atomic m_aborted, which the worker reads when it chooses. The window also
 * owns the package install's window, made and destroyed along with it.
 */
#include "installer/InstallProgressWnd.h"

#include "installer/InstallPackageWnd.h"
#include "installer/InstallSkin.h"
#include "platform/window/WinMessages.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobProgress.h"

namespace velmor {
namespace {

// Posted to the window when the worker queued a request.
constexpr uint32_t kMsgRunRequests = kMsgUser + 0x60;

}  // namespace

CInstallProgressWnd::CInstallProgressWnd(WindowId owner, const CStr& title)
    : CWndBase(owner, kInstallStatusTemplate, CPointV(0, 0), 0, kInstallIconId), m_title(title)
{
    // Must come before Create, so that the window appears only when a show request asks for it.
    SetCreateHidden(true);
    Create(true);
    m_packageWnd = std::make_unique<CInstallPackageWnd>(owner, title);
}

CInstallProgressWnd::~CInstallProgressWnd()
{
    // The package window goes first, then this one ends while its own controls and queue still
    // exist.
    m_packageWnd.reset();
    EndWindow(0);
}

void CInstallProgressWnd::OnCreate()
{
    CWndBase::OnCreate();
    SetCaption(m_title.ToUtf8().c_str());
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kInstallStatusTemplate);
    m_label = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(kInstallStatusTextId, &root, row, m_label.get());
    m_label->RemoveFrame();
    m_label->SetWordBreak();
    // Busy indicator only: no times, no size, no rate.
    m_progress = std::make_unique<CGrobProgress>(&root, false, false, true);
    DlgRes_PlaceGrob(kInstallProgressId, &root, row, m_progress.get());
    m_progress->SetStep(kInstallProgressStep);
    m_progress->SetBounce(false);
    m_button = std::make_unique<CGrobButton>(&root, this);
    DlgRes_PlaceGrob(kInstallButtonId, &root, row, m_button.get());
    m_button->SetText(CStr(u"Abort"));
    m_button->SetCentreText(true);
    GreyCloseItem();
    // Applies requests made before there was a window to post to.
    RunRequests();
}

void CInstallProgressWnd::Queue(Request request)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(std::move(request));
    }
    // Without a window the request just waits in the queue. The lock is already released, so the
    // UI thread can take the request at once.
    if (WindowId window = GetWindow()) Post_Message(window, kMsgRunRequests, 0, 0);
}

// The lock covers only the taking of a request; setting a text or showing the window happens
// without it, so the worker is not held up by drawing. A message that finds the queue already
// emptied does nothing.
void CInstallProgressWnd::RunRequests()
{
    for (;;) {
        Request request;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_requests.empty() || !GetWindow()) return;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        // Showing does not activate the window, so it takes no focus from the one the user is in.
        // A text whose control does not exist is dropped, not kept.
        if (request.kind == 0) {
            if (request.show) Win_ShowNoActivate(GetWindow());
            else Win_Show(GetWindow(), false);
        } else if (request.kind == 1 && m_label) {
            m_label->SetText(request.text);
        } else if (request.kind == 2 && m_button) {
            m_button->SetText(request.text);
        }
    }
}

void CInstallProgressWnd::Show(bool show) { Queue({0, show, CStr()}); }

void CInstallProgressWnd::SetStatusText(const CStr& text) { Queue({1, false, text}); }

void CInstallProgressWnd::SetButtonText(const CStr& text) { Queue({2, false, text}); }

bool CInstallProgressWnd::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kMsgRunRequests) {
        RunRequests();
        return true;
    }
    return CWndBase::OnMessage(message, wParam, lParam);
}

void CInstallProgressWnd::OnButtonClick(CGrobButton* button)
{
    // Nothing sets the flag back, so an abort also holds for later steps that use this window. The
    // release store pairs with the acquire load in IsAborted.
    if (button == m_button.get()) m_aborted.store(1, std::memory_order_release);
}

intptr_t CInstallProgressWnd::WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The window system's close (its close item is greyed, but Alt+F4 may still come).
    if (message == kMsgClose) return 0;
    return CWndBase::WindowProc(window, message, wParam, lParam);
}

}  // namespace velmor
