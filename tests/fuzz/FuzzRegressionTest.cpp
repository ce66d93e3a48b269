// The fuzz targets' inputs in the ordinary build: every seed the library makes and every
// committed reproducer goes through the same entry points, so that a fixed fault that
// comes back fails here. Then the faults fuzzing found, each checked by what it did
// (segments made, bytes moved, a mix changed) rather than by time.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "analysis/SoloMarks.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "media/DefaultFrameAllocator.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecPool.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/UndoRedoMgr.h"

using namespace velmor;

namespace {

struct Releaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
template <class T>
using Ref = std::unique_ptr<T, Releaser>;

std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The input from a heap block of exactly its size, as libFuzzer hands it over, so that
// AddressSanitizer sees a read past its end.
void Feed(const char* target, const std::string& input)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(input.size(), 1)]);
    std::copy(input.begin(), input.end(), exact.get());
    ASSERT_TRUE(Fuzz_Run(target, exact.get(), input.size())) << target;
}

// A load as the document open does it; the code of a refusal, or -1 when it loaded.
int LoadCode(CSpecTimeline& root, const std::string& body)
{
    try {
        CBinArchive in;
        in.OpenMemoryRead(body.data(), body.size());
        root.SerializeBody(in, nullptr, nullptr);
    } catch (const CExcptFile& error) {
        return error.GetCode();
    }
    return -1;
}

int32_t SegmentTotal(CSpecTimeline& root)
{
    int32_t total = 0;
    for (int32_t i = 0; i < root.GetLaneCount(); ++i)
        for (int32_t j = 0; j < root.GetLaneAt(i)->GetItemCount(); ++j)
            total += root.GetLaneAt(i)->GetItemAt(j)->GetSegmentTableSize();
    return total;
}

double LengthTotal(CSpecTimeline& root)
{
    double total = 0.0;
    for (int32_t i = 0; i < root.GetLaneCount(); ++i)
        for (int32_t j = 0; j < root.GetLaneAt(i)->GetItemCount(); ++j) total += root.GetLaneAt(i)->GetItemAt(j)->GetLength();
    return total;
}

class COneFormat final : public ClipOffer {
public:
    explicit COneFormat(std::string bytes) : m_bytes(std::move(bytes)) {}
    bool HasFormat(std::string_view mimeType) const override { return mimeType == kMimeMixPayload; }
    bool GetBytes(std::string_view mimeType, std::string& bytes) const override
    {
        if (mimeType != kMimeMixPayload) return false;
        bytes = m_bytes;
        return true;
    }

private:
    std::string m_bytes;
};

class Fuzz : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Fuzz_Setup(); }
    static void TearDownTestSuite() { Fuzz_Teardown(); }
};

}  // namespace

TEST_F(Fuzz, EveryTargetReadsTheSeedsTheLibraryMakes)
{
    for (const FuzzTarget& target : Fuzz_GetTargets()) {
        SCOPED_TRACE(target.name);
        std::vector<std::string> seeds;
        target.seeds(seeds);
        EXPECT_FALSE(seeds.empty());
        for (const std::string& seed : seeds) Feed(target.name, seed);
        // Damage of every kind the mutations start from: nothing, a cut, a flipped byte.
        Feed(target.name, std::string());
        for (const std::string& seed : seeds) {
            Feed(target.name, seed.substr(0, seed.size() / 2));
            std::string flipped = seed;
            if (!flipped.empty()) flipped[flipped.size() / 3] = char(~flipped[flipped.size() / 3]);
            Feed(target.name, flipped);
        }
    }
}

// The list names each reproducer after a comment line that says what it caught; every
// file of the folder is listed and every listed file is there.
TEST_F(Fuzz, CommittedReproducersStayFixed)
{
    const std::filesystem::path folder(VELMOR_FUZZ_REPRO);
    std::ifstream list(folder / "LIST");
    ASSERT_TRUE(list) << "no reproducer list";
    std::set<std::string> listed;
    std::string line, comment;
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            comment = line;
            continue;
        }
        std::istringstream fields(line);
        std::string target, file;
        fields >> target >> file;
        SCOPED_TRACE(line);
        EXPECT_FALSE(comment.empty()) << "a reproducer without a comment line";
        ASSERT_NE(Fuzz_FindTarget(target), nullptr);
        const std::filesystem::path path = folder / target / file;
        ASSERT_TRUE(std::filesystem::exists(path));
        listed.insert((std::filesystem::path(target) / file).string());
        Feed(target.c_str(), ReadWhole(path));
        comment.clear();
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "LIST") continue;
        EXPECT_TRUE(listed.count(std::filesystem::relative(entry.path(), folder).string()))
            << entry.path() << " is not in the list";
    }
}

