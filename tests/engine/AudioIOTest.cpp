#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/AudioIO.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "platform/audio/AudioOut.h"
#include "platform/audio/AudioTap.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "shell/settings/Registry.h"

using namespace velmor;

namespace {

constexpr int32_t kTickFrames = 2205;  // 50 ms at 44100 Hz

// The 16-bit sample a float sample plays as: x32768, halves away from zero, saturated.
int16_t As16(float x)
{
    double v = std::round(double(x) * 32768.0);
    return int16_t(std::fmin(32767.0, std::fmax(-32768.0, v)));
}

// A tone of the given frequency and level from a frame on, as planar float blocks.
struct Tone {
    double frequency;
    float level;
    int64_t next = 0;

    float At(int64_t frame) const { return level * float(std::sin(2.0 * M_PI * frequency * double(frame) / 44100.0)); }

    CAudioBuffer* Block(int32_t frames)
    {
        CAudioBuffer* b = MemMgr_GetAudioBuffer(2, 44100, std::max(frames, 1), false);
        std::vector<float> samples(size_t(std::max(frames, 1)));
        for (int32_t i = 0; i < frames; ++i) samples[size_t(i)] = At(next + i);
        const float* planes[1] = {samples.data()};
        b->AppendFloat(planes, 1, frames);
        next += frames;
        return b;
    }
};

// A constant block: every sample of both channels the same.
CAudioBuffer* Constant(float value, int32_t frames)
{
    CAudioBuffer* b = MemMgr_GetAudioBuffer(2, 44100, std::max(frames, 1), false);
    std::vector<float> samples(size_t(std::max(frames, 1)), value);
    const float* planes[1] = {samples.data()};
    b->AppendFloat(planes, 1, frames);
    return b;
}

int WriteAndRelease(CAudioOutputNode* out, CAudioBuffer* b)
{
    int result = AudioIO_Write(out, b);
    b->Release();
    return result;
}

// Runs of equal left samples in the tap from a frame on: {value, length} pairs.
std::vector<std::pair<int16_t, int64_t>> Runs(const CMemoryAudioTap& tap, int64_t from)
{
    std::vector<std::pair<int16_t, int64_t>> runs;
    const std::vector<int16_t> s = tap.GetSamples();
    for (int64_t f = from; f < int64_t(s.size()) / 2; ++f) {
        int16_t v = s[size_t(2 * f)];
        if (runs.empty() || runs.back().first != v) runs.push_back({v, 0});
        ++runs.back().second;
    }
    return runs;
}

class AudioIOTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELMOR_AUDIO", "null", 1);
        SysTimer_SetTestMode(true, 1000000);
        SysTimer_Init();
        PeriodicMaint_Init();
        MemMgr_Init();
        Dialogs_SetHost(&m_dialogs);
        ASSERT_EQ(AudioIO_Init(), 1);
        AudioOut_SetTap(&m_tap);
    }

    void TearDown() override
    {
        AudioOut_SetTap(nullptr);
        AudioIO_Term();
        MemMgr_Kill();
        PeriodicMaint_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        Dialogs_SetHost(nullptr);
    }

    static void Step(uint32_t ms) { SysTimer_TestStep(ms); }

    ScriptedDialogHost m_dialogs;
    CMemoryAudioTap m_tap;
};

TEST_F(AudioIOTest, NullDeviceIsTheOnlyAndSelectedDevice)
{
    CStrArray names;
    AudioIO_GetDeviceNames(names);
    ASSERT_EQ(names.GetCount(), 1);
    CStr selected;
    AudioIO_GetDeviceName(selected);
    EXPECT_EQ(selected, names[0]);
    EXPECT_EQ(AudioIO_SelectDevice(names[0]), 1);
    EXPECT_EQ(AudioIO_SelectDevice(u"No such device"), 0);
    EXPECT_TRUE(m_dialogs.messages.empty());
}

