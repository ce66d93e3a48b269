// The MP4 box writer: fixed bytes and placeholders, sample tables, the H.264, AAC and
// MPEG-4 visual preparation, and media data past 4 GiB read by ffprobe.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "EncodeHelpers.h"
#include "Mp4Layout.h"
#include "ToolRun.h"
#include "export/AacEncoder.h"
#include "export/H264Encoder.h"
#include "export/containers/AvcSampleConverter.h"
#include "export/containers/Mp4File.h"
#include "foundation/AsyncFile.h"
#include "media/AudioFormat.h"
#include "media/VideoFormat.h"

using namespace velmor;
using namespace velmor::mp4test;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// H.264 byte streams put a start code of three or four bytes before each unit. The inputs below
// mix both forms, and both must give the same samples.
const Bytes kStart3 = {0, 0, 1};
const Bytes kStart4 = {0, 0, 0, 1};
// Main profile, level 3.0, id 0 and the same with id 1; a changed set of id 0.
const Bytes kSps0 = {0x67, 0x4D, 0x40, 0x1E, 0xE9, 0x01, 0x40};
// The set's id is an Exp-Golomb number right after the level byte. 0xE9 begins with the bit 1,
// which reads as id 0, and 0x5A begins with 010, which reads as id 1.
const Bytes kSps1 = {0x67, 0x4D, 0x40, 0x1E, 0x5A, 0x01, 0x40};
const Bytes kSps0b = {0x67, 0x4D, 0x40, 0x1E, 0xE9, 0x02, 0x80};
// The low five bits of a unit's first byte are its type: 0x67 gives 7, a sequence set; 0x68 gives
// 8, a picture set; 0x6D gives 13, a sequence set extension; 0x65 gives 5, an IDR slice; 0x41
// gives 1, another slice; 0x09 gives 9, an access unit delimiter.
const Bytes kPps0 = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kSpsExt = {0x6D, 0x80, 0x40};
// The byte after the type holds the first macroblock number, a single 1 bit for 0, and then the
// slice type. In 0x88 the bits 0001000 follow, which is 7, intra.
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21, 0x7F};
// Here 0x9A carries the bits 00110 in that place, slice type 5, so this picture is predicted and
// must not be listed as a key picture.
const Bytes kSlice = {0x41, 0x9A, 0x02, 0x11};
const Bytes kAud = {0x09, 0xF0};

// MP4 samples carry a big-endian 32-bit length where the byte stream has a start code, so the five
// bytes of kIdr become 0, 0, 0, 5 and then the unit itself.
Bytes Prefixed(const Bytes& nal)
{
    const uint32_t n = uint32_t(nal.size());
    return Cat({{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}, nal});
}

// An ADTS frame of MPEG-4 AAC-LC, 44100 Hz stereo, with the payload; with crc the
// header carries its 2 check bytes.
Bytes Adts(const Bytes& payload, bool crc)
{
    // The length field counts the header too. It has 13 bits spread over three bytes: for 5
    // payload bytes without a checksum it is 12, giving 0 in the low bits of the fourth byte, 1 in
    // the fifth and 4 in the top three bits of the sixth.
    const int32_t length = int32_t(payload.size()) + (crc ? 9 : 7);
    // The lowest bit of the second byte is set when there is no checksum. The third byte holds the
    // object type less one (1 for AAC-LC) and the rate index 4 for 44100 Hz; the two channels
    // straddle the third and fourth bytes.
    Bytes h = {0xFF, uint8_t(crc ? 0xF0 : 0xF1), uint8_t(1 << 6 | 4 << 2 | 0), uint8_t(2 << 6 | length >> 11),
               uint8_t(length >> 3), uint8_t((length & 7) << 5 | 0x1F), 0xFC};
    if (crc) h.insert(h.end(), {0xAB, 0xCD});
    return Cat({h, payload});
}

// A movie file being written, together with the writer that fills it. Members are destroyed in
// reverse order, so the writer goes first, while the file object it was given still exists; keep
// file declared above mp4.
struct Sink {
    CAsyncFile file;
    std::unique_ptr<CMp4File> mp4 = std::make_unique<CMp4File>();
    fs::path path;

