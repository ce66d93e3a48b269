// Capture devices and the capture graph over real libavdevice inputs: an ALSA PCM of
// type "file" playing a tone made by sox (declared in an ALSA configuration of the
// test's own), and an Xvfb display grabbed over x11grab. Files are judged by ffprobe and
// sox, and the preview by the video view. Cameras are exercised only where one exists;
// none is needed here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CaptureTone.h"
#include "EngineTestEnv.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "XvfbChild.h"
#include "analysis/LevelMeter.h"
#include "engine/CaptureDevice.h"
#include "engine/CaptureFilter.h"
#include "engine/CaptureSink.h"
#include "engine/DXGraphics.h"
#include "engine/VideoView.h"
#include "export/EncoderMgr.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/GraphHelpers.h"
#include "media/AudioFormat.h"
#include "media/FilterGraph.h"
#include "media/VideoFormat.h"
#include "platform/capture/CaptureSources.h"
#include "media/VideoBuffer.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/Grob.h"
#include "toolkit/MsgLoop.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

using test::kToneAmplitude;
using test::kToneName;

// Every test in this suite runs between one EngineTest_Start and one EngineTest_Stop. The tests
// write their files under dir, open writers through OpenWriter and count encoded pictures with
// FrameCount.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::CaptureTone_ConfigDir();
        // A fatal failure inside a helper only returns from that helper. The wrapper makes SetUp
        // return as well, and gtest then skips the test body but still runs TearDown.
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "capture-", cache));
    }
    void TearDown() override { EngineTest_Stop(); }

    // Opens a writer with only the requested tracks; the format of a track that is not wanted
    // stays default-constructed, so a sound-only caller can pass 0 for width and height. A
    // function that returns a value cannot use ASSERT, so a failed Open is recorded and the
    // manager is still returned. The caller closes it, and checks that result too.
    std::unique_ptr<CEncoderMgr> OpenWriter(const fs::path& path, bool audio, bool video, float rate, int width,
                                            int height)
    {
        auto mgr = std::make_unique<CEncoderMgr>(audio, video, false);
        mgr->SetOutputPath(CStr(path.c_str()));
        mgr->SetFrameRate(rate);
        CAudioFormat audioFormat;
        if (audio) audioFormat.SetDefaultPcm();
        CVideoFormat videoFormat;
        if (video) videoFormat.Set(CPointV{width, height}, rate, 0, 24, 0, 0);
        CStr error;
        EXPECT_EQ(mgr->Open(error, audioFormat, videoFormat, 0, -1.0), 1) << error.ToUtf8();
        return mgr;
    }

    // Counts the pictures by decoding the stream, so the number does not rest on what the
    // container's header claims. If ffprobe prints nothing usable, atoi gives 0 and the caller's
    // comparison fails.
    static int FrameCount(const fs::path& file)
    {
        return std::atoi(ToolOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames -of csv=p=0 '" +
                                    file.string() + "'")
                             .c_str());
    }

    ScriptedDialogHost dialogs;
    fs::path cache;
    ToolDir dir;
};

// Takes the type by value, so the caller's stays as it was. Only the format block changes length;
// the other fields still describe a good format, which leaves the size as the one reason to refuse
// it.
MediaType WithFormatSize(MediaType t, size_t size)
{
    t.format.resize(size);
    return t;
}

}  // namespace

