/*
 * Builds an index of the audio and video tags of an FLV file, then seeks and reads packets by it.
 * FlvIndex_Open checks the file header and tries a stored record through FlvIndex_DecodeRecord;
 * failing that, ScanTags walks the file and FlvIndex_EncodeRecord packs the result for storing.
 * FlvIndex_Seek places the cursor and FlvIndex_ReadPacket reads the payload there and moves on.
 * The caller's FlvFileIndex holds all the state, including one cursor for both kinds, so after a
 * change of kind a seek must come before the next read. The index keeps a plain pointer to the
 * stream, which must outlive it.
 */
#include "media/FlvIndex.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "media/FlvScript.h"
#include "media/H264Config.h"
#include "media/MediaRecords.h"
#include "media/MemMgr.h"
#include "media/Mp4Parser.h"
#include "media/NalUnits.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

// One byte of type, three of data size, four of time stamp and three of stream id.
constexpr int kTagHeaderBytes = 11;
constexpr int kTagPeekBytes = 16;  // the header and the first five data bytes
constexpr int kTagTrailerBytes = 4;  // the size of the tag before the next one
constexpr int kTagAudio = 8;
constexpr int kTagVideo = 9;
constexpr int kTagScript = 18;
// The smallest tag: its header and the previous-size field after it.
constexpr int64_t kMinTagBytes = kTagHeaderBytes + kTagTrailerBytes;
// An AudioSpecificConfig is a handful of bytes; more is not a configuration.
constexpr int32_t kMaxAacConfigBytes = 1 << 16;
// The parameter sets of one tag (below 2^24 bytes) in start-code form.
constexpr int32_t kMaxAvcConfigBytes = 1 << 25;
// zlib inflates at most about 1032 bytes from one.
constexpr uint64_t kMaxInflateRatio = 1032;
// Room in the record's size bound for the part that does not grow with the file, such as the
// numbers and names.
constexpr int64_t kRecordSlack = 1 << 16;
// Codec names are a few words.
constexpr int kMaxNameLength = 256;

// The format comes from the upper four bits of an audio tag's first data byte, so it lies between
// 0 and 15; 12 and 13 have no name here.
const char16_t* SoundName(int32_t format)
{
    switch (format) {
    case 0: return u"Linear PCM Platform Endian";
    case 1: return u"ADPCM";
    case 2: return u"MP3";
    case 3: return u"Linear PCM";
    case 4: return u"Nellymoser 16Khz Mono";
    case 5: return u"Nellymoser 8Khz Mono";
    case 6: return u"Nellymoser";
    case 7: return u"G.711 A-law logarithmic PCM";
    case 8: return u"G.711 mu-law logarithmic PCM";
    case 9: return u"Reserved";
    case 10: return u"AAC";
    case 11: return u"Speex";
    case 14: return u"MP3 8khz";
    case 15: return u"Device Specific";
    default: return u"Unknown";
    }
}

const char16_t* VideoName(int32_t codec)
{
    switch (codec) {
    case 1: return u"Jpeg";
    case 2: return u"Sorenson H.263";
    case 3: return u"Screen video";
    case 4: return u"On2 VP6";
    case 5: return u"On2 VP6 with alpha channel";
    case 6: return u"Screen video version 2";
    case 7: return u"AVC";
    default: return u"Unknown";
    }
}

// Big-endian, as FLV stores its numbers: the bytes 00 01 02 give 258. The caller must have three
// bytes there, or four for Be32.
uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | Be24(p + 1); }

// Everything but the stream and the header's flags.
void ClearContent(FlvFileIndex& index)
{
    // 0 is a codec number of its own, so a separate value has to stand for no codec.
    index.audioCodec = kFlvNoCodec;
    index.videoCodec = kFlvNoCodec;
    index.audio.clear();
    index.video.clear();
    index.keyFrames.clear();
    index.audioInfo = FlvAudioInfo{};
    index.videoInfo = FlvVideoInfo{};
    index.aacConfig.clear();
    index.avcConfig.clear();
    // 0 means that no AVC configuration is known; FlvIndex_ReadPacket then gives no AVC packets.
    index.nalLengthSize = 0;
    index.cursor = 0;
    index.sendConfig = true;
    index.fromStore = false;
}

