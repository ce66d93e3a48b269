/*
 * Gives the cache maintenance code its callbacks into the running program: whether a render or
 * upload is busy, which media are open, and how to close and reopen the workspace. A successful
 * closeForReload leaves a snapshot in g_snapshot; reload restores and drops it, and does nothing
 * when there is none.
 */
#include "shell/appstart/CacheHostLink.h"

#include <memory>

#include "analysis/ui/CacheHost.h"
#include "analysis/ui/Maintenance.h"
#include "engine/renderdlg/RenderDlg.h"
#include "foundation/StrArray.h"
#include "shell/appstart/AppFacade.h"
#include "shell/appstart/WorkspaceSnapshot.h"
#include "web/YouTubeDlg.h"

namespace velmor {
namespace {

// What lies between closing the documents and reading them back.
std::unique_ptr<CWorkspaceSnapshot> g_snapshot;

CacheHost ProgramHost()
{
    CacheHost host;
    // A render dialog stays open exactly while its job runs.
    host.isRendering = [] { return !RenderDlgList().empty(); };
    host.isUploading = [] { return YouTube_IsUploading(); };
    host.listOpenMedia = [](std::vector<CStr>& paths) {
        CStrArray list;
        App_CollectOpenMediaPaths(list);
        for (int32_t i = 0; i < list.GetCount(); ++i) paths.push_back(list[i]);
    };
    host.closeForReload = [](const CStr& reason) {
        auto snapshot = std::make_unique<CWorkspaceSnapshot>();
        // On failure the new snapshot dies with this call and g_snapshot stays untouched.
        if (!MainFrame_ReloadAll(*snapshot, reason)) return false;
        g_snapshot = std::move(snapshot);
        return true;
    };
    host.reload = [] {
        if (!g_snapshot) return;
        MainFrame_RestoreWorkspace(*g_snapshot, 0);
        g_snapshot.reset();
    };
    return host;
}

}  // namespace

bool InitMaintenance(const StartParams& /*params*/)
{
    CacheHost_Connect(ProgramHost());
    return Maintenance_Init() != 0;
}

void KillMaintenance()
{
    Maintenance_Kill();
    CacheHost_Connect(CacheHost());
    // A snapshot still waiting for its reload is discarded here without being restored.
    g_snapshot.reset();
}

}  // namespace velmor
