// Program entry of VelmorPC. The application shell is not built yet: the program
// names its version and ends.
#include <cstdio>

#include "BuildVersion.h"
#include "qirn/Qirn.h"

int main()
{
    std::printf("VelmorPC %u.%02u.%u\n", velmor::kBuildVersionMajor, velmor::kBuildVersionMinor,
                velmor::kBuildVersionBuild);
    return Qirn_GetVersion() != 0 ? 0 : 1;
}
