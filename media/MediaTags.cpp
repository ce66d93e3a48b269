#include "media/MediaTags.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Crc.h"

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

// The analysis tag's versions: the oldest accepted, the first with lead-in, length and
// check value.
constexpr uint32_t kTagOldestVersion = 0x0200006C;     // 2.0.108
constexpr uint32_t kTagCheckedVersion = 0x030000C1;    // 3.0.193
constexpr const char16_t* kTagProductName = u"VelmorPC";

// Leading blanks, an optional sign and the digits that follow; 0 when there are none.
int64_t ParseInteger(const CStr& text)
{
    std::string s = text.ToUtf8();
    size_t i = s.find_first_not_of(" \t\r\n\v\f");
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && value < (int64_t(1) << 40); ++i) value = value * 10 + (s[i] - '0');
    return negative ? -value : value;
}

// The tab-separated fields of a text, read one after another.
class CTagFields {
public:
    explicit CTagFields(const CStr& text) : m_text(text) {}
    // The next field; false when none is left.
    bool Next(CStr& field)
    {
        if (m_pos > m_text.GetLength()) return false;
        int tab = m_text.FindChar(u'\t', m_pos);
        if (tab < 0) tab = m_text.GetLength();
        field = m_text.Mid(m_pos, tab - m_pos);
        m_fieldStart = m_pos;
        m_pos = tab + 1;
        return true;
    }
    // Where the last field read starts.
    int FieldStart() const { return m_fieldStart; }

private:
    const CStr& m_text;
    int m_pos = 0;
    int m_fieldStart = 0;
};

}  // namespace

CStr CMediaTags::FormatAnalysisTag() const
{
    const uint32_t version = GetAppVersion();
    const double tempo = m_analysed ? double(m_analysedTempo) : -1.0;
    const double value = m_analysed ? m_analysisValue : -1.0;
    CStr fields;
    fields.Format(u"**DO NOT EDIT THIS TAG** Created with %s version %s \t%d\t%0.4f\t%0.6f\t%0.6f\t%0.6f",
                  kTagProductName, FormatVersion(version).GetString(), int32_t(version), tempo, value, m_leadIn,
                  m_length);
    CStr tag;
    tag.Format(u"%s\t%d", fields.GetString(), int32_t(Crc32_String(fields)));
    return tag;
}

bool CMediaTags::ParseTagText(const CStr& text)
{
    m_analysed = 0;
    m_leadIn = -1.0;
    m_length = -1.0;
    CTagFields fields(text);
    CStr field;
    if (!fields.Next(field) || field.IsEmpty()) return false;
    if (!fields.Next(field) || field.IsEmpty()) return false;
    const int64_t version = ParseInteger(field);
    m_tagVersion = uint32_t(version);
    if (version < kTagOldestVersion || version > int64_t(GetAppVersion())) return false;

    // The values, as far as they are there; the check value follows them.
    double value = 0.0;
    if (fields.Next(field) && !field.IsEmpty()) {
        const auto tempo = float(ParseDecimal(field));
        m_analysedTempo = InTempoRange(tempo) ? tempo : -1.0f;
        if (fields.Next(field) && !field.IsEmpty()) {
            // The analysis's own value (a render's beat offset): the tempo analysis of an
            // imported file starts from it, so it is read back with the tempo.
            value = ParseDecimal(field);
            bool more = true;
            if (version < kTagsWithoutSpareVersion) more = fields.Next(field) && !field.IsEmpty();
            if (more && version >= kTagCheckedVersion) {
                if (fields.Next(field) && !field.IsEmpty()) {
                    m_leadIn = std::max(ParseDecimal(field), -1.0);
                    if (fields.Next(field) && !field.IsEmpty()) m_length = std::max(ParseDecimal(field), -1.0);
                }
            }
        }
    }
    if (version < kTagCheckedVersion) {
        m_analysed = 1;
        m_analysisValue = value;
        return true;
    }
    bool checked = false;
    if (fields.Next(field) && !field.IsEmpty()) {
        // The check value covers everything before the tab in front of it.
        const CStr covered = text.Left(fields.FieldStart() - 1);
        checked = ParseInteger(field) == int64_t(int32_t(Crc32_String(covered)));
    }
    if (!checked) {
        m_leadIn = -1.0;
        m_length = -1.0;
        return false;
    }
    m_analysed = 1;
    m_analysisValue = value;
    return true;
}

bool CMediaTags::ParseAnalysisTag(const CStr& text)
{
    if (!ParseTagText(text)) {
        const CStr description = m_description;
        if (!ParseTagText(description)) return false;
        m_description.Empty();  // the tag is not kept as a comment
    }
    if (m_toolName.IsEmpty() || m_toolName == text) {
        m_toolName = kTagProductName;
        m_toolVersion = FormatVersion(m_tagVersion);
    }
    return true;
}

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
