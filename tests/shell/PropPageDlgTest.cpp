// The settings-page host over plug-ins of the installed set: the parameter page against
// what analyseplugin prints, Apply following the page's dirty state, OK and Cancel, the
// fallback for a plug-in without controls, one window per object and closing by object.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstring>
#include <regex>
#include <sstream>

#include "ShellDialogFixture.h"
#include "ToolRun.h"
#include "effects/AudioEffMgr.h"
#include "effects/AudioFX.h"
#include "effects/LadspaPageProvider.h"
#include "effects/LadspaParamPage.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "platform/ladspa/LadspaInstance.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "shell/PropPageDlg.h"
#include "toolkit/WndText.h"

namespace velmor {
namespace {

// Absolute on purpose: a bare library name gives LoadLibrary an empty list, as the first test
// below checks.
constexpr const char* kPluginFolder = "/usr/lib/ladspa";

// Counts the two endings apart, so a test can tell one OnCancel from none or two. The last pointer
// is kept for comparing addresses and owns nothing.
struct Listener : CPropPageDlg::CListener {
    int ok = 0, cancel = 0;
    IPropPageProvider* last = nullptr;
    void OnOk(IPropPageProvider* object) override { ++ok, last = object; }
    void OnCancel(IPropPageProvider* object) override { ++cancel, last = object; }
};

// A plug-in instance and its page provider, as the effect host holds them.
struct Effect {
    // Declared before provider because the provider is built on *instance. Members are destroyed
    // in reverse order, so this struct lets go of its provider before the instance goes.
    std::unique_ptr<CLadspaInstance> instance;
    std::shared_ptr<CLadspaPageProvider> provider;
    // Takes the library's first plug-in at 44100. If the library gives no plug-in or no instance
    // can be created, provider stays null, so a test has to assert provider before it goes on.
    explicit Effect(const char* library)
    {
        auto plugins = CLadspaPlugin::LoadLibrary(std::string(kPluginFolder) + "/" + library);
        if (plugins.empty()) return;
        instance = CLadspaInstance::Create(plugins[0], 44100);
        if (instance) provider = std::make_shared<CLadspaPageProvider>(*instance);
    }
};

// Drives real dialogs with injected mouse input and hand-made timer messages, so that no test
// waits for the clock.
class PropPageDlg : public test::ShellDialogs {
protected:
    // Closed dialogs are freed first, while whatever the base fixture takes down in its own
    // TearDown still stands.
    void TearDown() override
    {
        CPropPageDlg::FreeClosed();
        ShellDialogs::TearDown();
    }
    // Dispatches the dialog's timer message directly. The Apply button changes state on this tick
    // and not at the moment a slider moves, so tests tick before they look for a change in it.
    static void Tick(const CPropPageDlg& dlg) { WinMsg_Dispatch(PostedMessage{dlg.GetWindow(), kMsgTimer, kNativeTimerId, 0}); }
    static std::string Title(const CPropPageDlg& dlg) { return WinQt_Widget(dlg.GetWindow())->windowTitle().toStdString(); }
    // A press and a release at (5, 5) inside the button. The press carries the left-button state
    // and the release carries 0, as the button is up by then. Callers run Pump() afterwards,
    // before they check what the click led to.
    static void Click(WindowId button)
    {
        WinInject_Mouse(button, WinMouseAction::Press, WinMouseButton::Left, 5, 5, kKeyStateLButton);
        WinInject_Mouse(button, WinMouseAction::Release, WinMouseButton::Left, 5, 5, 0);
    }
};

// analyseplugin's control inputs: name, lower, upper, default.
struct ControlLine {
    // def holds the lower bound when the tool prints no default for the control.
    std::string name;
    float lower, upper, def;
};
// Runs the tool with its error output dropped and collects the matches in the order printed.
// Output with no matching line gives an empty list, which the caller has to refuse, or its
// comparison would run over nothing.
std::vector<ControlLine> AnalysedControls(const std::string& library)
{
    const std::string out = ToolOutput("analyseplugin " + std::string(kPluginFolder) + "/" + library + " 2>/dev/null");
    std::vector<ControlLine> lines;
    // Groups 1 to 3 are name, lower and upper; group 4 is the optional default clause and group 5
    // its number. For example, "Gain" input, control, -70 to 70, default 0 gives Gain, -70, 70 and
    // 0. Audio ports and control outputs lack the words "input, control" and so do not match.
    const std::regex line("\"([^\"]*)\" input, control, ([-0-9.e]+) to ([-0-9.e]+)(, default ([-0-9.e]+))?");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        lines.push_back({m[1], std::stof(m[2]), std::stof(m[3]), m[5].matched ? std::stof(m[5]) : std::stof(m[2])});
    }
    return lines;
}

// The path splits into five entries. "ladspa", the empty one and "./plugins" are dropped for not
// being absolute, and the other two keep their order. /nowhere stays in the list, so a folder does
// not have to exist to be listed.
TEST(LadspaPlugins, OnlyAbsoluteFoldersOfTheSearchPathAreLoadedAndOnlyValidLibraries)
{
    const char* saved = std::getenv("LADSPA_PATH");
    // The value is copied because a later setenv may invalidate the text getenv returned. From
    // here on the pointer serves just to tell whether the variable was set at all.
    const std::string savedPath = saved ? saved : "";
    setenv("LADSPA_PATH", "ladspa:/usr/lib/ladspa::./plugins:/nowhere", 1);
    EXPECT_EQ(CLadspaPlugin::SearchFolders(), (std::vector<std::string>{"/usr/lib/ladspa", "/nowhere"}));
    const auto amp = CLadspaPlugin::FindById(1181);
    ASSERT_NE(amp, nullptr);
    EXPECT_EQ(amp->GetName(), "Simple amplifier");
    // The same folder without its leading slash. The plug-in found a moment ago must be gone,
    // which shows that the lookup follows the variable's present value and not an earlier result.
    setenv("LADSPA_PATH", "usr/lib/ladspa", 1);
    EXPECT_EQ(CLadspaPlugin::FindById(1181), nullptr);
    // A variable that was unset is unset again, since an empty value is a different state from a
    // missing one.
    if (saved) setenv("LADSPA_PATH", savedPath.c_str(), 1);
    else unsetenv("LADSPA_PATH");
    // A library that is no plug-in library, or a relative path, gives nothing.
    EXPECT_TRUE(CLadspaPlugin::LoadLibrary("/lib/x86_64-linux-gnu/libz.so.1").empty());
    EXPECT_TRUE(CLadspaPlugin::LoadLibrary("amp_1181.so").empty());
    EXPECT_TRUE(CLadspaPlugin::LoadLibrary("/nowhere/amp.so").empty());
}

// Checks the page against an independent reading of the same library: the tool's printed ports on
// one side, the page's rows and the instance's live values on the other.
TEST_F(PropPageDlg, ThePageHoldsTheControlsAnalysepluginPrints)
{
    for (const char* library : {"amp_1181.so", "sc1_1425.so"}) {
        SCOPED_TRACE(library);
        const auto expected = AnalysedControls(library);
        // Without this, a missing tool or a changed output format would leave zero lines to
        // compare.
        ASSERT_FALSE(expected.empty());
        Effect effect(library);
        ASSERT_TRUE(effect.provider);
        CPropPageDlg dlg("Effect", 0, effect.provider, 0, nullptr);
        ASSERT_TRUE(dlg.Create(false));
        auto* page = dynamic_cast<CLadspaParamPage*>(dlg.GetPage());
        ASSERT_NE(page, nullptr);
        // Rows are matched to printed lines by position, so count and order both have to agree.
        // row.port then leads from a row to its index in the instance's port list, which need not
        // be the row's own index.
        ASSERT_EQ(page->GetRows().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const auto& row = page->GetRows()[i];
            const LadspaPort& port = effect.instance->GetPorts()[row.port];
            EXPECT_EQ(port.name, expected[i].name);
            EXPECT_TRUE(Wnd_GetText(row.label).ToUtf8() == expected[i].name);
            EXPECT_NEAR(port.lower, expected[i].lower, 1e-3);
            EXPECT_NEAR(port.upper, expected[i].upper, 1e-3);
            // The tolerance grows with the default because the tool prints rounded decimals: a
            // default of 0 may be off by 0.001, one of 100 by 0.101. The value read is the one the
            // instance holds before anything has moved a control.
            EXPECT_NEAR(effect.instance->GetControl(row.port), expected[i].def, 1e-3 * std::fabs(expected[i].def) + 1e-3);
            // A toggled row is left out because the messages below ask for a slider's range and
            // position.
            if (!row.scale.toggled) {
                EXPECT_EQ(Win_SendMessage(row.control, kTbmGetRangeMin, 0, 0), row.scale.MinPosition());
                EXPECT_EQ(Win_SendMessage(row.control, kTbmGetRangeMax, 0, 0), row.scale.MaxPosition());
                // The expected position is worked out from the printed default, so the row's scale
                // is tested together with the slider.
                EXPECT_EQ(Win_SendMessage(row.control, kTbmGetPos, 0, 0), row.scale.Position(expected[i].def));
            }
        }
        EXPECT_EQ(Title(dlg), effect.instance->GetPlugin().GetName() + " Properties");
        // The fallback text gives way once a page with controls is there.
        EXPECT_FALSE(Win_IsVisible(dlg.GetControl(kPropPageTextId)));
    }
}

// Walks one effect through Apply, OK and Cancel in turn. The value each stage leaves in the
// instance is the starting point for the next, and the listener's counts add up across both
// dialogs.
TEST_F(PropPageDlg, ApplyFollowsTheDirtyPageAndWritesTheValue)
{
    Effect effect("amp_1181.so");
    ASSERT_TRUE(effect.provider);
    Listener listener;
    ASSERT_TRUE(CPropPageDlg::Show(effect.provider, "Amp", 0, &listener));
    CPropPageDlg* dlg = CPropPageDlg::Find(effect.provider.get());
    ASSERT_NE(dlg, nullptr);
    SavePng(dlg->GetWindow(), "effect-properties-amp.png");
    const WindowId apply = dlg->GetControl(kPropPageApplyId);
    EXPECT_FALSE(Win_IsEnabled(apply));
    const auto& row = dynamic_cast<CLadspaParamPage*>(dlg->GetPage())->GetRows().at(0);
    Win_SendMessage(row.control, kTbmSetPos, 1, 750);  // -70..70 over 0..1000: 35 dB
    // Moving the slider makes the page dirty, but the button stays disabled until the tick has
    // looked at the page.
    EXPECT_FALSE(Win_IsEnabled(apply));
    Tick(*dlg);
    EXPECT_TRUE(Win_IsEnabled(apply));
    Click(apply);
    Pump();
    // 750 of 1000 steps over a span of 140 dB is 105 dB above -70, hence 35.
    EXPECT_FLOAT_EQ(effect.instance->GetControl(row.port), 35.0f);
    // Applying cleans the page, and again it takes a tick before the button shows it.
    Tick(*dlg);
    EXPECT_FALSE(Win_IsEnabled(apply));

    // OK applies the moved value and reports OnOk; the window goes.
    Win_SendMessage(row.control, kTbmSetPos, 1, 250);
    // No tick comes between the move and this click, so OK has to take the new value without Apply
    // having been enabled first.
    Click(dlg->GetControl(int32_t(kIdCmdOk)));
    Pump();
    // 250 of 1000 steps is 35 dB above -70, hence -35.
    EXPECT_FLOAT_EQ(effect.instance->GetControl(row.port), -35.0f);
    EXPECT_EQ(listener.ok, 1);
    EXPECT_EQ(listener.last, effect.provider.get());
    EXPECT_EQ(CPropPageDlg::Find(effect.provider.get()), nullptr);

    // Cancel ends without applying.
    ASSERT_TRUE(CPropPageDlg::Show(effect.provider, "Amp", 0, &listener));
    dlg = CPropPageDlg::Find(effect.provider.get());
    ASSERT_NE(dlg, nullptr);
    // The slider is looked up again because this is a new dialog with a page of its own. Position
    // 500 would be 0 dB, well away from the stored -35, so a value applied by mistake would show
    // below.
    Win_SendMessage(dynamic_cast<CLadspaParamPage*>(dlg->GetPage())->GetRows().at(0).control, kTbmSetPos, 1, 500);
    Click(dlg->GetControl(int32_t(kIdCmdCancel)));  // Esc reaches the same end through the loop
    Pump();
    EXPECT_EQ(listener.cancel, 1);
    // Still the one OK from the first dialog: cancelling must not report both endings.
    EXPECT_EQ(listener.ok, 1);
    EXPECT_FLOAT_EQ(effect.instance->GetControl(row.port), -35.0f);
    EXPECT_EQ(CPropPageDlg::Find(effect.provider.get()), nullptr);
}

// The size to compare with is measured on a dialog that has no provider at all, so the test holds
// no pixel numbers that would have to follow the template.
TEST_F(PropPageDlg, APluginWithoutControlsShowsTheFallbackAtTheTemplateSize)
{
    Effect effect("dc_remove_1207.so");
    ASSERT_TRUE(effect.provider);
    CPropPageDlg plain("Template", 0, nullptr, 0, nullptr);
    ASSERT_TRUE(plain.Create(false));
    WinRect templateClient;
    ASSERT_TRUE(plain.GetClientRect(templateClient));
    // The measuring dialog is ended before the real one opens.
    plain.EndWindow(0);

    Listener listener;
    ASSERT_TRUE(CPropPageDlg::Show(effect.provider, "DC Offset Remover", 0, &listener));
    CPropPageDlg* dlg = CPropPageDlg::Find(effect.provider.get());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Title(*dlg), "DC Offset Remover Properties");
    EXPECT_TRUE(Win_IsVisible(dlg->GetControl(kPropPageTextId)));
    EXPECT_TRUE(Wnd_GetText(dlg->GetControl(kPropPageTextId)) == u"This effect does not appear to have a parameter set");
    WinRect client;
    ASSERT_TRUE(dlg->GetClientRect(client));
    // Width and height are compared as differences of the edges, so the rectangles' origins do not
    // matter.
    EXPECT_EQ(client.right - client.left, templateClient.right - templateClient.left);
    EXPECT_EQ(client.bottom - client.top, templateClient.bottom - templateClient.top);
    // The tick must also cope with a dialog that has no parameter controls, and leave Apply
    // disabled.
    Tick(*dlg);
    EXPECT_FALSE(Win_IsEnabled(dlg->GetControl(kPropPageApplyId)));
    SavePng(dlg->GetWindow(), "effect-properties-fallback.png");
    CPropPageDlg::CloseForObject(effect.provider.get());
    Pump();
    // Closing by object reaches the listener as a cancel, the same way the Cancel button does.
    EXPECT_EQ(listener.cancel, 1);
}

