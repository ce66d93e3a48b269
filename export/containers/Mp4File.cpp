/*
 * Writes an MP4 file in one pass: Init puts out the file type box and opens the media data box,
 * WriteTrackSamples moves queued samples into it, and Close ends it and appends the movie box with
 * the tables. Each sample is reshaped by PrepareAudio or PrepareVideo, written, then entered by
 * Record in its track's table, from which WriteTables later builds the index. The box writers
 * share m_file and its position, so a step that seeks back must return to the end. Failed writes
 * do not stop the work; they set m_writeFailed.
 */
#include "export/containers/Mp4File.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "export/containers/AvcSampleConverter.h"
#include "foundation/AsyncFile.h"
#include "foundation/TimeValues.h"

namespace velmor {
namespace {

constexpr int32_t kMovieTimeScale = 600;
constexpr int32_t kAudioTimeScale = 44100;
constexpr int32_t kAudioInputBytes = 100000;
constexpr int32_t kAudioQueueSamples = 5;
// Room for one encoded picture however small the frame: the first one carries the
// parameter sets and the encoder's own notes.
constexpr int32_t kVideoInputMin = 256 * 1024;
constexpr uint32_t kPlaceholder = 0x78787878;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr int64_t kLargeOffset = int64_t(1) << 32;

// Big-endian values appended to a table built in memory.
void Append32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

void Append64(std::vector<uint8_t>& out, uint64_t v)
{
    Append32(out, uint32_t(v >> 32));
    Append32(out, uint32_t(v));
}

int64_t TrackTicks(const Mp4OutTrack& track)
{
    // A duration is set when the following sample arrives, so the last one counts as 0 unless
    // SetAudioEdit has filled it in.
    int64_t ticks = 0;
    for (const Mp4OutSample& e : track.table.entries) ticks += e.duration;
    return ticks;
}

// The ticks the track presents: all of its media, or what its edit keeps of it.
int64_t PresentedTicks(const Mp4OutTrack& track)
{
    // A negative editSeconds means no edit. At 44100 ticks per second, 100000 ticks with an
    // editStart of 1024 and 2.0 seconds keep 98976, cut to 88200; an edit longer than the media is
    // cut to what is left.
    const int64_t ticks = TrackTicks(track);
    if (track.editSeconds < 0.0) return ticks;
    const int64_t kept = std::max<int64_t>(ticks - track.editStart, 0);
    return std::min(kept, int64_t(std::llround(track.editSeconds * track.table.timeScale)));
}

int32_t NominalVideoTicks(const Mp4OutTrack& track)
{
    // A missing rate counts as 30. The ticks are cut, not rounded: 600 / 29.97 gives 20.
    const double rate = track.video.frameRate > 0.0 ? track.video.frameRate : 30.0;
    return int32_t(track.table.timeScale / rate);
}

}  // namespace

CMp4File::CMp4File() = default;

CMp4File::~CMp4File() { Close(); }

void CMp4File::Put(const void* bytes, int64_t count)
{
    if (!m_file->Write(bytes, count)) m_writeFailed = true;
}

void CMp4File::Be8(uint32_t value)
{
    const uint8_t b = uint8_t(value);
    Put(&b, 1);
}

void CMp4File::Be16(uint32_t value)
{
    const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    Put(b, 2);
}

void CMp4File::Be24(uint32_t value)
{
    const uint8_t b[3] = {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    Put(b, 3);
}

void CMp4File::Be32(uint32_t value)
{
    const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    Put(b, 4);
}

void CMp4File::Be64(uint64_t value)
{
    Be32(uint32_t(value >> 32));
    Be32(uint32_t(value));
}

void CMp4File::Zeros(int32_t count)
{
    static const uint8_t zeros[64] = {};
    for (; count > 0; count -= 64) Put(zeros, std::min(count, 64));
}

void CMp4File::Matrix()
{
    // The identity matrix: 1.0 is 0x00010000 in 16.16 fixed point, and 0x40000000 in the last
    // column's 2.30.
    for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) Be32(v);
}

void CMp4File::BeginBox(CMp4Box& box, uint32_t type, bool largeForm)
{
    if (!box.Begin(*m_file, type, largeForm)) m_writeFailed = true;
}

void CMp4File::EndBox(CMp4Box& box)
{
    if (!box.End()) m_writeFailed = true;
}

int CMp4File::Init(const Mp4FileParams& params)
{
    Close();
    if (!params.file || (!params.audio && !params.video)) return 0;
    m_file = params.file;
    m_writeFailed = false;
    m_deviceCompatible = params.deviceCompatible;
    // Audio is added first, so it has index 0 when present and video follows at 1; a lone video
    // track gets 0.
    if (params.audio) {
        Mp4OutTrack track;
        track.index = int32_t(m_tracks.size());
        track.kind = 0;
        track.audio = *params.audio;
        track.queue = std::make_unique<CMp4SampleQueue>(kAudioInputBytes, kAudioQueueSamples);
        track.table.timeScale = kAudioTimeScale;
        m_audioTrack = track.index;
        m_tracks.push_back(std::move(track));
    }
    if (params.video) {
        Mp4OutTrack track;
        track.index = int32_t(m_tracks.size());
        track.kind = 1;
        track.video = *params.video;
        // Three bytes per pixel, worked out in 64 bits: 1920 x 1080 gives 6220800, while 320 x 240
        // gives 230400 and is raised to 262144.
        const int64_t frameBytes = int64_t(std::max(track.video.width, 0)) * std::max(track.video.height, 0) * 3;
        track.queue = std::make_unique<CMp4SampleQueue>(int32_t(std::clamp<int64_t>(frameBytes, kVideoInputMin, 1 << 30)), 1);
        track.table.timeScale = kMovieTimeScale;
        if (track.video.streamKind == kMp4StreamH264)
            m_converter = std::make_unique<CAvcSampleConverter>(params.profile, params.level);
        m_videoTrack = track.index;
        m_tracks.push_back(std::move(track));
    }

    m_file->Seek(0);
    Be32(24);
    Be32(Mp4Type("ftyp"));
    Be32(Mp4Type("mp41"));
    Be32(1);
    Be32(Mp4Type("mp41"));
    Be32(Mp4Type("isom"));
    // The media data may pass 4 GiB, hence the large form. m_mediaData also tells Close whether
    // there is a movie to finish.
    m_mediaData = std::make_unique<CMp4Box>();
    BeginBox(*m_mediaData, Mp4Type("mdat"), true);
    return 1;
}

CMp4SampleQueue* CMp4File::GetQueue(int32_t track)
{
    return track >= 0 && track < int32_t(m_tracks.size()) ? m_tracks[size_t(track)].queue.get() : nullptr;
}

const Mp4OutTrack* CMp4File::GetTrack(int32_t track) const
{
    return track >= 0 && track < int32_t(m_tracks.size()) ? &m_tracks[size_t(track)] : nullptr;
}

int64_t CMp4File::GetBytesWritten() const { return m_file ? m_file->GetLength() : 0; }

void CMp4File::SetUserData(const uint8_t* bytes, int64_t length)
{
    if (bytes && length > 0) m_userData.assign(bytes, bytes + length);
    else m_userData.clear();
}

void CMp4File::PrepareAudio(Mp4OutTrack& track, EncodedSample& sample)
{
    if (!(track.audio.streamKind & kMp4StreamAac)) return;
    const uint8_t* p = sample.data;
    // Without the 12-bit ADTS sync word the bytes are taken as raw AAC and pass unchanged;
    // firstPending is cleared, so no configuration is derived from a later frame either.
    if (sample.size < 7 || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) {
        track.firstPending = false;
        return;
    }
    const int32_t id = (p[1] >> 3) & 1;
    const int32_t protectionAbsent = p[1] & 1;
    const int32_t profile = p[2] >> 6;
    const int32_t rateIndex = (p[2] >> 2) & 0xF;
    // The channel field straddles two bytes: its top bit is the lowest of p[2], the other two lead
    // p[3].
    const int32_t channels = (p[2] & 1) << 2 | p[3] >> 6;
    const int32_t header = protectionAbsent ? 7 : 9;
    if (sample.size < header) return;
    sample.data += header;
    sample.size -= header;
    if (track.firstPending) {
        track.firstPending = false;
        static const int32_t kMpeg2Types[4] = {1, 2, 3, 0};
        const int32_t objectType = id == 0 ? profile + 1 : kMpeg2Types[profile];
        // The two-byte AAC configuration: 5 bits of object type, 4 of rate index, 4 of channels.
        // Type 2, index 4 and 2 channels give 0x1000 | 0x200 | 0x10 = 0x1210, stored as 12 10.
        const uint32_t bits = uint32_t(objectType) << 11 | uint32_t(rateIndex) << 7 | uint32_t(channels) << 3;
        track.config = {uint8_t(bits >> 8), uint8_t(bits)};
    }
}

bool CMp4File::PrepareVideo(Mp4OutTrack& track, EncodedSample& sample)
{
    if (m_converter) {
        track.firstPending = false;
        // A unit with parameter sets but no slice gives no sample, yet its sets are filed for the
        // configuration.
        if (!m_converter->Convert(sample)) return false;
        // The sample now points into the converter's buffer, so it has to be written before the
        // next Convert.
        sample = m_converter->GetOutput();
        return true;
    }
    if (track.video.streamKind == kMp4StreamMpeg4Visual && track.firstPending) {
        track.firstPending = false;
        const uint8_t* p = sample.data;
        for (int32_t i = 0; i + 3 < sample.size; ++i) {
            // Start codes B6 (a picture) and B3 (a group of pictures) end the stream headers. What
            // lies before the first of them in the first sample moves to track.config for the esds
            // box; with nothing in front, or neither code found, the sample stays whole.
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] == 0xB6 || p[i + 3] == 0xB3)) {
                if (i > 0) {
                    track.config.assign(p, p + i);
                    sample.data += i;
                    sample.size -= i;
                }
                break;
            }
        }
        return true;
    }
    track.firstPending = false;
    return true;
}