void ListKeyFrames(FlvFileIndex& index)
{
    // The list holds indexes into video, in rising order, so it must be made again whenever video
    // changes.
    index.keyFrames.clear();
    for (size_t i = 0; i < index.video.size(); ++i)
        if (index.video[i].frameType == kFlvKeyFrame) index.keyFrames.push_back(int32_t(i));
}

// Bytes at a file position; fewer at the end of the file.
size_t ReadAt(CFileStream& stream, int64_t position, void* out, size_t n)
{
    if (n == 0 || !stream.SeekTo(position)) return 0;
    return stream.Read(out, n);
}

// Tag headers through a window: while tags are short it reads ahead many at a time;
// past long tags it reads little more than the header, not the payloads between.
class CTagWindow {
public:
    // With m_length at 0 the window covers nothing, so the first Get reads from the file.
    explicit CTagWindow(CFileStream& stream) : m_stream(stream), m_bytes(kLargeWindow) {}

    // Up to n (at most kSmallWindow) bytes at the position; the count copied.
    size_t Get(int64_t position, uint8_t* out, size_t n)
    {
        // The window is filled again unless it holds the whole range asked for. Near the end of
        // the file even a fresh window can be too short, and the smaller count returned tells the
        // caller.
        if (position < m_start || position + int64_t(n) > m_start + int64_t(m_length)) {
            // The distance from the last header decides how much to read: a header 5000 bytes
            // further on loads 65536 bytes, one 100000 bytes further on loads 4096.
            const bool shortTags = position - m_last < kShortTag;
            m_start = position;
            m_length = ReadAt(m_stream, position, m_bytes.data(), shortTags ? kLargeWindow : kSmallWindow);
        }
        m_last = position;
        const size_t at = size_t(position - m_start);
        // Testing at against m_length first keeps the unsigned subtraction from wrapping when the
        // read gave nothing.
        const size_t got = at < m_length ? std::min(n, m_length - at) : 0;
        std::memcpy(out, m_bytes.data() + at, got);
        return got;
    }

private:
    static constexpr size_t kSmallWindow = 4096;
    static constexpr size_t kLargeWindow = 65536;
    static constexpr int64_t kShortTag = 8192;

    CFileStream& m_stream;
    std::vector<uint8_t> m_bytes;
    int64_t m_start = -1;
    size_t m_length = 0;
    int64_t m_last = 0;
};

void DescribeAudio(FlvFileIndex& index, CFileStream& stream, const uint8_t* data, int64_t dataStart, uint32_t size)
{
    static const int32_t kRates[4] = {5500, 11025, 22050, 44100};
    // A first byte of 0xAF means format 10 (AAC), rate entry 3 (44100), 16 bits and two channels.
    // The caller makes sure that the tag has this byte.
    const uint8_t flags = data[0];
    index.audioCodec = flags >> 4;
    FlvAudioInfo& a = index.audioInfo;
    a.bitsPerSample = (flags & 2) ? 16 : 8;
    a.sampleRate = kRates[(flags >> 2) & 3];
    a.channels = (flags & 1) ? 2 : 1;
    a.codecName = CStr(SoundName(index.audioCodec));
    // For AAC the second byte tells a configuration (0) from coded audio (1). If the first audio
    // tag is not a configuration, the values from the flags stand.
    if (index.audioCodec != kFlvSoundAac || size < 2 || data[1] != 0) return;
    index.aacConfig.resize(std::min<size_t>(size - 2, kMaxAacConfigBytes));
    // The first resize makes room for the stated size, this one keeps what was really read, so a
    // short read leaves no zero bytes behind as configuration.
    index.aacConfig.resize(ReadAt(stream, dataStart + 2, index.aacConfig.data(), index.aacConfig.size()));
    AacConfigInfo aac;
    if (!index.aacConfig.empty() && AacConfig_Parse(index.aacConfig.data(), int32_t(index.aacConfig.size()), aac)) {
        a.sampleRate = aac.sampleRate;
        // Channel configuration 0 leaves the count to an element list: the tag's flags hold.
        if (aac.channels > 0) a.channels = aac.channels;
    }
}

