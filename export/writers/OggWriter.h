// COggWriter: Ogg Vorbis files through libvorbis's variable-bit-rate encoder and libogg's
// pages, with the render's tags as Vorbis comments, written by the asynchronous file writer.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <memory>

#include "export/writers/AudioPresetWriter.h"

namespace velmor {

class CAsyncFile;

class COggWriter : public CAudioPresetWriter {
public:
    static constexpr int32_t kPresetCount = 10;
    static constexpr int32_t kDefaultPreset = 0;
    static constexpr int32_t kMaxChannels = 8;

    COggWriter();
    ~COggWriter() override;

    int32_t FindAudioPreset(int32_t, int32_t) override { return -1; }
    int32_t FindVideoPreset(int32_t, const int32_t*) override { return -1; }

    // Creates the file and writes the three header packets, the identification header on a
    // page of its own; 0 for an invalid format, more than 8 channels, a file that cannot be
    // created, settings the encoder refuses or a failed write.
    int Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags& tags,
             int32_t deviceKind) override;
    // Ends the stream, writes the last pages and closes the file; 0 when nothing was open
    // or a write failed. The comments were fixed at open.
    int Close(CMediaTags& tags) override;
    int WriteVideo(CVideoBuffer*) override { return 0; }
    // Encodes the block's valid frames (none: nothing happens); 0 when not open, for a null
    // block or another channel count, or once a write failed.
    int WriteAudio(CAudioBuffer* block) override;
    int64_t GetBytesWritten() override;
    double GetLeadIn() override { return 0.0; }

    // The Vorbis quality of a preset, 0.1 to 1.0.
    static float Quality(int32_t preset) { return float(kPresetCount - preset) / 10.0f; }

    // Adds a comment when the text is not empty (UTF-8, cut to the readers' limit); 1 when
    // added.
    int AddComment(const char* name, const CStr& text);
    // Analyses every block the encoder has ready and writes the pages its packets complete.
    int FlushBlocks();

private:
    // Ends the stream and releases the codec state and the file; false when a write failed.
    bool Finish();
    void ClearCodec();
    void WritePage(const ogg_page& page);

    vorbis_info m_info{};
    vorbis_comment m_comment{};
    vorbis_dsp_state m_dsp{};
    vorbis_block m_block{};
    ogg_stream_state m_stream{};
    ogg_page m_page{};
    std::unique_ptr<CAsyncFile> m_file;
    int32_t m_channels = 0;
    // Which parts of the codec state are set up, so that a failed open clears just those.
    bool m_infoReady = false, m_dspReady = false, m_streamReady = false;
    bool m_failed = false;
};

}  // namespace velmor
