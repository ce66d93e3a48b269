/*
 * Writes files of known bytes into the test home and checks two things made from them: the
 * signature that identifies content, and the shared record that holds a media file's facts. The
 * expected CRCs are recomputed with zlib from the bytes in memory. The record is looked up twice,
 * filled as a reader would fill it, and the values derived from it are followed. Records are
 * reference counted, so each successful lookup is paired with a release.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StreamFacts.h"
#include "TestHome.h"
#include "TestStrings.h"
#include "analysis/MediaFile.h"
#include "analysis/MediaSig.h"
#include "foundation/FileSys.h"

using namespace velmor;

namespace {

// The i >> 8 term shifts each block of 256 bytes by one. Without it the pattern would repeat every
// 256 bytes, and a sample taken a multiple of 256 off would give the same CRC.
std::vector<uint8_t> Content(size_t n, int seed)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 31 + seed * 7 + (i >> 8));
    return bytes;
}

CStr WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path path = TestHome() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return CStr(path.c_str());
}

// Our chain passes each result on as the next start; zlib continues from the plain CRC.
uint32_t Chained(uint32_t start, const std::vector<uint8_t>& bytes, size_t from, size_t n)
{
    // zlib inverts the value it is given before using it, so ~start makes its register hold start
    // itself.
    return uint32_t(crc32(~start & 0xFFFFFFFFul, bytes.data() + from, uInt(n)));
}

}  // namespace

TEST(MediaSig, ThreeSamplesSizeAndWriteTime)
{
    // The middle sample starts at size / 2. The last is min(size / 3, 1000) bytes long and ends
    // with the file: 500 / 3 = 166 puts it at 334, while 10000 hits the cap and starts at 9000.
    struct Case {
        size_t size;
        size_t second, third, thirdLength;
    };
    // 500 bytes: 250 bytes from the middle and the last 166; 2400: 800 bytes from 1600.
    for (Case c : {Case{500, 250, 334, 166}, Case{2400, 1200, 1600, 800}, Case{10000, 5000, 9000, 1000}}) {
        const std::vector<uint8_t> bytes = Content(c.size, int(c.size));
        const CStr path = WriteFile("sig" + std::to_string(c.size) + ".bin", bytes);
        const MediaSig sig = GenerateSig(path);
        const uint32_t crc1 = uint32_t(crc32(0, bytes.data(), uInt(std::min<size_t>(c.size, 1000))));
        const uint32_t crc2 = Chained(crc1, bytes, c.second, std::min<size_t>(c.size - c.second, 1000));
        EXPECT_EQ(sig.crc1, crc1) << c.size;
        EXPECT_EQ(sig.crc2, crc2) << c.size;
        EXPECT_EQ(sig.crc3, Chained(crc2, bytes, c.third, c.thirdLength)) << c.size;
        EXPECT_EQ(sig.size, c.size);
        EXPECT_EQ(sig.time, File_GetWriteTime(path));
    }
    EXPECT_FALSE(GenerateSig(WriteFile("empty.bin", {})).IsValid());
    EXPECT_FALSE(GenerateSig(CStr(u"/missing/file.bin")).IsValid());

    const MediaSig named{0x1a2b3c4d, 0x5, 0xffff0000, 5000, 0x01d0000012345678ull};
    // The second CRC appears as a bare 5 without padding, while the size 5000 = 0x1388 is padded
    // to five digits.
    EXPECT_EQ(SigToFileName(named), u"1a2b3c4d5ffff0000_01388_1d0000012345678");
}

TEST(MediaFile, OneRecordPerContentWithItsFactsAndValues)
{
    const std::vector<uint8_t> bytes = Content(4000, 3);
    const CStr path = WriteFile("song.wav", bytes);
    CMediaFile* media = CMediaFile::Lookup(path);
    ASSERT_NE(media, nullptr);
    CMediaFile* again = CMediaFile::Lookup(path);
    EXPECT_EQ(again, media);
    again->Release();
    EXPECT_EQ(CMediaFile::Lookup(CStr(u"/missing/song.wav")), nullptr);

    EXPECT_EQ(media->GetBpmMode(), 3);
    EXPECT_DOUBLE_EQ(media->GetDetectedBpm(), 120.0);
    EXPECT_EQ(media->GetOrientation(), 0);
    EXPECT_FALSE(media->HasAudio());

    // Facts as a reader finds them; the tags' tempo is out of range, the beat count's is not.
    CStreamFacts facts;
    CAudioFormat audio;
    audio.Set(16, 2, 44100, 1411200, 12.0);
    CVideoFormat video;
    video.Set(CPointV(320, 240), 25.0f, 0, 24, 1, 14.5);
    CMediaTags tags;
    tags.SetTempo(500.0f);
    // 250 beats in 120 s make 250 * 60 / 120 = 125 BPM, the value expected below once the tempo of
    // 500 is passed over.
    tags.SetBeatCount(250, 120.0);
    facts.SetAudioFormat(audio);
    facts.SetVideoFormat(video);
    facts.SetTags(tags);
    const int32_t stamp = media->GetChangeCount();
    media->FillFromReader(facts);
    EXPECT_GT(media->GetChangeCount(), stamp);
    EXPECT_TRUE(media->IsVideoWithAudio());
    EXPECT_TRUE(media->IsVideo());
    EXPECT_FALSE(media->IsImage());
    EXPECT_FALSE(media->IsAudioOnly());
    EXPECT_DOUBLE_EQ(media->GetDuration(), 14.5);
    EXPECT_DOUBLE_EQ(media->GetDetectedBpm(), 125.0);

    struct Step {
        float bpm;
        bool changes;
    };
    media->SetUserBpm(128.0f);
    // 128.0004 is close enough to 128 to count as the same tempo and leaves the change count
    // alone; 128.001 is a change.
    for (Step s : {Step{128.0004f, false}, Step{128.001f, true}}) {
        const int32_t before = media->GetChangeCount();
        media->SetUserBpm(s.bpm);
        EXPECT_EQ(media->GetChangeCount() != before, s.changes) << s.bpm;
    }
    EXPECT_NEAR(media->GetBpm(), 128.001, 1e-4);
    // A stored duration takes precedence over the 14.5 s found by the reader.
    media->SetStoredDuration(20.0);
    EXPECT_DOUBLE_EQ(media->GetEffectiveDuration(), 20.0);
    media->Release();
    MediaInfoCache_Kill();
}