TEST_F(AudioIOTest, FreeFramesFollowPlayCursorAndWriteOffset)
{
    struct Case {
        int32_t written;  // frames of the first write
        uint32_t ms;      // clock steps after it
        int32_t free;
    };
    const Case cases[] = {
        {6250, 0, 0},        // full: the offset met the cursor
        {6250, 10, 441},     // the cursor moved on
        {6250, 150, 365},    // the cursor wrapped (6615 - 6250)
        {4000, 0, 2250},     // behind the cursor by the rest of the ring
        {4000, 50, 4455},    // 6250 + 2205 - 4000
        {4000, 100, 410},    // the cursor passed the offset: an underrun shows as little room
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.written << " frames, " << c.ms << " ms");
        CAudioOutputNode* out = AudioIO_OpenOutput();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(AudioIO_GetFreeFrames(out), 6250);  // not playing yet
        ASSERT_EQ(WriteAndRelease(out, Constant(0.25f, c.written)), 1);
        Step(c.ms);
        EXPECT_EQ(AudioIO_GetFreeFrames(out), c.free);
        EXPECT_EQ(AudioIO_CloseOutput(&out), 1);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(AudioIOTest, NullAndClosedOutputsAnswerZero)
{
    CAudioOutputNode* none = nullptr;
    EXPECT_EQ(AudioIO_CloseOutput(&none), 0);
    EXPECT_EQ(AudioIO_GetFreeFrames(nullptr), 0);
    EXPECT_EQ(AudioIO_Write(nullptr, nullptr), 0);
    EXPECT_EQ(AudioIO_WriteSilence(nullptr), 0);
    EXPECT_EQ(AudioIO_StopOutput(nullptr), 0);

    CAudioOutputNode* out = AudioIO_OpenOutput();
    CAudioOutputNode* copy = out;
    ASSERT_EQ(AudioIO_CloseOutput(&out), 1);
    // A copy of a closed output's pointer reaches nothing.
    EXPECT_EQ(AudioIO_GetFreeFrames(copy), 0);
    EXPECT_EQ(WriteAndRelease(copy, Constant(0.5f, 100)), 0);
    EXPECT_EQ(AudioIO_CloseOutput(&copy), 1);
}

TEST_F(AudioIOTest, BlocksTheOutputCannotPlayAreRefused)
{
    CAudioOutputNode* out = AudioIO_OpenOutput();
    ASSERT_NE(out, nullptr);
    CAudioBuffer* mono = MemMgr_GetAudioBuffer(1, 44100, 100, false);
    mono->AppendSilence(100);
    EXPECT_EQ(AudioIO_Write(out, mono), 0);
    mono->Release();
    // More frames than the ring holds: nothing is copied, the offset stays.
    EXPECT_EQ(WriteAndRelease(out, Constant(0.5f, 7000)), 1);
    EXPECT_EQ(AudioIO_GetFreeFrames(out), 0);  // playing with cursor and offset at 0
    AudioIO_CloseOutput(&out);
}

// Two players on one device, each writing what its output can take every 50 ms: the
// device plays both tones, each sample as its 16-bit conversion, their sum saturated.
TEST_F(AudioIOTest, TwoWritersFollowingTheirFreeSpaceArePlayedSampleForSample)
{
    CAudioOutputNode* a = AudioIO_OpenOutput();
    CAudioOutputNode* b = AudioIO_OpenOutput();
    ASSERT_TRUE(a && b);
    Tone toneA{1000.0, 0.6f};
    Tone toneB{441.0, 0.55f};  // loud enough that their sum saturates now and then
    int64_t start = -1;
    for (int tick = 0; tick < 40; ++tick) {
        const int32_t freeA = AudioIO_GetFreeFrames(a);
        const int32_t freeB = AudioIO_GetFreeFrames(b);
        EXPECT_EQ(freeA, tick == 0 ? 6250 : kTickFrames);
        EXPECT_EQ(freeA, freeB);
        ASSERT_EQ(WriteAndRelease(a, toneA.Block(freeA)), 1);
        if (start < 0) start = m_tap.GetFrames();  // the tap is up to date at the first write
        ASSERT_EQ(WriteAndRelease(b, toneB.Block(freeB)), 1);
        Step(50);
    }
    AudioIO_GetFreeFrames(a);  // brings the tap up to the clock
    const int64_t played = m_tap.GetFrames() - start;
    ASSERT_GE(played, 39 * kTickFrames);
    ASSERT_LE(played, toneA.next);
    const auto& s = m_tap.GetSamples();
    int64_t wrong = 0, saturated = 0;
    for (int64_t f = 0; f < played; ++f) {
        int32_t sum = int32_t(As16(toneA.At(f))) + As16(toneB.At(f));
        saturated += sum > 32767 || sum < -32768;
        int16_t expected = int16_t(std::clamp(sum, -32768, 32767));
        wrong += s[size_t(2 * (start + f))] != expected || s[size_t(2 * (start + f) + 1)] != expected;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(saturated, 0);
    AudioIO_CloseOutput(&a);
    AudioIO_CloseOutput(&b);
}

TEST_F(AudioIOTest, StopDrainsHalfASecondOfSilenceThenRewinds)
{
    CAudioOutputNode* out = AudioIO_OpenOutput();
    ASSERT_EQ(WriteAndRelease(out, Constant(0.5f, 6250)), 1);
    const int64_t start = m_tap.GetFrames();
    Step(50);
    ASSERT_EQ(AudioIO_WriteSilence(out), 1);  // the player stopped: draining from here
    for (int ms = 100; ms <= 500; ms += 50) {
        Step(50);
        EXPECT_LT(AudioIO_GetFreeFrames(out), 6250) << ms;  // still running
        AudioIO_WriteSilence(out);
    }
    Step(100);
    AudioIO_WriteSilence(out);  // more than 0.5 s since the drain began: stopped
    EXPECT_EQ(AudioIO_GetFreeFrames(out), 6250);
    // What was queued played whole, then silence.
    auto runs = Runs(m_tap, start);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(As16(0.5f), int64_t(6250)));
    EXPECT_EQ(runs[1].first, 0);

    // The next write starts again from the ring's start.
    ASSERT_EQ(WriteAndRelease(out, Constant(0.25f, 1000)), 1);
    EXPECT_EQ(AudioIO_GetFreeFrames(out), 5250);
    AudioIO_CloseOutput(&out);
}

TEST_F(AudioIOTest, WriteWithinTheDrainResumesWithoutRestart)
{
    CAudioOutputNode* out = AudioIO_OpenOutput();
    ASSERT_EQ(WriteAndRelease(out, Constant(0.5f, 6250)), 1);
    const int64_t start = m_tap.GetFrames();
    Step(50);
    AudioIO_WriteSilence(out);
    for (int i = 0; i < 4; ++i) {
        Step(50);
        AudioIO_WriteSilence(out);
    }
    Step(50);
    const int32_t free = AudioIO_GetFreeFrames(out);
    EXPECT_EQ(free, kTickFrames);  // counted from the running cursor
    ASSERT_EQ(WriteAndRelease(out, Constant(0.25f, free)), 1);
    EXPECT_EQ(AudioIO_GetFreeFrames(out), 0);
    for (int i = 0; i < 6; ++i) {
        Step(50);
        AudioIO_WriteSilence(out);
    }
    // The first block, the drain's silence, the second block whole right after it.
    auto runs = Runs(m_tap, start);
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(runs[0], std::make_pair(As16(0.5f), int64_t(6250)));
    EXPECT_EQ(runs[1].first, 0);
    EXPECT_EQ(runs[2], std::make_pair(As16(0.25f), int64_t(free)));
    EXPECT_EQ(runs[3].first, 0);
    EXPECT_EQ(runs.size(), 4u);
    AudioIO_CloseOutput(&out);
}

TEST_F(AudioIOTest, StopHoldsTheCursorAndAnEmptyWriteRestartsIt)
{
    CAudioOutputNode* out = AudioIO_OpenOutput();
    ASSERT_EQ(WriteAndRelease(out, Constant(0.5f, 6250)), 1);
    Step(50);
    ASSERT_EQ(AudioIO_StopOutput(out), 1);
    EXPECT_EQ(AudioIO_GetFreeFrames(out), kTickFrames);
    Step(200);
    EXPECT_EQ(AudioIO_GetFreeFrames(out), kTickFrames);  // held
    CAudioBuffer* empty = MemMgr_GetAudioBuffer(2, 44100, 16, false);
    ASSERT_EQ(AudioIO_Write(out, empty), 1);
    EXPECT_EQ(empty->GetLayout(), kLayoutInterleaved16);
    empty->Release();
    Step(50);
    EXPECT_EQ(AudioIO_GetFreeFrames(out), 2 * kTickFrames);  // running again
    AudioIO_CloseOutput(&out);
}

// A full ring flushed is free whole and plays the next write at once: none of what it held.
TEST_F(AudioIOTest, AFlushedRingIsFreeWholeAndPlaysTheNextWriteFirst)
{
    CAudioOutputNode* out = AudioIO_OpenOutput();
    ASSERT_EQ(WriteAndRelease(out, Constant(0.5f, 6250)), 1);
    ASSERT_EQ(AudioIO_GetFreeFrames(out), 0);
    ASSERT_EQ(AudioIO_FlushOutput(out), 1);
    EXPECT_EQ(AudioIO_GetFreeFrames(out), 6250);
    Step(100);
    EXPECT_EQ(AudioIO_GetFreeFrames(out), 6250) << "nothing plays until written";
    const int64_t start = m_tap.GetFrames();
    ASSERT_EQ(WriteAndRelease(out, Constant(0.25f, kTickFrames)), 1);
    Step(50);
    AudioIO_GetFreeFrames(out);  // brings the tap up to the clock
    // Silence while it stood, then the new block whole: nothing of what the ring held.
    auto runs = Runs(m_tap, start);
    if (!runs.empty() && runs[0].first == 0) runs.erase(runs.begin());
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0], std::make_pair(As16(0.25f), int64_t(kTickFrames)));
    EXPECT_EQ(AudioIO_FlushOutput(nullptr), 0);
    AudioIO_CloseOutput(&out);
}

