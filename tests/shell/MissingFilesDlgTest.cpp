// The missing-files dialog over mixes whose media (made by sox and ffmpeg) were moved,
// emptied or removed after saving: it opens through the playable timeline's load check
// as the program start connects it, and a script clicks its buttons and answers the
// pickers and questions inside its modal loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ShellDialogFixture.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "engine/AudioIO.h"
#include "engine/Timeline.h"
#include "engine/TimelineHooks.h"
#include "foundation/BinArchive.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecListener.h"
#include "mixdoc/SpecTrack.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinMessages.h"
#include "shell/MissingFileSearchDlg.h"
#include "shell/MissingFilesDlg.h"
#include "shell/appstart/AppStart.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobListView.h"

using namespace velmor;
using namespace velmor::test;
namespace fs = std::filesystem;

namespace {

// Stepper posts this number to its own window; its handler ignores everything else, so other
// traffic to that window cannot trigger a step.
constexpr uint32_t kMsgStep = kMsgUser + 77;
const CStr kMixPath(u"/mixes/party.vmq");

// The deleter gives back one reference instead of deleting, because a document is reference
// counted and others may still hold it. unique_ptr does not call it for a null pointer.
struct Releaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
using TimelineRef = std::unique_ptr<CTimeline, Releaser>;

// Counts the relocation events a document sends.
class Relocated : public CSpecListener {
public:
    void OnSpecEvent(const CSpecEvent* /*event*/) override { ++count; }
    // Adds up over the life of the object, so a test that loads more than one mix sets it back to
    // 0 itself.
    int count = 0;
};

// Finds the open window of one type. The list is walked from its end, so among several of the same
// type the one listed last is returned; null means that none is open.
template <class T>
T* Top()
{
    const auto& windows = WndList_Get();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (auto* window = dynamic_cast<T*>(*it)) return window;
    return nullptr;
}

// Runs the test's steps one per posted message, in whichever modal loop is running: the
// next step is posted before one runs, so a step that opens a modal window has the
// following steps run inside it. A step answering false is not ready and runs again.
class Stepper : public CWndCore {
public:
    // The window exists to receive posted messages and is created hidden, so it does not cover the
    // dialogs that the script clicks.
    Stepper() : CWndCore(0, 1, 0, CPointV(0, 0), 0, 0)
    {
        SetClientSizeField(CPointV(10, 10));
        SetCreateHidden(true);
    }
    void Start()
    {
        ASSERT_TRUE(Create(false));
        // Starts the chain: from here on each step message posts its successor, until Load ends
        // the window.
        Post_Message(GetWindow(), kMsgStep, 0, 0);
    }
    bool OnMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        if (message != kMsgStep) return false;
        Post_Message(GetWindow(), kMsgStep, 0, 0);
        // Empty steps are tested first, so runs counts executed steps, repeats of an unready step
        // included. Past 100000 the remaining steps stay in the queue, where Load reports them.
        if (steps.empty() || ++runs > 100000) {
            // Nothing left to do while a dialog stays open: give it a while, then end it.
            CWndCore* open = Open();
            if (!open) return true;
            // With a sleep of 1 ms each, 3000 idle messages give an open dialog at least three
            // seconds to end by itself before the test is failed and the dialog closed.
            if (++idle < 3000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return true;
            }
            ADD_FAILURE() << "a dialog stayed open after the script";
            // Closes one window. If a search lies over the missing-files dialog, the search goes
            // first and the dialog gets another 3000 idle messages, because idle starts again at
            // 0.
            open->Close(0);
            idle = 0;
            return true;
        }
        // The step leaves the queue before it runs: if it opens a modal loop, this handler is
        // entered again from inside it and must find the following step at the front. An unready
        // step is put back at the front, which keeps the order.
        std::function<bool()> step = std::move(steps.front());
        steps.pop_front();
        if (!step()) steps.push_front(std::move(step));
        return true;
    }

    std::deque<std::function<bool()>> steps;
    int runs = 0;
    int idle = 0;

private:
    static CWndCore* Open();
};

