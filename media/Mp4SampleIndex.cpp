// The sample index of CMp4Parser: building it from the sample tables and one movie
// fragment, seeking in it and reading samples.
#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/FileStream.h"
#include "media/MemMgr.h"
#include "media/Mp4Parser.h"
#include "media/Mp4Track.h"
#include "media/NalUnits.h"
#include "media/XBuffer.h"

namespace velmor {

namespace {

constexpr uint32_t kMaxRunSamples = 40000;
// Applies twice: to the track fragments of one "moof" and to the runs of one track fragment.
constexpr size_t kMaxFragmentParts = 25;
// A sample above this is taken as damage rather than read.
constexpr int32_t kMaxSampleBytes = 256 << 20;
// Samples decoded before an audio seek's target and dropped.
constexpr int kAudioPreroll = 2;

}  // namespace

// Fills one array of entries in three passes: sizes with offsets, sync flags, then times. The
// count n shrinks whenever a table covers fewer samples. In the chunk case an entry stands for a
// whole chunk, otherwise for one sample. ApplyFragment appends further arrays behind this one.
int32_t CMp4Parser::BuildIndex(Mp4Track& t)
{
    const Mp4SampleDesc& d = t.desc;
    const bool chunkCase = t.kind != 2 && t.hasDesc && d.chunkSample;
    if (t.stszCount == 0)
        return kMp4Failed;
    uint64_t n = t.stszCount;
    if (chunkCase) {
        // One entry per chunk. No chunks is not a failure here; the index just stays empty, and
        // Seek refuses such a track.
        n = t.chunkOffsets.size();
        if (n == 0)
            return kMp4Ok;
    }
    else {
        // Entries without a decode time are dropped, and a constant size leaves the count
        // unchecked by the table: bound it by what the file can hold.
        uint64_t timed = 0;
        // With 100 sizes but decode times for 90 samples, n becomes 90.
        for (uint32_t c : t.stts.a)
            timed += c;
        n = std::min(n, timed);
        // A constant size of 4 in a file of 1000 bytes allows at most 251 entries, whatever count
        // the table claims.
        if (t.stszSize != 0)
            n = std::min<uint64_t>(n, static_cast<uint64_t>(m_fileLength) / t.stszSize + 1);
    }
    if (t.timeScale == 0 || n == 0)
        return kMp4Failed;
    std::vector<Mp4SampleEntry> e;
    // The count comes from the file, so running out of memory is reported as a status and not
    // thrown at the caller.
    try {
        e.resize(static_cast<size_t>(n));
    }
    catch (const std::bad_alloc&) {
        return kMp4OutOfMemory;
    }
    // The shorter of the two lists, so that one index is valid in both.
    const size_t stscCount = std::min(t.stscFirst.size(), t.stscPerChunk.size());
    const int32_t id = d.codecId;
    const bool adpcm = id == 274 || id == 275;

    // Sizes and sync flags.
    if (chunkCase) {
        // Bytes per audio frame. Packets of 34 bytes for 64 samples in two channels give 34 / 64 *
        // 2 = 1.0625, so a chunk of 4096 frames has 4352 bytes. Codec ids 274 and 275 are not
        // multiplied by the channels. Uncompressed 16-bit stereo of version 0 gives 4.
        double perFrame = t.stszSize;
        if (d.soundVersion >= 1 && d.bytesPerPacket != 0 && d.samplesPerPacket != 0)
            perFrame = double(d.bytesPerPacket) / d.samplesPerPacket * (adpcm ? 1 : d.channels);
        else if (d.soundVersion == 0 && !d.compressed)
            perFrame = (d.sampleSize / 8) * d.channels;
        size_t s = 0;
        for (uint64_t k = 1; k <= n; ++k) {
            // Chunk numbers count from 1, and an entry holds until the next one's first chunk.
            // With first chunks 1 and 5, chunks 1 to 4 use entry 0 and later ones entry 1.
            while (s + 1 < stscCount && t.stscFirst[s + 1] <= k)
                ++s;
            const double bytes = s < stscCount ? std::round(perFrame * t.stscPerChunk[s]) : 0.0;
            // Capped at one byte above the limit: the cast cannot overflow, and ReadSample still
            // sees that the entry is too large.
            e[k - 1].size = static_cast<int32_t>(std::clamp(bytes, 0.0, double(kMaxSampleBytes) + 1));
            e[k - 1].offset = static_cast<int64_t>(t.chunkOffsets[k - 1]);
        }
    }
    else {
        for (uint64_t i = 0; i < n; ++i) {
            const uint32_t size = t.stszSize != 0 ? t.stszSize : t.stszSizes[i];
            // The same cap as in the chunk case, one above kMaxSampleBytes.
            e[i].size = static_cast<int32_t>(std::min<uint32_t>(size, kMaxSampleBytes + 1u));
        }
        // Offsets: chunk by chunk while samples remain.
        size_t s = 0;
        uint64_t i = 0;
        for (uint64_t chunk = 1; i < n && chunk <= t.chunkOffsets.size() && stscCount > 0; ++chunk) {
            // Of several entries with the same first chunk the last one counts.
            while (s + 1 < stscCount && t.stscFirst[s + 1] == t.stscFirst[s])
                ++s;
            // Samples lie back to back within a chunk: a chunk at 1000 with sizes 200 and 300
            // gives the offsets 1000 and 1200.
            uint64_t offset = t.chunkOffsets[chunk - 1];
            for (uint32_t j = 0; j < t.stscPerChunk[s] && i < n; ++j, ++i) {
                e[i].offset = static_cast<int64_t>(std::min<uint64_t>(offset, INT64_MAX));
                offset += static_cast<uint32_t>(e[i].size);
            }
            if (s + 1 < stscCount && t.stscFirst[s + 1] == chunk + 1)
                ++s;
        }
    }
    // Without a sync table each sample is a key frame. With one, its numbers count from 1, and
    // those outside the index are ignored.
    if (!t.stssPresent)
        for (uint64_t i = 0; i < n; ++i)
            e[i].sync = 1;
    else
        for (uint32_t number : t.stss)
            if (number >= 1 && number <= n)
                e[number - 1].sync = 1;

    // Times in time-scale units while accumulating.
    double unit = t.stszSize != 0 ? t.stszSize : 1;
    // Set when an entry's size tells how many time units it lasts; unit is then the bytes per time
    // unit.
    bool frameSized = t.kind == 1 && t.stszSize != 0;
    if (t.kind == 1 && d.soundVersion >= 1) {
        frameSized = d.bytesPerPacket != 0 && d.samplesPerPacket != 0;
        if (frameSized)
            unit = double(d.bytesPerPacket) / d.samplesPerPacket * (adpcm ? 1 : d.channels);
    }
    else if (t.kind == 1 && d.soundVersion == 0 && !d.compressed && d.isSound)
        unit = (d.sampleSize / 8) * d.channels;
    // Keeps the division by unit below defined, for example when the sample size is under 8 bits
    // and the product came out as 0.
    if (unit <= 0)
        unit = 1;
    const bool hasCtts = t.ctts.present;
    const double scale = t.timeScale;
    uint64_t sum = 0;
    uint64_t i = 0;
    std::vector<uint64_t> units;
    // The decode times are kept as integers until the composition offsets are added, so both times
    // of an entry come from the same exact sum.
    if (hasCtts)
        units.resize(static_cast<size_t>(n));
    for (size_t k = 0; k < t.stts.a.size() && i < n; ++k)
        for (uint32_t j = 0; j < t.stts.a[k] && i < n; ++j, ++i) {
            if (hasCtts)
                units[i] = sum;
            else
                e[i].time = static_cast<double>(sum) / scale;
            const uint32_t delta = t.stts.b[k];
            // The sum grows after the entry is stamped, so each entry gets its start time. A
            // stored delta of 0 or 1 on a size-counted track is replaced: 4096 bytes at a unit of
            // 4 last 1024 units. Summing in integers keeps rounding from piling up over a long
            // track.
            sum += (frameSized && delta <= 1) ? static_cast<uint64_t>(e[i].size / unit) : delta;
        }
    // Entries the time table did not reach are cut off.
    n = i;
    if (hasCtts) {
        i = 0;
        for (size_t k = 0; k < t.ctts.a.size() && i < n; ++k)
            for (uint32_t j = 0; j < t.ctts.a[k] && i < n; ++j, ++i) {
                // At a time scale of 600, a decode time of 20 and an offset of 40 give a
                // presentation time of 0.1 s and a decode time of 0.033 s.
                e[i].time = static_cast<double>(units[i] + t.ctts.b[k]) / scale;
                e[i].decodeTime = static_cast<double>(units[i]) / scale;
            }
        // Entries without a composition offset are dropped as well, since they would have no time.
        n = i;
    }
    if (n == 0)
        return kMp4Failed;
    e.resize(static_cast<size_t>(n));
    // ApplyFragment carries the times on from here.
    t.endTime = e.back().OrderTime();
    t.total = static_cast<int64_t>(n);
    t.arrays.clear();
    t.arrays.push_back(std::move(e));
    return kMp4Ok;
}

// Walks the top-level boxes, loads the "moof" into memory, reads its track fragments into an
// Mp4Fragment and hands that to ApplyFragment. A file without a "moof" is fine and leaves the
// index as it is.
int32_t CMp4Parser::ReadFragment()
{
    // The first "moof" at the top level, and the first "mdat" after it.
    Mp4Fragment fragment;
    int64_t pos = 0;
    std::vector<uint8_t> moof;
    while (pos < m_fileLength) {
        uint8_t head[16];
        int32_t got = 0;
        // 16 bytes hold the longest header read here: size, type and the 64-bit size. Near the end
        // of the file fewer are asked for, and fewer than 8 end the walk.
        ReadAt(pos, head, static_cast<int32_t>(std::min<int64_t>(16, m_fileLength - pos)), got);
        if (got < 8)
            break;
        Mp4Bytes hr(head, static_cast<size_t>(got));
        uint64_t size = hr.U32();
        const uint32_t type = hr.U32();
        uint64_t header = 8;
        // A size of 1 means that the real size follows the type as 64 bits.
        if (size == 1) {
            size = hr.U64();
            header = 16;
        }
        // A size smaller than its own header, 0 included, ends the walk; otherwise pos might never
        // move on.
        if (hr.bad || size < header)
            break;
        // Compared with the bytes left instead of adding to pos, which a huge 64-bit size could
        // overflow.
        const bool inFile = size <= static_cast<uint64_t>(m_fileLength - pos);
        if (type == Mp4Fourcc("moof") && moof.empty()) {
            if (!inFile)
                break;
            try {
                moof.resize(static_cast<size_t>(size));
            }
            catch (const std::bad_alloc&) {
                return kMp4OutOfMemory;
            }
            ReadAt(pos, moof.data(), static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX)), got);
            if (static_cast<uint64_t>(got) != size)
                break;
            fragment.start = pos;
            fragment.end = pos + static_cast<int64_t>(size);
        }
        else if (type == Mp4Fourcc("mdat") && !moof.empty()) {
            // Taken before the size is checked against the file: an "mdat" that runs past the end
            // still has a usable start.
            fragment.mdatPayload = pos + static_cast<int64_t>(header);
            break;
        }
        if (!inFile)
            break;
        pos += static_cast<int64_t>(size);
    }
    if (moof.empty())
        return kMp4Ok;

    Mp4Bytes r(moof.data(), moof.size());
    r.pos = 8;
    // The children begin behind the header, which is 16 bytes long when the "moof" itself used a
    // 64-bit size.
    if (moof.size() >= 16 && Mp4Bytes(moof.data(), 4).U32() == 1)
        r.pos = 16;
    int32_t status = kMp4Ok;
    while (r.pos < moof.size() && status == kMp4Ok) {
        const size_t start = r.pos;
        if (moof.size() - start < 8) {
            status = kMp4NotUsable;
            break;
        }
        uint64_t size = r.U32();
        const uint32_t type = r.U32();
        // Children must fit in what is left of the "moof". The 64-bit form, marked by a size of 1,
        // is refused here too.
        if (size < 8 || size > moof.size() - start) {
            status = kMp4NotUsable;
            break;
        }
        const size_t end = start + static_cast<size_t>(size);
        if (type == Mp4Fourcc("traf")) {
            if (fragment.trafs.size() >= kMaxFragmentParts) {
                status = kMp4NotUsable;
                break;
            }
            Mp4TrackFragment traf;
            while (r.pos < end) {
                const size_t cs = r.pos;
                if (end - cs < 8) {
                    status = kMp4NotUsable;
                    break;
                }
                const uint64_t csize = r.U32();
                const uint32_t ctype = r.U32();
                if (csize < 8 || csize > end - cs) {
                    status = kMp4NotUsable;
                    break;
                }
                // Confined to this child's payload, so a read past it sets bad and does not run
                // into the next box.
                Mp4Bytes body(moof.data() + cs + 8, static_cast<size_t>(csize) - 8);
                if (ctype == Mp4Fourcc("tfhd")) {
                    // The top byte is the version; the low 24 bits say which optional fields
                    // follow.
                    traf.flags = body.U32() & 0xFFFFFF;
                    traf.trackId = body.U32();
                    if (traf.flags & 0x1)
                        traf.baseOffset = body.U64();
                    // The optional fields have a fixed order, so an unused one still has to be
                    // read to reach those behind it.
                    if (traf.flags & 0x2)
                        body.U32();
                    if (traf.flags & 0x8)
                        traf.defaultDuration = body.U32();
                    if (traf.flags & 0x10)
                        traf.defaultSize = body.U32();
                    if (body.bad) {
                        status = kMp4NotUsable;
                        break;
                    }
                }
                else if (ctype == Mp4Fourcc("trun")) {
                    Mp4Run run;
                    run.flags = body.U32() & 0xFFFFFF;
                    run.count = body.U32();
                    if (run.flags & 0x1)
                        run.dataOffset = static_cast<int32_t>(body.U32());
                    if (run.flags & 0x4)
                        body.U32();
                    // Counts the 32-bit fields stored per sample. Flags 0x301 mean two, duration
                    // and size, so 10 samples need 20 words, or 80 bytes, in the box. The check
                    // comes before the resize, so a false count cannot cause a large allocation.
                    const int fields = ((run.flags >> 8) & 1) + ((run.flags >> 9) & 1) + ((run.flags >> 10) & 1) +
                                       ((run.flags >> 11) & 1);
                    // Runs longer than the limit, or than their box, are refused.
                    if (body.bad || run.count > kMaxRunSamples || traf.runs.size() >= kMaxFragmentParts ||
                        body.Left() / 4 < uint64_t(run.count) * fields) {
                        status = kMp4NotUsable;
                        break;
                    }
                    run.samples.resize(run.count);
                    // A field that is not stored becomes 0. ApplyFragment tests the same flags, so
                    // it can tell that from a stored 0 and use a default.
                    for (Mp4Run::Sample& s : run.samples) {
                        s.duration = (run.flags & 0x100) ? body.U32() : 0;
                        s.size = (run.flags & 0x200) ? body.U32() : 0;
                        s.flags = (run.flags & 0x400) ? body.U32() : 0;
                        s.cto = (run.flags & 0x800) ? static_cast<int32_t>(body.U32()) : 0;
                    }
                    traf.runs.push_back(std::move(run));
                }
                // Goes by the declared size, which passes over children of other types and bytes
                // left unread.
                r.pos = cs + static_cast<size_t>(csize);
            }
            if (status == kMp4Ok)
                fragment.trafs.push_back(std::move(traf));
        }
        else if (type != Mp4Fourcc("mfhd"))
            status = kMp4NotUsable;
        r.pos = end;
    }
    // Damage before any complete track fragment leaves the movie usable without the fragment;
    // damage after one fails the call, and nothing is applied.
    if (status != kMp4Ok)
        return fragment.trafs.empty() ? kMp4Ok : status;
    return ApplyFragment(fragment);
}

