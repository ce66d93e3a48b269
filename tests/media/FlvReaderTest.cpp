// The FLV reader: files written by ffmpeg during the test checked against ffprobe and
// ffmpeg's decode, hand-built files for the cases encoders do not write, the script
// data reader and the stored index record.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/FileStream.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/FlvIndex.h"
#include "media/FlvReader.h"
#include "media/FlvScript.h"
#include "media/MediaReader.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

using namespace velmor;

namespace {

using Bytes = std::vector<uint8_t>;

CStr PathOf(const ToolDir& dir, const std::string& name) { return CStr((dir / name).string().c_str()); }

// Appends the low width bytes of v, highest first, and drops anything above them: 300 in two bytes
// gives 01 2C.
void PutBe(Bytes& out, uint64_t v, int width)
{
    for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// ---- AMF0 and FLV builders ---------------------------------------------------------

Bytes Text(const std::string& s)
{
    // A two-byte length and the characters, with no type byte. It serves as a member name as it
    // stands, and as a string value once a 2 is put before it.
    Bytes out;
    PutBe(out, s.size(), 2);
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

Bytes Number(double v)
{
    // Type byte 0, then the eight bytes of the double, highest first: 2.5 becomes 00 40 04 and six
    // zero bytes.
    Bytes out{0};
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    PutBe(out, bits, 8);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Member(const std::string& name, const Bytes& value) { return Cat({Text(name), value}); }

// "onMetaData" with an ECMA array of the members.
Bytes MetaData(std::initializer_list<Bytes> members)
{
    // The array's count is left at 0 whatever members follow, so a reader must go by the end
    // marker, an empty name followed by 9, and not by the count.
    Bytes out = Cat({Bytes{2}, Text("onMetaData"), Bytes{8, 0, 0, 0, 0}});
    for (const Bytes& m : members) out.insert(out.end(), m.begin(), m.end());
    out.insert(out.end(), {0, 0, 9});
    return out;
}

// Builds a file in memory, writing the header first and then one tag per call. Sizes are taken
// from the data, so damage has to be made afterwards on a copy of the bytes.
class CFlvBuilder {
public:
    // flags: 4 audio, 1 video.
    explicit CFlvBuilder(uint8_t flags, uint32_t firstPrevious = 0)
    {
        m_bytes = {'F', 'L', 'V', 1, flags};
        // The header's own length, followed below by the size of the tag before the first one,
        // which is 0 in a proper file.
        PutBe(m_bytes, 9, 4);
        PutBe(m_bytes, firstPrevious, 4);
    }
    // The position of the tag's data.
    int64_t Tag(uint8_t type, uint32_t ms, const Bytes& data)
    {
        m_bytes.push_back(type);
        PutBe(m_bytes, data.size(), 3);
        // The time is split: the low 24 bits come first and the top 8 bits follow in a byte of
        // their own. 0x01000002 is stored as 00 00 02 01.
        PutBe(m_bytes, ms & 0xFFFFFF, 3);
        m_bytes.push_back(uint8_t(ms >> 24));
        PutBe(m_bytes, 0, 3);
        const auto at = int64_t(m_bytes.size());
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        // Each tag is followed by its whole size, the 11 header bytes included.
        PutBe(m_bytes, 11 + data.size(), 4);
        return at;
    }
    const Bytes& Get() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// Keeps the file's bytes next to the reader, which is given a pointer into them. The order of the
// members matters: source is declared last and so destroyed first, while the bytes still exist.
struct BytesReader {
    explicit BytesReader(const Bytes& file) : bytes(file)
    {
        source = std::make_unique<CFlvReader>(bytes.data(), bytes.size(), ok);
    }
    Bytes bytes;
    bool ok = false;
    std::unique_ptr<CFlvReader> source;
};

// ---- outside tools -------------------------------------------------------------------

struct ProbePacket {
    bool video = false;
    double time = 0.0;
    int32_t size = 0;
    // Where the tag begins, not its payload; the comparison with the index adds the header bytes.
    int64_t position = 0;
    bool key = false;
};

std::vector<ProbePacket> ProbePackets(const ToolDir& dir, const std::string& file)
{
    // The fields are read by place: type, time, size, position, flags.
    std::istringstream in(ToolOutput("ffprobe -v error -show_entries packet=codec_type,pts_time,size,pos,flags -of csv=p=0 " +
                                     dir.Quoted(file)));
    std::vector<ProbePacket> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string type, time, size, pos, flags;
        std::getline(fields, type, ',');
        std::getline(fields, time, ',');
        std::getline(fields, size, ',');
        std::getline(fields, pos, ',');
        std::getline(fields, flags, ',');
        // A key frame has K as its first flag. Text that is not a number reads as 0.
        out.push_back({type == "video", std::atof(time.c_str()), std::atoi(size.c_str()), std::atoll(pos.c_str()),
                       !flags.empty() && flags[0] == 'K'});
    }
    return out;
}

double Probe(const ToolDir& dir, const std::string& file, const std::string& entries)
{
    // The options print bare values without names, so the first number of the output is the
    // result; empty output gives 0.
    return std::atof(ToolOutput("ffprobe -v error -of default=nw=1:nk=1 " + entries + " " + dir.Quoted(file)).c_str());
}

std::vector<std::string> FrameHashes(const std::string& command)
{
    // Lines starting with # are framemd5's header. Of the others only the part after the last
    // comma is kept, the hash, so that timestamps do not take part in the comparison.
    std::istringstream in(ToolOutput(command));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
    return out;
}

std::vector<int16_t> ReadAllAudio(CMediaReader& reader)
{
    std::vector<int16_t> pcm;
    while (CAudioBuffer* b = reader.ReadAudio()) {
        // Decoders may deliver other layouts, so each block is converted before its samples are
        // read as 16-bit pairs. The factor of 2 below relies on stereo files.
        b->ConvertLayout(kLayoutInterleaved16);
        const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
        pcm.insert(pcm.end(), s, s + size_t(b->GetValidFrames()) * 2);
        b->Release();
    }
    return pcm;
}

// Every frame's planes, packed row after row, as raw 4:2:0 video.
Bytes ReadAllFrames(CMediaReader& reader, int32_t& frames)
{
    Bytes out;
    frames = 0;
    while (CVideoBuffer* f = reader.ReadVideoFrame(100)) {
        // A converted frame is a second buffer with its own release, while a frame already in
        // 4:2:0 is used directly and must be released just once.
        CVideoBuffer* planar = f->GetPixelFormat() == kPixelYuv420 ? f : f->ConvertTo(kPixelYuv420);
        EXPECT_NE(planar, nullptr);
        if (planar) {
            for (int32_t p = 0; p < 3; ++p) {
                const VideoPlane* plane = planar->GetPlaneInfo(p);
                // Rows can be padded up to the pitch, so only the visible bytes are copied. A
                // 160x120 frame comes to 19200 + 2 * 4800 = 28800 bytes, the size ffmpeg expects
                // for each raw frame.
                const int32_t rowBytes = plane->width * plane->bitsPerPixel / 8;
                for (int32_t y = 0; y < plane->height; ++y) {
                    const uint8_t* row = plane->data + size_t(y) * size_t(plane->pitch);
                    out.insert(out.end(), row, row + rowBytes);
                }
            }
            if (planar != f) planar->Release();
        }
        f->Release();
        ++frames;
    }
    return out;
}

// n must not exceed either size. The difference is taken as int, since two 16-bit samples can lie
// 65535 apart.
int MostApart(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t n)
{
    int most = 0;
    for (size_t i = 0; i < n; ++i) most = std::max(most, std::abs(int(a[i]) - b[i]));
    return most;
}

// Looks for the start code 00 00 01 and a NAL unit whose low five bits are 7, a sequence parameter
// set; 0x67 is one such byte. Null or a very short packet gives false.
bool StartsWithSps(const CXBuffer* b)
{
    return b && b->GetLength() > 4 && b->GetValidData()[0] == 0 && b->GetValidData()[1] == 0 &&
           b->GetValidData()[2] == 1 && (b->GetValidData()[3] & 0x1F) == 7;
}

// At 25 frames a second, the two-second files below hold 50 frames.
const std::string kVideoIn = "-f lavfi -i testsrc=size=160x120:rate=25 ";
const std::string kAudioIn = "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 ";

}  // namespace

TEST(FlvScript, MetaDataValuesAndDamagedScripts)
{
    const Bytes longText(300, 'x');
    // A string of 300 characters, used as a member's value to check where the walk stops.
    const Bytes longString = Cat({Bytes{2}, Text(std::string(300, 'x'))});
    // A valid duration, then 100000 arrays each holding the next and none closed. Recursion
    // without a limit could use up the stack here; the duration read before them must survive.
    Bytes deep = Cat({Bytes{2}, Text("onMetaData"), Bytes{8, 0, 0, 0, 0}, Member("duration", Number(3.0)), Text("deep")});
    for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {10, 0, 0, 0, 1});
    Bytes cutNumber = MetaData({Member("duration", Number(5)), Member("width", Number(320))});
    // Takes off the 3-byte end marker and 5 of the 8 bytes of the width, so the width cannot be
    // read while the duration before it can.
    cutNumber.resize(cutNumber.size() - 8);
    // The read field tells whether the script counts as metadata, not whether it is whole: cut or
    // overly deep scripts still give true and keep the values found before the damage. Sizes round
    // to the nearest whole number, 639.6 to 640 and 480.4 to 480, while NaN and 1e300 leave 0.
    struct Case {
        const char* what;
        Bytes script;
        bool read;
        double duration;
        int32_t width;
        int32_t height;
        float frameRate;
    } cases[] = {
        {"plain", MetaData({Member("duration", Number(2.5)), Member("width", Number(639.6)), Member("height", Number(480.4)),
                            Member("framerate", Number(29.97)), Member("encoder", Cat({Bytes{2}, Text("Lavf")}))}),
         true, 2.5, 640, 480, 29.97f},
        {"another script", Cat({Bytes{2}, Text("onCuePoint"), Bytes{8, 0, 0, 0, 0}, Member("width", Number(10)), Bytes{0, 0, 9}}),
         false, 0, 0, 0, 0},
        {"name of eleven bytes", Cat({Bytes{2}, Text("onMetaDataX"), Bytes{8, 0, 0, 0, 0}, Member("width", Number(10))}), false,
         0, 0, 0, 0},
        // Numbers below the top level and in other kinds of values are not the file's.
        {"nested", MetaData({Member("keyframes", Cat({Bytes{3}, Text("width"), Number(1), Bytes{0, 0, 9}})),
                             Member("list", Cat({Bytes{10, 0, 0, 0, 2}, Number(7), Bytes{5}})), Member("width", Number(320)),
                             Member("when", Cat({Bytes{11}, Bytes(10, 0)})), Member("height", Number(240))}),
         true, 0, 320, 240, 0},
        {"long string value ends the walk", MetaData({Member("duration", Number(4)), Member("text", longString), Member("width", Number(8))}),
         true, 4, 0, 0, 0},
        {"long member name ends the pairs",
         MetaData({Member("height", Number(90)), Member(std::string(300, 'n'), Number(1)), Member("width", Number(8))}), true, 0, 0,
         90, 0},
        {"cut inside a number", cutNumber, true, 5, 0, 0, 0},
        {"nesting far deeper than the bound", deep, true, 3.0, 0, 0, 0},
        {"empty", Bytes{}, false, 0, 0, 0, 0},
        {"unknown types are passed", MetaData({Member("odd", Bytes{0x42}), Member("width", Number(64))}), true, 0, 64, 0, 0},
        {"not a number", MetaData({Member("width", Number(std::nan(""))), Member("height", Number(1e300))}), true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so the zeros expected for values not found are the defaults and not
        // leftovers.
        FlvMetaValues v;
        EXPECT_EQ(FlvScript_ReadMetaData(c.script.data(), c.script.size(), v), c.read);
        EXPECT_EQ(v.duration, c.duration);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        EXPECT_FLOAT_EQ(v.frameRate, c.frameRate);
    }
}

TEST(FlvReader, FilesMadeByFfmpegAgreeWithFfprobeAndFfmpegDecode)
{
    // This test goes through CMediaReader, which picks the source by itself; the other reader
    // tests here construct CFlvReader directly.
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    struct Case {
        const char* file;
        std::string make;
        bool video;
        // MP3 and PCM have one byte of sound format before the payload; AAC adds a packet-type
        // byte, hence 2.
        int32_t audioOffset;  // payload start after the tag's data start
    } cases[] = {
        {"h263.flv", kVideoIn + kAudioIn + "-t 2 -c:v flv1 -g 10 -c:a libmp3lame", true, 1},
        {"avc.flv", kVideoIn + kAudioIn + "-t 2 -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -c:a aac", true, 2},
        {"pcm.flv", kAudioIn + "-t 1 -c:a pcm_s16le", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Ffmpeg(c.make + " " + dir.Quoted(c.file)));
        bool ok = false;
        CMediaReader reader(PathOf(dir, c.file), ok);
        ASSERT_TRUE(ok);
        // The cast proves that the media reader chose the FLV reader. The pointer is borrowed from
        // reader and not released here.
        auto* flv = dynamic_cast<CFlvReader*>(reader.GetSource());
        ASSERT_NE(flv, nullptr);
        EXPECT_EQ(flv->IsFallback(), 0);
        const FlvFileIndex& index = flv->GetIndex();

        // Stream facts.
        const std::string a = "-select_streams a -show_entries stream=";
        const std::string v = "-select_streams v -show_entries stream=";
        const CAudioFormat& af = flv->GetAudioFormat();
        EXPECT_EQ(af.GetSampleRate(), int32_t(Probe(dir, c.file, a + "sample_rate")));
        EXPECT_EQ(af.GetChannels(), int32_t(Probe(dir, c.file, a + "channels")));
        const double duration = Probe(dir, c.file, "-show_entries format=duration");
        // Durations run to the last payload's start.
        EXPECT_NEAR(af.GetDuration(), duration, 0.05);
        EXPECT_TRUE(flv->CanOpenStream(kStreamAudio));
        EXPECT_EQ(flv->CanOpenStream(kStreamVideo), c.video);
        if (c.video) {
            const CVideoFormat& vf = flv->GetVideoFormat();
            EXPECT_EQ(vf.GetWidth(), int32_t(Probe(dir, c.file, v + "width")));
            EXPECT_EQ(vf.GetHeight(), int32_t(Probe(dir, c.file, v + "height")));
            EXPECT_FLOAT_EQ(vf.GetFrameRate(), 25.0f);
            EXPECT_NEAR(vf.GetDuration(), duration, 0.05);
            EXPECT_GT(vf.GetBitRate(), 0);
        }
        EXPECT_GT(af.GetBitRate(), 0);

        // The index against ffprobe's packets.
        const std::vector<ProbePacket> packets = ProbePackets(dir, c.file);
        // ffprobe lists both streams interleaved while the index keeps a list for each, so each
        // stream needs its own position.
        size_t audio = 0, video = 0;
        for (const ProbePacket& p : packets) {
            // AVC puts a packet type and a three-byte composition time after the codec byte, which
            // makes 5 bytes before the payload instead of 1.
            const bool avc = p.video && index.videoCodec == kFlvVideoAvc;
            const std::vector<FlvTagEntry>& entries = p.video ? index.video : index.audio;
            size_t& at = p.video ? video : audio;
            ASSERT_LT(at, entries.size());
            const FlvTagEntry& e = entries[at++];
            // ffprobe gives the tag's start, and the index the payload's. An AAC tag at 1000 has
            // its payload at 1000 + 11 + 2 = 1013.
            EXPECT_EQ(e.position, p.position + 11 + (p.video ? (avc ? 5 : 1) : c.audioOffset));
            EXPECT_EQ(e.size, p.size);
            EXPECT_NEAR(e.time, p.time, 1e-9);
            if (p.video) {
                EXPECT_EQ(e.frameType == kFlvKeyFrame, p.key);
            }
        }
        // The loop has shown that no packet is missing from the index; equal counts show that it
        // holds no extra ones.
        EXPECT_EQ(audio, index.audio.size());
        EXPECT_EQ(video, index.video.size());

        // Audio as ffmpeg decodes it to 16 bits.
        ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(c.file) + " -map 0:a -f s16le " + dir.Quoted("ref.pcm")));
        const Bytes raw = ReadBytes(dir / "ref.pcm");
        std::vector<int16_t> reference(raw.size() / 2);
        // The little-endian bytes are taken over as they lie, which gives the right samples on a
        // little-endian host.
        std::memcpy(reference.data(), raw.data(), reference.size() * 2);
        ASSERT_EQ(reader.OpenAudio(), 1);
        const std::vector<int16_t> pcm = ReadAllAudio(reader);
        EXPECT_EQ(pcm.size(), reference.size());
        // One step of difference is allowed for rounding to 16 bits. The shorter length bounds the
        // comparison, since a size mismatch above does not stop the test.
        EXPECT_LE(MostApart(pcm, reference, std::min(pcm.size(), reference.size())), 1);

        // Frames hash as ffmpeg's do.
        if (c.video) {
            ASSERT_EQ(reader.OpenVideo(CPointV(0, 0), 0, 0), 1);
            int32_t frames = 0;
            WriteBytes(dir / "ours.yuv", ReadAllFrames(reader, frames));
            // The planes are passed back through ffmpeg as raw video, so both lists come from the
            // same hash over the same pixel format.
            const auto ours = FrameHashes("ffmpeg -v error -nostdin -f rawvideo -pix_fmt yuv420p -s 160x120 -i " +
                                          dir.Quoted("ours.yuv") + " -f framemd5 -");
            const auto theirs =
                FrameHashes("ffmpeg -v error -nostdin -i " + dir.Quoted(c.file) + " -map 0:v -pix_fmt yuv420p -f framemd5 -");
            EXPECT_EQ(frames, 50);
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST(FlvReader, AvcPacketsCarryPresentationTimesAndSeeksLandOnKeyFrames)
{
    ToolDir dir;
    // The options fix a key frame at every 15th frame, 0.6 seconds apart, and allow B-frames so
    // that decoding order differs from display order.
    ASSERT_TRUE(Ffmpeg(kVideoIn + "-t 4 -c:v libx264 -bf 3 -g 15 -keyint_min 15 -sc_threshold 0 " + dir.Quoted("v.flv")));
    bool ok = false;
    CFlvReader reader(PathOf(dir, "v.flv"), ok);
    ASSERT_TRUE(ok);
    // Reading and seeking through the FlvIndex functions moves the cursor kept in the index
    // itself, so a mutable reference is needed. It is the reader's own index, which is why
    // reader.Seek shows up in index.cursor below.
    FlvFileIndex& index = const_cast<FlvFileIndex&>(reader.GetIndex());
    ASSERT_GT(index.nalLengthSize, 0);
    bool reordered = false;
    // Entries are in file order but carry presentation times, so with B-frames some entry must
    // have an earlier time than the one before it.
    for (size_t i = 1; i < index.video.size(); ++i) reordered |= index.video[i].time < index.video[i - 1].time;
    EXPECT_TRUE(reordered);

    // Parameter sets before the first packet after the open and after each seek.
    ASSERT_TRUE(reader.OpenStream(StreamRequest{kStreamVideo, 0}));
    CXBuffer* first = FlvIndex_ReadPacket(index, kFlvVideo);
    CXBuffer* second = FlvIndex_ReadPacket(index, kFlvVideo);
    EXPECT_TRUE(StartsWithSps(first));
    EXPECT_FALSE(StartsWithSps(second));
    first->Release();
    second->Release();

    const std::vector<ProbePacket> packets = ProbePackets(dir, "v.flv");
    // Covers targets before the start, between key frames and beyond the end.
    for (double x : {-1.0, 0.0, 0.5, 0.61, 1.3, 2.0, 3.99, 100.0}) {
        SCOPED_TRACE(x);
        // ffprobe's last key frame whose presentation time is not after x.
        size_t want = 0;
        // The file has video only, so a packet's number is also its entry's number in index.video.
        // For a target before the first key frame want stays 0, and the seek must land there too.
        for (size_t i = 0; i < packets.size(); ++i)
            if (packets[i].key && packets[i].time <= x + 1e-9) want = i;
        ASSERT_TRUE(reader.Seek(x));
        EXPECT_EQ(index.cursor, int32_t(want));
        CXBuffer* p = FlvIndex_ReadPacket(index, kFlvVideo);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(StartsWithSps(p));
        EXPECT_DOUBLE_EQ(p->GetStartTime(), index.video[want].time);
        p->Release();
    }

    // Frames after a seek come from the key frame on.
    CSampleRequest request(1, 100);
    // The loop ended with a seek past the end, so this one has to move back.
    ASSERT_TRUE(reader.Seek(2.0));
    // Taken before ReadVideo, because reading packets moves the cursor.
    const double key = index.video[size_t(index.cursor)].time;
    EXPECT_LE(key, 2.0);
    // With key frames 0.6 seconds apart, the last one at or before 2.0 must lie after 1.4.
    EXPECT_GT(key, 2.0 - 0.6);
    ASSERT_TRUE(reader.ReadVideo(request));
    // The first frame handed out is the key frame itself; the reader does not decode ahead to the
    // requested 2.0.
    EXPECT_DOUBLE_EQ(request.GetResultStartTime(), key);
    EXPECT_DOUBLE_EQ(reader.GetPosition(), key);
}

TEST(FlvReader, HandBuiltFiles)
{
    const Bytes h263Frame = {0x12, 0, 0, 0x84, 0};  // key frame, Sorenson; the picture itself is not read
    // Puts the script tag, type 18, first and returns the builder so that each case can add its
    // own tags.
    auto withMeta = [](uint8_t flags, double width, double height) {
        CFlvBuilder b(flags);
        b.Tag(18, 0, MetaData({Member("width", Number(width)), Member("height", Number(height))}));
        return b;
    };

    // The header's flags, the first previous-tag size and the size of the file.
    {
        // The field before the first tag says 11 where a proper file has 0, which alone must be
        // enough to refuse it.
        CFlvBuilder refused(5, 11);
        refused.Tag(9, 0, h263Frame);
        EXPECT_FALSE(BytesReader(refused.Get()).ok);
        Bytes wrongVersion = CFlvBuilder(5).Get();
        wrongVersion[3] = 2;
        EXPECT_FALSE(BytesReader(wrongVersion).ok);
        // Four bytes end inside the 9-byte header.
        EXPECT_FALSE(BytesReader(Bytes{'F', 'L', 'V', 1}).ok);
        // A header alone opens without streams.
        BytesReader bare(CFlvBuilder(5).Get());
        ASSERT_TRUE(bare.ok);
        // The flags announce both streams, but without a tag there is nothing to open or to seek
        // in.
        EXPECT_FALSE(bare.source->CanOpenStream(kStreamAudio));
        EXPECT_FALSE(bare.source->Seek(1.0));
    }

    // Sizes from the metadata: rounded, and Sorenson beyond 7999 pixels refused.
    {
        CFlvBuilder b = withMeta(1, 639.6, 479.5);
        b.Tag(9, 0, h263Frame);
        BytesReader r(b.Get());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.source->GetVideoFormat().GetWidth(), 640);
        EXPECT_EQ(r.source->GetVideoFormat().GetHeight(), 480);
        EXPECT_TRUE(r.source->CanOpenStream(kStreamVideo));
        // The file still opens and reports the width of 8000; only opening its video stream is
        // refused.
        CFlvBuilder wide = withMeta(1, 8000, 600);
        wide.Tag(9, 0, h263Frame);
        BytesReader w(wide.Get());
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.source->GetVideoFormat().GetWidth(), 8000);
        EXPECT_FALSE(w.source->CanOpenStream(kStreamVideo));
    }

    // Audio announced but absent: no audio, a duration of 0; one tag at time 0: no bit rate.
    {
        CFlvBuilder b = withMeta(5, 320, 240);
        b.Tag(9, 0, h263Frame);
        // 0x22 is a frame that is not a key frame, in the same codec. Its start at 40 ms is the
        // whole duration, because the length of the last frame is not added.
        b.Tag(9, 40, {0x22, 0, 0, 0x84, 0});
        BytesReader r(b.Get());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.source->GetAudioFormat().GetDuration(), 0.0);
        EXPECT_FALSE(r.source->HasAudio());
        EXPECT_EQ(r.source->GetVideoFormat().GetDuration(), 0.04);
        CFlvBuilder single(4);
        // The only payload starts at 0, so the duration is 0 and leaves nothing to divide a byte
        // count by.
        single.Tag(8, 0, {0x2F, 1, 2, 3});
        BytesReader s(single.Get());
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.source->GetAudioFormat().GetBitRate(), 0);
        EXPECT_EQ(s.source->GetAudioFormat().GetDuration(), 0.0);
    }

