#include "installer/InstallFlow.h"

#include "installer/InstallProgressWnd.h"

namespace velmor {

// The first slice: the flow's steps are not in yet, so a run only leaves the status
// window hidden and returns.
int32_t Install_Run(WindowId /*background*/, int32_t /*updateFlag*/, CInstallProgressWnd* status)
{
    if (status) status->Show(false);
    return 0;
}

}  // namespace velmor
