#include "media/OggReader.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "media/AudioBuffer.h"
#include "media/DecoderAdapter.h"
#include "media/MemMgr.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

constexpr size_t kChunkBytes = 4096;
constexpr int32_t kBlockCapacity = 22000;
constexpr int32_t kBlockMinimum = 20000;
constexpr int32_t kHeaderBytes = 27;
constexpr size_t kWindowBytes = 1024;
constexpr int32_t kVorbisFound = 19;
// The target that finds the last page.
constexpr double kEndTarget = 2147483647.0;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The page checksum: CRC-32 of polynomial 0x04C11DB7, unreflected, over the page with its
// checksum field zeroed.
const std::array<uint32_t, 256>& CrcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

uint32_t PageCrc(const uint8_t* page, size_t size)
{
    const auto& table = CrcTable();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = i >= 22 && i < 26 ? 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
    }
    return crc;
}

CStr TagText(const char* text)
{
    if (!text) return CStr();
    const std::u16string wide = Wide_FromTagText(text);
    return CStr(wide.c_str(), int(wide.size()));
}

}  // namespace

struct COggReader::State {
    ogg_sync_state sync{};
    ogg_page page{};
    ogg_stream_state stream{};
    bool streamReady = false;
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool dspReady = false;
    bool blockReady = false;
    // Sample position of the next block's first frame, once the decoder knows it.
    int64_t nextSample = -1;

