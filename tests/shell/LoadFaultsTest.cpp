// Files that cannot be loaded, through every loader a person reaches: a Snipdeck tab's
// paste, the mix palette's Load, the command line and a second start. Each bad file
// gives one message naming the file and the reason; the tabs and the open mixes stay as
// they were; a good file still loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "SnipdeckFacadeFixture.h"
#include "ToolRun.h"
#include "analysis/MediaLoadCheck.h"
#include "foundation/StrArray.h"
#include "foundation/UniqueId.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/files/MixDocFiles.h"
#include "platform/clipboard/ClipData.h"
#include "platform/instance/InstanceChannel.h"
#include "platform/instance/InstanceLock.h"
#include "platform/window/WinMessages.h"
#include "shell/DdeServer.h"
#include "shell/appstart/AppStart.h"
#include "shell/appstart/CommandLine.h"
#include "shell/appstart/MixToolbarPanel.h"
#include "shell/appstart/TracksPanel.h"
#include "toolkit/GrobTabs.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

class LoadFaults : public test::SnipdeckFrame {
protected:
    void SetUp() override
    {
        SnipdeckFrame::SetUp();
        MixPalette_Connect();
        ClipData_Set({});
    }
    void TearDown() override
    {
        TimelineWnd_SetPanelsHook(nullptr);
        SnipdeckFrame::TearDown();
    }

    struct BadFile {
        const char* what;
        CStr path;
        const char* reason;  // a piece of the message's reason
    };
    // The files a person meets: an empty one, a movie cut short, text under a sound
    // file's name, a type no loader reads, and a name whose file has gone.
    std::vector<BadFile> BadFiles()
    {
        const fs::path good = folder / "good.mp4";
        EXPECT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 3 -c:v mpeg4 "
                           "-c:a aac '" + good.string() + "'"));
        std::vector<uint8_t> bytes;
        {
            std::ifstream in(good, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        EXPECT_GT(bytes.size(), 30u * 1024u) << "the movie must be longer than its cut";
        bytes.resize(std::min<size_t>(bytes.size(), 30 * 1024));
        WriteBytes(folder / "cut.mp4", bytes);
        WriteBytes(folder / "x.mp4", {});
        const std::string text = "These are notes, not sound.\n";
        WriteBytes(folder / "text.wav", std::vector<uint8_t>(text.begin(), text.end()));
        WriteBytes(folder / "notes.xyz", std::vector<uint8_t>(text.begin(), text.end()));
        // ffprobe, the outside judge, finds streams in the whole movie and none in the
        // damaged files.
        auto streams = [&](const char* name) {
            return ToolOutput("ffprobe -v quiet -show_entries stream=codec_type -of csv=p=0 '" +
                              (folder / name).string() + "'");
        };
        EXPECT_NE(streams("good.mp4"), "");
        EXPECT_EQ(streams("cut.mp4"), "");
        EXPECT_EQ(streams("text.wav"), "");
        auto at = [&](const char* name) { return CStr((folder / name).c_str()); };
        return {
            {"empty", at("x.mp4"), "The file is empty."},
            {"cut short", at("cut.mp4"), "damaged, or it is not really a .mp4 file"},
            {"text as sound", at("text.wav"), "damaged, or it is not really a .wav file"},
            {"unknown type", at("notes.xyz"), "Files of type .xyz are not supported"},
            {"gone", at("gone.wav"), "does not exist"},
        };
    }

    // What a refused file must leave alone: every mix's tabs and items, the changed
    // flags, and the clip of the first Snipdeck tab.
    std::string State()
    {
        CMixingWnd& mixing = *Frame().GetMixingWnd();
        std::string state = std::to_string(mixing.GetTabs().GetCount()) + " tabs";
        for (int32_t tab = 0; tab < mixing.GetTabs().GetCount(); ++tab) {
            CTimelineWnd* window = mixing.GetMixWindow(tab);
            if (!window) continue;
            CTimeline* doc = window->GetDocument();
            CSpecLock lock(kSpecLockBoth, doc);
            state += " | " + mixing.GetTabs().GetTabCaption(tab).ToUtf8() + (window->IsModified() ? "*" : "");
            for (int32_t lane = 0; lane < doc->GetLaneCount(); ++lane)
                state += " " + std::to_string(doc->GetLaneAt(lane)->GetItemCount());
        }
        CStrArray clips;
        Tabs().CollectMediaPaths(clips);
        for (const CStr& clip : clips) state += " | clip " + clip.ToUtf8();
        return state;
    }

    // The messages shown by one action.
    template <class Action>
    std::vector<std::string> MessagesOf(Action action)
    {
        const size_t before = dialogs.messages.size();
        action();
        std::vector<std::string> texts;
        for (size_t i = before; i < dialogs.messages.size(); ++i) texts.push_back(dialogs.messages[i].text);
        return texts;
    }

    void PasteIntoFirstTab(const CStr& path)
    {
        CUniqueId source;
        source.Generate();
        CStrArray paths;
        paths.Add(path);
        ASSERT_TRUE(Clipboard_CopyFiles(source, paths, false));
        Tabs().OnChildNotify(&Tabs().GetTabs(), kTabCmdPaste, 0);
    }
};