void DescribeVideo(FlvFileIndex& index, CFileStream& stream, const uint8_t* data, int64_t dataStart, uint32_t size,
                   int64_t fileSize)
{
    // The lower four bits are the codec, the upper four the frame type, which ScanTags reads: 0x17
    // is a key frame in AVC.
    index.videoCodec = data[0] & 15;
    index.videoInfo.codecName = CStr(VideoName(index.videoCodec));
    // The configuration record starts after five bytes: the codec byte, the packet type and a
    // 24-bit composition time.
    if (index.videoCodec != kFlvVideoAvc || size < 5 || data[1] != 0) return;
    // The stated size is limited to what is left of the file, so a tag cut short cannot ask for
    // more memory than the file has bytes.
    std::vector<uint8_t> record(size_t(std::clamp<int64_t>(fileSize - dataStart - 5, 0, size - 5)));
    record.resize(ReadAt(stream, dataStart + 5, record.data(), record.size()));
    if (record.empty()) return;
    const auto length = int32_t(record.size());
    H264ConfigInfo info;
    H264Config_ParseBytes(record.data(), length, info);
    index.videoInfo.spsWidth = info.width;
    index.videoInfo.spsHeight = info.height;
    index.videoInfo.aspectX = info.aspectX;
    index.videoInfo.aspectY = info.aspectY;
    // The start-code form is measured first, then written. A negative result from either call
    // counts as empty.
    index.avcConfig.resize(size_t(std::max(H264Config_AnnexBSize(record.data(), length), 0)));
    const int32_t written =
        H264Config_WriteAnnexB(record.data(), length, index.avcConfig.data(), int32_t(index.avcConfig.size()));
    index.avcConfig.resize(size_t(std::max(written, 0)));
    // The low two bits of the fifth byte hold the width of a NAL length less one: 0xFF gives 4. A
    // shorter record gives 0, and with it no readable packets.
    index.nalLengthSize = length >= 5 ? (record[4] & 3) + 1 : 0;
}

