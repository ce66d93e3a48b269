// libFuzzer target "mp4tags": see FuzzEntry.h.
#include "FuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velmor::Fuzz_Run("mp4tags", data, size);
    return 0;
}