TEST_F(AudioIOTest, LostOutputsComeBackOnTheListedDevice)
{
    CAudioOutputNode* out = AudioIO_OpenOutput();
    ASSERT_EQ(WriteAndRelease(out, Constant(0.5f, 100)), 1);
    // The layer restarts under the module: the buffer is gone.
    AudioOut_SetTap(nullptr);
    AudioOut_Close();
    ASSERT_TRUE(AudioOut_Open(AudioBackend::Null));
    AudioOut_SetTap(&m_tap);
    EXPECT_EQ(AudioIO_GetFreeFrames(out), 0);     // lost: the output is made anew
    EXPECT_EQ(AudioIO_GetFreeFrames(out), 6250);  // on the same device, not yet playing
    ASSERT_EQ(WriteAndRelease(out, Constant(0.5f, 6250)), 1);
    Step(50);
    EXPECT_EQ(AudioIO_GetFreeFrames(out), kTickFrames);
    AudioIO_CloseOutput(&out);
}

TEST_F(AudioIOTest, DeviceChangeListsDevicesAgainAfterASecond)
{
    CAudioOutputNode* out = AudioIO_OpenOutput();
    ASSERT_EQ(WriteAndRelease(out, Constant(0.5f, 6250)), 1);
    AudioIO_OnDeviceChange();
    Step(2000);  // the periodic task lists the devices again
    CStrArray names;
    AudioIO_GetDeviceNames(names);
    EXPECT_EQ(names.GetCount(), 1);
    EXPECT_GE(AudioIO_GetFreeFrames(out), 0);
    AudioIO_CloseOutput(&out);
}

