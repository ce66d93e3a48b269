/*
 * Tests audio output over a null backend, a real PortAudio stream and ALSA's null device, and the
 * watch on the sound device folder. With the null backend, playing follows a clock variable that
 * the test advances, and a tap collects what the device played, so samples and cursor can be
 * checked exactly. The PortAudio tests run in real time and skip themselves where no suitable
 * device is found. Buffers are rings of 16-bit stereo at 44100 Hz, so a frame is 4 bytes and a
 * second 176400.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "platform/audio/AudioOut.h"
#include "platform/audio/AudioTap.h"
#include "platform/audio/SoundDeviceWatch.h"

using namespace velmor;

namespace {

// Moved by the tests alone, so no time passes between two calls unless a test adds it.
double g_seconds = 100.0;
double TestClock() { return g_seconds; }

// Takes interleaved samples, left then right, and copies them in the machine's byte order. Six
// samples give three frames, 12 bytes.
std::vector<uint8_t> Frames16(std::initializer_list<int16_t> samples)
{
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.begin(), bytes.size());
    return bytes;
}

// Returns what the command prints to standard output. A tool that is not installed gives an empty
// string, which fails the comparison.
std::string RunTool(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, p)) out += line;
        pclose(p);
    }
    return out;
}

class NullAudioOutTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_seconds = 100.0;
        // The clock is in place before the layer opens, so the layer starts from test time.
        AudioOut_SetClock(TestClock);
        ASSERT_TRUE(AudioOut_Open(AudioBackend::Null));
        ASSERT_TRUE(AudioOut_GetDefaultDevice(m_device));
    }
    void TearDown() override
    {
        AudioOut_SetTap(nullptr);
        // The ring test has already closed the layer by itself, so a second close must do no harm.
        AudioOut_Close();
        AudioOut_SetClock(nullptr);
    }

    AudioDeviceId m_device{};
};

TEST_F(NullAudioOutTest, RingWrapsAndPlaysFromItsCursorByTheClock)
{
    std::vector<AudioDeviceInfo> devices;
    ASSERT_TRUE(AudioOut_Enumerate(devices));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, m_device);
    EXPECT_EQ(AudioOut_CreateBuffer(m_device, 6), nullptr);  // not whole frames
    AudioDeviceId other = m_device;
    // One flipped bit gives an id that belongs to no listed device.
    other[0] ^= 1;
    EXPECT_EQ(AudioOut_CreateBuffer(other, 16), nullptr);  // not listed

    CMemoryAudioTap tap;
    AudioOut_SetTap(&tap);
    auto b = AudioOut_CreateBuffer(m_device, 16);  // 4 frames
    ASSERT_NE(b, nullptr);
    // 3 frames from frame 3: the last frame lands at the end, two wrap to the start.
    auto data = Frames16({1, -1, 2, -2, 3, -3});
    // Offset 16 is one past the ring's last byte. The next call asks for 20 bytes, more than the
    // ring and more than data holds, so it must be refused before anything is copied.
    EXPECT_FALSE(b->Write(16, data.data(), 6));
    EXPECT_FALSE(b->Write(0, data.data(), 20));
    // Frame one goes to bytes 12 to 15, the other two to bytes 0 to 7. Bytes 8 to 11 are never
    // written and play as silence.
    ASSERT_TRUE(b->Write(12, data.data(), 12));
    ASSERT_TRUE(b->SetPlayCursor(12));
    ASSERT_TRUE(b->Play());
    g_seconds += 6.0 / 44100;  // six frames: around the ring and a half
    int32_t cursor = -1;
    ASSERT_TRUE(b->GetPlayCursor(cursor));
    // 12 + 24 = 36 bytes, less two rounds of 16, leaves 4.
    EXPECT_EQ(cursor, (12 + 6 * 4) % 16);
    // Ring frames 3, 0, 1, 2, 3, 0 in playing order; the pair of zeros is the unwritten frame 2.
    std::vector<int16_t> expected = {1, -1, 2, -2, 3, -3, 0, 0, 1, -1, 2, -2};
    EXPECT_EQ(tap.GetSamples(), expected);

    // Stopped, the cursor holds and the device plays silence.
    ASSERT_TRUE(b->Stop());
    g_seconds += 2.0 / 44100;
    ASSERT_TRUE(b->GetPlayCursor(cursor));
    EXPECT_EQ(cursor, 4);
    // Six frames played and two of silence while stopped. Sample 14 is the left one of the eighth
    // frame.
    EXPECT_EQ(tap.GetFrames(), 8);
    EXPECT_EQ(tap.GetSamples()[14], 0);

    // A closed layer leaves its buffers lost.
    AudioOut_Close();
    EXPECT_FALSE(b->GetPlayCursor(cursor));
    EXPECT_FALSE(b->Play());
    EXPECT_FALSE(b->Write(0, data.data(), 4));
}

TEST_F(NullAudioOutTest, WavTapIsReadBySox)
{
    const std::string path = (TestHome() / "tap.wav").string();
    {
        CWavAudioTap tap;
        ASSERT_TRUE(tap.Open(path));
        CWavAudioTap again;
        EXPECT_FALSE(again.Open(path));  // an existing name is refused
        AudioOut_SetTap(&tap);
        // 4410 frames, a tenth of a second.
        auto b = AudioOut_CreateBuffer(m_device, 4 * 4410);
        std::vector<int16_t> ramp(2 * 4410);
        // Left samples rise and right ones fall. The largest size is 8819, well within int16_t.
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i % 2 ? -int(i) : int(i));
        ASSERT_TRUE(b->Write(0, reinterpret_cast<const uint8_t*>(ramp.data()), int32_t(ramp.size() * 2)));
        ASSERT_TRUE(b->Play());
        g_seconds += 0.5;  // five times around
        int32_t cursor;
        ASSERT_TRUE(b->GetPlayCursor(cursor));
        // The tap is taken off before it closes, so the layer holds no pointer to a finished file.
        AudioOut_SetTap(nullptr);
        EXPECT_TRUE(tap.Close());
    }
    EXPECT_EQ(RunTool("soxi -r '" + path + "'"), "44100\n");
    EXPECT_EQ(RunTool("soxi -c '" + path + "'"), "2\n");
    // soxi counts samples per channel: half a second at 44100 is 22050, so each of the five rounds
    // reached the file.
    EXPECT_EQ(RunTool("soxi -s '" + path + "'"), "22050\n");
    EXPECT_EQ(RunTool("soxi -b '" + path + "'"), "16\n");
}

TEST(SoundDeviceWatch, ReportsEntriesAndTheFolderComingAndGoing)
{
    const auto folder = TestHome() / "snd";
    std::filesystem::remove_all(folder);
    // Atomic because the callback runs on another thread while the test sleeps.
    std::atomic<int> calls{0};
    // Gives up after about a second and returns the count either way, so a missing report fails
    // the check and does not hang.
    auto waitFor = [&](int count) {
        for (int i = 0; i < 200 && calls < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return calls.load();
    };
    CSoundDeviceWatch watch;
    // The folder itself may be missing, but its parent must exist for the watch to start.
    EXPECT_FALSE(watch.Start((TestHome() / "none" / "snd").string(), [](void*) {}, nullptr));
    // No folder yet, as on a machine without a sound card.
    ASSERT_TRUE(watch.Start(folder.string(), [](void* user) { ++*static_cast<std::atomic<int>*>(user); }, &calls));
    std::ofstream(TestHome() / "unrelated").put('x');
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.load(), 0);  // other entries of the parent are not sound devices
    std::filesystem::create_directory(folder);
    // One change may bring several reports, so only a lower bound is checked.
    EXPECT_GE(waitFor(1), 1);
    const int afterFolder = calls;
    std::ofstream(folder / "pcmC0D0p").put('x');
    EXPECT_GT(waitFor(afterFolder + 1), afterFolder);
    watch.Stop();
    const int seen = calls;
    std::filesystem::remove(folder / "pcmC0D0p");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.load(), seen);  // no report after Stop
}

TEST(PortAudioOut, RealStreamPlaysASecondOfSilence)
{
    if (!AudioOut_Open(AudioBackend::PortAudio)) GTEST_SKIP() << "PortAudio does not start here";
    AudioDeviceId device{};
    if (!AudioOut_GetDefaultDevice(device)) {
        AudioOut_Close();
        GTEST_SKIP() << "PortAudio lists no output device here";
    }
    // 6250 frames, about 0.14 s, so the cursor goes round some seven times in a second.
    auto b = AudioOut_CreateBuffer(device, 25000);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Play());
    // Counts the bytes the cursor travels until a second has played.
    int64_t travelled = 0;
    int32_t last = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (travelled < 44100 * 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int32_t cursor = 0;
        ASSERT_TRUE(b->GetPlayCursor(cursor));
        // Adding the ring size before the remainder handles a wrap: from 24000 to 2000 is 3000
        // bytes. A sleep longer than a whole round loses that round, so the sum can fall short but
        // not run ahead.
        travelled += (cursor - last + 25000) % 25000;
        last = cursor;
    }
    EXPECT_GE(travelled, 44100 * 4);
    // The buffer is released before its layer closes.
    b.reset();
    AudioOut_Close();
}

}  // namespace

namespace {

// ALSA's null PCM as an output device, through a configuration in the test home.
class AlsaNullOutTest : public testing::Test {
protected:
    void SetUp() override
    {
        // HOME is saved before it is replaced, with a flag that tells an unset variable from an
        // empty one. ALSA reads .asoundrc from HOME, so both must be ready before a test opens
        // PortAudio.
        const char* home = std::getenv("HOME");
        m_oldHome = home ? home : "";
        m_hadHome = home != nullptr;
        WriteConfig(true);
        setenv("HOME", TestHome().c_str(), 1);
    }
    void TearDown() override
    {
        AudioOut_Close();
        if (m_hadHome) setenv("HOME", m_oldHome.c_str(), 1);
        else unsetenv("HOME");
    }
    static void WriteConfig(bool withDevice)
    {
        // Truncating leaves an empty file when withDevice is false, which is how the device
        // vanishes. The hint makes ALSA list the device by name.
        std::ofstream config(TestHome() / ".asoundrc", std::ios::trunc);
        if (withDevice) config << "pcm.velmornull { type null hint { show on description \"Velmor null\" } }\n";
    }
    static bool Find(const std::vector<AudioDeviceInfo>& devices, AudioDeviceId& id)
    {
        for (const AudioDeviceInfo& d : devices)
            if (d.name == "velmornull") {
                id = d.id;
                return true;
            }
        return false;
    }
    // Waits until the cursor has moved at least once.
    static bool Moves(CAudioOutBuffer& b)
    {
        int32_t first = 0, now = 0;
        if (!b.GetPlayCursor(first)) return false;
        for (int i = 0; i < 250; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            if (!b.GetPlayCursor(now)) return false;
            if (now != first) return true;
        }
        return false;
    }

    std::string m_oldHome;
    bool m_hadHome = false;
};

TEST_F(AlsaNullOutTest, StreamsReopenOnListedDevicesAndVanishedOnesReadAsLost)
{
    std::vector<AudioDeviceInfo> devices;
    AudioDeviceId id{};
    // Stops at the first step that fails, so the search only runs on a list that was filled.
    if (!AudioOut_Open(AudioBackend::PortAudio) || !AudioOut_Enumerate(devices) || !Find(devices, id))
        GTEST_SKIP() << "PortAudio does not list ALSA's null device here";
    auto b = AudioOut_CreateBuffer(id, 25000);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Play());
    EXPECT_TRUE(Moves(*b));

    // Listing again restarts the library: the stream is reopened and plays on.
    ASSERT_TRUE(AudioOut_Enumerate(devices));
    ASSERT_TRUE(Find(devices, id));
    // The buffer is the one made before the second listing; the test does not create it again.
    EXPECT_FALSE(b->IsLost());
    EXPECT_TRUE(Moves(*b));

    // The device is gone at the next listing: the buffer reads as lost.
    WriteConfig(false);
    ASSERT_TRUE(AudioOut_Enumerate(devices));
    // Where the device is still listed, the checks for a lost buffer would have nothing to show.
    if (Find(devices, id)) GTEST_SKIP() << "ALSA kept its configuration across the restart";
    int32_t cursor;
    EXPECT_FALSE(b->GetPlayCursor(cursor));
    EXPECT_TRUE(b->IsLost());
}

}  // namespace
