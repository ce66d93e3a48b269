// libFuzzer target "stillpicture": see FuzzEntry.h.
#include "FuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velmor::Fuzz_Run("stillpicture", data, size);
    return 0;
}
