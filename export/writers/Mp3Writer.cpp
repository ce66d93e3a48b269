/*
 * Builds an ID3 tag in memory, writes it at the head of the file and then appends encoded MP3
 * frames. The tag goes straight to the file, while frames are encoded into regions lent by the
 * multiplexer, which writes them to the same file. Open therefore has to write the tag before the
 * first EncodeFrames call. Finish drains the encoder and releases everything in dependency order;
 * Open, Close and the destructor all go through it.
 */
#include "export/writers/Mp3Writer.h"

#include <algorithm>
#include <string_view>

#include "export/containers/MPEG2Muxer.h"
#include "export/containers/MediaKit.h"
#include "foundation/AsyncFile.h"
#include "foundation/FilePath.h"
#include "media/AudioBuffer.h"
#include "media/MediaTags.h"

namespace velmor {
namespace {

constexpr int32_t kId3HeaderBytes = 10;
constexpr int32_t kFrameHeaderBytes = 10;

void PutBE32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    // Most significant byte first: 300 is stored as 00 00 01 2C.
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// The text as UTF-16LE with its byte-order mark and terminator, cut to the frame limit
// without splitting a surrogate pair.
void PutText(std::vector<uint8_t>& out, const CStr& text)
{
    int32_t units = std::min(text.GetLength(), CMp3Writer::kMaxTagTextUnits);
    const char16_t* p = text.GetString();
    // A cut that leaves a high surrogate as the last unit drops that unit too; text within the
    // limit is not touched.
    if (units < text.GetLength() && units > 0 && p[units - 1] >= 0xD800 && p[units - 1] <= 0xDBFF) --units;
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (int32_t i = 0; i < units; ++i) {
        out.push_back(uint8_t(p[i] & 0xFF));
        out.push_back(uint8_t(p[i] >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// One frame; its size is patched once the body is in.
void PutFrame(std::vector<uint8_t>& out, const char* id, const CStr& text, bool comment)
{
    // An empty text adds no frame at all. The id has to have four characters, since exactly four
    // are copied.
    if (text.IsEmpty()) return;
    const size_t start = out.size();
    out.insert(out.end(), id, id + 4);
    out.insert(out.end(), 4, 0);
    // The analysis tag is marked read-only.
    out.push_back(std::string_view(id, 4) == "TSSE" ? 0x20 : 0x00);
    out.push_back(0x00);
    out.push_back(0x01);  // UTF-16 with byte-order mark
    if (comment) {
        out.insert(out.end(), 3, 0);  // no language
        out.insert(out.end(), {0xFF, 0xFE, 0x00, 0x00});  // empty short description
    }
    PutText(out, text);
    // The size leaves out the frame's own header. For the text "AB" the body is the encoding byte,
    // byte-order mark, four text bytes and terminator: 9. ID3v2.3 stores it as a plain 32-bit
    // number, unlike the tag size in BuildTag.
    PutBE32(out, start + 4, uint32_t(out.size() - start - kFrameHeaderBytes));
}

}  // namespace

CMp3Writer::CMp3Writer() = default;

CMp3Writer::~CMp3Writer() { Finish(); }

int32_t CMp3Writer::GetPresetCount(int32_t kind) { return kind == kPresetAudio ? m_encoder.GetPresetCount() : 0; }

CStr CMp3Writer::GetPresetName(int32_t kind, int32_t index)
{
    return kind == kPresetAudio ? m_encoder.GetPresetName(index) : CStr();
}

int CMp3Writer::SelectPreset(int32_t kind, int32_t index)
{
    if (kind != kPresetAudio) return 0;
    m_encoder.SelectPreset(index);
    return 1;
}

int32_t CMp3Writer::GetSelectedPreset(int32_t kind) { return kind == kPresetAudio ? m_encoder.GetSelectedPreset() : -1; }

int32_t CMp3Writer::GetDefaultPreset(int32_t kind) { return kind == kPresetAudio ? m_encoder.GetDefaultPreset() : -1; }

int32_t CMp3Writer::FindAudioPreset(int32_t, int32_t bitRate)
{
    for (int32_t i = 0; i < m_encoder.GetPresetCount(); ++i)
        if (m_encoder.GetPreset(i)->audioValue == bitRate) return i;
    return -1;
}

std::vector<uint8_t> CMp3Writer::BuildTag(const CMediaTags& tags)
{
    std::vector<uint8_t> out = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    PutFrame(out, "TALB", tags.GetAlbum(), false);
    PutFrame(out, "TPE2", tags.GetArtist(), false);
    PutFrame(out, "TIT2", tags.GetTitle(), false);
    PutFrame(out, "TPE1", tags.GetOrganization(), false);
    PutFrame(out, "TCON", tags.GetGenre(), false);
    PutFrame(out, "COMM", tags.GetDescription(), true);
    PutFrame(out, "TBPM", tags.FormatBpm(), false);
    PutFrame(out, "TSSE", tags.FormatAnalysisTag(), false);
    // Seven bits a byte, most significant first.
    const uint32_t size = uint32_t(out.size() - kId3HeaderBytes);
    // A size of 300 is 2 * 128 + 44 and gives 0, 0, 2, 44. The 28 bits suffice: eight frames at
    // the text limit come to about 16.8 million bytes.
    for (int i = 0; i < 4; ++i) out[size_t(6 + i)] = uint8_t((size >> (21 - 7 * i)) & 0x7F);
    return out;
}

int CMp3Writer::Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat&, CMediaTags& tags, int32_t)
{
    // Completes a file still open from an earlier call, including the frames its encoder holds.
    Finish();
    if (!audio.IsValid()) return 0;
    m_format = audio;

    m_file = std::make_unique<CAsyncFile>();
    if (!m_file->Open(CFilePathPtr(path))) return 0;

    MPEG2StreamInfo info;
    info.bitRate = m_encoder.GetAudioValue();
    info.streamKind = kStreamKindMp3;
    MPEG2TrackParams track;
    track.kind = kMpeg2TrackAudio;
    track.info = &info;
    MPEG2MuxerParams params;
    params.systemType = kMpeg2SystemAudioEs;
    params.numTracks = 1;
    params.tracks = &track;
    params.dataWriter = m_file.get();
    m_muxer = std::make_unique<MPEG2Muxer>();
    if (m_muxer->Init(params) != kMediaOk) return 0;

    // The encoder opens first so that the tag states the lead-in this file really has.
    if (!m_encoder.InitAudio(m_format)) return 0;
    // Changes the caller's tags, and has to precede BuildTag, which formats the analysis text from
    // them.
    tags.SetLeadIn(m_encoder.GetLeadIn());
    const std::vector<uint8_t> tag = BuildTag(tags);
    // Kept in a member so that WriteAudio and Finish report the failure as well.
    m_tagFailed = !m_file->Write(tag.data(), int64_t(tag.size()));
    return m_tagFailed ? 0 : 1;
}

void CMp3Writer::EncodeFrames(CAudioBuffer* block)
{
    for (;;) {
        EncodedSample sample;
        if (m_muxer->LockBuffer(&sample, 0) != kMediaOk) return;
        // The same block is passed on every turn, so the loop relies on the encoder to report when
        // nothing more comes out of it.
        if (!m_encoder.EncodeAudio(block, sample) || sample.size <= 0) return;
        if (m_muxer->UnlockBuffer(&sample, 0) != kMediaOk) return;
    }
}

int CMp3Writer::WriteAudio(CAudioBuffer* block)
{
    if (!m_muxer || !m_file) return 0;
    // Null skips the checks and goes on to the encoder as the request to drain.
    if (block) {
        if (block->GetChannels() != m_format.GetChannels()) return 0;
        if (!block->ConvertLayout(kLayoutInterleaved16)) return 0;
    }
    EncodeFrames(block);
    return m_tagFailed || m_muxer->HasWriteFailed() ? 0 : 1;
}

bool CMp3Writer::Finish()
{
    bool ok = !m_tagFailed;
    // What the encoder still holds (its delay and the last partial frame) belongs to the file.
    if (m_muxer && m_file) EncodeFrames(nullptr);
    m_encoder.Close();
    if (m_muxer && m_muxer->HasWriteFailed()) ok = false;
    // Goes before the file, to which it was given a bare pointer, and after HasWriteFailed has
    // been read.
    m_muxer.reset();
    if (m_file && !m_file->Close()) ok = false;
    m_file.reset();
    m_tagFailed = false;
    return ok;
}

// With nothing open Finish finds no failure and the result is 1, where CFlacWriter gives 0.
int CMp3Writer::Close(CMediaTags&) { return Finish() ? 1 : 0; }

int64_t CMp3Writer::GetBytesWritten() { return m_file ? m_file->GetLength() : 0; }

}  // namespace velmor
