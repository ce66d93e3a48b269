/*
 * Runs the install flow once on its own thread, marks the background window's flow as done and
 * posts that window a close message.
 */
#include "installer/InstallWorker.h"

#include "installer/InstallBackground.h"
#include "installer/InstallFlow.h"
#include "platform/window/WinMessages.h"

namespace velmor {
namespace {

constexpr int32_t kNormalLevel = 3;

}  // namespace

CInstallWorker::CInstallWorker(CInstallBackground* background, int32_t updateFlag, CInstallProgressWnd* status,
                               InstallFlowFn flow)
    : CThreadBase(u"CXWT", false), m_background(background), m_window(background ? background->GetWindow() : 0),
      m_update(updateFlag), m_status(status), m_flow(flow ? flow : Install_Run)
{
    // Last, because the new thread may enter Tick at once and reads the members set above.
    Start(kNormalLevel);
}

CInstallWorker::~CInstallWorker() { StopAll(); }

void CInstallWorker::Tick(ThreadTickCtx& ctx)
{
    m_flow(m_window, m_update, m_status);
    if (m_background) m_background->SetFlowDone();
    Post_Message(m_window, kMsgClose, 0, 0);
    // Without this Tick could be called again and repeat the flow.
    ctx.stop = 1;
}

}  // namespace velmor
