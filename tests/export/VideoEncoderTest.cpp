// The video wrappers against ffprobe and ffmpeg: raw streams written from the encoded
// samples must carry the profile and level set up, every frame once and in order with
// its own times, no B pictures, and decode without a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EncodeHelpers.h"
#include "export/H264Encoder.h"
#include "export/Mpeg2Encoder.h"
#include "export/Mpeg4Encoder.h"
#include "export/RawVideoEncoder.h"
#include "media/VideoFormat.h"

using namespace velmor;
using namespace velmor::testenc;

namespace {

// Frame i is expected to run from i / 30 to (i + 1) / 30 seconds. 30 is exact in float, so the
// cast in Format loses nothing.
constexpr double kRate = 30.0;

CVideoFormat Format(int32_t w, int32_t h)
{
    CVideoFormat f;
    f.Set(CPointV(w, h), float(kRate), 0, 24, kScanProgressive, 0.0);
    return f;
}

// The deleter of FramePtr, not a picture: it hands the buffer back through Release.
struct Frame {
    void operator()(CVideoBuffer* f) const { f->Release(); }
};
using FramePtr = std::unique_ptr<CVideoBuffer, Frame>;

// Encodes count generated frames and drains; the samples in order of output.
std::vector<Sample> Encode(CEncoder& e, int32_t w, int32_t h, int32_t count, bool bottomUp = false)
{
    std::vector<Sample> out;
    for (int32_t i = 0; i < count; ++i) {
        FramePtr f(MakeFrame(w, h, i, kRate));
        if (bottomUp) f->InvertRowOrder();
        EXPECT_EQ(Call(e, f.get(), out), 1) << i;
    }
    int drains = 0;
    // A null buffer asks for what the encoder still holds: 1 means another sample came out, 0 that
    // nothing is left. The limit of 1000 turns an encoder that keeps answering 1 into a failed
    // check instead of a hang. The extra call below confirms that a drained encoder stays drained.
    while (Call(e, static_cast<CVideoBuffer*>(nullptr), out) == 1 && ++drains < 1000) {
    }
    EXPECT_LT(drains, 1000);
    EXPECT_EQ(Call(e, static_cast<CVideoBuffer*>(nullptr), out), 0);
    return out;
}

// Returns void because gtest's ASSERT macros require it. A wrong count leaves this function before
// any sample is indexed, but the calling test carries on.
void ExpectFramesInOrder(const std::vector<Sample>& samples, int32_t count)
{
    ASSERT_EQ(samples.size(), size_t(count));
    EXPECT_EQ(samples[0].pictureType, kPictureKey);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_DOUBLE_EQ(samples[size_t(i)].start, i / kRate) << i;
        EXPECT_DOUBLE_EQ(samples[size_t(i)].end, (i + 1) / kRate) << i;
        EXPECT_TRUE(samples[size_t(i)].pictureType == kPictureKey || samples[size_t(i)].pictureType == kPictureOther);
    }
}

}  // namespace

TEST(H264Encoder, DeviceFamiliesGiveTheirProfileAndLevel)
{
    // The numbers are those H.264 itself uses: profile 66 is Baseline, 77 Main and 100 High, and a
    // level is ten times its usual name, so 41 means 4.1.
    struct Case {
        int32_t family;
        int32_t profile;
        const char* profileName;
        int32_t level;  // 0: the codec's choice
    } cases[] = {
        {0, 77, "Main", 0}, {1, 66, "Constrained Baseline", 30}, {2, 66, "Constrained Baseline", 30},
        {3, 100, "High", 41}, {4, 77, "Main", 30},
    };
    constexpr int32_t kFrames = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        CH264Encoder e;
        // Works in both directions: the device family goes in, and InitVideo writes back the
        // profile and level it settled on. The level returned here is later compared with the one
        // ffprobe finds in the stream, which also covers family 0, where no fixed level is
        // expected.
        VideoEncoderSetup setup;
        setup.deviceFamily = c.family;
        ASSERT_EQ(e.InitVideo(Format(320, 240), setup), 1);
        EXPECT_EQ(setup.profile, c.profile);
        if (c.level) EXPECT_EQ(setup.level, c.level);
        else EXPECT_GT(setup.level, 0);

        const std::vector<Sample> samples = Encode(e, 320, 240, kFrames);
        EXPECT_EQ(e.GetFrameCount(), kFrames);
        ExpectFramesInOrder(samples, kFrames);
        const std::string path = TempPath("family" + std::to_string(c.family) + ".h264");
        // The joined samples form a raw stream with no container around it, so it can be decoded
        // only if the samples themselves carry the parameter sets.
        WriteBytes(path, Join(samples));
        Probe probe = ProbeFile(path, true);
        auto& stream = probe.stream;
        EXPECT_EQ(stream["codec_name"], "h264");
        EXPECT_EQ(stream["profile"], c.profileName);
        EXPECT_EQ(stream["level"], std::to_string(setup.level));
        EXPECT_EQ(stream["width"], "320");
        EXPECT_EQ(stream["height"], "240");
        const std::string& types = probe.pictureTypes;
        // One letter per picture, so 12 frames must give 12 letters.
        EXPECT_EQ(types.size(), size_t(kFrames)) << types;
        EXPECT_EQ(types.find('B'), std::string::npos) << types;
        EXPECT_EQ(types.substr(0, 1), "I");
        EXPECT_EQ(DecodeMessages(path), "");
        EXPECT_EQ(e.Close(), 1);
    }
}

