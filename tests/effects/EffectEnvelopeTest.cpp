// The level envelope an effect dialog edits when given a document effect (a parentless
// effect, as the slide-show editor passes it): the envelope host's time axis, the
// timeline's effect box inside the dialog edited by synthetic mouse, the listener told of
// level changes and nothing after the dialog closed, and the dialog on an X display.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "ProgramDialogs.h"
#include "TestHome.h"
#include "TestNode.h"
#include "ToolRun.h"
#include "XvfbChild.h"
#include "effects/EffectDlgListener.h"
#include "effects/VideoFX.h"
#include "effects/dialogs/EffectDialogs.h"
#include "effects/dialogs/EffectEnvelopeHost.h"
#include "effects/dialogs/VFXDlg.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "foundation/SysTimer.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLock.h"
#include "platform/draw/DrawDevice.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobEffectLevel.h"
#include "timeline/GrobEnvelope.h"
#include "timeline/OvlCache.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobHost.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndBase.h"
#include "toolkit/WndText.h"

using namespace velmor;

namespace {

void Pump()
{
    PostedMessage message;
    for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
}

void Step()
{
    SysTimer_TestStep(10);
    Pump();
}

struct Outcomes : CEffectDlgListener {
    void OnDialogOk(void*) override { ++ok; }
    void OnDialogCancel(void*) override { ++cancel; }
    void OnDialogChanged(void*) override { ++changed; }
    void OnLevelChanged(void* instance) override
    {
        ++level;
        lastInstance = instance;
    }
    int ok = 0, cancel = 0, changed = 0, level = 0;
    void* lastInstance = nullptr;
};

class EnvelopeDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysTimer_SetTestMode(true, 1000000);
        SysTimer_Init();
        ASSERT_NO_FATAL_FAILURE(velmor::test::ProgramDialogs_Start(VELMOR_WENDRA, &module));
        ASSERT_EQ(OvlBkdCache_Init(), 1);
        ASSERT_EQ(OvlCache_Init(), 1);
        Effects_InstallCatalogue();
        EffectDialogs_Connect();
        // As the slide-show editor passes it: a parentless effect with its level envelope.
        effect.reset(SpecEffect_New(nullptr));
        ASSERT_TRUE(VideoFX_InitEffect(VideoFX_FindByName(u"Mirror")->clsid, effect.get()));
        effect->SetTimeRange(4.0, 0.0);
        effect->SetEnvelopeEnabled(true);
        effect->GetEnvelope()->Clear();
        effect->GetEnvelope()->InsertPointAt(60.0f, 1, 2.0);
        VideoFX_CreateInstance(pair, effect.get());
        ASSERT_NE(pair.effect, nullptr);
    }
    void TearDown() override
    {
        if (dialog) Close();
        DlgMgr_Kill();
        Pump();
        EffectDialogs_Disconnect();
        OvlCache_Term();
        OvlBkdCache_Term();
        GIDX_Kill();
        DlgResParser_Kill();
        if (module) Res_FreeModule(module);
        WinSys_Stop();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }
    CVFXDlg* Open()
    {
        EXPECT_TRUE(VideoFX_ShowDialog(pair.effect, VideoFxDialogParams{nullptr, nullptr, effect.get()}, CPointV(40, 40),
                                       &heard));
        Pump();
        dialog = dynamic_cast<CVFXDlg*>(EffectDialogs_Find(pair.effect));
        return dialog;
    }
    void Mouse(WinMouseAction action, const CPointV& p, uint32_t keys)
    {
        WinInject_Mouse(dialog->GetWindow(), action, WinMouseButton::Left, p.x, p.y, keys);
        Pump();
    }
    void Close()
    {
        VideoFX_CloseDialog(pair.effect);
        Pump();
        EffectDialogs_DeleteEnded();
        dialog = nullptr;
    }

    ResModule* module = nullptr;
    SpecRef<CSpecEffect> effect;
    CVideoEffInstance pair;
    Outcomes heard;
    CVFXDlg* dialog = nullptr;
};

}  // namespace