bool ScanTags(FlvFileIndex& index, int64_t position, int64_t fileSize)
{
    CFileStream& stream = *index.stream;
    uint8_t previous[4];
    // The four bytes before the first tag state the size of a tag before it, so they must be zero.
    // A file that ends before this field passes, and the loop then finds no tags.
    if (ReadAt(stream, position, previous, 4) == 4 && Be32(previous) != 0) return false;
    position += 4;
    int64_t audioBytes = 0;
    int64_t videoBytes = 0;
    bool firstAudio = true;
    bool firstVideo = true;
    FlvAudioInfo& a = index.audioInfo;
    FlvVideoInfo& v = index.videoInfo;
    a.duration = 0.0;
    v.duration = 0.0;
    CTagWindow window(stream);
    std::vector<uint8_t> script;
    while (position < fileSize) {
        uint8_t head[kTagPeekBytes] = {};
        const size_t got = window.Get(position, head, kTagPeekBytes);
        if (got < size_t(kTagHeaderBytes)) break;
        const int type = head[0];
        const uint32_t size = Be24(head + 1);
        // A tag cut off by the end of the file ends the scan.
        if (got - kTagHeaderBytes < std::min<size_t>(size, kTagPeekBytes - kTagHeaderBytes)) break;
        // The fourth stamp byte holds the top eight bits, not the lowest. The bytes 00 03 E8 00
        // make 1000 ms, and a last byte of 01 would add 16777216.
        const uint32_t stamp = Be24(head + 4) | uint32_t(head[7]) << 24;
        const uint8_t* data = head + kTagHeaderBytes;
        const int64_t dataStart = position + kTagHeaderBytes;
        const double time = double(stamp) * 0.001;
        FlvTagEntry entry;
        // The entry starts out behind the codec byte; AAC skips one byte more and AVC four more.
        // An empty tag would give size -1, but entries are listed only for tags with at least one
        // byte.
        entry.position = dataStart + 1;
        entry.size = int32_t(size) - 1;
        entry.time = time;

        if (type == kTagAudio && size >= 1) {
            // The first audio tag settles the codec for the stream, and later tags are taken apart
            // by that codec whatever their own flags say. Video does the same.
            if (firstAudio) {
                firstAudio = false;
                DescribeAudio(index, stream, data, dataStart, size);
            }
            a.duration = std::max(a.duration, time);
            if (index.audioCodec == kFlvSoundAac) {
                // Only coded audio is listed. A configuration tag gets no entry, so it is not
                // handed out as a packet.
                if (size >= 2 && data[1] == 1) {
                    entry.position += 1;
                    entry.size -= 1;
                    index.audio.push_back(entry);
                }
                audioBytes += entry.size;
            } else {
                index.audio.push_back(entry);
                audioBytes += entry.size;
            }
        } else if (type == kTagVideo && size >= 1) {
            if (firstVideo) {
                firstVideo = false;
                DescribeVideo(index, stream, data, dataStart, size, fileSize);
            }
            // The duration follows the tag's own stamp, without the composition offset added
            // below, and the maximum keeps it from falling when stamps go back.
            v.duration = std::max(v.duration, time);
            entry.frameType = data[0] >> 4;
            if (index.videoCodec == kFlvVideoAvc) {
                // Packet type 1 carries NAL units. The configuration and the end-of-sequence mark
                // have other types and get no entry.
                if (size >= 5 && data[1] == 1) {
                    // Composition time: signed 24 bits, milliseconds.
                    int32_t offset = int32_t(Be24(data + 2));
                    // Sign extension from 24 bits: 0xFFFFD8 becomes -40, so the frame is shown 40
                    // ms before its stamp.
                    if (offset & 0x800000) offset -= 0x1000000;
                    entry.position += 4;
                    entry.size -= 4;
                    entry.time = time + double(offset) * 0.001;
                    index.video.push_back(entry);
                    videoBytes += entry.size;
                }
            } else {
                index.video.push_back(entry);
                videoBytes += entry.size;
            }
        } else if (type == kTagScript) {
            // The payload is read whole, unlike those of audio and video, but no further than the
            // end of the file.
            script.resize(size_t(std::min<int64_t>(size, fileSize - dataStart)));
            script.resize(ReadAt(stream, dataStart, script.data(), script.size()));
            FlvMetaValues meta;
            if (FlvScript_ReadMetaData(script.data(), script.size(), meta)) {
                // This replaces the duration gathered so far, and a later video tag with a greater
                // stamp can still raise it.
                if (meta.hasDuration) v.duration = meta.duration;
                if (meta.hasWidth) v.metaWidth = meta.width;
                if (meta.hasHeight) v.metaHeight = meta.height;
                if (meta.hasFrameRate) v.frameRate = meta.frameRate;
            }
        }
        // The step comes from the stated size and is at least 15 bytes, so the scan moves forward
        // even over empty or unknown tags. FlvIndex_DecodeRecord relies on the same minimum to
        // bound the number of entries.
        position = dataStart + int64_t(size) + kTagTrailerBytes;
    }

    // Measured rates; a stream without a duration has none.
    auto rate = [](int64_t bytes, double seconds) {
        // 1000000 bytes over 8 s give 1000000 bits per second. The comparison is written so that a
        // duration that is not a number also yields 0.
        if (!(seconds > 0.0) || bytes <= 0) return 0;
        return int32_t(std::min(8.0 * double(bytes) / seconds, 2147483647.0));
    };
    a.bitRate = rate(audioBytes, a.duration);
    v.bitRate = rate(videoBytes, v.duration);
    // Without a usable rate from the script data the frames are counted: 300 entries over 10 s
    // give 30.
    if (v.frameRate < 1.0f && v.duration > 0.0) v.frameRate = float(double(index.video.size()) / v.duration);
    ListKeyFrames(index);
    return true;
}

