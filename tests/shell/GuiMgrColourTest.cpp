// The colour popup on the offscreen platform: input is injected whenever the menu's loop
// waits (the owner's kMsgEnterIdle); the colour dialog is answered by script.
#include <gtest/gtest.h>

#include <QImage>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/dialogs/DialogHost.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "shell/GuiMgrColour.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/ColourPicker.h"
#include "toolkit/MenuOwnerDraw.h"
#include "toolkit/MenuTracker.h"
#include "toolkit/draw/DrawHelpers.h"

using namespace velmor;

namespace {

// Drives a menu from inside its own modal loop. While the menu waits, the window receives
// kMsgEnterIdle and runs the next queued step; with no step left it presses Escape, so a menu does
// not stay open and block the test.
class Owner final : public WinProcedure {
public:
    Owner()
    {
        window = Win_Create(this, WinRect{100, 100, 400, 300});
        Win_Show(window, true);
        WinInject_Activate(window);
        Pump();
    }
    ~Owner()
    {
        Win_Destroy(window);
        // Handles what the destruction left in the queue while this object, the window's
        // procedure, still exists.
        Pump();
    }
    intptr_t WindowProc(WindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // Counting the messages lets a test prove that this procedure, and not the popup's, is
        // receiving them.
        ++seen;
        if (message == kMsgEnterIdle) {
            if (steps.empty()) {
                WinInject_Key(window, kVkEscape, true, 0);
                WinInject_Key(window, kVkEscape, false, 0);
            } else {
                // Taken off the queue before it runs, so that an idle message arriving during the
                // step runs the next one and not the same one again.
                auto step = std::move(steps.front());
                steps.pop_front();
                step();
            }
        }
        return Win_DefWindowProc(id, message, wParam, lParam);
    }
    static void Pump()
    {
        PostedMessage message;
        // Bounded, so that messages which keep causing new ones cannot hold the test here.
        for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
    }