// Adds one array per run to the matching track. The file position runs on from run to run and,
// unless a new base is given, from one track fragment to the next.
int32_t CMp4Parser::ApplyFragment(const Mp4Fragment& f)
{
    int64_t position = 0;
    bool first = true;
    for (const Mp4TrackFragment& traf : f.trafs) {
        const Trex* trex = nullptr;
        for (const Trex& x : m_trex)
            if (x.trackId == traf.trackId)
                trex = &x;
        if (trex == nullptr)
            continue;
        // The base is the explicit offset if there is one, else the start of the "moof" when flag
        // 0x20000 is set. Failing both, the first track fragment starts at the "mdat" payload and
        // later ones go on where the last ended. Halving the limit leaves room to add sizes
        // without overflow.
        if (traf.flags & 0x1)
            position = static_cast<int64_t>(std::min<uint64_t>(traf.baseOffset, INT64_MAX / 2));
        else if (traf.flags & 0x20000)
            position = f.start;  // offsets counted from the fragment
        else if (first)
            position = f.mdatPayload >= 0 ? f.mdatPayload : f.end + 8;
        first = false;
        Mp4Track* track = nullptr;
        for (Mp4Track* t : m_tracks)
            if (t->trackId == traf.trackId)
                track = t;
        for (const Mp4Run& run : traf.runs) {
            if (run.count == 0 || track == nullptr)
                continue;
            if ((run.flags & 0x1) && position + run.dataOffset > position)
                position += run.dataOffset;
            std::vector<Mp4SampleEntry> entries(run.count);
            // A time scale of 0 would divide by zero below.
            const double scale = track->timeScale ? track->timeScale : 1.0;
            for (uint32_t k = 0; k < run.count; ++k) {
                const Mp4Run::Sample& s = run.samples[k];
                // The sample's own value comes first, then the track fragment's default, then the
                // movie's "trex" default. The duration is chosen in the same order.
                const uint32_t size = (run.flags & 0x200) ? s.size : (traf.flags & 0x10) ? traf.defaultSize : trex->size;
                const uint32_t duration =
                    (run.flags & 0x100) ? s.duration : (traf.flags & 0x8) ? traf.defaultDuration : trex->duration;
                Mp4SampleEntry& e = entries[k];
                e.offset = position;
                e.size = static_cast<int32_t>(std::min<uint32_t>(size, kMaxSampleBytes + 1u));
                // Moves by the full size, not the capped one, so the samples behind keep their
                // right offsets.
                position += size;
                // endTime is the time of the last entry, so it moves on before the new one is
                // stamped: after a last sample at 9.96 with durations of 0.04, the first sample
                // here gets 10.0.
                track->endTime += duration / scale;
                e.time = track->endTime + ((run.flags & 0x800) ? s.cto / scale : 0.0);
                e.decodeTime = -1.0;
                // With no sync flag on these entries, a video seek that lands among them walks
                // back into an earlier array.
                e.sync = 0;
            }
            track->total += run.count;
            track->arrays.push_back(std::move(entries));
        }
    }
    return kMp4Ok;
}

