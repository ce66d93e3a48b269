#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/AppDataFolder.h"
#include "foundation/SysTimer.h"
#include "foundation/ThreadBase.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecPool.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecViewElement.h"
#include "mixdoc/UndoRedoMgr.h"
#include "TestNode.h"
#include "platform/post/WindowPost.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kStartMs = 5000000;

class UndoRedoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SysTimer_SetTestMode(true, kStartMs);
        SysTimer_Init();
    }
    static void TearDownTestSuite()
    {
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        MemMgr_FreeAll();
    }
};

// A mix as the document window builds one: the root is the pool's first block, made
// under a temporary parent of kind 0 that lends it the pool. Its undo manager is reset
// under both document sections, as after opening.
struct Mix {
    CSpecTimeline* root = SpecPool_NewDocument<CSpecTimeline>(kSpecDocMix);
    CSpecPool* pool = root->GetPool();
    CUndoRedoMgr* undo = nullptr;

    ~Mix()
    {
        if (undo) {
            undo->Clear();
            undo->Release();
        }
        RefPtr_Release(root);
    }
    void StartUndo()
    {
        undo = new CUndoRedoMgr(root);
        CSpecLock lock(kSpecLockBoth, root);
        undo->Reset();
    }
};

// Runs the manager's own thread one tick at a time. Between ticks the thread is paused,
// so the test edits a quiet document and the clock moves only when the test moves it.
class Ticker {
public:
    explicit Ticker(CUndoRedoMgr& mgr) : m_mgr(mgr) { Hold(); }

    // Advances the clock by ms, lets the thread run a tick and pauses it again.
    void Tick(uint32_t ms)
    {
        SysTimer_TestStep(ms);
        Let();
        Hold();
    }
    void Hold() { m_pause = std::make_unique<CThreadPause>(m_mgr.GetThread()); }
    void Let() { m_pause.reset(); }

private:
    CUndoRedoMgr& m_mgr;
    std::unique_ptr<CThreadPause> m_pause;
};

// A window's Undo and Redo: the requests are made under both document sections.
void Undo(Mix& mix, Ticker& ticker)
{
    {
        CSpecLock lock(kSpecLockBoth, mix.root);
        mix.undo->RequestUndo();
    }
    ticker.Tick(100);
}

void Redo(Mix& mix, Ticker& ticker)
{
    {
        CSpecLock lock(kSpecLockBoth, mix.root);
        mix.undo->RequestRedo();
    }
    ticker.Tick(100);
}