// An item whose media range is one unit in the last place (0.5 .. 0.5 + 2^-52) made the
// load loop a piece per range until a million pieces per item; reversed, every piece
// moved the whole table. Such an item is damage: the load is refused with code 7, and a
// paste of it is refused before anything is merged.
TEST_F(Fuzz, HostileMediaRangeIsRefusedOnLoadAndOnPaste)
{
    const double ulp = std::ldexp(1.0, -52);
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        const std::string body = FuzzMix_LoopingBody(8, ulp, reversed);
        Ref<CSpecTimeline> root(CSpecTimeline::New(kSpecDocMix));
        EXPECT_EQ(LoadCode(*root, body), kFileShortRead);
        EXPECT_LE(SegmentTotal(*root), 8);
        Feed("body", body);

        Ref<CSpecTimeline> mix(FuzzMix_NewRich());
        Ref<CSpecTimeline> scratch(CSpecTimeline::New(kSpecDocMix));
        const int32_t lanes = mix->GetLaneCount();
        CUniqueId source;
        CStrArray paths;
        COneFormat offer(body);
        EXPECT_FALSE(Clipboard_GetData(source, scratch.get(), &offer, paths, false));
        EXPECT_EQ(scratch->GetLaneCount(), 0);
        EXPECT_EQ(mix->GetLaneCount(), lanes);
        Feed("paste", std::string(1, '\0') + body);
    }
}

// Near-empty items that are no damage load with a bounded mapping: a range that plays
// shorter than a piece is never looped, a longer one needs no more pieces than the item's
// length holds. The merge of a paste (crop and trim) keeps the same bound.
TEST_F(Fuzz, NearEmptyItemsLoadWithBoundedSegments)
{
    struct Case {
        double range;
        bool reversed;
    };
    for (const Case c : {Case{1.5 / 44100.0, false}, Case{1.5 / 44100.0, true}, Case{0.004, true}, Case{0.02, false},
                         Case{0.02, true}}) {
        SCOPED_TRACE(c.range);
        SCOPED_TRACE(c.reversed);
        const std::string body = FuzzMix_LoopingBody(8, c.range, c.reversed);
        Ref<CSpecTimeline> root(CSpecTimeline::New(kSpecDocMix));
        ASSERT_EQ(LoadCode(*root, body), -1);
        ASSERT_EQ(root->GetLaneAt(0)->GetItemCount(), 8);
        const int32_t bound = c.range < 0.01 ? 8 * 2 : int32_t(LengthTotal(*root) / 0.01) + 8 * 2;
        EXPECT_LE(SegmentTotal(*root), bound);
        if (c.range >= 0.01) {
            EXPECT_GT(SegmentTotal(*root), 8 * 100);  // still looped
        }

        Ref<CSpecTimeline> mix(CSpecTimeline::New(kSpecDocMix));
        Ref<CSpecTimeline> scratch(CSpecTimeline::New(kSpecDocMix));
        ASSERT_EQ(LoadCode(*scratch, body), -1);
        double beatOffset = 0.0;
        mix->MergeFrom(scratch.get(), &beatOffset, SpecMergeOptions(), 3.0);
        EXPECT_LE(SegmentTotal(*mix), bound);
    }
}