// The search window is looked for first because it is opened from the missing-files dialog, which
// waits beneath it.
CWndCore* Stepper::Open()
{
    if (auto* search = Top<CMissingFileSearchDlg>()) return search;
    return Top<CMissingFilesDlg>();
}

// Sends a complete left click to the middle of a control: a move, a press and a release. The
// control's rectangle is taken as client coordinates of the window, so edges at 10 and 30 give 20.
void Click(CWndCore* window, CGrob* control)
{
    const CRectV r = control->GetRect();
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    // Each event is handled before the next, as a person's would be; the window's own
    // messages only, so the script's next step waits for the click.
    WinInject_Mouse(window->GetWindow(), WinMouseAction::Move, WinMouseButton::None, x, y, 0);
    window->PumpMessages();
    WinInject_Mouse(window->GetWindow(), WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
    window->PumpMessages();
    WinInject_Mouse(window->GetWindow(), WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
    window->PumpMessages();
}

std::string Narrow(const CStr& text) { return text.ToUtf8(); }

// A picture of the window for a person to look at, after a few ticks of its own.
void Shot(CWndCore* window, const char* name)
{
    // Twelve steps of 10 ms move the test clock by 120 ms, and pumping after each one lets the
    // window handle that tick before the next.
    for (int i = 0; i < 12; ++i) {
        SysTimer_TestStep(10);
        window->PumpMessages();
    }
    const fs::path path = TestHome() / name;
    ASSERT_TRUE(WinQt_Widget(window->GetWindow())->grab().toImage().save(QString::fromStdString(path.string())));
    std::printf("%s: %s\n", name, path.c_str());
}

// A test prepares files, saves a mix that names them, moves or spoils the files and queues its
// script with Expect, Press, Step and AwaitSearch. Nothing of the script runs until Load, whose
// Serialize call blocks in the dialogs while the stepper works through the queue.
class MissingFiles : public ShellDialogs {
protected:
    void SetUp() override
    {
        ShellDialogs::SetUp();
        setenv("VELMOR_AUDIO", "null", 1);
        // Test mode is set before the timer starts, with a fixed starting value, so clock time
        // moves by the steps the tests make and not by how long a run takes.
        SysTimer_SetTestMode(true, 5000000);
        ASSERT_TRUE(SysTimer_Init());
        MemMgr_Init();
        ASSERT_EQ(AudioIO_Init(), 1);
        ASSERT_EQ(FileTypes_Init(), 1);
        skin = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(skin);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The test's name in the folder keeps the tests apart, and removing the folder first keeps
        // files of an earlier run from being found in place of the ones made here.
        folder = TestHome() / ("missing-" + name);
        fs::remove_all(folder);
        fs::create_directories(folder / "old");
        fs::create_directories(folder / "new");
        fs::create_directories(folder / "cache");
        ASSERT_TRUE(Reader_Init(CStr((folder / "cache").c_str()), CStr((folder / "cache" / "text").c_str())));
        // Installs the hook through which a loading timeline reports its missing files. TearDown
        // clears it again, so a later test does not reach these dialogs by accident.
        App_ConnectMissingFiles();
    }
    void TearDown() override
    {
        // The hook goes first, then the services in about the reverse order of their start. Parse
        // entries are purged while the reader is still running.
        Timeline_SetMissingFilesHook(nullptr);
        ParseRegistry_PurgeExpired(true, 0.0);
        Reader_Kill();
        MediaInfoCache_Kill();
        GIDX_Kill();
        Res_FreeModule(skin);
        AudioIO_Term();
        MemMgr_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        ShellDialogs::TearDown();
    }

    std::string Old(const std::string& name) const { return (folder / "old" / name).string(); }
    std::string New(const std::string& name) const { return (folder / "new" / name).string(); }

    // ASSERT_EQ leaves this function and not the calling test, so after a failed command the test
    // goes on and fails again where the file is needed.
    static void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
    // One second of a 440 Hz tone, stereo at 16 bits: 44100 x 2 x 2 = 176400 bytes of samples. The
    // single quotes let a name such as "a;b,c.wav" pass through the shell whole, so a path must
    // not hold a single quote.
    void Wav(const std::string& path) { Run("sox -D -n -r 44100 -c 2 -b 16 '" + path + "' synth 1 sine 440"); }
    // One second of test picture at 10 frames a second, so ten frames. With sound, a second
    // generated input adds an audio track to the same file.
    void Video(const std::string& path, bool sound)
    {
        Run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=160x120:rate=10 " +
            std::string(sound ? "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -c:a wmav2 " : "") +
            "-t 1 -c:v wmv2 '" + path + "'");
    }

    struct Item {
        // Also used as the index into the two lanes of SavedMix, so the audio constant must be 0
        // and the video constant 1.
        int32_t lane;  // kSpecLaneAudio or kSpecLaneVideo
        std::string path;
    };
    // A saved mix with one audio and one video lane holding the items.
    std::vector<uint8_t> SavedMix(const std::vector<Item>& items)
    {
        // Items are placed one second apart in the order given, whichever lane they go to: the
        // second item starts at 1.0 even if it is the first on its lane. The files must still be
        // in place at this moment; tests move them afterwards.
        TimelineRef t(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, nullptr, nullptr, nullptr));
        CSpecLane* lanes[2] = {t->AddLane(kSpecLaneAudio), t->AddLane(kSpecLaneVideo)};
        double at = 0.0;
        for (const Item& item : items) {
            const int32_t type = item.lane == kSpecLaneAudio ? kSpecMediaAudio : kSpecMediaVideo;
            EXPECT_NE(lanes[item.lane]->AddItem(type, CStr(item.path.c_str()), at, 0.0, 1.0, 0.0), nullptr);
            at += 1.0;
        }
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        EXPECT_EQ(t->Serialize(archive, nullptr, nullptr, kMixPath), 1);
        // The bytes are copied out because the archive and its buffer end with this function.
        return std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
    }

    // Loads the mix into a new timeline while the stepper drives the dialogs; the load's
    // result.
    int Load(const std::vector<uint8_t>& bytes)
    {
        // The loaded mix stays in the fixture after the call so that Paths can inspect it. A
        // second Load in one test releases the mix of the first.
        mix.reset(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, nullptr, nullptr, nullptr));
        mix->Subscribe(kSpecEvtItemRebound, &relocated);
        // Must come before Serialize, which does not return while a dialog is open. The posted
        // step waits in the queue until a modal loop picks it up.
        stepper.Start();
        CBinArchive archive;
        archive.OpenMemoryRead(bytes.data(), bytes.size());
        // The path's last part is what the dialog names in its title, here party.vmq. The mix
        // itself comes from memory, so no file of that name has to exist.
        const int result = mix->Serialize(archive, nullptr, nullptr, kMixPath);
        // Steps are left over when the dialogs closed sooner than the script expected, or when the
        // limit on runs was reached.
        EXPECT_TRUE(stepper.steps.empty()) << stepper.steps.size() << " steps did not run";
        // The counter is declared after the mix and is therefore destroyed before it, so the mix
        // must not keep a pointer to it.
        mix->Unsubscribe(&relocated);
        // Ends the chain of posted steps and lets a further Load in the same test create the
        // window anew.
        stepper.EndWindow(0);
        return result;
    }

    // The paths of one lane in list order. SavedMix adds the audio lane first, so index 0 gives
    // the audio segments and index 1 the video segments.
    std::vector<std::string> Paths(int32_t laneIndex) const
    {
        std::vector<std::string> paths;
        CSpecLane* lane = mix->GetLaneAt(laneIndex);
        for (auto* node = lane->GetItems().GetList().GetHead(); node; node = node->next)
            paths.push_back(Narrow(node->Data()->value->GetPath()));
        return paths;
    }

    // Steps on the missing-files dialog.
    void Expect(const std::string& title)
    {
        // The title is captured by value because the step runs long after Expect has returned. The
        // null check is written out because ASSERT_NE returns nothing, which a lambda answering
        // bool does not allow.
        stepper.steps.push_back([this, title] {
            CMissingFilesDlg* dlg = Top<CMissingFilesDlg>();
            EXPECT_NE(dlg, nullptr);
            if (dlg) {
                EXPECT_EQ(Narrow(dlg->GetTitle()), title);
            }
            return true;
        });
    }
    void Press(int32_t id)
    {
        // The dialog is looked up when the step runs; while the script is being queued it does not
        // exist yet.
        stepper.steps.push_back([id] {
            CMissingFilesDlg* dlg = Top<CMissingFilesDlg>();
            EXPECT_NE(dlg, nullptr);
            if (dlg) Click(dlg, dlg->GetButton(id));
            return true;
        });
    }
    void Step(std::function<void()> f)
    {
        // Wrapping a void function allows ASSERT macros inside a step. The step counts as done
        // even if one of them fails, so the script goes on to its closing steps and the load can
        // return.
        stepper.steps.push_back([f = std::move(f)] {
            f();
            return true;
        });
    }
    // Ticks the search window until its search has ended.
    void AwaitSearch()
    {
        // Answering false puts the step back, so it repeats until the search ends. Each round
        // moves the clock by 10 ms for the window and sleeps briefly for the searching thread. A
        // search window that is not there counts as ended, and the step after it reports the
        // absence.
        stepper.steps.push_back([] {
            CMissingFileSearchDlg* search = Top<CMissingFileSearchDlg>();
            if (!search) return true;
            if (!search->IsSearching()) return true;
            SysTimer_TestStep(10);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return false;
        });
    }

    ResModule* skin = nullptr;
    fs::path folder;
    Stepper stepper;
    TimelineRef mix;
    Relocated relocated;
};