// The axis as a table: the effect's span across the view, clamped to the zoom table's
// ends, event 4 only when the scale moves.
TEST_F(EnvelopeDialogs, TheHostSpansTheEffectAcrossItsViewWithinTheZoomTable)
{
    SpecRef<CEffectEnvelopeHost> host(new CEffectEnvelopeHost(nullptr, effect.get()));
    CRecorder zoom;
    host->Subscribe(kSpecEvtZoom, &zoom);
    const struct {
        double start, end;
        CRectV view;
        double scale;
        bool event;  // the view's change sends 4
    } rows[] = {
        {0.0, 10.0, CRectV(0, 0, 100, 20), 0.1, true},
        {0.0, 10.0, CRectV(0, 0, 100, 20), 0.1, false},        // unchanged
        {0.0, 10.0, CRectV(50, 0, 50, 20), 32.0, true},        // no width: the coarsest scale
        {0.0, 10.0, CRectV(60, 0, 40, 20), 32.0, false},       // a negative width too
        {0.0, 1.0, CRectV(0, 0, 1000000, 20), 0.00025, true},  // the finest scale
        {2.0, 14.5, CRectV(10, 5, 110, 25), 0.125, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scale);
        effect->SetTimeRange(row.end, row.start);
        const size_t before = zoom.events.size();
        host->SetViewRect(row.view);
        EXPECT_NEAR(host->GetSecondsPerPixel(), row.scale, 1e-7);
        EXPECT_TRUE(std::isfinite(host->GetTimeScale()));
        EXPECT_EQ(zoom.events.size() - before, row.event ? 1u : 0u);
        EXPECT_DOUBLE_EQ(host->GetMixStart(), row.start);
    }
    // 2 .. 14.5 s over columns 10..110, an eighth of a second a column.
    for (int32_t x = 10; x <= 110; ++x) {
        EXPECT_EQ(host->XAtTime(host->TimeAtX(x), kTimeToXDown), x);
        EXPECT_EQ(host->XToTime(x), host->TimeAtX(x));
    }
    EXPECT_EQ(host->XAtTime(2.13, kTimeToXDown), 11);
    EXPECT_EQ(host->XAtTime(2.13, kTimeToXUp), 12) << "mode 8 rounds a part column up";
    EXPECT_EQ(host->XAtTime(2.25, kTimeToXUp), 12) << "a whole column stays";
    EXPECT_DOUBLE_EQ(host->TimeAtX(0), 2.0) << "left of the view: its start";
    EXPECT_DOUBLE_EQ(host->SecondsForPixels(8), 1.0);
    EXPECT_DOUBLE_EQ(host->PixelsToDuration(8), 1.0);
    host->SetViewRect(CRectV(0, 0, 1, 1));
    EXPECT_DOUBLE_EQ(host->TimeAtX(1000000), 28800.0) << "never past the timeline's end";
    // The effect's range moving lays the axis out again (event 70).
    host->SetViewRect(CRectV(0, 0, 100, 20));
    effect->SetTimeRange(22.0, 2.0);
    EXPECT_NEAR(host->GetSecondsPerPixel(), 0.2, 1e-7);
    EXPECT_EQ(host->GetGrob(), nullptr);
    EXPECT_EQ(host->GetLaneCount(), 0);
    host->Unsubscribe(&zoom);
}