// Keeps at most one track of each wanted kind, the first enabled one of a known type, and disables
// the rest. ReadSample returns null for a disabled track.
void CMp4Parser::SelectTracks(bool wantAudio, bool wantVideo)
{
    bool audio = false, video = false;
    for (Mp4TrackInfo& info : m_info.tracks) {
        const bool keep = info.enabled && ((wantAudio && !audio && info.isAudio && info.IsKnownAudio()) ||
                                           (wantVideo && !video && info.isVideo && info.IsKnownVideo()));
        if (keep && info.isAudio)
            audio = true;
        if (keep && info.isVideo)
            video = true;
        info.enabled = keep;
    }
}

void CMp4Parser::EnableAllTracks()
{
    for (Mp4TrackInfo& info : m_info.tracks)
        info.enabled = info.isAudio || info.isVideo;
}

// Finds the array that covers x, estimates the entry by its share of the time span and walks to
// it. False for a negative x and for one after the last entry's time; the position is then
// unchanged.
bool CMp4Parser::PositionOn(Mp4Track& t, double x)
{
    if (t.arrays.empty() || x < 0)
        return false;
    // Starts from the current array, and the minimum keeps an old position within the list.
    size_t a = std::min(t.curArray, t.arrays.size() - 1);
    while (a > 0 && x < t.arrays[a].front().OrderTime())
        --a;
    while (x > t.arrays[a].back().OrderTime()) {
        if (a + 1 >= t.arrays.size())
            return false;
        ++a;
        // A time that falls between two arrays belongs to the earlier one.
        if (x < t.arrays[a].front().OrderTime()) {
            --a;
            break;
        }
    }
    const std::vector<Mp4SampleEntry>& e = t.arrays[a];
    const int64_t n = static_cast<int64_t>(e.size());
    const double t0 = e.front().OrderTime(), t1 = e.back().OrderTime();
    int64_t i = 0;
    // With 100 entries from 0 to 9.9 s, x = 5.02 gives 50.7 and so entry 50, at 5.0 s. The clamp
    // is needed because x = t1 gives n, one past the end.
    if (t1 > t0)
        i = std::clamp<int64_t>(static_cast<int64_t>((x - t0) * n / (t1 - t0)), 0, n - 1);
    // Coming from below, the walk stops at the last entry before x; from above, it can stop at the
    // first one after x. The two entries that Seek steps back for audio cover that difference.
    if (x > e[i].OrderTime())
        while (i + 1 < n && x > e[i + 1].OrderTime())
            ++i;
    else
        while (i > 0 && x < e[i - 1].OrderTime())
            --i;
    t.curArray = a;
    t.curPos = i;
    return true;
}