    // AAC: the sequence header is the configuration, not an entry; raw payloads start
    // two bytes into the tag's data.
    {
        CFlvBuilder b(4);
        // In bits 00010 0111 0001 000: object type 2, rate index 7 for 22050 Hz, and channel
        // setting 1.
        const Bytes config = {0x13, 0x88};  // AAC LC, 22050 Hz, one channel
        // 0xAF itself says 44100 Hz and stereo, so the 22050 Hz and one channel expected below
        // must come from the configuration. The 0 after it marks the sequence header.
        b.Tag(8, 0, Cat({Bytes{0xAF, 0}, config}));
        const int64_t raw = b.Tag(8, 0, {0xAF, 1, 0x21, 0x10});
        b.Tag(8, 46, {0xAF, 1, 0x21, 0x10, 0x05});
        BytesReader r(b.Get());
        ASSERT_TRUE(r.ok);
        const FlvFileIndex& index = r.source->GetIndex();
        EXPECT_EQ(index.aacConfig, config);
        ASSERT_EQ(index.audio.size(), 2u);
        EXPECT_EQ(index.audio[0].position, raw + 2);
        // Four data bytes less the format byte and the packet type.
        EXPECT_EQ(index.audio[0].size, 2);
        EXPECT_EQ(r.source->GetAudioFormat().GetSampleRate(), 22050);
        EXPECT_EQ(r.source->GetAudioFormat().GetChannels(), 1);
        EXPECT_EQ(r.source->GetAudioFormat().GetCodecName().ToUtf8(), "AAC");
        // The seek takes the first of payloads sharing a time.
        FlvFileIndex& moving = const_cast<FlvFileIndex&>(index);
        // The payloads start at 0 and 0.046 seconds. 0.01 falls to the earlier one, and 5.0,
        // beyond the end, to the last.
        ASSERT_TRUE(FlvIndex_Seek(moving, kFlvAudio, 0.01));
        EXPECT_EQ(moving.cursor, 0);
        ASSERT_TRUE(FlvIndex_Seek(moving, kFlvAudio, 5.0));
        EXPECT_EQ(moving.cursor, 1);
    }