std::vector<uint8_t> ReadFile(const CStr& path)
{
    std::ifstream in(path.ToUtf8(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<CUndoStep> Steps(const CUndoRedoMgr& mgr)
{
    std::vector<CUndoStep> out;
    for (auto* node = mgr.GetSteps().GetHead(); node; node = node->next) out.push_back(*node->Data());
    return out;
}

// What zlib itself makes of a stored record: int32 length, then one zlib stream.
std::vector<uint8_t> InflateRecord(const std::vector<uint8_t>& file, const CUndoStep& step)
{
    int32_t length;
    std::memcpy(&length, file.data() + step.offset, 4);
    std::vector<uint8_t> out(static_cast<size_t>(length));
    uLongf produced = uLongf(length);
    EXPECT_EQ(uncompress(out.data(), &produced, file.data() + step.offset + 4, uLong(step.length - 4)), Z_OK);
    EXPECT_EQ(produced, uLongf(length));
    return out;
}

struct PostRecorder {
    std::mutex lock;
    std::vector<PostedMessage> messages;
    PostRecorder()
    {
        Post_SetMainWindow(77);
        Post_SetSink(
            [](const PostedMessage& m, void* self) {
                auto* recorder = static_cast<PostRecorder*>(self);
                std::lock_guard<std::mutex> guard(recorder->lock);
                recorder->messages.push_back(m);
                return true;
            },
            this);
    }
    ~PostRecorder()
    {
        Post_SetSink(nullptr, nullptr);
        Post_SetMainWindow(0);
    }
    int CountErrors()
    {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (const auto& m : messages)
            n += m.window == 77 && m.message == kMsgErrorText &&
                 m.wParam == reinterpret_cast<uintptr_t>(kUndoJournalFailedText);
        return n;
    }
};

}  // namespace

TEST_F(UndoRedoTest, AnOpenedMixHasOneStepHoldingItsImage)
{
    Mix mix;
    mix.root->AddLane(kSpecLaneAudio);
    mix.StartUndo();
    Ticker ticker(*mix.undo);
    ticker.Tick(3000);

    EXPECT_EQ(mix.undo->GetSteps().GetCount(), 1);
    EXPECT_FALSE(mix.undo->CanUndo());
    EXPECT_FALSE(mix.undo->CanRedo());
    EXPECT_EQ(mix.undo->GetSavedChangeCount(), mix.root->GetChangeCount());

    // The journal lives in the program's folder and its first record is the image itself.
    const CStr path = mix.undo->GetJournalPath();
    ASSERT_FALSE(path.IsEmpty());
    EXPECT_EQ(fs::path(path.ToUtf8()).parent_path(), fs::path(AppDataFolder_Get().ToUtf8()));
    const std::string name = fs::path(path.ToUtf8()).filename().string();
    EXPECT_EQ(name.front(), '~');
    EXPECT_EQ(fs::path(name).extension(), ".und");
    EXPECT_EQ(fs::status(path.ToUtf8()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    std::vector<uint8_t> file = ReadFile(path);
    std::vector<CUndoStep> steps = Steps(*mix.undo);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].offset, 0);
    EXPECT_EQ(int64_t(file.size()), steps[0].length);
    std::vector<uint8_t> first = InflateRecord(file, steps[0]);
    CXBuffer* now = mix.pool->MakeImage();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(first, std::vector<uint8_t>(now->GetValidData(), now->GetValidData() + now->GetLength()));
    now->Release();

    // Idle for more than five seconds, the current image is kept compressed.
    EXPECT_FALSE(mix.undo->IsImageCompressed());
    ticker.Tick(3000);
    EXPECT_TRUE(mix.undo->IsImageCompressed());

    // The journal file goes with its manager.
    ticker.Let();
    mix.undo->Release();
    mix.undo = nullptr;
    EXPECT_FALSE(fs::exists(path.ToUtf8()));
}

TEST_F(UndoRedoTest, ThreeChangesUndoneAndRedoneInOrder)
{
    Mix mix;
    mix.StartUndo();
    Ticker ticker(*mix.undo);
    const int32_t opened = mix.root->GetChangeCount();

    // Each change is captured by the first tick more than a second after the snapshot
    // before it; the idle image was compressed in between, and is inflated first.
    ticker.Tick(6000);
    ASSERT_TRUE(mix.undo->IsImageCompressed());
    mix.root->SetOutputLevel(50.0f);
    ticker.Tick(100);
    CSpecLane* lane = mix.root->AddLane(kSpecLaneAudio);
    ASSERT_NE(lane, nullptr);
    ticker.Tick(500);  // within a second of the last snapshot: not yet
    EXPECT_EQ(mix.undo->GetSteps().GetCount(), 2);
    ticker.Tick(600);
    EXPECT_EQ(mix.undo->GetSteps().GetCount(), 3);
    lane->SetVolume(40.0f);
    ticker.Tick(1100);
    ASSERT_EQ(mix.undo->GetSteps().GetCount(), 4);
    EXPECT_TRUE(mix.undo->CanUndo());
    EXPECT_FALSE(mix.undo->CanRedo());
    const int32_t third = mix.root->GetChangeCount();

    Undo(mix, ticker);  // back to the second change
    ASSERT_EQ(mix.root->GetLaneCount(), 1);
    EXPECT_EQ(mix.root->GetLaneAt(0), lane);
    EXPECT_FLOAT_EQ(lane->GetVolume(), 100.0f);
    EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 50.0f);
    EXPECT_TRUE(mix.undo->CanRedo());

    Undo(mix, ticker);
    EXPECT_EQ(mix.root->GetLaneCount(), 0);
    EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 50.0f);
    Undo(mix, ticker);
    EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 100.0f);
    EXPECT_EQ(mix.root->GetChangeCount(), opened);
    EXPECT_FALSE(mix.undo->CanUndo());
    // Nothing more to undo: the request is refused and nothing changes.
    Undo(mix, ticker);
    EXPECT_EQ(mix.undo->GetCurrentStep(), mix.undo->GetSteps().GetHead());
    EXPECT_EQ(mix.undo->GetSteps().GetCount(), 4);  // restoring is no change to snapshot

    for (int i = 0; i < 3; ++i) Redo(mix, ticker);
    EXPECT_FALSE(mix.undo->CanRedo());
    ASSERT_EQ(mix.root->GetLaneCount(), 1);
    EXPECT_FLOAT_EQ(mix.root->GetLaneAt(0)->GetVolume(), 40.0f);
    EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 50.0f);
    EXPECT_EQ(mix.root->GetChangeCount(), third);
}