TEST_F(MissingFiles, OneChosenFileResolvesBothSegmentsOfItAndTheMixLoads)
{
    Wav(Old("a.wav"));
    const auto bytes = SavedMix({{kSpecLaneAudio, Old("a.wav")}, {kSpecLaneAudio, Old("a.wav")}});
    fs::rename(Old("a.wav"), New("a.wav"));

    Expect("2 Missing Files in party.vmq");
    Step([this] {
        CMissingFilesDlg* dlg = Top<CMissingFilesDlg>();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(Narrow(dlg->GetLabel(CMissingFilesDlg::kFileNameId)->GetText()), "a.wav");
        EXPECT_EQ(Narrow(dlg->GetLabel(CMissingFilesDlg::kFolderId)->GetText()), (folder / "old").string());
        EXPECT_EQ(dlg->GetButton(CMissingFilesDlg::kSearchId)->GetIcon(), 245);
        // The picker's answer is prepared one step ahead, because the picker asks for it during
        // the click that follows.
        dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{New("a.wav")});
        Shot(dlg, "missing_files.png");
    });
    Press(CMissingFilesDlg::kLocateId);
    EXPECT_EQ(Load(bytes), 1);
    EXPECT_EQ(Paths(0), (std::vector<std::string>{New("a.wav"), New("a.wav")}));
    // One event for each segment, although a single file was chosen: both segments name the same
    // path. For the same reason no question about another file is asked.
    EXPECT_EQ(relocated.count, 2);
    ASSERT_EQ(dialogs.files.size(), 1u);
    EXPECT_EQ(dialogs.files[0].title, "Choose a replacement file/location for a.wav");
    EXPECT_TRUE(dialogs.messages.empty());
    // A changed path alone would not be enough; each segment must also be attached to its media
    // again.
    for (auto* node = mix->GetLaneAt(0)->GetItems().GetList().GetHead(); node; node = node->next)
        EXPECT_NE(node->Data()->value->GetParseEntry(), nullptr);
}

