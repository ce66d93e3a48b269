// libFuzzer target "videofx": see FuzzEntry.h.
#include "FuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velmor::Fuzz_Run("videofx", data, size);
    return 0;
}