TEST_F(UndoRedoTest, UndoThenAnEditDropsTheRedoStepsAndOverwritesTheirBytes)
{
    Mix mix;
    mix.StartUndo();
    Ticker ticker(*mix.undo);
    for (float level : {10.0f, 20.0f, 30.0f}) {
        mix.root->SetOutputLevel(level);
        ticker.Tick(1100);
    }
    const std::vector<CUndoStep> before = Steps(*mix.undo);
    ASSERT_EQ(before.size(), 4u);
    Undo(mix, ticker);
    Undo(mix, ticker);
    EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 10.0f);

    mix.root->SetMasterPan(-30.0f);
    ticker.Tick(1100);
    const std::vector<CUndoStep> after = Steps(*mix.undo);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].offset, before[2].offset);
    EXPECT_EQ(mix.undo->GetCurrentStep(), mix.undo->GetSteps().GetTail());
    EXPECT_FALSE(mix.undo->CanRedo());
    EXPECT_TRUE(mix.undo->CanUndo());

    Undo(mix, ticker);
    EXPECT_FLOAT_EQ(mix.root->GetMasterPan(), 0.0f);
    EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 10.0f);
    Redo(mix, ticker);
    EXPECT_FLOAT_EQ(mix.root->GetMasterPan(), -30.0f);
    EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 10.0f);
}

TEST_F(UndoRedoTest, UndoAndRedoInOneTickOnlyUndo)
{
    Mix mix;
    mix.StartUndo();
    Ticker ticker(*mix.undo);
    for (float level : {10.0f, 20.0f, 30.0f}) {
        mix.root->SetOutputLevel(level);
        ticker.Tick(1100);
    }
    Undo(mix, ticker);
    {
        CSpecLock lock(kSpecLockBoth, mix.root);
        mix.undo->RequestUndo();
        mix.undo->RequestRedo();
    }
    ticker.Tick(100);
    EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 10.0f);
    ticker.Tick(100);  // the redo request did not stay behind
    EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 10.0f);
}