int32_t CMp4Parser::Seek(double seconds)
{
    // Reset ahead of all checks. A failed seek therefore reports the requested time as its
    // landing, and the next H.264 sample carries the parameter sets again.
    m_endOfSamples = false;
    m_sendParameterSets = true;
    m_seekLanding = seconds;
    if (seconds < 0)
        return kMp4Failed;
    // Positions the first enabled track and returns from inside the loop, which is why
    // SelectTracks comes before it. With no track enabled it succeeds and moves nothing.
    for (size_t k = 0; k < m_tracks.size() && k < m_info.tracks.size(); ++k) {
        const Mp4TrackInfo& info = m_info.tracks[k];
        if (!info.enabled)
            continue;
        Mp4Track& t = *m_tracks[k];
        if ((t.kind != 1 && t.kind != 2) || t.arrays.empty() || t.arrays[0].empty()) {
            // Stops ReadSample until a later Seek clears it.
            m_endOfSamples = true;
            return kMp4Failed;
        }
        // The index holds stored times: with a shift of -0.1, the presentation time 2.0 is the
        // stored time 2.1.
        const double stored = seconds - info.timeShift;
        if (t.kind == 1) {
            // A time before the first sample is raised to it, so it lands on the start and does
            // not fail.
            if (!PositionOn(t, std::max(stored, t.arrays[0].front().OrderTime()))) {
                m_endOfSamples = true;
                return kMp4Failed;
            }
            // The requested time, not the start of a sample: ReadAudio cuts the decoded block
            // there.
            m_seekLanding = std::max(seconds, info.startTime);
            // Two samples earlier: a transform decoder builds its overlap from the ones before.
            for (int k = 0; k < kAudioPreroll; ++k)
                if (t.curPos > 0)
                    --t.curPos;
                else if (t.curArray > 0) {
                    // Crosses into the previous array at its last entry. At the very first sample
                    // the position stays where it is.
                    --t.curArray;
                    t.curPos = static_cast<int64_t>(t.arrays[t.curArray].size()) - 1;
                }
            return kMp4Ok;
        }
        // Video: the frame shown at the time is the one with the latest presentation time
        // not after it (the earliest frame before the first); decoding starts at the key
        // frame at or before that frame in decode order.
        constexpr double kSlack = 1e-9;
        // With composition offsets the presentation times are not in index order, so the whole
        // index is searched.
        size_t bestArray = 0, firstArray = 0;
        int64_t bestPos = -1, firstPos = 0;
        double bestTime = 0.0, firstTime = t.arrays[0].front().time, lastTime = firstTime;
        for (size_t a = 0; a < t.arrays.size(); ++a)
            for (size_t i = 0; i < t.arrays[a].size(); ++i) {
                const double time = t.arrays[a][i].time;
                lastTime = std::max(lastTime, time);
                if (time < firstTime) {
                    firstTime = time;
                    firstArray = a;
                    firstPos = static_cast<int64_t>(i);
                }
                // For times stored as 0, 0.12, 0.04, 0.08 and a target of 0.05, entry 2 at 0.04 is
                // chosen. If entry 0 is the key frame, decoding starts there and the landing is
                // 0.04.
                if (time <= stored + kSlack && (bestPos < 0 || time > bestTime)) {
                    bestTime = time;
                    bestArray = a;
                    bestPos = static_cast<int64_t>(i);
                }
            }
        if (bestPos < 0) {
            bestTime = firstTime;
            bestArray = firstArray;
            bestPos = firstPos;
        }
        // Past the last frame's time by more than one frame: nothing is shown there.
        const double frame = t.total > 1 ? (lastTime - firstTime) / static_cast<double>(t.total - 1) : 0.0;
        // 101 frames from 0 to 4.0 give a frame length of 0.04: 4.03 still shows the last frame,
        // 4.05 fails.
        if (stored > lastTime + frame + kSlack) {
            m_endOfSamples = true;
            return kMp4Failed;
        }
        t.curArray = bestArray;
        t.curPos = bestPos;
        while (!t.arrays[t.curArray][static_cast<size_t>(t.curPos)].sync) {
            if (t.curPos > 0)
                --t.curPos;
            else if (t.curArray > 0) {
                --t.curArray;
                t.curPos = static_cast<int64_t>(t.arrays[t.curArray].size()) - 1;
            }
            else {
                // There is no key frame at or before the target, so nothing could be decoded from
                // here.
                m_endOfSamples = true;
                return kMp4Failed;
            }
        }
        // The chosen frame's time, not the key frame's, so that ReadVideo drops the frames decoded
        // on the way.
        m_seekLanding = bestTime + info.timeShift;
        return kMp4Ok;
    }
    return kMp4Ok;
}

