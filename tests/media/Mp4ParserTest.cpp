// The MP4/QuickTime parser and its sample index against files ffmpeg writes and against
// ffprobe's view of them, and against damaged copies of those files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "foundation/FileStream.h"
#include "media/Mp4Parser.h"
#include "media/NalUnits.h"
#include "media/XBuffer.h"
#include "ToolRun.h"

namespace velmor {
namespace {

using Bytes = std::vector<uint8_t>;

// Open is handed the stream's address, so both live in one object. The stream is declared before
// the parser and is therefore destroyed after it. The status starts as a failure until Open has
// reported.
struct Opened {
    CFileStream stream;
    CMp4Parser parser;
    int32_t status = kMp4Failed;
};

// Opens the bytes, which must outlive the result.
std::unique_ptr<Opened> OpenBytes(const Bytes& bytes)
{
    // The heap object keeps its address when the unique_ptr is returned, so the stream pointer
    // handed to Open below stays good. An Opened that was moved or copied would leave the parser
    // with the old address.
    auto o = std::make_unique<Opened>();
    o->stream.InitOnBuffer(bytes.data(), bytes.size());
    o->status = o->parser.Open(&o->stream);
    return o;
}

// Reads four bytes with no range check, so the caller must know that at + 4 does not pass the end.
// Bytes 0, 0, 1, 2 give 258. The cast comes before the shift so that a top byte of 0x80 or more
// does not land in the sign bit of an int.
uint32_t Be32(const Bytes& b, size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]; }
// Overwrites in place and never changes the length, so positions found by Walk and the file
// offsets stored in the chunk tables still hold after a patch.
void PutBe32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// The start is the position of the size field, not of the payload, and the size counts the header
// too. An ordinary box has its payload at start + 8 and its next sibling at start + size.
struct BoxAt {
    std::string type;
    size_t start, size;
};

// Every box of the tree, containers opened, in file order.
void Walk(const Bytes& b, size_t from, size_t to, std::vector<BoxAt>& out)
{
    // Only the types named here are opened. "stsd" is not among them, so tests that need a format
    // code inside it add fixed distances to its start.
    static const std::string kContainers = "moov trak mdia minf stbl moof traf dinf edts mvex";
    while (from + 8 <= to) {
        uint64_t size = Be32(b, from);
        std::string type(reinterpret_cast<const char*>(&b[from + 4]), 4);
        size_t header = 8;
        // A 32-bit size of 1 says that the real size is a 64-bit number after the type. The header
        // is then 16 bytes long, and children start behind all of it.
        if (size == 1) {
            size = uint64_t(Be32(b, from + 8)) << 32 | Be32(b, from + 12);
            header = 16;
        }
        // Ends this level quietly, leaving out the box and whatever follows it. A size of 0 would
        // otherwise repeat the same position forever. Comparing with to - from instead of adding
        // size to from keeps a huge 64-bit size from wrapping round.
        if (size < header || size > to - from) return;
        // A parent is recorded before its children, so matches come out in file order: the first
        // "stsd" belongs to the first "trak", the second to the next one.
        out.push_back({type, from, size_t(size)});
        if (kContainers.find(type) != std::string::npos) Walk(b, from + header, from + size, out);
        from += size;
    }
}
std::vector<BoxAt> Boxes(const Bytes& b)
{
    std::vector<BoxAt> out;
    Walk(b, 0, b.size(), out);
    return out;
}
// Walks the whole tree again on each call. The result is empty when the type is absent, so callers
// that take element 0 rely on the file having that box. Positions refer to the bytes passed in and
// are stale once bytes are inserted before them.
std::vector<BoxAt> BoxesOf(const Bytes& b, const std::string& type)
{
    std::vector<BoxAt> out;
    for (const BoxAt& x : Boxes(b))
        if (x.type == type) out.push_back(x);
    return out;
}

// Times are in seconds, and pos is the packet's byte position from the start of the file, which is
// what the parser's sample offsets are compared with.
struct Packet {
    double pts, dts;
    int64_t size, pos;
    bool key;
};

// ffprobe's packets of one stream, as stored (edit lists ignored).
std::vector<Packet> ProbePackets(const ToolDir& dir, const std::string& name, int stream)
{
    // The parsing below depends on the columns coming as pts, dts, size, pos, flags, and p=0 drops
    // the section name that would otherwise come first. Edit lists are ignored because the index
    // entries hold times before the track's timeShift is added.
    std::istringstream in(ToolOutput("ffprobe -v error -ignore_editlist 1 -select_streams " + std::to_string(stream) +
                                     " -show_entries packet=pts_time,dts_time,size,pos,flags -of csv=p=0 " + dir.Quoted(name)));
    std::vector<Packet> out;
    for (std::string line; std::getline(in, line);) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream f(line);
        // Zeroed because a column that is not a number, such as "N/A", puts the line's stream into
        // a failed state. The fields after it are then left untouched and the flags stay empty,
        // which makes the packet a non-key one.
        Packet p{};
        std::string flags;
        f >> p.pts >> p.dts >> p.size >> p.pos >> flags;
        p.key = !flags.empty() && flags[0] == 'K';
        out.push_back(p);
    }
    return out;
}

