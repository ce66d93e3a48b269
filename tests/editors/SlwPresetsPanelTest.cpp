// The presets panel of a slide-show window in a host window on Qt's offscreen platform:
// its rows over the store, choosing and matching presets, the delete menu with its
// question, Save As with its name dialog and overwrite question, and Send To Mix into
// real mixes on the null audio device. Menus are answered by the host window, message
// boxes by the scripted dialog host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestEnv.h"
#include "SlwPanelTestEnv.h"
#include "TestHome.h"
#include "editors/SlideShowMix.h"
#include "editors/SlideShowPresets.h"
#include "editors/SlwPresetsPanel.h"
#include "engine/Timeline.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecSlideShowPreset.h"
#include "mixdoc/SpecTrack.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/post/WindowPost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMenu.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "shell/appopts/AppOpts.h"
#include "shell/settings/Registry.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobMenuButton.h"
#include "toolkit/MenuTracker.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndText.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Plain UTF-8 strings let the expectations compare with ordinary literals and let failure messages
// be printed.
std::string U8(const CStr& text) { return text.ToUtf8(); }

// The document is reference counted, so the smart pointer must give its reference back with
// Release and not delete the object. unique_ptr skips the deleter when it holds null, so no null
// check is needed here.
struct Releaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
using TimelineRef = std::unique_ptr<CTimeline, Releaser>;

// The panels' host window (its menus answered with the command it was given, none:
// Escape), which also types into a modal dialog's focused edit when asked.
class MenuHost : public test::SlwMenuHost {
public:
    // The client area has to hold the panel that NewPanel places at 600 by 40.
    MenuHost() : SlwMenuHost(640, 200) {}
    intptr_t WindowProc(WindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // Posted before a modal dialog runs: types into its focused edit, then the key.
        if (message == kMsgTypeIntoDialog) {
            // The focus is read when the message is handled, not when it is posted. By then the
            // dialog's own loop is running, so the focused window is the dialog's edit. Keeping it
            // in typedInto lets the test check that the typing took place.
            const WindowId focus = Win_GetFocus();
            typedInto = focus;
            // Sending is synchronous, so the text is in the edit before the key that ends the
            // dialog is injected, and the pointer into typed has to stay valid only for this call.
            Win_SendMessage(focus, kMsgSetText, 0, reinterpret_cast<intptr_t>(typed.c_str()));
            WinInject_Key(focus, key, true, 0);
            WinInject_Key(focus, key, false, 0);
            return 1;
        }
        // The base class refills items only when a menu opens, so after a call that opens none,
        // items still holds the previous menu's rows. This counter is what tells the two cases
        // apart.
        if (message == kMsgInitMenuPopup) ++menusOpened;
        return SlwMenuHost::WindowProc(id, message, wParam, lParam);
    }

    static constexpr uint32_t kMsgTypeIntoDialog = kMsgUser + 500;
    int32_t menusOpened = 0;
    std::u16string typed;
    uint32_t key = 0;
    WindowId typedInto = 0;
};

// The Mixing Window as Send To Mix sees it, over real mixes of this test.
class TestMixTarget final : public CSlideShowMixTarget {
public:
    ~TestMixTarget()
    {
        // Gives back the reference that came with creating the mix in Add. The references handed
        // out by GetActiveMix and GetOpenMixes are separate ones.
        for (CTimeline* mix : mixes) mix->Release();
    }
    // Creates a mix, makes it the active one and returns a borrowed pointer, which the caller must
    // not release. After adding Alpha and then Beta, active is 1, which is Beta.
    CTimeline* Add(const char* title)
    {
        CTimeline* mix = SpecPool_NewDocument<CTimeline>(kSpecDocMix, true, 320, 240, false, nullptr, nullptr, nullptr);
        // A mix window's audio lane: the mix gets its mixer and with it a play position.
        {
            // The lane list is changed under the document's lock, and the inner block ends the
            // lock before the mix is handed out.
            CSpecLock lock(kSpecLockBoth, mix);
            mix->AddLane(kSpecLaneAudio);
        }
        mixes.push_back(mix);
        titles.emplace_back(title);
        active = int32_t(mixes.size()) - 1;
        return mix;
    }
    bool IsMixActive() override { return mixActive; }
    // Goes through Add, so a new mix starts with its one audio lane and is already the active one
    // when GetActiveMix is asked next.
    bool NewMix() override
    {
        Add("New Mix 1");
        return true;
    }
    CSpecTimeline* GetActiveMix() override
    {
        if (active < 0) return nullptr;
        // The extra reference belongs to the caller, and the one held by mixes stays in place.
        mixes[size_t(active)]->AddRef();
        return mixes[size_t(active)];
    }
    // The list comes in the order of Add, with a reference added for each entry. This order
    // decides the menu's rows and their command numbers: with Alpha and Beta open, kCmdOpenMix + 1
    // means Beta.
    void GetOpenMixes(std::vector<CSpecTimeline*>& list) override
    {
        list.clear();
        for (CTimeline* mix : mixes) {
            mix->AddRef();
            list.push_back(mix);
        }
    }
    // Mixes are told apart by address and not by title. A mix that is not in the list gets an
    // empty title.
    CStr GetMixTitle(const CSpecTimeline* mix) override
    {
        for (size_t i = 0; i < mixes.size(); ++i)
            if (mixes[i] == mix) return CStr(titles[i].c_str());
        return CStr();
    }
    bool ActivateMix(const CSpecTimeline* mix) override
    {
        for (size_t i = 0; i < mixes.size(); ++i)
            if (mixes[i] == mix) active = int32_t(i);
        ++activations;
        return true;
    }