    WindowId window = 0;
    std::deque<std::function<void()>> steps;
    int seen = 0;
};

// Clicks the middle of an item of the open menu, with positions counted from 0. When the item has
// no rectangle the assertion leaves only this helper; nothing is clicked, and the owner's Escape
// then closes the menu.
void ClickItem(uint32_t position)
{
    WinRect r;
    ASSERT_TRUE(Menu_GetTrackItemRect(0, position, r));
    const WindowId popup = Menu_GetTrackWindow(0);
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    WinInject_Mouse(popup, WinMouseAction::Move, WinMouseButton::None, x, y, 0);
    WinInject_Mouse(popup, WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
    WinInject_Mouse(popup, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
}

// Swaps red and blue and makes the colour opaque, to match what Win_GetPixel returns. Teal,
// 0x808000, has no red in its low byte and becomes 0xFF008080.
uint32_t Argb(DrawColour c) { return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

class ColourPopup : public ::testing::Test {
public:
    ColourPopup()
    {
        // Only stored here, because a fatal assertion cannot be used in a constructor; the tests
        // assert it first.
        started = WinSys_Start();
        resources = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(resources);
        Dialogs_SetHost(&dialogs);
    }
    ~ColourPopup() override
    {
        Dialogs_SetHost(nullptr);
        // The skin graphics were set up from the resource module, so they are released before it.
        GIDX_Kill();
        Res_FreeModule(resources);
        WinSys_Stop();
    }

    bool started = false;
    ResModule* resources = nullptr;
    ScriptedDialogHost dialogs;
};

}  // namespace

TEST_F(ColourPopup, NamedColoursAndTheColourDialog)
{
    ASSERT_TRUE(started);
    Owner owner;
    struct Case {
        const char* what;
        uint32_t position;  // -1: Esc
        // The scripted answer of the colour dialog; no value means that it is cancelled.
        std::optional<uint32_t> dialog;
        int result;
        DrawColour colour;
    };
    // Position 16 opens the dialog, the others used here are named colours. A cancelled or
    // dismissed pick returns 0 and leaves the starting colour 0x123456 alone.
    const Case cases[] = {
        {"Teal", 9, std::nullopt, 1, 0x808000},
        {"White", 0, std::nullopt, 1, 0xFFFFFF},
        {"More Colours, cancelled", 16, std::nullopt, 0, 0x123456},
        {"More Colours, chosen", 16, 0x00ABCDEF, 1, 0x00ABCDEF},
        {"dismissed", uint32_t(-1), std::nullopt, 0, 0x123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.colours.clear();
        // An answer is queued only for the row that opens the dialog, so none is left over for a
        // later row.
        if (c.position == 16) dialogs.AnswerColour(c.dialog);
        // The step holds c by reference, which is fine because it runs inside the
        // GuiMgr_PickColour call of the same round.
        if (c.position != uint32_t(-1)) owner.steps.push_back([&c] { ClickItem(c.position); });
        DrawColour colour = 0x123456;
        EXPECT_EQ(GuiMgr_PickColour(owner.window, CPointV(120, 130), colour), c.result);
        EXPECT_EQ(colour, c.colour);
        if (c.position == 16) {
            ASSERT_EQ(dialogs.colours.size(), 1u);
            EXPECT_EQ(dialogs.colours[0].owner, owner.window);
        }
        // The window's own procedure is back.
        const int before = owner.seen;
        // A private message sent directly: exactly one more has to be counted, which would fail if
        // the popup still held the window's procedure.
        Win_SendMessage(owner.window, kMsgUser + 77, 0, 0);
        EXPECT_EQ(owner.seen, before + 1);
    }
    DrawColour colour = 7;
    // Without an owner window the pick is cancelled and the colour stays as it was.
    EXPECT_EQ(GuiMgr_PickColour(0, CPointV(0, 0), colour), 0);
    EXPECT_EQ(colour, 7u);
}

TEST_F(ColourPopup, ItemsMeasureAndDrawInTheSkin)
{
    ASSERT_TRUE(started);
    Owner owner;
    const CFontHolder* font = GIDX_GetFont(kColourFont);
    WinRect teal{}, gray{};
    uint32_t swatch = 0, frame = 0, back = 0;
    QImage picture;
    // The first idle step only moves the pointer onto Teal. The pixels are read in the next one,
    // when the menu has had the chance to draw the highlight.
    owner.steps.push_back([&] {
        WinRect r;
        Menu_GetTrackItemRect(0, 9, r);
        WinInject_Mouse(Menu_GetTrackWindow(0), WinMouseAction::Move, WinMouseButton::None, r.left + 50, r.top + 3, 0);
    });
    // Everything is measured and copied here, because the popup is gone once GuiMgr_PickColour
    // returns.
    owner.steps.push_back([&] {
        const WindowId popup = Menu_GetTrackWindow(0);
        Menu_GetTrackItemRect(0, 9, teal);
        Menu_GetTrackItemRect(0, 15, gray);
        frame = Win_GetPixel(popup, teal.left, teal.top);
        swatch = Win_GetPixel(popup, gray.left + 20, (gray.top + gray.bottom) / 2);
        // A point near Gray's right edge, clear of swatch and text, and on an item that is not
        // highlighted.
        back = Win_GetPixel(popup, gray.right - 2, gray.top + 1);
        WinRect client;
        Win_GetClientRect(popup, client);
        picture = QImage(client.right, client.bottom, QImage::Format_ARGB32);
        for (int32_t y = 0; y < client.bottom; ++y)
            for (int32_t x = 0; x < client.right; ++x) picture.setPixel(x, y, Win_GetPixel(popup, x, y));
        WinInject_Key(owner.window, kVkEscape, true, 0);
    });
    DrawColour colour = 0;
    EXPECT_EQ(GuiMgr_PickColour(owner.window, CPointV(120, 130), colour), 0);

    const CPointV text = Draw_MeasureTextFont(font, u"Teal", false, 0);
    // The height is that of the text plus 6.
    EXPECT_EQ(teal.bottom - teal.top, text.y + 6);
    const CPointV widest = Draw_MeasureTextFont(font, u"More Colours ...", false, 0);
    // The longest label sets the least width: its own width, twice the text height and 16 more.
    EXPECT_GE(teal.right - teal.left, widest.x + 2 * widest.y + 16);
    EXPECT_EQ(frame, Argb(GIDX_GetColour(kColourHighFrame))) << "the highlighted item's frame";
    EXPECT_EQ(swatch, Argb(0x808080)) << "Gray's swatch";
    EXPECT_EQ(back, Argb(GIDX_GetColour(kColourBack)));

    const std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(dir);
    // Keeps the popup's picture in the output folder for a look by eye; only the saving is
    // checked.
    EXPECT_TRUE(picture.save(QString::fromStdString((dir / "colour-popup.png").string())));

    // Requests for other items are not the popup's.
    MenuMeasureRequest other;
    other.itemId = 18;
    EXPECT_FALSE(GuiMgr_MeasureColourItem(other));
}

TEST_F(ColourPopup, ConnectedToTheControlsHook)
{
    ASSERT_TRUE(started);
    Owner owner;
    // Starts at 1 so that the picked colour 0 can be told from an untouched value.
    DrawColour colour = 1;
    // Another test may have connected the hook, so the unconnected state is set explicitly.
    ColourPicker_SetHook(nullptr);
    EXPECT_FALSE(ColourPicker_Pick(owner.window, CPointV(0, 0), colour)) << "unconnected, a pick is cancelled";
    GuiMgr_ConnectColourPicker();
    owner.steps.push_back([] { ClickItem(1); });
    EXPECT_TRUE(ColourPicker_Pick(owner.window, CPointV(120, 130), colour));
    EXPECT_EQ(colour, 0u);
    // Leaves the global hook unconnected for the tests that follow.
    ColourPicker_SetHook(nullptr);
}
