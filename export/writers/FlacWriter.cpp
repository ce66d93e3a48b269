/*
 * Feeds interleaved 16-bit PCM to a libFLAC stream encoder whose output goes through callbacks
 * into a stdio file. Open sets up the file, the encoder and its metadata, WriteAudio widens blocks
 * for the encoder, and Finish does the teardown for Open, Close and the destructor alike. A
 * non-null m_codec marks an open stream, and m_failed keeps an encoding error until Finish turns
 * it into its result. Settings and metadata have to be in place before the stream starts, because
 * libFLAC refuses them afterwards.
 */
#include "export/writers/FlacWriter.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <vector>

#include "export/writers/VorbisComment.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"

namespace velmor {
namespace {

// The row number, not the number in the name, is the libFLAC level: row 2, the default, reads "
// Level 6" but encodes at level 2.
constexpr const char16_t* kPresetNames[CFlacWriter::kPresetCount] = {
    u" Level 8  (Large file, High quality)",
    u" Level 7",
    u" Level 6",
    u" Level 5",
    u" Level 4",
    u" Level 3",
    u" Level 2",
    u" Level 1  (Small file, Low quality)",
};
// Samples handed to the encoder at a time; a chunk always holds whole frames.
constexpr int32_t kChunkSamples = 32768;
// The format's own limit. It also keeps a chunk at 4096 frames or more, so the loop in WriteAudio
// advances on every turn.
constexpr int32_t kMaxChannels = 8;

// The writer owns the file: the encoder writes, seeks and tells through these, so that
// the file is closed once, by the writer, with the result of that close checked.
FLAC__StreamEncoderWriteStatus WriteBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t, uint32_t, void* file)
{
    return fwrite(buffer, 1, bytes, static_cast<FILE*>(file)) == bytes ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                                        : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus SeekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* file)
{
    return fseeko(static_cast<FILE*>(file), off_t(offset), SEEK_SET) == 0 ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                           : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* file)
{
    const off_t at = ftello(static_cast<FILE*>(file));
    // A failed ftello gives -1, which as an unsigned offset would pass for a huge position.
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = FLAC__uint64(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool AddComment(FLAC__StreamMetadata* block, const char* name, const std::string& value)
{
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    // Fails for a name or value that Vorbis comments do not allow, such as invalid UTF-8; Open
    // then fails as a whole.
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value.c_str())) return false;
    // The block takes the entry's memory.
    return FLAC__metadata_object_vorbiscomment_append_comment(block, entry, false);
}

}  // namespace

struct CFlacWriter::Codec {
    FLAC__StreamEncoder* encoder = nullptr;
    // libFLAC keeps pointers to these blocks rather than copies, so they have to live until the
    // encoder is finished.
    FLAC__StreamMetadata* blocks[2] = {nullptr, nullptr};
};

CFlacWriter::CFlacWriter() : CAudioPresetWriter(kPresetNames, kPresetCount, kDefaultPreset) {}

CFlacWriter::~CFlacWriter() { Finish(); }