    std::vector<CTimeline*> mixes;
    std::vector<std::string> titles;
    int32_t active = -1;
    bool mixActive = true;
    int32_t activations = 0;
};

// Fixture with a store of presets in two folders of its own, one for the built-in and one for the
// user part, and a document with one preset that the panels edit. A test usually writes preset
// files, calls Load, then makes its panels, since a panel takes its rows from the store as it is
// then; later changes made straight to the store need a Refill.
class PresetsPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT inside a called function leaves just that function, so without this wrapper
        // SetUp would go on with services that failed to start.
        ASSERT_NO_FATAL_FAILURE(test::SlwServices_Start(dialogs, "slw-", cache, resources));
        folders = cache / "presets";
        // The folders start empty, so the rows come from what the test itself writes.
        fs::remove_all(folders);
        fs::create_directories(folders / "builtin");
        fs::create_directories(folders / "user");
        host = std::make_unique<MenuHost>();
        doc.reset(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, nullptr, nullptr, nullptr));
        preset = SpecSlideShowPreset_New(doc.get());
        ASSERT_NE(preset, nullptr);
    }
    // The order follows who points at whom. Panels hold the host's root, the document and the
    // preset, so they go first. The preset is released before the document it was made for, and
    // the host window goes while the window layer still runs. The services stop last.
    void TearDown() override
    {
        panels.clear();
        RefPtr_Release(preset);
        doc.reset();
        host.reset();
        SlideShowPresets_FreeList();
        SlideShowMix_Connect(nullptr);
        test::SlwServices_Stop(resources);
    }
    // Writes a preset file with the store's own writer, so that Load reads the real format. The
    // preset has no document and is released once it is on disk. part is the folder, "builtin" or
    // "user".
    void Write(const char* part, const char* name, double seconds, double crossfade = 0.25, int32_t mode = 1)
    {
        CSpecSlideShowPreset* p = SpecSlideShowPreset_New(nullptr);
        p->SetDuration(seconds);
        p->SetCrossfade(crossfade);
        p->SetMode(mode);
        SlideShowPresets_WriteFile(CStr((folders / part / (std::string(name) + ".spr")).c_str()), *p);
        p->Release();
    }
    // Fills the store from the two folders. Without built-in presets it names a folder "none" that
    // SetUp does not create, so a missing folder has to count as an empty part.
    void Load(bool withBuiltIn = true)
    {
        SlideShowPresets_InitFolders(CStr((folders / (withBuiltIn ? "builtin" : "none")).c_str()),
                                     CStr((folders / "user").c_str()));
        SlideShowPresets_Sort();  // the folders' order is the file system's
    }
    // Panels share one document, one preset and one root, as the tests of refilling several panels
    // need. Each is held by its own pointer, so the reference returned for the first stays valid
    // when a second one makes the vector grow.
    CSlwPresetsPanel& NewPanel()
    {
        panels.push_back(std::make_unique<CSlwPresetsPanel>(&host->root, doc.get(), preset, nullptr));
        panels.back()->SetPlacement(CRectV(0, 0, 600, 40));
        return *panels.back();
    }
    // Each row as "text", bold rows with "*", the marker row with "!".
    static std::vector<std::string> Rows(CSlwPresetsPanel& panel)
    {
        std::vector<std::string> rows;
        CGrobComboBox& list = panel.GetList();
        for (int32_t i = 0; i < list.GetCount(); ++i)
            rows.push_back(U8(list.GetItemText(i)) + (list.IsItemHeading(i) ? "*" : "") +
                           (list.IsItemDisabled(i) ? "!" : ""));
        return rows;
    }
    // Reads like Rows but leaves out the "!" mark, so the custom row is "--CUSTOM--*" here and
    // "--CUSTOM--*!" there.
    static std::string Selected(CSlwPresetsPanel& panel)
    {
        CGrobComboBox& list = panel.GetList();
        const int32_t row = list.GetCurSel();
        return row < 0 ? std::string("none") : U8(list.GetItemText(row)) + (list.IsItemHeading(row) ? "*" : "");
    }
    // The text alone is not enough, since a built-in and a user preset may share a name. Bold
    // picks the built-in one. The result is -1 when no row fits.
    static int32_t RowOf(CSlwPresetsPanel& panel, const char* text, bool bold)
    {
        CGrobComboBox& list = panel.GetList();
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (U8(list.GetItemText(i)) == text && list.IsItemHeading(i) == bold) return i;
        return -1;
    }
    void Choose(CSlwPresetsPanel& panel, const char* text, bool bold)
    {
        ASSERT_GE(RowOf(panel, text, bold), 0) << text;
        // The selection is set first because the handler is then called by hand and has to find
        // the new row selected.
        panel.GetList().SetCurSel(RowOf(panel, text, bold));
        panel.OnComboChange(&panel.GetList());
    }
    // A new tick info is made for each call, so each looks like a first tick at 0.01 s. The tests
    // count on that single tick being enough for the panel to match its settings against the rows.
    static void Tick(CSlwPresetsPanel& panel)
    {
        CGrobTickInfo tick;
        tick.Advance(0.01, CPointV(), CPointV());
        panel.OnTick(tick);
    }

    ScriptedDialogHost dialogs;
    fs::path cache, folders;
    ResModule* resources = nullptr;
    std::unique_ptr<MenuHost> host;
    TimelineRef doc;
    CSpecSlideShowPreset* preset = nullptr;
    std::vector<std::unique_ptr<CSlwPresetsPanel>> panels;
};

