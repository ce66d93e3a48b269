#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestNode.h"
#include "TestStrings.h"
#include "foundation/Str.h"
#include "media/XBuffer.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecPool.h"

using namespace velmor;

namespace {

// A document in its pool, built as the document window builds one: the root is the
// pool's first block, constructed under a temporary parent of kind 0 whose allocator is
// the pool; then the root's parent is cleared and the temporary object released.
struct PooledDoc {
    CTestNode* root = SpecPool_NewDocument<CTestNode>(kSpecKindRoot, 10);
    CSpecPool* pool = root->GetPool();

    ~PooledDoc() { RefPtr_Release(root); }
};

class CThrowingNode : public CSpecObject {
public:
    CThrowingNode(CSpecObject* parent, bool outOfMemory) : CSpecObject(parent, kSpecKindEnvelope)
    {
        if (outOfMemory) throw std::bad_alloc();
        throw std::runtime_error("refused");
    }
};

struct ImageRef {
    CXBuffer* image;
    explicit ImageRef(CXBuffer* b) : image(b) {}
    ~ImageRef() { RefPtr_Release(image); }
};

template <class T>
T At(const CXBuffer* image, int64_t offset)
{
    T v;
    std::memcpy(&v, image->GetValidData() + offset, sizeof v);
    return v;
}

}  // namespace

TEST(SpecPool, ObjectsLiveInBlocksOfTheirTreesPool)
{
    PooledDoc doc;
    ASSERT_NE(doc.root, nullptr);
    EXPECT_EQ(doc.root->GetParent(), nullptr);
    EXPECT_EQ(doc.root->GetPool(), doc.pool);
    EXPECT_EQ(doc.pool->GetBlockCount(), 1);
    EXPECT_EQ(doc.pool->GetBlockFlags(doc.root) & kSpecBlockKindMask, uint32_t(kSpecKindRoot));
    int64_t rootBytes = doc.pool->GetLiveBytes();
    EXPECT_GE(rootBytes, int64_t(sizeof(CTestNode) + kSpecBlockHeader));

    CTestNode* lane = doc.root->AddChild(kSpecKindLane);
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lane) % 16, 0u);
    EXPECT_EQ(doc.pool->GetBlockFlags(lane) & kSpecBlockKindMask, uint32_t(kSpecKindLane));
    CSpecBlockHeader* header = CSpecPool::HeaderOf(lane);
    EXPECT_EQ(header->size % 16, 0);
    EXPECT_EQ(doc.pool->GetLiveBytes(), rootBytes + header->size);
    EXPECT_EQ(lane->GetLockRecord(), doc.root->GetLockRecord());

    // Strings of the tree take their blocks from the pool too.
    int32_t blocks = doc.pool->GetBlockCount();
    {
        CStr text(u"Lane one", doc.root->GetPool());
        EXPECT_EQ(text.GetMgr(), doc.pool);
        EXPECT_GT(doc.pool->GetBlockCount(), blocks);
    }

    // A released object gives its block back at once (nothing was imaged).
    blocks = doc.pool->GetBlockCount();
    doc.root->AddChild(kSpecKindLane);  // releases the first lane
    EXPECT_EQ(doc.pool->GetBlockCount(), blocks);
    RefPtr_Release(doc.root->m_child);
    EXPECT_EQ(doc.pool->GetBlockCount(), blocks - 1);
}

TEST(SpecPool, ThePoolLivesAsLongAsAnyObjectOfIt)
{
    auto* doc = new PooledDoc;
    CTestNode* item = doc->root->AddChild(kSpecKindItem);
    item->AddRef();  // a worker thread's reference
    delete doc;      // the window lets go of the root and the pool
    EXPECT_EQ(item->GetPool()->GetBlockCount(), 1);
    std::thread([item] { item->Release(); }).join();  // the last object, the pool with it
}

TEST(SpecPool, FactoriesFallBackToTheHeapAndUndoFailedConstruction)
{
    SpecRef<CTestNode> loose(SpecObject_New<CTestNode>(nullptr, kSpecKindEffect, 3));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->GetPool(), nullptr);
    CTestNode* child = loose->AddChild(kSpecKindEnvelope);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetPool(), nullptr);

    PooledDoc doc;
    int64_t live = doc.pool->GetLiveBytes();
    int32_t blocks = doc.pool->GetBlockCount();
    EXPECT_EQ(SpecObject_New<CThrowingNode>(doc.root, true), nullptr);
    EXPECT_THROW(SpecObject_New<CThrowingNode>(doc.root, false), std::runtime_error);
    EXPECT_EQ(doc.pool->GetLiveBytes(), live);
    EXPECT_EQ(doc.pool->GetBlockCount(), blocks);
}