TEST_F(CaptureTest, SinksTakeOnlyTheFormatsTheyWrite)
{
    // The first argument chooses what a sink takes: 0 is sound, 1 is pictures, and 2 is refused by
    // the constructor further down. The cases refer to these two objects, so they must outlive the
    // table.
    CCaptureSink audio(0, nullptr), video(1, nullptr);
    // The negative height marks rows stored from the top down. The last argument is the picture's
    // duration in units of 100 ns: 10,000,000 / 333,333 is 30 pictures a second.
    MediaType rgb = MediaType_Rgb24(320, -240, 333333);
    MediaType other = rgb;
    // Only the subtype differs from the accepted type, so a refusal must come from the subtype
    // check and not from the size or the major type.
    other.subtype = kSubtypePcm;
    struct Case {
        CCaptureSink& sink;
        MediaType type;
        bool accepted;
        const char* what;
    } cases[] = {
        {audio, MediaType_Pcm(44100, 2, 16), true, "44100 Hz stereo 16-bit"},
        {audio, MediaType_Pcm(48000, 2, 16), false, "48000 Hz"},
        {audio, MediaType_Pcm(44100, 1, 16), false, "mono"},
        {audio, MediaType_Pcm(44100, 2, 8), false, "8 bits"},
        {audio, WithFormatSize(MediaType_Pcm(44100, 2, 16), 16), false, "a format of 16 bytes"},
        {audio, WithFormatSize(MediaType_Pcm(44100, 2, 16), 20), false, "a format of 20 bytes"},
        {audio, rgb, false, "pictures"},
        {video, rgb, true, "RGB24 with 88 bytes"},
        {video, WithFormatSize(rgb, 87), false, "RGB24 with 87 bytes"},
        {video, other, false, "another subtype"},
        {video, MediaType_Pcm(44100, 2, 16), false, "sound"},
    };
    // Any result other than kHrOk counts as a refusal; the exact code is not pinned down.
    for (const Case& c : cases) EXPECT_EQ(c.sink.CheckMediaType(c.type) == kHrOk, c.accepted) << c.what;
    EXPECT_THROW(CCaptureSink(2, nullptr), std::invalid_argument);

    // A sound type gives the audio sink its meter for the format's channels and rate.
    EXPECT_EQ(audio.GetLevelMeter(), nullptr);
    ASSERT_EQ(audio.SetMediaType(MediaType_Pcm(44100, 2, 16)), kHrOk);
    CLevelMeter* meter = audio.GetLevelMeter();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->GetChannels(), 2);
    EXPECT_EQ(meter->GetSampleRate(), 44100);
    // GetLevelMeter hands the caller a reference of its own, which has to be given back.
    meter->Release();
}

// Pictures at a source rate into a writer at 30 frames a second: one picture per slot.
TEST_F(CaptureTest, PicturesFillOneSlotEachOfTheWritersRate)
{
    // The times are the sample starts in seconds, and frames is the number of pictures expected in
    // the file, give or take 2.
    struct Case {
        const char* what;
        std::vector<double> times;
        int frames;
    };
    std::vector<Case> cases;
    {
        // A picture fills the slots before its own start. The last of these 31 starts at 2.0 s,
        // and 2.0 * 30 gives 60 slots, two for each step of 1/15 s.
        Case slow{"15 fps: every picture twice", {}, 60};
        for (int k = 0; k <= 30; ++k) slow.times.push_back(k / 15.0);
        // The 121 pictures also end at 2.0 s, so there are again 60 slots, and about half of the
        // pictures find no new slot to fill.
        Case fast{"60 fps: about every second picture", {}, 60};
        for (int k = 0; k <= 120; ++k) fast.times.push_back(k / 60.0);
        // Pictures up to 1.0 s fill 30 slots. The one at 9.0 s would need 240 more, but repeating
        // stops at 5 s, or 150 slots: 30 + 150 = 180. Without the limit the file would hold 270.
        Case gap{"an 8 s gap: at most 5 s repeated", {}, 180};
        for (int k = 0; k <= 30; ++k) gap.times.push_back(k / 30.0);
        gap.times.push_back(9.0);
        cases = {slow, fast, gap};
    }
    const int w = 64, h = 48;
    // A plain grey picture will do, because this test counts pictures and never looks at their
    // content. A row is 64 * 3 = 192 bytes, so the buffer holds 9216.
    std::vector<uint8_t> picture(size_t(MediaType_Rgb24Stride(w) * h), 0x80);
    int index = 0;
    for (const Case& c : cases) {
        const fs::path out = dir / ("slots" + std::to_string(index++) + ".mp4");
        auto mgr = OpenWriter(out, false, true, 30.0f, w, h);
        {
            // The sink has a block of its own so that it is detached from the writer and destroyed
            // before the writer is closed.
            CCaptureSink sink(1, nullptr);
            // The type states 15 pictures a second in all three cases, although two of them
            // deliver at other rates. The expected counts therefore hold only if the slots follow
            // the sample times.
            ASSERT_EQ(sink.SetMediaType(MediaType_Rgb24(w, -h, 666666)), kHrOk);
            sink.SetWriter(mgr.get());
            for (double t : c.times) {
                MediaSample s;
                s.data = picture.data();
                s.length = int32_t(picture.size());
                // Sample times are in units of 100 ns. Rounding instead of truncating keeps k /
                // 15.0 within half a unit: 1/15 s becomes 666667.
                s.start = std::llround(t * 1e7);
                s.end = s.start + 333333;
                sink.DoRenderSample(s);
            }
            sink.SetWriter(nullptr);
        }
        EXPECT_EQ(mgr->Close(), 1);
        EXPECT_NEAR(FrameCount(out), c.frames, 2) << c.what;
    }
}