    // AVC without a configuration: nothing to read, and the read ends at once.
    {
        CFlvBuilder b = withMeta(1, 64, 64);
        // Key frames marked as ordinary AVC packets, with a zero composition time and four zero
        // payload bytes. No tag of packet type 0 is written, so the size of the NAL lengths stays
        // unknown.
        for (uint32_t i = 0; i < 200; ++i) b.Tag(9, i * 40, {0x17, 1, 0, 0, 0, 0, 0, 0, 0});
        BytesReader r(b.Get());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.source->GetIndex().video.size(), 200u);
        EXPECT_EQ(r.source->GetIndex().nalLengthSize, 0);
        FlvFileIndex& index = const_cast<FlvFileIndex&>(r.source->GetIndex());
        EXPECT_EQ(FlvIndex_ReadPacket(index, kFlvVideo), nullptr);
        // A second call must also give null, so the end state holds.
        EXPECT_EQ(FlvIndex_ReadPacket(index, kFlvVideo), nullptr);
        // Whether the stream opens is left free; if it does, the read must fail instead of running
        // on.
        if (r.source->OpenStream(StreamRequest{kStreamVideo, 0})) {
            CSampleRequest request(1, 100);
            EXPECT_FALSE(r.source->ReadVideo(request));
        }
    }

    // A tag cut off by the end of the file ends the scan; the tags before it stay.
    {
        CFlvBuilder b(4);
        b.Tag(8, 0, {0x2F, 1, 2, 3});
        b.Tag(8, 26, {0x2F, 1, 2, 3});
        Bytes cut = b.Get();
        // The second tag takes 11 + 4 + 4 = 19 bytes, so 3 bytes of its header remain.
        cut.resize(cut.size() - 16);
        BytesReader r(cut);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.source->GetIndex().audio.size(), 1u);
    }
}

