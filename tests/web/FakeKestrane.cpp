// A stand-in for the install controller in the update hand-over tests: it opens both
// events, records whether the update event was set and its own argument vector, then
// reports that it runs (unless told to stay silent).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/launchsync/AppInstallLaunchSync.h"

int main(int argc, char** argv)
{
    velmor::CAppInstallLaunchSync sync;
    const bool update = sync.m_evAppUpdate.IsOpen() && sync.m_evAppUpdate.Wait(0);
    if (const char* log = std::getenv("VELMOR_FAKE_CONTROLLER_LOG")) {
        if (FILE* out = std::fopen(log, "w")) {
            std::fprintf(out, "update=%d\nargc=%d\n", update ? 1 : 0, argc);
            for (int i = 1; i < argc; ++i) std::fprintf(out, "arg=%s\n", argv[i]);
            std::fclose(out);
        }
    }
    const char* mode = std::getenv("VELMOR_FAKE_CONTROLLER_MODE");
    if (!mode || std::strcmp(mode, "silent") != 0) sync.m_evInstallerRunning.Set();
    return 0;
}