// The device decides a sample's length: a longer one is cut at the frame, a shorter
// one leaves the rows it does not reach black. 98 pixels make rows padded to 4 bytes.
TEST_F(CaptureTest, PictureSamplesAreCopiedRowByRowWithinTheFrame)
{
    const int w = 98, h = 40;
    const int stride = MediaType_Rgb24Stride(w);
    // 98 pixels take 294 bytes, padded to 296. A copy that ignored the 2 bytes of padding would
    // shift each row against the one above it.
    ASSERT_EQ(stride, 296);
    // Twice the rows of a frame, 23680 bytes, all of one colour. Both samples point into this
    // buffer and differ only in the length they state.
    std::vector<uint8_t> longSample(size_t(stride * h * 2));
    for (size_t row = 0; row < size_t(h * 2); ++row)
        for (size_t x = 0; x < size_t(w); ++x) {
            uint8_t* p = longSample.data() + row * size_t(stride) + x * 3;  // B, G, R
            p[0] = 0x20;
            p[1] = 0x20;
            p[2] = 0xE0;
        }
    const fs::path out = dir / "rows.mp4";
    auto mgr = OpenWriter(out, false, true, 30.0f, w, h);
    {
        CCaptureSink sink(1, nullptr);
        ASSERT_EQ(sink.SetMediaType(MediaType_Rgb24(w, -h, 333333)), kHrOk);
        sink.SetWriter(mgr.get());
        // Each sample fills the slots before its own start: 1/30 writes one, 2/30 another.
        int32_t lengths[] = {int32_t(longSample.size()), stride * (h / 2)};
        // The first sample states 80 rows for a frame of 40. The second states 20, so in the
        // second picture rows 0 to 19 carry the colour and rows 20 to 39 must be black, not left
        // over from the first.
        for (int k = 0; k < 2; ++k) {
            MediaSample s;
            s.data = longSample.data();
            s.length = lengths[k];
            s.start = (k + 1) * 333333;
            s.end = s.start + 333333;
            sink.DoRenderSample(s);
        }
    }
    EXPECT_EQ(mgr->Close(), 1);
    const std::string raw =
        ToolOutput("ffmpeg -v error -nostdin -i '" + out.string() + "' -f rawvideo -pix_fmt rgb24 -");
    // The decoded pictures are packed without row padding, so two of them take 98 * 40 * 3 * 2 =
    // 23520 bytes. The exact size proves that there are two pictures and keeps the indexes below
    // within the string.
    ASSERT_EQ(raw.size(), size_t(w * h * 3 * 2));
    // Channels here are in the order R, G, B, the reverse of the sample's bytes. For picture 1 at
    // (50, 35) the red byte is at ((40 + 35) * 98 + 50) * 3 = 22200.
    auto pixel = [&](int frame, int x, int y, int channel) {
        // A plain char may be signed, and 0xE0 would then read as a negative number; the cast to
        // uint8_t prevents that.
        return int(uint8_t(raw[size_t(((frame * h + y) * w + x) * 3 + channel)]));
    };
    // The tolerance allows for lossy coding and colour conversion. Rows 5 and 35 lie well away
    // from the edge at row 20, where coding can blur the colour into the black.
    EXPECT_NEAR(pixel(0, 50, 35, 0), 0xE0, 16) << "the long sample fills the whole frame";
    EXPECT_NEAR(pixel(0, 50, 35, 2), 0x20, 16);
    EXPECT_NEAR(pixel(1, 50, 5, 0), 0xE0, 16) << "the short sample's rows";
    EXPECT_LT(pixel(1, 50, 35, 0), 24) << "below the short sample: black";
    EXPECT_LT(pixel(1, 50, 35, 1), 24);
}

