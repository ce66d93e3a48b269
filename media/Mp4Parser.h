// CMp4Parser: the structure of an MP4 or QuickTime movie (tracks, sample descriptions,
// stream records, orientation) and the flat sample index its reader seeks and reads in.
// Every size, count and offset of the file is checked against the bytes present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/Mp4VideoInfo.h"

namespace velmor {

class CFileStream;
class CXBuffer;

// Status values of the parser.
inline constexpr int32_t kMp4Ok = 0;
inline constexpr int32_t kMp4Failed = -999;
inline constexpr int32_t kMp4NoMoreSamples = -996;
inline constexpr int32_t kMp4NoObject = -995;
inline constexpr int32_t kMp4OutOfMemory = -883;
inline constexpr int32_t kMp4NotUsable = -881;

inline constexpr int32_t kMp4MaxTracks = 25;

struct Mp4AudioInfo {
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t averageBitRate = 0;
    int32_t bitsPerSample = 0;
    double duration = 0.0;
    int32_t streamType = 0;
    int32_t profile = 0;
};

struct Mp4TrackInfo {
    uint32_t typeFlags = 0;
    uint32_t trackId = 0;
    bool enabled = false;
    bool isAudio = false;
    bool isVideo = false;
    std::vector<uint8_t> config;  // what the decoder is configured with
    Mp4AudioInfo audio;
    Mp4VideoInfo video;
    bool hasColorTable = false;
    uint32_t colorTable[256] = {};  // 0x00BBGGRR
    int32_t depth = 0;
    bool grayscale = false;
    // From the edit list: a sample stored at time s is presented at s + timeShift, and
    // what would be presented before startTime (the leading empty edits) is not shown.
    double timeShift = 0.0;
    double startTime = 0.0;

    bool IsKnownAudio() const { return (typeFlags & 0x0FFF0000u) != 0; }
    bool IsKnownVideo() const { return (typeFlags & 0x0000FFFFu) != 0; }
};

struct Mp4MovieInfo {
    uint32_t flags = 0;  // bit 0 audio, bit 1 video
    int32_t trackCount = 0;
    double duration = 0.0;
    std::vector<Mp4TrackInfo> tracks;
};

struct Mp4SampleEntry {
    int64_t offset = 0;
    double time = -1.0;        // presentation time, or the decode time without offsets
    double decodeTime = -1.0;  // -1 when the track has no composition offsets
    int32_t size = 0;
    int32_t sync = 0;

    double OrderTime() const { return decodeTime >= 0.0 ? decodeTime : time; }
};

// Result of the AudioSpecificConfig parser.
struct AacConfigInfo {
    int32_t objectType = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    bool sbr = false;
};
// Reads an AudioSpecificConfig; false when it is too short or its rate is unknown.
bool AacConfig_Parse(const uint8_t* data, int32_t size, AacConfigInfo& info);

struct Mp4Track;
struct Mp4Fragment;

class CMp4Parser {
public:
    CMp4Parser();
    ~CMp4Parser();
    CMp4Parser(const CMp4Parser&) = delete;
    CMp4Parser& operator=(const CMp4Parser&) = delete;

    // Parses the whole movie and builds the sample index. The stream stays in use until
    // Close; a stream over a byte block (CFileStream::InitOnBuffer) works the same.
    int32_t Open(CFileStream* stream);
    void Close();

    const Mp4MovieInfo& GetMovieInfo() const { return m_info; }
    // The "udta" box, header included; null when there was none.
    CXBuffer* GetUserData() const { return m_udta; }
    bool GetOrientation(float& rotation, int& mirror, int& invertRows) const;

    void SelectTracks(bool wantAudio, bool wantVideo);
    // Every audio and video track enabled again, as after Open, so that a later
    // selection may pick a track an earlier one left out.
    void EnableAllTracks();
    // Seeks the enabled track to the presentation time: audio a little before the sample
    // holding it (the decoder's overlap), video to the key frame before the frame shown
    // then. GetSeekLanding gives the presentation time of that frame or sample, from which
    // on decoded output is wanted.
    int32_t Seek(double seconds);
    double GetSeekLanding() const { return m_seekLanding; }
    // The next sample of the track with one reference for the caller, stamped with its
    // presentation time; null when the track is disabled or has no more samples.
    CXBuffer* ReadSample(int32_t track);
    int32_t GetAverageBitRate(int32_t kind) const;
    int32_t GetBlockAlign() const;

    // The index of a track, for tests and diagnostics: times as stored, before the edit list.
    int64_t GetSampleCount(int32_t track) const;
    const Mp4SampleEntry* GetSample(int32_t track, int64_t index) const;

private:
    int32_t ParseMovie(const uint8_t* data, size_t size, int depth);
    int32_t BuildIndex(Mp4Track& track);
    int32_t BuildTrackInfo(Mp4Track& track, Mp4TrackInfo& info);
    int32_t ReadFragment();
    int32_t ApplyFragment(const Mp4Fragment& fragment);
    bool PositionOn(Mp4Track& track, double x);
    void ApplyEdits(const Mp4Track& track, Mp4TrackInfo& info) const;
    bool ReadAt(int64_t offset, uint8_t* out, int32_t size, int32_t& got);

    CFileStream* m_stream = nullptr;
    int64_t m_fileLength = 0;
    std::vector<Mp4Track*> m_tracks;
    Mp4MovieInfo m_info;
    CXBuffer* m_udta = nullptr;
    int32_t m_movieMatrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    uint32_t m_movieTimeScale = 0;
    uint64_t m_movieDuration = 0;
    struct Trex {
        uint32_t trackId, descIndex, duration, size, flags;
    };
    std::vector<Trex> m_trex;
    bool m_endOfSamples = false;
    double m_seekLanding = 0.0;
    bool m_sendParameterSets = true;
    int32_t m_nalLengthSize = 4;
};

}  // namespace velmor