TEST_F(EnvelopeDialogs, ADocumentEffectsDialogEditsItsLevelEnvelopeWithTheMouse)
{
    CRecorder selected;
    effect->SetSelected(true);
    effect->Subscribe(kSpecEvtSelected, &selected);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Wnd_GetText(dialog->GetWindow()).ToUtf8(), "Mirror Properties");
    bool group = false;
    for (const auto& owned : dialog->GetOwned()) group = group || owned->GetControlId() == kVFXEnvelopeGroupId;
    EXPECT_TRUE(group);

    // The box at item 431 inside the window, its envelope shown and editable.
    CGrobEffectLevel* level = dialog->GetLevelGrob();
    ASSERT_NE(level, nullptr);
    CRectV place = DlgRes_GetItemRect(DlgRes_FindTemplate(kVFXGenericTemplate), kVFXLevelItemId);
    place.Offset(dialog->GetGenericOffset());
    EXPECT_TRUE(level->GetRect().Equals(place));
    EXPECT_TRUE(level->IsVisible());
    WinRect client;
    ASSERT_TRUE(dialog->GetClientRect(client));
    EXPECT_LE(place.right, client.right);
    EXPECT_LE(place.bottom, client.bottom);
    EXPECT_TRUE(dialog->GetEnvelopeHost()->GetViewRect().Equals(place));
    EXPECT_NEAR(dialog->GetEnvelopeHost()->GetSecondsPerPixel(), 4.0 / place.Width(), 1e-6);
    EXPECT_TRUE(effect->GetSwitch()) << "marked as edited in a dialog";
    EXPECT_TRUE(effect->IsLocked());
    EXPECT_FALSE(effect->IsSelected());
    EXPECT_EQ(selected.events.size(), 1u) << "the selection went with the lock";
    EXPECT_FALSE(effect->GetEnvelope()->IsLocked());
    CGrobEnvelope* envelope = level->GetEnvelopeGrob();
    ASSERT_NE(envelope, nullptr);
    EXPECT_TRUE(envelope->IsVisible());

    // The node at 2 s pulled down by mouse: the envelope changes, the listener hears once.
    ASSERT_EQ(effect->GetEnvelope()->GetPointCount(), 1);
    const CPointV node = envelope->GetNodeRect(0).CenterPoint();
    EXPECT_NEAR(node.x, place.left + place.Width() / 2, 1);
    const int32_t to = envelope->ValueToY(30.0f);
    Mouse(WinMouseAction::Move, node, 0);
    Mouse(WinMouseAction::Press, node, kKeyStateLButton);
    EXPECT_EQ(heard.level, 0) << "a press alone changes nothing";
    Mouse(WinMouseAction::Move, CPointV(node.x, to), kKeyStateLButton);
    Mouse(WinMouseAction::Release, CPointV(node.x, to), 0);
    EXPECT_NEAR(effect->GetEnvelope()->GetPoint(0).value, 30.0f, 2.0f);
    EXPECT_NEAR(effect->GetEnvelope()->GetValueAt(2.0), 30.0f, 2.0f);
    EXPECT_EQ(heard.level, 1);
    EXPECT_EQ(heard.lastInstance, static_cast<void*>(pair.effect));

    // The effect box itself stays put: a drag on its body moves nothing.
    const double start = effect->GetStart();
    const CPointV body(place.left + 1, place.top + 1);
    Mouse(WinMouseAction::Press, body, kKeyStateLButton);
    Mouse(WinMouseAction::Move, CPointV(body.x + 30, body.y), kKeyStateLButton);
    Mouse(WinMouseAction::Release, CPointV(body.x + 30, body.y), 0);
    EXPECT_DOUBLE_EQ(effect->GetStart(), start);

    // Cancel: the listener hears it; the dialog lets go of the effect.
    const int32_t refs = effect->GetRefCount();
    Close();
    EXPECT_EQ(heard.cancel, 1);
    EXPECT_EQ(heard.ok, 0);
    EXPECT_LT(effect->GetRefCount(), refs);
    effect->Unsubscribe(&selected);
}

// Closing while the effect changes: nothing reaches the dialog afterwards (the sanitizers
// would see a call into what was freed).
TEST_F(EnvelopeDialogs, NoEventReachesAClosedDialog)
{
    ASSERT_NE(Open(), nullptr);
    const int32_t refs = effect->GetRefCount();
    {
        CSpecLock lock(kSpecLockBoth, effect.get());
        effect->SetTimeRange(6.0, 1.0);
        effect->GetEnvelope()->InsertPointAt(10.0f, 1, 3.0);
    }
    EXPECT_GE(heard.level, 1);
    const int levels = heard.level;
    EXPECT_NEAR(dialog->GetEnvelopeHost()->GetSecondsPerPixel(), 5.0 / dialog->GetLevelGrob()->GetRect().Width(), 1e-6);
    auto change = [this](double end, float level) {
        CSpecLock lock(kSpecLockBoth, effect.get());
        effect->SetTimeRange(end, 0.5);
        effect->GetEnvelope()->InsertPointAt(level, 1, 4.0);
        effect->SetSwitch(!effect->GetSwitch());
    };
    // Closed, its window gone, the dialog not yet deleted; then deleted.
    VideoFX_CloseDialog(pair.effect);
    Pump();
    change(8.0, 80.0f);
    EXPECT_EQ(heard.cancel, 1);
    EffectDialogs_DeleteEnded();
    dialog = nullptr;
    EXPECT_EQ(effect->GetRefCount(), refs - 3) << "box, host and dialog each held one";
    change(9.0, 90.0f);
    EXPECT_EQ(heard.level, levels);
    EXPECT_EQ(effect->GetViewElement(), nullptr);
}

