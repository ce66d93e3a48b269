/*
 * Takes a blob store through its life. The store keeps byte blobs in a temporary file, returns a
 * key of CRC and length for each, and lists the used and free runs of the file as extents. The
 * helpers turn that list and a saved archive into plain values, so a test can compare a whole
 * layout at once. Uses are counted apart from storing: Put leaves a blob at zero uses, and AddRef
 * must follow before a save keeps it. Release takes a use away and can free the room.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "FixtureWriter.h"
#include "TestNode.h"
#include "TestStrings.h"
#include "foundation/BinArchive.h"
#include "foundation/Crc.h"
#include "foundation/Exceptions.h"
#include "mixdoc/SpecFileStore.h"
#include "platform/folders/Folders.h"

using namespace velmor;

namespace {

// The bytes step by 7 from the seed and wrap at 256, so Content(3, 1) is 1, 8, 15. Two seeds
// differ at every position, which gives blobs of equal length different content.
Bytes Content(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

CSpecBlobKey Put(CSpecFileStore& store, const Bytes& b) { return store.Put(b.data(), int32_t(b.size())); }

struct Ext {
    int64_t position;
    int32_t size;
    bool free;
    bool operator==(const Ext&) const = default;
};

// Walks from the head without sorting, so the comparisons also check that the store keeps its
// extents in file order. CRC and use count are left out and checked apart.
std::vector<Ext> Extents(CSpecFileStore& store)
{
    std::vector<Ext> out;
    for (auto* node = store.GetExtents().GetHead(); node; node = node->next)
        out.push_back({node->Data()->position, node->Data()->size, node->Data()->free != 0});
    return out;
}

Bytes Save(CSpecFileStore& store)
{
    // The bytes are copied out before the archive goes out of scope, so the result does not depend
    // on its buffer.
    CBinArchive out;
    out.OpenMemoryWrite(0);
    store.Serialize(out);
    return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

void Load(CSpecFileStore& store, const Bytes& bytes)
{
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    store.Serialize(in);
}

// Where the store's chunk puts its blob count: after the base chunk (header, locked,
// group) and the store chunk's own header.
constexpr size_t kCountAt = 16 + 8 + 16;

// The blobs of a saved store, in their order, each with its stored CRC.
std::vector<std::pair<uint64_t, Bytes>> SavedBlobs(const Bytes& saved)
{
    // The count sits at byte 40 and the first record at 44. A record is a 4-byte size, an 8-byte
    // CRC and the content, so a 100-byte blob moves the position from 44 to 156.
    std::vector<std::pair<uint64_t, Bytes>> blobs;
    int32_t count;
    std::memcpy(&count, saved.data() + kCountAt, 4);
    size_t at = kCountAt + 4;
    for (int32_t i = 0; i < count; ++i) {
        int32_t size;
        uint64_t crc;
        std::memcpy(&size, saved.data() + at, 4);
        std::memcpy(&crc, saved.data() + at + 4, 8);
        at += 12;
        blobs.emplace_back(crc, Bytes(saved.begin() + long(at), saved.begin() + long(at + size)));
        at += size_t(size);
    }
    // Ending exactly at the last byte shows that nothing follows the blobs.
    EXPECT_EQ(at, saved.size());
    return blobs;
}

}  // namespace

TEST(SpecFileStore, TemporaryFileLivesInTheProgramsLocalDataFolder)
{
    // Declared outside the block so the path can still be looked up once both stores are released.
    std::string path;
    {
        SpecRef<CSpecFileStore> store(new CSpecFileStore);
        SpecRef<CSpecFileStore> other(new CSpecFileStore);
        EXPECT_EQ(store->GetKind(), kSpecKindFileStore);
        EXPECT_EQ(store->GetParent(), nullptr);
        path = store->GetFilePath().ToUtf8();
        std::string folder = Folder_Get(FolderKind::Data) + "/Corvelund/VelmorPC/";
        ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << path;
        EXPECT_TRUE(std::regex_match(path.substr(folder.size()), std::regex("~[0-9]+\\.fs"))) << path;
        EXPECT_NE(other->GetFilePath(), store->GetFilePath());
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);  // user-only
        EXPECT_EQ(st.st_size, 0);
    }
    struct stat st;
    // The file goes away with its store: the last reference was dropped at the end of the block.
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST(SpecFileStore, EqualContentIsStoredOnce)
{
    SpecRef<CSpecFileStore> store(new CSpecFileStore);
    Bytes a = Content(100, 1), b = Content(100, 2);
    CSpecBlobKey ka = Put(*store, a);
    EXPECT_EQ(ka.length, 100);
    // The CRC starts from all ones, not from zero. Code that works out a key by itself has to use
    // the same start value.
    EXPECT_EQ(ka.crc, Crc64_Update(a.data(), a.size(), ~uint64_t(0)));
    EXPECT_EQ(Put(*store, a), ka);
    EXPECT_EQ(Extents(*store).size(), 1u);

    CSpecBlobKey kb = Put(*store, b);
    EXPECT_EQ(kb.length, 100);
    EXPECT_NE(kb.crc, ka.crc);
    EXPECT_EQ(Extents(*store), (std::vector<Ext>{{0, 100, false}, {100, 100, false}}));

    // No bytes or no pointer gives an unset key, and looking up an unset key finds nothing.
    EXPECT_FALSE(store->Put(a.data(), 0).IsSet());
    EXPECT_FALSE(store->Put(nullptr, 5).IsSet());
    EXPECT_EQ(store->Find(CSpecBlobKey{}), nullptr);
    // CRC and length must both match: the right CRC with length 99 is not found.
    CSpecBlobKey wrongLength = ka;
    wrongLength.length = 99;
    EXPECT_EQ(store->Find(wrongLength), nullptr);
    ASSERT_NE(store->Find(ka), nullptr);
    // Storing the blob, even twice, has added no use.
    EXPECT_EQ(store->Find(ka)->refs, 0);
}

TEST(SpecFileStore, FreedRoomIsReusedFirstFitSplitAndMerged)
{
    SpecRef<CSpecFileStore> store(new CSpecFileStore);
    Bytes a = Content(100, 1), b = Content(50, 2), c = Content(100, 3), d = Content(30, 4), e = Content(120, 5);
    CSpecBlobKey ka = Put(*store, a), kb = Put(*store, b), kc = Put(*store, c);
    for (auto k : {ka, kb, kc}) store->AddRef(k);

    // This was the last use and the flag is true, so the extent turns free. The result 1 says that
    // the key was found.
    EXPECT_EQ(store->Release(ka, true), 1);
    EXPECT_EQ(Extents(*store), (std::vector<Ext>{{0, 100, true}, {100, 50, false}, {150, 100, false}}));
    // A free extent carries all ones as its CRC, and its old key no longer finds it.
    EXPECT_EQ(store->GetExtents().GetHead()->Data()->crc, ~uint64_t(0));
    EXPECT_EQ(store->Find(ka), nullptr);

    // The 30 bytes go into the free 100 at position 0 and leave 70 free behind them.
    CSpecBlobKey kd = Put(*store, d);  // first fit: the front, split
    EXPECT_EQ(Extents(*store),
              (std::vector<Ext>{{0, 30, false}, {30, 70, true}, {100, 50, false}, {150, 100, false}}));
    store->Release(kb, true);  // joins the free room before it
    EXPECT_EQ(Extents(*store), (std::vector<Ext>{{0, 30, false}, {30, 120, true}, {150, 100, false}}));

    // The hole is 70 + 50 = 120 bytes, just the size of e, so no free remainder is listed.
    CSpecBlobKey ke = Put(*store, e);  // fits exactly
    EXPECT_EQ(Extents(*store), (std::vector<Ext>{{0, 30, false}, {30, 120, false}, {150, 100, false}}));
    store->AddRef(ke);
    store->AddRef(kd);

    // The content read back is what was put, where it was put.
    auto blobs = SavedBlobs(Save(*store));
    ASSERT_EQ(blobs.size(), 3u);
    EXPECT_EQ(blobs[0].second, d);
    EXPECT_EQ(blobs[1].second, e);
    EXPECT_EQ(blobs[1].first, ke.crc);
    EXPECT_EQ(blobs[2].second, c);

    // Freed one after another, on both sides: one free run.
    store->Release(kd, true);
    store->Release(kc, true);
    // The middle blob goes last and has to join free room on both sides: 30 + 120 + 100 = 250
    // bytes.
    store->Release(ke, true);
    EXPECT_EQ(Extents(*store), (std::vector<Ext>{{0, 250, true}}));
    // The key is gone, so both calls return 0 and change nothing.
    EXPECT_EQ(store->Release(ke, true), 0);
    EXPECT_EQ(store->AddRef(ke), 0);
}

TEST(SpecFileStore, UsesAreCountedAndASaveDropsUnusedBlobs)
{
    SpecRef<CSpecFileStore> store(new CSpecFileStore);
    Bytes a = Content(10, 1), b = Content(20, 2), c = Content(30, 3);
    CSpecBlobKey ka = Put(*store, a), kb = Put(*store, b), kc = Put(*store, c);
    store->AddRef(ka);
    store->AddRef(ka);
    store->AddRef(kb);
    store->AddRef(kc);

    store->Release(ka, true);  // one use left
    EXPECT_EQ(store->Find(ka)->refs, 1);
    // With the flag false the blob stays stored at zero uses and can be taken up again by its key.
    EXPECT_EQ(store->Release(kb, false), 1);  // no use left, kept
    EXPECT_EQ(store->Release(kb, false), 1);  // not below 0
    ASSERT_NE(store->Find(kb), nullptr);
    EXPECT_EQ(store->Find(kb)->refs, 0);
    EXPECT_FALSE(store->Find(kb)->free);

    Bytes saved = Save(*store);
    auto blobs = SavedBlobs(saved);
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs[0], std::make_pair(ka.crc, a));
    EXPECT_EQ(blobs[1], std::make_pair(kc.crc, c));

    SpecRef<CSpecFileStore> loaded(new CSpecFileStore);
    Put(*loaded, b);  // replaced by the load
    Load(*loaded, saved);
    EXPECT_EQ(loaded->GetChangeCount(), 1);
    // The 20 bytes of b leave no hole: the loaded blobs are packed from position 0.
    EXPECT_EQ(Extents(*loaded), (std::vector<Ext>{{0, 10, false}, {10, 30, false}}));
    EXPECT_EQ(loaded->Find(ka)->refs, 0);  // the owners add theirs as they load
    EXPECT_NE(loaded->Find(kc), nullptr);
    EXPECT_EQ(loaded->Find(kb), nullptr);
    loaded->AddRef(ka);
    loaded->AddRef(kc);
    // The uses had to be added first, because a save right after the load would have dropped both
    // blobs.
    EXPECT_EQ(Save(*loaded), saved);
}

TEST(SpecFileStore, LoadRefusesCountsAndSizesBeyondTheBytesPresent)
{
    SpecRef<CSpecFileStore> store(new CSpecFileStore);
    CSpecBlobKey k = Put(*store, Content(64, 9));
    store->AddRef(k);
    const Bytes saved = Save(*store);
    SpecRef<CSpecFileStore> target(new CSpecFileStore);

    // Each case changes one 4-byte field in a fresh copy. The count lies at kCountAt and the size
    // of the single blob 4 bytes further on.
    auto patched = [&](size_t at, int32_t value) {
        Bytes b = saved;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    for (const Case& c : {Case{"huge count", patched(kCountAt, 0x7FFFFFFF)},
                          Case{"negative count", patched(kCountAt, -1)},
                          Case{"count past the bytes", patched(kCountAt, 2)},
                          Case{"huge size", patched(kCountAt + 4, 0x7FFFFFF0)},
                          Case{"negative size", patched(kCountAt + 4, -8)},
                          Case{"cut", Bytes(saved.begin(), saved.end() - 1)}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadError(*target, c.bytes), kFileShortRead);
    }
    // The same target took all the failed loads before this one, so a refused load must leave it
    // usable.
    Load(*target, saved);
    EXPECT_NE(target->Find(k), nullptr);
}

TEST(SpecFileStore, BlobsCopyBetweenStores)
{
    SpecRef<CSpecFileStore> source(new CSpecFileStore);
    Bytes a = Content(40, 1), b = Content(50, 2);
    CSpecBlobKey ka = Put(*source, a), kb = Put(*source, b);
    source->AddRef(ka);
    source->SetLocked(true);

    SpecRef<CSpecFileStore> target(new CSpecFileStore);
    // These 5 bytes come first so that the copied blob lands at position 5, not at the 40 it has
    // in the source.
    Put(*target, Content(5, 3));
    EXPECT_EQ(target->CopyBlobFrom(*source, kb), 1);
    EXPECT_EQ(target->CopyBlobFrom(*source, kb), 1);  // held already: nothing copied
    EXPECT_EQ(Extents(*target), (std::vector<Ext>{{0, 5, false}, {5, 50, false}}));
    CSpecBlobKey missing = ka;
    // One flipped bit gives a key that the source does not hold.
    missing.crc ^= 1;
    EXPECT_EQ(target->CopyBlobFrom(*source, missing), 0);
    target->AddRef(kb);
    // The 5-byte blob has no use and is dropped by the save, so kb is the first blob.
    EXPECT_EQ(SavedBlobs(Save(*target)).at(0).second, b);

    // A whole copy takes the blobs in use only, each without a use yet.
    SpecRef<CSpecFileStore> copy(new CSpecFileStore);
    copy->CopyFrom(*source);
    EXPECT_TRUE(copy->IsLocked());
    EXPECT_EQ(copy->GetChangeCount(), 1);
    EXPECT_EQ(Extents(*copy), (std::vector<Ext>{{0, 40, false}}));
    EXPECT_EQ(copy->Find(ka)->refs, 0);
    EXPECT_EQ(copy->Find(kb), nullptr);
    copy->AddRef(ka);
    EXPECT_EQ(SavedBlobs(Save(*copy)).at(0).second, a);

    // Clearing cuts the file to zero length but keeps it in place.
    copy->Clear();
    EXPECT_TRUE(Extents(*copy).empty());
    struct stat st;
    ASSERT_EQ(stat(copy->GetFilePath().ToUtf8().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST(SpecFileStore, WithoutItsFileTheStoreHoldsNothing)
{
    // A local data root that is a file: the program's folder cannot be made below it.
    std::string home = std::getenv("VELMOR_HOME") ? std::getenv("VELMOR_HOME") : "";
    ASSERT_FALSE(home.empty());
    std::string blocked = home + "/blocked";
    mkdir(blocked.c_str(), 0700);
    std::ofstream(blocked + "/data") << "not a folder";

    SpecRef<CSpecFileStore> source(new CSpecFileStore);
    CSpecBlobKey k = Put(*source, Content(16, 1));
    source->AddRef(k);
    const Bytes saved = Save(*source);

    // The variable is changed around the constructor only, which is when a store settles where its
    // file goes. The source already has its file.
    setenv("VELMOR_HOME", blocked.c_str(), 1);
    SpecRef<CSpecFileStore> store(new CSpecFileStore);
    setenv("VELMOR_HOME", home.c_str(), 1);

    EXPECT_TRUE(store->GetFilePath().IsEmpty());
    EXPECT_FALSE(Put(*store, Content(16, 1)).IsSet());
    EXPECT_EQ(store->CopyBlobFrom(*source, k), 0);
    // A document with blobs still loads; the content is read past.
    CBinArchive in;
    in.OpenMemoryRead(saved.data(), saved.size());
    store->Serialize(in);
    // The archive must stand at the end of the store's data, or whatever follows in a document
    // would be read from the wrong place.
    EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(saved.size()));
    EXPECT_EQ(store->Find(k), nullptr);
}