TEST_F(MissingFiles, EmptyFilesAreMissingUnreadableReplacementsChangeNothingAndRemovalsSurviveCancel)
{
    Wav(Old("empty.wav"));
    Wav(Old("gone.wav"));
    const auto bytes = SavedMix({{kSpecLaneAudio, Old("empty.wav")}, {kSpecLaneAudio, Old("gone.wav")}});
    // The file still exists under its saved name, so this half of the test shows that a length of
    // 0 counts as missing too.
    fs::resize_file(Old("empty.wav"), 0);
    fs::remove(Old("gone.wav"));
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the dialog tries to read it.
    std::ofstream(New("junk.wav")) << "these are not the bytes of a wave file";

    Expect("2 Missing Files in party.vmq");
    Step([this] { dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{New("junk.wav")}); });
    Press(CMissingFilesDlg::kLocateId);
    // The refused replacement leaves the count at 2 and the same entry current, so the removal
    // that follows takes empty.wav and leaves gone.wav.
    Expect("2 Missing Files in party.vmq");
    Press(CMissingFilesDlg::kRemoveFileId);
    Expect("1 Missing File in party.vmq");
    Step([this] {
        CMissingFilesDlg* dlg = Top<CMissingFilesDlg>();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(Narrow(dlg->GetLabel(CMissingFilesDlg::kFileNameId)->GetText()), "gone.wav");
    });
    Press(CMissingFilesDlg::kCancelId);
    EXPECT_EQ(Load(bytes), 0);
    EXPECT_TRUE(dialogs.messages.empty()) << "an unreadable file is refused without a word";
    // Cancel makes the load answer 0 but does not bring back the removed segment: of the two,
    // gone.wav remains, still at its old path.
    EXPECT_EQ(Paths(0), (std::vector<std::string>{Old("gone.wav")}));
    EXPECT_EQ(mix->HadMissingFiles(), 1);
}