void WriteEntries(CBinArchive& archive, const std::vector<FlvTagEntry>& entries)
{
    // The entries are stored as they lie in memory, so a change to the fields of FlvTagEntry also
    // changes the record's format.
    archive.WriteInt(int32_t(entries.size()));
    if (!entries.empty()) archive.WriteBytes(entries.data(), entries.size() * sizeof(FlvTagEntry));
}

void WriteBlock(CBinArchive& archive, const std::vector<uint8_t>& bytes)
{
    archive.WriteInt(int32_t(bytes.size()));
    if (!bytes.empty()) archive.WriteBytes(bytes.data(), bytes.size());
}

int64_t BytesLeft(CBinArchive& archive)
{
    return archive.GetLength() - archive.GetStream()->GetPosition();
}

// A count or length read from the record, refused unless that many units of the
// given width remain.
size_t ReadCount(CBinArchive& archive, size_t width)
{
    const int32_t count = archive.ReadInt();
    // The check comes before the caller resizes its vector, so a damaged count cannot cause a huge
    // allocation. The product is formed in 64 bits. FlvIndex_DecodeRecord catches the exception
    // and rejects the record.
    if (count < 0 || uint64_t(count) * width > uint64_t(BytesLeft(archive))) throw CExcptFile(7);
    return size_t(count);
}

void ReadEntries(CBinArchive& archive, std::vector<FlvTagEntry>& entries)
{
    entries.resize(ReadCount(archive, sizeof(FlvTagEntry)));
    if (!entries.empty()) archive.ReadBytes(entries.data(), entries.size() * sizeof(FlvTagEntry));
}

void ReadBlock(CBinArchive& archive, std::vector<uint8_t>& bytes)
{
    bytes.resize(ReadCount(archive, 1));
    if (!bytes.empty()) archive.ReadBytes(bytes.data(), bytes.size());
}

bool EntriesFit(const std::vector<FlvTagEntry>& entries, int64_t fileSize)
{
    // Position and size are checked one by one, so an entry may still reach past the end of the
    // file; FlvIndex_ReadPacket then meets a short read and returns null. Times that are not
    // finite would upset the search in FlvIndex_Seek.
    for (const FlvTagEntry& e : entries)
        if (e.position < 0 || e.position > fileSize || e.size < 0 || e.size > fileSize || !std::isfinite(e.time) ||
            e.frameType < 0 || e.frameType > 15)
            return false;
    return true;
}

bool Within(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }
bool Seconds(double v) { return std::isfinite(v) && v >= 0.0; }

bool CodecFits(int32_t codec) { return Within(codec, 0, 15) || codec == kFlvNoCodec; }

bool DescriptionsFit(const FlvFileIndex& index)
{
    const FlvAudioInfo& a = index.audioInfo;
    const FlvVideoInfo& v = index.videoInfo;
    // These limits also protect later arithmetic: FlvIndex_ReadPacket adds the size of avcConfig
    // to a payload below 2^24 bytes, and with at most 2^25 bytes of configuration the sum fits in
    // 32 bits.
    return CodecFits(index.audioCodec) && CodecFits(index.videoCodec) && Within(a.bitsPerSample, 0, 32) &&
           a.bitRate >= 0 && a.sampleRate >= 0 && Within(a.channels, 0, 32) && Seconds(a.duration) &&
           Within(v.metaWidth, 0, 1 << 20) && Within(v.metaHeight, 0, 1 << 20) && Within(v.spsWidth, 0, 1 << 20) &&
           Within(v.spsHeight, 0, 1 << 20) && std::isfinite(v.frameRate) && v.frameRate >= 0.0f && v.bitRate >= 0 &&
           Seconds(v.duration) && v.aspectX >= 0 && v.aspectY >= 0 && Within(index.nalLengthSize, 0, 4) &&
           index.aacConfig.size() <= size_t(kMaxAacConfigBytes) && index.avcConfig.size() <= size_t(kMaxAvcConfigBytes) &&
           a.codecName.GetLength() <= kMaxNameLength && v.codecName.GetLength() <= kMaxNameLength &&
           v.codecDetail.GetLength() <= kMaxNameLength;
}

}  // namespace

