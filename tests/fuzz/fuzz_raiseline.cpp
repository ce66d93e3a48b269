// libFuzzer target "raiseline": see FuzzEntry.h.
#include "FuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velmor::Fuzz_Run("raiseline", data, size);
    return 0;
}