std::map<std::string, std::string> ProbeStream(const ToolDir& dir, const std::string& name, int stream)
{
    std::istringstream in(ToolOutput("ffprobe -v error -select_streams " + std::to_string(stream) +
                                     " -show_entries stream=codec_name,width,height,sample_rate,channels,nb_frames -of default=nw=1 " +
                                     dir.Quoted(name)));
    // Keyed by ffprobe's own field names, one "key=value" line each. A key that was not printed
    // reads as an empty string through operator[], so a missing fact shows up as a failed
    // comparison.
    std::map<std::string, std::string> out;
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

// Reads every sample of every track; what a damaged file must survive.
int64_t ReadAll(CMp4Parser& p)
{
    int64_t count = 0;
    for (int32_t t = 0; t < p.GetMovieInfo().trackCount; ++t) {
        // Goes back to the start for each track, so the count does not depend on what was read
        // before. The status is not looked at, as a damaged file may refuse the seek.
        p.Seek(0);
        // Caps the reads at 100000 per track, so a parser that never returned null would end the
        // loop instead of hanging the test.
        for (int guard = 0; guard < 100000; ++guard) {
            CXBuffer* s = p.ReadSample(t);
            if (!s) break;
            ++count;
            s->Release();
        }
    }
    return count;
}

// Keeps the directory together with the bytes, because the parser works on the copy in memory
// while ffprobe and ffmpeg open the file by name later in the test.
struct Made {
    ToolDir dir;
    std::string name;
    Bytes bytes;
};

// A failed ffmpeg run is only an EXPECT, since gtest's ASSERT macros cannot be used in a function
// that returns a value. The test then goes on with whatever bytes were read.
std::unique_ptr<Made> Make(const std::string& name, const std::string& args)
{
    auto m = std::make_unique<Made>();
    m->name = name;
    EXPECT_TRUE(Ffmpeg(args + " " + m->dir.Quoted(name))) << args;
    m->bytes = ReadBytes(m->dir / name);
    return m;
}

// Two seconds at 25 frames make the 50 samples that the seek test counts on. The string ends in a
// space so that another input or the codec options can be appended directly.
const char* kVideo = "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 ";
const char* kAudio = "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 ";

// The index agrees with ffprobe entry by entry; the track records with its stream list.
void CheckAgainstProbe(const Made& m, int32_t expectedCodec, bool withTimes)
{
    SCOPED_TRACE(m.name);
    auto o = OpenBytes(m.bytes);
    ASSERT_EQ(o->status, kMp4Ok);
    const Mp4MovieInfo& info = o->parser.GetMovieInfo();
    ASSERT_GE(info.trackCount, 1);
    for (int32_t t = 0; t < info.trackCount; ++t) {
        const Mp4TrackInfo& track = info.tracks[size_t(t)];
        // The same number t picks the parser's track and ffprobe's stream, so the comparison also
        // requires both to list the tracks in the same order.
        auto facts = ProbeStream(m.dir, m.name, t);
        if (track.isVideo) {
            EXPECT_EQ(std::to_string(track.video.width), facts["width"]);
            EXPECT_EQ(std::to_string(track.video.height), facts["height"]);
            EXPECT_NE(track.typeFlags, 0u);
        }
        else if (track.isAudio) {
            EXPECT_EQ(std::to_string(track.audio.sampleRate), facts["sample_rate"]);
            EXPECT_EQ(std::to_string(track.audio.channels), facts["channels"]);
            EXPECT_TRUE(track.IsKnownAudio()) << std::hex << track.typeFlags;
        }
        // The expected codec works only as a switch: any value but 0 demands that the first track
        // has type flags, and the value itself is not compared.
        if (t == 0 && expectedCodec != 0) { EXPECT_NE(track.typeFlags, 0u); }
        const std::vector<Packet> packets = ProbePackets(m.dir, m.name, t);
        const int64_t n = o->parser.GetSampleCount(t);
        if (track.isAudio && n < int64_t(packets.size())) {
            // PCM-like audio is indexed a chunk per entry where ffprobe cuts chunks into
            // packets: each entry covers whole packets, starting where one starts.
            size_t k = 0;
            // k runs on through the packets across all entries. If an entry has 4096 bytes and the
            // packets 2048 each, it takes two packets, and the next entry must start at the third.
            for (int64_t i = 0; i < n; ++i) {
                const Mp4SampleEntry* e = o->parser.GetSample(t, i);
                ASSERT_LT(k, packets.size());
                ASSERT_EQ(e->offset, packets[k].pos) << i;
                ASSERT_NEAR(e->time, packets[k].pts, 1e-4) << i;
                int64_t covered = 0;
                while (k < packets.size() && covered < e->size) covered += packets[k++].size;
                // The sum may overshoot when a packet reaches across the end of an entry, and this
                // equality catches that as well as a shortfall.
                ASSERT_EQ(covered, e->size) << i;
            }
            // No packet may be left over, or the index would have missed the end of the track.
            EXPECT_EQ(k, packets.size());
            continue;
        }
        ASSERT_EQ(n, int64_t(packets.size())) << "track " << t;
        for (size_t i = 0; i < packets.size(); ++i) {
            const Mp4SampleEntry* e = o->parser.GetSample(t, int64_t(i));
            ASSERT_EQ(e->offset, packets[i].pos) << i;
            ASSERT_EQ(e->size, packets[i].size) << i;
            // The tolerance is there because ffprobe prints its times as rounded decimals, while
            // the index holds computed seconds.
            if (withTimes) { ASSERT_NEAR(e->time, packets[i].pts, 1e-4) << i; }
            if (track.isVideo) { ASSERT_EQ(e->sync != 0, packets[i].key) << i; }
        }
    }
}

TEST(Mp4Parser, IndexesFilesFfmpegWritesAsFfprobeSeesThem)
{
    const struct {
        const char* name;
        std::string args;
    } cases[] = {
        {"h264aac.mp4", std::string(kVideo) + kAudio + "-c:v libx264 -bf 2 -g 12 -c:a aac -shortest"},
        {"twos.mov", std::string(kAudio) + "-c:a pcm_s16be"},
        {"sowt.mov", std::string(kAudio) + "-c:a pcm_s16le -ac 2"},
        {"in24.mov", std::string(kAudio) + "-c:a pcm_s24be"},
        {"in32.mov", std::string(kAudio) + "-c:a pcm_s32be"},
        {"fl32.mov", std::string(kAudio) + "-c:a pcm_f32be"},
        {"fl64.mov", std::string(kAudio) + "-c:a pcm_f64be"},
        {"raw.mov", std::string(kAudio) + "-c:a pcm_u8"},
        {"alaw.mov", std::string(kAudio) + "-c:a pcm_alaw"},
        {"ulaw.mov", std::string(kAudio) + "-c:a pcm_mulaw"},
        {"ima4.mov", std::string(kAudio) + "-c:a adpcm_ima_qt"},
        {"msadpcm.mov", std::string(kAudio) + "-c:a adpcm_ms"},
        {"mjpeg.mov", std::string(kVideo) + "-c:v mjpeg"},
        {"qtrle.mov", std::string(kVideo) + "-c:v qtrle"},
        {"png.mov", std::string(kVideo) + "-c:v png"},
        {"cinepak.mov", std::string(kVideo) + "-c:v cinepak"},
        {"mpeg4.mp4", std::string(kVideo) + "-c:v mpeg4 -bf 1"},
    };
    for (const auto& c : cases) {
        auto m = Make(c.name, c.args);
        CheckAgainstProbe(*m, 1, true);
    }
}

TEST(Mp4Parser, CodecsAndStreamTypes)
{
    const struct {
        const char* name;
        std::string args;
        uint32_t typeFlags;
        int32_t streamType;
    } cases[] = {
        {"raw.mov", std::string(kAudio) + "-c:a pcm_u8", 0x0FFF0000, 1917},
        {"rawvideo.mov", std::string(kVideo) + "-c:v rawvideo -pix_fmt rgb24", 0xFFFF, 0x60006},
        {"aac.m4a", std::string(kAudio) + "-c:a aac", 0x00080000, 2065},
        {"h264.mp4", std::string(kVideo) + "-c:v libx264", 32, 384},
        {"mpeg4.mp4", std::string(kVideo) + "-c:v mpeg4", 4, 20},
        {"alac.mov", std::string(kAudio) + "-c:a alac", 0x0FFF0000, 1925},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = Make(c.name, c.args);
        auto o = OpenBytes(m->bytes);
        ASSERT_EQ(o->status, kMp4Ok);
        const Mp4TrackInfo& t = o->parser.GetMovieInfo().tracks[0];
        EXPECT_EQ(t.typeFlags, c.typeFlags);
        EXPECT_EQ(t.isAudio ? t.audio.streamType : t.video.streamType, c.streamType);
        if (std::string(c.name) == "alac.mov") { EXPECT_EQ(t.config.size(), 24u); }  // the inner "alac" minus version and flags
        if (std::string(c.name) == "h264.mp4") { EXPECT_EQ(t.video.profileHint, 8); }
    }
}

TEST(Mp4Parser, BoxWalkVariants)
{
    auto plain = Make("a.mp4", std::string(kVideo) + kAudio + "-c:v libx264 -c:a aac -shortest");
    auto fast = Make("b.mp4", std::string(kVideo) + kAudio + "-c:v libx264 -c:a aac -shortest -movflags faststart");
    // Makes sure the two files really differ in layout, with the movie box before the media data
    // in one and after it in the other. Otherwise the loop below could test the same order twice.
    ASSERT_LT(BoxesOf(fast->bytes, "moov")[0].start, BoxesOf(fast->bytes, "mdat")[0].start);
    ASSERT_GT(BoxesOf(plain->bytes, "moov")[0].start, BoxesOf(plain->bytes, "mdat")[0].start);
    for (Made* m : {plain.get(), fast.get()}) {
        auto o = OpenBytes(m->bytes);
        EXPECT_EQ(o->status, kMp4Ok);
        EXPECT_EQ(o->parser.GetMovieInfo().flags, 3u);
    }

    // The 8-byte "free" + "mdat" header become one 16-byte large-size header: offsets are unchanged.
    {
        Bytes b = plain->bytes;
        // The movie box comes last in this file, so the first three entries of the list are
        // top-level boxes and none of them is a child.
        const std::vector<BoxAt> top = Boxes(b);
        ASSERT_EQ(top[2].type, "mdat");
        const BoxAt wide = top[1], mdat = top[2];
        // The box before "mdat" must be exactly 8 bytes long. Its 8 bytes and the 8 of the "mdat"
        // header then give the 16 that a large-size header needs.
        ASSERT_EQ(wide.start + 8, mdat.start);
        // The new box starts 8 bytes earlier and ends at the same place, so an "mdat" of 1000
        // bytes becomes one of 1008.
        const uint64_t size = mdat.size + 8;
        PutBe32(b, wide.start, 1);
        std::memcpy(&b[wide.start + 4], "mdat", 4);
        PutBe32(b, wide.start + 8, uint32_t(size >> 32));
        PutBe32(b, wide.start + 12, uint32_t(size));
        auto o = OpenBytes(b);
        ASSERT_EQ(o->status, kMp4Ok);
        EXPECT_EQ(ReadAll(o->parser), ReadAll(OpenBytes(plain->bytes)->parser));
    }
    // Size 0 at the top level before the movie: not a usable file.
    {
        Bytes b = plain->bytes;
        PutBe32(b, BoxesOf(b, "mdat")[0].start, 0);
        EXPECT_EQ(OpenBytes(b)->status, kMp4NotUsable);
    }
    // Upper-case format codes choose the same readers.
    {
        Bytes b = plain->bytes;
        for (const char* code : {"avc1", "mp4a"}) {
            // The video input is given first, so its "stsd" is the first one and the audio track's
            // the second. The code sits 20 bytes in: 8 of box header, 4 of version and flags, 4 of
            // entry count and 4 of entry size.
            const BoxAt stsd = BoxesOf(b, "stsd")[std::string(code) == "avc1" ? 0 : 1];
            ASSERT_EQ(std::memcmp(&b[stsd.start + 20], code, 4), 0);
            for (int i = 0; i < 4; ++i) b[stsd.start + 20 + i] = uint8_t(std::toupper(code[i]));
        }
        auto o = OpenBytes(b);
        auto p = OpenBytes(plain->bytes);
        ASSERT_EQ(o->status, kMp4Ok);
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(o->parser.GetMovieInfo().tracks[t].typeFlags, p->parser.GetMovieInfo().tracks[t].typeFlags);
            EXPECT_EQ(o->parser.GetMovieInfo().tracks[t].config, p->parser.GetMovieInfo().tracks[t].config);
        }
    }
    // A compressed movie header made here from ffmpeg's "moov".
    {
        const Bytes& src = fast->bytes;
        const BoxAt moov = BoxesOf(src, "moov")[0];
        // compressBound gives the worst case, so compress cannot run out of room. It then
        // overwrites packedSize with the length really used, and the buffer is cut to that.
        uLongf packedSize = compressBound(moov.size);
        Bytes packed(packedSize);
        ASSERT_EQ(compress(packed.data(), &packedSize, &src[moov.start], moov.size), Z_OK);
        packed.resize(packedSize);
        // These 32 bytes are the "cmov" header (8), a whole "dcom" box naming zlib (12), and the
        // "cmvd" header with the unpacked length (12). The packed bytes follow, so the sizes of
        // "cmov" and "cmvd" must both count them.
        Bytes cmov(8 + 12 + 12);
        PutBe32(cmov, 0, uint32_t(cmov.size() + packed.size()));
        std::memcpy(&cmov[4], "cmov", 4);
        PutBe32(cmov, 8, 12);
        std::memcpy(&cmov[12], "dcomzlib", 8);
        PutBe32(cmov, 20, uint32_t(12 + packed.size()));
        std::memcpy(&cmov[24], "cmvd", 4);
        PutBe32(cmov, 28, uint32_t(moov.size));
        cmov.insert(cmov.end(), packed.begin(), packed.end());
        // moov(cmov) + padding "free" so that every offset stays put.
        Bytes b(src.begin(), src.begin() + long(moov.start));
        Bytes outer(8);
        PutBe32(outer, 0, uint32_t(8 + cmov.size()));
        std::memcpy(&outer[4], "moov", 4);
        outer.insert(outer.end(), cmov.begin(), cmov.end());
        // The padding needs an 8-byte header of its own, so the packed movie must be smaller than
        // the original by more than that.
        ASSERT_LT(outer.size() + 8, moov.size);
        // Fills exactly what the packing saved: a movie of 3000 bytes packed to 1200 gets a pad of
        // 1800. The chunk offsets inside the packed movie count from the start of the file and
        // would point to the wrong data if "mdat" moved.
        Bytes pad(moov.size - outer.size());
        PutBe32(pad, 0, uint32_t(pad.size()));
        std::memcpy(&pad[4], "free", 4);
        b.insert(b.end(), outer.begin(), outer.end());
        b.insert(b.end(), pad.begin(), pad.end());
        b.insert(b.end(), src.begin() + long(moov.start + moov.size), src.end());
        auto o = OpenBytes(b);
        ASSERT_EQ(o->status, kMp4Ok);
        ASSERT_EQ(o->parser.GetMovieInfo().trackCount, 2);
        auto p = OpenBytes(src);
        for (int t = 0; t < 2; ++t) {
            ASSERT_EQ(o->parser.GetSampleCount(t), p->parser.GetSampleCount(t));
            EXPECT_EQ(o->parser.GetSample(t, 5)->offset, p->parser.GetSample(t, 5)->offset);
        }
        // A declared size beyond the cap is ignored like an inflate error.
        PutBe32(b, moov.start + 8 + 12 + 12 + 4, 0xFFFFFFF0u);
        auto big = OpenBytes(b);
        EXPECT_EQ(big->parser.GetMovieInfo().trackCount, 0);
    }
}