// Hands out the entry at the current position and moves on. m_endOfSamples belongs to the parser,
// not to one track, so the end of one track stops reading on the others until the next Seek.
CXBuffer* CMp4Parser::ReadSample(int32_t track)
{
    if (track < 0 || static_cast<size_t>(track) >= m_tracks.size() || !m_info.tracks[static_cast<size_t>(track)].enabled ||
        m_endOfSamples)
        return nullptr;
    Mp4Track& t = *m_tracks[static_cast<size_t>(track)];
    const Mp4TrackInfo& info = m_info.tracks[static_cast<size_t>(track)];
    if (t.curArray >= t.arrays.size() || t.curPos < 0 ||
        t.curPos >= static_cast<int64_t>(t.arrays[t.curArray].size())) {
        m_endOfSamples = true;
        return nullptr;
    }
    // A copy, as the position moves before the data is read. On the last entry the end flag is set
    // at once, yet the sample is still delivered; the next call returns null.
    const Mp4SampleEntry e = t.arrays[t.curArray][static_cast<size_t>(t.curPos)];
    // Advance first: a sample that cannot be read is passed over by the next call.
    if (++t.curPos >= static_cast<int64_t>(t.arrays[t.curArray].size())) {
        if (t.curArray + 1 < t.arrays.size()) {
            ++t.curArray;
            t.curPos = 0;
        }
        else
            m_endOfSamples = true;
    }
    // The capped size that BuildIndex and ApplyFragment store for an entry above the limit is
    // caught here.
    if (e.size > kMaxSampleBytes) {
        m_endOfSamples = true;
        return nullptr;
    }
    const bool h264 = info.typeFlags == 32 && info.isVideo;
    const bool withSets = h264 && m_sendParameterSets;
    const int32_t extra = withSets ? static_cast<int32_t>(info.config.size()) : 0;
    CXBuffer* out = nullptr;
    try {
        out = MemMgr_GetXBuffer(e.size + 1000 + extra, false);
    }
    catch (...) {
        // The end flag is not set by this failure, so unless this was the last entry the next call
        // tries the one after it.
        return nullptr;  // out of memory: the caller sees no sample
    }
    int32_t got = 0;
    if (h264) {
        // Read into a separate buffer, because the length prefixes are rewritten as start codes on
        // the way into the output.
        std::vector<uint8_t> raw(static_cast<size_t>(e.size));
        ReadAt(e.offset, raw.data(), e.size, got);
        if (got > 0) {
            if (withSets) {
                // The sets go ahead of the first sample after a seek. The flag is cleared only
                // once data was read, so a failed read leaves it set.
                out->Append(info.config.data(), extra);
                m_sendParameterSets = false;
            }
            Nal_LengthToStartCodes(raw.data(), got, m_nalLengthSize, out);
        }
    }
    else {
        ReadAt(e.offset, out->GetData(), e.size, got);
        // A sample cut short by the end of the file is delivered with the bytes that were there.
        out->SetLength(got);
    }
    // A sample past the end of the file ends the track instead of handing out stale bytes.
    if (got <= 0 && e.size > 0) {
        out->Release();
        m_endOfSamples = true;
        return nullptr;
    }
    out->SetTimes(e.time + info.timeShift, -1.0);
    if (info.isVideo)
        out->SetUserValue(e.sync ? 1 : 0);
    return out;
}