namespace {

void WriteGuid(CBinArchive& ar, const Guid& g) { ar.WriteBytes(&g, 16); }

// A record in the stored layout, written field by field as the format lays it down.
std::vector<uint8_t> HandMadeRecord(const char* name, const MediaType& type, const std::vector<uint8_t>& state,
                                    uint32_t formatSize, uint32_t formatPointer)
{
    CBinArchive ar;
    ar.OpenMemoryWrite(0);
    // The rest of the record is written inside this chunk, which has to be ended before the bytes
    // are taken from the buffer.
    CArchiveChunk chunk(ar);
    ar.WriteString(CStr(name));
    // A record without a name stops here: no type and no state follow.
    if (*name) {
        WriteGuid(ar, type.majorType);
        WriteGuid(ar, type.subtype);
        ar.WriteInt(type.fixedSizeSamples);
        ar.WriteInt(type.temporalCompression);
        ar.WriteUInt(uint32_t(type.sampleSize));
        WriteGuid(ar, type.formatType);
        ar.WriteUInt(0);
        // The stated size and the pointer come from the caller, apart from the real format block,
        // so a test can make the record lie about its length. The pointer serves only as a flag:
        // when it is not zero, the format bytes follow.
        ar.WriteUInt(formatSize);
        ar.WriteUInt(formatPointer);
        if (formatPointer) ar.WriteBytes(type.format.data(), type.format.size());
        ar.WriteInt(int32_t(state.size()));
        ar.WriteBytes(state.data(), state.size());
    }
    chunk.End();
    return std::vector<uint8_t>(ar.GetBuffer(), ar.GetBuffer() + ar.GetLength());
}

// Serialize handles both directions, and the mode in which the archive was opened decides which.
// The bytes are copied out before the archive goes away.
std::vector<uint8_t> Store(CCaptureDevice& device)
{
    CBinArchive ar;
    ar.OpenMemoryWrite(0);
    device.Serialize(ar);
    return std::vector<uint8_t>(ar.GetBuffer(), ar.GetBuffer() + ar.GetLength());
}

// The counterpart of Store. Exceptions from Serialize pass through to the caller, which the
// damaged records below depend on.
void Load(CCaptureDevice& device, const std::vector<uint8_t>& bytes)
{
    CBinArchive ar;
    ar.OpenMemoryRead(bytes.data(), bytes.size());
    device.Serialize(ar);
}

}  // namespace

TEST_F(CaptureTest, DeviceRecordsKeepTheirBytes)
{
    // An empty name stores the name alone.
    CCaptureDevice none(0, kCaptureKindVideo);
    EXPECT_EQ(Store(none), HandMadeRecord("", MediaType{}, {}, 0, 0));

    // Every field where the layout puts it, and back unchanged.
    const MediaType type = MediaType_Rgb24(640, -480, 333333);
    const std::vector<uint8_t> state = {2, 0, 0, 0, 9, 0x98, 0, 0, 5, 0, 0, 0};
    // The record is built by hand and not by Store, because a mistake made alike in reading and
    // writing would go unnoticed in a plain round trip.
    const std::vector<uint8_t> record = HandMadeRecord("Desk Camera", type, state, 88, 1);
    CCaptureDevice device(0, kCaptureKindVideo);
    ASSERT_NO_THROW(Load(device, record));
    EXPECT_EQ(device.GetName().ToUtf8(), "Desk Camera");
    EXPECT_EQ(device.GetMediaType().width, 640);
    EXPECT_EQ(device.GetMediaType().height, -480);
    EXPECT_EQ(device.GetFilterState(), state);
    EXPECT_EQ(Store(device), record);

    // Damaged sizes: beyond the bytes present, or a huge picture.
    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
        bool throws;
    } damages[] = {
        {"format size past the end", HandMadeRecord("Cam", type, state, 0x7FFFFFF0, 1), true},
        {"state size past the end", [&] {
             // With an empty state the record ends in its size, four zero bytes. Replacing them
             // with 0x7F each makes the size 0x7F7F7F7F, over two thousand million bytes, with
             // none of them present.
             std::vector<uint8_t> b = HandMadeRecord("Cam", type, {}, 88, 1);
             b.resize(b.size() - 4);  // the state size is the last field: make it huge
             for (int i = 0; i < 4; ++i) b.push_back(0x7F);
             return b;
         }(), true},
        {"short record", std::vector<uint8_t>(record.begin(), record.begin() + 60), true},
    };
    for (const Damage& d : damages) {
        // Each damaged record gets a new device, so whatever a broken load leaves behind cannot
        // affect the next case.
        CCaptureDevice loaded(0, kCaptureKindVideo);
        EXPECT_THROW(Load(loaded, d.bytes), CExcptFile) << d.what;
    }
    // Unlike the cases above, every size in this record is true, so loading must not throw. The
    // fault is in the content: the width becomes 0x7F7F7F7F, and the device is expected to keep
    // its name but drop the format.
    MediaType huge = type;
    for (int i = 0; i < 4; ++i) huge.format[52 + size_t(i)] = 0x7F;  // the bitmap width
    CCaptureDevice loaded(0, kCaptureKindVideo);
    ASSERT_NO_THROW(Load(loaded, HandMadeRecord("Cam", huge, {}, 88, 1)));
    EXPECT_EQ(loaded.GetName().ToUtf8(), "Cam");
    EXPECT_TRUE(loaded.GetMediaType().format.empty()) << "a damaged record selects no format";
    EXPECT_EQ(loaded.GetMediaType().width, 0);
}