bool FlvIndex_Open(CFileStream& stream, const CStr& path, FlvFileIndex& index)
{
    // Set before the first check, so it stays set when opening fails. An empty path turns off both
    // the reading and the writing of the stored record.
    index.stream = &stream;
    index.hasAudio = false;
    index.hasVideo = false;
    ClearContent(index);
    uint8_t head[9];
    if (!stream.Rewind() || stream.Read(head, sizeof head) != sizeof head) return false;
    if (std::memcmp(head, "FLV", 3) != 0 || head[3] != 1) return false;
    // A flag byte of 5 announces both audio and video. These two flags repeat the header's claim
    // and are not corrected by what the scan finds.
    index.hasAudio = (head[4] & 4) != 0;
    index.hasVideo = (head[4] & 1) != 0;
    // The header states its own length, and the scan starts there rather than after the nine bytes
    // read.
    const int64_t headerSize = Be32(head + 5);
    const int64_t fileSize = stream.GetLength();
    if (fileSize <= 0) return false;

    if (!path.IsEmpty()) {
        // The record can be released right after decoding, since its bytes are inflated into
        // separate memory. If it does not load, the index has been cleared again and the scan
        // below fills it.
        if (CXBuffer* record = MediaRecord_Read(path, kMediaRecordFlvIndex)) {
            const bool loaded = record->GetLength() > 0 &&
                                FlvIndex_DecodeRecord(record->GetValidData(), size_t(record->GetLength()), fileSize, index);
            record->Release();
            if (loaded) {
                index.fromStore = true;
                return true;
            }
        }
    }
    if (!ScanTags(index, headerSize, fileSize)) {
        ClearContent(index);
        return false;
    }
    if (!path.IsEmpty()) {
        try {
            std::vector<uint8_t> record;
            if (FlvIndex_EncodeRecord(index, record) && record.size() <= size_t(INT32_MAX))
                MediaRecord_Write(path, kMediaRecordFlvIndex, record.data(), int32_t(record.size()));
        } catch (...) {
            // The scan serves this open all the same.
        }
    }
    return true;
}

bool FlvIndex_Seek(FlvFileIndex& index, int32_t kind, double seconds)
{
    const bool video = kind == kFlvVideo;
    const std::vector<FlvTagEntry>& entries = video ? index.video : index.audio;
    // Nothing to seek in: the cursor and sendConfig stay as they were.
    if (entries.empty()) return false;
    size_t at = 0;
    if (video) {
        // Presentation times of reordered frames do not rise in file order; those of
        // key frames do.
        const auto after = std::partition_point(index.keyFrames.begin(), index.keyFrames.end(),
                                                [&](int32_t k) { return !(entries[size_t(k)].time > seconds); });
        // With key frames at 0, 2 and 4 s, a seek to 3 s finds 4 as the first later one and steps
        // back to 2. A time before the first key frame gives the first video entry.
        at = after == index.keyFrames.begin() ? 0 : size_t(*(after - 1));
    } else {
        // The search halves the list, so it needs audio times that do not fall in file order.
        const auto after = std::partition_point(entries.begin(), entries.end(),
                                                [&](const FlvTagEntry& e) { return !(e.time > seconds); });
        at = after == entries.begin() ? 0 : size_t(after - entries.begin()) - 1;
        // The first of several payloads of the same time, so none of them is lost.
        while (at > 0 && entries[at - 1].time == entries[at].time) --at;
    }
    index.cursor = int32_t(at);
    // After a jump the next AVC packet carries the parameter sets again.
    index.sendConfig = true;
    return true;
}