TEST(SpecPool, AllocRefusesSizesOutsideItsRange)
{
    PooledDoc doc;
    EXPECT_EQ(doc.pool->Alloc(0), nullptr);
    EXPECT_EQ(doc.pool->Alloc(-5), nullptr);
    EXPECT_EQ(doc.pool->Alloc(int64_t(INT32_MAX)), nullptr);
    EXPECT_EQ(doc.pool->Allocate(size_t(1) << 40), nullptr);
    doc.pool->Free(nullptr);
    void* one = doc.pool->Alloc(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(CSpecPool::HeaderOf(one)->size, 32);
    doc.pool->Free(one);
}

TEST(SpecPool, FreedBlocksServeTheNextBlockOfTheirSize)
{
    PooledDoc doc;
    // Small blocks are cut from the pool's own slabs, large ones come from the heap;
    // either way a block is aligned, sized and counted alike.
    std::vector<void*> blocks;
    for (int64_t length : {1, 100, 1008, 1009, 5000, 100000}) {
        auto* block = static_cast<unsigned char*>(doc.pool->Alloc(length));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(CSpecPool::HeaderOf(block)->size, (length + int64_t(kSpecBlockHeader) + 15) / 16 * 16);
        std::memset(block, 0x5A, size_t(length));
        blocks.push_back(block);
    }
    const int64_t live = doc.pool->GetLiveBytes();
    for (void* block : blocks) doc.pool->Free(block);
    EXPECT_EQ(doc.pool->GetLiveBytes(), live - (32 + 128 + 1024 + 1040 + 5024 + 100016));

    // The freed small block of a size is the next one of that size; other sizes keep theirs.
    void* again = doc.pool->Alloc(100);
    EXPECT_EQ(again, blocks[1]);
    void* other = doc.pool->Alloc(90);  // the same 128-byte size: a fresh block, the list is empty
    EXPECT_NE(other, blocks[1]);
    EXPECT_EQ(doc.pool->Alloc(1008), blocks[2]);
    doc.pool->Free(again);
    doc.pool->Free(other);

    // Many blocks: more than one slab, all distinct, all given back when the pool goes.
    std::vector<unsigned char*> many;
    for (int i = 0; i < 2000; ++i) {
        auto* block = static_cast<unsigned char*>(doc.pool->Alloc(200));
        ASSERT_NE(block, nullptr);
        block[0] = uint8_t(i);
        block[199] = uint8_t(i >> 8);
        many.push_back(block);
    }
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(many[size_t(i)][0], uint8_t(i));
        EXPECT_EQ(many[size_t(i)][199], uint8_t(i >> 8));
    }
    for (int i = 0; i < 2000; i += 2) doc.pool->Free(many[size_t(i)]);
}

TEST(SpecPool, PinnedBlocksWaitForTheSweep)
{
    PooledDoc doc;
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) blocks.push_back(doc.pool->Alloc(1024 - kSpecBlockHeader));
    ImageRef image(doc.pool->MakeImage());
    ASSERT_NE(image.image, nullptr);
    for (void* b : blocks) EXPECT_TRUE(doc.pool->GetBlockFlags(b) & kSpecBlockPinned);
    const int64_t live = doc.pool->GetLiveBytes();
    const int32_t count = doc.pool->GetBlockCount();
    ASSERT_LT(live - 8 * 1024, 1024);  // the root is small: the third pending block passes a third

    // A block made after the image is not pinned and goes at once.
    void* fresh = doc.pool->Alloc(100);
    doc.pool->Free(fresh);
    EXPECT_EQ(doc.pool->GetBlockCount(), count);

    doc.pool->Free(blocks[0]);
    EXPECT_EQ(doc.pool->GetPendingBytes(), 1024);
    EXPECT_EQ(doc.pool->GetLiveBytes(), live);
    EXPECT_EQ(doc.pool->GetBlockCount(), count);
    EXPECT_TRUE(doc.pool->GetBlockFlags(blocks[0]) & kSpecBlockPending);
    doc.pool->Free(blocks[0]);  // freed again while waiting: still counted once
    EXPECT_EQ(doc.pool->GetPendingBytes(), 1024);
    doc.pool->Free(blocks[1]);
    EXPECT_EQ(doc.pool->GetPendingBytes(), 2048);
    EXPECT_EQ(doc.pool->GetBlockCount(), count);

    doc.pool->Free(blocks[2]);  // pending 3072 > live / 3: all three go in one sweep
    EXPECT_EQ(doc.pool->GetPendingBytes(), 0);
    EXPECT_EQ(doc.pool->GetLiveBytes(), live - 3072);
    EXPECT_EQ(doc.pool->GetBlockCount(), count - 3);

    // The pin stays: a later free waits again.
    doc.pool->Free(blocks[3]);
    EXPECT_EQ(doc.pool->GetPendingBytes(), 1024);
    EXPECT_EQ(doc.pool->GetBlockCount(), count - 3);
}

