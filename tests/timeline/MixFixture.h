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

#include "EngineTestEnv.h"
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

// A test picture with a tone, MPEG-4 with AAC, by ffmpeg, parsed.
inline CStr MixTest_Movie(const std::filesystem::path& path, double seconds)
{
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t " +
                       std::to_string(seconds) + " -c:v mpeg4 -c:a aac -ac 2 '" + path.string() + "'"));
    const CStr file(path.c_str());
    EngineTest_WaitParsed(file);
    return file;
}

class MixFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&boxes, "mixcache-", cache));
    }
    void TearDown() override { EngineTest_Stop(); }

    // A stereo tone by sox.
    static CStr Tone(const std::filesystem::path& path, double frequency, double seconds)
    {
        return EngineTest_SoxTone(path, frequency, seconds, 0.5);
    }

    // A FLAC tone by ffmpeg.
    static CStr FlacTone(const std::filesystem::path& path, double frequency, double seconds)
    {
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=" + std::to_string(int(frequency)) +
                           ":duration=" + std::to_string(seconds) + " -ac 2 -ar 44100 '" + path.string() + "'"));
        const CStr file(path.c_str());
        EngineTest_WaitParsed(file);
        return file;
    }

    CScriptedBoxes boxes;
    std::filesystem::path cache;
};

}  // namespace velmor