CXBuffer* FlvIndex_ReadPacket(FlvFileIndex& index, int32_t kind)
{
    const bool video = kind == kFlvVideo;
    const std::vector<FlvTagEntry>& entries = video ? index.video : index.audio;
    // The cursor moves on only with a packet returned, apart from the jump to the end below. After
    // a failed read, the next call tries the same entry again.
    if (!index.stream || index.cursor < 0 || size_t(index.cursor) >= entries.size()) return nullptr;
    const FlvTagEntry& e = entries[size_t(index.cursor)];
    const bool avc = video && index.videoCodec == kFlvVideoAvc;
    // Without a configuration the NAL units cannot be told apart: nothing is readable.
    if (avc && index.nalLengthSize == 0) {
        index.cursor = int32_t(entries.size());
        return nullptr;
    }
    // A tag's data is at most 2^24 bytes.
    if (e.size < 0 || e.size >= (1 << 24)) return nullptr;
    const bool withConfig = avc && index.sendConfig;
    const int32_t extra = withConfig ? int32_t(index.avcConfig.size()) : 0;
    CXBuffer* out = MemMgr_GetXBuffer(e.size + 20 + extra, false);
    if (!out) return nullptr;
    if (avc) {
        // AVC data passes through a buffer of its own, because the length before each NAL unit has
        // to be replaced by a start code on the way. Other codecs are read straight into the
        // packet.
        std::vector<uint8_t> raw(size_t(e.size));
        if (ReadAt(*index.stream, e.position, raw.data(), raw.size()) != raw.size()) {
            out->Release();
            return nullptr;
        }
        // The parameter sets go ahead of the first packet after opening or seeking. The flag is
        // cleared only after the payload was read, so a failed read does not lose them.
        if (withConfig) {
            out->Append(index.avcConfig.data(), extra);
            index.sendConfig = false;
        }
        Nal_LengthToStartCodes(raw.data(), e.size, index.nalLengthSize, out);
    } else {
        if (ReadAt(*index.stream, e.position, out->GetData(), size_t(e.size)) != size_t(e.size)) {
            out->Release();
            return nullptr;
        }
        out->SetLength(e.size);
    }
    // The index knows one time for a tag, so it serves as both start and end.
    out->SetTimes(e.time, e.time);
    ++index.cursor;
    return out;
}

bool FlvIndex_EncodeRecord(const FlvFileIndex& index, std::vector<uint8_t>& out)
{
    out.clear();
    // The counts are stored as 32-bit integers; an index beyond this bound is not stored at all.
    if (index.audio.size() > size_t(INT32_MAX / 32) || index.video.size() > size_t(INT32_MAX / 32)) return false;
    const FlvAudioInfo& a = index.audioInfo;
    const FlvVideoInfo& v = index.videoInfo;
    CBinArchive archive;
    archive.OpenMemoryWrite(100000);
    CArchiveChunk chunk(archive);
    // FlvIndex_DecodeRecord reads these fields back by order alone, so a field added, removed or
    // moved here must change there too.
    archive.WriteInt(index.audioCodec);
    archive.WriteInt(index.videoCodec);
    WriteEntries(archive, index.audio);
    WriteEntries(archive, index.video);
    archive.WriteInt(a.bitsPerSample);
    archive.WriteInt(a.bitRate);
    archive.WriteInt(a.sampleRate);
    archive.WriteInt(a.channels);
    archive.WriteDouble(a.duration);
    archive.WriteString(a.codecName);
    archive.WriteInt(v.metaWidth);
    archive.WriteInt(v.metaHeight);
    archive.WriteInt(v.spsWidth);
    archive.WriteInt(v.spsHeight);
    archive.WriteInt(v.bitsPerPixel);
    archive.WriteInt(v.second);
    archive.WriteFloat(v.frameRate);
    archive.WriteInt(v.bitRate);
    archive.WriteDouble(v.duration);
    archive.WriteInt(v.aspectX);
    archive.WriteInt(v.aspectY);
    archive.WriteString(v.codecName);
    archive.WriteString(v.codecDetail);
    WriteBlock(archive, index.aacConfig);
    WriteBlock(archive, index.avcConfig);
    archive.WriteInt(index.nalLengthSize);
    // The chunk has to be ended before the length and the buffer are taken, so that both cover the
    // finished chunk.
    chunk.End();

    const int64_t length = archive.GetLength();
    if (length <= 0 || length > INT32_MAX || !archive.GetBuffer()) return false;
    // compressBound gives the worst case, which can exceed the input. compress then sets packed to
    // the true size, and the vector is cut to it.
    uLongf packed = compressBound(uLong(length));
    out.resize(4 + size_t(packed));
    if (compress(out.data() + 4, &packed, archive.GetBuffer(), uLong(length)) != Z_OK) {
        out.clear();
        return false;
    }
    out.resize(4 + size_t(packed));
    const auto n = uint32_t(length);
    // The unpacked length goes in front, lowest byte first: 1000 is stored as E8 03 00 00. The
    // decoder needs it to size its buffer.
    for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(n >> (8 * i));
    return true;
}