void CMp4File::Record(Mp4OutTrack& track, const EncodedSample& sample, int64_t offset)
{
    Mp4OutTable& table = track.table;
    int64_t decodeTime;
    if (sample.startTime >= 0.0) {
        decodeTime = int64_t(sample.startTime * table.timeScale + 0.5);
    } else if (table.entries.empty()) {
        decodeTime = 0;
    } else {
        // Without a time the sample follows the one before at the nominal spacing.
        const int64_t step = track.kind == 1 ? NominalVideoTicks(track)
                                             : int64_t(1024.0 * table.timeScale / std::max(track.audio.sampleRate, 1));
        // At 44100 ticks a second, a 48000 Hz frame of 1024 samples advances 940 ticks; video at
        // 25 frames per second advances 24.
        decodeTime = table.entries.back().decodeTime + step;
    }

    int32_t type = kPictureNone;
    if (track.kind == 1) {
        type = sample.pictureType;
        if (type == 0 && sample.size > 4) {
            // In H.264 byte 4 follows the 4-byte length, and NAL type 5 marks an IDR slice. In an
            // MPEG-4 sample that starts with a picture it follows the start code, and its top two
            // bits are the coding type: 0 for intra becomes 1, 1 for predicted becomes 2.
            if (m_converter) type = (sample.data[4] & 0x1F) == 5 ? 1 : 0;
            else if (track.video.streamKind == kMp4StreamMpeg4Visual) type = (sample.data[4] >> 6) + 1;
        }
    }

    if (!table.entries.empty()) {
        Mp4OutSample& previous = table.entries.back();
        // A sample's duration is the distance to its successor, so it is settled one call late:
        // times 0 and 20 give the first 20. A time that runs backwards yields the nominal spacing
        // for video and 0 for audio.
        int64_t delta = decodeTime - previous.decodeTime;
        if (delta < 0) delta = track.kind == 1 ? NominalVideoTicks(track) : 0;
        previous.duration = int32_t(std::min<int64_t>(delta, INT32_MAX));
    }
    if (table.entries.size() == table.entries.capacity()) table.entries.reserve(table.entries.size() + 1000);
    table.entries.push_back({offset, decodeTime, 0, sample.size, type});
}