// On an X display with a window manager: the dialog shows what it painted (grabbed with
// x11grab against its back buffer), the box's envelope line in its colour; the grab is
// kept for a person to look at.
TEST_F(EnvelopeDialogs, OnXTheDialogShowsItsEnvelopeBox)
{
    if (!std::getenv("VELMOR_X_CHILD")) {
        const auto suppressions = TestHome() / "lsan-envelope-x.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        EXPECT_EQ(test::Xvfb_RunChild("EnvelopeDialogs.OnXTheDialogShowsItsEnvelopeBox", "1024x768x24",
                                      "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true),
                  0);
        return;
    }
    ASSERT_NE(Open(), nullptr);
    Win_Show(dialog->GetWindow(), true);
    auto settle = [] {
        for (int round = 0; round < 30; ++round) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    settle();
    CGrobEffectLevel* level = dialog->GetLevelGrob();
    ASSERT_NE(level, nullptr);
    // Hover the line so that it is drawn as the user sees it while editing.
    const CPointV node = level->GetEnvelopeGrob()->GetNodeRect(0).CenterPoint();
    Mouse(WinMouseAction::Move, CPointV(node.x - 20, node.y), 0);
    dialog->GetRoot().InvalidateAll();
    dialog->GetRoot().PaintWindow();
    settle();

    const WindowId window = dialog->GetWindow();
    WinRect client{};
    ASSERT_TRUE(Win_GetClientRect(window, client));
    WinPoint origin{0, 0};
    ASSERT_TRUE(Win_ClientToScreen(window, origin));
    const std::string grab = (TestHome() / "effect-envelope-x11grab.png").string();
    const int32_t width = client.right - client.left, height = client.bottom - client.top;
    ASSERT_TRUE(Ffmpeg("-f x11grab -draw_mouse 0 -video_size " + std::to_string(width) + "x" + std::to_string(height) +
                       " -i " + std::getenv("DISPLAY") + "+" + std::to_string(origin.x) + "," +
                       std::to_string(origin.y) + " -frames:v 1 " + grab));
    const DrawBitmap* painted = dialog->GetRoot().GetHost()->backBuffer->GetSelectedBitmap();
    const QImage shown(QString::fromStdString(grab));
    ASSERT_EQ(shown.width(), DrawBitmap_GetSize(painted).x);
    ASSERT_EQ(shown.height(), DrawBitmap_GetSize(painted).y);
    int64_t differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += (DrawBitmap_GetPixel(painted, x, y) & 0xFFFFFF) != (shown.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0) << grab;

    // Inside the box: its gradient (not the window's background) and the level line in the
    // envelope's colour, near the row of the 60 % node.
    const CRectV box = level->GetRect();
    const uint32_t background = shown.pixel(box.left - 3, box.top + box.Height() / 2) & 0xFFFFFF;
    int boxPixels = 0;
    for (int x = box.left + 10; x < box.right - 10; x += 7)
        boxPixels += (shown.pixel(x, box.top + 4) & 0xFFFFFF) != background;
    EXPECT_GT(boxPixels, 10) << "the effect's background fills the box";
    const DrawColour lineColour = GIDX_GetColour(kSkinEffectColours[1][2]);
    const uint32_t want = (lineColour & 0xFF) << 16 | (lineColour & 0xFF00) | (lineColour >> 16 & 0xFF);
    int near = 0;
    for (int x = node.x - 40; x < node.x - 10; ++x)
        for (int y = node.y - 3; y <= node.y + 3; ++y) {
            const uint32_t p = shown.pixel(x, y) & 0xFFFFFF;
            const int d = std::abs(int(p >> 16) - int(want >> 16)) + std::abs(int(p >> 8 & 0xFF) - int(want >> 8 & 0xFF)) +
                          std::abs(int(p & 0xFF) - int(want & 0xFF));
            near += d < 60;
        }
    EXPECT_GT(near, 10) << "the level line runs through the node's row";

    const std::filesystem::path kept = std::filesystem::path(VELMOR_TEST_OUTPUT_DIR) / "effect-envelope-dialog.png";
    std::filesystem::create_directories(kept.parent_path());
    std::filesystem::copy_file(grab, kept, std::filesystem::copy_options::overwrite_existing);
    std::printf("effect dialog with its level envelope on X: %s\n", kept.c_str());
    Close();
}