    State()
    {
        ogg_sync_init(&sync);
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~State()
    {
        if (streamReady) ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
        if (blockReady) vorbis_block_clear(&block);
        if (dspReady) vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

COggReader::COggReader(const CStr& path, bool& ok) : CMediaSource(path, 0), m_state(std::make_unique<State>())
{
    ok = m_file.Open(path, kOpenReadOnly | kOpenDenyWrite | kOpenDenyDelete, false) && Open();
    // Without its three headers the stream cannot be decoded.
    if (!ok) m_vorbis = 0;
}

COggReader::COggReader(const uint8_t* bytes, size_t size, bool& ok) : CMediaSource(CStr(), 0), m_state(std::make_unique<State>())
{
    ok = false;
    if (!bytes) return;
    m_file.InitOnBuffer(bytes, size);
    ok = Open();
    if (!ok) m_vorbis = 0;
}

COggReader::~COggReader()
{
    m_state.reset();
    m_file.Close();
}

uint32_t COggReader::GetSerial() const { return m_state->streamReady ? uint32_t(m_state->stream.serialno) : 0; }

bool COggReader::ReadChunk()
{
    char* buffer = ogg_sync_buffer(&m_state->sync, long(kChunkBytes));
    if (!buffer) return false;
    const size_t n = m_file.Read(buffer, kChunkBytes);
    m_bytesRead += int64_t(n);
    ogg_sync_wrote(&m_state->sync, long(n));
    return n > 0;
}

bool COggReader::Open()
{
    State& s = *m_state;
    m_fileLength = m_file.GetLength();
    int r;
    while ((r = ogg_sync_pageout(&s.sync, &s.page)) != 1)
        if (r == 0 && !ReadChunk()) return false;

    // The first stream whose first packet libvorbis takes as its identification header.
    bool havePage = true;
    while (havePage && ogg_page_bos(&s.page)) {
        if (m_vorbis != kVorbisFound) {
            ogg_stream_init(&s.stream, ogg_page_serialno(&s.page));
            ogg_packet packet;
            if (ogg_stream_pagein(&s.stream, &s.page) == 0 && ogg_stream_packetout(&s.stream, &packet) == 1 &&
                vorbis_synthesis_headerin(&s.info, &s.comment, &packet) == 0) {
                s.streamReady = true;
                m_vorbis = kVorbisFound;
            } else {
                ogg_stream_clear(&s.stream);
                vorbis_comment_clear(&s.comment);
                vorbis_info_clear(&s.info);
                vorbis_info_init(&s.info);
                vorbis_comment_init(&s.comment);
            }
        }
        havePage = false;
        while ((r = ogg_sync_pageout(&s.sync, &s.page)) != 1)
            if (r == 0 && !ReadChunk()) break;
        havePage = r == 1;
    }
    if (m_vorbis != kVorbisFound) return false;
    if (havePage) ogg_stream_pagein(&s.stream, &s.page);

    // The comment and setup headers.
    for (int headers = 1; headers < 3;) {
        ogg_packet packet;
        r = ogg_stream_packetout(&s.stream, &packet);
        if (r == 1) {
            if (vorbis_synthesis_headerin(&s.info, &s.comment, &packet) != 0) return false;
            ++headers;
        } else if (r < 0) {
            return false;  // a gap among the headers
        } else if ((r = ogg_sync_pageout(&s.sync, &s.page)) == 1) {
            ogg_stream_pagein(&s.stream, &s.page);  // another stream's page is refused
        } else if (r == 0 && !ReadChunk()) {
            return false;
        }
    }
    // A block holds at most that many channels.
    if (s.info.channels < 1 || s.info.channels > kAudioMaxChannels || s.info.rate < 1 || s.info.rate > INT32_MAX)
        return false;
    if (vorbis_synthesis_init(&s.dsp, &s.info) != 0) return false;
    s.dspReady = true;
    if (vorbis_block_init(&s.dsp, &s.block) != 0) return false;
    s.blockReady = true;

    const int64_t resume = m_file.GetPosition();
    double duration = 0.0;
    if (FindPageNear(GetSerial(), kEndTarget, duration) < 0) duration = 0.0;
    m_file.SeekTo(resume);

    const long nominal = s.info.bitrate_nominal;
    m_audioFormat.Set(0, s.info.channels, int32_t(s.info.rate), nominal > 0 && nominal <= INT32_MAX ? int32_t(nominal) : 0,
                      duration);
    m_audioFormat.SetCodecName(CStr(), CStr(u"Vorbis"));
    ReadComments(s.comment);
    vorbis_comment_clear(&s.comment);
    vorbis_comment_init(&s.comment);
    return true;
}

CStr COggReader::FindComment(const vorbis_comment& comments, const char* name)
{
    return TagText(vorbis_comment_query(const_cast<vorbis_comment*>(&comments), name, 0));
}

int COggReader::ReadComments(const vorbis_comment& c)
{
    CMediaTags tags;
    tags.SetAlbum(FindComment(c, "Album"));
    tags.SetArtist(FindComment(c, "Artist"));
    tags.SetTitle(FindComment(c, "Title"));
    tags.SetGenre(FindComment(c, "Genre"));
    tags.SetBpmText(FindComment(c, "BeatsPerMinute"));
    tags.SetOrganization(FindComment(c, "Organization"));
    tags.SetDescription(FindComment(c, "Description"));
    tags.SetToolName(FindComment(c, "ToolName"));
    tags.SetToolVersion(FindComment(c, "ToolVersion"));
    if (tags.GetDescription().IsEmpty()) tags.SetDescription(FindComment(c, "Comment1"));
    tags.ParseAnalysisTag(FindComment(c, "EncodingSettings"));
    m_tags.Assign(tags);
    return 1;
}

bool COggReader::ReadPageAt(int64_t offset, OggPageHead& page)
{
    if (offset < 0 || m_fileLength - offset < kHeaderBytes || !m_file.SeekTo(offset)) return false;
    uint8_t bytes[kHeaderBytes + 255 + 255 * 255];
    if (m_file.Read(bytes, kHeaderBytes) != size_t(kHeaderBytes)) return false;
    m_bytesRead += kHeaderBytes;
    if (std::memcmp(bytes, "OggS", 4) != 0) return false;
    const int32_t segments = bytes[26];
    if (m_file.Read(bytes + kHeaderBytes, size_t(segments)) != size_t(segments)) return false;
    m_bytesRead += segments;
    int64_t body = 0;
    for (int32_t i = 0; i < segments; ++i) body += bytes[kHeaderBytes + i];
    const int64_t size = kHeaderBytes + segments + body;
    // The whole page lies in the file and its checksum holds: a stray "OggS" inside a
    // packet is no page.
    if (size > m_fileLength - offset) return false;
    if (m_file.Read(bytes + kHeaderBytes + segments, size_t(body)) != size_t(body)) return false;
    m_bytesRead += body;
    if (PageCrc(bytes, size_t(size)) != Le32(bytes + 22)) return false;
    page.offset = offset;
    page.size = size;
    page.continued = bytes[5] & 1;
    page.first = bytes[5] & 2;
    page.last = bytes[5] & 4;
    uint64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = granule << 8 | bytes[6 + i];
    page.granule = int64_t(granule);
    page.serial = Le32(bytes + 14);
    return true;
}

int64_t COggReader::FindNextPage(int64_t offset)
{
    uint8_t window[kWindowBytes];
    int64_t pos = std::max<int64_t>(offset, 0);
    while (pos < m_fileLength && m_file.SeekTo(pos)) {
        const size_t n = m_file.Read(window, kWindowBytes);
        m_bytesRead += int64_t(n);
        for (size_t i = 0; i + 4 <= n; ++i) {
            if (std::memcmp(window + i, "OggS", 4) != 0) continue;
            OggPageHead page;
            if (ReadPageAt(pos + int64_t(i), page)) return pos + int64_t(i);
        }
        if (n < kWindowBytes) return -1;
        pos += int64_t(kWindowBytes) - 4;  // a magic split between windows is found in the next
    }
    return -1;
}

int64_t COggReader::FindPageNear(uint32_t serial, double target, double& seconds)
{
    const int32_t rate = m_state->info.rate > 0 ? int32_t(m_state->info.rate) : 0;
    if (rate <= 0) return -1;
    struct Found {
        int64_t offset = -1;
        double time = 0.0;
    } below, above;
    int64_t lo = 0, hi = m_fileLength;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const int64_t start = FindNextPage(mid);
        if (start < 0 || start >= hi) {
            hi = mid;  // no page begins between mid and the upper bound
            continue;
        }
        if (below.offset >= 0 && start <= below.offset) {
            lo = std::max(mid, below.offset) + 1;  // nothing new before the page found below
            continue;
        }
        // The first page of the stream at or after start that ends a packet.
        OggPageHead page;
        bool found = false;
        for (int64_t at = start; ReadPageAt(at, page); at += page.size) {
            if (page.serial == serial && page.granule >= 0) {
                found = true;
                break;
            }
            if (page.serial == serial && page.last) break;
        }
        if (!found) {
            hi = mid;
            continue;
        }
        const double time = double(page.granule) / rate;
        if (target < time) {
            above = {page.offset, time};
            hi = mid;
        } else {
            below = {page.offset, time};
            lo = mid + 1;
        }
    }
    if (below.offset < 0 && above.offset < 0) return -1;
    if (below.offset < 0) below = above;
    if (above.offset < 0) above = below;
    const Found& nearest = target - below.time <= above.time - target ? below : above;
    seconds = nearest.time;
    return nearest.offset;
}

bool COggReader::Seek(double seconds)
{
    if (m_openKind != kStreamAudio || m_vorbis != kVorbisFound) return false;
    // Decoding starts on a page ending before the target, early enough for the decoder
    // to give true samples there: further back each time the page found ends too late.
    m_outputFrom = seconds;
    for (double back : {kAudioSeekPreroll, 1.0, 4.0, 16.0}) {
        const double from = seconds - back;
        if (!(from > 0.0)) break;
        if (!SeekToPage(from)) return false;
        if (m_playTime <= seconds) return true;
    }
    return SeekToPage(0.0);
}

bool COggReader::SeekToPage(double seconds)
{
    State& s = *m_state;
    double time = 0.0;
    const int64_t offset = FindPageNear(GetSerial(), seconds, time);
    if (offset < 0) return false;
    ogg_sync_reset(&s.sync);
    ogg_stream_reset(&s.stream);
    vorbis_synthesis_restart(&s.dsp);
    s.nextSample = -1;
    if (!m_file.SeekTo(offset)) return false;
    for (;;) {
        const int r = ogg_sync_pageout(&s.sync, &s.page);
        if (r < 0) return false;
        if (r == 0) {
            if (!ReadChunk()) return false;
            continue;
        }
        if (uint32_t(ogg_page_serialno(&s.page)) == GetSerial() && ogg_page_granulepos(&s.page) >= 0) break;
    }
    const int64_t granule = ogg_page_granulepos(&s.page);
    m_playTime = double(granule) / double(s.info.rate);
    m_position = m_playTime;
    s.nextSample = granule;
    // A header page: decoding starts with the stream's first audio packet.
    if (granule == 0) return true;

    // The page's own packets are decoded and passed over: the decoder is then placed at
    // the page's end (the first packet after a restart gives no samples, so starting with
    // the next page would lose some and misplace the rest), and the next block starts
    // exactly at the page's time.
    ogg_stream_pagein(&s.stream, &s.page);
    while (s.dsp.granulepos < 0) {
        ogg_packet packet;
        const int r = ogg_stream_packetout(&s.stream, &packet);
        if (r == 1) {
            if (vorbis_synthesis(&s.block, &packet) == 0 && vorbis_synthesis_blockin(&s.dsp, &s.block) == 0)
                vorbis_synthesis_read(&s.dsp, vorbis_synthesis_pcmout(&s.dsp, nullptr));
            continue;
        }
        if (r < 0) continue;
        const int pr = ogg_sync_pageout(&s.sync, &s.page);
        if (pr == 1) ogg_stream_pagein(&s.stream, &s.page);
        else if (pr == 0 && !ReadChunk()) return true;
    }
    // Where no packet could start on that page, the next page ending one places it.
    s.nextSample = s.dsp.granulepos;
    m_playTime = double(s.nextSample) / double(s.info.rate);
    m_position = m_playTime;
    return true;
}

double COggReader::GetProgress() const
{
    const double duration = GetDuration();
    return duration > 0.0 ? m_playTime / duration * 100.0 : 0.0;
}

bool COggReader::CanOpenStream(int32_t kind) const { return kind == kStreamAudio && m_vorbis == kVorbisFound; }

bool COggReader::OpenStream(const StreamRequest& request)
{
    m_openKind = request.kind;
    m_openValue = request.value;
    if (request.kind != kStreamAudio || m_vorbis != kVorbisFound) return false;
    m_playTime = 0.0;
    Seek(0.0);
    return true;
}

CAudioBuffer* COggReader::ReadAudio()
{
    if (m_openKind != kStreamAudio || m_vorbis != kVorbisFound) return nullptr;
    for (;;) {
        CAudioBuffer* block = ReadBlock();
        if (!block || block->DropBefore(m_outputFrom) > 0) return block;
        block->Release();
    }
}

CAudioBuffer* COggReader::ReadBlock()
{
    State& s = *m_state;
    const int32_t channels = s.info.channels;
    const int32_t rate = int32_t(s.info.rate);
    CAudioBuffer* block = MemMgr_GetAudioBuffer(channels, rate, kBlockCapacity, true);
    if (!block) return nullptr;
    while (block->GetValidFrames() < kBlockMinimum) {
        float** pcm = nullptr;
        const int ready = vorbis_synthesis_pcmout(&s.dsp, &pcm);
        if (ready > 0) {
            // What does not fit stays in the decoder for the next block.
            const int32_t take = std::min(ready, block->GetCapacity() - block->GetValidFrames());
            block->AppendFloat(pcm, channels, take);
            vorbis_synthesis_read(&s.dsp, take);
            continue;
        }
        ogg_packet packet;
        const int r = ogg_stream_packetout(&s.stream, &packet);
        if (r == 1) {
            if (vorbis_synthesis(&s.block, &packet) == 0) vorbis_synthesis_blockin(&s.dsp, &s.block);
            continue;
        }
        if (r < 0) continue;  // a gap: decoding resumes after it
        bool added = false;
        int pr;
        while ((pr = ogg_sync_pageout(&s.sync, &s.page)) != 0)
            if (pr == 1 && ogg_stream_pagein(&s.stream, &s.page) == 0) added = true;
        if (!added && !ReadChunk()) break;
    }
    const int32_t frames = block->GetValidFrames();
    if (frames <= 0) {
        block->Release();
        return nullptr;
    }
    // The decoder knows where its samples lie once it has finished a page (the granule
    // position ends the samples it holds): the first block after a seek is placed by it,
    // since its samples start up to a packet after the page the seek landed on. Later
    // blocks follow on without a gap.
    if (s.nextSample < 0) {
        if (s.dsp.granulepos >= 0)
            s.nextSample = std::max<int64_t>(s.dsp.granulepos - vorbis_synthesis_pcmout(&s.dsp, nullptr) - frames, 0);
        else
            s.nextSample = int64_t(std::llround(m_playTime * rate));
    }
    const double start = double(s.nextSample) / rate;
    s.nextSample += frames;
    const double end = double(s.nextSample) / rate;
    block->SetStartTime(start);
    block->SetEndTime(end);
    m_playTime = end;
    m_position = start;
    block->ConvertLayout(kLayoutInterleaved16);
    return block;
}

}  // namespace velmor
