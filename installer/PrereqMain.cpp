// The bundle's two prerequisite setups ("vcredist_x86.exe", "wmfdist11.exe"): one program
// built twice, each with its list of Debian packages, which it installs with apt-get from
// an argument vector. System libraries need an administrator: as root apt-get runs
// directly, otherwise through the elevated launch. "/q" and "/Q:A" ask for a quiet run.
#include <strings.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/process/Launch.h"

#ifndef VELMOR_PREREQ_PACKAGES
#error "VELMOR_PREREQ_PACKAGES names the packages this setup installs"
#endif

int main(int argc, char** argv)
{
    bool quiet = false;
    for (int i = 1; i < argc; ++i)
        if (strcasecmp(argv[i], "/q") == 0 || strcasecmp(argv[i], "/Q:A") == 0) quiet = true;

    // env sets the variable past pkexec, which clears the environment.
    std::vector<std::string> args = {"DEBIAN_FRONTEND=noninteractive", "/usr/bin/apt-get", "install", "-y",
                                     "--no-install-recommends"};
    if (quiet) args.push_back("-qq");
    std::istringstream packages(VELMOR_PREREQ_PACKAGES);
    for (std::string name; packages >> name;) args.push_back(name);

    if (geteuid() == 0) return velmor::Process_Run("/usr/bin/env", args, velmor::kLaunchWaitForever) == 0 ? 0 : 1;
    const velmor::LaunchStatus status =
        velmor::Process_Launch("/usr/bin/env", args, true, velmor::kLaunchWaitForever);
    return status == velmor::LaunchStatus::Started ? 0 : 1;
}