// Goes through the shapes the list can take: both parts, no built-in part, neither part, and no
// user part. "Sunset" is in both folders and must appear twice, because the parts are not merged
// by name.
TEST_F(PresetsPanel, RowsShowTheStoreWithTheSeparatorAtTheBuiltInCountAndCustomLast)
{
    Write("builtin", "Calm", 6.0);
    Write("builtin", "Sunset", 7.0);
    Write("user", "Sunset", 2.0);
    Write("user", "Mine", 3.0);
    Load();
    CSlwPresetsPanel& panel = NewPanel();
    EXPECT_EQ(Rows(panel),
              (std::vector<std::string>{"Calm*", "Sunset*", "================", "Mine", "Sunset", "--CUSTOM--*!"}));
    EXPECT_EQ(Selected(panel), "--CUSTOM--*");
    EXPECT_EQ(U8(panel.GetLabel().GetText()), "Presets");
    // The row's data is the preset's index in the store, which does not count the separator. Calm
    // is 0, built-in Sunset 1 and Mine 2, although Mine stands in row 3.
    EXPECT_EQ(panel.GetList().GetItemData(RowOf(panel, "Mine", false)), 2);

    Load(false);
    panel.Refill(false);
    EXPECT_EQ(Rows(panel), (std::vector<std::string>{"Mine", "Sunset", "--CUSTOM--*!"}));
    // Now both folders are missing, and the custom row alone remains.
    fs::remove_all(folders / "user");
    Load(false);
    panel.Refill(false);
    EXPECT_EQ(Rows(panel), (std::vector<std::string>{"--CUSTOM--*!"}));
    // Only built-in presets: the separator still closes their part.
    Load();
    panel.Refill(false);
    EXPECT_EQ(Rows(panel), (std::vector<std::string>{"Calm*", "Sunset*", "================", "--CUSTOM--*!"}));
}