TEST(FlvIndex, StoredRecordRoundTripAndDamagedRecords)
{
    ToolDir dir;
    // AVC with AAC fills both entry lists and both configurations, so the round trip has each of
    // them to compare.
    ASSERT_TRUE(Ffmpeg(kVideoIn + kAudioIn + "-t 1 -c:v libx264 -bf 2 -c:a aac " + dir.Quoted("s.flv")));
    bool ok = false;
    CFlvReader reader(PathOf(dir, "s.flv"), ok);
    ASSERT_TRUE(ok);
    const FlvFileIndex& index = reader.GetIndex();
    // Decoding needs the file's size to judge whether stored positions can be real.
    const int64_t fileSize = int64_t(ReadBytes(dir / "s.flv").size());
    Bytes record;
    ASSERT_TRUE(FlvIndex_EncodeRecord(index, record));

    // N, little-endian, then zlib's stream of a chunk N bytes long.
    const uint32_t n = record[0] | record[1] << 8 | record[2] << 16 | uint32_t(record[3]) << 24;
    Bytes chunk(n);
    // uncompress takes the room available and replaces it with the length written, which must come
    // out as N again.
    uLongf inflated = n;
    ASSERT_EQ(uncompress(chunk.data(), &inflated, record.data() + 4, uLong(record.size() - 4)), Z_OK);
    EXPECT_EQ(inflated, n);
    uint32_t magic;
    std::memcpy(&magic, chunk.data(), 4);
    EXPECT_EQ(magic, kChunkMagic);

    FlvFileIndex back;
    ASSERT_TRUE(FlvIndex_DecodeRecord(record.data(), record.size(), fileSize, back));
    ASSERT_EQ(back.audio.size(), index.audio.size());
    ASSERT_EQ(back.video.size(), index.video.size());
    // The entries are compared as raw bytes, so positions, sizes and times have to return bit for
    // bit.
    EXPECT_EQ(std::memcmp(back.video.data(), index.video.data(), index.video.size() * sizeof(FlvTagEntry)), 0);
    EXPECT_EQ(back.avcConfig, index.avcConfig);
    EXPECT_EQ(back.aacConfig, index.aacConfig);
    EXPECT_EQ(back.nalLengthSize, index.nalLengthSize);
    EXPECT_EQ(back.keyFrames, index.keyFrames);
    EXPECT_EQ(back.audioInfo.sampleRate, index.audioInfo.sampleRate);
    EXPECT_EQ(back.videoInfo.codecName.ToUtf8(), "AVC");
    EXPECT_EQ(back.videoInfo.frameRate, index.videoInfo.frameRate);

    // Damage: each refused before anything is sized from it.
    auto repack = [](Bytes body) {
        Bytes out(4 + compressBound(uLong(body.size())));
        uLongf packed = uLongf(out.size() - 4);
        compress(out.data() + 4, &packed, body.data(), uLong(body.size()));
        out.resize(4 + packed);
        const auto size = uint32_t(body.size());
        for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(size >> (8 * i));
        return out;
    };
    // Overwrites four bytes in a copy of the plain chunk, leaving the original intact for the next
    // case.
    auto patched = [&](size_t at, int32_t value) {
        Bytes body = chunk;
        std::memcpy(body.data() + at, &value, 4);
        return repack(body);
    };
    const size_t audioCount = 16 + 8;  // after the chunk header and the two codecs
    // The first audio entry begins after the four-byte count, at 28. Its position comes first and
    // its size 8 bytes later, which the patches below rely on.
    const size_t firstEntry = audioCount + 4;
    Bytes bigN = record;
    // Makes N at least 0x7F000000, about two gigabytes, which must be refused before a buffer of
    // that size is made.
    bigN[3] = 0x7F;
    Bytes shortN = record;
    // A length one off while the packed stream is intact, so only the comparison with the inflated
    // length can catch it.
    shortN[0] = uint8_t(shortN[0] - 1);
    Bytes wrongMagic = chunk;
    wrongMagic[0] ^= 1;
    // Some cases damage the packed form and others the contents under a valid packing. The smaller
    // file uses the undamaged record and changes only the size it is judged against.
    struct Case {
        const char* what;
        Bytes bytes;
        int64_t fileSize;
    } cases[] = {
        {"empty", {}, fileSize},
        {"length far beyond the file", bigN, fileSize},
        {"length not what inflates", shortN, fileSize},
        {"not zlib", Cat({Bytes(record.begin(), record.begin() + 4), Bytes(40, 0x55)}), fileSize},
        {"cut", Bytes(record.begin(), record.begin() + long(record.size() / 2)), fileSize},
        {"wrong magic", repack(wrongMagic), fileSize},
        {"count beyond the bytes", patched(audioCount, 0x10000000), fileSize},
        {"negative count", patched(audioCount, -1), fileSize},
        {"entry past the file", patched(firstEntry, int32_t(fileSize + 1)), fileSize},
        {"negative size", patched(firstEntry + 8, -5), fileSize},
        {"a smaller file", record, 1000},
        {"chunk cut short", repack(Bytes(chunk.begin(), chunk.end() - 3)), fileSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh index for each case, so what is found in it afterwards was left by this decode.
        FlvFileIndex damaged;
        EXPECT_FALSE(FlvIndex_DecodeRecord(c.bytes.data(), c.bytes.size(), c.fileSize, damaged));
        // A refused record must leave no half-read lists and no codec behind, even when the damage
        // lies after parts that read well.
        EXPECT_TRUE(damaged.audio.empty());
        EXPECT_TRUE(damaged.video.empty());
        EXPECT_EQ(damaged.audioCodec, kFlvNoCodec);
    }
}
