// Entry of the install controller Kestrane; its work is not built yet.
#include <cstdio>

#include "BuildVersion.h"

int main()
{
    std::printf("Kestrane %u.%02u.%u\n", velmor::kBuildVersionMajor, velmor::kBuildVersionMinor,
                velmor::kBuildVersionBuild);
    return 0;
}