// Painting and the engine's threads read the mix-wide settings without the document
// sections while the undo thread restores them: each read sees one whole state's value.
TEST_F(UndoRedoTest, SettingsReadWithoutTheSectionsDuringRestoreAreWhole)
{
    Mix mix;
    mix.StartUndo();
    Ticker ticker(*mix.undo);
    mix.root->SetTempoScale(1.5f);
    mix.root->SetLoopRegion(10.0, 20.0);
    mix.root->SetOutputLevel(40.0f);
    ticker.Tick(1100);
    mix.root->SetTempoScale(0.5f);
    mix.root->SetLoopRegion(30.0, 45.0);
    mix.root->SetOutputLevel(80.0f);
    ticker.Tick(1100);

    std::atomic<bool> done{false};
    std::atomic<int> odd{0};
    std::thread reader([&] {
        while (!done.load()) {
            const float rate = mix.root->GetRateFactor();
            const double loopStart = mix.root->GetLoopStart();
            const float level = mix.root->GetOutputLevel();
            if ((rate != 1.5f && rate != 0.5f) || (loopStart != 10.0 && loopStart != 30.0) ||
                (level != 40.0f && level != 80.0f))
                odd.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        Undo(mix, ticker);
        Redo(mix, ticker);
    }
    done = true;
    reader.join();
    EXPECT_EQ(odd.load(), 0);
    EXPECT_FLOAT_EQ(mix.root->GetRateFactor(), 0.5f);
    EXPECT_DOUBLE_EQ(mix.root->GetLoopStart(), 30.0);
}

TEST_F(UndoRedoTest, RestoreKeepsTheIdentityOfLanesAndItems)
{
    Mix mix;
    CSpecLane* audio = mix.root->AddLane(kSpecLaneAudio);
    CSpecLane* video = mix.root->AddLane(kSpecLaneVideo);
    ASSERT_TRUE(audio && video);
    // Media that cannot be found still makes items of the given length.
    ASSERT_NE(audio->AddItem(kSpecMediaAudio, CStr(u"/missing/one.wav"), 0.0, 0.0, 10.0, 0.0), nullptr);
    ASSERT_NE(audio->AddItem(kSpecMediaAudio, CStr(u"/missing/two.wav"), 20.0, 0.0, 10.0, 0.0), nullptr);
    CSpecEnvelope* envelope = video->GetVideoEnvelope();
    mix.StartUndo();
    Ticker ticker(*mix.undo);
    const int32_t audioId = audio->GetUniqueId();
    const int32_t firstId = audio->GetItemAt(0)->GetUniqueId();
    const int32_t secondId = audio->GetItemAt(1)->GetUniqueId();

    video->SetMute(1);
    envelope->InsertPointAt(25.0f, 1, 3.0);
    audio->GetItemAt(1)->SetMuted(true);
    ticker.Tick(1100);
    mix.root->RemoveLane(audio);
    ticker.Tick(1100);
    ASSERT_EQ(mix.root->GetLaneCount(), 1);

    Undo(mix, ticker);  // the removed lane and its items come back with their ids
    ASSERT_EQ(mix.root->GetLaneCount(), 2);
    CSpecLane* back = mix.root->GetLaneAt(0);
    EXPECT_EQ(back->GetUniqueId(), audioId);
    EXPECT_EQ(back->GetLaneType(), kSpecLaneAudio);
    ASSERT_EQ(back->GetItemCount(), 2);
    CSpecTrack* first = back->GetItemAt(0);
    CSpecTrack* second = back->GetItemAt(1);
    EXPECT_EQ(first->GetUniqueId(), firstId);
    EXPECT_EQ(second->GetUniqueId(), secondId);
    EXPECT_TRUE(second->IsMuted());
    EXPECT_DOUBLE_EQ(second->GetStart(), 20.0);
    // The lane that did not change between the two states is the same object.
    EXPECT_EQ(mix.root->GetLaneAt(1), video);
    EXPECT_EQ(video->GetVideoEnvelope(), envelope);
    EXPECT_EQ(video->GetMute(), 1);
    EXPECT_EQ(envelope->GetPointCount(), 1);

    Undo(mix, ticker);  // changed objects are assigned in place, unchanged ones kept
    EXPECT_EQ(mix.root->GetLaneAt(0), back);
    EXPECT_EQ(mix.root->GetLaneAt(1), video);
    EXPECT_EQ(back->GetItemAt(0), first);
    EXPECT_EQ(back->GetItemAt(1), second);
    EXPECT_FALSE(second->IsMuted());
    EXPECT_EQ(video->GetVideoEnvelope(), envelope);
    EXPECT_EQ(video->GetMute(), 0);
    EXPECT_EQ(envelope->GetPointCount(), 0);
}

TEST_F(UndoRedoTest, UndoOfAChangedEffectKeepsTheEnginesInstance)
{
    CRecorder heard;  // outlives the mix it listens to
    Mix mix;
    CSpecLane* lane = mix.root->AddLane(kSpecLaneAudio);
    ASSERT_NE(lane, nullptr);
    CSpecEffect* effect = lane->AddEffect();
    ASSERT_NE(effect, nullptr);
    effect->Init(Guid{0x0E0E0E0E, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, CStr(u"Echo"), kSpecEffectAudio);
    const uint8_t before[] = {1, 2, 3};
    effect->SetParams(before, sizeof before);
    mix.StartUndo();
    Ticker ticker(*mix.undo);

    // The engine runs the effect and binds it to the mixer.
    int instance = 0, binding = 0;
    effect->SetRunningInstance(&instance);
    effect->SetAttachment(kSpecAttachMixer, &binding);
    const uint8_t after[] = {9, 9, 9, 9, 9};
    effect->SetParams(after, sizeof after);
    ticker.Tick(1100);
    effect->Subscribe(kSpecEvtEffectAssigned, &heard);

    Undo(mix, ticker);
    ASSERT_EQ(lane->GetEffectAt(0), effect);
    EXPECT_EQ(std::vector<uint8_t>(effect->GetParams(), effect->GetParams() + effect->GetParamsSize()),
              std::vector<uint8_t>(std::begin(before), std::end(before)));
    EXPECT_EQ(effect->GetRunningInstance(), &instance);
    EXPECT_EQ(effect->GetAttachment(kSpecAttachMixer), &binding);
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].first, kSpecEvtEffectAssigned);

    Redo(mix, ticker);
    EXPECT_EQ(effect->GetParamsSize(), int32_t(sizeof after));
    EXPECT_EQ(effect->GetRunningInstance(), &instance);
    EXPECT_EQ(heard.events.size(), 2u);
}

TEST_F(UndoRedoTest, UndoBackToTheSavedStateReadsAsUnchanged)
{
    Mix mix;
    mix.StartUndo();
    Ticker ticker(*mix.undo);
    mix.root->SetOutputLevel(80.0f);
    ticker.Tick(1100);
    const int32_t saved = mix.root->GetChangeCount();  // the window marks the mix saved here

    mix.root->SetOutputLevel(60.0f);
    mix.root->SetMasterPan(20.0f);
    ticker.Tick(1100);
    EXPECT_NE(mix.root->GetChangeCount(), saved);
    Undo(mix, ticker);
    EXPECT_EQ(mix.root->GetChangeCount(), saved);
    EXPECT_EQ(mix.undo->GetSavedChangeCount(), saved);
    ticker.Tick(1100);  // and the restore is no edit to take a snapshot of
    EXPECT_EQ(mix.undo->GetSteps().GetCount(), 3);
    EXPECT_TRUE(mix.undo->CanRedo());
}

TEST_F(UndoRedoTest, NoSnapshotIsTakenWhileTheMixWindowCloses)
{
    struct View : CSpecViewElement {
        bool closing = true;
        SpecViewRect GetRect() override { return {0, 0, 640, 480}; }
        bool IsClosing() override { return closing; }
    } view;
    Mix mix;
    mix.root->SetViewElement(&view);
    mix.StartUndo();
    Ticker ticker(*mix.undo);
    mix.root->SetOutputLevel(25.0f);
    ticker.Tick(1100);
    EXPECT_EQ(mix.undo->GetSteps().GetCount(), 1);
    view.closing = false;
    ticker.Tick(100);
    EXPECT_EQ(mix.undo->GetSteps().GetCount(), 2);
    ticker.Let();
    mix.undo->Clear();
    mix.root->SetViewElement(nullptr);
}

TEST_F(UndoRedoTest, RestoreNotifiesViewsOnTheUiThread)
{
    struct Poster : CSpecUiPoster {
        std::thread::id uiThread = std::this_thread::get_id();
        std::vector<std::pair<CSpecListener*, CSpecEvent>> queued;
        std::vector<std::thread::id> from;
        bool IsUiThread() override { return std::this_thread::get_id() == uiThread; }
        void Post(CSpecListener* listener, const CSpecEvent& event) override
        {
            queued.emplace_back(listener, event);
            from.push_back(std::this_thread::get_id());
        }
        void Cancel(CSpecListener*) override {}
        void RunQueued()
        {
            for (auto& [listener, event] : queued) {
                listener->OnSpecEvent(&event);
                event.source->Release();
            }
            queued.clear();
        }
    } poster;
    struct View : CSpecListener {
        View() : CSpecListener(SpecAffinity::Ui) {}
        void OnSpecEvent(const CSpecEvent* event) override { heard.emplace_back(event->code, std::this_thread::get_id()); }
        std::vector<std::pair<int32_t, std::thread::id>> heard;
    } view;

    SpecListener_SetUiPoster(&poster);
    {
        Mix mix;
        mix.root->Subscribe(kSpecEvtDocRestored, &view);
        mix.root->Subscribe(kSpecEvtOutputLevel, &view);
        mix.StartUndo();
        Ticker ticker(*mix.undo);
        mix.root->SetOutputLevel(70.0f);  // an edit on the UI thread reaches the view directly
        ASSERT_EQ(view.heard.size(), 1u);
        ticker.Tick(1100);

        Undo(mix, ticker);
        EXPECT_EQ(view.heard.size(), 1u);
        ASSERT_FALSE(poster.queued.empty());
        for (const std::thread::id& id : poster.from) EXPECT_NE(id, poster.uiThread);
        EXPECT_EQ(poster.queued.back().second.code, kSpecEvtDocRestored);
        poster.RunQueued();
        ASSERT_GE(view.heard.size(), 2u);
        EXPECT_EQ(view.heard.back().first, kSpecEvtDocRestored);
        for (const auto& [code, thread] : view.heard) EXPECT_EQ(thread, poster.uiThread);
        mix.root->Unsubscribe(&view);
    }
    SpecListener_SetUiPoster(nullptr);
}

// A journal that went bad under the manager turns undo off for the mix with one message
// to the main window; the document stays as it was, and the next Reset starts afresh.
TEST_F(UndoRedoTest, AJournalErrorTurnsUndoOffWithoutTouchingTheMix)
{
    struct Damage {
        const char* name;
        void (*apply)(const std::string& path, const std::vector<CUndoStep>& steps);
    };
    const Damage cases[] = {
        {"truncated", [](const std::string& path, const std::vector<CUndoStep>&) { fs::resize_file(path, 10); }},
        {"corrupted",
         [](const std::string& path, const std::vector<CUndoStep>& steps) {
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(steps.back().offset + steps.back().length / 2);
             const char junk[8] = {'\x55', '\x13', '\x7f', '\x00', '\x42', '\x01', '\x99', '\x3c'};
             file.write(junk, sizeof junk);
         }},
        {"bad length",
         [](const std::string& path, const std::vector<CUndoStep>& steps) {
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(steps.back().offset);
             const int32_t huge = 0x7FFFFFF0;
             file.write(reinterpret_cast<const char*>(&huge), sizeof huge);
         }},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        PostRecorder posts;
        Mix mix;
        mix.StartUndo();
        Ticker ticker(*mix.undo);
        mix.root->SetOutputLevel(30.0f);
        ticker.Tick(1100);
        mix.root->SetOutputLevel(40.0f);
        ticker.Tick(1100);
        ASSERT_TRUE(mix.undo->CanUndo());
        const int32_t count = mix.root->GetChangeCount();

        damage.apply(mix.undo->GetJournalPath().ToUtf8(), Steps(*mix.undo));
        Undo(mix, ticker);
        EXPECT_TRUE(mix.undo->HasFailed());
        EXPECT_FALSE(mix.undo->CanUndo());
        EXPECT_FALSE(mix.undo->CanRedo());
        EXPECT_EQ(posts.CountErrors(), 1);
        EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 40.0f);
        EXPECT_EQ(mix.root->GetChangeCount(), count);
        EXPECT_EQ(mix.undo->GetThread().GetThreadCount(), 0);
        {
            CSpecLock lock(kSpecLockBoth, mix.root);
            mix.undo->RequestUndo();  // not offered any more
        }

        ticker.Let();
        {
            CSpecLock lock(kSpecLockBoth, mix.root);
            mix.undo->Reset();
        }
        ticker.Hold();
        EXPECT_FALSE(mix.undo->HasFailed());
        mix.root->SetOutputLevel(50.0f);
        ticker.Tick(1100);
        Undo(mix, ticker);
        EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 40.0f);
        EXPECT_EQ(posts.CountErrors(), 1);
    }
}

