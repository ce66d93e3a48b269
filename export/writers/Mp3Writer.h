// CMp3Writer: MP3 files: an ID3v2.3 tag with the render's tags, then the MPEG-1 Layer III
// frames of the MP3 encoder back to back, written as an elementary stream through the
// multiplexer and the asynchronous file writer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "export/Mp3Encoder.h"
#include "export/wav/MediaWriter.h"
#include "media/AudioFormat.h"

namespace velmor {

class CAsyncFile;
class MPEG2Muxer;

class CMp3Writer : public CMediaWriter {
public:
    // The longest text a tag frame carries, in UTF-16 units.
    static constexpr int32_t kMaxTagTextUnits = 1 << 20;

    CMp3Writer();
    ~CMp3Writer() override;

    // Audio presets are the encoder's; the writer has no video or still presets.
    int32_t GetPresetCount(int32_t kind) override;
    CStr GetPresetName(int32_t kind, int32_t index) override;
    int SelectPreset(int32_t kind, int32_t index) override;
    int32_t GetSelectedPreset(int32_t kind) override;
    int32_t GetDefaultPreset(int32_t kind) override;
    // The first preset of the bit rate, whatever the encoder kind asked for.
    int32_t FindAudioPreset(int32_t encoderKind, int32_t bitRate) override;
    int32_t FindVideoPreset(int32_t, const int32_t*) override { return -1; }

    // Opens the encoder, then writes the tag (its analysis text with the encoder's lead-in,
    // which the tags take too). 0 for an invalid format, a file that cannot be created, a
    // stream the encoder refuses or a failed write.
    int Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags& tags,
             int32_t deviceKind) override;
    // Drains the encoder into the file and closes it; 0 when a write failed. The tag was
    // written at open: the tags given here are not used.
    int Close(CMediaTags& tags) override;
    int WriteVideo(CVideoBuffer*) override { return 0; }
    // Encodes the block (null: drains the encoder) and writes every frame that comes out;
    // 0 when not open, for a block of another channel count or after a failed write.
    int WriteAudio(CAudioBuffer* block) override;
    int64_t GetBytesWritten() override;
    double GetLeadIn() override { return m_encoder.GetLeadIn(); }

    // The whole ID3v2.3 tag for the tags: header, the text frames of the non-empty texts,
    // no padding.
    static std::vector<uint8_t> BuildTag(const CMediaTags& tags);

private:
    // Locks a region, encodes into it and commits, until no frame comes out or a lock fails.
    void EncodeFrames(CAudioBuffer* block);
    // Drains the encoder into the file, then releases the encoder, the multiplexer and the
    // file; false when a write failed.
    bool Finish();

    CAudioFormat m_format;
    std::unique_ptr<CAsyncFile> m_file;
    std::unique_ptr<MPEG2Muxer> m_muxer;
    CMp3Encoder m_encoder;
    bool m_tagFailed = false;
};

}  // namespace velmor
