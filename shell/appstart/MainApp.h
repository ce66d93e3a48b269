// CMainApp: the application object. It makes the hidden main window a host of graphic
// objects with the main frame as their root, and stores the main layout as the settings
// record "VelmorPC".
#pragma once

#include <cstdint>
#include <memory>

#include "shell/settings/SerializeCallback.h"
#include "toolkit/GrobDispatcher.h"

namespace velmor {

class CMainFrame;
class CPromptPane;
class CTooltip;

class CMainApp : public CGrobDispatcher, public CSerializeCallback {
public:
    explicit CMainApp(WindowId mainWindow);
    ~CMainApp() override;

    // Builds the frame and restores the stored layout, or the default one. 1.
    int32_t CreateMainFrame();
    // The result of storing the layout record.
    int32_t SaveLayout();
    int32_t SerializeLayout(CBinArchive& archive);
    int Invoke(CBinArchive& archive) override { return SerializeLayout(archive); }
    // Called first by the window procedure: true when handled.
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void OnDeviceChange(uintptr_t event, intptr_t data);

    CMainFrame* GetFrame() const { return m_frame.get(); }

    static constexpr uint32_t kMsgOpenTutorial = 1028;

protected:
    bool KeyFilter(bool alt, bool control, bool shift, bool down, int32_t key) override;

private:
    void BuildFrame();

    std::unique_ptr<CTooltip> m_tooltip;
    std::unique_ptr<CMainFrame> m_frame;
};

// The program's application object, or null before the start made it and after it ends.
CMainApp* App_Get();
void App_Set(CMainApp* app);
// The main frame's prompt pane; null without a frame.
CPromptPane* App_GetPromptPane();

}  // namespace velmor