TEST(Mp4Parser, PixelAspectAndBlockAlign)
{
    auto m = Make("sar.mov", std::string(kVideo) + "-vf setsar=10/11 -c:v mjpeg");
    auto o = OpenBytes(m->bytes);
    ASSERT_EQ(o->status, kMp4Ok);
    EXPECT_EQ(o->parser.GetMovieInfo().tracks[0].video.aspectX, 10);
    EXPECT_EQ(o->parser.GetMovieInfo().tracks[0].video.aspectY, 11);
    auto a = Make("ms.mov", std::string(kAudio) + "-c:a adpcm_ms");
    // ffprobe's packets of MS ADPCM are its blocks.
    EXPECT_EQ(OpenBytes(a->bytes)->parser.GetBlockAlign(), ProbePackets(a->dir, "ms.mov", 0).at(0).size);
}

TEST(Mp4Parser, TwentyFiveTracksAtMost)
{
    // Tests both sides of the limit. One track too many fails the whole file; the parser does not
    // open it with the first 25.
    for (int tracks : {25, 26}) {
        std::string args = "-f lavfi -i sine=duration=0.2:sample_rate=8000";
        // Mapping the same input stream again adds another output track, so one sine source is
        // enough for any number of them.
        for (int i = 0; i < tracks; ++i) args += " -map 0:a";
        auto m = Make("many.mov", args + " -c:a pcm_s16be");
        EXPECT_EQ(OpenBytes(m->bytes)->status, tracks == 25 ? kMp4Ok : kMp4Failed) << tracks;
    }
}

