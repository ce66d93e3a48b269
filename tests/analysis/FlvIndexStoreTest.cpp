// The FLV reader's tag index kept in the per-media store: taken on the next open of an
// unchanged file, not for a changed one, and scanned again over a damaged record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include "TestHome.h"
#include "ToolRun.h"
#include "analysis/FileSigDb.h"
#include "analysis/SapStore.h"
#include "media/FlvReader.h"
#include "media/MediaRecords.h"
#include "media/XBuffer.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Runs both modules on one folder for as long as it lives and shuts them down in reverse order.
// Destroying one and building another on the same folder stands for a new run of the program.
struct StoreModules {
    explicit StoreModules(const fs::path& folder)
    {
        EXPECT_TRUE(Sap_Init(CStr(folder.c_str()), CStr()));
        EXPECT_TRUE(FileSig_Init(CStr(folder.c_str())));
    }
    ~StoreModules()
    {
        FileSig_Kill();
        Sap_Kill();
    }
};

// The order of the fields matters: ok gets its false before the reader's constructor sets it.
// Declared after reader, its initializer would wipe out the result.
struct Opened {
    explicit Opened(const CStr& path) : reader(path, ok) {}
    bool ok = false;
    CFlvReader reader;
};

void ExpectSameIndex(const CFlvReader& a, const CFlvReader& b)
{
    // fromStore is left out, since callers compare a scanned index with a stored one.
    const FlvFileIndex& x = a.GetIndex();
    const FlvFileIndex& y = b.GetIndex();
    // Equal sizes must be settled before the memcmp calls, which read x's length from both arrays.
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(x.video.size(), y.video.size());
    ASSERT_EQ(x.audio.size(), y.audio.size());
    EXPECT_EQ(std::memcmp(x.video.data(), y.video.data(), x.video.size() * sizeof(FlvTagEntry)), 0);
    EXPECT_EQ(std::memcmp(x.audio.data(), y.audio.data(), x.audio.size() * sizeof(FlvTagEntry)), 0);
    EXPECT_EQ(x.avcConfig, y.avcConfig);
    EXPECT_EQ(x.aacConfig, y.aacConfig);
    const CAudioFormat& af = a.GetAudioFormat();
    const CAudioFormat& bf = b.GetAudioFormat();
    EXPECT_EQ(af.GetSampleRate(), bf.GetSampleRate());
    EXPECT_EQ(af.GetChannels(), bf.GetChannels());
    EXPECT_EQ(af.GetBitRate(), bf.GetBitRate());
    EXPECT_EQ(af.GetDuration(), bf.GetDuration());
    EXPECT_EQ(af.GetCodecName().ToUtf8(), bf.GetCodecName().ToUtf8());
    const CVideoFormat& av = a.GetVideoFormat();
    const CVideoFormat& bv = b.GetVideoFormat();
    EXPECT_EQ(av.GetWidth(), bv.GetWidth());
    EXPECT_EQ(av.GetHeight(), bv.GetHeight());
    EXPECT_EQ(av.GetFrameRate(), bv.GetFrameRate());
    EXPECT_EQ(av.GetBitRate(), bv.GetBitRate());
    EXPECT_EQ(av.GetDuration(), bv.GetDuration());
    EXPECT_EQ(av.GetAspectX(), bv.GetAspectX());
    EXPECT_EQ(av.GetCodecName().ToUtf8(), bv.GetCodecName().ToUtf8());
}

}  // namespace

TEST(FlvIndexStore, SecondOpenTakesTheStoredIndexUntilTheFileChanges)
{
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100 -t 2 "
                       "-c:v libx264 -bf 2 -c:a aac " + dir.Quoted("clip.flv")));
    const CStr path((dir / "clip.flv").c_str());
    const fs::path folder = TestHome() / "flv_store";
    // Starts from an empty folder, so no earlier record can answer the first open with a store.
    fs::remove_all(folder);
    fs::create_directories(folder);

    // Without a store every open scans.
    {
        Opened first(path);
        ASSERT_TRUE(first.ok);
        EXPECT_FALSE(first.reader.GetIndex().fromStore);
    }
    auto modules = std::make_unique<StoreModules>(folder);
    // This open has the store but finds no record, so it scans. The record read back next shows
    // that the scan also saved its index.
    Opened scanned(path);
    ASSERT_TRUE(scanned.ok);
    EXPECT_FALSE(scanned.reader.GetIndex().fromStore);
    CXBuffer* record = MediaRecord_Read(path, kMediaRecordFlvIndex);
    ASSERT_NE(record, nullptr);
    // Copied out because the buffer is given back on the next line, while the bytes are needed for
    // the damage below.
    const std::vector<uint8_t> stored(record->GetValidData(), record->GetValidData() + record->GetLength());
    record->Release();

    Opened again(path);
    ASSERT_TRUE(again.ok);
    EXPECT_TRUE(again.reader.GetIndex().fromStore);
    ExpectSameIndex(scanned.reader, again.reader);

    // A damaged record is passed over, and the scan's record replaces it.
    std::vector<uint8_t> damaged = stored;
    // Flipping a byte in the middle keeps the length, so a size check alone could not notice it.
    damaged[damaged.size() / 2] ^= 0xFF;
    ASSERT_TRUE(MediaRecord_Write(path, kMediaRecordFlvIndex, damaged.data(), int32_t(damaged.size())));
    Opened rescanned(path);
    ASSERT_TRUE(rescanned.ok);
    EXPECT_FALSE(rescanned.reader.GetIndex().fromStore);
    ExpectSameIndex(scanned.reader, rescanned.reader);
    // The temporary lives until the end of the full expression, so the index reference is still
    // good when fromStore is read.
    EXPECT_TRUE(Opened(path).reader.GetIndex().fromStore);

    // A new write time (seen by the next run's signatures) is another file for the store.
    modules.reset();
    fs::last_write_time(dir / "clip.flv", fs::last_write_time(dir / "clip.flv") + std::chrono::hours(1));
    // The reset above has to come first. make_unique builds the new object before the assignment
    // drops the old one, whose destructor would then kill the modules just started.
    modules = std::make_unique<StoreModules>(folder);
    Opened changed(path);
    ASSERT_TRUE(changed.ok);
    EXPECT_FALSE(changed.reader.GetIndex().fromStore);
    // Only the time changed, not the content, so the new scan must give the same index.
    ExpectSameIndex(scanned.reader, changed.reader);
}