bool FlvIndex_DecodeRecord(const uint8_t* data, size_t size, int64_t fileSize, FlvFileIndex& index)
{
    // Clearing comes first, and again after later failures, so a rejected record leaves no
    // half-read content behind.
    ClearContent(index);
    // Four bytes of length and at least one of compressed data.
    if (!data || size < 5 || fileSize <= 0) return false;
    const uint32_t n = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    // The file holds at most fileSize / 15 tags, each of one entry, and configurations
    // drawn from its bytes; the compressed bytes bound what they can inflate to.
    const int64_t largest = kRecordSlack + 32 * (fileSize / kMinTagBytes + 1) + 2 * fileSize;
    // The stated length is tested before memory is taken for it. A file of 1500000 bytes allows
    // 65536 + 32 * 100001 + 3000000 = 6265568 bytes, and 100 compressed bytes allow at most
    // 103200.
    if (n < 16 || int64_t(n) > largest || n > uint32_t(INT32_MAX) || uint64_t(n) > uint64_t(size - 4) * kMaxInflateRatio)
        return false;
    // Every byte is written by the inflate before it is read.
    const auto chunkBytes = std::make_unique_for_overwrite<uint8_t[]>(n);
    uLongf inflated = n;
    // The data must inflate to exactly the stated length; a shorter result would leave part of the
    // buffer unwritten.
    if (uncompress(chunkBytes.get(), &inflated, data + 4, uLong(size - 4)) != Z_OK || inflated != n) return false;

    FlvAudioInfo& a = index.audioInfo;
    FlvVideoInfo& v = index.videoInfo;
    // A count that does not fit or a failed allocation throws. Both end as a rejected record,
    // after which FlvIndex_Open scans the file.
    try {
        CBinArchive archive;
        archive.OpenMemoryRead(chunkBytes.get(), n);
        CArchiveChunk chunk(archive);
        index.audioCodec = archive.ReadInt();
        index.videoCodec = archive.ReadInt();
        ReadEntries(archive, index.audio);
        ReadEntries(archive, index.video);
        a.bitsPerSample = archive.ReadInt();
        a.bitRate = archive.ReadInt();
        a.sampleRate = archive.ReadInt();
        a.channels = archive.ReadInt();
        a.duration = archive.ReadDouble();
        archive.ReadString(a.codecName);
        v.metaWidth = archive.ReadInt();
        v.metaHeight = archive.ReadInt();
        v.spsWidth = archive.ReadInt();
        v.spsHeight = archive.ReadInt();
        v.bitsPerPixel = archive.ReadInt();
        v.second = archive.ReadInt();
        v.frameRate = archive.ReadFloat();
        v.bitRate = archive.ReadInt();
        v.duration = archive.ReadDouble();
        v.aspectX = archive.ReadInt();
        v.aspectY = archive.ReadInt();
        archive.ReadString(v.codecName);
        archive.ReadString(v.codecDetail);
        ReadBlock(archive, index.aacConfig);
        ReadBlock(archive, index.avcConfig);
        index.nalLengthSize = archive.ReadInt();
        chunk.End();
    } catch (...) {
        ClearContent(index);
        return false;
    }
    // A record can be well formed and still not fit this file, for instance when the file has
    // become shorter, so the values are checked against its present size.
    if (!EntriesFit(index.audio, fileSize) || !EntriesFit(index.video, fileSize) || !DescriptionsFit(index)) {
        ClearContent(index);
        return false;
    }
    // Key frames are not part of the record; they are derived from the video entries just read.
    ListKeyFrames(index);
    return true;
}

}  // namespace velmor