TEST(Mp4Parser, OrientationFromTheTrackMatrix)
{
    const struct {
        int w, h;
        int32_t a, b, c, d, tx, ty;
        float rotation;
        int mirror, invert;
        bool result;
        const char* probe;  // ffprobe's rotation, "" for none, null when not compared
        // The last matrix value, which scales the others; rows that leave it out get 1.0. With -(1
        // << 30) the identity matrix changes sign on both axes, which is why that row expects 180
        // degrees.
        int32_t divisor = 1 << 30;  // 2.30
    } cases[] = {
        {320, 240, 0, 1, -1, 0, 240, 0, 90, 0, 0, true, "-90"},
        {320, 240, 0, -1, 1, 0, 0, 320, 270, 0, 0, true, "90"},
        {320, 240, -1, 0, 0, -1, 320, 240, 180, 0, 0, true, "-180"},
        {1920, 800, 0, 1, -1, 0, 800, 0, 90, 0, 0, true, "-90"},
        {320, 240, -1, 0, 0, 1, 320, 0, 0, 1, 0, true, ""},
        {320, 240, 1, 0, 0, -1, 0, 240, 0, 0, 1, true, ""},
        {320, 240, 1, 0, 0, 1, 0, 0, 0, 0, 0, false, ""},
        // x and y exchanged: a quarter turn and a mirror, whichever way round
        {320, 240, 0, 1, 1, 0, 0, 0, 90, 1, 0, true, nullptr},
        {320, 240, 0, -1, -1, 0, 240, 320, 270, 1, 0, true, nullptr},
        // a skew or a stretch along one axis is no orientation
        {320, 240, 1, 1, 0, 1, 0, 0, 0, 0, 0, false, nullptr},
        {320, 240, 1, 0, 0, 3, 0, 0, 0, 0, 0, false, nullptr},
        // damaged divisors: the tiniest one only scales, none at all is no orientation
        {320, 240, -1, 0, 0, -1, 320, 240, 180, 0, 0, true, nullptr, 1},
        {320, 240, 1, 0, 0, 1, 0, 0, 0, 0, 0, false, nullptr, 1},
        {320, 240, 0, 1, -1, 0, 240, 0, 0, 0, 0, false, nullptr, 0},
        {320, 240, 1, 0, 0, 1, 0, 0, 180, 0, 0, true, nullptr, -(1 << 30)},
    };
    // One encoded file per width, shared by the rows. Width alone is enough as a key because each
    // width in the table goes with a single height.
    std::map<int, std::unique_ptr<Made>> made;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " rotation " + std::to_string(c.rotation));
        std::unique_ptr<Made>& m = made[c.w];
        if (!m) m = Make("o.mp4", "-f lavfi -i testsrc=size=" + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                      ":rate=5:duration=0.4 -c:v libx264");
        // Every row patches a fresh copy, so no matrix value carries over from the row before.
        Bytes b = m->bytes;
        const BoxAt tkhd = BoxesOf(b, "tkhd")[0];
        // Counts past the box header (8), version and flags (4), the two times, track id, reserved
        // word and duration (20), and the reserved, layer, group and volume fields (16). The
        // matrix is thus 48 bytes in; a version 1 header has wider times and would put it further
        // on.
        const size_t matrix = tkhd.start + 8 + 4 + 20 + 16;  // version 0
        // The values are 16.16 fixed point, so -1 is stored as 0xFFFF0000 and 240 as 0x00F00000.
        // The third value of each row has a different format, 2.30, and only the last one is not
        // zero.
        const int32_t values[9] = {c.a << 16, c.b << 16, 0, c.c << 16, c.d << 16, 0, c.tx << 16, c.ty << 16, c.divisor};
        for (int i = 0; i < 9; ++i) PutBe32(b, matrix + 4 * i, uint32_t(values[i]));
        // ffprobe reads the file on disk while the parser reads b, so both must get the same
        // patched bytes.
        WriteBytes(m->dir / "o.mp4", b);
        auto o = OpenBytes(b);
        ASSERT_EQ(o->status, kMp4Ok);
        // Starts at values no row expects, so the checks below prove that GetOrientation sets all
        // three outputs even when it returns false.
        float rotation = -1;
        int mirror = -1, invert = -1;
        EXPECT_EQ(o->parser.GetOrientation(rotation, mirror, invert), c.result);
        EXPECT_EQ(rotation, c.rotation);
        EXPECT_EQ(mirror, c.mirror);
        EXPECT_EQ(invert, c.invert);
        // Only plain rotations are compared. ffprobe gives the angle with the opposite sense, so
        // the parser's 90 stands beside "-90" and its 270 beside "90".
        if (c.probe && c.mirror == 0 && c.invert == 0) {
            const std::string out = ToolOutput("ffprobe -v error -select_streams v -show_entries stream_side_data=rotation -of csv=p=0 " +
                                               m->dir.Quoted("o.mp4"));
            EXPECT_EQ(out.substr(0, out.find_first_of(",\n")), c.probe);
        }
    }
}