// The provider's address is the key: a second Show for it succeeds but leads to the dialog already
// open.
TEST_F(PropPageDlg, ShowTwiceOpensOneWindowAndCloseForObjectReportsCancel)
{
    Effect effect("amp_1181.so");
    ASSERT_TRUE(effect.provider);
    Listener listener;
    ASSERT_TRUE(CPropPageDlg::Show(effect.provider, "Amp", 0, &listener));
    // Counted after the first Show, so an extra window from the second one would raise the number.
    const size_t windows = WndList_Get().size();
    CPropPageDlg* first = CPropPageDlg::Find(effect.provider.get());
    ASSERT_TRUE(CPropPageDlg::Show(effect.provider, "Amp", 0, &listener));
    EXPECT_EQ(CPropPageDlg::Find(effect.provider.get()), first);
    EXPECT_EQ(WndList_Get().size(), windows);

    // A small page keeps the template's client size; the buttons sit on the bottom row.
    WinRect client, apply, cancel;
    ASSERT_TRUE(first->GetClientRect(client));
    ASSERT_TRUE(Win_GetWindowRect(first->GetControl(kPropPageApplyId), apply));
    ASSERT_TRUE(Win_GetWindowRect(first->GetControl(int32_t(kIdCmdCancel)), cancel));
    // Cancel stands to the left of Apply with 10 pixels between them.
    EXPECT_EQ(apply.left - cancel.right, 10);

    EXPECT_TRUE(CPropPageDlg::CloseForObject(effect.provider.get()));
    Pump();
    EXPECT_EQ(listener.cancel, 1);
    EXPECT_EQ(CPropPageDlg::Find(effect.provider.get()), nullptr);
    EXPECT_TRUE(CPropPageDlg::CloseForObject(effect.provider.get()));  // none open: nothing
    EXPECT_EQ(listener.cancel, 1);
}