// Loading happens in the choice itself, so the settings are checked before the tick. The tick then
// works the other way round, from the settings to the row. The three presets differ in duration,
// crossfade and mode, so a wrong match would show.
TEST_F(PresetsPanel, ChoosingARowLoadsItsPresetAndTheTickSelectsTheMatchingRow)
{
    Write("builtin", "Sunset", 7.0, 0.5, 2);
    Write("user", "Sunset", 2.0, 0.1, 3);
    Write("user", "Mine", 3.0, 0.2, 1);
    Load();
    CSlwPresetsPanel& panel = NewPanel();
    Tick(panel);
    EXPECT_EQ(Selected(panel), "--CUSTOM--*");

    Choose(panel, "Sunset", true);
    EXPECT_DOUBLE_EQ(preset->GetDuration(), 7.0);
    EXPECT_EQ(preset->GetMode(), 2);
    Tick(panel);
    EXPECT_EQ(Selected(panel), "Sunset*");
    Choose(panel, "Sunset", false);
    EXPECT_DOUBLE_EQ(preset->GetDuration(), 2.0);
    EXPECT_EQ(preset->GetMode(), 3);
    Tick(panel);
    EXPECT_EQ(Selected(panel), "Sunset");

    // Settings made by hand that equal a preset select its row; others "--CUSTOM--".
    preset->SetDuration(3.0);
    preset->SetCrossfade(0.2);
    // With this third value the settings equal Mine in full: 3.0 s, crossfade 0.2, mode 1.
    // Changing just the duration to 3.5 below is enough to lose the match.
    preset->SetMode(1);
    Tick(panel);
    EXPECT_EQ(Selected(panel), "Mine");
    preset->SetDuration(3.5);
    Tick(panel);
    EXPECT_EQ(Selected(panel), "--CUSTOM--*");

    // The separator resets the settings; choosing "--CUSTOM--" changes nothing.
    Choose(panel, "================", false);
    // The content hash compares the settings as a whole with those of an untouched preset. The
    // default duration is copied before the release, as it is needed once more at the end.
    CSpecSlideShowPreset* fresh = SpecSlideShowPreset_New(nullptr);
    EXPECT_EQ(preset->GetContentHash(), fresh->GetContentHash());
    const double defaultSeconds = fresh->GetDuration();
    fresh->Release();
    preset->SetDuration(4.25);
    Choose(panel, "--CUSTOM--", true);
    EXPECT_DOUBLE_EQ(preset->GetDuration(), 4.25);
    // A preset gone from the store since the refill resets too.
    ASSERT_TRUE(SlideShowPresets_Delete(CStr(u"Mine")));
    Choose(panel, "Mine", false);
    EXPECT_DOUBLE_EQ(preset->GetDuration(), defaultSeconds);
}

// Leads the menu through its three kinds of row and through the three answers to the question. The
// second panel is there to show that a deletion reaches panels other than the one whose menu was
// used.
TEST_F(PresetsPanel, DeletePresetIsGreyedOnBuiltInRowsAbsentOnCustomAndOnlyYesDeletes)
{
    Write("builtin", "Shipped", 7.0);
    Write("user", "Mine", 3.0);
    Write("user", "Other", 4.0);
    Load();
    CSlwPresetsPanel& panel = NewPanel();
    CSlwPresetsPanel& second = NewPanel();

    // The host looks the row up by its command and clicks it even when it is greyed, so this shows
    // that the click has no effect. The host then clears choose, and a menu that is still open
    // gets Escape at its next idle.
    host->choose = kSlwCmdDeletePreset;
    panel.OnPresetMenu(RowOf(panel, "Shipped", true), CPointV(20, 20));
    ASSERT_EQ(host->Texts(), std::vector<std::string>{"Delete Preset"});
    EXPECT_TRUE(host->items[0].flags & kMfGrayed);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(SlideShowPresets_GetCount(), 3);

    const int32_t opened = host->menusOpened;
    panel.OnPresetMenu(RowOf(panel, "--CUSTOM--", true), CPointV(20, 20));
    // An unchanged count is the proof that no menu opened, because the host's rows would still be
    // those of the menu before.
    EXPECT_EQ(host->menusOpened, opened);

    for (int answer : {kIdNo, kIdCancel}) {
        // Has to be set again on each turn, since the host clears it after one use.
        host->choose = kSlwCmdDeletePreset;
        dialogs.AnswerMessage(answer);
        panel.OnPresetMenu(RowOf(panel, "Mine", false), CPointV(20, 20));
        EXPECT_FALSE(host->items[0].flags & kMfGrayed);
        EXPECT_TRUE(fs::exists(folders / "user" / "Mine.spr"));
    }
    // One question for each of the two refusals; the greyed row added none.
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].text, "Are you sure you want to permanently delete this preset? \r\n\r\n");
    EXPECT_EQ(dialogs.messages[0].caption, "VelmorPC");
    EXPECT_EQ(dialogs.messages[0].style, kMbIconQuestion | kMbYesNoCancel);

    host->choose = kSlwCmdDeletePreset;
    dialogs.AnswerMessage(kIdYes);
    panel.OnPresetMenu(RowOf(panel, "Mine", false), CPointV(20, 20));
    EXPECT_FALSE(fs::exists(folders / "user" / "Mine.spr"));
    const std::vector<std::string> rows{"Shipped*", "================", "Other", "--CUSTOM--*!"};
    EXPECT_EQ(Rows(panel), rows);
    EXPECT_EQ(Rows(second), rows);
}

