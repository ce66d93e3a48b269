// CWavWriter: uncompressed 16-bit PCM in a RIFF WAVE file with an INFO list of tags, or
// in the program's own form with 64-bit sizes ("VLMR") that the media cache keeps and
// that long recordings grow into.
#pragma once

#include <cstdint>

#include "export/wav/MediaWriter.h"
#include "foundation/AsyncFile.h"
#include "foundation/Str.h"

namespace velmor {

class CWavWriter : public CMediaWriter {
public:
    // The largest size a 32-bit RIFF field holds. A file of the 32-bit form whose RIFF
    // size passes it is finished in the 64-bit form.
    static constexpr uint64_t kMax32BitSize = 0xFFFFFFFFu;

    // The 64-bit form from the start when largeSizes is set.
    explicit CWavWriter(bool largeSizes);
    ~CWavWriter() override;

    int32_t GetPresetCount(int32_t) override { return 0; }
    CStr GetPresetName(int32_t, int32_t) override { return CStr(); }
    int SelectPreset(int32_t, int32_t) override { return 0; }
    int32_t GetSelectedPreset(int32_t) override { return -1; }
    int32_t GetDefaultPreset(int32_t) override { return -1; }
    int32_t FindAudioPreset(int32_t, int32_t) override { return -1; }
    int32_t FindVideoPreset(int32_t, const int32_t*) override { return -1; }

    // Writes the header for 16-bit PCM of the format's channels and rate (the samples
    // are always written as 16-bit) with the tags' INFO texts. 0 for an invalid format.
    int Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags& tags,
             int32_t deviceKind) override;
    // Patches the sizes and closes the file; 0 when a write failed. The tags are unused.
    int Close(CMediaTags& tags) override;
    int WriteVideo(CVideoBuffer*) override { return 0; }
    // The block's valid frames as interleaved 16-bit samples; 0 for a null block, a
    // closed file, a block of another channel count or a failed write.
    int WriteAudio(CAudioBuffer* block) override;
    int64_t GetBytesWritten() override { return m_file.GetLength(); }
    double GetLeadIn() override { return 0.0; }

    // The sample bytes over 4 bytes a frame at 44100 Hz: the media cache's form.
    double GetDuration() const { return double(m_dataBytes) / m_bytesPerFrame * m_secondsPerFrame; }
    bool IsLargeSizes() const { return m_largeSizes != 0; }
    // The RIFF size beyond which Close turns a 32-bit file into the 64-bit form.
    void SetSizeLimit(uint64_t bytes) { m_sizeLimit = bytes; }
    // Files of the program's own folders (the media cache): made user-only, never
    // written through a symbolic link. Takes effect at the next Open.
    void SetOwnedFile(bool owned) { m_owned = owned; }

    // One INFO entry: identifier, size (text bytes + 1), the text as UTF-8 cut to at most
    // 499 bytes on a character boundary, its zero byte, and a zero pad byte when the
    // position is then odd. An empty text writes nothing. 0 when a write failed.
    static int WriteInfoText(const char* identifier, CAsyncFile& file, const CStr& text);

private:
    bool WriteHeader(const CAudioFormat& audio, const CMediaTags& tags);
    // After the file closed: moves the samples up by the 16 bytes the wider header takes
    // and rewrites the header with 8-byte sizes.
    bool ConvertToLargeSizes(int64_t fileLength);

    int32_t m_largeSizes;
    CAsyncFile m_file;
    int64_t m_dataBytes = 0;
    double m_secondsPerFrame = 1.0 / 44100.0;
    int32_t m_bytesPerFrame = 4;
    int64_t m_dataOffset = 0;  // of the "data" identifier
    CStr m_path;
    int32_t m_channels = 0;
    uint64_t m_sizeLimit = kMax32BitSize;
    bool m_owned = false;
};

}  // namespace velmor
