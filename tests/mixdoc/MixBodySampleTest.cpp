// A mix body written by an earlier build: this one loads it and writes the same bytes
// again, and writes the same bytes for the same document to memory and to a file. The
// loader's and saver's fast paths must never change a stored byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "platform/folders/Folders.h"

using namespace velmor;

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kSamplePath = std::string(VELMOR_TEST_DATA_DIR) + "/mixbody-sample.bin";
constexpr Guid kEchoId{0x0BADCAFE, 0x0102, 0x0304, {1, 2, 3, 4, 5, 6, 7, 8}};

Bytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lanes of both kinds with items (fades, an effect slot with parameters, pitch points),
// lane envelope points and lane effects, all values depending on their place. Its
// media files are missing, as in a mix whose files went away.
CSpecTimeline* BuildSampleMix()
{
    CSpecTimeline* root = SpecPool_NewDocument<CSpecTimeline>(kSpecDocMix);
    for (int l = 0; l < 4; ++l) {
        CSpecLane* lane = root->AddLane(l % 2 ? kSpecLaneVideo : kSpecLaneAudio);
        lane->SetVolume(0.5f + 0.1f * float(l));
        lane->SetPan(float(10 * l - 15));
        const int32_t mediaType = lane->IsPictureLane() ? kSpecMediaVideo : kSpecMediaAudio;
        for (int i = 0; i < 12; ++i) {
            const std::u16string path = u"/missing/sample/clip" + std::u16string(1, char16_t(u'a' + i)) + u".wav";
            CSpecTrack* item = lane->AddItem(mediaType, CStr(path.c_str()), 6.0 * i + 0.25 * l, 0.5, 4.5 + 0.1 * i, 0.0);
            item->GetFxPtr()->SetFadeIn(0.25 + 0.01 * i);
            item->GetFxPtr()->SetFadeOut(0.125 * (i % 3));
            if (i % 2 == 0) {
                const uint8_t params[24] = {uint8_t(i), uint8_t(l), 7, 9, 11};
                item->GetFxPtr()->CreateSlot(1 + i % 3)->SetParams(params, int32_t(sizeof params) - i);
            }
            for (int p = 0; p < i % 4; ++p)
                item->GetPitchEnvelope()->InsertPointAt(40.0f + float(p), p % 2, 6.0 * i + 0.5 * p + 0.3);
            lane->GetVolumeEnvelope()->InsertPointAt(float(i * 7 % 100), i % 3, 6.0 * i + 1.0);
        }
        for (int e = 0; e < 3; ++e) {
            CSpecEffect* effect = lane->AddEffect();
            effect->Init(kEchoId, CStr(u"Echo"), lane->IsPictureLane() ? kSpecEffectVideo : kSpecEffectAudio);
            const uint8_t params[40] = {uint8_t(e), 3, uint8_t(l)};
            effect->SetParams(params, sizeof params);
            effect->SetTimeRange(40.0 * e + 30.0, 40.0 * e + 1.5);
        }
    }
    return root;
}

Bytes SaveToMemory(CSpecTimeline* root)
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    root->Serialize(out);
    return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

Bytes SaveToFile(CSpecTimeline* root, const std::string& path)
{
    {
        CBinArchive out(CStr(path.c_str()), CBinArchive::kStore);
        root->Serialize(out);
    }
    return FileBytes(path);
}

}  // namespace

TEST(MixBodyStoredForm, SampleIsByteIdenticalToAnEarlierBuilds)
{
    ASSERT_EQ(GetAppVersion(), 0x04020004u) << "the sample holds this version in every chunk";
    CSpecTimeline* mix = BuildSampleMix();
    const std::string path = Folder_Get(FolderKind::Temp) + "/mixbody-sample.bin";
    const Bytes inMemory = SaveToMemory(mix);
    const Bytes inFile = SaveToFile(mix, path);
    mix->Release();
    const Bytes sample = FileBytes(kSamplePath);
    ASSERT_GT(sample.size(), 20000u);
    EXPECT_TRUE(inMemory == sample);
    EXPECT_TRUE(inFile == sample);

    // Loaded from the sample, from memory and from the file, it saves the sample again.
    CSpecTimeline* loaded = SpecPool_NewDocument<CSpecTimeline>(kSpecDocMix);
    {
        CBinArchive in;
        in.OpenMemoryRead(sample.data(), sample.size());
        loaded->Serialize(in);
    }
    EXPECT_EQ(loaded->GetLaneCount(), 4);
    EXPECT_TRUE(SaveToMemory(loaded) == sample);
    loaded->Release();
    loaded = SpecPool_NewDocument<CSpecTimeline>(kSpecDocMix);
    {
        CBinArchive in(CStr(kSamplePath.c_str()), CBinArchive::kLoad);
        loaded->Serialize(in);
    }
    EXPECT_TRUE(SaveToFile(loaded, path) == sample);
    loaded->Release();
    std::remove(path.c_str());
}