TEST(VideoEncoders, Mpeg4AndMpeg2StreamsReadBack)
{
    struct Case {
        const char* name;
        std::unique_ptr<CVideoCodecEncoder> encoder;
        const char* file;
        const char* codec;
    };
    // Each case owns its encoder through a unique_ptr and cannot be copied, which is why the loop
    // takes the cases by reference.
    Case cases[2] = {{"mpeg4", std::make_unique<CMpeg4Encoder>(), "clip.m4v", "mpeg4"},
                     {"mpeg2", std::make_unique<CMpeg2Encoder>(), "clip.m2v", "mpeg2video"}};
    constexpr int32_t kFrames = 15;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoEncoderSetup setup;
        // The family that gives H.264 High at level 4.1 must have no such effect here: both fields
        // come back as 0.
        setup.deviceFamily = 3;
        ASSERT_EQ(c.encoder->InitVideo(Format(320, 240), setup), 1);
        EXPECT_EQ(setup.profile, 0);
        EXPECT_EQ(setup.level, 0);
        const std::vector<Sample> samples = Encode(*c.encoder, 320, 240, kFrames);
        ExpectFramesInOrder(samples, kFrames);
        const std::string path = TempPath(c.file);
        WriteBytes(path, Join(samples));
        Probe probe = ProbeFile(path, true);
        EXPECT_EQ(probe.stream["codec_name"], c.codec);
        EXPECT_EQ(probe.stream["width"], "320");
        const std::string& types = probe.pictureTypes;
        EXPECT_EQ(types.size(), size_t(kFrames)) << types;
        EXPECT_EQ(types.find('B'), std::string::npos) << types;
        EXPECT_EQ(DecodeMessages(path), "");
    }
    // The MPEG-4 configuration (visual object sequence and object layer headers) leads
    // the first frame: the stream needs nothing out of band.
    CMpeg4Encoder e;
    VideoEncoderSetup setup;
    ASSERT_EQ(e.InitVideo(Format(160, 120), setup), 1);
    const std::vector<Sample> samples = Encode(e, 160, 120, 2);
    ASSERT_EQ(samples.size(), 2u);
    const std::vector<uint8_t>& first = samples[0].bytes;
    ASSERT_GE(first.size(), 4u);
    // 0, 0, 1 is the start code prefix and 0xB0 the code that opens a visual object sequence.
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 4), (std::vector<uint8_t>{0, 0, 1, 0xB0}));
    const uint8_t vol[] = {0, 0, 1, 0x20};
    // The object layer header follows other headers, so it is searched for instead of being
    // expected at a fixed offset.
    EXPECT_NE(std::search(first.begin(), first.end(), vol, vol + 4), first.end());
}

// Two encoders of one kind get the same four pictures, one of them with its rows stored in
// reverse. Identical output shows that the encoder honours the row order; reading the rows as
// stored would encode an upside-down picture and change the bytes.
TEST(VideoEncoders, BottomUpFramesEncodeAsTheirPicture)
{
    CMpeg4Encoder topDown, bottomUp;
    VideoEncoderSetup setup;
    ASSERT_EQ(topDown.InitVideo(Format(160, 120), setup), 1);
    ASSERT_EQ(bottomUp.InitVideo(Format(160, 120), setup), 1);
    const std::vector<Sample> a = Encode(topDown, 160, 120, 4);
    const std::vector<Sample> b = Encode(bottomUp, 160, 120, 4, true);
    EXPECT_EQ(Join(a), Join(b));
}