int CMp4File::WriteTrackSamples(int32_t index, bool /*flush*/)
{
    if (index < 0 || index >= int32_t(m_tracks.size()) || !m_file) return 1;
    Mp4OutTrack& track = m_tracks[size_t(index)];
    for (;;) {
        EncodedSample sample;
        if (track.queue->LockOutput(sample) != CMp4SampleQueue::kOk) break;
        const bool write = track.kind == 0 ? (PrepareAudio(track, sample), true) : PrepareVideo(track, sample);
        if (write && sample.data && sample.size > 0) {
            m_file->SeekToEnd();
            Put(sample.data, sample.size);
            // Measured back from the position after the write, using the size left once
            // PrepareAudio or PrepareVideo has trimmed the sample.
            Record(track, sample, m_file->GetPosition() - sample.size);
        }
        // Released after the write, since the sample's data may still lie in the queue; a skipped
        // sample is released too.
        track.queue->UnlockOutput();
    }
    return 1;
}

// Call it once the last audio frame has been recorded, for instance after FinishTrack, and before
// Close, which writes the edit and drops the tracks. A frame recorded later would again leave a
// last duration of 0. A missing audio track or a negative argument changes nothing.
void CMp4File::SetAudioEdit(double leadInSeconds, double lengthSeconds)
{
    if (m_audioTrack < 0 || leadInSeconds < 0.0 || lengthSeconds < 0.0) return;
    Mp4OutTrack& track = m_tracks[size_t(m_audioTrack)];
    // The last frame's length is known only from the encoder's frame size.
    if (!track.table.entries.empty() && track.table.entries.back().duration == 0)
        track.table.entries.back().duration =
            int32_t(std::llround(1024.0 * track.table.timeScale / std::max(track.audio.sampleRate, 1)));
    track.editStart = int64_t(std::llround(leadInSeconds * track.table.timeScale));
    track.editSeconds = lengthSeconds;
}

