// Quality presets of every encoder wrapper and the video bit-rate rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/AacEncoder.h"
#include "export/H264Encoder.h"
#include "export/Mp3Encoder.h"
#include "export/Mpeg2Encoder.h"
#include "export/Mpeg4Encoder.h"
#include "export/PcmEncoder.h"
#include "export/RawVideoEncoder.h"
#include "media/AudioFormat.h"
#include "media/VideoFormat.h"

using namespace velmor;

namespace {

// One expected table row. value is compared with the audio or the video value, depending on the
// flag passed to ExpectRows.
struct Row {
    int32_t value;
    const char16_t* name;
    bool isDefault;
};

// A wrapper with rows of its own and no codec.
class CBareEncoder : public CEncoder {
public:
    // With just Close overridden, the answers checked on this class come from CEncoder itself.
    int Close() override { return 1; }
};

// Names are looked up by index, so the count is asserted first; a mismatch ends this helper but
// not the calling test.
void ExpectRows(const CEncoder& e, bool audio, const std::vector<Row>& rows)
{
    ASSERT_EQ(e.GetPresetCount(), int32_t(rows.size()));
    // The first flagged row wins. The table needs at least one, because an encoder without a
    // flagged row answers 0, not the -1 kept here.
    int32_t firstDefault = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(e.GetPresetName(int32_t(i)) == rows[i].name) << e.GetPresetName(int32_t(i)).ToUtf8();
        if (rows[i].isDefault && firstDefault < 0) firstDefault = int32_t(i);
    }
    EXPECT_EQ(e.GetDefaultPreset(), firstDefault);
    // One past the end and -1 both give an empty name.
    EXPECT_TRUE(e.GetPresetName(int32_t(rows.size())).IsEmpty());
    EXPECT_TRUE(e.GetPresetName(-1).IsEmpty());
    // Each row's value, through the selection.
    CEncoder& m = const_cast<CEncoder&>(e);
    // Selecting changes the encoder, hence the const_cast. It is allowed because the objects
    // passed in are non-const temporaries.
    for (size_t i = 0; i < rows.size(); ++i) {
        m.SelectPreset(int32_t(i));
        EXPECT_EQ(audio ? e.GetAudioValue() : e.GetVideoValue(), rows[i].value) << i;
        // The other kind of value shows that it does not apply: an audio encoder answers 0 for
        // video, a video encoder -1 for audio.
        EXPECT_EQ(audio ? e.GetVideoValue() : e.GetAudioValue(), audio ? 0 : -1) << i;
    }
}

}  // namespace

// Levels outside 1 to 5 act like level 5. Level 0 gives the same 1000000 as level 5 at 320x240 and
// 15 frames per second, and level 9 at a quarter of those pixels gives 250000.
TEST(ComputeVideoBitRate, LevelsSizesAndRates)
{
    struct Case {
        int32_t level, w, h;
        float rate;
        int32_t bits;
    } cases[] = {
        {3, 640, 480, 30.0f, 1000000}, {4, 1280, 720, 30.0f, 4666666}, {3, 640, 360, 20.0f, 555555},
        {3, 320, 240, 15.0f, 250000},  {1, 320, 240, 30.0f, 125000},   {9, 160, 120, 15.0f, 250000},
        {5, 320, 240, 15.0f, 1000000}, {0, 320, 240, 15.0f, 1000000},  {2, 320, 240, 15.0f, 125000},
    };
    for (const Case& c : cases) {
        const int32_t size[2] = {c.w, c.h};
        EXPECT_EQ(ComputeVideoBitRate(c.level, size, c.rate), c.bits) << c.level << " " << c.w << "x" << c.h;
    }
}