// Drives the part of Save As that follows the name dialog. The stored preset has 3.0 s and the
// panel's has 8.5 s, so the duration tells whether an overwrite took place.
TEST_F(PresetsPanel, SaveAsAsksBeforeOverwritingAndRefillsEveryPanel)
{
    Write("builtin", "Shipped", 7.0);
    Write("user", "Mine", 3.0);
    Load();
    CSlwPresetsPanel& panel = NewPanel();
    CSlwPresetsPanel& second = NewPanel();
    preset->SetDuration(8.5);

    EXPECT_EQ(panel.SaveAsPresetNamed(CStr()), 0);
    EXPECT_TRUE(dialogs.messages.empty());
    dialogs.AnswerMessage(kIdCancel);
    // "mine.spr" meets the stored "Mine", so the extension is dropped and case is ignored before
    // the name is looked up. After the overwrite the row still reads "Mine".
    EXPECT_EQ(panel.SaveAsPresetNamed(CStr(u"mine.spr")), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "A preset with this name already exists. \r\nClick Ok to overwrite.");
    EXPECT_EQ(dialogs.messages[0].style, kMbIconQuestion | kMbOkCancel);
    EXPECT_DOUBLE_EQ(SlideShowPresets_GetEntry(SlideShowPresets_Find(CStr(u"Mine"), 0))->preset->GetDuration(), 3.0);

    dialogs.AnswerMessage(kIdOk);
    EXPECT_EQ(panel.SaveAsPresetNamed(CStr(u"mine.spr")), 1);
    EXPECT_DOUBLE_EQ(SlideShowPresets_GetEntry(SlideShowPresets_Find(CStr(u"Mine"), 0))->preset->GetDuration(), 8.5);

    // A built-in name is no user preset: no question, a second row.
    EXPECT_EQ(panel.SaveAsPresetNamed(CStr(u"Shipped")), 1);
    EXPECT_EQ(dialogs.messages.size(), 2u);
    const std::vector<std::string> rows{"Shipped*", "================", "Mine", "Shipped", "--CUSTOM--*!"};
    EXPECT_EQ(Rows(panel), rows);
    EXPECT_EQ(Rows(second), rows);

    // A name that cannot be a file says why and stores nothing.
    EXPECT_EQ(panel.SaveAsPresetNamed(CStr(u"a/b")), 0);
    EXPECT_EQ(panel.SaveAsPresetNamed(CStr(u".spr")), 0);
    // Two overwrite questions from above and one message for each of the two refused names.
    ASSERT_EQ(dialogs.messages.size(), 4u);
    EXPECT_NE(dialogs.messages[2].text.find("/"), std::string::npos);
    EXPECT_NE(dialogs.messages[3].text.find("dot"), std::string::npos);
    EXPECT_EQ(Rows(panel), rows);
}