int64_t CMp4File::GetAudioSamplesEncoded() const
{
    if (m_audioTrack < 0) return 0;
    const Mp4OutTrack& track = m_tracks[size_t(m_audioTrack)];
    return std::llround(double(TrackTicks(track)) * track.audio.sampleRate / track.table.timeScale);
}

void CMp4File::FinishTrack(int32_t index)
{
    if (index < 0 || index >= int32_t(m_tracks.size())) return;
    m_tracks[size_t(index)].queue->UnlockInput(nullptr);
    WriteTrackSamples(index, false);
}

int CMp4File::Close()
{
    // Nothing was begun, or an earlier call has finished it, so Close can be repeated; the
    // destructor relies on that.
    if (!m_mediaData) {
        m_tracks.clear();
        return 1;
    }
    // The queues are emptied while the media data box is still open, because its size is fixed by
    // EndBox and the tables need every sample recorded.
    for (int32_t i = 0; i < int32_t(m_tracks.size()); ++i) WriteTrackSamples(i, true);
    m_file->SeekToEnd();
    EndBox(*m_mediaData);
    m_mediaData.reset();
    WriteMovie();
    m_tracks.clear();
    m_audioTrack = m_videoTrack = -1;
    m_converter.reset();
    m_userData.clear();
    return 1;
}