struct RawAudioIORecord : CSerializeCallback {
    uint8_t id[16];
    int Invoke(CBinArchive& archive) override
    {
        CArchiveChunk chunk(archive);
        archive.WriteBytes(id, sizeof id);
        chunk.End();
        return 1;
    }
};

TEST_F(AudioIOTest, SettingsRecordKeepsTheDeviceAndAnAbsentOneGivesTheDefault)
{
    AudioDeviceId nullId{};
    ASSERT_TRUE(AudioOut_GetDefaultDevice(nullId));
    AudioOut_SetTap(nullptr);
    AudioIO_Term();

    // The record: one chunk holding the selected device's id.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Registry_ReadBlob(u"AudioIO", bytes));
    ASSERT_EQ(bytes.size(), 32u);
    auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, &bytes[at], 4); return v; };
    EXPECT_EQ(u32(0), 0x589D4A31u);
    EXPECT_EQ(u32(4), GetAppVersion());
    int64_t length;
    std::memcpy(&length, &bytes[8], 8);
    EXPECT_EQ(length, 32);
    EXPECT_EQ(std::memcmp(&bytes[16], nullId.data(), 16), 0);

    // A device that is gone: the default one is selected, without a word to the user.
    RawAudioIORecord absent;
    std::memset(absent.id, 0x5A, sizeof absent.id);
    ASSERT_EQ(Registry_SaveObject(absent, u"AudioIO"), 1);
    ASSERT_EQ(AudioIO_Init(), 1);
    AudioOut_SetTap(&m_tap);
    CStr selected;
    AudioIO_GetDeviceName(selected);
    CStrArray names;
    AudioIO_GetDeviceNames(names);
    ASSERT_EQ(names.GetCount(), 1);
    EXPECT_EQ(selected, names[0]);
    EXPECT_TRUE(m_dialogs.messages.empty());
    CAudioOutputNode* out = AudioIO_OpenOutput();
    EXPECT_NE(out, nullptr);
    AudioIO_CloseOutput(&out);
}

