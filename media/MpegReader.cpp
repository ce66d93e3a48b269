/*
 * Opens an MPEG file or memory block through the demultiplexer, picks an audio and a video track,
 * and decodes whichever one is open. Packets go from m_demux through Feed into the decoder
 * adapter; ReadAudio and ReadVideo ask the adapter for output and call FeedNext when it needs more
 * input. Seek just stores m_pendingSeek, and the next read moves the demultiplexer and resets the
 * decoder. A read delivers nothing until OpenStream has succeeded for its kind, and m_position
 * then follows the start time of what was last delivered.
 */
#include "media/MpegReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/FileStream.h"
#include "media/AudioBuffer.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/MemMgr.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {

namespace {

constexpr int32_t kAudioBlockFrames = 80000;

// The demultiplexer formats allowed at opening. Parse has a branch for each of them and refuses
// other names, so the two must change together.
const std::vector<std::string>& MpegFormats()
{
    static const std::vector<std::string> formats = {"mpeg", "mpegts", "mpegvideo", "mp3"};
    return formats;
}

// A codec not listed gives 0. Parse still takes such a track, and CodecIdOf settles later whether
// it can be opened.
int32_t VideoStreamType(const std::string& codec)
{
    if (codec == "mpeg1video") return 17;
    if (codec == "mpeg2video") return 18;
    if (codec == "mpeg4") return 20;
    if (codec == "h264") return 384;
    return 0;
}

// MPEG-1 audio has rates from 32000 Hz up and the lower rates came with MPEG-2, so the rate picks
// the base: mp3 gives 256 + 64 = 320 at 44100 Hz and 512 + 64 = 576 at 22050 Hz.
int32_t AudioStreamType(const DemuxStream& s)
{
    const int32_t version = s.sampleRate >= 32000 ? 256 : 512;
    if (s.codec == "mp1") return version + 16;
    if (s.codec == "mp2") return version + 32;
    if (s.codec == "mp3") return version + 64;
    if (s.codec == "ac3") return 4;
    if (s.codec == "aac") return 2048;
    if (s.codec == "dts") return 22;
    return 0;
}

CStr Utf16(const char16_t* text) { return text ? CStr(text) : CStr(); }

}  // namespace

CMpegReader::CMpegReader(const CStr& path, bool& ok) : CMediaSource(path, 0)
{
    // The first bytes tell a transport stream's packet size and a program stream's version.
    uint8_t head[16] = {};
    size_t got = 0;
    CFileStream file;
    if (file.Open(path, kOpenReadOnly, false)) got = file.Read(head, sizeof head);
    ok = got > 0 && m_demux.Open(path.ToUtf8(), MpegFormats()) && Parse(head, got);
}

CMpegReader::CMpegReader(const uint8_t* bytes, size_t size, bool& ok) : CMediaSource(CStr(), 0)
{
    // Parse looks no further than byte 4, so the first 16 bytes are plenty; fewer are passed when
    // the stream is shorter.
    ok = bytes && m_demux.OpenBuffer(bytes, size, MpegFormats()) && Parse(bytes, std::min<size_t>(size, 16));
}

CMpegReader::~CMpegReader() { m_decoder.reset(); }

