/*
 * Tests the objects of a document tree: walks to the parents, events and their listeners, change
 * counts, copying of state, the stored base chunk, the lock guard and delivery to UI listeners.
 * Most tests build a small tree, change its item and compare what recorders heard as pairs of
 * event code and source object. Events and change counts both climb from the changed object
 * through its ancestors, so a recorder or a counter on the root is enough to see what happened
 * below. The last test installs a poster outside the tree and has to take it away again at its
 * end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "TestNode.h"
#include "TestStrings.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecObject.h"

using namespace velmor;

namespace {

using Events = std::vector<std::pair<int32_t, CSpecObject*>>;

// root (kind 1) > lane (kind 5) > item (kind 2), built on the heap.
struct Tree {
    // The three members must stay in this order, since each initialiser uses the one before it.
    // Only the root is held by a reference here; lane and item are plain pointers into its tree.
    SpecRef<CTestNode> root{new CTestNode(nullptr, kSpecKindRoot)};
    CTestNode* lane = root->AddChild(kSpecKindLane);
    CTestNode* item = lane->AddChild(kSpecKindItem);
};

// The attempt runs on a thread of its own, because the question is whether someone other than the
// caller can get in. The join comes before the result is read, so the two threads never touch it
// at once.
bool OtherThreadCanEnter(CCritSection& section)
{
    bool entered = false;
    std::thread([&] {
        entered = section.TryEnter();
        // The section has to be left on the thread that entered it, and before that thread ends,
        // or the probe itself would keep it closed for the checks that follow.
        if (entered) section.Leave();
    }).join();
    return entered;
}

}  // namespace

TEST(SpecObject, ChildrenShareTheTreeAndParentlessObjectsAnswerDefaults)
{
    Tree t;
    EXPECT_EQ(t.root->m_attaches, 1);
    EXPECT_EQ(t.item->GetParent(), t.lane);
    EXPECT_EQ(t.item->GetLockRecord(), t.root->GetLockRecord());
    EXPECT_GT(t.lane->GetUniqueId(), t.root->GetUniqueId());
    // Ids rise in order of creation. Nothing is created between the lane and the item, so theirs
    // are neighbours.
    EXPECT_EQ(t.item->GetUniqueId(), t.lane->GetUniqueId() + 1);
    EXPECT_EQ(t.item->GetGroup(), kSpecNoGroup);
    EXPECT_EQ(t.item->GetChangeCount(), 0);

    // The walks start at the parent, never at the object itself.
    EXPECT_EQ(t.item->GetLane(), t.lane);
    EXPECT_EQ(t.item->GetRoot(), t.root.get());
    EXPECT_EQ(t.lane->GetLane(), nullptr);
    EXPECT_EQ(t.root->GetRoot(), nullptr);

    // With no parent there is no tree to ask: the object gets a lock record of its own, and the
    // settings a document would supply come back as fixed defaults.
    SpecRef<CSpecObject> loose(new CSpecObject(nullptr, kSpecKindEffect));
    EXPECT_NE(loose->GetLockRecord(), t.root->GetLockRecord());
    EXPECT_EQ(loose->GetPool(), nullptr);
    EXPECT_DOUBLE_EQ(loose->GetTimeScale(), 0.5);
    EXPECT_EQ(loose->GetSnapToGrid(), 1);
    EXPECT_EQ(loose->GetDocOption2(), 1);
    EXPECT_EQ(loose->GetFileStore(), nullptr);
    EXPECT_TRUE(loose->IsEffect());
    EXPECT_FALSE(loose->IsLane());
}

TEST(SpecObject, NotificationWalksFromTheSourceUpToTheRoot)
{
    Tree t;
    CRecorder onRoot, onLane, onItem;
    t.root->Subscribe(kSpecEvtSelected, &onRoot);
    t.lane->Subscribe(kSpecEvtSelected, &onLane);
    t.item->Subscribe(kSpecEvtSelected, &onItem);
    std::vector<CSpecListener*> order;
    // Each recorder adds itself to one shared list, which shows the order across recorders; their
    // separate event lists could not.
    for (CRecorder* r : {&onRoot, &onLane, &onItem}) r->action = [&order, r](const CSpecEvent*) { order.push_back(r); };

    t.item->SetSelected(true);
    EXPECT_EQ(order, (std::vector<CSpecListener*>{&onItem, &onLane, &onRoot}));
    // The event names the item even when heard at the root: the source stays the object that
    // changed, not the one the walk has reached.
    EXPECT_EQ(onRoot.events, (Events{{kSpecEvtSelected, t.item}}));

    // A listener on an item hears nothing of its ancestors; other codes reach nobody.
    t.root->SetSelected(true);
    t.item->SetGroup(7);
    EXPECT_EQ(onItem.events.size(), 1u);
    EXPECT_EQ(onRoot.events.size(), 2u);

    // Switched off on the lane: its own listener is skipped, the root's still hears.
    t.lane->SetNotifyEnabled(false);
    t.item->SetSelected(false);
    // The lane's listener stays at the one event from the first selection of the item. The root's
    // own selection did not come down to it, and the deselection skipped it.
    EXPECT_EQ(onLane.events.size(), 1u);
    EXPECT_EQ(onItem.events.size(), 2u);
    EXPECT_EQ(onRoot.events.size(), 3u);
}

TEST(SpecObject, SubscriptionsArePerListenerAndPerCode)
{
    Tree t;
    CRecorder r;
    EXPECT_EQ(t.item->Subscribe(kSpecEvtSelected, &r), 1);
    EXPECT_EQ(t.item->Subscribe(kSpecEvtLocked, &r), 1);
    // The event count is the first value past the valid codes, so it is refused just like a
    // negative code or a null listener, with 0.
    EXPECT_EQ(t.item->Subscribe(kSpecEventCount, &r), 0);
    EXPECT_EQ(t.item->Subscribe(-1, &r), 0);
    EXPECT_EQ(t.item->Subscribe(kSpecEvtGroup, nullptr), 0);
    ASSERT_NE(t.item->FindListener(&r), nullptr);
    EXPECT_TRUE(t.item->FindListener(&r)->Has(kSpecEvtLocked));
    EXPECT_FALSE(t.item->FindListener(&r)->Has(kSpecEvtGroup));

    t.item->SetLocked(true);
    t.item->SetGroup(3);
    EXPECT_EQ(r.events, (Events{{kSpecEvtLocked, t.item}}));

    // One call drops the listener with both its codes, so the second call finds nothing to remove
    // and answers 0.
    EXPECT_EQ(t.item->Unsubscribe(&r), 1);
    EXPECT_EQ(t.item->Unsubscribe(&r), 0);
    EXPECT_EQ(t.item->FindListener(&r), nullptr);
    t.item->SetLocked(false);
    EXPECT_EQ(r.events.size(), 1u);
}

TEST(SpecObject, ListenersMayUnsubscribeThemselvesOrOthersDuringTheirCall)
{
    Tree t;
    CRecorder first, second, third;
    for (CRecorder* r : {&first, &second, &third}) t.item->Subscribe(kSpecEvtGroup, r);

    // The first removes itself and the next one; the third still hears, once.
    first.action = [&](const CSpecEvent* e) {
        // Both removals happen while the item's listeners are being walked. The second has not had
        // its turn yet, so it must hear nothing, and the walk must still find its way to the
        // third.
        e->source->Unsubscribe(&first);
        e->source->Unsubscribe(&second);
    };
    t.item->SetGroup(1);
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(third.events.size(), 1u);

    // A listener re-subscribed during a walk gets a fresh node, not the dropped one.
    third.action = [&](const CSpecEvent* e) {
        e->source->Unsubscribe(&third);
        e->source->Subscribe(kSpecEvtLocked, &third);
    };
    // The group has to differ from the 1 set above, since setting the same group sends no event
    // and the action would not run.
    t.item->SetGroup(2);
    // Cleared before the lock below, or the action would run again and replace the subscription
    // under test.
    third.action = nullptr;
    ASSERT_NE(t.item->FindListener(&third), nullptr);
    EXPECT_FALSE(t.item->FindListener(&third)->Has(kSpecEvtGroup));
    EXPECT_TRUE(t.item->FindListener(&third)->Has(kSpecEvtLocked));
    t.item->SetLocked(true);
    EXPECT_EQ(third.events.back().first, kSpecEvtLocked);
}

TEST(SpecObject, ChangeCountingOfSelectionGroupAndLock)
{
    struct Case {
        const char* name;
        std::function<void(CTestNode&)> action;
        int delta;       // on the item and on every ancestor
        // The sources stay null here because the tree of a case does not exist yet; the loop fills
        // in its item before comparing.
        Events expected;
    };
    Tree probe;
    const std::vector<Case> cases = {
        {"select", [](CTestNode& o) { o.SetSelected(true); }, 0, {{kSpecEvtSelected, nullptr}}},
        {"group", [](CTestNode& o) { o.SetGroup(4); }, 1, {{kSpecEvtGroup, nullptr}}},
        {"same group", [](CTestNode& o) { o.SetGroup(kSpecNoGroup); }, 0, {}},
        {"lock", [](CTestNode& o) { o.SetLocked(true); }, 1, {{kSpecEvtLocked, nullptr}}},
        {"unlock unlocked", [](CTestNode& o) { o.SetLocked(false); }, 0, {}},
        {"deselect unselected", [](CTestNode& o) { o.SetSelected(false); }, 0, {}},
        {"lock selected",
         [](CTestNode& o) {
             // Locking a selected object first takes the selection away, so the events are
             // selected, selected, locked. Only the lock counts as a change, which gives a delta
             // of 1.
             o.SetSelected(true);
             o.SetLocked(true);
         },
         1, {{kSpecEvtSelected, nullptr}, {kSpecEvtSelected, nullptr}, {kSpecEvtLocked, nullptr}}},
        {"select locked",
         [](CTestNode& o) {
             // Selecting a locked object is refused without an event, so the lock alone is heard
             // and counted.
             o.SetLocked(true);
             o.SetSelected(true);
         },
         1, {{kSpecEvtLocked, nullptr}}},
        {"own setter", [](CTestNode& o) { o.SetValue(5); }, 1, {{kSpecEvtItemMoved, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case lets the counts start at 0, so the delta can be compared
        // directly.
        Tree t;
        CRecorder r;
        for (int32_t code : {kSpecEvtSelected, kSpecEvtGroup, kSpecEvtLocked, kSpecEvtItemMoved})
            t.root->Subscribe(code, &r);
        c.action(*t.item);
        Events expected = c.expected;
        for (auto& e : expected) e.second = t.item;
        EXPECT_EQ(r.events, expected);
        EXPECT_EQ(t.item->GetChangeCount(), c.delta);
        EXPECT_EQ(t.lane->GetChangeCount(), c.delta);
        EXPECT_EQ(t.root->GetChangeCount(), c.delta);
    }
    // A locked object never ends up selected.
    probe.item->SetLocked(true);
    probe.item->SetSelected(true);
    EXPECT_FALSE(probe.item->IsSelected());
}

TEST(SpecObject, CopyAttributesAndAssignTakeStateWithoutCountingChanges)
{
    Tree a, b;
    b.item->SetLocked(true);
    b.item->SetGroup(9);
    b.lane->SetSelected(true);

    a.lane->CopyAttributes(b.lane);
    EXPECT_TRUE(a.lane->IsSelected());

    CRecorder r;
    a.item->Subscribe(kSpecEvtLocked, &r);
    a.item->Subscribe(kSpecEvtGroup, &r);
    int before = a.root->GetChangeCount();
    // Assign sends one event for each value that differs, yet the root's count stays put;
    // SetLocked and SetGroup would have added 2.
    EXPECT_EQ(a.item->Assign(b.item, nullptr), 1);
    EXPECT_TRUE(a.item->IsLocked());
    EXPECT_TRUE(a.item->IsInGroup(9));
    EXPECT_FALSE(a.item->IsInGroup(kSpecNoGroup));
    EXPECT_EQ(r.events, (Events{{kSpecEvtLocked, a.item}, {kSpecEvtGroup, a.item}}));
    EXPECT_EQ(a.root->GetChangeCount(), before);
    // Nothing to take: nothing sent.
    EXPECT_EQ(a.item->Assign(b.item, nullptr), 1);
    EXPECT_EQ(r.events.size(), 2u);
    EXPECT_EQ(a.item->Assign(nullptr, nullptr), 0);

    a.item->CopyUniqueId(b.item);
    // The source item has counted 2 changes, its lock and its group. Assign left id and count
    // alone, so each needs its own copy call.
    a.item->CopyChangeCount(b.item);
    EXPECT_EQ(a.item->GetUniqueId(), b.item->GetUniqueId());
    EXPECT_EQ(a.item->GetChangeCount(), b.item->GetChangeCount());
}

TEST(SpecObject, AttachmentWordsAndTheViewRectangle)
{
    // Declared ahead of the tree and therefore destroyed after it, so the item's pointer to the
    // view holds as long as the item does.
    struct View : CSpecViewElement {
        SpecViewRect GetRect() override { return {1, 2, 30, 40}; }
        bool IsClosing() override { return false; }
    } view;
    Tree t;
    int word = 0;
    EXPECT_EQ(t.item->SetAttachment(kSpecAttachDirty, &word), 1);
    EXPECT_EQ(t.item->SetAttachment(kSpecAttachCount, &word), 0);
    EXPECT_EQ(t.item->SetAttachment(-1, &word), 0);
    EXPECT_EQ(t.item->GetAttachment(kSpecAttachDirty), &word);
    EXPECT_EQ(t.item->GetAttachment(kSpecAttachCount), nullptr);

    SpecViewRect none = t.item->GetViewRect();
    // The four edges are joined with OR, so the result is 0 only if each of them is 0.
    EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);
    t.item->SetViewElement(&view);
    EXPECT_EQ(t.item->GetViewRect().right, 30);
    EXPECT_EQ(t.item->GetViewElement(), &view);
}

TEST(SpecObject, BaseChunkStoresLockAndGroupOnly)
{
    Tree t;
    t.item->SetLocked(true);
    t.item->SetGroup(12);
    // Selected on purpose: the loaded object must come back unselected, which shows that the
    // selection is not stored.
    t.item->SetSelected(true);

    CBinArchive out;
    out.OpenMemoryWrite(0);
    t.item->Serialize(out);
    // A marker behind the chunk. Reading it back intact later proves that loading stopped exactly
    // at the end of the chunk.
    out.WriteInt(0x5EED);
    // 28 bytes in all: 16 of chunk framing, 8 for lock and group, and 4 for the marker.
    EXPECT_EQ(out.GetLength(), 16 + 8 + 4);

    SpecRef<CSpecObject> loaded(new CSpecObject(nullptr, kSpecKindItem));
    CBinArchive in;
    in.OpenMemoryRead(out.GetBuffer(), size_t(out.GetLength()));
    loaded->Serialize(in);
    EXPECT_TRUE(loaded->IsLocked());
    EXPECT_EQ(loaded->GetGroup(), 12);
    EXPECT_FALSE(loaded->IsSelected());
    EXPECT_EQ(in.ReadInt(), 0x5EED);
}

TEST(SpecObject, BaseChunkOfVersion2_0_108IsSkipped)
{
    // magic, version 2.0.108 (no length in chunks of that age), a 16-byte block, then
    // what follows the chunk.
    std::vector<uint8_t> bytes = {0x31, 0x4A, 0x9D, 0x58, 0x6C, 0x00, 0x00, 0x02};
    // The filler is not zero, so a reader that took lock or group from this block would fail the
    // checks below.
    bytes.insert(bytes.end(), 16, 0x77);
    // The marker 0x5EED again, low byte first; it is read correctly only if exactly 16 bytes were
    // skipped.
    bytes.insert(bytes.end(), {0xED, 0x5E, 0, 0});

    SpecRef<CSpecObject> o(new CSpecObject(nullptr, kSpecKindItem));
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    o->Serialize(in);
    EXPECT_FALSE(o->IsLocked());
    EXPECT_EQ(o->GetGroup(), kSpecNoGroup);
    EXPECT_EQ(in.ReadInt(), 0x5EED);

    // Cut short: the read fails as a short read.
    CBinArchive cut;
    // The 8 bytes of the head are whole, but only 10 of the block's 16 are there, so the skip runs
    // out 6 bytes early.
    cut.OpenMemoryRead(bytes.data(), 8 + 10);
    try {
        o->Serialize(cut);
        ADD_FAILURE() << "no exception";
    } catch (const CExcptFile& e) {
        EXPECT_EQ(e.GetCode(), kFileShortRead);
    }
}

TEST(SpecLock, ModesTakeTheSectionsOfTheirLaneType)
{
    Tree t;
    CSpecLockRecord* record = t.item->GetLockRecord();
    struct Case {
        int32_t mode;
        bool audio;
        bool video;
    };
    // Mode 0 takes audio, modes 1 to 3 take video, 4 takes both and 5 neither.
    for (Case c : {Case{0, true, false}, Case{1, false, true}, Case{2, false, true}, Case{3, false, true},
                   Case{4, true, true}, Case{5, false, false}}) {
        SCOPED_TRACE(c.mode);
        CSpecLock lock(c.mode, t.item);
        EXPECT_EQ(lock.HoldsAudio(), c.audio);
        EXPECT_EQ(lock.HoldsVideo(), c.video);
        // The record is shared by the whole tree, so a guard made through the item closes these
        // sections to other threads wherever they come from.
        EXPECT_EQ(OtherThreadCanEnter(record->GetAudioSection()), !c.audio);
        EXPECT_EQ(OtherThreadCanEnter(record->GetVideoSection()), !c.video);
        lock.Unlock();
        EXPECT_TRUE(OtherThreadCanEnter(record->GetAudioSection()));
        EXPECT_TRUE(OtherThreadCanEnter(record->GetVideoSection()));
    }
    // The guard keeps the record while it holds it, even if the tree goes first.
    CTestNode* root = t.root.release();
    CSpecLock lock(kSpecLockBoth, root);
    // Released while the guard still holds both sections, so that Unlock has to work on a record
    // the tree no longer keeps.
    root->Release();
    lock.Unlock();
}

TEST(SpecListener, UiListenersHearOtherThreadsThroughThePoster)
{
    struct Poster : CSpecUiPoster {
        // The thread that builds the poster, here the test's own, plays the UI thread.
        std::thread::id uiThread = std::this_thread::get_id();
        std::vector<std::pair<CSpecListener*, CSpecEvent>> queued;
        std::vector<CSpecListener*> cancelled;
        bool IsUiThread() override { return std::this_thread::get_id() == uiThread; }
        void Post(CSpecListener* listener, const CSpecEvent& event) override { queued.emplace_back(listener, event); }
        void Cancel(CSpecListener* listener) override { cancelled.push_back(listener); }
    } poster;
    SpecListener_SetUiPoster(&poster);

    Tree t;
    CRecorder model;
    auto ui = std::make_unique<CRecorder>(SpecAffinity::Ui);
    t.root->Subscribe(kSpecEvtGroup, &model);
    t.root->Subscribe(kSpecEvtGroup, ui.get());

    t.item->SetGroup(1);  // on the UI thread: both directly
    EXPECT_EQ(ui->events.size(), 1u);
    EXPECT_TRUE(poster.queued.empty());

    // Changed on another thread: the model listener is called right there, while the UI listener's
    // event is only queued. The join makes the lists safe to read.
    std::thread([&] { t.item->SetGroup(2); }).join();
    EXPECT_EQ(model.events.size(), 2u);
    EXPECT_EQ(ui->events.size(), 1u);
    ASSERT_EQ(poster.queued.size(), 1u);
    EXPECT_EQ(poster.queued[0].first, ui.get());
    EXPECT_EQ(poster.queued[0].second.source, t.item);
    EXPECT_EQ(t.item->GetRefCount(), 2);  // the poster's reference
    // This poster only collects events and never delivers them, so the test gives back the
    // reference that came with the queued one.
    t.item->Release();

    CRecorder* gone = ui.get();
    t.root->Unsubscribe(gone);
    ui.reset();
    // Unsubscribing and destroying the listener together cancel it just once.
    EXPECT_EQ(poster.cancelled, (std::vector<CSpecListener*>{gone}));
    // The poster is a local object, so it must be uninstalled before the test returns and it goes
    // away.
    SpecListener_SetUiPoster(nullptr);
}