TEST_F(MissingFiles, AnAudioOnlyFileRelocatesTheAudioSegmentOfAVideoAndCancelDropsIt)
{
    Video(Old("clip.wmv"), true);
    Wav(New("clip.wav"));
    const auto bytes = SavedMix({{kSpecLaneVideo, Old("clip.wmv")}, {kSpecLaneAudio, Old("clip.wmv")}});
    fs::remove(Old("clip.wmv"));

    Expect("2 Missing Files in party.vmq");
    Step([this] { dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{New("clip.wav")}); });
    Press(CMissingFilesDlg::kLocateId);
    // The replacement has sound and no picture, so of the two segments naming clip.wmv the audio
    // one accepts it and the video one stays missing: 2 becomes 1.
    Expect("1 Missing File in party.vmq");
    Step([] {
        CMissingFilesDlg* dlg = Top<CMissingFilesDlg>();
        ASSERT_NE(dlg, nullptr);
        ASSERT_EQ(dlg->GetMissingCount(), 1);
        EXPECT_TRUE(dlg->GetMissing(0)->IsVideo());
        // The accepted relocation is held by the dialog for now. The checks after Load show that
        // Cancel discards it: no event, and the old path in the audio lane.
        EXPECT_EQ(dlg->GetRelocationCount(), 1);
    });
    Press(CMissingFilesDlg::kCancelId);
    EXPECT_EQ(Load(bytes), 0);
    EXPECT_EQ(relocated.count, 0);
    EXPECT_EQ(Paths(0), (std::vector<std::string>{Old("clip.wmv")})) << "relocations reach the mix only at the end";
    ASSERT_FALSE(dialogs.files.empty());
    bool wmv = false;
    for (const FileFilter& filter : dialogs.files[0].filters) wmv |= filter.patterns.find("wmv") != std::string::npos;
    EXPECT_TRUE(wmv) << "the filter is the missing file's type";
}

