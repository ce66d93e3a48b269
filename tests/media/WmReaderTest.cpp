// Windows Media and MP3 files written by ffmpeg during the test, read through the media
// reader and compared with ffmpeg's own decode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/VideoBuffer.h"
#include "media/WmReader.h"

using namespace velmor;

namespace {

CStr PathOf(const ToolDir& dir, const std::string& name) { return CStr((dir / name).string().c_str()); }

TEST(WmReader, TempoTexts)
{
    struct Case {
        const char* text;
        float bpm;
    } cases[] = {{"25", -1.0f}, {"128.5", 128.5f}, {"30", 30.0f}, {"300", 300.0f}, {"300.5", -1.0f}, {"", -1.0f}, {"fast", -1.0f}};
    for (const Case& c : cases) EXPECT_EQ(CWmReader::ParseTempo(c.text), c.bpm) << c.text;
}

TEST(WmReader, FfmpegFilesReadLikeFfmpegDecodesThem)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    const std::string tags =
        "-metadata title=Song -metadata album=Record -metadata album_artist=Player -metadata artist=Label "
        "-metadata genre=Jazz ";
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -ac 2 ";
    struct Case {
        const char* file;
        std::string make;
        bool video;
    } cases[] = {
        {"a.mp3", audio + tags + "-metadata TBPM=128.5 -c:a libmp3lame -id3v2_version 3", false},
        {"a.wma", audio + tags + "-c:a wmav2", false},
        {"a.wmv", "-f lavfi -i testsrc=size=160x120:rate=25 " + audio + tags + "-c:v wmv2 -c:a wmav2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Ffmpeg(c.make + " " + dir.Quoted(c.file)));
        bool ok = false;
        CMediaReader reader(PathOf(dir, c.file), ok);
        ASSERT_TRUE(ok);
        ASSERT_NE(dynamic_cast<CWmReader*>(reader.GetSource()), nullptr);
        CMediaTags t;
        reader.GetTags(t);
        EXPECT_EQ(t.GetTitle().ToUtf8(), "Song");
        EXPECT_EQ(t.GetAlbum().ToUtf8(), "Record");
        EXPECT_EQ(t.GetArtist().ToUtf8(), "Player");
        EXPECT_EQ(t.GetOrganization().ToUtf8(), "Label");
        EXPECT_EQ(t.GetGenre().ToUtf8(), "Jazz");
        if (std::string(c.file) == "a.mp3") {
            EXPECT_EQ(t.GetTempo(), 128.5f);
        }
        EXPECT_EQ(reader.SelectStream(kStreamVideo), c.video ? 1 : 0);

        ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(c.file) + " -map 0:a -f s16le -ac 2 -ar 44100 " + dir.Quoted("ref.pcm")));
        const auto raw = ReadBytes(dir / "ref.pcm");
        std::vector<int16_t> reference(raw.size() / 2);
        std::memcpy(reference.data(), raw.data(), reference.size() * 2);
        ASSERT_EQ(reader.OpenAudio(), 1);
        std::vector<int16_t> pcm;
        while (CAudioBuffer* b = reader.ReadAudio()) {
            b->ConvertLayout(kLayoutInterleaved16);
            const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
            pcm.insert(pcm.end(), s, s + size_t(b->GetValidFrames()) * 2);
            b->Release();
        }
        ASSERT_EQ(pcm.size(), reference.size());
        int most = 0;
        for (size_t i = 0; i < pcm.size(); ++i) most = std::max(most, std::abs(int(pcm[i]) - reference[i]));
        EXPECT_LE(most, 1);

        if (!c.video) continue;
        bool videoOk = false;
        CMediaReader video(PathOf(dir, c.file), videoOk);
        ASSERT_TRUE(videoOk);
        ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(c.file) + " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " +
                           dir.Quoted("ref.rgb")));
        const auto rgb = ReadBytes(dir / "ref.rgb");
        const size_t frameBytes = 160 * 120 * 3;
        ASSERT_EQ(video.OpenVideo(CPointV(0, 0), 0, kPixelRgb24), 1);
        size_t n = 0;
        while (CVideoBuffer* f = video.ReadVideoFrame(100)) {
            ASSERT_EQ(f->GetPixelFormat(), kPixelRgb24);
            ASSERT_LT((n + 1) * frameBytes, rgb.size() + 1);
            int worst = 0;
            for (int32_t y = 0; y < 120; ++y) {
                const int32_t row = f->IsTopDown() ? y : 119 - y;
                const uint8_t* got = f->GetPlane(0) + int64_t(row) * f->GetPitch(0);
                const uint8_t* want = rgb.data() + n * frameBytes + size_t(y) * 160 * 3;
                for (int32_t x = 0; x < 160 * 3; ++x) worst = std::max(worst, std::abs(int(got[x]) - want[x]));
            }
            EXPECT_EQ(worst, 0) << "frame " << n;
            f->Release();
            ++n;
        }
        EXPECT_EQ(n * frameBytes, rgb.size());
    }
}

}  // namespace