TEST(Mp4Parser, AudioSpecificConfig)
{
    const struct {
        Bytes bytes;
        int32_t objectType, rate, channels;
        bool sbr;
    } cases[] = {
        {{0x12, 0x10}, 2, 44100, 2, false},                     // LC, index 4, stereo
        {{0x2B, 0x92, 0x08, 0x00}, 2, 44100, 2, true},          // object type 5: 22050 core, 44100 extension
        {{0x17, 0x80, 0x01, 0xF4, 0x08}, 2, 1000, 1, false},  // index 15: explicit 1000 Hz, mono
    };
    // The fields are packed bits: 5 of object type, 4 of rate index, 4 of channels. 0x12 0x10
    // splits into 00010, 0100, 0010, which is type 2, index 4, 2 channels. Index 15 puts a 24-bit
    // rate before the channels, here 1000. Object type 5 is followed by the extension's rate index
    // and then the core's object type, which is the 2 expected.
    for (const auto& c : cases) {
        AacConfigInfo info;
        ASSERT_TRUE(AacConfig_Parse(c.bytes.data(), int32_t(c.bytes.size()), info));
        EXPECT_EQ(info.objectType, c.objectType);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.sbr, c.sbr);
    }
    AacConfigInfo info;
    // One byte holds the object type and just three of the four index bits, so it must be refused
    // and not filled up with guessed bits.
    EXPECT_FALSE(AacConfig_Parse(Bytes{0x12}.data(), 1, info));
}