// Needs an open demultiplexer. It succeeds with one usable track of either kind, so a file with
// sound alone or picture alone is accepted.
bool CMpegReader::Parse(const uint8_t* head, size_t headSize)
{
    const std::string& format = m_demux.GetFormat();
    const auto& streams = m_demux.GetStreams();
    if (format == "mpegts") {
        // A transport packet starts with the sync byte 0x47. In the 192-byte form 4 extra bytes
        // precede it, which puts the first sync byte at offset 4.
        m_system = headSize > 4 && head[0] != 0x47 && head[4] == 0x47 ? kMpegSystemTransport192 : kMpegSystemTransport;
    } else if (format == "mpeg") {
        // The pack header of MPEG-2 starts its clock field with the bits 01.
        m_system = headSize > 4 && (head[4] & 0xC0) == 0x40 ? kMpegSystemProgram2 : kMpegSystemProgram1;
    } else if (format == "mpegvideo") {
        m_system = !streams.empty() && streams[0].codec == "mpeg1video" ? kMpegSystemVideo1 : kMpegSystemVideo2;
    } else if (format == "mp3") {
        m_system = kMpegSystemAudio;
    } else {
        return false;
    }
    for (size_t i = 0; i < streams.size(); ++i) {
        const DemuxStream& s = streams[i];
        // The first stream with channels and a rate wins. If its format proves invalid below, the
        // track goes back to -1 and a later stream gets its chance.
        if (s.kind == kDemuxAudio && m_audioTrack < 0 && s.channels > 0 && s.sampleRate > 0) {
            m_audioTrack = int32_t(i);
            m_audioType = AudioStreamType(s);
            m_audioFormat.Set(s.bitsPerSample, s.channels, s.sampleRate, int32_t(std::min<int64_t>(s.bitRate, INT32_MAX)),
                              s.duration);
            // An AAC profile number becomes a single bit, so profile 1 gives 2; -1 stands for no
            // profile.
            const int32_t profile = m_audioType == 2048 && s.profile >= 0 ? 1 << s.profile : -1;
            m_audioFormat.SetCodecName(Utf16(KitAacProfileName(profile)), Utf16(KitAudioTypeName(m_audioType)));
            if (!m_audioFormat.IsValid()) m_audioTrack = -1;
        }
        if (s.kind == kDemuxVideo && m_videoTrack < 0 && s.width > 0 && s.height > 0) {
            m_videoTrack = int32_t(i);
            m_videoType = VideoStreamType(s.codec);
            // The values 2 and 3 pass through; any other, 1 included, is treated as progressive.
            const int32_t scan = s.interlaced == 2 || s.interlaced == 3 ? s.interlaced : kScanProgressive;
            m_videoFormat.Set(CPointV(s.width, s.height), float(s.frameRate),
                              int32_t(std::min<int64_t>(s.bitRate, INT32_MAX)), 24, scan, s.duration);
            m_videoFormat.SetCodecName(CStr(), Utf16(KitVideoTypeName(m_videoType)));
            m_videoFormat.SetAspect(s.aspectX, s.aspectY);
            if (!m_videoFormat.IsValid()) m_videoTrack = -1;
        }
    }
    return m_audioTrack >= 0 || m_videoTrack >= 0;
}

// Gives 0 for a missing track, another stream kind or an id outside the accepted set.
// CanOpenStream and OpenStream both go by this, so they agree on what can be opened.
int32_t CMpegReader::CodecIdOf(int32_t kind) const
{
    const int32_t id = kind == kStreamVideo   ? (m_videoTrack >= 0 ? CodecIdFromKitVideo(m_videoType) : 0)
                       : kind == kStreamAudio ? (m_audioTrack >= 0 ? CodecIdFromKitAudio(m_audioType) : 0)
                                              : 0;
    return id >= 1 && id <= 41 && id != 19 && id != 20 ? id : 0;
}

bool CMpegReader::CanOpenStream(int32_t kind) const { return CodecIdOf(kind) != 0; }

// A second Seek before the next read replaces the first, and a negative time leaves nothing
// pending.
bool CMpegReader::Seek(double seconds)
{
    m_pendingSeek = seconds;
    return true;
}

// A target within 0.0001 s of m_position counts as already reached, so Seek(0.0) right after
// OpenStream causes no repositioning at the next read.
bool CMpegReader::Pending() const { return m_pendingSeek >= 0.0 && std::fabs(m_pendingSeek - m_position) >= 0.0001; }

bool CMpegReader::HasFrameDelay() const { return m_decoder && m_decoder->HasFrameDelay(); }

bool CMpegReader::CloseStream()
{
    m_decoder.reset();
    return true;
}

