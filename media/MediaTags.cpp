#include "media/MediaTags.h"

#include <charconv>
#include <string>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"

namespace velmor {
namespace {

// Chunks written before this version carry an unused int32 after the analysis value.
constexpr uint32_t kTagsWithoutSpareVersion = 0x03320047;  // 3.50.71

bool InTempoRange(float bpm) { return bpm >= kTempoMin && bpm <= kTempoMax; }

// Leading blanks, an optional sign and the longest decimal number that follows; 0 when
// there is none.
double ParseDecimal(const CStr& text)
{
    std::string s = text.ToUtf8();
    size_t i = s.find_first_not_of(" \t\r\n\v\f");
    if (i == std::string::npos) return 0.0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    double value = 0.0;
    if (i < s.size() && s[i] != '+' && s[i] != '-') std::from_chars(s.data() + i, s.data() + s.size(), value);
    return negative ? -value : value;
}

}  // namespace

void CMediaTags::Reset()
{
    m_artist.Empty();
    m_album.Empty();
    m_title.Empty();
    m_genre.Empty();
    m_organization.Empty();
    m_description.Empty();
    m_toolName.Empty();
    m_toolVersion.Empty();
    m_tempo = -1.0f;
    m_beatTempoPresent = 0;
    m_beatCount = 0;
    m_beatTempo = 0.0f;
    m_analysed = 0;
    m_analysedTempo = 0.0f;
    m_analysisValue = 0.0;
    m_leadIn = -1.0;
    m_length = -1.0;
}

void CMediaTags::SetBpmText(const CStr& text)
{
    auto bpm = float(ParseDecimal(text));
    m_tempo = InTempoRange(bpm) ? bpm : -1.0f;
}

void CMediaTags::ClampBpm()
{
    if (m_tempo > kTempoMax) m_tempo = -1.0f;
}

float CMediaTags::GetBpm(bool fallback) const
{
    if (InTempoRange(m_tempo) || !fallback) return m_tempo;
    if (m_beatTempoPresent) return m_beatTempo;
    if (m_analysed) return m_analysedTempo;
    return m_tempo;
}

CStr CMediaTags::FormatBpm() const
{
    CStr text;
    if (InTempoRange(m_tempo)) text.Format(u"%0.03f", double(m_tempo));
    return text;
}

void CMediaTags::SetBeatCount(int32_t beats, double fileSeconds)
{
    m_beatCount = beats;
    if (beats <= 0 || !(fileSeconds > 0.0)) return;
    m_beatTempo = float(60.0 / (fileSeconds / beats));
    if (m_beatTempo > kTempoMin && m_beatTempo < 250.0f) m_beatTempoPresent = 1;
}

void CMediaTags::AcceptBeatCountTempo()
{
    if (m_beatTempo < 250.0f) m_beatTempoPresent = 1;
}

void CMediaTags::SetAnalysis(float analysedTempo, double analysisValue)
{
    m_analysedTempo = analysedTempo;
    m_analysisValue = analysisValue;
    m_analysed = 1;
}

void CMediaTags::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteString(m_artist);
        archive.WriteString(m_album);
        archive.WriteString(m_genre);
        archive.WriteString(m_title);
        archive.WriteString(m_organization);
        archive.WriteString(m_description);
        archive.WriteString(m_toolName);
        archive.WriteString(m_toolVersion);
        archive.WriteFloat(m_tempo);
        archive.WriteInt(m_beatTempoPresent);
        archive.WriteFloat(m_beatTempo);
        archive.WriteInt(m_beatCount);
        archive.WriteInt(m_analysed);
        archive.WriteFloat(m_analysedTempo);
        archive.WriteDouble(m_analysisValue);
        archive.WriteDouble(m_leadIn);
        archive.WriteDouble(m_length);
    } else {
        archive.ReadString(m_artist);
        archive.ReadString(m_album);
        archive.ReadString(m_genre);
        archive.ReadString(m_title);
        archive.ReadString(m_organization);
        archive.ReadString(m_description);
        archive.ReadString(m_toolName);
        archive.ReadString(m_toolVersion);
        m_tempo = archive.ReadFloat();
        m_beatTempoPresent = archive.ReadInt();
        m_beatTempo = archive.ReadFloat();
        m_beatCount = archive.ReadInt();
        m_analysed = archive.ReadInt();
        m_analysedTempo = archive.ReadFloat();
        m_analysisValue = archive.ReadDouble();
        if (chunk.GetVersion() < kTagsWithoutSpareVersion) archive.ReadInt();
        m_leadIn = archive.ReadDouble();
        m_length = archive.ReadDouble();
    }
    chunk.End();
}

}  // namespace velmor