int32_t CMp4Parser::GetAverageBitRate(int32_t kind) const
{
    for (size_t k = 0; k < m_tracks.size(); ++k) {
        const Mp4Track& t = *m_tracks[k];
        // The stream kinds 0 and 1 correspond to the track kinds 1 and 2. The first matching track
        // decides.
        if ((kind == 0 && t.kind == 1) || (kind == 1 && t.kind == 2)) {
            const double seconds = t.timeScale ? static_cast<double>(t.duration) / t.timeScale : 0.0;
            if (seconds <= 0)
                return 0;
            // 1,500,000 bytes over 10 seconds give 1,200,000 bits per second. The cap keeps a very
            // short duration from overflowing the cast.
            return static_cast<int32_t>(std::min(8.0 * static_cast<double>(t.stszTotal) / seconds, 2147483647.0));
        }
    }
    return 0;
}

int32_t CMp4Parser::GetBlockAlign() const
{
    // The packet size of the first audio track with codec id 274 or 275, and 0 when there is none.
    for (const Mp4Track* t : m_tracks)
        if (t->kind == 1 && (t->desc.codecId == 274 || t->desc.codecId == 275))
            return static_cast<int32_t>(t->desc.bytesPerPacket);
    return 0;
}

int64_t CMp4Parser::GetSampleCount(int32_t track) const
{
    if (track < 0 || static_cast<size_t>(track) >= m_tracks.size())
        return 0;
    // Includes the samples that ApplyFragment added.
    return m_tracks[static_cast<size_t>(track)]->total;
}

const Mp4SampleEntry* CMp4Parser::GetSample(int32_t track, int64_t index) const
{
    if (track < 0 || static_cast<size_t>(track) >= m_tracks.size() || index < 0)
        return nullptr;
    // The index counts across the arrays: with 100 and 30 entries, index 110 is entry 10 of the
    // second. The pointer leads into the index itself and is valid only while that stays
    // unchanged.
    for (const auto& a : m_tracks[static_cast<size_t>(track)]->arrays) {
        if (index < static_cast<int64_t>(a.size()))
            return &a[static_cast<size_t>(index)];
        index -= static_cast<int64_t>(a.size());
    }
    return nullptr;
}

}  // namespace velmor