void CMp4File::WriteMovie()
{
    const uint64_t now = GetSecondsSince1904();
    double longest = 0.0;
    // Tracks run on different time scales, so they are compared in seconds; 10.0 s becomes 6000
    // movie ticks.
    for (const Mp4OutTrack& t : m_tracks) longest = std::max(longest, double(PresentedTicks(t)) / t.table.timeScale);
    const uint64_t movieDuration = uint64_t(longest * kMovieTimeScale);

    CMp4Box moov;
    BeginBox(moov, Mp4Type("moov"), true);
    {
        CMp4Box mvhd;
        BeginBox(mvhd, Mp4Type("mvhd"), false);
        // Version 1 of the box has 64-bit times and durations; it is chosen when one of them no
        // longer fits in 32 bits.
        const bool v1 = now > kMax32 || movieDuration > kMax32;
        Be32(v1 ? 0x01000000u : 0u);
        if (v1) {
            Be64(now);
            Be64(now);
            Be32(kMovieTimeScale);
            Be64(movieDuration);
        } else {
            Be32(uint32_t(now));
            Be32(uint32_t(now));
            Be32(kMovieTimeScale);
            Be32(uint32_t(movieDuration));
        }
        Be32(0x00010000);
        Be16(0x0100);
        Zeros(2 + 8);
        Matrix();
        Zeros(24);
        // The next free track id. Ids are index + 1, so this one is unused even when an empty
        // track is left out.
        Be32(uint32_t(m_tracks.size() + 1));
        EndBox(mvhd);
    }
    // A track that received no samples has nothing to play: it is left out.
    for (Mp4OutTrack& t : m_tracks)
        if (!t.table.entries.empty()) WriteTrack(t, now);
    if (!m_userData.empty()) {
        CMp4Box udta;
        BeginBox(udta, Mp4Type("udta"), false);
        Put(m_userData.data(), int64_t(m_userData.size()));
        EndBox(udta);
    }
    EndBox(moov);
}