// The lane manager's parameter pages through the program's connection: OK with a moved
// slider stores the blob, OK without one leaves it, and releasing the effect while its
// pages are open closes them as cancelled.
TEST_F(PropPageDlg, AnAudioEffectsPagesReachItsManagerThroughTheProgramsConnection)
{
    // Has to come before ShowProperties, which reaches the dialog through these hooks. The last
    // line of the test takes them out again.
    PropPageDlg_ConnectAudioEffects();
    AudioFX_Scan({kPluginFolder}, "");
    Guid delay{};
    ASSERT_TRUE(AudioFX_GetGuidByName(u"Simple Delay Line", delay));
    CSpecEffect* effect = SpecEffect_New(nullptr);
    ASSERT_TRUE(AudioFX_InitEffect(delay, effect));
    auto mgr = std::make_unique<CAudioEffMgr>(2, 44100);
    // The pointer is kept because ReleaseInstance below wants it back along with the effect.
    void* shared = mgr->GetInstance(effect);
    ASSERT_NE(shared, nullptr);
    // Looks through the window list for a settings dialog whose window still exists, so one that
    // has ended but is not yet freed does not count as open. The test opens one at a time, so the
    // first match is the right one.
    auto openDialog = [] {
        for (CWndCore* w : WndList_Get())
            if (auto* d = dynamic_cast<CPropPageDlg*>(w); d && d->GetWindow()) return d;
        return static_cast<CPropPageDlg*>(nullptr);
    };
    // Reads the first four bytes of the effect's parameter blob as a float. memcpy avoids any
    // demand on the blob's alignment, and the -1 start lies outside the control's 0 to 5 range.
    auto delaySeconds = [&] {
        float v = -1;
        std::memcpy(&v, effect->GetParams(), 4);
        return v;
    };
    // The baseline for both OK rounds: the first must leave this CRC as it is, the second must
    // change it.
    const uint32_t stored = effect->GetCrc();

    ASSERT_EQ(mgr->ShowProperties(effect, 0, 0), 1);
    CPropPageDlg* dlg = openDialog();
    ASSERT_NE(dlg, nullptr);
    Click(dlg->GetControl(int32_t(kIdCmdOk)));
    Pump();
    EXPECT_FALSE(mgr->HasPropertiesOpen(effect));
    EXPECT_EQ(effect->GetCrc(), stored);

    ASSERT_EQ(mgr->ShowProperties(effect, 0, 0), 1);
    dlg = openDialog();
    ASSERT_NE(dlg, nullptr);
    const auto& row = dynamic_cast<CLadspaParamPage*>(dlg->GetPage())->GetRows().at(0);
    Win_SendMessage(row.control, kTbmSetPos, 1, 250);  // 0..5 s over 0..1000
    Click(dlg->GetControl(int32_t(kIdCmdOk)));
    Pump();
    EXPECT_FALSE(mgr->HasPropertiesOpen(effect));
    EXPECT_NE(effect->GetCrc(), stored);
    // 250 of 1000 steps over 0 to 5 seconds is 1.25.
    EXPECT_FLOAT_EQ(delaySeconds(), 1.25f);

    ASSERT_EQ(mgr->ShowProperties(effect, 0, 0), 1);
    ASSERT_NE(openDialog(), nullptr);
    // Released with the pages open. The dialog has to go, and the 1.25 stored by the earlier OK
    // must survive the cancel.
    EXPECT_TRUE(mgr->ReleaseInstance(effect, shared));
    Pump();
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_FALSE(mgr->HasPropertiesOpen(effect));
    EXPECT_FLOAT_EQ(delaySeconds(), 1.25f);

    // Pages still open when the lane's manager goes end with it.
    ASSERT_EQ(mgr->ShowProperties(effect, 0, 0), 1);
    // The manager is held by unique_ptr so that it can be destroyed here, in the middle of the
    // test, while the effect it was showing is still alive.
    mgr.reset();
    Pump();
    EXPECT_EQ(openDialog(), nullptr);
    effect->Release();
    AudioFX_Term();
    // Empty hooks, so that later tests in this process start without the connection.
    AudioFX_SetPropertyHooks({});
}

}  // namespace
}  // namespace velmor