// Growth at the start now gathers its pieces and puts them in front in one move: the
// table reads as it did when every piece was inserted at the front on its own.
TEST_F(Fuzz, GrowthAtTheStartLoopsTheMediaBackwardsInOrder)
{
    Ref<CSpecTimeline> root(CSpecTimeline::New(kSpecDocMix));
    CSpecTrack* item = root->AddLane(kSpecLaneAudio)->AddItem(kSpecMediaAudio, CStr(u"/nonexistent/a.wav"), 20.0, 1.0, 4.0, 1.0);
    ASSERT_NE(item, nullptr);
    item->SetTimeMapMode(kSpecMapTempo);
    item->RebuildSegments(false, false, 1.0, 10.0);
    EXPECT_DOUBLE_EQ(item->GetLength(), 10.0);
    EXPECT_DOUBLE_EQ(item->GetStart(), 13.0);
    ASSERT_EQ(item->GetSegmentTableSize(), 4);
    const double want[4][3] = {{3.0, 4.0, 0.0}, {1.0, 4.0, 1.0}, {1.0, 4.0, 4.0}, {1.0, 4.0, 7.0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(item->GetSegments()[i].mediaIn, want[i][0]) << i;
        EXPECT_DOUBLE_EQ(item->GetSegments()[i].mediaOut, want[i][1]) << i;
        EXPECT_DOUBLE_EQ(item->GetSegments()[i].localStart, want[i][2]) << i;
    }
    EXPECT_DOUBLE_EQ(item->GetMediaTime(13.0), 3.0);
}

// A memory stream grew by its first size at every write past the end, copying the whole
// block each time: writing a large body moved it hundreds of times.
TEST_F(Fuzz, MemoryStreamGrowsGeometrically)
{
    CFileStream stream;
    stream.InitInMemory(1);
    const std::string piece(100, 'x');
    std::set<const uint8_t*> blocks;
    int moves = 0;
    const uint8_t* last = stream.GetBuffer();
    for (int i = 0; i < 40000; ++i) {
        ASSERT_EQ(stream.Write(piece.data(), piece.size()), piece.size());
        if (stream.GetBuffer() != last) ++moves;
        last = stream.GetBuffer();
    }
    EXPECT_EQ(stream.GetLength(), 4000000);
    EXPECT_LE(moves, 12);  // 10000 bytes doubled to 4 MB; a fixed step made 400
    // What callers rely on: the bytes, the position, and a length cut as asked.
    EXPECT_EQ(stream.GetPosition(), 4000000);
    EXPECT_EQ(stream.GetBuffer()[3999999], 'x');
    EXPECT_TRUE(stream.SetLength(10));
    EXPECT_EQ(stream.GetLength(), 10);
}

// An undo image whose root names a negative lane count made the restore loop from the
// live count down to it; one naming more lanes than its array's block holds read past
// the block. Both are refused before anything changes, as are an object block whose
// class word is damaged (read as an object, it was undefined behaviour) and an image
// cut short.
TEST_F(Fuzz, DamagedUndoImageIsRefusedAndLeavesTheMixAsItWas)
{
    FuzzPooledMix mix;
    FuzzMix_FillRich(*mix.root);
    Ref<CXBuffer> image(mix.pool->MakeImage());
    ASSERT_TRUE(image);
    const std::string bytes(reinterpret_cast<const char*>(image->GetValidData()), size_t(image->GetLength()));
    const int64_t offset = FuzzMix_LaneCountOffset(*mix.root, bytes);
    ASSERT_GE(offset, 0);
    mix.root->RemoveLaneAt(2);
    mix.root->SetOutputLevel(20.0f);
    const std::string before = FuzzMix_Save(*mix.root);
    const int32_t lanesBefore = mix.root->GetLaneCount();

    auto restore = [&](const std::string& damaged) {
        Ref<CXBuffer> buffer(MemMgr_GetXBuffer(int32_t(damaged.size()), false));
        buffer->SetData(damaged.data(), int32_t(damaged.size()));
        return mix.pool->RestoreImage(buffer.get(), mix.root);
    };
    for (int32_t count : {-1, -5, INT32_MIN, 1000, INT32_MAX}) {
        SCOPED_TRACE(count);
        std::string damaged = bytes;
        std::memcpy(damaged.data() + offset, &count, 4);
        EXPECT_EQ(restore(damaged), 0);
        EXPECT_EQ(mix.root->GetLaneCount(), lanesBefore);
        EXPECT_EQ(FuzzMix_Save(*mix.root), before);
        Feed("undoimage", FuzzUndo_PatchInput(uint32_t(offset), count));
    }
    // An object whose class word is damaged is no object to read: refused whole.
    std::string classless = bytes;
    const size_t rootObject = kSpecImageHead + kSpecImageRecordHead + kSpecBlockHeader;
    classless[rootObject] = char(classless[rootObject] ^ 0x40);
    EXPECT_EQ(restore(classless), 0);
    EXPECT_EQ(FuzzMix_Save(*mix.root), before);

    // The root's block cut short of a whole root.
    std::string cut = bytes;
    const int32_t rootBlock = 64;
    std::memcpy(cut.data() + kSpecImageHead + kSpecImageRecordHead, &rootBlock, 4);
    EXPECT_EQ(restore(cut), 0);
    EXPECT_EQ(FuzzMix_Save(*mix.root), before);

    // The image intact still restores the mix it was made of.
    EXPECT_EQ(restore(bytes), 1);
    EXPECT_EQ(mix.root->GetLaneCount(), 3);
    EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 80.0f);
}

