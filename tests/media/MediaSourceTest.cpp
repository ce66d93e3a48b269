/*
 * Tests the state that a media source's base class keeps for derived classes: position, path,
 * format records and tags, and the duration and progress worked out from them. A minimal derived
 * class refuses all stream work, so the results come from the base. Records are changed in the
 * test's own copy after being set, to show that the source is not tied to them.
 */
#include <gtest/gtest.h>

#include "TestStrings.h"
#include "media/MediaSource.h"

using namespace velmor;

namespace {

// The base alone: a source whose reading is not the subject, with a movable position.
class BareSource : public CMediaSource {
public:
    explicit BareSource(const CStr& path) : CMediaSource(path, 0) {}
    bool CanOpenStream(int32_t) const override { return false; }
    bool Seek(double) override { return false; }
    bool OpenStream(const StreamRequest&) override { return false; }
    bool CloseStream() override { return true; }
    CAudioBuffer* ReadAudio() override { return nullptr; }
    bool ReadVideo(CSampleRequest&) override { return false; }
    bool HasFrameDelay() const override { return false; }
    // Writes the base's position directly, since Seek refuses here, and without a range check, so
    // that a negative position can be tested.
    void MoveTo(double seconds) { m_position = seconds; }
};

TEST(MediaSource, AFreshSourceIsClosedAtTheStart)
{
    const CStr path(u"/music/Song.wav");
    BareSource source(path);
    EXPECT_EQ(source.GetOpenStreamKind(), kStreamNone);
    EXPECT_EQ(source.GetOpenStreamValue(), 0);
    EXPECT_EQ(source.GetPosition(), 0.0);
    EXPECT_EQ(source.IsFallback(), 0);
    EXPECT_EQ(source.GetPath(), path);
    EXPECT_EQ(source.GetPath().GetString(), path.GetString());  // a shared copy
    EXPECT_FALSE(source.HasAudio());
    EXPECT_FALSE(source.HasMovingVideo());
    EXPECT_EQ(source.GetDuration(), 0.0);
    // 3 s into a duration of 0 must give 0 and not the result of a division by zero.
    source.MoveTo(3.0);
    EXPECT_EQ(source.GetProgress(), 0.0);  // no duration
}

TEST(MediaSource, DurationAndVideoKindFollowTheRecords)
{
    BareSource source(CStr(u"/clips/a.mp4"));
    CAudioFormat audio;
    audio.Set(16, 2, 44100, 1411200, 12.5);
    source.SetAudioFormat(audio);
    audio.SetDuration(99.0);  // the source holds its own copy
    EXPECT_TRUE(source.HasAudio());
    EXPECT_FALSE(source.HasMovingVideo());
    EXPECT_EQ(source.GetDuration(), 12.5);

    CVideoFormat still;
    still.SetStill(CPointV(640, 480), 24);
    source.SetVideoFormat(still);
    // A still picture is a valid video format but does not count as moving video.
    EXPECT_TRUE(source.GetVideoFormat().IsValid());
    EXPECT_FALSE(source.HasMovingVideo());

    CVideoFormat moving;
    moving.Set(CPointV(640, 480), 25.0f, 0, 24, kScanProgressive, 20.0);
    source.SetVideoFormat(moving);
    EXPECT_TRUE(source.HasMovingVideo());
    // 20 s is the video's duration and also the longer of the two.
    EXPECT_EQ(source.GetDuration(), 20.0);
    // Progress is a percentage: 5 / 20 * 100 = 25. A position before the start gives 0.
    source.MoveTo(5.0);
    EXPECT_DOUBLE_EQ(source.GetProgress(), 25.0);
    source.MoveTo(-1.0);
    EXPECT_EQ(source.GetProgress(), 0.0);

    CMediaTags tags;
    tags.SetTitle(CStr(u"Title"));
    source.SetTags(tags);
    tags.SetTitle(CStr(u"Changed"));
    EXPECT_EQ(source.GetTags().GetTitle(), CStr(u"Title"));
}

}  // namespace