// No room left for the journal: the snapshot fails, the mix keeps the edit.
TEST_F(UndoRedoTest, AJournalThatCannotBeWrittenTurnsUndoOff)
{
    PostRecorder posts;
    Mix mix;
    mix.StartUndo();
    Ticker ticker(*mix.undo);
    const std::string path = mix.undo->GetJournalPath().ToUtf8();

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(fs::file_size(path));  // the file may not grow by a byte
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    mix.root->SetOutputLevel(5.0f);
    ticker.Tick(1100);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(mix.undo->HasFailed());
    EXPECT_FALSE(mix.undo->CanUndo());
    EXPECT_EQ(posts.CountErrors(), 1);
    EXPECT_FLOAT_EQ(mix.root->GetOutputLevel(), 5.0f);
    EXPECT_EQ(mix.undo->GetThread().GetThreadCount(), 0);
}

// The window resets and clears while it holds both document sections; the thread may be
// waiting for them at that moment to take a snapshot.
TEST_F(UndoRedoTest, ResetUnderTheDocumentSectionsNeverWaitsForTheThread)
{
    Mix mix;
    mix.StartUndo();
    Ticker ticker(*mix.undo);
    mix.root->SetOutputLevel(10.0f);
    SysTimer_TestStep(1100);
    {
        CSpecLock lock(kSpecLockBoth, mix.root);
        ticker.Let();  // the thread now wants the sections for a snapshot
        mix.undo->Reset();
        EXPECT_EQ(mix.undo->GetSavedChangeCount(), mix.root->GetChangeCount());
        mix.undo->Clear();
        mix.undo->Reset();
    }
    ticker.Hold();
    EXPECT_EQ(mix.undo->GetSteps().GetCount(), 1);
    EXPECT_FALSE(mix.undo->CanUndo());
}