TEST_F(MissingFiles, AFileThatFitsOnlySomeSegmentsOfItsNameIsNotOfferedForTheRestAgain)
{
    // Sound only, in the same kind of file: the video segment cannot use it, and its
    // name is the one the question would offer for that segment.
    Video(Old("clip.wmv"), true);
    Run("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t 1 -c:a wmav2 '" +
        New("clip.wmv") + "'");
    const auto bytes = SavedMix({{kSpecLaneVideo, Old("clip.wmv")}, {kSpecLaneAudio, Old("clip.wmv")}});
    fs::remove(Old("clip.wmv"));

    Step([this] {
        dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{New("clip.wmv")});
        // The Yes is there in case a question is asked after all; it would then be recorded in the
        // messages, which must stay empty.
        dialogs.AnswerMessage(kIdYes);
    });
    Press(CMissingFilesDlg::kLocateId);
    Expect("1 Missing File in party.vmq");
    Press(CMissingFilesDlg::kCancelId);
    EXPECT_EQ(Load(bytes), 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MissingFiles, TheNewFolderOffersTheOtherMissingFilesOneQuestionAtATime)
{
    // b.wav is used by two segments, so one choice and two answers of Yes relocate 1 + 2 + 1 = 4
    // segments. A first answer of No also ends the questions: c.wav is not offered.
    struct Case {
        std::vector<int> answers;
        int result;
        size_t questions;
        int relocatedEvents;
    } cases[] = {
        {{kIdYes, kIdYes}, 1, 2, 4},
        {{kIdNo}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.size());
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            Wav(Old(name));
        }
        const auto bytes = SavedMix({{kSpecLaneAudio, Old("a.wav")},
                                     {kSpecLaneAudio, Old("b.wav")},
                                     {kSpecLaneAudio, Old("c.wav")},
                                     {kSpecLaneAudio, Old("b.wav")}});
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) fs::rename(Old(name), New(name));
        // Both cases run in one fixture, so what the first one recorded is cleared before the
        // second is counted.
        dialogs.messages.clear();
        relocated.count = 0;

        Expect("4 Missing Files in party.vmq");
        Step([&] {
            dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{New("a.wav")});
            for (int answer : c.answers) dialogs.AnswerMessage(answer);
        });
        Press(CMissingFilesDlg::kLocateId);
        if (c.result == 0) {
            // The chosen a.wav is settled, which leaves b.wav twice and c.wav once. The Cancel
            // then drops a.wav's relocation as well, hence 0 events for this case.
            Expect("3 Missing Files in party.vmq");
            Press(CMissingFilesDlg::kCancelId);
        }
        EXPECT_EQ(Load(bytes), c.result);
        ASSERT_EQ(dialogs.messages.size(), c.questions);
        EXPECT_EQ(dialogs.messages[0].caption, "VelmorPC");
        EXPECT_EQ(dialogs.messages[0].style, kMbYesNo | kMbIconQuestion);
        EXPECT_EQ(dialogs.messages[0].text, "This new location also contains missing file \r\n\tb.wav\r\nShould it be mapped to here?");
        if (c.questions > 1) {
            EXPECT_NE(dialogs.messages[1].text.find("\tc.wav\r\n"), std::string::npos);
        }
        EXPECT_EQ(relocated.count, c.relocatedEvents);
        if (c.result) {
            EXPECT_EQ(Paths(0), (std::vector<std::string>{New("a.wav"), New("b.wav"), New("c.wav"), New("b.wav")}));
        }
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) fs::remove(New(name));
    }
}

