// CAudioPresetWriter: the audio preset slots of a writer whose presets are a fixed table of
// names, one of them selected (none until chosen) and one the default.
#pragma once

#include <cstdint>

#include "export/wav/MediaWriter.h"

namespace velmor {

class CAudioPresetWriter : public CMediaWriter {
public:
    int32_t GetPresetCount(int32_t kind) override;
    CStr GetPresetName(int32_t kind, int32_t index) override;
    // Selects an audio preset; an index out of range clears the selection and answers 0.
    int SelectPreset(int32_t kind, int32_t index) override;
    int32_t GetSelectedPreset(int32_t kind) override;
    int32_t GetDefaultPreset(int32_t kind) override;

protected:
    // names holds count entries and outlives the writer.
    CAudioPresetWriter(const char16_t* const* names, int32_t count, int32_t defaultPreset)
        : m_names(names), m_count(count), m_default(defaultPreset)
    {
    }

    int32_t m_selected = -1;

private:
    const char16_t* const* m_names;
    int32_t m_count;
    int32_t m_default;
};

}  // namespace velmor