TEST_F(LoadFaults, TheSnipdeckPasteAndThePalettesLoadNameTheFileAndChangeNothing)
{
    Start();
    Pass();
    const CStr wav = Wav("a.wav", 1);
    ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), wav), 1);
    Pass();
    CMixingWnd& mixing = *Frame().GetMixingWnd();
    CTimelineWnd& mixWindow = *mixing.GetMixWindow(mixing.NewMix(true));
    {
        CTimeline* doc = mixWindow.GetDocument();
        CSpecLock lock(kSpecLockBoth, doc);
        doc->AddLane(kSpecLaneAudio)->AddItem(kSpecMediaAudio, wav, 0.0, 0.0, -1.0, 0.0);
    }
    mixWindow.MarkSaved();
    auto& palette = *static_cast<CMixToolbarPanel*>(mixWindow.GetPalette());

    struct Loader {
        const char* name;
        std::function<void(const CStr&)> load;
    };
    const Loader loaders[] = {
        {"Snipdeck paste", [&](const CStr& path) { PasteIntoFirstTab(path); }},
        {"palette Load",
         [&](const CStr& path) {
             dialogs.AnswerFile(ScriptedDialogHost::FileAnswer(path.ToUtf8()));
             palette.OnButtonClick(&palette.GetButton(CMixToolbarPanel::kLoad));
         }},
    };
    const std::vector<BadFile> bad = BadFiles();
    const std::string before = State();
    for (const Loader& loader : loaders) {
        for (const BadFile& file : bad) {
            const std::vector<std::string> texts = MessagesOf([&] { loader.load(file.path); });
            ASSERT_EQ(texts.size(), 1u) << loader.name << ", " << file.what;
            EXPECT_NE(texts[0].find(file.path.ToUtf8()), std::string::npos) << loader.name << ": " << texts[0];
            EXPECT_NE(texts[0].find(file.reason), std::string::npos) << loader.name << ": " << texts[0];
            EXPECT_EQ(dialogs.messages.back().style & kMbIconMask, kMbIconWarning);
            EXPECT_EQ(State(), before) << loader.name << ", " << file.what;
        }
    }

    // Good files still load, without a word: the tab takes the new clip, the mix its item.
    const CStr other = Wav("b.wav", 2);
    EXPECT_TRUE(MessagesOf([&] { loaders[0].load(other); }).empty());
    CStrArray clips;
    Tabs().CollectMediaPaths(clips);
    ASSERT_GE(clips.GetCount(), 1);
    EXPECT_EQ(clips[0], other);
    // The palette's load puts the clip on the clipboard for the mix to paste.
    ClipData_Set({});
    EXPECT_TRUE(MessagesOf([&] { loaders[1].load(other); }).empty());
    EXPECT_TRUE(Clipboard_IsFormatAvailable(kClipFormatMix, nullptr));
}