    // A null description leaves that track out of the movie. The checks are EXPECT rather than
    // ASSERT because a constructor can't contain the return statement that ASSERT expands to.
    Sink(const fs::path& p, const Mp4AudioDesc* audio, const Mp4VideoDesc* video, int32_t device = 0) : path(p)
    {
        EXPECT_TRUE(file.Open(CFilePathPtr(CStr(p.c_str()))));
        Mp4FileParams params;
        params.file = &file;
        params.audio = audio;
        params.video = video;
        // 77 and 30 are 0x4D and 0x1E, the same profile and level that the made-up sequence sets
        // carry.
        params.profile = 77;
        params.level = 30;
        params.deviceCompatible = device;
        EXPECT_EQ(mp4->Init(params), 1);
    }
    // Takes one encoded sample through the path an encoder uses: lock an input slot, fill it, hand
    // it back, then let the writer move it to the file. Because writing follows at once, the order
    // of Push calls is the order of the samples in the file, which the offset checks rely on.
    void Push(int32_t track, const Bytes& bytes, double time, int32_t pictureType = 0)
    {
        CMp4SampleQueue* queue = mp4->GetQueue(track);
        ASSERT_NE(queue, nullptr);
        EncodedSample s;
        ASSERT_EQ(queue->LockInput(s), CMp4SampleQueue::kOk);
        // The slot's memory belongs to the queue and has a fixed capacity, so the size is checked
        // before the copy.
        ASSERT_LE(int32_t(bytes.size()), s.capacity);
        std::memcpy(s.data, bytes.data(), bytes.size());
        s.size = int32_t(bytes.size());
        s.startTime = time;
        s.pictureType = pictureType;
        ASSERT_EQ(queue->UnlockInput(&s), CMp4SampleQueue::kOk);
        mp4->WriteTrackSamples(track, false);
    }
    // Ends the tracks before closing the writer, and closes the file before reading it back. A
    // negative track index means the movie has no such track. The whole file is loaded into
    // memory, so this suits small movies.
    Box Finish()
    {
        if (mp4->GetAudioTrack() >= 0) mp4->FinishTrack(mp4->GetAudioTrack());
        if (mp4->GetVideoTrack() >= 0) mp4->FinishTrack(mp4->GetVideoTrack());
        EXPECT_EQ(mp4->Close(), 1);
        EXPECT_FALSE(mp4->HasWriteFailed());
        EXPECT_TRUE(file.Close());
        return ParseFile(ReadBytes(path));
    }
};

Mp4AudioDesc AacDesc()
{
    Mp4AudioDesc d;
    d.channels = 2;
    d.sampleRate = 44100;
    d.bitRate = 128000;
    d.bitsPerSample = 16;
    d.streamKind = kMp4StreamAac;
    d.subtype = 1;
    return d;
}

Mp4VideoDesc VideoDesc(int32_t kind, double rate = 30.0)
{
    Mp4VideoDesc d;
    d.width = 64;
    d.height = 48;
    d.frameRate = rate;
    d.bitRate = 500000;
    d.streamKind = kind;
    d.subtype = kind == kMp4StreamH264 ? kMp4SubtypeH264 : kMp4SubtypeMpeg4Visual;
    return d;
}

// Dereferences the lookup, so the track must exist. Stbl hands back the pointer instead, which
// lets a test check that a table is absent.
const Box& Trak(const Box& file, int i) { return *file.Find({"moov", "trak[" + std::to_string(i) + "]"}); }
const Box* Stbl(const Box& file, int i, const std::string& leaf)
{
    return file.Find({"moov", "trak[" + std::to_string(i) + "]", "mdia", "minf", "stbl", leaf});
}

}  // namespace