// Start-code H.264 samples, one file.
Bytes ReadStream(CMp4Parser& p, int32_t track, std::vector<CXBuffer*>* keep = nullptr)
{
    Bytes out;
    // Reads from wherever the track stands until null, so a caller who wants the whole track must
    // not have read from it before.
    while (CXBuffer* s = p.ReadSample(track)) {
        out.insert(out.end(), s->GetValidData(), s->GetValidData() + s->GetLength());
        // With a list given, the samples stay unreleased and the caller must release each one;
        // without it they are released here.
        if (keep) keep->push_back(s);
        else s->Release();
    }
    return out;
}

// Takes the byte after a three-byte start code, whose low five bits are the H.264 NAL type: 0x67
// gives 7, a sequence parameter set. A sample too short to have that byte gives -1, which is no
// NAL type.
int NalType(const CXBuffer* s) { return s->GetLength() > 3 ? s->GetValidData()[3] & 0x1F : -1; }

// Keeps only the last column of the framemd5 output, the hash. The times are dropped because a
// bare H.264 stream does not carry the ones from the MP4 file.
std::vector<std::string> FrameHashes(const std::string& command)
{
    std::istringstream in(ToolOutput(command));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
    return out;
}

TEST(Mp4SampleIndex, SeekReadAndStartCodes)
{
    auto m = Make("v.mp4", std::string(kVideo) + "-c:v libx264 -bf 2 -g 12");
    auto o = OpenBytes(m->bytes);
    ASSERT_EQ(o->status, kMp4Ok);
    CMp4Parser& p = o->parser;
    const int64_t n = p.GetSampleCount(0);
    ASSERT_EQ(n, 50);
    // Ordered by decode time, delivered with presentation times.
    bool reordered = false;
    for (int64_t i = 1; i < n; ++i) {
        ASSERT_LT(p.GetSample(0, i - 1)->decodeTime, p.GetSample(0, i)->decodeTime);
        // At least one frame must be shown before its predecessor in decode order. Without
        // B-frames the checks on presentation times further down would prove little.
        reordered |= p.GetSample(0, i)->time < p.GetSample(0, i - 1)->time;
    }
    EXPECT_TRUE(reordered);

    // Parameter sets before the first sample and after every seek, never in between.
    std::vector<CXBuffer*> samples;
    const Bytes stream = ReadStream(p, 0, &samples);
    ASSERT_EQ(int64_t(samples.size()), n);
    EXPECT_EQ(NalType(samples[0]), 7);
    EXPECT_NE(NalType(samples[1]), 7);
    // Delivered at the edit list's presentation times: the B-frame delay taken off, as ffprobe has them.
    const double shift = p.GetMovieInfo().tracks[0].timeShift;
    // Two frames of 1/25 s, or 0.08 s. The first frame is stored at 0.08, and adding the shift
    // brings it to 0.
    EXPECT_NEAR(shift, -2.0 / 25, 1e-9);
    EXPECT_EQ(p.GetMovieInfo().tracks[0].startTime, 0.0);
    EXPECT_EQ(samples[3]->GetStartTime(), p.GetSample(0, 3)->time + shift);
    EXPECT_EQ(samples[0]->GetUserValue(), 1);
    EXPECT_EQ(samples[1]->GetUserValue(), 0);
    for (CXBuffer* s : samples) s->Release();
    WriteBytes(m->dir / "v.h264", stream);
    const auto ours = FrameHashes("ffmpeg -v error -nostdin -i " + m->dir.Quoted("v.h264") + " -f framemd5 -");
    const auto theirs = FrameHashes("ffmpeg -v error -nostdin -i " + m->dir.Quoted("v.mp4") + " -map 0:v -f framemd5 -");
    // Checking the number first keeps two failed commands, whose lists would both be empty, from
    // passing as equal.
    EXPECT_EQ(ours.size(), size_t(n));
    EXPECT_EQ(ours, theirs);

    // A seek lands on the last sync sample at or before the frame shown at x, and names
    // that frame's time.
    for (double x : {0.0, 0.5, 1.3, 1.95}) {
        SCOPED_TRACE(x);
        // Entries are in decode order, so their presentation times go up and down. The search
        // therefore has to look at all of them for the latest time not after x.
        int64_t shown = 0;
        for (int64_t i = 0; i < n; ++i)
            if (p.GetSample(0, i)->time + shift <= x + 1e-9 && p.GetSample(0, i)->time > p.GetSample(0, shown)->time) shown = i;
        // The landing is the last sync sample up to that frame in decode order, since decoding has
        // to begin there to reach it.
        int64_t expect = 0;
        for (int64_t i = 0; i <= shown; ++i)
            if (p.GetSample(0, i)->sync) expect = i;
        ASSERT_EQ(p.Seek(x), kMp4Ok);
        // The landing time is that of the shown frame, not of the sync sample: 1.3 s is frame 32,
        // so 1.28, and 1.95 s is frame 48, so 1.92. The small addend keeps a product just under a
        // whole number from being rounded down a frame.
        EXPECT_NEAR(p.GetSeekLanding(), std::floor(x * 25 + 1e-6) / 25, 1e-9);
        CXBuffer* s = p.ReadSample(0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetStartTime(), p.GetSample(0, expect)->time + shift);
        EXPECT_EQ(NalType(s), 7);
        s->Release();
        s = p.ReadSample(0);
        EXPECT_NE(NalType(s), 7);
        s->Release();
    }
    // Times before the start and past the end are refused, not clamped. After the refused seek
    // nothing is delivered, and a track number that does not exist reads as null too.
    EXPECT_EQ(p.Seek(-1), kMp4Failed);
    EXPECT_EQ(p.Seek(100), kMp4Failed);
    EXPECT_EQ(p.ReadSample(0), nullptr);
    EXPECT_EQ(p.ReadSample(7), nullptr);
}