TEST_F(CaptureTest, DevicesAreFoundByFriendlyNameWithoutCaseAndAbsentOnesSaySo)
{
    // An inherited value would add an X display to the video sources, and the check for an empty
    // camera list below would fail.
    unsetenv("VELMOR_CAPTURE_X11");
    std::string error;
    const std::vector<CaptureSource> sounds = CaptureSource_List(kCaptureKindAudio, &error);
    bool tone = false;
    for (const CaptureSource& s : sounds) tone = tone || s.friendlyName == kToneName;
    EXPECT_TRUE(tone) << "the tone PCM is listed by its description";
    // The case of the letters may differ but the name must be complete: the shorter "Velmor Test"
    // is not found.
    EXPECT_TRUE(CaptureDev_Exists(kCaptureKindAudio, CStr("velmor TEST tone")));
    EXPECT_FALSE(CaptureDev_Exists(kCaptureKindAudio, CStr("Velmor Test")));
    EXPECT_FALSE(CaptureDev_Exists(kCaptureKindVideo, CStr(kToneName))) << "a sound input is no camera";

    // No camera here: nothing listed, nothing made, no crash.
    error.clear();
    // On a machine that has a camera the list may well hold something, so the empty list is
    // required only where the device node is absent.
    if (!fs::exists("/dev/video0")) {
        EXPECT_TRUE(CaptureSource_List(kCaptureKindVideo, &error).empty()) << error;
    }
    CCaptureDevice camera(0, kCaptureKindVideo);
    EXPECT_FALSE(camera.Select(CStr("No Such Camera")));
    EXPECT_EQ(camera.GetFilter(), nullptr);
    EXPECT_FALSE(camera.ShowFormatDlg());

    // A display that is not there is listed (it is named, not probed) but does not run.
    setenv("VELMOR_CAPTURE_X11", ":987", 1);
    CCaptureDevice display(0, kCaptureKindVideo);
    EXPECT_TRUE(display.Select(CStr("X display :987")));
    CCaptureFilter* filter = display.GetFilter();
    ASSERT_NE(filter, nullptr);
    {
        CFilterGraph graph;
        CCaptureSink* sink = new CCaptureSink(1, nullptr);
        graph.AddFilter(filter);
        graph.AddFilter(sink);
        // Either step may be the one that notices the missing display. If connecting already
        // fails, that is accepted; if it succeeds, Run must fail and leave a message.
        if (Dshow_ConnectFilters(filter, sink, &graph, kMediaKindVideo) == kHrOk) {
            EXPECT_FALSE(graph.Run());
            EXPECT_FALSE(filter->GetLastError().empty());
        }
        EXPECT_EQ(graph.GetState(), FilterState::Stopped);
        // Gives back the reference that came with new. The graph is still alive here and keeps its
        // own hold on the filters until the block ends.
        sink->Release();
    }
    filter->Release();
    // The environment belongs to the whole process, so the variable is removed before other tests
    // list their sources.
    unsetenv("VELMOR_CAPTURE_X11");
}

