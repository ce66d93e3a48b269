#include "media/ZeroBytes.h"

#include <algorithm>
#include <climits>

#include "qirn/QirnSignal.h"

namespace velmor {

int Ipp_ZeroBytes(int64_t count, void* buffer)
{
    if (count < 1 || !buffer) return 0;
    auto* at = static_cast<uint8_t*>(buffer);
    // The primitive counts in 32 bits: larger buffers go in pieces.
    while (count > 0) {
        const int32_t piece = int32_t(std::min<int64_t>(count, INT32_MAX));
        if (Qirn_Set8u(0, at, piece) != kQirnOk) return 0;
        at += piece;
        count -= piece;
    }
    return 1;
}

}  // namespace velmor