// Names must match exactly, trailing spaces included, and the order of the rows is the preset
// index.
TEST(EncoderPresets, EveryWrapperHasItsRows)
{
    ExpectRows(CPcmEncoder(), true, {{176400, u"Uncompressed Audio", true}});
    ExpectRows(CRawVideoEncoder(), false, {{5, u"Uncompressed Video", true}});
    ExpectRows(CMpeg2Encoder(), false,
               {{5, u"MPEG2: Level 5 (High Quality)", false},
                {4, u"MPEG2: Level 4               ", false},
                {3, u"MPEG2: Level 3               ", true},
                {2, u"MPEG2: Level 2               ", false},
                {1, u"MPEG2: Level 1               ", false}});
    ExpectRows(CMpeg4Encoder(), false,
               {{5, u"MPEG4: Level 5 (High Quality)", false},
                {4, u"MPEG4: Level 4               ", false},
                {3, u"MPEG4: Level 3               ", true},
                {2, u"MPEG4: Level 2               ", false},
                {1, u"MPEG4: Level 1               ", false}});
    ExpectRows(CH264Encoder(), false,
               {{5, u"H264: Level 5 (High Quality)", false},
                {4, u"H264: Level 4 ", false},
                {3, u"H264: Level 3 ", true},
                {2, u"H264: Level 2 ", false},
                {1, u"H264: Level 1 ", false}});
    ExpectRows(CAacEncoder(), true,
               {{320000, u"AAC: 320 kbps (High Quality)", false},
                {256000, u"AAC: 256 kbps               ", false},
                {128000, u"AAC: 128 kbps (CD Quality)  ", true},
                {64000, u"AAC:  64 kbps               ", false},
                {31000, u"AAC:  32 kbps               ", false}});
    ExpectRows(CMp3Encoder(), true,
               {{320000, u"MP3: 320 kbps (High Quality)", false},
                {256000, u"MP3: 256 kbps               ", false},
                {128000, u"MP3: 128 kbps (CD Quality)  ", true},
                {64000, u"MP3:  64 kbps               ", false},
                {32000, u"MP3:  32 kbps               ", false}});
}

TEST(EncoderPresets, SelectionAndFallbacks)
{
    CAacEncoder aac;
    EXPECT_EQ(aac.GetSelectedPreset(), -1);
    EXPECT_EQ(aac.GetAudioValue(), 128000);  // no selection: the default row
    // An index out of range is clamped when there are rows: -3 selects row 0 and 99 selects the
    // last of five, row 4.
    aac.SelectPreset(-3);
    EXPECT_EQ(aac.GetSelectedPreset(), 0);
    EXPECT_EQ(aac.GetAudioValue(), 320000);
    aac.SelectPreset(99);
    EXPECT_EQ(aac.GetSelectedPreset(), 4);
    EXPECT_EQ(aac.GetAudioValue(), 31000);

    CBareEncoder bare;
    // Without rows the default index is still 0, but there is no value behind it, and a selection
    // is dropped instead of clamped.
    EXPECT_EQ(bare.GetDefaultPreset(), 0);
    EXPECT_EQ(bare.GetAudioValue(), -1);
    bare.SelectPreset(2);
    EXPECT_EQ(bare.GetSelectedPreset(), -1);
    bare.AddAudioPreset(96000, CStr(u"first"), 0);
    bare.AddAudioPreset(48000, CStr(u"second"), 0);
    EXPECT_EQ(bare.GetDefaultPreset(), 0);
    EXPECT_EQ(bare.GetAudioValue(), 96000);  // no default row: row 0
    // Audio and video rows share one index space, so this third row gets index 2. It is flagged as
    // default and nothing is selected, so it now supplies the values, and the audio value falls
    // back to -1.
    bare.AddVideoPreset(2, CStr(u"video"), 1);
    EXPECT_EQ(bare.GetDefaultPreset(), 2);
    EXPECT_EQ(bare.GetVideoValue(), 2);
    EXPECT_EQ(bare.GetAudioValue(), -1);

    // The base answers for streams it cannot encode.
    CVideoFormat video;
    CAudioFormat audio;
    VideoEncoderSetup setup;
    EncodedSample out;
    EXPECT_EQ(bare.InitVideo(video, setup), 0);
    EXPECT_EQ(bare.InitAudio(audio), 0);
    EXPECT_EQ(bare.EncodeVideo(nullptr, out), 0);
    EXPECT_EQ(bare.EncodeAudio(nullptr, out), 0);
    EXPECT_EQ(bare.GetLeadIn(), 0.0);
}