void CMp4File::WriteTrack(Mp4OutTrack& track, uint64_t now)
{
    // Built this late because parameter sets can arrive with any sample.
    if (track.kind == 1 && m_converter) track.config = m_converter->BuildConfig();
    const bool video = track.kind == 1;
    const uint64_t ticks = uint64_t(TrackTicks(track));
    // The track header and the edit count in movie ticks, the media header in the track's own:
    // 441000 audio ticks are 6000 here.
    const uint64_t movieTicks = uint64_t(double(PresentedTicks(track)) / track.table.timeScale * kMovieTimeScale);

    CMp4Box trak;
    BeginBox(trak, Mp4Type("trak"), true);
    {
        CMp4Box tkhd;
        BeginBox(tkhd, Mp4Type("tkhd"), false);
        const bool v1 = now > kMax32 || movieTicks > kMax32;
        Be32(v1 ? 0x01000001u : 0x00000001u);
        if (v1) {
            Be64(now);
            Be64(now);
            Be32(uint32_t(track.index + 1));
            Be32(0);
            Be64(movieTicks);
        } else {
            Be32(uint32_t(now));
            Be32(uint32_t(now));
            Be32(uint32_t(track.index + 1));
            Be32(0);
            Be32(uint32_t(movieTicks));
        }
        Zeros(8);
        Be16(0);
        Be16(0);
        Be16(video ? 0 : 0x0100);
        Be16(0);
        Matrix();
        // Sizes are 16.16 fixed point: 640 is 0x02800000.
        Be32(video ? uint32_t(track.video.width) << 16 : 0);
        Be32(video ? uint32_t(track.video.height) << 16 : 0);
        EndBox(tkhd);
    }
    if (track.editSeconds >= 0.0) {
        // One edit: the media from its first presented tick on, for the presented length.
        CMp4Box edts, elst;
        BeginBox(edts, Mp4Type("edts"), false);
        BeginBox(elst, Mp4Type("elst"), false);
        // The edit's start is a signed field, so version 0 holds it only up to 0x7FFFFFFF, while
        // the duration may use all 32 bits.
        const bool v1 = movieTicks > kMax32 || uint64_t(track.editStart) > 0x7FFFFFFFu;
        Be32(v1 ? 0x01000000u : 0u);
        Be32(1);
        if (v1) {
            Be64(movieTicks);
            Be64(uint64_t(track.editStart));
        } else {
            Be32(uint32_t(movieTicks));
            Be32(uint32_t(track.editStart));
        }
        Be32(0x00010000);  // rate 1.0
        EndBox(elst);
        EndBox(edts);
    }
    CMp4Box mdia;
    BeginBox(mdia, Mp4Type("mdia"), true);
    {
        CMp4Box mdhd;
        BeginBox(mdhd, Mp4Type("mdhd"), false);
        const bool v1 = now > kMax32 || ticks > kMax32;
        Be32(v1 ? 0x01000000u : 0u);
        if (v1) {
            Be64(now);
            Be64(now);
            Be32(uint32_t(track.table.timeScale));
            Be64(ticks);
        } else {
            Be32(uint32_t(now));
            Be32(uint32_t(now));
            Be32(uint32_t(track.table.timeScale));
            Be32(uint32_t(ticks));
        }
        Be16(0);
        Be16(0);
        EndBox(mdhd);
    }
    {
        CMp4Box hdlr;
        BeginBox(hdlr, Mp4Type("hdlr"), false);
        Be32(0);
        Be32(0);
        Be32(Mp4Type(video ? "vide" : "soun"));
        Zeros(12);
        Be8(0);
        EndBox(hdlr);
    }
    CMp4Box minf;
    BeginBox(minf, Mp4Type("minf"), true);
    {
        CMp4Box header;
        BeginBox(header, Mp4Type(video ? "vmhd" : "smhd"), false);
        Be32(0);
        Zeros(video ? 8 : 4);
        EndBox(header);
    }
    {
        CMp4Box dinf, dref, url;
        BeginBox(dinf, Mp4Type("dinf"), false);
        BeginBox(dref, Mp4Type("dref"), false);
        Be32(0);
        Be32(1);
        BeginBox(url, Mp4Type("url "), false);
        Be32(1);  // the media lies in this file
        EndBox(url);
        EndBox(dref);
        EndBox(dinf);
    }
    CMp4Box stbl;
    BeginBox(stbl, Mp4Type("stbl"), true);
    {
        CMp4Box stsd;
        BeginBox(stsd, Mp4Type("stsd"), false);
        Be32(0);
        Be32(1);
        WriteSampleEntry(track);
        EndBox(stsd);
    }
    WriteTables(track);
    EndBox(stbl);
    EndBox(minf);
    EndBox(mdia);
    EndBox(trak);
}