int CFlacWriter::Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat&, CMediaTags& tags, int32_t)
{
    Finish();
    const int32_t channels = audio.GetChannels();
    // Checked before fopen, whose "w+" mode would already have emptied an existing file at the
    // path.
    if (!audio.IsValid() || channels < 1 || channels > kMaxChannels || audio.GetSampleRate() < 1) return 0;
    if (m_selected < 0) m_selected = kDefaultPreset;

    m_file = fopen(path.ToUtf8().c_str(), "w+be");
    if (!m_file) return 0;
    // Unbuffered: the encoder writes whole frames, and a full disk shows at the write
    // that hit it rather than in a close nobody checks.
    setvbuf(m_file, nullptr, _IONBF, 0);

    m_codec = std::make_unique<Codec>();
    m_codec->encoder = FLAC__stream_encoder_new();
    m_codec->blocks[0] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    m_codec->blocks[1] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    m_channels = channels;
    if (!m_codec->encoder || !m_codec->blocks[0] || !m_codec->blocks[1]) {
        Finish();
        return 0;
    }
    // Every block reaches the encoder as 16-bit samples, whatever the format's width.
    bool ok = FLAC__stream_encoder_set_verify(m_codec->encoder, false) &&
              FLAC__stream_encoder_set_compression_level(m_codec->encoder, CompressionLevel(m_selected)) &&
              FLAC__stream_encoder_set_channels(m_codec->encoder, uint32_t(channels)) &&
              FLAC__stream_encoder_set_bits_per_sample(m_codec->encoder, 16) &&
              FLAC__stream_encoder_set_sample_rate(m_codec->encoder, uint32_t(audio.GetSampleRate())) &&
              FLAC__stream_encoder_set_total_samples_estimate(m_codec->encoder, 0);
    for (const auto& [name, value] : VorbisComment_List(tags))
        ok = ok && AddComment(m_codec->blocks[0], name, value);
    m_codec->blocks[1]->length = kPaddingBytes;
    // The header, comments and padding go out during init_stream, so a file that cannot take them
    // fails here and not at the first block.
    ok = ok && FLAC__stream_encoder_set_metadata(m_codec->encoder, m_codec->blocks, 2) &&
         FLAC__stream_encoder_init_stream(m_codec->encoder, WriteBytes, SeekTo, Tell, nullptr, m_file) ==
             FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (!ok) {
        Finish();
        return 0;
    }
    return 1;
}

int CFlacWriter::WriteAudio(CAudioBuffer* block)
{
    if (!block || !m_codec || m_failed || block->GetChannels() != m_channels) return 0;
    if (!block->ConvertLayout(kLayoutInterleaved16)) return 0;
    const int32_t frames = block->GetValidFrames();
    // Fetched after ConvertLayout, since the samples have the 16-bit interleaved form only from
    // then on.
    const auto* samples = reinterpret_cast<const int16_t*>(block->GetDataPtr());
    // Rounded down to whole frames: six channels give 5461 frames, or 32766 samples. A stereo
    // block of 40000 frames goes in as 16384, 16384 and 7232.
    const int32_t chunkFrames = kChunkSamples / m_channels;
    // Sized for the largest chunk of this block and reused for each one. A block without frames
    // skips the loop and counts as written.
    std::vector<FLAC__int32> wide(size_t(std::min(frames, chunkFrames)) * size_t(m_channels));
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(chunkFrames, frames - done);
        const int16_t* from = samples + int64_t(done) * m_channels;
        std::copy(from, from + int64_t(n) * m_channels, wide.begin());
        // The count is in frames, not in single samples: n stereo frames are 2 * n values in the
        // buffer.
        if (!FLAC__stream_encoder_process_interleaved(m_codec->encoder, wide.data(), uint32_t(n))) {
            m_failed = true;
            return 0;
        }
        done += n;
    }
    return 1;
}

bool CFlacWriter::Finish()
{
    bool ok = !m_failed;
    if (m_codec && m_codec->encoder) {
        // Flushes the last frame and seeks back to complete the stream information.
        if (FLAC__stream_encoder_get_state(m_codec->encoder) != FLAC__STREAM_ENCODER_UNINITIALIZED &&
            !FLAC__stream_encoder_finish(m_codec->encoder))
            ok = false;
        FLAC__stream_encoder_delete(m_codec->encoder);
    }
    // Released after the encoder, which refers to them until it has finished.
    if (m_codec)
        for (FLAC__StreamMetadata* b : m_codec->blocks)
            if (b) FLAC__metadata_object_delete(b);
    m_codec.reset();
    // Comes after the encoder's finish, which still writes through the callbacks, and runs even
    // when an earlier step failed.
    if (m_file && fclose(m_file) != 0) ok = false;
    m_file = nullptr;
    m_failed = false;
    m_channels = 0;
    return ok;
}

int CFlacWriter::Close(CMediaTags&)
{
    // Finish returns true with nothing open, so that case has to be told apart first.
    if (!m_codec) return 0;
    return Finish() ? 1 : 0;
}

int64_t CFlacWriter::GetBytesWritten()
{
    if (!m_file) return 0;
    // The position equals the size as long as the encoder appends. Before Open and after Close
    // there is no file and the answer is 0.
    const off_t at = ftello(m_file);
    return at < 0 ? 0 : int64_t(at);
}

}  // namespace velmor