bool CMpegReader::OpenStream(const StreamRequest& request)
{
    m_openKind = request.kind;
    m_openValue = request.value;
    m_position = 0.0;
    m_outputFrom = 0.0;
    // The old decoder goes first and the new one is stored after its Init succeeds, so a failed
    // open leaves none and later reads return nothing.
    m_decoder.reset();
    if (request.kind != kStreamAudio && request.kind != kStreamVideo) return false;
    const int32_t track = request.kind == kStreamVideo ? m_videoTrack : m_audioTrack;
    const int32_t codecId = CodecIdOf(request.kind);
    if (track < 0 || codecId == 0) return false;
    m_demux.SelectStream(track);
    std::unique_ptr<CDecoderAdapter> decoder(CreateDecoderAdapter(codecId));
    if (!decoder) return false;
    StreamInfo info;
    if (request.kind == kStreamVideo) {
        info.video.Copy(m_videoFormat);
        info.multiThreaded = request.value;
    } else {
        info.audio.Copy(m_audioFormat);
    }
    const std::vector<uint8_t>& config = m_demux.GetStreams()[size_t(track)].config;
    if (!config.empty()) {
        // The configuration is passed as a pointer into the demultiplexer's stream entry; no copy
        // is made here.
        info.codecData = config.data();
        info.codecDataSize = int32_t(config.size());
    }
    if (!decoder->Init(info)) return false;
    m_decoder = std::move(decoder);

    // One unit decoded and dropped settles the decoder on the stream before the first read.
    m_pendingSeek = -1.0;
    m_demux.SeekTo(0.0);
    m_inputEnded = false;
    if (request.kind == kStreamVideo) {
        CSampleRequest prime(0, 100);
        ReadVideo(prime);
    } else if (CAudioBuffer* block = ReadAudio()) {
        block->Release();
    }
    // Undoes what the priming read moved, so that the first real read starts at the beginning
    // again. The outcome of that read is not checked.
    m_demux.SeekTo(0.0);
    m_inputEnded = false;
    m_decoder->Reset();
    m_position = 0.0;
    return true;
}

// Copies the packet into a buffer and gives up its own reference after PutInput. It also returns
// false when the packet is too large for a 32-bit size or no buffer can be had.
bool CMpegReader::Feed(const DemuxPacket& packet)
{
    if (packet.data.empty() || packet.data.size() > size_t(INT32_MAX)) return false;
    CXBuffer* input = MemMgr_GetXBuffer(int32_t(packet.data.size()), false);
    if (!input) return false;
    input->SetData(packet.data.data(), int32_t(packet.data.size()));
    if (m_openKind == kStreamVideo && packet.presentTime < 0.0 && packet.decodeTime >= 0.0) {
        // A reordered picture is shown later than it is decoded: the decoder times it.
        input->SetTimes(-1.0, -1.0);
        input->SetDecodeTime(packet.decodeTime);
    } else {
        input->SetTimes(packet.start, packet.end);
        input->SetDecodeTime(packet.decodeTime);
    }
    m_decoder->PutInput(input);
    input->Release();
    return true;
}

bool CMpegReader::FeedNext()
{
    if (m_inputEnded) return false;
    const int32_t track = m_openKind == kStreamVideo ? m_videoTrack : m_audioTrack;
    DemuxPacket packet;
    for (;;) {
        // Any result but 1 counts as the end. The null input is sent once and reported as true, so
        // the caller asks the decoder again and collects the frames it still holds; the next call
        // returns false.
        if (m_demux.ReadPacket(track, false, packet) != 1) {
            m_inputEnded = true;
            m_decoder->PutInput(nullptr);
            return true;
        }
        // A packet that Feed refuses is passed over and the next one is tried.
        if (Feed(packet)) return true;
    }
}

// The caller owns the block returned and must release it.
CAudioBuffer* CMpegReader::ReadAudio()
{
    if (!m_decoder || m_openKind != kStreamAudio) return nullptr;
    CAudioBuffer* block =
        MemMgr_GetAudioBuffer(m_audioFormat.GetChannels(), m_audioFormat.GetSampleRate(), kAudioBlockFrames, true);
    if (!block) return nullptr;
    if (Pending()) SeekAudio();
    for (;;) {
        const int r = m_decoder->DecodeAudio(*block);
        if (r == kDecodeDelivered) {
            // After a seek, decoding begins before the target. A block with nothing left from
            // m_outputFrom on is emptied and filled again.
            if (block->DropBefore(m_outputFrom) <= 0) {
                block->ResetForUse();
                continue;
            }
            m_position = block->GetStartTime();
            return block;
        }
        if (r != kDecodeNeedInput) return block;
        if (!FeedNext()) {
            block->Release();
            return nullptr;
        }
    }
}

