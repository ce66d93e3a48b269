// CPropPageDlg: hosts the first settings page of an object (an audio effect instance) in
// a small window with OK, Cancel and Apply, sized to the page; at most one per object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/PropPage.h"
#include "toolkit/WndCore.h"

namespace velmor {

inline constexpr int32_t kPropPageTemplate = 15234;
inline constexpr int32_t kPropPageApplyId = 175;
inline constexpr int32_t kPropPageLineId = 176;
inline constexpr int32_t kPropPageTextId = 266;

// Connects the audio effect managers' parameter pages to this dialog (program start).
void PropPageDlg_ConnectAudioEffects();

class CPropPageDlg : public CWndCore {
public:
    class CListener {
    public:
        virtual void OnOk(IPropPageProvider* object) = 0;
        virtual void OnCancel(IPropPageProvider* object) = 0;

    protected:
        ~CListener() = default;
    };

    // The open dialog of the object is brought forward; else a new one opens modeless.
    // False when it could not be made.
    static bool Show(std::shared_ptr<IPropPageProvider> object, const std::string& effectName, WindowId parent,
                     CListener* listener);
    // Runs the object's page modally over parent; true after OK. fallback is the text shown
    // when the object has no page.
    static bool RunModal(std::shared_ptr<IPropPageProvider> object, const std::string& name, WindowId parent,
                         const char16_t* fallback);
    // Ends the object's open dialog as by Cancel (deferred while inside its own handling).
    static bool CloseForObject(IPropPageProvider* object);
    // The object's open dialog, or null.
    static CPropPageDlg* Find(IPropPageProvider* object);
    // Frees the modeless dialogs that have ended (they go after their own handling).
    static void FreeClosed();

    CPropPageDlg(const std::string& effectName, WindowId parent, std::shared_ptr<IPropPageProvider> object,
                 int32_t popupStyle, CListener* listener);
    ~CPropPageDlg() override;

    IPropPage* GetPage() const { return m_page.get(); }
    WindowId GetControl(int32_t id) const;

protected:
    void OnCreate() override;
    void OnEndOk() override;
    void OnEndCancel() override;
    void OnTimer() override;
    void OnDestroy() override;
    void OnCommand(int32_t id) override;

private:
    class CSite : public IPropPageSite {
    public:
        int32_t OnStatusChange(uint32_t) override { return kPropOk; }
        int32_t GetLocaleId(uint32_t& locale) override
        {
            locale = 0;
            return kPropOk;
        }
        int32_t GetPageContainer(void** container) override
        {
            if (container) *container = nullptr;
            return kPropNotImpl;
        }
        int32_t TranslateAccelerator(const void*) override { return kPropFalse; }
    };

    bool SetUpPage();

    std::string m_name;
    const char16_t* m_fallback = u"This effect does not appear to have a parameter set";
    CListener* m_listener;
    std::shared_ptr<IPropPageProvider> m_object;
    std::unique_ptr<IPropPage> m_page;
    WindowId m_ok = 0, m_cancel = 0, m_apply = 0, m_line = 0, m_text = 0;
    CSite m_site;
};

}  // namespace velmor