// The whole Save As: the modal name dialog typed into and ended by a key.
TEST_F(PresetsPanel, SaveAsRunsTheNameDialogModallyAndOnlyEnterStores)
{
    Write("user", "Mine", 3.0);
    Load();
    CSlwPresetsPanel& panel = NewPanel();
    preset->SetDuration(6.75);
    // One run of the dialog: what is typed, the key that ends it, the answer to the overwrite
    // question and the result expected from SaveAsPreset.
    struct Case {
        const char16_t* typed;
        uint32_t key;
        int answer;  // to the overwrite question, 0: none asked
        int32_t result;
    };
    // The order matters. "Holiday" is first typed and cancelled with Escape, and the last case
    // saves the same name without being asked, which shows that the cancelled run stored nothing.
    const Case cases[] = {
        {u"Holiday", kVkEscape, 0, 0},
        {u"Mine", kVkReturn, kIdCancel, 0},
        {u"Holiday.spr", kVkReturn, 0, 1},
    };
    for (const Case& c : cases) {
        host->typed = c.typed;
        host->key = c.key;
        host->typedInto = 0;
        if (c.answer) dialogs.AnswerMessage(c.answer);
        const size_t asked = dialogs.messages.size();
        // SaveAsPreset does not return until the dialog has ended, so the typing must already wait
        // in the queue when it is called. The dialog's modal loop then delivers it.
        Post_Message(host->window, MenuHost::kMsgTypeIntoDialog, 0, 0);
        EXPECT_EQ(panel.SaveAsPreset(), c.result) << U8(CStr(c.typed));
        EXPECT_NE(host->typedInto, WindowId(0));
        EXPECT_EQ(dialogs.messages.size(), asked + (c.answer ? 1u : 0u)) << U8(CStr(c.typed));
    }
    EXPECT_EQ(Rows(panel), (std::vector<std::string>{"Holiday", "Mine", "--CUSTOM--*!"}));
    EXPECT_DOUBLE_EQ(SlideShowPresets_GetEntry(SlideShowPresets_Find(CStr(u"Holiday"), 0))->preset->GetDuration(), 6.75);
    // Still the old length, because the overwrite was answered with Cancel.
    EXPECT_DOUBLE_EQ(SlideShowPresets_GetEntry(SlideShowPresets_Find(CStr(u"Mine"), 0))->preset->GetDuration(), 3.0);
}

// Works the dialog without a modal loop: the test sets the text, reports the change and pumps
// messages itself. An existing name is a warning and leaves Ok on, while an empty or unusable name
// turns it off.
TEST_F(PresetsPanel, TheNameDialogSaysWhyOkIsOffAndWarnsOfAnExistingName)
{
    Write("user", "Mine", 3.0);
    Load();
    CSlwPresetNameDlg dialog(host->window);
    ASSERT_TRUE(dialog.Create(false));
    EXPECT_EQ(U8(DlgRes_GetCaption(DlgRes_FindTemplate(kSlwPresetNameTemplate))), "Preset Name");
    EXPECT_EQ(U8(Wnd_GetText(dialog.GetEdit().GetWindow())), "Enter a name for this preset");
    EXPECT_EQ(U8(dialog.GetOk()->GetText()), "Ok");
    EXPECT_EQ(U8(dialog.GetCancel()->GetText()), "Cancel");
    // The prompt text in the edit is itself a usable name, so Ok is on before anything is typed.
    EXPECT_TRUE(dialog.GetOk()->IsEnabled());
    EXPECT_EQ(U8(dialog.GetMessage()->GetText()), "");

    struct Case {
        const char16_t* typed;
        bool ok;
        const char* message;  // "" none, else a part of it
    };
    // "Fresh" must stay last, because the Ok click after the loop takes the name that is then in
    // the edit.
    const Case cases[] = {
        {u"Mine", true, "A preset with this name already exists"},
        {u"MINE.spr", true, ""},  // as typed, the way the dialog looks it up
        {u"", false, ""},
        {u"a/b", false, "/"},
        {u".hidden", false, "dot"},
        {u"Fresh", true, ""},
    };
    for (const Case& c : cases) {
        // The change is reported by hand and the queue emptied before CheckText, so that Ok and
        // the message are read for the new text and not for the case before.
        dialog.GetEdit().SetText(c.typed);
        dialog.OnCtlChange(CSlwPresetNameDlg::kEditId);
        dialog.PumpMessages();
        dialog.CheckText();
        const std::string message = U8(dialog.GetMessage()->GetText());
        EXPECT_EQ(dialog.GetOk()->IsEnabled(), c.ok) << U8(CStr(c.typed));
        // Enter must agree with the button's state. The loop goes on after an accepted name, so
        // the dialog has to remain usable after OnOK returned true.
        EXPECT_EQ(dialog.OnOK(), c.ok) << U8(CStr(c.typed));  // Enter
        if (*c.message) {
            EXPECT_NE(message.find(c.message), std::string::npos) << U8(CStr(c.typed)) << ": " << message;
        } else {
            EXPECT_EQ(message, "") << U8(CStr(c.typed));
        }
    }
    dialog.OnButtonClick(dialog.GetOk());
    EXPECT_EQ(dialog.GetResult(), 1);
    EXPECT_EQ(U8(dialog.GetName()), "Fresh");

    CSlwPresetNameDlg cancelled(host->window);
    ASSERT_TRUE(cancelled.Create(false));
    cancelled.OnButtonClick(cancelled.GetCancel());
    EXPECT_EQ(cancelled.GetResult(), 0);
    // Cancel leaves the name empty, although the edit still holds its prompt text.
    EXPECT_EQ(U8(cancelled.GetName()), "");
}