TEST_F(LoadFaults, OnlyMixesOpenFromTheCommandLineOrASecondStartAndOthersAreToldWhereMediaGo)
{
    Start();
    CMixingWnd& mixing = *Frame().GetMixingWnd();
    mixing.NewMix(true);
    const fs::path mixPath = folder / "kept.vmq";
    {
        CTimelineWnd saved(nullptr);
        ASSERT_TRUE(MixDoc_Write(saved, CStr(mixPath.c_str()), kMixDocTypeMix));
    }
    const CStr media = Wav("song.wav", 1);
    WriteBytes(folder / "notes.xyz", {'n', 'o'});
    struct Case {
        const char* what;
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {"media file", fs::path(media.ToUtf8()), "Only mixes (.vmq) and mix archives (.vmqa) open"},
        {"unknown extension", folder / "notes.xyz", "Only mixes (.vmq) and mix archives (.vmqa) open"},
        {"missing mix", folder / "gone.vmq", "The file does not exist"},
        {"folder named like a mix", folder / "album.vmq", "Only mixes (.vmq) and mix archives (.vmqa) open"},
    };
    fs::create_directories(folder / "album.vmq");

    CDdeServer dde(CStr(u"VelmorPC"), 0);
    DdeServer_Set(&dde);
    const fs::path instance = folder / "instance";
    fs::create_directories(instance);
    CInstanceLock firstLock;
    CInstanceServer firstServer;
    ASSERT_EQ(App_ClaimInstance(instance.string(), firstLock, firstServer, &dde), InstanceClaim::Owner);
    // The two ways a file reaches the first start: its own command line, and a later
    // start that hands its paths over the instance channel.
    auto commandLine = [&](const fs::path& path) {
        StartParams params;
        params.openPaths = {path.string()};
        for (const std::u16string& wide : App_OpenPaths(params)) dde.QueuePath(wide);
        App_OpenQueuedFiles();
    };
    auto secondStart = [&](const fs::path& path) {
        CInstanceLock lock;
        CInstanceServer server;
        const CStr wide(path.c_str());
        const std::vector<std::u16string> paths = {std::u16string(wide.GetString(), size_t(wide.GetLength()))};
        ASSERT_EQ(App_ClaimInstance(instance.string(), lock, server, nullptr, paths), InstanceClaim::Raised);
        for (int i = 0; i < 2000 && dde.Dispatch(kMsgDdeExecute) == 0; ++i) Pump();
        App_OpenQueuedFiles();
    };
    const std::pair<const char*, std::function<void(const fs::path&)>> ways[] = {{"command line", commandLine},
                                                                                  {"second start", secondStart}};
    const std::string before = State();
    for (const auto& [way, open] : ways) {
        for (const Case& c : cases) {
            const std::vector<std::string> texts = MessagesOf([&] { open(c.path); });
            ASSERT_EQ(texts.size(), 1u) << way << ", " << c.what;
            EXPECT_NE(texts[0].find(c.path.string()), std::string::npos) << way << ": " << texts[0];
            EXPECT_NE(texts[0].find(c.reason), std::string::npos) << way << ": " << texts[0];
            if (std::string(c.reason).rfind("Only mixes", 0) == 0) {
                EXPECT_NE(texts[0].find("Snipdeck tab"), std::string::npos) << "where media go: " << texts[0];
            }
            EXPECT_EQ(State(), before) << way << ", " << c.what;
        }
    }
    // A mix still opens, in a tab of its own, without a word.
    const int32_t tabs = mixing.GetTabs().GetCount();
    EXPECT_TRUE(MessagesOf([&] { secondStart(mixPath); }).empty());
    ASSERT_EQ(mixing.GetTabs().GetCount(), tabs + 1);
    EXPECT_EQ(mixing.GetTabs().GetTabCaption(tabs).ToUtf8(), "kept.vmq");
    firstServer.Stop();
    DdeServer_Set(nullptr);
}

}  // namespace
}  // namespace velmor