// Without the null device, on a machine where PortAudio lists no output: the user is
// told, and players run without sound.
TEST(AudioIONoCard, WarnsAndRunsWithoutSound)
{
    unsetenv("VELMOR_AUDIO");
    AudioOut_Open(AudioBackend::PortAudio);
    AudioDeviceId any{};
    const bool hasOutput = AudioOut_GetDefaultDevice(any);
    AudioOut_Close();
    if (hasOutput) {
        setenv("VELMOR_AUDIO", "null", 1);
        GTEST_SKIP() << "PortAudio lists an output device here";
    }
    ScriptedDialogHost dialogs;
    Dialogs_SetHost(&dialogs);
    SysTimer_SetTestMode(true, 1000000);
    SysTimer_Init();
    PeriodicMaint_Init();
    EXPECT_EQ(AudioIO_Init(), 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "VelmorPC");
    EXPECT_EQ(dialogs.messages[0].style & kMbIconMask, kMbIconError);
    EXPECT_EQ(dialogs.messages[0].text,
              "No sound card detected!. \r\n\r\nThe application will not operate correctly without a sound card. "
              "\r\n\r\nCheck your hardware.");
    CAudioOutputNode* out = AudioIO_OpenOutput();
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(AudioIO_GetFreeFrames(out), 0);
    EXPECT_EQ(AudioIO_Write(out, nullptr), 0);
    AudioIO_Term();
    PeriodicMaint_Kill();
    SysTimer_Kill();
    SysTimer_SetTestMode(false);
    Dialogs_SetHost(nullptr);
    setenv("VELMOR_AUDIO", "null", 1);
}

}  // namespace