TEST(Mp4SampleIndex, TableRules)
{
    auto m = Make("v.mp4", std::string(kVideo) + kAudio + "-c:v libx264 -bf 2 -g 12 -c:a aac -shortest");
    const BoxAt ctts = BoxesOf(m->bytes, "ctts")[0];
    // A "ctts" covering fewer samples than "stts" drops the rest.
    {
        Bytes b = m->bytes;
        ASSERT_GE(Be32(b, ctts.start + 12), 4u);
        // Entries are 8 bytes long, a sample count and an offset, starting 16 bytes in. Only the
        // entry count is lowered; the box keeps its size and the other entries stay behind as
        // unread bytes. At least 4 were required above so that something is really dropped.
        PutBe32(b, ctts.start + 12, 3);
        const uint32_t covered = Be32(b, ctts.start + 16) + Be32(b, ctts.start + 24) + Be32(b, ctts.start + 32);
        auto o = OpenBytes(b);
        ASSERT_EQ(o->status, kMp4Ok);
        EXPECT_EQ(o->parser.GetSampleCount(0), int64_t(covered));
    }
    // Of two "stsc" entries with the same first chunk the second applies.
    {
        Bytes b = m->bytes;
        const BoxAt stsc = BoxesOf(b, "stsc")[0];
        const BoxAt stco = BoxesOf(b, "stco")[0];
        ASSERT_GE(Be32(b, stsc.start + 12), 3u);
        const size_t e = stsc.start + 16;
        ASSERT_EQ(Be32(b, e), 1u);
        // An "stsc" entry has 12 bytes: first chunk, samples per chunk, description. The third
        // entry must start after chunk 2, so that chunk 2 is still governed by the patched second
        // one.
        ASSERT_GT(Be32(b, e + 24), 2u);  // the third entry starts after chunk 2
        // Once both entries start at chunk 1, that chunk holds this many samples, and the sample
        // with this index is the first of chunk 2. If it is 1, sample 0 fills chunk 1 and sample 1
        // must lie at the second "stco" offset.
        const uint32_t second = Be32(b, e + 16);
        PutBe32(b, e + 12, 1);
        auto o = OpenBytes(b);
        ASSERT_EQ(o->status, kMp4Ok);
        EXPECT_EQ(o->parser.GetSample(0, second)->offset, int64_t(Be32(b, stco.start + 20)));
        EXPECT_EQ(o->parser.GetSample(0, 0)->offset, int64_t(Be32(b, stco.start + 16)));
    }
    // Track selection keeps the first track of each wanted kind.
    {
        auto o = OpenBytes(m->bytes);
        // With this pair of arguments the video track stays on and the audio track is turned off.
        // A disabled track reads as null although it has samples, and the block align falls to 0.
        o->parser.SelectTracks(false, true);
        EXPECT_TRUE(o->parser.GetMovieInfo().tracks[0].enabled);
        EXPECT_FALSE(o->parser.GetMovieInfo().tracks[1].enabled);
        EXPECT_EQ(o->parser.ReadSample(1), nullptr);
        EXPECT_EQ(o->parser.GetBlockAlign(), 0);
    }
    // The file has two tracks, so index 2 names none and must give 0.
    EXPECT_EQ(OpenBytes(m->bytes)->parser.GetAverageBitRate(2), 0);
    EXPECT_GT(OpenBytes(m->bytes)->parser.GetAverageBitRate(1), 0);
}

TEST(Mp4SampleIndex, OneMovieFragmentAfterTheMovie)
{
    auto m = Make("f.mp4", std::string(kVideo) + "-c:v libx264 -g 12 -movflags frag_keyframe");
    const std::vector<BoxAt> moofs = BoxesOf(m->bytes, "moof");
    ASSERT_GE(moofs.size(), 2u);
    auto o = OpenBytes(m->bytes);
    ASSERT_EQ(o->status, kMp4Ok);
    const std::vector<Packet> packets = ProbePackets(m->dir, m->name, 0);
    const int64_t n = o->parser.GetSampleCount(0);
    // More than the 12 frames of one key frame interval shows that samples of a fragment were
    // added to the movie's own. Staying below ffprobe's total shows that the later fragments were
    // not.
    ASSERT_GT(n, 12);
    ASSERT_LT(n, int64_t(packets.size()));
    for (int64_t i = 0; i < n; ++i) {
        ASSERT_EQ(o->parser.GetSample(0, i)->offset, packets[size_t(i)].pos) << i;
        ASSERT_EQ(o->parser.GetSample(0, i)->size, packets[size_t(i)].size) << i;
        ASSERT_NEAR(o->parser.GetSample(0, i)->time, packets[size_t(i)].pts, 1e-4) << i;
    }
    EXPECT_EQ(ReadAll(o->parser), n);

    // Here the movie box itself describes no samples, and the fragments after it do not make up
    // for that: opening fails.
    auto empty = Make("e.mp4", std::string(kVideo) + "-c:v libx264 -g 12 -movflags frag_keyframe+empty_moov");
    EXPECT_EQ(OpenBytes(empty->bytes)->status, kMp4Failed);
}