TEST_F(Fuzz, JournalRecordsInflateOnlyWhenWhole)
{
    const std::string plain(5000, 'a');
    uLongf packed = compressBound(uLong(plain.size()));
    std::string record(4 + packed, '\0');
    const int32_t length = int32_t(plain.size());
    std::memcpy(record.data(), &length, 4);
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(record.data() + 4), &packed, reinterpret_cast<const Bytef*>(plain.data()),
                        uLong(plain.size()), Z_BEST_SPEED),
              Z_OK);
    record.resize(4 + packed);
    auto inflate = [](const std::string& bytes) {
        Ref<CXBuffer> buffer(MemMgr_GetXBuffer(int32_t(std::max<size_t>(bytes.size(), 1)), false));
        buffer->SetData(bytes.data(), int32_t(bytes.size()));
        CXBuffer* out = UndoJournal_Inflate(*buffer);
        std::string text = out ? std::string(reinterpret_cast<const char*>(out->GetValidData()), size_t(out->GetLength()))
                               : std::string("(refused)");
        if (out) out->Release();
        return text;
    };
    EXPECT_EQ(inflate(record), plain);
    EXPECT_EQ(inflate(record.substr(0, record.size() - 1)), "(refused)");
    std::string longer = record;
    const int32_t more = length + 1;
    std::memcpy(longer.data(), &more, 4);
    EXPECT_EQ(inflate(longer), "(refused)");
    std::string huge = record;
    const int32_t tooMuch = INT32_MAX;
    std::memcpy(huge.data(), &tooMuch, 4);
    EXPECT_EQ(inflate(huge), "(refused)");
    EXPECT_EQ(inflate(record + "x"), "(refused)");
}

// Stored solo marks are positions in order from 0. A list running backwards or below 0
// made the mirrored list overflow its arithmetic; it is refused with code 7 and leaves
// both lists empty, while an ordered list (an open length of -1 included) loads.
TEST_F(Fuzz, SoloMarksOutOfOrderAreRefused)
{
    auto stored = [](std::initializer_list<std::pair<int32_t, int32_t>> marks) {
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        CArchiveChunk chunk(archive);
        archive.WriteInt(int32_t(marks.size()));
        for (const auto& [start, length] : marks) {
            archive.WriteInt(start);
            archive.WriteInt(length);
        }
        chunk.End();
        return std::string(reinterpret_cast<const char*>(archive.GetBuffer()), size_t(archive.GetLength()));
    };
    auto load = [](const std::string& bytes, CSoloMarks& marks) {
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        try {
            marks.Serialize(in);
        } catch (const CExcptFile& error) {
            return error.GetCode();
        }
        return -1;
    };
    CSoloMarks marks;
    ASSERT_EQ(load(stored({{100, 450}, {600, -1}, {1100, 520}}), marks), -1);
    EXPECT_EQ(marks.FindNearest(false, 620), 1);
    EXPECT_EQ(marks.FindNearest(true, 0), 0);  // the last mark mirrored to 0
    for (const std::string& bad : {stored({{134261728, 1}, {-2139127681, 1}}), stored({{500, 1}, {400, 1}}),
                                   stored({{-1, 10}})}) {
        EXPECT_EQ(load(bad, marks), kFileShortRead);
        EXPECT_EQ(marks.FindNearest(false, 100), -1);
        EXPECT_EQ(marks.FindNearest(true, 0), -1);
    }
}

// A stream may change its picture size: a free frame of the old size was handed back as
// it was, and the decoder wrote the new size past its end. It is laid out anew; a frame
// of the same size is still reused as it is.
TEST_F(Fuzz, FreeFramesOfAnotherSizeAreLaidOutAnew)
{
    DefaultFrameAllocator allocator;
    auto layout = [](int32_t w, int32_t h) {
        VideoDataInfo info;
        info.width = w;
        info.height = h;
        info.planeCount = 3;
        info.planes[1] = {1, 1, 1};
        info.planes[2] = {1, 1, 1};
        return info;
    };
    const VideoDataInfo small = layout(176, 144), large = layout(352, 288);
    int32_t index = -1;
    ASSERT_EQ(allocator.Alloc(&index, &small, 0), 0);
    allocator.Unlock(index);
    ASSERT_EQ(allocator.Alloc(&index, &large, 0), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(allocator.GetRecordCount(), 1);
    const FrameData* data = allocator.Lock(index);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->info.width, 352);
    EXPECT_GE(data->pitches[0], 352);
    // The last sample of every plane lies inside the frame's memory (ASan checks).
    data->planes[0][int64_t(data->pitches[0]) * 287 + 351] = 1;
    data->planes[2][int64_t(data->pitches[2]) * 143 + 175] = 1;
    allocator.Unlock(index);
    allocator.Unlock(index);
    const uint8_t* largePlane = data->planes[0];
    ASSERT_EQ(allocator.Alloc(&index, &large, 0), 0);
    EXPECT_EQ(allocator.Lock(index)->planes[0], largePlane);  // same size: reused as it is
    allocator.Unlock(index);
}