TEST_F(MissingFiles, ARelocationThatCannotBeAttachedIsListedAgainAtItsNewPlace)
{
    Wav(Old("a.wav"));
    Wav(Old("b.wav"));
    const auto bytes = SavedMix({{kSpecLaneAudio, Old("a.wav")}, {kSpecLaneAudio, Old("b.wav")}});
    fs::rename(Old("a.wav"), New("a.wav"));
    // b.wav goes to a folder of its own, so choosing a.wav in the new folder leads to no question
    // about b.wav.
    fs::create_directories(folder / "other");
    const std::string b = (folder / "other" / "b.wav").string();
    fs::rename(Old("b.wav"), b);

    Step([this] { dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{New("a.wav")}); });
    Press(CMissingFilesDlg::kLocateId);
    Expect("1 Missing File in party.vmq");
    Step([this, b] {
        // Gone between the choice and the end of the dialog.
        fs::remove(New("a.wav"));
        dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{b});
    });
    Press(CMissingFilesDlg::kLocateId);
    // The count is the same but the entry is another one: b.wav has found its place, while a.wav
    // could not be attached and came back with the folder chosen for it.
    Expect("1 Missing File in party.vmq");
    Step([this] {
        CMissingFilesDlg* dlg = Top<CMissingFilesDlg>();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(Narrow(dlg->GetLabel(CMissingFilesDlg::kFileNameId)->GetText()), "a.wav");
        EXPECT_EQ(Narrow(dlg->GetLabel(CMissingFilesDlg::kFolderId)->GetText()), (folder / "new").string());
    });
    Press(CMissingFilesDlg::kRemoveAllId);
    EXPECT_EQ(Load(bytes), 1) << "removing every missing segment resolves the mix";
    EXPECT_EQ(Paths(0), (std::vector<std::string>{b}));
    EXPECT_EQ(relocated.count, 1);
}

