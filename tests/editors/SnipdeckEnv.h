// The environment of the clip editor's tests on Qt's offscreen platform: the engine's
// services with a cache folder, the resource library with the skin and the dialog
// templates, and media made by ffmpeg and sox.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "EngineTestEnv.h"
#include "TestHome.h"
#include "analysis/ParseEntry.h"
#include "engine/Timeline.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobEvents.h"

namespace velmor::test {

// Starts what a clip editor window needs before each test and stops it afterwards. SetUp goes from
// the engine through the window system and the resource module to the skin graphics and the
// template parser, which both take that module; TearDown undoes this in reverse. The helpers make
// media files and wait until they are analysed, so a test can load them straight away.
struct Releaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
using TimelineRef = std::unique_ptr<CTimeline, Releaser>;

class SnipdeckEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "snipdeck-", cache));
        ASSERT_TRUE(WinSys_Start());
        resources = Res_LoadModule(VELMOR_WENDRA);
        ASSERT_NE(resources, nullptr);
        GIDX_Init(resources);
        // Killed first so that Init starts afresh, whatever an earlier user in the process left
        // behind.
        DlgResParser_Kill();
        ASSERT_EQ(DlgResParser_Init(resources), 1);
    }
    void TearDown() override
    {
        // The parser and the skin graphics were initialised from the module, so both go before it
        // is freed.
        DlgResParser_Kill();
        GIDX_Kill();
        Res_FreeModule(resources);
        WinSys_Stop();
        EngineTest_Stop();
    }
    static void Parse(const CStr& path)
    {
        CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
        ASSERT_TRUE(entry) << path.ToUtf8();
        // Polls for at least a minute if need be, but leaves early on a failed job, which the
        // check below then reports.
        for (int i = 0; i < 60000 && !entry->IsComplete() && !entry->HasFailedJob(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(entry->IsComplete()) << path.ToUtf8();
        // Gives back the reference from GetOrCreate. The early return above happens only when
        // there is no entry to release.
        entry->Release();
    }
    // A 640 x 360 still: red left half, blue right half.
    CStr Still()
    {
        const std::filesystem::path path = cache / "halves.png";
        std::filesystem::create_directories(cache);
        EXPECT_TRUE(RunTool("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=red:s=320x360 -f lavfi -i "
                            "color=blue:s=320x360 -filter_complex hstack -frames:v 1 '" + path.string() + "'"));
        const CStr file(path.c_str());
        Parse(file);
        return file;
    }
    static CGrobMouseEvent Mouse(const CPointV& p)
    {
        CGrobMouseEvent event;
        event.clientPoint = p;
        event.screenPoint = p;
        return event;
    }

    ScriptedDialogHost dialogs;
    std::filesystem::path cache;
    ResModule* resources = nullptr;
    CGrob root{nullptr, false};
};

}  // namespace velmor::test
