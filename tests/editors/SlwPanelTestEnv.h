// What the tests of the slide-show window's panels share: the services started as the
// program starts them (null audio device, the resource library's skin and templates),
// a host window on Qt's offscreen platform that answers popup menus with a chosen
// command and keeps their rows, and a slide show's document as the frame builds it (one
// video lane, the preset a child of the root) with photos made by ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestEnv.h"
#include "ToolRun.h"
#include "engine/Timeline.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecSlideShowPreset.h"
#include "mixdoc/SpecTrack.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMenu.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/MenuTracker.h"
#include "toolkit/MsgLoop.h"

namespace velmor::test {

// A window whose procedure feeds a dispatcher, with a plain root; each popup menu that
// opens over it is read and answered with the command in choose (none: Escape).
class SlwMenuHost : public WinProcedure {
public:
    SlwMenuHost(int32_t width, int32_t height) : root(nullptr, false)
    {
        window = Win_Create(this, WinRect{0, 0, width, height});
        dispatcher = std::make_unique<CGrobDispatcher>(window);
        root.AttachWindow(dispatcher.get());
        root.OnWindowSize(CRectV(0, 0, width, height));
    }
    ~SlwMenuHost()
    {
        dispatcher.reset();
        root.AttachWindow(nullptr);
        Win_Destroy(window);
    }
    intptr_t WindowProc(WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kMsgInitMenuPopup) {
            items.clear();
            const MenuHandle menu = MenuHandle(wParam);
            for (int32_t i = 0; i < Menu_GetItemCount(menu); ++i) {
                MenuItemInfo info;
                if (Menu_GetItem(menu, uint32_t(i), true, info)) items.push_back(info);
            }
        }
        if (message == kMsgEnterIdle && wParam == kMsgfMenu) {
            int32_t position = -1;
            for (size_t i = 0; i < items.size(); ++i)
                if (choose != 0 && items[i].id == uint32_t(choose)) position = int32_t(i);
            choose = 0;
            WinRect r;
            if (position >= 0 && Menu_GetTrackItemRect(0, uint32_t(position), r)) {
                const WindowId menu = Menu_GetTrackWindow(0);
                const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
                WinInject_Mouse(menu, WinMouseAction::Move, WinMouseButton::None, x, y, 0);
                WinInject_Mouse(menu, WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
                WinInject_Mouse(menu, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
            } else {
                WinInject_Key(window, kVkEscape, true, 0);
                WinInject_Key(window, kVkEscape, false, 0);
            }
        }
        return dispatcher && dispatcher->OnMessage(message, wParam, lParam);
    }
    // The rows of the last menu: "-" for a separator, "*" after a checked row.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const MenuItemInfo& item : items)
            texts.push_back((item.flags & kMfSeparator) ? std::string("-")
                                                        : CStr(item.text.c_str()).ToUtf8() + ((item.flags & kMfChecked) ? "*" : ""));
        return texts;
    }

    CGrob root;
    WindowId window = 0;
    std::unique_ptr<CGrobDispatcher> dispatcher;
    int32_t choose = 0;
    std::vector<MenuItemInfo> items;
};

// The services of the panels' tests, started and stopped as the program does: the
// engine's (EngineTestEnv.h), the window layer, the resource library's skin and templates.
inline void SlwServices_Start(ScriptedDialogHost& dialogs, const char* prefix, std::filesystem::path& cache,
                              ResModule*& resources)
{
    ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, prefix, cache));
    ASSERT_TRUE(WinSys_Start());
    resources = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(resources, nullptr);
    GIDX_Init(resources);
    DlgResParser_Kill();
    ASSERT_EQ(DlgResParser_Init(resources), 1);
    ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
}

inline void SlwServices_Stop(ResModule*& resources)
{
    DlgMgr_Kill();
    DlgResParser_Kill();
    GIDX_Kill();
    if (resources) Res_FreeModule(resources);
    resources = nullptr;
    WinSys_Stop();
    EngineTest_Stop();
}

struct RefReleaser {
    void operator()(CRefObject* object) const { object->Release(); }
};

class SlwPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SlwServices_Start(dialogs, "slwp-", cache, resources));
        host = std::make_unique<SlwMenuHost>(900, 300);
        doc.reset(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, nullptr, nullptr, nullptr));
        ASSERT_TRUE(doc);
        {
            CSpecLock lock(kSpecLockBoth, doc.get());
            lane = doc->AddLane(kSpecLaneVideo);
        }
        ASSERT_NE(lane, nullptr);
        preset = SpecSlideShowPreset_New(doc.get());
        ASSERT_NE(preset, nullptr);
    }
    void TearDown() override
    {
        BeforeDocumentGoes();
        RefPtr_Release(preset);
        doc.reset();
        host.reset();
        SlwServices_Stop(resources);
    }
    // The panels go before their document.
    virtual void BeforeDocumentGoes() {}

    // A PNG photo of one colour made by ffmpeg, once per name.
    std::string Photo(const std::string& name, const char* colour = "green")
    {
        const std::filesystem::path path = cache / (name + ".png");
        if (!std::filesystem::exists(path)) {
            EXPECT_TRUE(Ffmpeg(std::string("-f lavfi -i color=c=") + colour + ":s=160x120 -frames:v 1 '" +
                               path.string() + "'"));
        }
        return path.string();
    }
    // count photos of the given length, each starting where the last one's crossfade
    // begins, as the frame lays them out.
    void AddPhotos(int count, double length, double crossfade)
    {
        const std::string path = Photo("photo");
        CSpecLock lock(kSpecLockBoth, doc.get());
        double start = lane->GetItemCount() > 0 ? NextStart(length, crossfade) : 0.0;
        for (int i = 0; i < count; ++i) {
            ASSERT_NE(lane->AddItem(kSpecMediaStill, CStr(path.c_str()), start, 0.0, length, 0.0), nullptr);
            start += length * (1.0 - crossfade);
        }
    }
    double NextStart(double length, double crossfade)
    {
        const CSpecTrack* last = lane->GetItemAt(lane->GetItemCount() - 1);
        return last->GetStart() + length * (1.0 - crossfade);
    }

    ScriptedDialogHost dialogs;
    std::filesystem::path cache;
    ResModule* resources = nullptr;
    std::unique_ptr<SlwMenuHost> host;
    std::unique_ptr<CTimeline, RefReleaser> doc;
    CSpecLane* lane = nullptr;
    CSpecSlideShowPreset* preset = nullptr;
};

// Ticks the object on 10 ms ticks up to and including the next tick on which the 50-tick
// divider fires: at most one 50-tick interval.
inline void Tick50(CGrob& grob, CGrobTickInfo& tick, double& now)
{
    for (int i = 0; i < 60; ++i) {
        now += 0.01;
        tick.Advance(now, CPointV(), CPointV());
        grob.OnTick(tick);
        if (tick.HasFired(kTickDiv50)) return;
    }
    ADD_FAILURE() << "the 50-tick divider never fired";
}

}  // namespace velmor::test