TEST(VideoEncoders, InitCloseAndRefusals)
{
    CH264Encoder e;
    VideoEncoderSetup setup;
    EncodedSample none;
    FramePtr small(MakeFrame(160, 120, 0, kRate));
    EXPECT_EQ(e.EncodeVideo(small.get(), none), 0);  // never opened
    EXPECT_EQ(e.InitVideo(CVideoFormat(), setup), 0);
    EXPECT_EQ(e.InitVideo(Format(161, 121), setup), 0);  // 4:2:0 needs even sides

    // A second init drops the first stream: the new one starts over at its own size.
    ASSERT_EQ(e.InitVideo(Format(320, 240), setup), 1);
    // These three frames are not drained, so the encoder may still hold some of them when it is
    // set up again. Anything left over would show up below as an extra sample or a wrong start
    // time.
    std::vector<Sample> dropped;
    for (int32_t i = 0; i < 3; ++i) {
        FramePtr f(MakeFrame(320, 240, i, kRate));
        EXPECT_EQ(Call(e, f.get(), dropped), 1);
    }
    ASSERT_EQ(e.InitVideo(Format(160, 120), setup), 1);
    EXPECT_EQ(e.GetFrameCount(), 0);
    std::vector<Sample> refused;
    FramePtr large(MakeFrame(320, 240, 0, kRate));
    // The refusal must leave the stream untouched: the five frames encoded next still have to
    // start with a key picture at time 0 and give exactly five samples.
    EXPECT_EQ(Call(e, large.get(), refused), 0);  // not the stream's size
    const std::vector<Sample> samples = Encode(e, 160, 120, 5);
    ExpectFramesInOrder(samples, 5);
    const std::string path = TempPath("again.h264");
    WriteBytes(path, Join(samples));
    Probe probe = ProbeFile(path, true);
    EXPECT_EQ(probe.stream["width"], "160");
    EXPECT_EQ(probe.pictureTypes, "IPPPP");
    EXPECT_EQ(DecodeMessages(path), "");

    // A packet larger than the space given waits for a call with room.
    CMpeg4Encoder m;
    ASSERT_EQ(m.InitVideo(Format(160, 120), setup), 1);
    std::vector<Sample> out;
    // With room for only 16 bytes the call returns 0, yet the frame has been taken and its packet
    // is kept. The null call after it delivers that packet with the frame's own start time, so a
    // caller must not send the frame again after such a 0.
    EXPECT_EQ(Call(m, small.get(), out, 16), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Call(m, static_cast<CVideoBuffer*>(nullptr), out), 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].pictureType, kPictureKey);
    EXPECT_DOUBLE_EQ(out[0].start, 0.0);
    // Only the one packet was waiting; a second delivery would duplicate the frame.
    EXPECT_EQ(Call(m, static_cast<CVideoBuffer*>(nullptr), out), 0);
}

TEST(RawVideoEncoder, CopiesPixelsWithTimes)
{
    CRawVideoEncoder e;
    VideoEncoderSetup setup;
    // Set to values that cannot be mistaken for the result, so the zeros checked below must come
    // from InitVideo.
    setup.profile = setup.level = 7;
    EXPECT_EQ(e.InitVideo(CVideoFormat(), setup), 0);
    ASSERT_EQ(e.InitVideo(Format(16, 8), setup), 1);
    EXPECT_EQ(setup.profile, 0);
    EXPECT_EQ(setup.level, 0);
    // Frame 3 is the first one this encoder sees, so the expected times 3 / 30 to 4 / 30 can come
    // only from the frame, not from a count kept by the encoder.
    FramePtr f(MakeFrame(16, 8, 3, kRate));
    // One capacity is ample and one too small. With 100 bytes the sample is cut to the first 100
    // bytes of the plane and the call still returns 1, unlike the MPEG-4 encoder above, which
    // keeps an oversized packet for later.
    for (int32_t capacity : {1 << 12, 100}) {
        std::vector<Sample> out;
        EXPECT_EQ(Call(e, f.get(), out, capacity), 1);
        ASSERT_EQ(out.size(), 1u);
        const size_t n = std::min<size_t>(size_t(capacity), size_t(f->GetPlaneSize(0)));
        EXPECT_EQ(out[0].bytes, std::vector<uint8_t>(f->GetPlane(0), f->GetPlane(0) + n));
        EXPECT_DOUBLE_EQ(out[0].start, 3 / kRate);
        EXPECT_DOUBLE_EQ(out[0].end, 4 / kRate);
    }
    std::vector<Sample> out;
    // Raw frames go straight through, so there is nothing to drain.
    EXPECT_EQ(Call(e, static_cast<CVideoBuffer*>(nullptr), out), 0);
}
