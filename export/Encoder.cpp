/*
 * Keeps the preset table of an encoder and the selected row, from which the audio and video values
 * are read. Derived encoders fill the table; the init and encode defaults return 0, so an encoder
 * overrides just the kind it supports. The bit rate of a video level is worked out here too.
 */
#include "export/Encoder.h"

#include <algorithm>

namespace velmor {

// The base holds for 76800 pixels at 15 frames a second and grows in proportion to the frame rate;
// pixels beyond 76800 count a third. Level 4 at 640 x 480 and 30 frames: 500000 x 2, then 153600
// effective pixels double it to about 2000000.
int32_t ComputeVideoBitRate(int32_t level, const int32_t size[2], float frameRate)
{
    int32_t base;
    switch (level) {
    case 1: base = 62500; break;
    case 2: base = 125000; break;
    case 3: base = 250000; break;
    case 4: base = 500000; break;
    default: base = 1000000; break;
    }
    // The single-precision steps are part of the figures the presets were made with.
    const float rateFactor = frameRate * 0.06666667f;
    const double rate = double(rateFactor) * base;
    const int64_t pixels = int64_t(size[0]) * size[1];
    if (pixels == 76800) return int32_t(rate);
    const int64_t effective = pixels <= 76800 ? pixels : 76800 + (pixels - 76800) / 3;
    const float sizeFactor = float(effective) * 1.3020834e-5f;
    const double result = double(sizeFactor) * rate;
    // Limits before the cast, since a double outside the int32_t range has no defined conversion.
    return result >= double(INT32_MAX) ? INT32_MAX : result <= 0.0 ? 0 : int32_t(result);
}

CEncoder::~CEncoder() = default;

void CEncoder::AddAudioPreset(int32_t bitRate, const CStr& name, int32_t isDefault)
{
    EncoderPreset row;
    row.audioValue = bitRate;
    row.videoValue = 0;
    row.name = name;
    row.isDefault = isDefault;
    m_presets.Add(row);
}

void CEncoder::AddVideoPreset(int32_t level, const CStr& name, int32_t isDefault)
{
    EncoderPreset row;
    row.audioValue = -1;
    row.videoValue = level;
    row.name = name;
    row.isDefault = isDefault;
    m_presets.Add(row);
}

// With five presets, 9 selects row 4 and -1 row 0; an empty table gives -1.
void CEncoder::SelectPreset(int32_t index)
{
    const int32_t count = m_presets.GetCount();
    m_selected = count > 0 ? std::clamp(index, 0, count - 1) : -1;
}

// The first marked row wins. 0 is also the answer for an empty table, so callers check the count
// before indexing.
int32_t CEncoder::GetDefaultPreset() const
{
    for (int32_t i = 0; i < m_presets.GetCount(); ++i)
        if (m_presets[i].isDefault) return i;
    return 0;
}

CStr CEncoder::GetPresetName(int32_t index) const
{
    if (index < 0 || index >= m_presets.GetCount()) return CStr();
    return m_presets[index].name;
}

const EncoderPreset* CEncoder::GetPreset(int32_t index) const
{
    return index >= 0 && index < m_presets.GetCount() ? &m_presets[index] : nullptr;
}

// Falls back to the default row while the selection is outside the table; null only when there are
// no rows.
const EncoderPreset* CEncoder::GetValueRow() const
{
    const int32_t count = m_presets.GetCount();
    if (count == 0) return nullptr;
    const int32_t index = m_selected >= 0 && m_selected < count ? m_selected : GetDefaultPreset();
    return &m_presets[index];
}

int32_t CEncoder::GetAudioValue() const
{
    const EncoderPreset* row = GetValueRow();
    return row ? row->audioValue : -1;
}

int32_t CEncoder::GetVideoValue() const
{
    const EncoderPreset* row = GetValueRow();
    return row ? row->videoValue : 0;
}

int CEncoder::InitVideo(const CVideoFormat&, VideoEncoderSetup&) { return 0; }
int CEncoder::InitAudio(const CAudioFormat&) { return 0; }
int CEncoder::EncodeVideo(CVideoBuffer*, EncodedSample&) { return 0; }
int CEncoder::EncodeAudio(CAudioBuffer*, EncodedSample&) { return 0; }

}  // namespace velmor
