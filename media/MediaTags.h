// CMediaTags: a media file's descriptive tags, the tempo it states (directly or as a
// beat count), the values of the tempo analysis and the encoder lead-in to trim.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CBinArchive;

// The tempo range of media access, in beats per minute, both ends included.
inline constexpr float kTempoMin = 30.0f;
inline constexpr float kTempoMax = 300.0f;

class CMediaTags {
public:
    CMediaTags() { Reset(); }

    // Empty texts, unknown tempo, lead-in and length, no analysis; the tag version stays.
    void Reset();
    void Assign(const CMediaTags& other) { *this = other; }

    const CStr& GetArtist() const { return m_artist; }
    const CStr& GetAlbum() const { return m_album; }
    const CStr& GetTitle() const { return m_title; }
    const CStr& GetGenre() const { return m_genre; }
    const CStr& GetOrganization() const { return m_organization; }
    const CStr& GetDescription() const { return m_description; }
    const CStr& GetToolName() const { return m_toolName; }
    const CStr& GetToolVersion() const { return m_toolVersion; }
    void SetArtist(const CStr& text) { m_artist = text; }
    void SetAlbum(const CStr& text) { m_album = text; }
    void SetTitle(const CStr& text) { m_title = text; }
    void SetGenre(const CStr& text) { m_genre = text; }
    void SetOrganization(const CStr& text) { m_organization = text; }
    void SetDescription(const CStr& text) { m_description = text; }
    void SetToolName(const CStr& text) { m_toolName = text; }
    void SetToolVersion(const CStr& text) { m_toolVersion = text; }

    // The file's stated tempo; -1 unknown.
    float GetTempo() const { return m_tempo; }
    void SetTempo(float bpm) { m_tempo = bpm; }
    // The text read as a decimal number; outside 30..300 the tempo becomes unknown.
    void SetBpmText(const CStr& text);
    // A tempo above 300 becomes unknown.
    void ClampBpm();
    // The stated tempo when it lies in 30..300 or without fallback; else the beat-count
    // tempo, else the analysed tempo, when present; else the stated tempo as it is.
    float GetBpm(bool fallback) const;
    // The tempo as "%0.03f" when it lies in 30..300, else empty: the text of tempo tags.
    CStr FormatBpm() const;

    // A beat count stated by the file, spanning fileSeconds: derives the beat-count
    // tempo, present only strictly between 30 and 250.
    void SetBeatCount(int32_t beats, double fileSeconds);
    bool HasBeatCountTempo() const { return m_beatTempoPresent != 0; }
    int32_t GetBeatCount() const { return m_beatCount; }
    float GetBeatCountTempo() const { return m_beatTempo; }
    // Marks the beat-count tempo present when it is below 250.
    void AcceptBeatCountTempo();

    void SetAnalysis(float analysedTempo, double analysisValue);
    bool IsAnalysed() const { return m_analysed != 0; }
    float GetAnalysedTempo() const { return m_analysedTempo; }
    double GetAnalysisValue() const { return m_analysisValue; }

    // The analysis tag: one line carrying the analysed tempo and value, the lead-in and
    // the length, with the running program's name and version and a check value.
    CStr FormatAnalysisTag() const;
    // Reads an analysis tag from the text (a file's encoder-settings field), else from
    // the description, which is emptied when it held one. A missing, damaged, edited,
    // too old or too new tag leaves the record unanalysed, lead-in and length unknown,
    // and gives false. On success a tool name that is empty or the text itself becomes
    // the program's name and the tag's version.
    bool ParseAnalysisTag(const CStr& text);

    // Program version read from an analysis tag; 0 otherwise. Not stored.
    uint32_t GetTagVersion() const { return m_tagVersion; }
    void SetTagVersion(uint32_t version) { m_tagVersion = version; }

    // Seconds of encoder delay at the file's start; -1 unknown.
    double GetLeadIn() const { return m_leadIn; }
    void SetLeadIn(double seconds) { m_leadIn = seconds; }
    // Seconds of content; -1 unknown.
    double GetLength() const { return m_length; }
    void SetLength(double seconds) { m_length = seconds; }

    // One chunk; loading throws CExcptFile (3, 4, 7) as the chunk and archive do.
    void Serialize(CBinArchive& archive);

private:
    // One tag text into the record; false when it is not a usable tag.
    bool ParseTagText(const CStr& text);

    CStr m_artist;
    CStr m_album;
    CStr m_title;
    CStr m_genre;
    CStr m_organization;
    CStr m_description;
    CStr m_toolName;
    CStr m_toolVersion;
    float m_tempo;
    int32_t m_beatTempoPresent;
    int32_t m_beatCount;
    float m_beatTempo;
    int32_t m_analysed;
    float m_analysedTempo;
    double m_analysisValue;
    uint32_t m_tagVersion = 0;
    double m_leadIn;
    double m_length;
};

}  // namespace velmor
