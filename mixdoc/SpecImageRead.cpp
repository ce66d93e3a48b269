#include "mixdoc/SpecImageRead.h"

namespace velmor {

void SpecImage_TakeString(CStr& into, const CStr& text, const CSpecAddrMap* map)
{
    if (!map) {
        into = text;
        return;
    }
    // The copy's text pointer still names the live block: its header lies in front.
    const auto* data = static_cast<const CStrData*>(
        map->Lookup(reinterpret_cast<const void*>(uintptr_t(text.GetString()) - sizeof(CStrData))));
    if (!data) {
        into.Empty();
        return;
    }
    const int64_t units = (SpecImage_Room(data) - int64_t(sizeof(CStrData))) / 2 - 1;
    into.SetString(data->Chars(), int(std::clamp<int64_t>(data->length, 0, std::max<int64_t>(units, 0))));
}

}  // namespace velmor