// Sends one slide show first to an open mix with a play position of 10 s and then to a new mix. It
// checks where the photos land, where the play position ends up, which mix becomes active and that
// the slide show itself is unchanged.
TEST_F(PresetsPanel, SendToMixPutsTheSlideShowAtTheMixsPositionAndMovesItToTheEnd)
{
    Load();
    CSlwPresetsPanel& panel = NewPanel();
    TestMixTarget target;
    SlideShowMix_Connect(&target);

    // Three 5 s photos overlapping by a quarter, as the slide show lays them out.
    const double starts[] = {0.0, 3.75, 7.5};
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        CSpecLane* lane = doc->AddLane(kSpecLaneVideo);
        ASSERT_NE(lane, nullptr);
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(lane->AddItem(kSpecMediaStill, CStr((cache / ("photo" + std::to_string(i) + ".jpg")).c_str()),
                                    starts[i], 0.0, 5.0, 0.0),
                      nullptr);
    }
    CTimeline* alpha = target.Add("Alpha");
    CTimeline* beta = target.Add("Beta");
    ASSERT_EQ(beta->SetPlayPosition(10.0), 1);
    ASSERT_NEAR(beta->GetPlayPosition(), 10.0, 1e-6);

    // The rows: Current Mix only while a mix tab is active, one row per open mix.
    panel.SendToMix(CPointV(10, 10));
    EXPECT_EQ(host->Texts(), (std::vector<std::string>{"New Mix", "Current Mix", "-", "Alpha", "Beta"}));
    target.mixActive = false;
    panel.SendToMix(CPointV(10, 10));
    EXPECT_EQ(host->Texts(), (std::vector<std::string>{"New Mix", "-", "Alpha", "Beta"}));
    EXPECT_EQ(alpha->GetLaneCount(), 1);
    EXPECT_EQ(beta->GetLaneCount(), 1);

    // Alpha is made active first, so that active changing to 1 shows that the sending activated
    // Beta.
    target.active = 0;
    host->choose = CSlwPresetsPanel::kCmdOpenMix + 1;
    panel.SendToMix(CPointV(10, 10));
    ASSERT_EQ(beta->GetLaneCount(), 2);
    // Lane 0 is the mix's own audio lane, so the slide show's lane is the second one. Its photos
    // start at 10, 13.75 and 17.5 s.
    CSpecLane* merged = beta->GetLaneAt(1);
    ASSERT_EQ(merged->GetItemCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(merged->GetItemAt(i)->GetStart(), 10.0 + starts[i], 1e-6) << i;
    // The position moves to the end of what was sent: 10 + 12.5 = 22.5 s.
    EXPECT_NEAR(beta->GetPlayPosition(), 22.5, 1e-6);
    EXPECT_EQ(target.active, 1);
    EXPECT_EQ(alpha->GetLaneCount(), 1);
    // The slide show itself is as it was.
    ASSERT_EQ(doc->GetLaneCount(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(doc->GetLaneAt(0)->GetItemAt(i)->GetStart(), starts[i], 1e-6);

    // New Mix: a new empty mix, at its start.
    host->choose = CSlwPresetsPanel::kCmdNewMix;
    panel.SendToMix(CPointV(10, 10));
    // The new mix was made through the target, so it is third in its list. Its position is 0, so
    // the photos keep their own starts and the position ends at 12.5 s.
    ASSERT_EQ(target.mixes.size(), 3u);
    CTimeline* fresh = target.mixes[2];
    ASSERT_EQ(fresh->GetLaneCount(), 2);
    EXPECT_NEAR(fresh->GetLaneAt(1)->GetItemAt(0)->GetStart(), 0.0, 1e-6);
    EXPECT_NEAR(fresh->GetPlayPosition(), 12.5, 1e-6);
    EXPECT_EQ(target.active, 2);

    EXPECT_TRUE(panel.GetSendToMixButton().IsEnabled());
    panel.EnableSendToMix(false);
    EXPECT_FALSE(panel.GetSendToMixButton().IsEnabled());
    panel.EnableSendToMix(true);
    EXPECT_TRUE(panel.GetSendToMixButton().IsEnabled());
}

// Serialize works in both directions, and the archive's open mode decides which. The bytes are
// copied out, and the preset is reset in between, so the values can come back only from the chunk.
TEST_F(PresetsPanel, TheStateChunkCarriesThePreset)
{
    Load();
    CSlwPresetsPanel& panel = NewPanel();
    preset->SetDuration(6.5);
    preset->SetMode(4);
    CBinArchive store;
    store.OpenMemoryWrite(0);
    EXPECT_EQ(panel.Serialize(store), 1);
    std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());
    preset->Reset();
    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    EXPECT_EQ(panel.Serialize(load), 1);
    EXPECT_DOUBLE_EQ(preset->GetDuration(), 6.5);
    EXPECT_EQ(preset->GetMode(), 4);
}

// The store as the program's module, over the application options' folders in this
// run's home: the presets written beside the program at build time load as the built-in
// part, and what the panel saved and deleted is found again after a restart.
TEST_F(PresetsPanel, TheModuleLoadsTheShippedPresetsAndKeepsSavesAndDeletesAcrossARestart)
{
    ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
    ASSERT_TRUE(AppOpts_Init());
    const fs::path userFolder(AppOpts_GetUserPresetsFolder().ToUtf8());
    // The folder lies outside the fixture's own two, so it is emptied here to make the counts
    // below hold.
    fs::remove_all(userFolder);
    fs::create_directories(userFolder);
    {
        CSpecSlideShowPreset* p = SpecSlideShowPreset_New(nullptr);
        p->SetDuration(3.0);
        // Written before the store starts, so "Gone" gets in by being loaded and not by being
        // saved from a panel.
        SlideShowPresets_WriteFile(CStr((userFolder / "Gone.spr").c_str()), *p);
        p->Release();
    }
    SlideShowPresets_Init();
    std::vector<std::string> shipped;
    for (int32_t i = 0; i < SlideShowPresets_GetBuiltInCount(); ++i) shipped.push_back(U8(SlideShowPresets_GetName(i)));
    // Sorted because the loading order is that of the file system.
    std::sort(shipped.begin(), shipped.end());
    EXPECT_EQ(shipped, (std::vector<std::string>{"Gentle Pace", "Quick Cuts", "Slow Dissolve", "Standard"}));
    // The four built-in presets and "Gone".
    ASSERT_EQ(SlideShowPresets_GetCount(), 5);

    CSlwPresetsPanel& panel = NewPanel();
    preset->SetDuration(9.25);
    EXPECT_EQ(panel.SaveAsPresetNamed(CStr(u"Evening")), 1);
    host->choose = kSlwCmdDeletePreset;
    dialogs.AnswerMessage(kIdYes);
    panel.OnPresetMenu(RowOf(panel, "Gone", false), CPointV(5, 5));
    // Ends the store, so that what the next Init finds must come from the disk.
    EXPECT_EQ(SlideShowPresets_Term(), 1);

    SlideShowPresets_Init();
    // Again five: "Evening" was added and "Gone" deleted. The two lookups below tell this apart
    // from a store in which nothing changed.
    EXPECT_EQ(SlideShowPresets_GetCount(), 5);
    const int32_t index = SlideShowPresets_Find(CStr(u"Evening"), 0);
    ASSERT_GE(index, 0);
    EXPECT_DOUBLE_EQ(SlideShowPresets_GetEntry(index)->preset->GetDuration(), 9.25);
    EXPECT_EQ(SlideShowPresets_Find(CStr(u"Gone"), 0), -1);
    EXPECT_TRUE(fs::exists(userFolder / "Evening.spr"));
    EXPECT_EQ(SlideShowPresets_Term(), 1);
    EXPECT_TRUE(AppOpts_Kill());
}

}  // namespace
}  // namespace velmor
