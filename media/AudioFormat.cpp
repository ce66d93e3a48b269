/*
 * Fills, names and stores the description of an audio stream. Set, SetFromWaveFormat and
 * SetDefaultPcm each finish with UpdateValid, so the valid flag follows the channels and rate they
 * just wrote; the plain setters in the header leave it as it was. Serialize passes the stored flag
 * through as it stands instead of working it out again.
 */
#include "media/AudioFormat.h"

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "media/WaveCodecName.h"

namespace velmor {

CStr FormatCodecName(const CStr& detail, const CStr& name)
{
    if (detail.IsEmpty()) return name;
    return name + u"  [" + detail + u"]";
}

void CAudioFormat::Set(int32_t bitsPerSample, int32_t channels, int32_t sampleRate, int32_t bitRate, double duration)
{
    m_codecTag = 0;
    m_bitsPerSample = bitsPerSample;
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_bitRate = bitRate;
    m_duration = duration;
    // The product is taken in 64 bits before the division, and part bytes are dropped: 2 channels
    // of 16 bits give 4, 1 channel of 12 bits gives 1.
    m_blockAlign = int32_t(int64_t(channels) * bitsPerSample / 8);
    UpdateValid();
}

void CAudioFormat::SetFromWaveFormat(const WaveFormat& format, double duration)
{
    m_codecTag = format.formatTag;
    m_channels = format.channels;
    m_bitsPerSample = format.bitsPerSample;
    m_sampleRate = int32_t(format.samplesPerSec);
    m_blockAlign = format.blockAlign;
    // Bytes a second become bits a second, widened first so the product cannot overflow: 176400
    // gives 1411200.
    m_bitRate = int32_t(int64_t(format.avgBytesPerSec) * 8);
    m_duration = duration;
    UpdateValid();
}

void CAudioFormat::SetDefaultPcm()
{
    m_channels = 2;
    m_bitsPerSample = 16;
    m_sampleRate = 44100;
    m_codecTag = kWaveFormatPcm;
    m_codecName = WaveCodecName(kWaveFormatPcm);
    m_blockAlign = 4;
    m_duration = 0.0;
    UpdateValid();
}

void CAudioFormat::SetCodecName(const CStr& detail, const CStr& name) { m_codecName = FormatCodecName(detail, name); }

void CAudioFormat::UpdateValid() { m_valid = m_channels > 0 && m_sampleRate > 0 ? 1 : 0; }

void CAudioFormat::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    // Both branches must list the same fields in the same order, since values are read back by
    // position alone.
    if (archive.IsStoring()) {
        archive.WriteInt(m_valid);
        archive.WriteInt(m_codecTag);
        archive.WriteInt(m_channels);
        archive.WriteInt(m_bitsPerSample);
        archive.WriteInt(m_sampleRate);
        archive.WriteInt(m_bitRate);
        archive.WriteDouble(m_duration);
        archive.WriteString(m_codecName);
        archive.WriteInt(m_blockAlign);
        archive.WriteInt(m_extraValue);
    } else {
        m_valid = archive.ReadInt();
        m_codecTag = archive.ReadInt();
        m_channels = archive.ReadInt();
        m_bitsPerSample = archive.ReadInt();
        m_sampleRate = archive.ReadInt();
        m_bitRate = archive.ReadInt();
        m_duration = archive.ReadDouble();
        archive.ReadString(m_codecName);
        m_blockAlign = archive.ReadInt();
        m_extraValue = archive.ReadInt();
    }
    chunk.End();
}

}  // namespace velmor