TEST(Mp4File, FixedBytesPlaceholdersAndLayout)
{
    ToolDir dir;
    const Mp4AudioDesc audio = AacDesc();
    const Mp4VideoDesc video = VideoDesc(kMp4StreamH264);
    const Bytes aac = Adts({1, 2, 3, 4, 5}, false);
    const Bytes au = Cat({kStart4, kSps0, kStart4, kPps0, kStart3, kIdr});

    // A file whose close never ran keeps every placeholder.
    {
        // The inner scope closes the file behind the writer's back, so what is read is the state
        // before any size is patched in.
        Sink s(dir / "open.mp4", &audio, &video);
        s.Push(0, aac, 0.0);
        s.Push(1, au, 0.0, 1);
        EXPECT_TRUE(s.file.Close());
        const Bytes b = ReadBytes(s.path);
        // 54 bytes: 24 of ftyp, 16 reserved for the mdat header, 5 of audio without its ADTS
        // header, and the IDR slice as 4 length bytes plus 5. The parameter sets are not in the
        // media data.
        ASSERT_EQ(b.size(), 40u + 5 + 4 + kIdr.size());
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 24),
                  Bytes({0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'p', '4', '1', 0, 0, 0, 1, 'm', 'p', '4', '1', 'i', 's', 'o',
                         'm'}));
        // These 16 bytes leave room for either header form. A small movie turns them into an
        // 8-byte skip box and a plain mdat header at 32; one past 4 GiB uses them all for an mdat
        // header with a 64-bit size.
        EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 40), Bytes({0x78, 0x78, 0x78, 0x78, 'm', 'd', 'a', 't', 0xDE, 0xDE,
                                                               0xDE, 0xDE, 0xDE, 0xDE, 0xDE, 0xDE}));
        EXPECT_EQ(Bytes(b.begin() + 40, b.end()), Cat({{1, 2, 3, 4, 5}, Prefixed(kIdr)}));
        s.mp4.reset();  // its close meets a closed file and says so
    }

    Sink s(dir / "av.mp4", &audio, &video);
    s.Push(0, aac, 0.0);
    // Picture type 0 gives no hint of a key picture, so the stss entry expected below has to come
    // from the slice data.
    s.Push(1, au, 0.0, 0);
    s.Push(0, Adts({6, 7}, true), 1024 / 44100.0);
    // The delimiter is dropped, so this sample is 4 length bytes plus the 4 of kSlice.
    s.Push(1, Cat({kStart3, kAud, kStart3, kSlice}), 1 / 30.0, 0);
    const Box f = s.Finish();
    EXPECT_EQ(f.Types(), "ftyp skip mdat skip moov");
    EXPECT_EQ(f.children[1].offset, 24);
    EXPECT_EQ(f.children[1].size, 8);
    EXPECT_EQ(f.children[2].offset, 32);
    // 32 bytes: the header, then audio 5, video 9, audio 2 and video 8.
    EXPECT_EQ(f.children[2].size, 8 + 5 + 4 + 5 + 2 + 4 + 4);
    const Box& moov = *f.Child("moov");
    EXPECT_EQ(moov.Types(), "mvhd skip trak skip trak");
    EXPECT_EQ(moov.Child("mvhd")->U32(96), 3u);  // next track id
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(Trak(f, t).Types(), "tkhd skip mdia");
        EXPECT_EQ(Trak(f, t).Find({"mdia"})->Types(), "mdhd hdlr skip minf");
        EXPECT_EQ(Trak(f, t).Find({"tkhd"})->U32(12), uint32_t(t + 1));
        const Box& stbl = *Trak(f, t).Find({"mdia", "minf", "stbl"});
        // Audio has no stss table, since every audio sample can be decoded from; the video table
        // lists its key pictures.
        EXPECT_EQ(stbl.Types(), t == 0 ? "stsd skip stts stsc skip stsz stco" : "stsd skip stts stsc skip stsz stco skip stss");
        EXPECT_EQ(Trak(f, t).Find({"mdia", "minf"})->Types(), std::string(t ? "vmhd" : "smhd") + " dinf skip stbl");
        // 8 bytes of box header, 24 of fixed fields and a single zero byte for an empty handler
        // name.
        EXPECT_EQ(Trak(f, t).Find({"mdia", "hdlr"})->size, 33);
        EXPECT_EQ(Trak(f, t).Find({"mdia", "minf", "dinf"})->size, 36);
        // Room for exactly one entry of 12 bytes after 16 of header, version and count: all chunks
        // of a track hold one sample here, so one entry describes them all.
        EXPECT_EQ(Stbl(f, t, "stsc")->size, 28);
    }
    // Samples in delivery order, each its own chunk; sizes and offsets agree.
    EXPECT_EQ(Entries(*Stbl(f, 0, "stco")), std::vector<uint64_t>({40, 40 + 5 + 9}));
    EXPECT_EQ(Entries(*Stbl(f, 1, "stco")), std::vector<uint64_t>({45, 45 + 9 + 2}));
    // The 7-byte header of the first frame and the 9-byte one with a checksum are both gone,
    // leaving the bare payloads.
    EXPECT_EQ(Entries(*Stbl(f, 0, "stsz")), std::vector<uint64_t>({5, 2}));
    EXPECT_EQ(Entries(*Stbl(f, 1, "stsz")), std::vector<uint64_t>({9, 8}));
    // The key picture found from its slice type; the audio configuration from the ADTS
    // header: AAC-LC, 44100 Hz, stereo.
    EXPECT_EQ(Entries(*Stbl(f, 1, "stss")), std::vector<uint64_t>({1}));
    const Box& esds = *Stbl(f, 0, "stsd")->Find({"mp4a", "esds"});
    // 0x12 0x10 is the audio configuration read as bits: 00010 for AAC-LC, 0100 for 44100 Hz, 0010
    // for two channels, then three zeros. The last three bytes are the sync layer descriptor that
    // closes the box.
    EXPECT_EQ(Bytes(esds.body.end() - 5, esds.body.end()), Bytes({0x12, 0x10, 0x06, 0x01, 0x02}));
    // The offset skips version and flags (4), the ES descriptor's tag and length (5), its id and
    // flags (3) and the decoder descriptor's tag and length (5). 0x40 there means MPEG-4 audio,
    // and the next byte, 0x15, is stream type 5, audio, shifted left by two with the reserved bit
    // set.
    EXPECT_EQ(esds.body[4 + 5 + 3 + 5], 0x40);
    EXPECT_EQ(esds.body[4 + 5 + 3 + 5 + 1], 0x15);
    // One set each in the configuration; profile, compatibility and level of the SPS.
    const Box& avcC = *Stbl(f, 1, "stsd")->Find({"avc1", "avcC"});
    // 0xFF ends in the bits 11, meaning 4-byte lengths in the samples, and 0xE1 ends in 1, the
    // number of sequence sets. Each set follows a 16-bit length.
    EXPECT_EQ(avcC.body, Cat({{1, 0x4D, 0x40, 0x1E, 0xFF, 0xE1, 0, 7}, kSps0, {1, 0, 4}, kPps0}));
    EXPECT_EQ(Stbl(f, 1, "stsd")->Find({"avc1"})->Types(), "avcC");
}

