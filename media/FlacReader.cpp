/*
 * Decodes FLAC audio with libFLAC from a file on disk or from bytes in memory. A constructor opens
 * the C file and Open sets up the decoder, whose callbacks in State lead back to the reader:
 * stream information and comments go to OnMetadata, samples to OnWrite. ReadAudio points m_current
 * at a new block and has the decoder process one frame, which OnWrite appends to that block. Seek
 * leaves its target in m_pendingSeek, and the next ReadAudio carries it out; m_playTime follows
 * the blocks handed out.
 */
#include "media/FlacReader.h"

#include <FLAC/stream_decoder.h>
#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <string>

#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

// The least room asked for in a block: a stream that states 4096 frames still gets 20000, one that
// states 65535 gets 65535.
constexpr int32_t kBlockFrames = 20000;
constexpr int32_t kLongestFrame = 65535;  // the largest block size a frame header can state

}  // namespace

struct CFlacReader::State {
    // Owned here and deleted by the destructor, hence no copies. The callbacks find their reader
    // through the client pointer, which is the reader that Open passed at initialisation.
    FLAC__StreamDecoder* decoder = nullptr;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        if (decoder) FLAC__stream_decoder_delete(decoder);
    }

    static CFlacReader& Reader(void* client) { return *static_cast<CFlacReader*>(client); }

    static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        std::FILE* file = Reader(client).m_file;
        if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        *bytes = std::fread(buffer, 1, *bytes, file);
        // A short read still counts as data. The end is reported once nothing at all was read, and
        // ferror then tells a failed read from the end of the file.
        if (*bytes > 0) return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        return std::ferror(file) ? FLAC__STREAM_DECODER_READ_STATUS_ABORT : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    static FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
    {
        // off_t is signed, so a larger offset would turn negative in the cast below.
        if (offset > FLAC__uint64(INT64_MAX)) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        return fseeko(Reader(client).m_file, off_t(offset), SEEK_SET) == 0 ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                            : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
    {
        const off_t at = ftello(Reader(client).m_file);
        if (at < 0) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        *offset = FLAC__uint64(at);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
    {
        std::FILE* file = Reader(client).m_file;
        const off_t at = ftello(file);
        // The length is found by going to the end and back. The decoder goes on reading from where
        // it was, so a position that cannot be restored is an error even when the length is known.
        if (at < 0 || fseeko(file, 0, SEEK_END) != 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
        const off_t end = ftello(file);
        if (fseeko(file, at, SEEK_SET) != 0 || end < 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
        *length = FLAC__uint64(end);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool Eof(const FLAC__StreamDecoder*, void* client) { return std::feof(Reader(client).m_file) != 0; }
    static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* client)
    {
        Reader(client).OnWrite(buffer, int32_t(frame->header.channels), int32_t(frame->header.blocksize),
                               int32_t(frame->header.bits_per_sample));
        // The decoder is told to continue even when OnWrite dropped or cut the frame.
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client)
    {
        if (block) Reader(client).OnMetadata(*block);
    }
    // The decoder finds the next frame by itself.
    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

CFlacReader::CFlacReader(const CStr& path, bool& ok) : CMediaSource(path, 0), m_state(std::make_unique<State>())
{
    m_file = std::fopen(path.ToUtf8().c_str(), "rb");
    ok = m_file && Open();
}

CFlacReader::CFlacReader(const uint8_t* bytes, size_t size, bool& ok)
    : CMediaSource(CStr(), 0), m_state(std::make_unique<State>())
{
    // The stream is opened for reading and does not write to the bytes, so the const can be cast
    // away. Null or empty input leaves no file, and ok becomes false.
    m_file = bytes && size > 0 ? fmemopen(const_cast<uint8_t*>(bytes), size, "rb") : nullptr;
    ok = m_file && Open();
}

CFlacReader::~CFlacReader()
{
    // The decoder reads through the file, so it goes first.
    m_state.reset();
    if (m_file) std::fclose(m_file);
}

bool CFlacReader::Open()
{
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    if (!d) return false;
    // Stored before anything else can fail, so that State's destructor frees the decoder on each
    // early return below.
    m_state->decoder = d;
    // libFLAC accepts these settings only before initialisation. Ignoring all metadata comes
    // first, because it would also cancel the two kinds asked for after it.
    if (!FLAC__stream_decoder_set_md5_checking(d, true) || !FLAC__stream_decoder_set_metadata_ignore_all(d) ||
        !FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_STREAMINFO) ||
        !FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_VORBIS_COMMENT))
        return false;
    if (FLAC__stream_decoder_init_stream(d, State::Read, State::Seek, State::Tell, State::Length, State::Eof, State::Write,
                                         State::Metadata, State::Error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    // The first frame is decoded with no block to fill: it proves the stream decodes.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(d) || !FLAC__stream_decoder_process_single(d)) return false;
    // The fields are still zero when no stream information arrived, so such a stream ends here
    // too. A rate of at least 1 also keeps the divisions by m_rate valid, here and in ReadAudio.
    if (m_channels < 1 || m_channels > kAudioMaxChannels || m_rate < 1 || m_bits < 4 || m_bits > 32) return false;

    // 16 bits at 44100 Hz in stereo give 1411200 bits per second. The product is formed in 64 bits
    // and capped when it is stored. An unknown total of 0 samples gives duration 0, for which
    // GetProgress reports 0.
    const int64_t bitRate = int64_t(m_bits) * m_rate * m_channels;
    const double duration = double(m_totalSamples) / m_rate;
    m_audioFormat.Set(m_bits, m_channels, m_rate, int32_t(std::min<int64_t>(bitRate, INT32_MAX)), duration);
    m_maxBlockSize = std::clamp(m_maxBlockSize, 0, kLongestFrame);
    return m_audioFormat.IsValid();
}

void CFlacReader::OnMetadata(const FLAC__StreamMetadata& block)
{
    if (block.type == FLAC__METADATA_TYPE_STREAMINFO) {
        const FLAC__StreamMetadata_StreamInfo& info = block.data.stream_info;
        m_channels = int32_t(info.channels);
        m_bits = int32_t(info.bits_per_sample);
        m_rate = int32_t(std::min<uint32_t>(info.sample_rate, INT32_MAX));
        m_totalSamples = info.total_samples;
        m_maxBlockSize = int32_t(info.max_blocksize);
        return;
    }
    if (block.type != FLAC__METADATA_TYPE_VORBIS_COMMENT) return;
    CMediaTags tags;
    tags.SetAlbum(FindComment(block, u"Album"));
    tags.SetArtist(FindComment(block, u"Artist"));
    tags.SetTitle(FindComment(block, u"Title"));
    tags.SetGenre(FindComment(block, u"Genre"));
    tags.SetBpmText(FindComment(block, u"BeatsPerMinute"));
    tags.SetOrganization(FindComment(block, u"Organization"));
    tags.SetDescription(FindComment(block, u"Description"));
    tags.SetToolName(FindComment(block, u"ToolName"));
    tags.SetToolVersion(FindComment(block, u"ToolVersion"));
    tags.ParseAnalysisTag(FindComment(block, u"EncodingSettings"));
    m_tags.Assign(tags);
}

CStr CFlacReader::FindComment(const FLAC__StreamMetadata& block, const char16_t* name)
{
    if (block.type != FLAC__METADATA_TYPE_VORBIS_COMMENT) return CStr();
    const FLAC__StreamMetadata_VorbisComment& comments = block.data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
        const FLAC__StreamMetadata_VorbisComment_Entry& entry = comments.comments[i];
        if (!entry.entry || entry.length == 0) continue;
        const std::u16string text =
            Wide_FromTagText(std::string_view(reinterpret_cast<const char*>(entry.entry), entry.length));
        // The first equals sign ends the name and later ones belong to the value: "Title=a=b"
        // gives "a=b". An entry without a sign, or with nothing before it, is passed over.
        const size_t equals = text.find(u'=');
        if (equals == std::u16string::npos || equals == 0) continue;
        const std::u16string key = text.substr(0, equals);
        if (Wide_CompareNoCase(key.c_str(), name) != 0) continue;
        return CStr(text.c_str() + equals + 1, int(text.size() - equals - 1));
    }
    return CStr();
}

void CFlacReader::OnWrite(const int32_t* const* samples, int32_t channels, int32_t frames, int32_t bits)
{
    // No block is set while Open decodes its trial frame, so that frame is dropped here.
    // m_pendingSeek starts at 0, which makes the first ReadAudio go back and deliver it.
    if (!m_current || !samples || channels < 1 || frames < 1) return;
    CAudioBuffer& block = *m_current;
    const int32_t n = std::min(frames, block.GetCapacity() - block.GetStartFrame() - block.GetValidFrames());
    if (n <= 0) return;
    if (m_bits == 16 && bits == 16) {
        block.AppendPcm16(samples, channels, n);
        return;
    }
    // Little-endian bytes of the stream's width, the value at the top of them; 8-bit
    // samples offset to unsigned.
    const int32_t bytes = (m_bits + 7) / 8;
    // A 20-bit stream takes 3 bytes and a shift of 4, a 12-bit stream 2 bytes and also 4, a 24-bit
    // stream 3 bytes and none.
    const int32_t shift = bytes * 8 - m_bits;
    uint8_t* out = block.GetStorage() + (int64_t(block.GetStartFrame()) + block.GetValidFrames()) * m_channels * bytes;
    for (int32_t f = 0; f < n; ++f) {
        for (int32_t c = 0; c < m_channels; ++c) {
            // A frame with fewer channels than the stream repeats its last one; surplus channels
            // are left out.
            int64_t v = samples[std::min(c, channels - 1)][f];
            // A frame of another width is scaled to the stream's: 16 to 24 bits multiplies by 256,
            // 24 to 16 shifts right by 8.
            if (bits != m_bits) v = bits < m_bits ? v * (int64_t(1) << (m_bits - bits)) : v >> (bits - m_bits);
            // The 20-bit value -1 becomes 0xFFFFFFF0 and is stored as F0 FF FF.
            uint32_t u = uint32_t(v) << shift;
            if (bytes == 1) u ^= 0x80;
            for (int32_t k = 0; k < bytes; ++k) *out++ = uint8_t(u >> (8 * k));
        }
    }
    // The samples count as valid only from here; ReadAudio takes the block's end time from that
    // count.
    block.Extend(n);
}

bool CFlacReader::CanOpenStream(int32_t kind) const { return kind == kStreamAudio && m_state->decoder; }

bool CFlacReader::Seek(double seconds)
{
    // Negative targets become 0, since a negative m_pendingSeek means that no seek is waiting.
    // m_playTime moves at once, so GetProgress shows the target before the decoder has moved.
    m_pendingSeek = std::max(seconds, 0.0);
    m_playTime = m_pendingSeek;
    return true;
}

double CFlacReader::GetProgress() const
{
    const double duration = m_audioFormat.GetDuration();
    // The clamp matters after a seek past the end, where the play time exceeds the duration.
    return duration > 0.0 ? std::clamp(m_playTime / duration * 100.0, 0.0, 100.0) : 0.0;
}

bool CFlacReader::OpenStream(const StreamRequest& request)
{
    m_openKind = request.kind;
    m_openValue = request.value;
    if (request.kind != kStreamAudio) return false;
    Seek(0.0);
    return true;
}

CAudioBuffer* CFlacReader::ReadAudio()
{
    FLAC__StreamDecoder* d = m_state->decoder;
    if (!d || m_channels < 1) return nullptr;
    // Room for the stream's longest frame, so that a frame is never cut.
    CAudioBuffer* block = MemMgr_GetAudioBuffer(m_channels, m_rate, std::max(kBlockFrames, m_maxBlockSize), true);
    if (!block) return nullptr;
    if (m_bits == 16) block->ConvertLayout(kLayoutInterleaved16);
    else block->SetRawLayout(m_bits);
    // Set just for the decoder call below; OnWrite fills the block from inside it, and the pointer
    // is cleared before the block is handed out.
    m_current = block;
    bool done;
    if (m_pendingSeek >= 0.0) {
        const double sample = double(m_rate) * m_pendingSeek;
        m_pendingSeek = -1.0;
        // Seconds become a sample number: 1.5 s at 44100 Hz is sample 66150. The limit lies just
        // below 2^64, beyond which the conversion to an integer is undefined. A successful seek
        // also delivers the samples at its target through OnWrite, so no further decoding call is
        // needed.
        done = sample < 1.8e19 && FLAC__stream_decoder_seek_absolute(d, FLAC__uint64(sample));
        // A failed seek leaves the decoder unusable until it is flushed.
        if (!done && FLAC__stream_decoder_get_state(d) == FLAC__STREAM_DECODER_SEEK_ERROR)
            FLAC__stream_decoder_flush(d);
    } else {
        done = FLAC__stream_decoder_process_single(d);
    }
    m_current = nullptr;
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d);
    if (done && (state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC || state == FLAC__STREAM_DECODER_READ_FRAME ||
                 state == FLAC__STREAM_DECODER_END_OF_STREAM)) {
        // Times add up from the last seek: a block of 4096 frames at 44100 Hz that starts at 1.5 s
        // ends at about 1.593 s. After a failed call the block goes out without times and
        // m_playTime stays. At the end of the stream nothing is appended.
        const double start = m_playTime;
        const double end = start + double(block->GetValidFrames()) / m_rate;
        block->SetStartTime(start);
        block->SetEndTime(end);
        m_playTime = end;
        m_position = start;
    }
    return block;
}

}  // namespace velmor
