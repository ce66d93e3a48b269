// CInstallWorker: the controller's worker thread "CXWT": it runs the install flow once,
// then closes the background window, which ends the run.
#pragma once

#include <cstdint>

#include "foundation/ThreadBase.h"
#include "platform/post/WindowPost.h"

namespace velmor {

class CInstallBackground;
class CInstallProgressWnd;

using InstallFlowFn = int32_t (*)(WindowId background, int32_t updateFlag, CInstallProgressWnd* status);

class CInstallWorker final : public CThreadBase {
public:
    // Starts the thread at the normal level. The flow is Install_Run unless a test gives
    // another.
    CInstallWorker(CInstallBackground* background, int32_t updateFlag, CInstallProgressWnd* status,
                   InstallFlowFn flow = nullptr);
    // Stops and joins the thread.
    ~CInstallWorker() override;

protected:
    void Tick(ThreadTickCtx& ctx) override;

private:
    CInstallBackground* m_background;
    WindowId m_window;
    int32_t m_update;
    CInstallProgressWnd* m_status;
    InstallFlowFn m_flow;
};

}  // namespace velmor