TEST(Mp4File, SampleTablesAndDurations)
{
    struct Case {
        const char* name;
        std::vector<int32_t> ticks;  // decode times in 600ths
        std::vector<std::pair<uint32_t, uint32_t>> stts;
        uint32_t mediaTicks;
    };
    // A sample lasts until the next one starts, and the last gets 0. Times 0, 3, 6, 10, 13 thus
    // give 3, 3, 4, 3, 0, with equal neighbours joined. When time goes back from 10 to 5, the
    // sample gets one frame at the nominal 30 per second instead, 600 / 30 = 20 ticks, so the
    // total is 10 + 20 = 30.
    const Case cases[] = {
        {"joined runs", {0, 3, 6, 10, 13}, {{2, 3}, {1, 4}, {1, 3}, {1, 0}}, 13},
        {"even spacing", {0, 20, 40, 60}, {{3, 20}, {1, 0}}, 60},
        {"time going back", {0, 10, 5}, {{1, 10}, {1, 20}, {1, 0}}, 30},
    };
    ToolDir dir;
    for (const Case& c : cases) {
        const Mp4VideoDesc video = VideoDesc(kMp4StreamMpeg4Visual);
        Sink s(dir / "t.mp4", nullptr, &video);
        // The byte after the start code is 0x00 for the first picture, intra, and 0x40 for the
        // others, whose top bits 01 mean predicted.
        for (size_t i = 0; i < c.ticks.size(); ++i)
            s.Push(0, {0, 0, 1, 0xB6, uint8_t(i ? 0x40 : 0x00), uint8_t(i)}, c.ticks[i] / 600.0);
        const Box f = s.Finish();
        EXPECT_EQ(SttsPairs(*Stbl(f, 0, "stts")), c.stts) << c.name;
        EXPECT_EQ(Entries(*Stbl(f, 0, "stsz")).size(), c.ticks.size()) << c.name;
        // Samples one after the other in the file make one chunk.
        EXPECT_EQ(Entries(*Stbl(f, 0, "stco")).size(), 1u) << c.name;
        // Intra pictures by the two bits after the start code.
        EXPECT_EQ(Entries(*Stbl(f, 0, "stss")).size(), 1u) << c.name;
        const Box& mdhd = *Trak(f, 0).Find({"mdia", "mdhd"});
        EXPECT_EQ(mdhd.U32(12), 600u) << c.name;
        EXPECT_EQ(mdhd.U32(16), c.mediaTicks) << c.name;
        EXPECT_EQ(Trak(f, 0).Find({"tkhd"})->U32(20), c.mediaTicks) << c.name;
        EXPECT_EQ(f.Find({"moov", "mvhd"})->U32(16), c.mediaTicks) << c.name;
        EXPECT_EQ(f.Find({"moov", "mvhd"})->U32(96), 2u);
    }

    // Audio counts 44100ths whatever its rate; the track header counts 600ths.
    const Mp4AudioDesc audio = AacDesc();
    Sink s(dir / "a.m4a", &audio, nullptr);
    for (int i = 0; i < 44; ++i) s.Push(0, Adts({uint8_t(i)}, false), i * 1024 / 44100.0);
    const Box f = s.Finish();
    EXPECT_EQ(SttsPairs(*Stbl(f, 0, "stts")), (std::vector<std::pair<uint32_t, uint32_t>>{{43, 1024}, {1, 0}}));
    EXPECT_EQ(Trak(f, 0).Find({"mdia", "mdhd"})->U32(12), 44100u);
    EXPECT_EQ(Trak(f, 0).Find({"mdia", "mdhd"})->U32(16), 43u * 1024);
    // 44032 / 44100 * 600 is about 599.07, cut down to 599.
    EXPECT_EQ(Trak(f, 0).Find({"tkhd"})->U32(20), uint32_t(43 * 1024 / 44100.0 * 600));
    EXPECT_EQ(Stbl(f, 0, "stss"), nullptr);
    EXPECT_EQ(f.Find({"moov"})->Types(), "mvhd skip trak");
}

