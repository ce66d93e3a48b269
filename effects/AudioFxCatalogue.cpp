// The audio effect catalogue: empty until the audio effect host brings its families.
#include "effects/AudioFxCatalogue.h"

#include "platform/text/WideText.h"

namespace velmor {

namespace {
// The rows in menu order; none yet.
constexpr const AudioFxRow* kRows = nullptr;
constexpr int32_t kCount = 0;
}  // namespace

int32_t AudioFX_GetCount() { return kCount; }

const AudioFxRow* AudioFX_GetRow(int32_t row) { return row >= 0 && row < kCount ? &kRows[row] : nullptr; }

const AudioFxRow* AudioFX_FindByName(const char16_t* name)
{
    if (!name) return nullptr;
    for (int32_t row = 0; row < kCount; ++row)
        if (Wide_CompareNoCase(kRows[row].name, name) == 0) return &kRows[row];
    return nullptr;
}

bool AudioFX_GetNameByIndex(int32_t row, CStr& name)
{
    const AudioFxRow* r = AudioFX_GetRow(row);
    if (!r) return false;
    name = r->name;
    return true;
}

}  // namespace velmor
