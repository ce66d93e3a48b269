// The questions before files are laid out in a mix: the wait for their parsing and the
// paste-files dialog's analysis, summary and stored settings. Media by sox and ffmpeg.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "MixFixture.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMgr.h"
#include "browser/drivemon/RecentUses.h"
#include "foundation/AppVersion.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/MergeProgress.h"
#include "mixdoc/PasteDialogs.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "platform/clipboard/ClipData.h"
#include "mixdoc/files/SpecPasteFilesDlg.h"
#include "mixdoc/files/WaitParseDlg.h"
#include "platform/folders/Folders.h"
#include "timeline/GrobTimeSlider.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobLabel.h"
#include "shell/settings/Registry.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/MsgLoop.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinQt.h"
#include "mixdoc/SpecEnvelope.h"
#include "shell/ProgressDlg.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinDragDrop.h"
#include "platform/window/WinDragOffer.h"
#include "platform/window/WinInject.h"
#include "shell/skin/SkinGraphics.h"
#include "shell/skin/SkinTables.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobProgress.h"

namespace velmor {
namespace {

// Aims at the centre of the control's rectangle and pumps after each step, so the move, the press
// and the release are each handled before the next one is injected. Callers can check the outcome
// as soon as it returns.
void Click(CWndCore* window, CGrob* control)
{
    // The rectangle is copied before the first event and the control is not touched again, so a
    // click that makes the window drop its controls leaves nothing dangling here.
    const CRectV r = control->GetRect();
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    WinInject_Mouse(window->GetWindow(), WinMouseAction::Move, WinMouseButton::None, x, y, 0);
    window->PumpMessages();
    WinInject_Mouse(window->GetWindow(), WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
    window->PumpMessages();
    WinInject_Mouse(window->GetWindow(), WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
    window->PumpMessages();
}

// Paints the window into a picture for a person to look at.
void Shot(CWndCore* window, const char* name)
{
    // Twelve steps of 10 advance the test timer by 120 in all. Pumping after each step lets
    // whatever a timer posts be handled before the picture is taken.
    for (int i = 0; i < 12; ++i) {
        SysTimer_TestStep(10);
        window->PumpMessages();
    }
    const std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    // A failed ASSERT leaves only this helper; the calling test goes on to its next line.
    ASSERT_TRUE(WinQt_Widget(window->GetWindow())->grab().toImage().save(QString::fromStdString(path.string())));
    std::printf("%s\n", path.c_str());
}

// Each test gets its own settings start, skin, dialog parser, dialog manager and empty media
// folder. SetUp builds them in order of dependence and TearDown takes them down in reverse. A
// fatal failure in SetUp skips the test body, but googletest still runs TearDown.
class PasteDialogs : public MixFixture {
protected:
    void SetUp() override
    {
        MixFixture::SetUp();
        ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
        skin = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(skin);
        // Kill comes first so that the Init below starts afresh and reads its dialogs from the
        // skin just loaded.
        DlgResParser_Kill();
        ASSERT_EQ(DlgResParser_Init(skin), 1);
        ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
        // The running test's name makes the folder unique, and clearing it first removes media
        // left by an earlier run, which could otherwise change what a test finds.
        folder = TestHome() / ("paste-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        // A test that paused parsing may stop at a failed ASSERT before it resumes, so parsing is
        // resumed here. Get hands out a counted reference, which is why each use is paired with
        // Release.
        if (CParsingMgr* mgr = CParsingMgr::Get()) {
            mgr->SetPaused(false);
            mgr->Release();
        }
        // The skin module goes last, because the dialog parser and the skin graphics were both
        // started from it.
        DlgMgr_Kill();
        DlgResParser_Kill();
        GIDX_Kill();
        Res_FreeModule(skin);
        MixFixture::TearDown();
    }
    static void SetPaused(bool paused)
    {
        CParsingMgr* mgr = CParsingMgr::Get();
        ASSERT_NE(mgr, nullptr);
        mgr->SetPaused(paused);
        mgr->Release();
    }
    // A tone by sox that is not parsed yet.
    CStr RawTone(const std::string& name, double seconds)
    {
        const std::filesystem::path path = folder / name;
        // -D switches off sox's dither, so the samples are the same on each run. The path stands
        // in single quotes for the shell, so a name must not contain one.
        EXPECT_TRUE(RunTool("sox -D -n -r 44100 -c 2 -b 16 '" + path.string() + "' synth " + std::to_string(seconds) +
                            " sine 440 vol 0.5"));
        return CStr(path.c_str());
    }
    // Looks a job's state up afresh through its parse entry and gives back both references before
    // returning. The result is -1 when there is no entry and also when the entry has no audio job.
    static int32_t JobState(const CStr& path)
    {
        CParseEntry* entry = CParseEntry::GetOrCreate(path, false, nullptr);
        if (!entry) return -1;
        CAudioParseJob* job = entry->GetAudioJob();
        const int32_t state = job ? job->GetState() : -1;
        if (job) job->Release();
        entry->Release();
        return state;
    }

    // Asks the manager where the file's job stands among the waiting ones, 0 being the front. A
    // missing entry, job or manager gives -2, which fails the position checks. The answer holds
    // still only while parsing is paused.
    static int32_t PendingPosition(const CStr& path)
    {
        CParseEntry* entry = CParseEntry::GetOrCreate(path, false, nullptr);
        CAudioParseJob* job = entry ? entry->GetAudioJob() : nullptr;
        CParsingMgr* mgr = CParsingMgr::Get();
        const int32_t position = job && mgr ? mgr->GetPendingPosition(job) : -2;
        RefPtr_Release(mgr);
        if (job) job->Release();
        if (entry) entry->Release();
        return position;
    }

    // Loaded in SetUp and freed in TearDown; tests only borrow it.
    ResModule* skin = nullptr;
    std::filesystem::path folder;
};

// With both files already parsed there is nothing to count, so the total is 0 and not 100 per
// file. WaitParseDlg_Run must return 1 by itself, since nothing in this test would press a button
// for it.
TEST_F(PasteDialogs, WaitShowsNothingForParsedFiles)
{
    CStrArray paths;
    paths.Add(Tone(folder / "a.wav", 440, 1));
    paths.Add(Tone(folder / "b.wav", 550, 1));
    CWaitParseDlg dlg(0, paths, CStr(u"wait"));
    EXPECT_FALSE(dlg.HasPending());
    EXPECT_EQ(dlg.GetTotal(), 0.0f);
    EXPECT_EQ(WaitParseDlg_Run(paths, CStr(u"wait")), 1);
}

TEST_F(PasteDialogs, WaitEndsByContinueAbortOrWhenAllIsParsed)
{
    // While parsing is paused no job can finish, so the states and queue positions checked below
    // cannot change under the test.
    SetPaused(true);
    // Files queued earlier wait behind the ones the dialog is about.
    for (const char* name : {"x.wav", "y.wav"}) {
        // The entry is created with true here, which queues the file; the lookups in JobState and
        // PendingPosition pass false so that asking does not queue anything.
        CParseEntry* entry = CParseEntry::GetOrCreate(RawTone(name, 1), true, nullptr);
        ASSERT_NE(entry, nullptr);
        entry->Release();
    }
    CStrArray paths;
    paths.Add(RawTone("a.wav", 1));
    paths.Add(RawTone("b.wav", 1));

    {
        // Not queued before: the dialog queues them and moves them to the front.
        CWaitParseDlg dlg(0, paths, CStr(u"wait"));
        // The window is not created yet, so these checks show that the constructor alone finds,
        // queues and moves the jobs.
        ASSERT_TRUE(dlg.HasPending());
        EXPECT_EQ(dlg.GetWatchedCount(), 2);
        // Each watched file counts for 100, so two files give 200.
        EXPECT_EQ(dlg.GetTotal(), 200.0f);
        for (const CStr& path : paths) {
            // The two files may stand in either order. As they fill positions 0 and 1, the files
            // queued earlier can only be at 2 or behind.
            const int32_t position = PendingPosition(path);
            EXPECT_TRUE(position == 0 || position == 1) << path.ToUtf8() << " at " << position;
        }
        ASSERT_TRUE(dlg.Create(false));
        Shot(&dlg, "wait_parse.png");
        Click(&dlg, dlg.GetButton(CWaitParseDlg::kAbortId));
        EXPECT_EQ(dlg.GetResult(), 0);
    }
    for (const CStr& path : paths) EXPECT_EQ(JobState(path), kJobPending) << "Abort leaves the jobs queued";
    {
        // The jobs are still queued from the first dialog, so this one watches jobs it did not
        // have to add.
        CWaitParseDlg dlg(0, paths, CStr(u"wait"));
        ASSERT_TRUE(dlg.Create(false));
        Click(&dlg, dlg.GetButton(CWaitParseDlg::kContinueId));
        // Continue answers 1 although nothing has been parsed, the same answer as when everything
        // is done.
        EXPECT_EQ(dlg.GetResult(), 1);
    }

    CWaitParseDlg dlg(0, paths, CStr(u"wait"));
    ASSERT_TRUE(dlg.Create(false));
    // Called by hand while parsing is paused, so 0 of 200 gives 0 percent. It is the starting
    // point for the rise to 100 below.
    dlg.CheckProgress();
    EXPECT_EQ(dlg.GetPercent(), 0.0f);
    SetPaused(false);
    // Polls for at least a minute before giving up, at one millisecond a turn. No messages are
    // pumped, so the dialog learns of finished jobs through CheckProgress.
    for (int i = 0; i < 60000 && dlg.HasPending(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        dlg.CheckProgress();
    }
    EXPECT_FALSE(dlg.HasPending());
    EXPECT_EQ(dlg.GetPercent(), 100.0f);
    EXPECT_EQ(dlg.GetResult(), 1) << "the dialog ends itself once everything is parsed";
}

// Runs the dialog's analysis to its end, as the window's loop would.
void Analyse(CSpecPasteFilesDlg& dlg)
{
    // Stops when the analysis is done, when the window has gone or after 60000 turns of a
    // millisecond. Reaching the end therefore does not prove success, and a caller that depends on
    // it must check IsAnalysed.
    for (int i = 0; i < 60000 && !dlg.IsAnalysed() && dlg.GetWindow(); ++i) {
        dlg.PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(PasteDialogs, PasteListsMediaSumsLengthsAndStoresTheChoice)
{
    SpecFileList list;
    list.paths.Add(Tone(folder / "a.wav", 440, 2));
    list.paths.Add(Tone(folder / "b.wav", 550, 3));
    const std::filesystem::path text = folder / "notes.txt";
    ASSERT_TRUE(RunTool("echo 'not media' > '" + text.string() + "'"));
    // The text document sits between the sounds and the pictures, so dropping it has to close a
    // gap in the middle of the list.
    list.paths.Add(CStr(text.c_str()));
    for (const char* name : {"p1.png", "p2.png"})
        ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=red:s=64x48 -frames:v 1 '" + (folder / name).string() + "'"));
    list.paths.Add(CStr((folder / "p1.png").c_str()));
    list.paths.Add(CStr((folder / "p2.png").c_str()));

    CSpecPasteFilesDlg dlg(list, 0);
    ASSERT_TRUE(dlg.Create(false));
    // The gap the dialog opens with is not fixed by this test, so the combo is compared with the
    // slider's sign and not with a set state.
    EXPECT_EQ(dlg.GetShapeCombo()->IsEnabled(), dlg.GetGapSlider()->GetValue() < 0.0) << "crossfade shapes only for overlaps";
    // The sliders show the skin's crossfade and length icons.
    for (CGrobTimeSlider* slider : {dlg.GetGapSlider(), dlg.GetPhotoSlider()}) {
        // GetIcon gives an index into the skin's icon table. It is turned into a resource id
        // first, and that resource must exist in the loaded skin.
        const int32_t icon = slider->GetButton().GetIcon();
        EXPECT_FALSE(Res_Find(skin, kResIcon, uint32_t(Skin_IconResId(icon))).empty()) << icon;
    }
    EXPECT_EQ(dlg.GetGapSlider()->GetButton().GetIcon(), 361);
    EXPECT_EQ(dlg.GetPhotoSlider()->GetButton().GetIcon(), 360);
    Analyse(dlg);
    ASSERT_TRUE(dlg.IsAnalysed());
    // Five paths went in and the text document is not counted, which leaves two sounds and two
    // pictures.
    EXPECT_EQ(dlg.GetKeptCount(), 4);
    EXPECT_TRUE(dlg.HasPhotographs());
    EXPECT_TRUE(dlg.GetPhotoSlider()->IsEnabled());
    EXPECT_EQ(dlg.GetAnalysisProgress(), nullptr);

    dlg.GetGapSlider()->SetValue(-2.0);
    dlg.GetPhotoSlider()->SetValue(5.0);
    // Called directly, so the text checked next does not depend on the sliders reporting values
    // set by code.
    dlg.UpdateSummary();
    // Audio: 2 - 1 + 3 - 1.5 (half of each at most); photographs: 2 x (5 - 2).
    EXPECT_EQ(dlg.GetSummaryText().ToUtf8(),
              "2 \tAudio files \t : 00:02:500 \r\n0 \tVideos    \t : 00:00:000 \r\n2 \tPhotographs \t : 00:06:000");
    Shot(&dlg, "paste_files.png");
    // The last shape is taken by position, so the test does not depend on which shapes the combo
    // offers. The index is used again for the second dialog.
    const int32_t shape = dlg.GetShapeCombo()->GetCount() - 1;
    dlg.GetShapeCombo()->SetCurSel(shape);
    const CStr shapeName = dlg.GetShapeCombo()->GetItemText(shape);
    Click(&dlg, dlg.GetButton(CSpecPasteFilesDlg::kSequentialId));
    Click(&dlg, dlg.GetButton(CSpecPasteFilesDlg::kOkId));
    EXPECT_EQ(dlg.GetResult(), 1);
    // On OK the dialog writes the filtered paths and the choices back into the caller's own list.
    EXPECT_EQ(list.paths.GetCount(), 4) << "the text document left the list";
    EXPECT_EQ(list.paths.Find(CStr(text.c_str()).GetString()), -1);
    EXPECT_DOUBLE_EQ(list.overlap, -2.0);
    EXPECT_DOUBLE_EQ(list.stillLength, 5.0);
    EXPECT_EQ(list.alternate, 0);
    // The list holds an envelope shape and not the combo's index, so the expected value is found
    // through the shape's name.
    EXPECT_EQ(list.fadeShape, CSpecEnvelope::ShapeFromName(shapeName.GetString()));

    // The record as outside readers see it: int32, two doubles, the shape's name and the
    // registry's CRC-32.
    const std::string query = "SELECT hex(v.data) FROM reg_values v WHERE v.name = 'Paste files dialog';";
    // '<idd' is little-endian without padding, 4 + 8 + 8 = 20 bytes, hence body[:20]. In the rest,
    // s[3] is the name's length in UTF-16 units and the text starts at s[4]; a name of 6 units
    // takes bytes 4 to 15. The last four bytes of the record are the CRC over everything before
    // them.
    const std::string script =
        "import sys, zlib, struct\n"
        "b = bytes.fromhex(sys.stdin.read().split()[-1])\n"
        "body = b[:-4]\n"
        "crc = zlib.crc32(body)\n"
        "alt, gap, photo = struct.unpack('<idd', body[:20])\n"
        "s = body[20:]\n"
        "print(crc == struct.unpack('<I', b[-4:])[0], alt, gap, photo, s[4:4 + 2 * s[3]].decode('utf-16-le'))\n";
    // Both the query and the script are passed inside double quotes, so they may use single quotes
    // but no double quotes, dollar signs or backticks.
    const std::string out =
        ToolOutput("sqlite3 '" + Folder_RegistryFile() + "' \"" + query + "\" | python3 -c \"" + script + "\"");
    EXPECT_EQ(out, "True 0 -2.0 5.0 " + shapeName.ToUtf8() + "\n");

    // A second paste starts with the stored choice.
    SpecFileList again;
    // After OK the first path is still a.wav, so this paste holds a single sound and no
    // photographs.
    again.paths.Add(list.paths[0]);
    CSpecPasteFilesDlg second(again, 0);
    ASSERT_TRUE(second.Create(false));
    EXPECT_DOUBLE_EQ(second.GetGapSlider()->GetValue(), -2.0);
    EXPECT_EQ(second.GetShapeCombo()->GetCurSel(), shape);
    EXPECT_TRUE(second.GetButton(CSpecPasteFilesDlg::kSequentialId)->IsChecked());
    Analyse(second);
    // Checked after the analysis, because only then does the dialog know which kinds of media the
    // list holds.
    EXPECT_FALSE(second.GetPhotoSlider()->IsEnabled()) << "only audio files: no photo duration";
    EXPECT_TRUE(second.GetShapeCombo()->IsEnabled()) << "a negative gap cross-fades";
    Click(&second, second.GetButton(CSpecPasteFilesDlg::kCancelId));
    EXPECT_EQ(second.GetResult(), 0);
}

TEST_F(PasteDialogs, PasteEndsWhileTheAnalysisRuns)
{
    // Many paths keep the thread busy while the window ends: it stops and is waited for.
    SpecFileList list;
    const CStr file = Tone(folder / "a.wav", 440, 1);
    // The same file is listed 2000 times. Repeated paths are not merged, so each one is a piece of
    // work for the analysis.
    for (int i = 0; i < 2000; ++i) list.paths.Add(file);
    // Three rounds over the same list also show that an abandoned dialog does not disturb the next
    // one.
    for (int round = 0; round < 3; ++round) {
        CSpecPasteFilesDlg dlg(list, 0);
        ASSERT_TRUE(dlg.Create(false));
        dlg.PumpMessages();
        // One pump may or may not have opened the progress window, so both cases are accepted.
        // Close on the dialog further down must then work whether or not the progress has already
        // ended it.
        if (CProgressDlg* progress = dlg.GetAnalysisProgress()) progress->Close(0);
        dlg.PumpMessages();
        dlg.Close(0);
        EXPECT_EQ(dlg.GetResult(), 0);
    }
    EXPECT_EQ(list.paths.GetCount(), 2000) << "the caller's list is untouched without OK";
}

TEST_F(PasteDialogs, CancelOnTheAnalysisProgressAloneEndsThePaste)
{
    SpecFileList list;
    const CStr file = Tone(folder / "a.wav", 440, 1);
    for (int i = 0; i < 2000; ++i) list.paths.Add(file);
    CSpecPasteFilesDlg dlg(list, 0);
    ASSERT_TRUE(dlg.Create(false));
    // One message at a time, so the steps and the end of the analysis stay queued behind
    // the opening of its progress window.
    PostedMessage message;
    // Takes at most one message per turn and stops as soon as the progress window exists.
    // PumpMessages would also run the steps waiting behind it, and the analysis could be over
    // before Cancel is pressed.
    for (int i = 0; i < 60000 && !dlg.GetAnalysisProgress(); ++i) {
        if (WinMsg_PeekFor(dlg.GetWindow(), message, true)) WinMsg_Dispatch(message);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CProgressDlg* progress = dlg.GetAnalysisProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->GetText().ToUtf8(), "Analysing 2000 Files");
    EXPECT_EQ(progress->GetHigh(), 2000);
    // Cancel is a child window of its own, so the clicks go to its window id, with 10, 5 counted
    // from its own corner.
    const WindowId cancel = Win_GetDlgItem(progress->GetWindow(), int32_t(kIdCmdCancel));
    ASSERT_NE(cancel, 0u);
    WinInject_Mouse(cancel, WinMouseAction::Press, WinMouseButton::Left, 10, 5, kKeyStateLButton);
    WinInject_Mouse(cancel, WinMouseAction::Release, WinMouseButton::Left, 10, 5, 0);
    // Only the dialog's own loop runs from here: the next step or the end of the
    // analysis sees the cancel and ends the dialog.
    for (int i = 0; i < 60000 && dlg.GetWindow(); ++i) {
        dlg.PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(dlg.GetWindow(), 0u);
    EXPECT_EQ(dlg.GetResult(), 0);
    EXPECT_FALSE(dlg.IsAnalysed());
    EXPECT_EQ(list.paths.GetCount(), 2000) << "the caller's list is untouched";
}

// A window whose whole area takes drops of files onto a document root, as the timeline
// view hands them to it.
class CDropHost : public CWndBase {
public:
    // The wait dialog's template serves only to get a window; the zone laid over it does the work.
    CDropHost(CSpecTimeline* root, const CUniqueId& receiver)
        : CWndBase(0, kWaitParseTemplate, CPointV(0, 0), 0, 0), m_zone(root, receiver)
    {
    }
    // Stays -1 until a drop reaches the root, then holds what DropFiles returned. That keeps a
    // drop the root turned down, 0, apart from one that never arrived.
    int32_t GetDropped() const { return m_zone.dropped; }

protected:
    // The zone is built without a parent and joins the window's root only here, taking the root's
    // whole rectangle.
    void OnCreate() override
    {
        CWndBase::OnCreate();
        m_zone.SetParent(&GetRoot());
        m_zone.SetPlacement(GetRoot().GetRect());
    }

private:
    class CZone : public CGrob {
    public:
        CZone(CSpecTimeline* root, const CUniqueId& receiver) : CGrob(nullptr, false), m_root(root), m_receiver(receiver)
        {
        }
        // Runs for hovering as well as for the drop. Null refuses the data and returning the zone
        // accepts it, while the document is changed only when event.drop is set.
        CGrob* OnDragOver(CGrobDragEvent& event) override
        {
            if (!event.data) return nullptr;
            WinDragOffer offer(event.data);
            if (!Clipboard_CanPasteToMix(&offer)) return nullptr;
            if (event.drop) dropped = m_root->DropFiles(m_receiver, &offer);
            return this;
        }
        int32_t dropped = -1;

    private:
        // Not owned. The tests declare the root before the host, so the root is released after the
        // host has gone.
        CSpecTimeline* m_root;
        CUniqueId m_receiver;
    };
    CZone m_zone;
};

int g_layoutQuestions = 0;
// Stands in for the user's answer to the layout question: overlap by one second, one after the
// other, OK. The counter lets a test see whether the question was asked at all.
int32_t ScriptedLayout(SpecFileList& list)
{
    ++g_layoutQuestions;
    list.overlap = -1.0;
    list.alternate = 0;
    return 1;
}

// Drags as a file manager makes them (text/uri-list), and one of the program's own file
// lists, through the window layer onto a mix and onto a single clip.
TEST_F(PasteDialogs, FilesDraggedOntoDocumentsAreLaidOut)
{
    const CStr a = Tone(folder / "a.wav", 440, 4), b = Tone(folder / "b.wav", 550, 4);
    const std::string uris = ClipUri_FromPaths(std::vector<std::string>{a.ToUtf8(), b.ToUtf8()});
    const std::string oneUri = ClipUri_FromPaths(std::vector<std::string>{b.ToUtf8()});
    // Only Enter carries the format and bytes; Drop relies on the window layer having kept them.
    // The result is the effect offered on Enter, so a caller can tell acceptance from refusal.
    auto drag = [](CDropHost& host, const std::string& mime, const std::string& bytes) {
        const CRectV r = host.GetRoot().GetRect();
        const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        const uint32_t entered = WinInject_Drag(host.GetWindow(), WinDragAction::Enter, x, y, 0, mime, bytes);
        WinInject_Drag(host.GetWindow(), WinDragAction::Drop, x, y, 0);
        host.PumpMessages();
        return entered;
    };
    // Releases the root when the block ends, also when a failed ASSERT leaves the test early.
    struct RootRef {
        explicit RootRef(int32_t type) : root(CSpecTimeline::New(type)) {}
        ~RootRef() { root->Release(); }
        CSpecTimeline* root;
    };
    // Emptied first, so the single entry expected below can only come from this drop.
    RecentUses_ClearKept();
    PasteDialogs_Connect(nullptr, &ScriptedLayout);
    {
        // Two files onto a mix: the layout is asked for and followed.
        g_layoutQuestions = 0;
        RootRef mix(kSpecDocMix);
        CDropHost host(mix.root, CUniqueId());
        ASSERT_TRUE(host.Create(false));
        EXPECT_NE(drag(host, "text/uri-list", uris), kDropEffectNone);
        EXPECT_EQ(host.GetDropped(), 1);
        EXPECT_EQ(g_layoutQuestions, 1);
        ASSERT_EQ(mix.root->GetLaneCount(), 1);
        ASSERT_EQ(mix.root->GetLaneAt(0)->GetItemCount(), 2);
        EXPECT_EQ(mix.root->GetLaneAt(0)->GetItemAt(0)->GetPath(), a);
        // The first clip lasts 4 seconds and the overlap is -1, so the second starts at 4 - 1 = 3.
        EXPECT_NEAR(mix.root->GetLaneAt(0)->GetItemAt(1)->GetStart(), 3.0, 0.001) << "the answer's overlap of -1 s";
        const auto recent = RecentUses_GetKept();
        ASSERT_EQ(recent.size(), 1u);
        EXPECT_EQ(recent[0].path, a) << "the first item's media is remembered";
    }
    {
        // One file: no question, placed at 0.
        g_layoutQuestions = 0;
        RootRef mix(kSpecDocMix);
        CDropHost host(mix.root, CUniqueId());
        ASSERT_TRUE(host.Create(false));
        drag(host, "text/uri-list", oneUri);
        EXPECT_EQ(host.GetDropped(), 1);
        EXPECT_EQ(g_layoutQuestions, 0);
        ASSERT_EQ(mix.root->GetLaneCount(), 1);
        EXPECT_EQ(mix.root->GetLaneAt(0)->GetItemAt(0)->GetPath(), b);
        EXPECT_NEAR(mix.root->GetLaneAt(0)->GetItemAt(0)->GetStart(), 0.0, 1e-6);
    }
    {
        // A single clip ignores a drag of its own file list and loads the first of others.
        CUniqueId self;
        self.Generate();
        CStrArray files;
        files.Add(b);
        // Copies under the clip's own id and reads the bytes back below, so the drag carries just
        // what the program itself would offer.
        ASSERT_TRUE(Clipboard_CopyFiles(self, files, false));
        const std::string mime(Clipboard_GetFormat(kClipFormatFiles));
        std::string own;
        ASSERT_EQ(ClipData_Get(mime, own), ClipStatus::kRead);
        RootRef clip(kSpecDocClip);
        CDropHost host(clip.root, self);
        ASSERT_TRUE(host.Create(false));
        drag(host, mime, own);
        // 0 and not -1: the drop did reach the root, which recognised its own id and declined.
        EXPECT_EQ(host.GetDropped(), 0);
        EXPECT_EQ(clip.root->GetLaneCount(), 0);
        drag(host, "text/uri-list", uris);
        EXPECT_EQ(host.GetDropped(), 1);
        ASSERT_EQ(clip.root->GetLaneCount(), 1);
        // Both files are offered, but a clip holds one, so only the first is loaded and the
        // document remains a clip.
        EXPECT_EQ(clip.root->GetLaneAt(0)->GetItemAt(0)->GetPath(), a);
        EXPECT_EQ(clip.root->GetDocType(), kSpecDocClip);
    }
    // Disconnects the scripted answer so that later tests do not get it.
    PasteDialogs_Connect(nullptr, nullptr);
}

// The program's progress dialog, whose Cancel the user presses as soon as it shows: the
// click waits in the window system's queue until the busy UI thread lets it through.
class CCancelledProgress : public CProgressDlg {
public:
    // The base constructor has already made the window, so its Cancel button can be looked up
    // here.
    explicit CCancelledProgress(const CStr& title) : CProgressDlg(0, title, false, true, false)
    {
        QWidget* cancel = WinQt_Widget(Win_GetDlgItem(GetWindow(), int32_t(kIdCmdCancel)));
        EXPECT_NE(cancel, nullptr);
        if (cancel) {
            const QPointF at(10, 5);
            // postEvent takes ownership of the events and only queues them. The press reports the
            // left button as down and the release reports none, as Qt does for a real click.
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(cancel, new QMouseEvent(type, at, cancel->mapToGlobal(at), Qt::LeftButton,
                                                                    type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                                     : Qt::NoButton,
                                                                    Qt::NoModifier));
        }
        s_title = title;
    }
    void SetText(const CStr& text) override
    {
        s_text = text;
        CProgressDlg::SetText(text);
    }
    // The new dialog is handed to the code that asked for it, which has to delete it.
    static CMergeProgressDlg* Make(const CStr& title) { return new CCancelledProgress(title); }
    // Static, because the dialog may be gone by the time the test reads what it showed.
    static inline CStr s_title, s_text;
};

TEST_F(PasteDialogs, BuildingAMixStopsAtCancelOnItsProgress)
{
    const CStr a = Tone(folder / "a.wav", 440, 1), b = Tone(folder / "b.wav", 550, 1);
    CSpecTimeline* root = CSpecTimeline::New(kSpecDocMix);
    ASSERT_NE(root, nullptr);
    SpecFileList list;
    list.paths.Add(a);
    // Builds once without the cancelling dialog, so the root holds something that the cancelled
    // build then has to clear.
    ASSERT_EQ(root->BuildFromMediaFiles(list), 1);
    list.paths.Add(b);
    MergeProgress_SetDlgMaker(&CCancelledProgress::Make);
    const int32_t built = root->BuildFromMediaFiles(list);
    // Put back before the checks, so no later build gets a dialog that cancels itself.
    MergeProgress_SetDlgMaker(nullptr);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(root->GetLaneCount(), 0) << "a cancelled build leaves the root reset";
    EXPECT_EQ(CCancelledProgress::s_title.ToUtf8(), "Please Wait...");
    EXPECT_EQ(CCancelledProgress::s_text.ToUtf8(), "Processing 2 files");
    root->Release();
}

}  // namespace
}  // namespace velmor