TEST(SpecPool, ImageHoldsEveryBlockBehindARecordHead)
{
    {
        auto* empty = new CSpecPool;
        EXPECT_EQ(empty->MakeImage(), nullptr);
        empty->Release();
    }
    PooledDoc doc;
    auto* payload = static_cast<unsigned char*>(doc.pool->Alloc(40));
    std::memset(payload, 0xAB, 40);
    ImageRef ref(doc.pool->MakeImage());
    const CXBuffer* image = ref.image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetLength(), int64_t(kSpecImageHead + 2 * kSpecImageRecordHead) + doc.pool->GetLiveBytes());
    EXPECT_EQ(At<int32_t>(image, 0), 2);

    int64_t offset = kSpecImageHead;
    std::vector<void*> objects = {doc.root, payload};
    for (void* object : objects) {
        auto* header = CSpecPool::HeaderOf(object);
        EXPECT_EQ(At<uint64_t>(image, offset), uint64_t(reinterpret_cast<uintptr_t>(header)));
        EXPECT_EQ(At<int32_t>(image, offset + 8), offset);
        EXPECT_EQ(At<int32_t>(image, offset + kSpecImageRecordHead), header->size);
        offset += kSpecImageRecordHead + header->size;
    }
    EXPECT_EQ(offset, image->GetLength());
    EXPECT_EQ(image->GetValidData()[offset - CSpecPool::HeaderOf(payload)->size + kSpecBlockHeader], 0xAB);
}

TEST(SpecPool, RestoreBringsTheTreeBackThroughAssign)
{
    PooledDoc doc;
    CTestNode* lane = doc.root->AddChild(kSpecKindLane, 20);
    CTestNode* item = lane->AddChild(kSpecKindItem, 30);
    item->SetGroup(2);
    const int32_t imagedCount = doc.root->GetChangeCount();
    ImageRef ref(doc.pool->MakeImage());
    ASSERT_NE(ref.image, nullptr);

    // Restoring the state the tree is in changes nothing and sends nothing.
    CRecorder r;
    for (int32_t code : {kSpecEvtLocked, kSpecEvtGroup, kSpecEvtItemMoved}) doc.root->Subscribe(code, &r);
    EXPECT_EQ(doc.pool->RestoreImage(ref.image, doc.root), 1);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(doc.root->GetChangeCount(), imagedCount);

    doc.root->SetValue(11);
    item->SetValue(31);
    item->SetLocked(true);
    item->SetGroup(kSpecNoGroup);
    ASSERT_NE(doc.root->GetChangeCount(), imagedCount);
    r.events.clear();

    const int32_t itemId = item->GetUniqueId();
    EXPECT_EQ(doc.pool->RestoreImage(ref.image, doc.root), 1);
    EXPECT_EQ(doc.root->m_value, 10);
    EXPECT_EQ(lane->m_value, 20);
    EXPECT_EQ(item->m_value, 30);
    EXPECT_FALSE(item->IsLocked());
    EXPECT_EQ(item->GetGroup(), 2);
    EXPECT_EQ(item->GetUniqueId(), itemId);
    EXPECT_EQ(doc.root->GetChangeCount(), imagedCount);
    EXPECT_EQ(r.events, (std::vector<std::pair<int32_t, CSpecObject*>>{{kSpecEvtLocked, item}, {kSpecEvtGroup, item}}));
}

TEST(SpecPool, RestoreRefusesImagesThatDoNotFit)
{
    PooledDoc doc;
    doc.root->AddChild(kSpecKindLane, 20);
    ImageRef ref(doc.pool->MakeImage());
    ASSERT_NE(ref.image, nullptr);

    // The first record is the root's: a lane cannot be restored from it.
    EXPECT_EQ(doc.pool->RestoreImage(ref.image, doc.root->m_child), 0);

    // Cut, a count beyond the bytes, a record offset that does not match.
    std::vector<uint8_t> bytes(ref.image->GetValidData(), ref.image->GetValidData() + ref.image->GetLength());
    auto restoreFrom = [&](std::vector<uint8_t> b) {
        CXBuffer wrapper;
        wrapper.SetWrapped(b.data(), int32_t(b.size()));
        return doc.pool->RestoreImage(&wrapper, doc.root);
    };
    EXPECT_EQ(restoreFrom(std::vector<uint8_t>(bytes.begin(), bytes.end() - 16)), 0);
    std::vector<uint8_t> many = bytes;
    many[0] = 0xFF;
    EXPECT_EQ(restoreFrom(many), 0);
    std::vector<uint8_t> shifted = bytes;
    shifted[kSpecImageHead + 8] ^= 0x10;
    EXPECT_EQ(restoreFrom(shifted), 0);
    EXPECT_EQ(restoreFrom(bytes), 1);
    EXPECT_EQ(doc.pool->RestoreImage(nullptr, doc.root), 0);
}