void CMp4File::WriteSampleEntry(const Mp4OutTrack& track)
{
    CMp4Box entry;
    if (track.kind == 1) {
        const bool avc = track.video.streamKind == kMp4StreamH264;
        BeginBox(entry, Mp4Type(avc ? "avc1" : "mp4v"), false);
        Zeros(6);
        Be16(1);
        Be16(0);
        Be16(0);
        Zeros(12);
        Be16(uint32_t(track.video.width));
        Be16(uint32_t(track.video.height));
        Be32(0x00480000);
        Be32(0x00480000);
        Be32(0);
        Be16(1);
        Zeros(32);
        Be16(0x0018);
        Be16(0xFFFF);
        if (avc) {
            CMp4Box avcC;
            BeginBox(avcC, Mp4Type("avcC"), false);
            Put(track.config.data(), int64_t(track.config.size()));
            EndBox(avcC);
        } else {
            WriteEsds(track);
        }
        if (m_deviceCompatible) {
            static const uint8_t kDeviceId[16] = {0x6B, 0x68, 0x40, 0xF2, 0x5F, 0x24, 0x4F, 0xC5,
                                                  0xBA, 0x39, 0xA5, 0x1B, 0xCF, 0x03, 0x23, 0xF3};
            CMp4Box uuid;
            BeginBox(uuid, Mp4Type("uuid"), false);
            Put(kDeviceId, 16);
            Be32(1);
            EndBox(uuid);
        }
    } else {
        BeginBox(entry, Mp4Type("mp4a"), false);
        Zeros(6);
        Be16(1);
        Zeros(8);
        Be16(uint32_t(track.audio.channels));
        Be16(uint32_t(track.audio.bitsPerSample));
        Be16(0);
        Be16(0);
        // The field has 16 integer bits: 44100 is 0xAC440000, but 96000 does not fit and is
        // written as 0.
        Be32(track.audio.sampleRate > 0 && track.audio.sampleRate <= 0xFFFF ? uint32_t(track.audio.sampleRate) << 16
                                                                              : 0);
        WriteEsds(track);
    }
    EndBox(entry);
}

void CMp4File::WriteEsds(const Mp4OutTrack& track)
{
    const uint32_t n = uint32_t(track.config.size());
    // A length in four bytes of 7 bits, the high bit set on all but the last: 31 becomes 80 80 80
    // 1F. The fixed width keeps the sums below independent of how large n is.
    auto length = [this](uint32_t v) {
        Be8(0x80 | ((v >> 21) & 0x7F));
        Be8(0x80 | ((v >> 14) & 0x7F));
        Be8(0x80 | ((v >> 7) & 0x7F));
        Be8(v & 0x7F);
    };
    const bool video = track.kind == 1;
    uint32_t objectType = 0x20;
    if (!video) objectType = (track.audio.streamKind & kMp4StreamAac) ? 0x40 : 0x6B;
    const uint32_t bitRate = uint32_t(video ? track.video.bitRate : track.audio.bitRate);

    CMp4Box esds;
    BeginBox(esds, Mp4Type("esds"), false);
    Be32(0);
    Be8(0x03);
    // 3 bytes of id and flags, 5 + 13 for the decoder configuration, 5 + n for the specific data
    // and 3 for the closing descriptor: n + 29, or 31 for a two-byte configuration. The inner n +
    // 18 is the 13 and the 5 + n.
    length(n + 29);
    Be16(1);
    Be8(0x10);
    Be8(0x04);
    length(n + 18);
    Be8(objectType);
    // The stream type sits above two flag bits: 4 for visual gives 0x11, 5 for audio 0x15.
    Be8(video ? 0x11 : 0x15);
    Be24(0);
    Be32(bitRate);
    Be32(bitRate);
    Be8(0x05);
    length(n);
    Put(track.config.data(), int64_t(n));
    Be8(0x06);
    Be8(1);
    Be8(2);
    EndBox(esds);
}