TEST(Mp4File, AvcConverterFilesParameterSetsOnce)
{
    // One converter serves all the cases, so its stored sets build up from case to case and the
    // order of the table matters.
    CAvcSampleConverter c(100, 41);
    // Works on a copy because the sample needs a writable pointer, and copies the output before
    // the next call can replace it. The lone byte 0xEE marks a refused conversion.
    auto convert = [&c](const Bytes& au) {
        EncodedSample s;
        Bytes copy = au;
        s.data = copy.data();
        s.size = int32_t(copy.size());
        s.startTime = 0.5;
        s.pictureType = 1;
        if (!c.Convert(s)) return Bytes{0xEE};
        EXPECT_EQ(c.GetOutput().startTime, 0.5);
        return Bytes(c.GetOutput().data, c.GetOutput().data + c.GetOutput().size);
    };
    // Without a sequence set the encoder's profile and level stand.
    EXPECT_EQ(c.BuildConfig(), Bytes({1, 100, 0xE0, 41, 0xFF, 0xE0, 0}));
    struct Case {
        const char* name;
        Bytes au;
        Bytes sample;
        int32_t sps, pps;
    };
    // The counts are running totals. The fourth case yields no sample yet still stores kSps1, and
    // its extension unit isn't counted; in the fifth, kSps0b takes the place of kSps0, so the
    // total stays 2, and the trailing zeros don't end up in the slice.
    const Case cases[] = {
        {"sets and IDR, 4-byte codes", Cat({kStart4, kSps0, kStart4, kPps0, kStart4, kIdr}), Prefixed(kIdr), 1, 1},
        {"repeats stored once, 3-byte codes", Cat({kStart3, kSps0, kStart3, kPps0, kStart3, kIdr}), Prefixed(kIdr), 1, 1},
        {"leading bytes, two slices", Cat({{7, 7}, kStart3, kIdr, kStart4, kSlice}), Cat({Prefixed(kIdr), Prefixed(kSlice)}), 1, 1},
        {"no slice, no sample", Cat({kStart4, kAud, kStart4, kSps1, kStart4, kSpsExt}), {0xEE}, 2, 1},
        {"changed set replaces its id", Cat({kStart4, kSps0b, kStart3, kSlice, {0, 0}}), Prefixed(kSlice), 2, 1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(convert(k.au), k.sample) << k.name;
        EXPECT_EQ(c.GetSequenceSetCount(), k.sps) << k.name;
        EXPECT_EQ(c.GetPictureSetCount(), k.pps) << k.name;
    }
    // 0xE2 announces two sequence sets, with the changed set in the first place, and profile and
    // level now come from the stored sets rather than from 100 and 41.
    EXPECT_EQ(c.BuildConfig(), Cat({{1, 0x4D, 0x40, 0x1E, 0xFF, 0xE2, 0, 7}, kSps0b, {0, 7}, kSps1, {1, 0, 4}, kPps0}));
}

TEST(Mp4File, Mpeg4ConfigurationMovesIntoTheDescriptor)
{
    ToolDir dir;
    const Mp4VideoDesc video = VideoDesc(kMp4StreamMpeg4Visual);
    // 20 bytes of visual sequence, visual object, video object and video object layer headers,
    // which a decoder needs before the first picture.
    const Bytes headers = {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x08, 0xC8};
    const Bytes vop = {0, 0, 1, 0xB6, 0x10, 0x60, 0x51};
    Sink s(dir / "v.mp4", nullptr, &video, 1);
    s.Push(0, Cat({headers, vop}), 0.0);
    s.Push(0, Cat({headers, vop}), 0.1);  // later headers stay in their samples
    const Box f = s.Finish();
    // The first sample shrinks to the 7 bytes of its picture, because its headers move to the
    // descriptor; the second keeps all 27.
    EXPECT_EQ(Entries(*Stbl(f, 0, "stsz")), std::vector<uint64_t>({vop.size(), headers.size() + vop.size()}));
    const Box& mp4v = *Stbl(f, 0, "stsd")->Find({"mp4v"});
    EXPECT_EQ(mp4v.Types(), "esds uuid");
    const Box& esds = *mp4v.Child("esds");
    // Where the decoder descriptor starts: after version and flags, the ES descriptor's tag and
    // 4-byte length, and its id and flags. From there 5 leads to the object type, 10 to the
    // maximum bit rate and 18 to the configuration itself.
    const size_t dci = 4 + 5 + 3;
    EXPECT_EQ(esds.body[dci], 0x04);
    EXPECT_EQ(esds.body[dci + 5], 0x20);
    EXPECT_EQ(esds.body[dci + 6], 0x11);
    EXPECT_EQ(Be32(esds.body, dci + 10), 500000u);
    // The length 20 is written in the long four-byte form, with 0x80 as filler in the first three
    // bytes.
    EXPECT_EQ(Bytes(esds.body.begin() + dci + 18, esds.body.end() - 3), Cat({{0x05, 0x80, 0x80, 0x80, 20}, headers}));
    EXPECT_EQ(mp4v.Child("uuid")->size, 28);
    EXPECT_EQ(mp4v.Child("uuid")->body, Bytes({0x6B, 0x68, 0x40, 0xF2, 0x5F, 0x24, 0x4F, 0xC5, 0xBA, 0x39, 0xA5, 0x1B,
                                               0xCF, 0x03, 0x23, 0xF3, 0, 0, 0, 1}));
}

TEST(Mp4File, MediaDataPastFourGiB)
{
    // Real encoded samples, so that ffprobe reads the tables of a sensible movie.
    std::vector<testenc::Sample> audio, video;
    {
        CAacEncoder aac;
        CAudioFormat format;
        format.SetDefaultPcm();
        ASSERT_EQ(aac.InitAudio(format), 1);
        for (int32_t i = 0; i < 5; ++i) {
            // The same block is offered again for as long as the encoder reports another sample,
            // since one block of 4410 frames can complete several packets of 1024.
            CAudioBuffer* block = testenc::Block(testenc::Tone(2, 44100, int64_t(i) * 4410, 4410), 2, 44100, i * 0.1);
            while (testenc::Call(aac, block, audio) == 1) {
            }
            block->Release();
        }
        // A null input drains what the encoder still holds back.
        while (testenc::Call(aac, static_cast<CAudioBuffer*>(nullptr), audio) == 1) {
        }
        CH264Encoder h264;
        CVideoFormat vf;
        vf.Set(CPointV(64, 48), 25.0f, 0, 24, kScanProgressive, 0.0);
        VideoEncoderSetup setup;
        ASSERT_EQ(h264.InitVideo(vf, setup), 1);
        for (int32_t i = 0; i < 12; ++i) {
            CVideoBuffer* frame = testenc::MakeFrame(64, 48, i, 25.0);
            testenc::Call(h264, frame, video);
            frame->Release();
        }
        while (testenc::Call(h264, static_cast<CVideoBuffer*>(nullptr), video) == 1) {
        }
    }
    ASSERT_GT(audio.size(), 20u);
    ASSERT_EQ(video.size(), 12u);

    ToolDir dir;
    const Mp4AudioDesc ad = AacDesc();
    const Mp4VideoDesc vd = VideoDesc(kMp4StreamH264, 25.0);
    Sink s(dir / "big.mp4", &ad, &vd);
    // Half of the video, then all the audio, then the other half beyond the hole: this order
    // decides the chunks checked at the end.
    for (size_t i = 0; i < 6; ++i) s.Push(1, video[i].bytes, video[i].start, video[i].pictureType);
    for (const testenc::Sample& a : audio) s.Push(0, a.bytes, a.start);
    s.mp4->FinishTrack(0);
    // A hole up to past 4 GiB, so that the rest of the video lands beyond it.
    const int64_t hole = (int64_t(1) << 32) + 4096;
    ASSERT_TRUE(s.file.Seek(hole));
    // Written past the writer, straight to the shared file. This byte sits at the hole's end, so
    // the next sample starts one byte after it.
    ASSERT_TRUE(s.file.WriteByte(0));
    for (size_t i = 6; i < video.size(); ++i) s.Push(1, video[i].bytes, video[i].start, video[i].pictureType);
    s.mp4->FinishTrack(1);
    // Closed step by step rather than through Finish, which would load more than 4 GiB into
    // memory; below, just the head and the part after the media data are read.
    ASSERT_EQ(s.mp4->Close(), 1);
    ASSERT_TRUE(s.file.Close());

    std::ifstream in(s.path, std::ios::binary);
    Bytes head(40);
    in.read(reinterpret_cast<char*>(head.data()), 40);
    // A 32-bit size of 1 tells a reader that the real size follows the box type as 64 bits.
    EXPECT_EQ(Be32(head, 24), 1u);  // the large-size form, no skip box
    EXPECT_EQ(std::string(head.begin() + 28, head.begin() + 32), "mdat");
    const uint64_t mdatSize = Be64(head, 32);
    EXPECT_GT(mdatSize, uint64_t(hole));
    // The media box starts at 24 in this form, so adding its size gives the first byte after it.
    // That is the skip box ahead of moov, as the types below show.
    const uint64_t moovAt = 24 + mdatSize;
    const uint64_t length = fs::file_size(s.path);
    ASSERT_LT(moovAt, length);
    Bytes tail(size_t(length - moovAt));
    in.seekg(std::streamoff(moovAt));
    in.read(reinterpret_cast<char*>(tail.data()), std::streamsize(tail.size()));
    Box f;
    f.children = ParseBoxes(tail, 0, tail.size(), int64_t(moovAt));
    EXPECT_EQ(f.Types(), "skip moov");
    // The audio track ended before the hole and keeps 32-bit offsets.
    ASSERT_NE(Stbl(f, 0, "stco"), nullptr);
    EXPECT_EQ(Entries(*Stbl(f, 0, "stco")).size(), 1u);
    ASSERT_NE(Stbl(f, 1, "co64"), nullptr);
    EXPECT_EQ(Stbl(f, 1, "stco"), nullptr);
    // The video in two chunks: before the audio, and past the hole.
    const std::vector<uint64_t> offsets = Entries(*Stbl(f, 1, "co64"));
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_LT(offsets[0], uint64_t(1) << 32);
    EXPECT_GT(offsets[1], uint64_t(hole));
    EXPECT_EQ(f.Find({"moov", "trak[1]", "mdia", "minf", "stbl"})->Types(),
              "stsd skip stts stsc skip stsz skip co64 skip stss");

    const std::string q = "'" + s.path.string() + "'";
    EXPECT_EQ(ToolOutput("ffprobe -v error -show_entries stream=codec_name,nb_frames -of csv=p=0 " + q),
              "aac," + std::to_string(audio.size()) + "\nh264,12\n");
    std::istringstream positions(
        ToolOutput("ffprobe -v error -select_streams v -show_entries packet=pos -of csv=p=0 " + q));
    std::vector<uint64_t> read;
    for (std::string line; std::getline(positions, line);) read.push_back(std::stoull(line));
    ASSERT_EQ(read.size(), video.size());
    // Samples 0 and 6 are the first of the two chunks, so their positions must equal the chunk
    // offsets.
    EXPECT_EQ(read[0], offsets[0]);
    EXPECT_EQ(read[6], offsets[1]);
}

// Tracks of any sample count, in one chunk or in many, read by ffprobe without an error
// and with every sample; a track that received nothing is left out of the file.
TEST(Mp4File, ChunkTablesAgreeForAnySampleCount)
{
    ToolDir dir;
    const Mp4AudioDesc audio = AacDesc();
    const Mp4VideoDesc video = VideoDesc(kMp4StreamMpeg4Visual, 25.0);
    for (const int count : {0, 1, 100, 10000})
        for (const bool interleaved : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (interleaved ? " interleaved" : " in one run"));
            Sink s(dir / "n.mp4", &audio, &video);
            // One picture goes in after audio samples 0, 10, 20 and so on: 1 for a count of 1, 10
            // for 100, 1000 for 10000. For a count of 0 the value is not used.
            const int frames = interleaved ? std::max(count / 10, 1) : 0;
            for (int i = 0; i < count; ++i) {
                s.Push(0, Adts({uint8_t(i), 0x21}, false), i * 1024 / 44100.0);
                if (interleaved && i % 10 == 0) {
                    const Bytes vop = {0, 0, 1, 0xB6, 0x10, 0x60, 0x51};
                    const Bytes headers = {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x08, 0xC8};
                    s.Push(1, i == 0 ? Cat({headers, vop}) : vop, (i / 10) / 25.0);
                }
            }
            const Box f = s.Finish();
            const std::string q = "'" + s.path.string() + "'";
            // The decoders' complaints about the made-up payloads are not the container's.
            std::istringstream lines(ToolOutput("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets "
                                                "-of csv=p=0 " + q + " 2>&1"));
            // Holds the regular packet counts as well as error lines, because the command merges
            // both streams; any complaint about the container therefore breaks the comparison.
            std::string errors;
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("[aac", 0) != 0 && line.rfind("[mpeg4", 0) != 0) errors += line + "\n";
            std::string expected;
            if (count > 0) expected += "audio," + std::to_string(count) + "\n";
            if (count > 0 && interleaved) expected += "video," + std::to_string(frames) + "\n";
            EXPECT_EQ(errors, expected);
            const size_t tracks = (count > 0 ? 1u : 0u) + (count > 0 && interleaved ? 1u : 0u);
            EXPECT_EQ(f.Find({"moov"})->Types().find("trak[" + std::to_string(tracks) + "]"), std::string::npos);
            if (count > 0) {
                // One chunk per run of the track's samples.
                const size_t runs = interleaved ? size_t(frames) + (count > 1 ? 1u : 0u) : 1u;
                // Each picture cuts the audio. With 100 samples and 10 pictures the runs are
                // sample 0, then 1 to 10 and so on up to 91 to 99, 11 in all; a single sample
                // leaves no run after its picture.
                EXPECT_EQ(Entries(*Stbl(f, 0, "stco")).size(), runs);
            }
        }
}
