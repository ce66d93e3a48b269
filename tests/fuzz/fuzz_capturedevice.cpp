// libFuzzer target "capturedevice": see FuzzEntry.h.
#include "FuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velmor::Fuzz_Run("capturedevice", data, size);
    return 0;
}
