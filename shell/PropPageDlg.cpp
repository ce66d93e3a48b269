/*
 * Runs settings pages in dialogs and tracks which object has one open. Show creates a modeless
 * dialog, enters it in OpenList under the object's raw pointer and hands ownership to Owned;
 * RunModal keeps its dialog on the stack. Either way OnCreate calls SetUpPage, which asks the
 * object for a page and arranges the window round it. Audio effect managers come in through the
 * two hook functions, with a bridge between their listener and the dialog's. A dialog that has
 * ended leaves OpenList in OnDestroy, but its memory stays until FreeClosed runs.
 */
#include "shell/PropPageDlg.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "effects/AudioFxPropListener.h"
#include "platform/window/WinControls.h"

namespace velmor {

namespace {

// Neither pointer is owned: the object serves only as a search key, and the entry must go before
// the dialog does.
struct OpenDialog {
    CPropPageDlg* dialog;
    IPropPageProvider* object;
};

std::vector<OpenDialog>& OpenList()
{
    static std::vector<OpenDialog> list;
    return list;
}

// Modeless dialogs made by Show; one that has ended is freed later, never from its own handler.
std::vector<std::unique_ptr<CPropPageDlg>>& Owned()
{
    static std::vector<std::unique_ptr<CPropPageDlg>> owned;
    return owned;
}


void ShowRaised(CPropPageDlg& dialog)
{
    // The qualifier is required, because the static Show of CPropPageDlg hides the base class's
    // Show.
    dialog.CWndCore::Show(true);
    dialog.ShowNoMove(false);
}

// Hands an audio effect manager the outcome of one dialog. Called at most once; a closed
// bridge forgets its manager, so a dialog that ends later reports to nobody.
class CAudioFxBridge final : public CPropPageDlg::CListener {
public:
    CAudioFxBridge(IPropPageProvider* object, CAudioFxPropListener* target) : m_object(object), m_target(target) {}
    void OnOk(IPropPageProvider* object) override
    {
        // The target is cleared before the call, so a second outcome arriving during or after it
        // finds null and reports nothing.
        if (auto* target = std::exchange(m_target, nullptr)) target->OnPropertiesOk(object);
    }
    void OnCancel(IPropPageProvider* object) override
    {
        if (auto* target = std::exchange(m_target, nullptr)) target->OnPropertiesCancel(object);
    }
    void Forget() { m_target = nullptr; }
    bool IsDone() const { return !m_target; }
    IPropPageProvider* GetObject() const { return m_object; }

private:
    IPropPageProvider* m_object;
    CAudioFxPropListener* m_target;
};

// Bridges live until a later call finds them done and their dialog gone.
std::vector<std::unique_ptr<CAudioFxBridge>>& Bridges()
{
    static std::vector<std::unique_ptr<CAudioFxBridge>> bridges;
    return bridges;
}

void PruneBridges()
{
    // Ended dialogs are freed first. A bridge goes only when it has nothing left to report and no
    // open dialog is listed for its object, since the dialog keeps a raw pointer to it as its
    // listener.
    CPropPageDlg::FreeClosed();
    std::erase_if(Bridges(), [](const std::unique_ptr<CAudioFxBridge>& b) {
        return b->IsDone() && !CPropPageDlg::Find(b->GetObject());
    });
}

bool ShowAudioFxPages(std::shared_ptr<IPropPageProvider> object, const std::string& name, WindowId parent, int,
                      CAudioFxPropListener* listener)
{
    PruneBridges();
    if (!object) return false;
    // An open dialog is only raised here; it keeps the bridge it was created with, so no second
    // one is made.
    if (CPropPageDlg::Find(object.get())) return CPropPageDlg::Show(std::move(object), name, parent, nullptr);
    auto bridge = std::make_unique<CAudioFxBridge>(object.get(), listener);
    if (!CPropPageDlg::Show(std::move(object), name, parent, bridge.get())) return false;
    // The bridge is stored only after success. On failure the dialog is already destroyed inside
    // Show, so the local bridge can go with this scope.
    Bridges().push_back(std::move(bridge));
    return true;
}

bool CloseAudioFxPages(IPropPageProvider* object)
{
    // The close comes before Forget, so an outcome delivered during it still reaches the manager,
    // while one that follows a deferred close reaches nobody. The bridge itself stays alive
    // because the dialog may still point to it.
    const bool closed = CPropPageDlg::CloseForObject(object);
    for (auto& bridge : Bridges())
        if (bridge->GetObject() == object) bridge->Forget();
    return closed;
}

}  // namespace

void PropPageDlg_ConnectAudioEffects()
{
    AudioFxPropertyHooks hooks;
    hooks.show = ShowAudioFxPages;
    hooks.close = CloseAudioFxPages;
    AudioFX_SetPropertyHooks(hooks);
}

CPropPageDlg* CPropPageDlg::Find(IPropPageProvider* object)
{
    for (const OpenDialog& open : OpenList())
        if (open.object == object) return open.dialog;
    return nullptr;
}

void CPropPageDlg::FreeClosed()
{
    // A dialog without a window may still have one of its own methods on the call stack, so IsBusy
    // must be false as well before it is deleted.
    std::erase_if(Owned(), [](const std::unique_ptr<CPropPageDlg>& d) { return !d->GetWindow() && !d->IsBusy(); });
}

bool CPropPageDlg::Show(std::shared_ptr<IPropPageProvider> object, const std::string& effectName, WindowId parent,
                        CListener* listener)
{
    FreeClosed();
    if (!object) return false;
    if (CPropPageDlg* open = Find(object.get())) {
        ShowRaised(*open);
        return true;
    }
    // The key is taken now because object is null once it has been moved into the dialog.
    IPropPageProvider* key = object.get();
    auto dialog = std::make_unique<CPropPageDlg>(effectName, parent, std::move(object), 0, listener);
    // A dialog whose window could not be made is destroyed here, before anything has been entered
    // in either list.
    if (!dialog->Create(false)) return false;
    OpenList().push_back({dialog.get(), key});
    ShowRaised(*dialog);
    Owned().push_back(std::move(dialog));
    return true;
}

bool CPropPageDlg::RunModal(std::shared_ptr<IPropPageProvider> object, const std::string& name, WindowId parent,
                            const char16_t* fallback)
{
    if (!object) return false;
    CPropPageDlg dialog(name, parent, std::move(object), 0, nullptr);
    // Only the pointer is stored, so the fallback text must stay valid until OnCreate has shown
    // it.
    if (fallback) dialog.m_fallback = fallback;
    return dialog.DoModal() == 1;
}

// Gives true when no dialog is open as well, so the result does not tell whether one was closed. A
// busy dialog is asked to end later instead of losing its window in the middle of its own handler.
bool CPropPageDlg::CloseForObject(IPropPageProvider* object)
{
    CPropPageDlg* dialog = Find(object);
    if (!dialog) return true;
    if (dialog->IsModal()) dialog->Close(0);
    else if (dialog->IsBusy()) dialog->DeferClose(0);
    else dialog->EndWindow(0);
    return true;
}

CPropPageDlg::CPropPageDlg(const std::string& effectName, WindowId parent, std::shared_ptr<IPropPageProvider> object,
                           int32_t popupStyle, CListener* listener)
    : CWndCore(parent, 0, kPropPageTemplate, CPointV(0, 0), popupStyle, 0), m_name(effectName), m_listener(listener),
      m_object(std::move(object))
{
}

CPropPageDlg::~CPropPageDlg()
{
    // The window has to end here, while this class's overrides such as OnDestroy can still be
    // reached; in the base destructor virtual calls no longer arrive at them.
    EndWindow(0);
    // The page was given a pointer to m_site, which is declared after m_page and would therefore
    // be destroyed before it. The explicit reset makes the page go first.
    m_page.reset();
    std::erase_if(OpenList(), [this](const OpenDialog& open) { return open.dialog == this; });
}

WindowId CPropPageDlg::GetControl(int32_t id) const { return GetWindow() ? Win_GetDlgItem(GetWindow(), id) : 0; }

void CPropPageDlg::OnCreate()
{
    const WindowId window = GetWindow();
    m_ok = Win_GetDlgItem(window, 1);
    m_cancel = Win_GetDlgItem(window, 2);
    m_apply = Win_GetDlgItem(window, kPropPageApplyId);
    m_line = Win_GetDlgItem(window, kPropPageLineId);
    m_text = Win_GetDlgItem(window, kPropPageTextId);
    SetMinimizeBox(!IsModal());
    // Apply starts disabled; OnTimer enables it once the page reports a change.
    if (m_apply) Win_Enable(m_apply, false);
    if (!SetUpPage()) {
        // A page that failed part of the way is dropped, so the other handlers only need to test
        // m_page for null to know whether a working page exists.
        m_page.reset();
        SetCaption((m_name + " Properties").c_str());
        if (m_text) {
            Win_SendMessage(m_text, kMsgSetText, 0, reinterpret_cast<intptr_t>(m_fallback));
            Win_Show(m_text, true);
        }
    }
}

// Makes the page and lays out the window, returning false at the first step that fails. Example: a
// 300 x 200 page, 75 x 23 buttons and a 250 x 150 client area give a width of 320 and a height of
// 243. The buttons then start at y = 210, with Apply at x 235 to 310, Cancel at 150 to 225 and OK
// at 65 to 140, and the line is at y = 202.
bool CPropPageDlg::SetUpPage()
{
    if (!m_object) return false;
    m_page = m_object->CreateFirstPage();
    if (!m_page) return false;
    if (m_page->SetPageSite(&m_site) != kPropOk) return false;
    PropPageInfo info;
    if (m_page->GetPageInfo(info) != kPropOk) return false;

    WinRect client, applyRect;
    if (!GetClientRect(client) || !m_apply || !Win_GetWindowRect(m_apply, applyRect)) return false;
    const int32_t applyHeight = applyRect.bottom - applyRect.top;
    // The client area only grows: a page smaller than the template's area leaves the size as it
    // was.
    const int32_t width = std::max(info.width + 20, client.right - client.left);
    const int32_t height = std::max(info.height + applyHeight + 20, client.bottom - client.top);
    SetClientSize(width, height);

    const int32_t y = height - applyHeight - 10;
    // From the right: Apply, then Cancel and OK each 10 pixels left of the one before.
    int32_t right = width - 10;
    for (WindowId control : {m_apply, m_cancel, m_ok}) {
        WinRect r;
        // A missing button is passed over without moving right, so it leaves no gap in the row.
        if (!control || !Win_GetWindowRect(control, r)) continue;
        const int32_t w = r.right - r.left;
        Win_SetWindowRect(control, WinRect{right - w, y, right, y + (r.bottom - r.top)});
        right -= w + 10;
    }
    if (m_line) Win_SetWindowRect(m_line, WinRect{0, y - 8, width, y - 7});

    SetCaption((info.title + " Properties").c_str());
    // The page keeps the size it asked for in the top left corner, even when the client area is
    // larger.
    if (m_page->Activate(GetWindow(), WinRect{0, 0, info.width, info.height}, true) != kPropOk) return false;
    if (m_text) Win_Show(m_text, false);
    m_page->Show(true);
    return true;
}

void CPropPageDlg::OnTimer()
{
    // The site's OnStatusChange ignores notifications, so the button follows the page by polling.
    // kPropOk from IsPageDirty means there are changes to apply.
    if (m_apply) Win_Enable(m_apply, m_page && m_page->IsPageDirty() == kPropOk);
}

void CPropPageDlg::OnCommand(int32_t id)
{
    if (id == kPropPageApplyId && m_page) {
        m_page->Apply();
        // Updates the Apply button at once instead of leaving it enabled until the next timer
        // tick.
        OnTimer();
    }
}

void CPropPageDlg::OnEndOk()
{
    // Apply runs before the listener is told, so the listener meets the object after the page has
    // handed over its edits.
    if (m_page) m_page->Apply();
    if (m_listener) m_listener->OnOk(m_object.get());
}

void CPropPageDlg::OnEndCancel()
{
    if (m_listener) m_listener->OnCancel(m_object.get());
}

void CPropPageDlg::OnDestroy()
{
    if (m_page) {
        m_page->Deactivate();
        m_page->ReleaseObject();
    }
    // Leaving the list now lets Show open a new dialog for the same object while this one still
    // waits to be freed.
    std::erase_if(OpenList(), [this](const OpenDialog& open) { return open.dialog == this; });
    // The control ids are cleared so that a later OnTimer does not address controls of the ended
    // window.
    m_ok = m_cancel = m_apply = m_line = m_text = 0;
}

}  // namespace velmor