// The name is taken only when the open made the file: whatever lies under the name the
// manager would use first stays untouched, and the journal goes elsewhere.
TEST_F(UndoRedoTest, TheJournalFileIsCreatedExclusively)
{
    // Whatever is planted under the journal's first name (a file, a link to one, a link
    // to where a file would be made) is passed over and left untouched.
    Mix mix;
    alignas(CUndoRedoMgr) static unsigned char place[sizeof(CUndoRedoMgr)];
    const std::string folder = AppDataFolder_Get().ToUtf8();
    const std::string planted =
        folder + "/~" + std::to_string((unsigned long long)reinterpret_cast<uintptr_t>(place)) + ".und";
    const std::string target = folder + "/someone else's.txt";
    const std::string nowhere = folder + "/made through a link";
    enum Plant { kFile, kLinkToFile, kLinkToNowhere };
    for (Plant plant : {kFile, kLinkToFile, kLinkToNowhere}) {
        std::ofstream(plant == kFile ? planted : target, std::ios::binary) << "someone else's";
        if (plant != kFile) {
            ASSERT_EQ(symlink((plant == kLinkToFile ? target : nowhere).c_str(), planted.c_str()), 0);
        }

        auto* mgr = ::new (place) CUndoRedoMgr(mix.root);
        const std::string used = mgr->GetJournalPath().ToUtf8();
        EXPECT_FALSE(used.empty()) << plant;
        EXPECT_NE(used, planted) << plant;
        {
            CSpecLock lock(kSpecLockBoth, mix.root);
            mgr->Reset();
        }
        mgr->Clear();
        mgr->~CUndoRedoMgr();
        EXPECT_FALSE(fs::exists(used)) << plant;
        std::ifstream in(plant == kFile ? planted : target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's") << plant;
        EXPECT_FALSE(fs::exists(nowhere)) << plant;
        fs::remove(planted);
        fs::remove(target);
    }
}
