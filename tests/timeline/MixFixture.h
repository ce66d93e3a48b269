// The engine set up as the program has it, headless: the clock in test mode, the null
// audio device, scripted message boxes and a media cache in the test's home; media made
// by sox and ffmpeg and parsed as the program parses it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "ToolRun.h"
#include "analysis/AudioParseJob.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "engine/AudioIO.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "platform/dialogs/DialogHost.h"

namespace velmor {

// Answers message boxes as told and keeps their texts.
class CScriptedBoxes : public DialogHost {
public:
    int MessageBox(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return answer;
    }
    bool PickFolder(const FolderRequest&, std::string&) override { return false; }
    bool PickFile(const FileRequest&, std::string&, int&) override { return false; }
    bool PickColour(WindowId, uint32_t&, CustomColours&) override { return false; }
    std::vector<std::string> texts;
    int answer = kIdOk;
};

inline CStr S(const std::string& ascii)
{
    CStr text;
    for (unsigned char c : ascii) text += char16_t(c);
    return text;
}

class MixFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELMOR_AUDIO", "null", 1);
        SysTimer_SetTestMode(true, 9000000);
        ASSERT_TRUE(SysTimer_Init());
        PeriodicMaint_Init();
        MemMgr_Init();
        Dialogs_SetHost(&boxes);
        ASSERT_EQ(AudioIO_Init(), 1);
        ASSERT_EQ(FileTypes_Init(), 1);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        cache = TestHome() / ("mixcache-" + name);
        std::filesystem::create_directories(cache);
        ASSERT_TRUE(Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str())));
    }
    void TearDown() override
    {
        ParseRegistry_PurgeExpired(true, 0.0);
        Reader_Kill();
        MediaInfoCache_Kill();
        AudioIO_Term();
        MemMgr_Kill();
        PeriodicMaint_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        Dialogs_SetHost(nullptr);
    }

    // Waits until the file's audio is parsed, as a mix needs it to keep its items.
    static void Parse(const CStr& file)
    {
        CParseEntry* entry = CParseEntry::GetOrCreate(file, true, nullptr);
        CAudioParseJob* job = entry ? entry->GetAudioJob() : nullptr;
        for (int i = 0; job && i < 60000 && !job->IsComplete() && job->GetRetryCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(job && job->IsComplete()) << file.ToUtf8();
        if (job) job->Release();
        if (entry) entry->Release();
    }

    // A stereo tone by sox.
    static CStr Tone(const std::filesystem::path& path, double frequency, double seconds)
    {
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(RunTool("sox -D -n -r 44100 -c 2 -b 16 '" + path.string() + "' synth " + std::to_string(seconds) +
                            " sine " + std::to_string(frequency) + " vol 0.5"));
        const CStr file(path.c_str());
        Parse(file);
        return file;
    }

    // A FLAC tone by ffmpeg.
    static CStr FlacTone(const std::filesystem::path& path, double frequency, double seconds)
    {
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=" + std::to_string(int(frequency)) +
                           ":duration=" + std::to_string(seconds) + " -ac 2 -ar 44100 '" + path.string() + "'"));
        const CStr file(path.c_str());
        Parse(file);
        return file;
    }

    CScriptedBoxes boxes;
    std::filesystem::path cache;
};

}  // namespace velmor
