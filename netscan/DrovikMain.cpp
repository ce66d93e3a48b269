// Entry of the network-scan helper Drovik; the scan is not built yet.
#include <cstdio>

#include "BuildVersion.h"

int main()
{
    std::printf("Drovik %u.%02u.%u\n", velmor::kBuildVersionMajor, velmor::kBuildVersionMinor,
                velmor::kBuildVersionBuild);
    return 0;
}