void CMp4File::WriteTables(const Mp4OutTrack& track)
{
    const std::vector<Mp4OutSample>& entries = track.table.entries;
    std::vector<uint8_t> body;

    // Durations, equal neighbours joined; a track without samples gets (1, 0).
    {
        CMp4Box stts;
        BeginBox(stts, Mp4Type("stts"), true);
        Be32(0);
        const int64_t countAt = m_file->GetPosition();
        Be32(kPlaceholder);
        uint32_t pairs = 0;
        body.clear();
        if (entries.empty()) {
            Append32(body, 1);
            Append32(body, 0);
            pairs = 1;
        }
        // Durations 20, 20, 20, 0 come out as the pairs (3, 20) and (1, 0).
        for (size_t i = 0; i < entries.size();) {
            size_t j = i + 1;
            while (j < entries.size() && entries[j].duration == entries[i].duration) ++j;
            Append32(body, uint32_t(j - i));
            Append32(body, uint32_t(entries[i].duration));
            ++pairs;
            i = j;
        }
        Put(body.data(), int64_t(body.size()));
        m_file->Seek(countAt);
        Be32(pairs);
        m_file->SeekToEnd();
        EndBox(stts);
    }
    // Chunks: runs of samples that lie one after the other in the file. The sample-to-chunk
    // table and the chunk offsets are made from the same list, so they always agree.
    struct Chunk {
        int64_t offset;
        uint32_t samples;
    };
    std::vector<Chunk> chunks;
    // Samples of 10 bytes at 100, 110 and 150 make two chunks, (100, 2 samples) and (150, 1):
    // another track's data in between breaks the run.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && entries[i].offset == entries[i - 1].offset + entries[i - 1].size && chunks.back().samples < kMax32)
            ++chunks.back().samples;
        else
            chunks.push_back({entries[i].offset, 1});
    }
    {
        CMp4Box stsc;
        BeginBox(stsc, Mp4Type("stsc"), false);
        body.clear();
        Append32(body, 0);
        Append32(body, 0);  // the entry count, set below
        uint32_t runs = 0;
        for (size_t c = 0; c < chunks.size(); ++c) {
            // An entry holds until the next one, so a chunk is listed only where the count
            // changes: counts 2, 2, 1 give (1, 2, 1) and (3, 1, 1), with chunks numbered from 1.
            if (c > 0 && chunks[c].samples == chunks[c - 1].samples) continue;
            Append32(body, uint32_t(c + 1));
            Append32(body, chunks[c].samples);
            Append32(body, 1);
            ++runs;
        }
        body[4] = uint8_t(runs >> 24);
        body[5] = uint8_t(runs >> 16);
        body[6] = uint8_t(runs >> 8);
        body[7] = uint8_t(runs);
        Put(body.data(), int64_t(body.size()));
        EndBox(stsc);
    }
    {
        CMp4Box stsz;
        BeginBox(stsz, Mp4Type("stsz"), true);
        body.clear();
        Append32(body, 0);
        // A common size of 0 says that each sample's size is listed.
        Append32(body, 0);
        Append32(body, uint32_t(entries.size()));
        for (const Mp4OutSample& e : entries) Append32(body, uint32_t(e.size));
        Put(body.data(), int64_t(body.size()));
        EndBox(stsz);
    }
    {
        // Samples are appended, so the last chunk has the highest offset and decides for the whole
        // table.
        const bool large = !chunks.empty() && chunks.back().offset >= kLargeOffset;
        CMp4Box offsets;
        BeginBox(offsets, Mp4Type(large ? "co64" : "stco"), large);
        body.clear();
        Append32(body, 0);
        Append32(body, uint32_t(chunks.size()));
        for (const Chunk& c : chunks) {
            if (large) Append64(body, uint64_t(c.offset));
            else Append32(body, uint32_t(c.offset));
        }
        Put(body.data(), int64_t(body.size()));
        EndBox(offsets);
    }
    // Lists the key pictures by sample number from 1, the points a player can start from; audio
    // gets no such table, which means that every sample is one.
    if (track.kind == 1) {
        CMp4Box stss;
        BeginBox(stss, Mp4Type("stss"), true);
        body.clear();
        Append32(body, 0);
        // Taken before the body is written: the count comes 4 bytes in, after the version word.
        const int64_t countAt = m_file->GetPosition() + 4;
        Append32(body, kPlaceholder);
        uint32_t keys = 0;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].pictureType == kPictureKey) {
                Append32(body, uint32_t(i + 1));
                ++keys;
            }
        Put(body.data(), int64_t(body.size()));
        m_file->Seek(countAt);
        Be32(keys);
        m_file->SeekToEnd();
        EndBox(stss);
    }
}

}  // namespace velmor
