/*
 * Answers preset calls for the audio kind from a name table and turns other kinds away.
 */
#include "export/writers/AudioPresetWriter.h"

namespace velmor {

int32_t CAudioPresetWriter::GetPresetCount(int32_t kind) { return kind == kPresetAudio ? m_count : 0; }

CStr CAudioPresetWriter::GetPresetName(int32_t kind, int32_t index)
{
    if (kind != kPresetAudio || index < 0 || index >= m_count) return CStr();
    return CStr(m_names[index]);
}

int CAudioPresetWriter::SelectPreset(int32_t kind, int32_t index)
{
    if (kind != kPresetAudio) return 0;
    // Cleared before the range check, so a refused index, such as 3 with three presets, does not
    // leave an earlier choice in force.
    m_selected = -1;
    if (index < 0 || index >= m_count) return 0;
    m_selected = index;
    return 1;
}

int32_t CAudioPresetWriter::GetSelectedPreset(int32_t kind) { return kind == kPresetAudio ? m_selected : -1; }

int32_t CAudioPresetWriter::GetDefaultPreset(int32_t kind) { return kind == kPresetAudio ? m_default : -1; }

}  // namespace velmor
