/*
 * Encodes 16-bit PCM blocks to Vorbis and wraps the packets in Ogg pages that go to an
 * asynchronous file. Open sets up the codec in stages, each with its own ready flag, and writes
 * the header packets. WriteAudio then fills the analysis buffer, and FlushBlocks carries the
 * samples through analysis, rate control and paging to WritePage. WritePage returns nothing and
 * only raises m_failed, which its callers' callers test afterwards. Close, the destructor, a
 * reopening and a failed Open all end in Finish.
 */
#include "export/writers/OggWriter.h"

#include <vorbis/vorbisenc.h>

#include "export/writers/VorbisComment.h"
#include "foundation/AsyncFile.h"
#include "foundation/FilePath.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "qirn/QirnSignal.h"

namespace velmor {
namespace {

// The order is tied to Quality(): row 0 gives (10 - 0) / 10 = 1.0 and row 9 gives 0.1, so a moved
// row would show the wrong level.
constexpr const char16_t* kPresetNames[COggWriter::kPresetCount] = {
    u" Level 10  (High Quality / Large file)",
    u" Level 9",
    u" Level 8",
    u" Level 7",
    u" Level 6",
    u" Level 5",
    u" Level 4",
    u" Level 3",
    u" Level 2",
    u" Level 1   (Low Quality / Small file)",
};

}  // namespace

COggWriter::COggWriter() : CAudioPresetWriter(kPresetNames, kPresetCount, kDefaultPreset) {}

COggWriter::~COggWriter() { Finish(); }

int COggWriter::AddComment(const char* name, const CStr& text)
{
    if (text.IsEmpty()) return 0;
    const std::string value = VorbisComment_Value(text);
    vorbis_comment_add_tag(&m_comment, name, value.c_str());
    return 1;
}

void COggWriter::WritePage(const ogg_page& page)
{
    if (!m_file->Write(page.header, page.header_len) || !m_file->Write(page.body, page.body_len)) m_failed = true;
}

int COggWriter::Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat&, CMediaTags& tags, int32_t)
{
    // A stream still open from an earlier call gets its last pages here, before its members are
    // reused.
    Finish();
    const int32_t channels = audio.GetChannels();
    if (!audio.IsValid() || channels < 1 || channels > kMaxChannels || audio.GetSampleRate() < 1) return 0;
    if (m_selected < 0) m_selected = kDefaultPreset;

    m_file = std::make_unique<CAsyncFile>();
    if (!m_file->Open(CFilePathPtr(path))) {
        m_file.reset();
        return 0;
    }
    m_channels = channels;
    vorbis_info_init(&m_info);
    vorbis_comment_init(&m_comment);
    // Set before the encoder setup, because a refused setup still leaves both structures to be
    // cleared.
    m_infoReady = true;
    if (vorbis_encode_init_vbr(&m_info, channels, audio.GetSampleRate(), Quality(m_selected)) != 0) {
        Finish();
        return 0;
    }
    for (const auto& [name, value] : VorbisComment_List(tags)) vorbis_comment_add_tag(&m_comment, name, value.c_str());

    if (vorbis_analysis_init(&m_dsp, &m_info) != 0) {
        Finish();
        return 0;
    }
    vorbis_block_init(&m_dsp, &m_block);
    m_dspReady = true;
    ogg_stream_init(&m_stream, 0);
    m_streamReady = true;

    ogg_packet identification, comments, codebooks;
    if (vorbis_analysis_headerout(&m_dsp, &m_comment, &identification, &comments, &codebooks) != 0) {
        Finish();
        return 0;
    }
    // The identification header alone on the first page, as players expect.
    ogg_stream_packetin(&m_stream, &identification);
    while (ogg_stream_flush(&m_stream, &m_page)) WritePage(m_page);
    // Flushing after these two ends the header pages, so the first audio packet starts a new page
    // as the Vorbis mapping requires.
    ogg_stream_packetin(&m_stream, &comments);
    ogg_stream_packetin(&m_stream, &codebooks);
    while (ogg_stream_flush(&m_stream, &m_page)) WritePage(m_page);
    if (m_failed) {
        Finish();
        return 0;
    }
    return 1;
}

int COggWriter::FlushBlocks()
{
    while (vorbis_analysis_blockout(&m_dsp, &m_block) == 1) {
        // No packet is taken here: under rate management it comes out of
        // vorbis_bitrate_flushpacket below.
        vorbis_analysis(&m_block, nullptr);
        vorbis_bitrate_addblock(&m_block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&m_dsp, &packet) == 1) {
            // Pageout yields only pages that are full enough; the remainder waits in m_stream for
            // later packets.
            ogg_stream_packetin(&m_stream, &packet);
            while (ogg_stream_pageout(&m_stream, &m_page)) WritePage(m_page);
            // The last packet forces out the last page.
            if (packet.e_o_s)
                while (ogg_stream_flush(&m_stream, &m_page)) WritePage(m_page);
        }
    }
    return 1;
}

int COggWriter::WriteAudio(CAudioBuffer* block)
{
    if (!block || !m_file || !m_dspReady || m_failed || block->GetChannels() != m_channels) return 0;
    const int32_t frames = block->GetValidFrames();
    // No frames: libvorbis would take it for the end of the stream.
    if (frames <= 0) return 1;
    if (!block->ConvertLayout(kLayoutInterleaved16)) return 0;
    // The planes belong to libvorbis, one float array per channel. The scale turns -32768 into
    // -1.0 and 16384 into 0.5.
    float** planes = vorbis_analysis_buffer(&m_dsp, frames);
    if (Qirn_SplitScaled16s32f(reinterpret_cast<const int16_t*>(block->GetDataPtr()), m_channels, frames, planes,
                               1.0f / 32768.0f) != kQirnOk)
        return 0;
    vorbis_analysis_wrote(&m_dsp, frames);
    FlushBlocks();
    return m_failed ? 0 : 1;
}

// Tears down in reverse order of setup: the analysis state refers to m_info, so it has to go
// first.
void COggWriter::ClearCodec()
{
    if (m_streamReady) ogg_stream_clear(&m_stream);
    if (m_dspReady) {
        vorbis_block_clear(&m_block);
        vorbis_dsp_clear(&m_dsp);
    }
    if (m_infoReady) {
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
    }
    m_streamReady = m_dspReady = m_infoReady = false;
}

bool COggWriter::Finish()
{
    if (!m_file) return true;
    bool ok = !m_failed;
    if (m_dspReady && m_streamReady && ok) {
        // A count of zero marks the end of the stream; FlushBlocks then meets the packet flagged
        // e_o_s and forces out the last page.
        vorbis_analysis_wrote(&m_dsp, 0);
        FlushBlocks();
        ok = !m_failed;
    }
    ClearCodec();
    if (!m_file->Close()) ok = false;
    m_file.reset();
    m_failed = false;
    m_channels = 0;
    return ok;
}

int COggWriter::Close(CMediaTags&)
{
    if (!m_file) return 0;
    return Finish() ? 1 : 0;
}

int64_t COggWriter::GetBytesWritten() { return m_file ? m_file->GetLength() : 0; }

}  // namespace velmor