// Damaged copies of ffmpeg's files open to a status and read to the end without a
// fault under the sanitizers, without a hang and without an unbounded allocation.
TEST(Mp4Parser, DamagedFilesFailCleanly)
{
    std::vector<std::unique_ptr<Made>> fixtures;
    fixtures.push_back(Make("a.mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 "
                                     "-c:v libx264 -bf 2 -g 5 -c:a aac -shortest"));
    fixtures.push_back(Make("b.mov", "-f lavfi -i sine=duration=0.5:sample_rate=8000 -c:a pcm_s16be"));
    fixtures.push_back(Make("c.mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v libx264 -g 3 -movflags frag_keyframe"));
    fixtures.push_back(Make("d.mov", "-f lavfi -i testsrc=size=64x48:rate=10:duration=0.5 -c:v mpeg4"));
    int opened = 0, tried = 0;
    // Each damaged copy gets its own stream and parser. The check on the status does not stop the
    // test, so the sweep goes on after an unexpected value.
    auto Try = [&](const Bytes& b) {
        auto o = OpenBytes(b);
        ++tried;
        if (o->status == kMp4Ok) {
            ++opened;
            ReadAll(o->parser);
        }
        else {
            EXPECT_TRUE(o->status == kMp4Failed || o->status == kMp4NotUsable || o->status == kMp4OutOfMemory) << o->status;
        }
    };
    const std::string counted = "stts ctts stsc stsz stco co64 stss";
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f->name);
        const Bytes& src = f->bytes;
        const std::vector<BoxAt> boxes = Boxes(src);
        for (const BoxAt& box : boxes) {
            // Cuts at the box start, after its size, after its type, in the middle and at its end.
            // A cut at the very end of the file is skipped, since it would leave the file whole.
            for (size_t cut : {box.start, box.start + 4, box.start + 8, box.start + box.size / 2, box.start + box.size})
                if (cut < src.size()) Try(Bytes(src.begin(), src.begin() + long(cut)));
            // The sizes stand for "to the end of the file", "64-bit size follows", less than a
            // header, and far past the end.
            for (uint32_t size : {0u, 1u, 7u, 0xFFFFFFFFu}) {
                Bytes b = src;
                PutBe32(b, box.start, size);
                Try(b);
                // Adds the 64-bit form, which needs 16 bytes to write into. The value 2^63 is
                // negative when read as a signed number.
                if (size == 1 && box.size >= 16) {
                    PutBe32(b, box.start + 8, 0x80000000u);
                    PutBe32(b, box.start + 12, 0);
                    Try(b);
                }
            }
            const bool isCounted = counted.find(box.type) != std::string::npos;
            // "stsz" has a common sample size in front of its count, which puts the count 4 bytes
            // further on than in the other tables.
            const size_t countAt = box.start + (box.type == "stsz" ? 16 : 12);
            if (isCounted || box.type == "trun" || box.type == "stsd") {
                // No entries, the largest unsigned and the largest signed count. Multiplied by an
                // entry size, the last two no longer fit in 32 bits.
                for (uint32_t count : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
                    Bytes b = src;
                    PutBe32(b, box.type == "trun" ? box.start + 12 : countAt, count);
                    Try(b);
                }
            }
            if (box.type == "stco" || box.type == "tfhd" || box.type == "esds" || box.type == "avcC") {
                Bytes b = src;
                // Fills the payload from byte 16 in whole words and stops inside the box, so the
                // boxes after it stay intact. Read as signed, the value is -256.
                for (size_t at = box.start + 16; at + 4 <= box.start + box.size; at += 4) PutBe32(b, at, 0xFFFFFF00u);
                Try(b);
            }
        }
        // NAL lengths that run past their sample.
        auto o = OpenBytes(src);
        // 32 is the value the codec test expects for H.264, whose samples begin with the four-byte
        // NAL length that is patched here.
        if (o->status == kMp4Ok && o->parser.GetMovieInfo().tracks[0].typeFlags == 32) {
            // One length far too big, one just past the end of the sample, and one too short,
            // after which the next length is read from the middle of the NAL.
            for (uint32_t length : {0x7FFFFFFFu, uint32_t(o->parser.GetSample(0, 0)->size + 5), 1u}) {
                Bytes b = src;
                PutBe32(b, size_t(o->parser.GetSample(0, 0)->offset), length);
                Try(b);
            }
        }
    }
    // Deeply nested boxes end without exhausting the stack.
    {
        // Each box is an 8-byte header holding all that follows, so box i is 8 * i bytes smaller
        // than the first and the last one is empty. After "moov" and "trak" the types alternate
        // between "mdia" and "minf".
        const uint32_t depth = 100000;
        Bytes b(8 * (depth + 2));
        const char* types[] = {"moov", "trak"};
        for (uint32_t i = 0; i < depth + 2; ++i) {
            PutBe32(b, 8 * i, uint32_t(b.size() - 8 * i));
            std::memcpy(&b[8 * i + 4], i < 2 ? types[i] : (i % 2 ? "minf" : "mdia"), 4);
        }
        Try(b);
    }
    // Guards the sweep itself: many copies must have been tried, and some must still have opened,
    // or ReadAll would never have run on damaged data.
    EXPECT_GT(tried, 500);
    EXPECT_GT(opened, 0);
}

// Each length prefix is replaced by a three-byte start code. In the first row 11 bytes shrink to
// 9; with one-byte lengths in the second, 5 bytes grow to 9. In the third the length 9 has one
// byte left behind it, so that NAL is dropped and the one before it kept. A zero length writes
// nothing.
TEST(NalUnits, LengthPrefixedToStartCodes)
{
    const struct {
        Bytes in;
        int32_t lengthSize;
        Bytes out;
    } cases[] = {
        {{0, 0, 0, 2, 0x65, 1, 0, 0, 0, 1, 0x41}, 4, {0, 0, 1, 0x65, 1, 0, 0, 1, 0x41}},
        {{2, 0x65, 1, 1, 0x41}, 1, {0, 0, 1, 0x65, 1, 0, 0, 1, 0x41}},  // the sample grows
        {{0, 2, 0x65, 1, 0, 9, 0x41}, 2, {0, 0, 1, 0x65, 1}},          // a length past the end stops
        {{0, 0, 0, 0, 0x65}, 4, {}},
    };
    for (const auto& c : cases) {
        CXBuffer out(2);
        Nal_LengthToStartCodes(c.in.data(), int32_t(c.in.size()), c.lengthSize, &out);
        EXPECT_EQ(Bytes(out.GetValidData(), out.GetValidData() + out.GetLength()), c.out);
    }
}

}  // namespace
}  // namespace velmor