// The tone recorded through the capture graph into a WAV, while the monitor graph's
// second instance of the same input moves its meter.
TEST_F(CaptureTest, ToneIsRecordedAndTheMonitorMeterMoves)
{
    CCaptureDevice device(0, kCaptureKindAudio);
    ASSERT_TRUE(device.Select(CStr(kToneName)));
    EXPECT_EQ(device.GetMediaType().sampleRate, 44100);
    const fs::path out = dir / "tone.wav";
    auto mgr = OpenWriter(out, true, false, 30.0f, 0, 0);
    CCaptureFilter* filter = device.GetFilter();
    ASSERT_NE(filter, nullptr);
    auto* sink = new CCaptureSink(0, nullptr);
    float level = 0.0f;
    {
        CFilterGraph graph;
        ASSERT_TRUE(graph.AddFilter(filter));
        ASSERT_TRUE(graph.AddFilter(sink));
        ASSERT_EQ(Dshow_ConnectFilters(filter, sink, &graph, kMediaKindAudio), kHrOk);
        // The writer is attached before Run so that the first samples already have somewhere to
        // go.
        sink->SetWriter(mgr.get());
        ASSERT_TRUE(graph.Run()) << filter->GetLastError();
        CaptureMonitor monitor;
        EXPECT_TRUE(CaptureMonitor_Build(monitor, device));
        // Waits at most 3 s and leaves at the first reading of 40 or more. That reading is the one
        // compared with 240 below, so silence at the start is skipped but a wrong level is not.
        for (int i = 0; i < 300 && level < 40.0f; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The sink is null if the monitor could not be built, and the meter is null until the
            // sink has a sound type; both simply lead to another try.
            if (CLevelMeter* meter = monitor.sink ? monitor.sink->GetLevelMeter() : nullptr) {
                level = meter->GetLevel(0);
                meter->Release();
            }
        }
        // The PCM delivers as fast as this busy machine lets it: wait for the sound, not a time.
        for (int i = 0; i < 9000 && mgr->GetWrittenDuration() < 1.0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(filter->GetLastError(), "");
        CaptureMonitor_Release(monitor);
        // The graph stops before the writer is detached, and the writer is closed only after that,
        // so no sample is on its way to a writer that is being finished.
        graph.Stop();
        sink->SetWriter(nullptr);
    }
    sink->Release();
    filter->Release();
    // The tone's RMS at half scale: 0.354 of full scale, 240 on the meter's scale.
    EXPECT_NEAR(level, kToneAmplitude / std::sqrt(2.0) * CLevelMeter::kLevelScale, 8.0);
    EXPECT_EQ(mgr->Close(), 1);
    const test::ToneStat stat = test::CaptureTone_Stat(out);
    EXPECT_GE(stat.seconds, 1.0) << stat.text;
    EXPECT_NEAR(stat.frequency, 1000.0, 30.0) << stat.text;
    EXPECT_NEAR(stat.maximum, kToneAmplitude, 0.02) << stat.text;
}

// A window of a known colour on an X display of the test's own, grabbed through the
// capture graph into an MP4 at 30 frames a second.
TEST_F(CaptureTest, XDisplayIsRecordedAtTheWritersRate)
{
    // Without VELMOR_X_CHILD the test only starts itself again, by name, on a display of 640x480
    // and expects exit code 0. The rest of the body is for the process that has the variable. The
    // name passed below must be changed together with the test's.
    if (!std::getenv("VELMOR_X_CHILD")) {
        // The X platform's session-bus link keeps a buffer to the end: not ours to free.
        const fs::path suppressions = TestHome() / "lsan-x.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        EXPECT_EQ(test::Xvfb_RunChild("CaptureTest.XDisplayIsRecordedAtTheWritersRate", "640x480x24",
                                      "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'"),
                  0)
            << "the child on its X display (see its output above)";
        return;
    }
    // QApplication keeps references to argc and argv for its whole life, so both are declared
    // before it and outlive it.
    int argc = 1;
    char name[] = "test_engine";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    // Qt allows one application object per process, so an existing one is used. The window comes
    // after it in the function and is therefore destroyed first, as Qt requires.
    if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    QWidget window;
    window.setStyleSheet("background-color: #3070c0;");
    window.setAutoFillBackground(true);
    window.setGeometry(0, 0, 640, 480);
    window.show();
    // No event loop is running, so the window is shown and painted only while events are processed
    // by hand, here for about half a second.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    setenv("VELMOR_CAPTURE_X11", std::getenv("DISPLAY"), 1);
    // The source's name is the fixed prefix plus the display, as with "X display :987" in the test
    // above.
    const std::string displayName = std::string("X display ") + std::getenv("DISPLAY");
    CCaptureDevice device(0, kCaptureKindVideo);
    ASSERT_TRUE(device.Select(CStr(displayName.c_str())));
    EXPECT_EQ(device.GetMediaType().width, 640);
    CCaptureFilter* filter = device.GetFilter();
    ASSERT_NE(filter, nullptr);
    // A part of the screen at 15 frames a second: the writer's 30 repeat each picture.
    ASSERT_TRUE(filter->SetFormat(MediaType_Rgb24(320, -240, 666666)));
    const fs::path out = dir / "display.mp4";
    auto mgr = OpenWriter(out, false, true, 30.0f, 320, 240);
    // The preview: the dialog's video view, as the program's windows have it.
    ASSERT_TRUE(WinSys_Start() && DlgMgr_Init("VelmorPC"));
    ResModule* resources = Res_LoadModule(VELMOR_WENDRA);
    GIDX_Init(resources);
    DXGraphics_Init();
    auto root = std::make_unique<CGrob>(nullptr, false);
    root->SetPlacement(CRectV(0, 0, 320, 240));
    auto view = std::make_unique<CVideoView>(root.get());
    // The sink is given a bare pointer to the view for its preview, so it has to be released
    // before the view is destroyed, as happens below.
    auto* sink = new CCaptureSink(1, view.get());
    {
        CFilterGraph graph;
        graph.AddFilter(filter);
        graph.AddFilter(sink);
        ASSERT_EQ(Dshow_ConnectFilters(filter, sink, &graph, kMediaKindVideo), kHrOk);
        sink->SetWriter(mgr.get());
        ASSERT_TRUE(graph.Run()) << filter->GetLastError();
        // Records for about 2 s. Events are processed all the while so that the window and the
        // preview stay alive.
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        graph.Stop();
        sink->SetWriter(nullptr);
    }
    if (CVideoBuffer* shown = view->GetFrontFrame()) {
        // The view keeps the sink's last picture: the window's colour (bytes B, G, R).
        const uint8_t* p = shown->GetPlane(0) + int64_t(120) * shown->GetPitch(0) + 160 * 3;
        EXPECT_NEAR(p[2], 0x30, 12);
        EXPECT_NEAR(p[1], 0x70, 12);
        EXPECT_NEAR(p[0], 0xC0, 12);
        shown->Release();
    } else {
        ADD_FAILURE() << "the preview shows no picture";
    }
    // Taken down in reverse order of setting up: the sink before the view it points to, the view
    // before its parent, and the graphics before the resources and the window system they were
    // started on.
    sink->Release();
    filter->Release();
    view.reset();
    root.reset();
    DXGraphics_Term();
    GIDX_Kill();
    Res_FreeModule(resources);
    DlgMgr_Kill();
    WinSys_Stop();
    EXPECT_EQ(mgr->Close(), 1);
    const std::string probe = ToolOutput("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                         "-show_entries format=duration -of default=nw=1 '" + out.string() + "'");
    EXPECT_NE(probe.find("width=320"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=240"), std::string::npos) << probe;
    // The 9 skips the length of "duration=", so atof starts at the number itself.
    const double duration = std::atof(probe.c_str() + probe.find("duration=") + 9);
    const int frames = FrameCount(out);
    EXPECT_GT(frames, 40) << "about 2 s at 30 frames a second";
    // Measured against the file's own duration and not the time waited, so a slow machine changes
    // both sides alike: 1.8 s must hold about 54 pictures.
    EXPECT_NEAR(frames, duration * 30.0, 2.0) << probe;
    // Picks the picture with index 10, counted from 0. The comma is escaped because ffmpeg would
    // otherwise take it as the start of another filter.
    const std::string raw = ToolOutput("ffmpeg -v error -nostdin -i '" + out.string() +
                                       "' -vf 'select=eq(n\\,10)' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(raw.size(), size_t(320 * 240 * 3));
    // The same middle point as in the preview, at byte (120 * 320 + 160) * 3 = 115680, but here
    // the bytes run R, G, B.
    const size_t at = size_t((120 * 320 + 160) * 3);
    EXPECT_NEAR(uint8_t(raw[at]), 0x30, 12);
    EXPECT_NEAR(uint8_t(raw[at + 1]), 0x70, 12);
    EXPECT_NEAR(uint8_t(raw[at + 2]), 0xC0, 12);
}