void CMpegReader::SeekAudio()
{
    const double target = m_pendingSeek;
    m_pendingSeek = -1.0;
    m_decoder->Reset();
    m_inputEnded = false;
    m_outputFrom = target;
    // Decoding starts a little before the target, so the decoder gives true samples
    // there; without an index the stream may land later: further back each time.
    DemuxPacket first;
    // For a target of 20 s the later tries start at 18, 12 and 0 s. The search stops at the first
    // packet that starts no later than the target, or once it has started from 0, where there is
    // nothing earlier to try.
    for (double back : {kAudioSeekPreroll, 2.0, 8.0, 32.0}) {
        const double from = std::max(target - back, 0.0);
        m_demux.SeekTo(from);
        const bool found = m_demux.ReadPacket(m_audioTrack, false, first) == 1;
        if (!found || first.start <= target || from <= 0.0) {
            // This packet has already been taken from the demultiplexer, so it must be fed here or
            // its audio would be lost.
            if (found) Feed(first);
            return;
        }
    }
    // Each try landed past the target, so decoding goes on from the last one.
    Feed(first);
}

bool CMpegReader::SeekVideo(CSampleRequest& request)
{
    const double target = m_pendingSeek;
    // The length of one frame in seconds, taken as 0.04 when the frame rate is unknown.
    const double d = m_videoFormat.GetFrameRate() > 0.0f ? 1.0 / double(m_videoFormat.GetFrameRate()) : 0.04;
    m_pendingSeek = -1.0;
    m_decoder->Reset();
    m_inputEnded = false;
    m_demux.SeekTo(target);
    DemuxPacket key;
    bool haveKey = m_demux.ReadPacket(m_videoTrack, true, key) == 1;
    // Landed past the target, or after the last key frame: frames shown before a key
    // frame need the one before it, so back off further each time. Nothing found within
    // the last back-off means the target lies beyond the end.
    for (double back : {2.0, 8.0, 32.0}) {
        // With a target of 5 s and a key frame found at 6 s, the tries go to 3 s and then to 0 s,
        // and the check at the end of the loop stops there.
        if (target <= 0.0 || (haveKey && key.start <= target)) break;
        m_demux.SeekTo(std::max(target - back, 0.0));
        haveKey = m_demux.ReadPacket(m_videoTrack, true, key) == 1;
        if (target - back <= 0.0) break;
    }
    const double skipTo = std::max(target - 4.0, 0.0);
    if (haveKey && target > 4.0 && key.start < skipTo) {
        // Key frames far before the target are passed over without decoding.
        while (haveKey && key.start < skipTo) haveKey = m_demux.ReadPacket(m_videoTrack, true, key) == 1;
    }
    if (!haveKey) {
        // No key frame to start from: the target lies beyond the end.
        m_decoder->Reset();
        // With the input marked as ended, FeedNext refuses more packets, so ReadVideo reports
        // failure instead of decoding from wherever the demultiplexer stands.
        m_inputEnded = true;
        return false;
    }
    // Decode forward to the first frame that starts within half a frame before the
    // target or later; pictures shown before the key frame come out first and are passed.
    Feed(key);
    for (;;) {
        int r;
        // Takes out all the pictures the decoder has ready before feeding more; each delivery
        // reuses the same request.
        while ((r = m_decoder->DecodeVideo(request)) == kDecodeDelivered) {
            const double start = request.GetResultStartTime();
            // At 25 frames per second d is 0.04, so a target of 2.0 s accepts a frame starting at
            // 1.98 s or later. This allows for targets and frame times that are rounded
            // differently.
            if (start >= target - d / 2) return true;
        }
        if (r == kDecodeError) return false;
        if (!FeedNext()) {
            m_decoder->Reset();
            return false;
        }
    }
}

bool CMpegReader::ReadVideo(CSampleRequest& request)
{
    if (!m_decoder || m_openKind != kStreamVideo) return false;
    // When the seek yields no frame, the loop below still tries plain decoding from the state that
    // SeekVideo left.
    bool delivered = Pending() && SeekVideo(request);
    // Also drops a target that was too close to m_position to need a seek; otherwise it would
    // become pending once m_position moves on.
    m_pendingSeek = -1.0;
    while (!delivered) {
        const int r = m_decoder->DecodeVideo(request);
        if (r == kDecodeDelivered) {
            // Leaves the loop with the picture already in the request.
            delivered = true;
        } else if (r != kDecodeNeedInput || !FeedNext()) {
            return false;
        }
    }
    request.SetResultTopDown(true);
    m_position = request.GetResultStartTime();
    return true;
}

}  // namespace velmor