TEST_F(MissingFiles, TheSearchListsEveryLocationAndMapsTheFirstRowOrTheOneDoubleClicked)
{
    const std::string name = "a;b,c.wav";
    for (const bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick);
        Wav(Old(name));
        const auto bytes = SavedMix({{kSpecLaneAudio, Old(name)}});
        // Each pass has its own tree, since copying a file or making the link again in the first
        // tree would fail on what already exists there.
        const fs::path root = folder / (doubleClick ? "tree2" : "tree");
        fs::create_directories(root / "x" / "deep");
        fs::create_directories(root / "y");
        fs::copy_file(Old(name), root / "x" / "deep" / name);
        fs::rename(Old(name), root / "y" / name);
        Wav((root / "y" / "a.wav").string());
        // The link leads from inside the tree back to its root. A search that followed it would
        // meet the same files again under longer paths, and the count of two rows would be wrong.
        fs::create_directory_symlink(root, root / "x" / "up");
        dialogs.folders.clear();

        Step([this, root] { dialogs.AnswerFolder(root.string()); });
        Press(CMissingFilesDlg::kSearchId);
        AwaitSearch();
        std::string chosen;
        Step([&] {
            CMissingFileSearchDlg* search = Top<CMissingFileSearchDlg>();
            ASSERT_NE(search, nullptr);
            EXPECT_EQ(Narrow(search->GetTitle()), "Search for " + name);
            EXPECT_EQ(Narrow(search->GetRootLabel()->GetText()), "Searching in " + root.string());
            EXPECT_EQ(Narrow(search->GetFolderLabel()->GetText()), "Search complete.");
            EXPECT_EQ(Narrow(search->GetColumnTitle()), name + " was found in the following 2 locations");
            EXPECT_FALSE(search->GetBusyButton()->IsVisible());
            CGrobListView* list = search->GetList();
            ASSERT_EQ(list->GetItemCount(), 2);
            std::vector<std::string> rows;
            for (int i = 0; i < 2; ++i) {
                CStr text;
                list->GetItemText(list->GetItem(i), search->GetColumnId(), text);
                rows.push_back(Narrow(text));
            }
            // Taken before the sort: the rows stand in the order of discovery, which is not fixed,
            // so the choice must go by the row on screen and the comparison by sorted paths.
            chosen = rows[doubleClick ? 1 : 0];
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, (std::vector<std::string>{(root / "x" / "deep" / name).string(), (root / "y" / name).string()}));
            if (!doubleClick) {
                EXPECT_EQ(Narrow(search->GetSelectedLocation()), chosen) << "nothing selected: the first row";
                Shot(search, "missing_file_search.png");
                Click(search, search->GetCloseButton());
                return;
            }
            // The second row, so that the result differs from what closing without a selection
            // gives. The plain click selects it, and the double click that follows maps it.
            const CRectV r = list->GetItemRect(list->GetItem(1));
            const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
            const WindowId window = search->GetWindow();
            WinInject_Mouse(window, WinMouseAction::Move, WinMouseButton::None, x, y, 0);
            search->PumpMessages();
            WinInject_Mouse(window, WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
            search->PumpMessages();
            WinInject_Mouse(window, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
            search->PumpMessages();
            EXPECT_EQ(Narrow(search->GetSelectedLocation()), chosen);
            WinInject_Mouse(window, WinMouseAction::DoubleClick, WinMouseButton::Left, x, y, kKeyStateLButton);
            search->PumpMessages();
            WinInject_Mouse(window, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
            search->PumpMessages();
        });
        // No further step is needed to close the missing-files dialog: with its one segment mapped
        // it ends by itself and the load succeeds.
        EXPECT_EQ(Load(bytes), 1);
        ASSERT_FALSE(chosen.empty());
        EXPECT_EQ(Paths(0), (std::vector<std::string>{chosen}));
        ASSERT_EQ(dialogs.folders.size(), 1u);
        EXPECT_EQ(dialogs.folders[0].title, "Choose a root location to search within. All subfolders will also be searched.");
        EXPECT_FALSE(dialogs.folders[0].allowNewFolder);
    }
}

TEST_F(MissingFiles, ASearchThatFindsNothingMapsNothingAndClosingStopsARunningSearch)
{
    Wav(Old("lost.wav"));
    const auto bytes = SavedMix({{kSpecLaneAudio, Old("lost.wav")}});
    fs::remove(Old("lost.wav"));
    const fs::path root = folder / "tree";
    // 30 x 30 = 900 empty inner folders give the second search enough to walk that it is still
    // running when the next step looks at it.
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j) fs::create_directories(root / std::to_string(i) / std::to_string(j));

    Step([this, root] { dialogs.AnswerFolder(root.string()); });
    Press(CMissingFilesDlg::kSearchId);
    AwaitSearch();
    Step([] {
        CMissingFileSearchDlg* search = Top<CMissingFileSearchDlg>();
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(Narrow(search->GetColumnTitle()), "lost.wav was not found");
        EXPECT_EQ(search->GetList()->GetItemCount(), 0);
        EXPECT_TRUE(search->GetSelectedLocation().IsEmpty());
        Click(search, search->GetCloseButton());
    });
    Expect("1 Missing File in party.vmq");
    // Again, closed at once: the search still walks the tree and is stopped.
    Step([this, root] { dialogs.AnswerFolder(root.string()); });
    Press(CMissingFilesDlg::kSearchId);
    Step([] {
        CMissingFileSearchDlg* search = Top<CMissingFileSearchDlg>();
        ASSERT_NE(search, nullptr);
        EXPECT_TRUE(search->IsSearching());
        Click(search, search->GetCloseButton());
    });
    // On Linux /proc/self/task has one folder for each thread of the process, with the thread's
    // name in comm. The name looked for has 12 characters and fits the system's limit of 15, so it
    // is not cut.
    Step([] {
        EXPECT_EQ(Top<CMissingFileSearchDlg>(), nullptr);
        int threads = 0;
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            threads += name == "CMediaSearch";
        }
        // The body has ended; the thread itself may take a moment to leave the list.
        for (int i = 0; i < 2000 && threads; ++i) {
            // At most 2000 waits of 1 ms, about two seconds. The count is taken afresh each time,
            // and the loop ends as soon as it is 0.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            threads = 0;
            for (const auto& task : fs::directory_iterator("/proc/self/task")) {
                std::string name;
                std::getline(std::ifstream(task.path() / "comm"), name);
                threads += name == "CMediaSearch";
            }
        }
        EXPECT_EQ(threads, 0);
    });
    Expect("1 Missing File in party.vmq");
    Press(CMissingFilesDlg::kCancelId);
    EXPECT_EQ(Load(bytes), 0);
    EXPECT_EQ(Paths(0), (std::vector<std::string>{Old("lost.wav")}));
}

}  // namespace
