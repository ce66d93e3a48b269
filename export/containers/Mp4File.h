// CMp4File: one MP4 file of an AAC audio track and/or an H.264 or MPEG-4 visual video
// track. Samples are taken from the tracks' queues as they come, made fit for the
// container and appended to the media data, each its own chunk; Close writes the movie
// box with the sample tables after the media data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "export/EncodedSample.h"
#include "export/containers/Mp4Box.h"
#include "export/containers/Mp4SampleQueue.h"

namespace velmor {

class CAsyncFile;
class CAvcSampleConverter;

// Stream kinds between the encoders and the container writers.
inline constexpr int32_t kMp4StreamAac = 0x800;
inline constexpr int32_t kMp4StreamMpeg1Audio = 0x100;
inline constexpr int32_t kMp4StreamMpeg2Audio = 0x200;
inline constexpr int32_t kMp4StreamMpeg4Visual = 0x14;
inline constexpr int32_t kMp4StreamH264 = 0x180;
inline constexpr int32_t kMp4SubtypeMpeg4Visual = 2;
inline constexpr int32_t kMp4SubtypeH264 = 8;

struct Mp4AudioDesc {
    int32_t channels = 0;
    int32_t sampleRate = 0;  // Hz
    int32_t bitRate = 0;     // bits per second
    int32_t bitsPerSample = 0;
    double duration = 0.0;
    int32_t streamKind = 0;
    int32_t subtype = 0;
};

struct Mp4VideoDesc {
    int32_t width = 0;
    int32_t height = 0;
    int32_t colorFormat = 12;
    int32_t bitRate = 0;
    int32_t aspectX = 1;
    int32_t aspectY = 1;
    double frameRate = 0.0;
    double duration = 0.0;
    int32_t streamKind = 0;
    int32_t subtype = 0;
};

struct Mp4FileParams {
    CAsyncFile* file = nullptr;  // open; not owned
    const Mp4AudioDesc* audio = nullptr;
    const Mp4VideoDesc* video = nullptr;
    int32_t profile = 0;  // H.264 profile_idc and level_idc the encoder reported
    int32_t level = 0;
    int32_t deviceCompatible = 0;  // every visual sample entry carries the device box
};

struct Mp4OutSample {
    int64_t offset;      // of the sample's first byte
    int64_t decodeTime;  // ticks of the track's time scale
    int32_t duration;    // ticks; 0 until the next sample arrives
    int32_t size;
    int32_t pictureType;  // 0 unknown or audio, 1 intra, 2 predicted, 3 bidirectional, 4 sprite
};

struct Mp4OutTable {
    int32_t timeScale = 600;
    std::vector<Mp4OutSample> entries;
};

struct Mp4OutTrack {
    int32_t index = 0;
    int32_t kind = 0;  // 0 audio, 1 video
    Mp4AudioDesc audio;
    Mp4VideoDesc video;
    std::unique_ptr<CMp4SampleQueue> queue;
    bool firstPending = true;
    Mp4OutTable table;
    std::vector<uint8_t> config;  // AudioSpecificConfig, MPEG-4 configuration header or "avcC" payload
    // The edit of the presented media: its first tick and its length in seconds; none
    // while the length is below 0.
    int64_t editStart = 0;
    double editSeconds = -1.0;
};

class CMp4File {
public:
    CMp4File();
    CMp4File(const CMp4File&) = delete;
    CMp4File& operator=(const CMp4File&) = delete;
    ~CMp4File();

    // Makes the tracks (audio first) and writes "ftyp" and the media data header at the
    // start of the file. 1; 0 without a file or any stream.
    int Init(const Mp4FileParams& params);

    int32_t GetAudioTrack() const { return m_audioTrack; }
    int32_t GetVideoTrack() const { return m_videoTrack; }
    // Null for a bad index.
    CMp4SampleQueue* GetQueue(int32_t track);
    const Mp4OutTrack* GetTrack(int32_t track) const;

    // Moves every complete sample of the track's queue into the file. 1.
    int WriteTrackSamples(int32_t track, bool flush);
    // Marks the end of the track's stream and writes what it still holds.
    void FinishTrack(int32_t track);
    void SetUserData(const uint8_t* bytes, int64_t length);
    // The audio the file presents: the encoder's priming before it is skipped and the
    // samples after its length cut, by an edit list other players follow.
    void SetAudioEdit(double leadInSeconds, double lengthSeconds);
    // Samples of the audio track's encoded frames, priming and padding included.
    int64_t GetAudioSamplesEncoded() const;
    int64_t GetBytesWritten() const;
    // Writes the rest of the samples, patches the media data header and writes the movie
    // box. 1; repeated calls do nothing.
    int Close();
    // Whether a write of this file failed (a full disk).
    bool HasWriteFailed() const { return m_writeFailed; }

private:
    void PrepareAudio(Mp4OutTrack& track, EncodedSample& sample);
    // False when nothing is to be written.
    bool PrepareVideo(Mp4OutTrack& track, EncodedSample& sample);
    void Record(Mp4OutTrack& track, const EncodedSample& sample, int64_t offset);

    void WriteMovie();
    void WriteTrack(Mp4OutTrack& track, uint64_t now);
    void WriteSampleEntry(const Mp4OutTrack& track);
    void WriteEsds(const Mp4OutTrack& track);
    void WriteTables(const Mp4OutTrack& track);

    // Byte writers that note a failed write.
    void Put(const void* bytes, int64_t count);
    void Be8(uint32_t value);
    void Be16(uint32_t value);
    void Be24(uint32_t value);
    void Be32(uint32_t value);
    void Be64(uint64_t value);
    void Zeros(int32_t count);
    void Matrix();
    void BeginBox(CMp4Box& box, uint32_t type, bool largeForm);
    void EndBox(CMp4Box& box);

    std::vector<Mp4OutTrack> m_tracks;
    int32_t m_audioTrack = -1;
    int32_t m_videoTrack = -1;
    std::vector<uint8_t> m_userData;
    std::unique_ptr<CAvcSampleConverter> m_converter;
    int32_t m_deviceCompatible = 0;
    CAsyncFile* m_file = nullptr;
    std::unique_ptr<CMp4Box> m_mediaData;  // pending from Init to Close
    bool m_writeFailed = false;
};

}  // namespace velmor
