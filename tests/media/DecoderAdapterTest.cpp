/*
 * Checks the decoder adapters from their creation by codec id to the sound they deliver. Packets
 * go in through PutInput, a decoder consumes bytes from the held packet, and adapters that keep a
 * remainder join what is left to the next packet and work out a start time for the result. A null
 * packet marks the end of the stream, and Reset clears both that mark and the held input. The
 * joining tests call Consume themselves in the decoder's place, while the MPEG audio tests run
 * Init and DecodeAudio on files made by ffmpeg and compare the samples.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/AudioBuffer.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"
#include "AudioDecodeHelpers.h"

using namespace velmor;
using namespace velmor::testaudio;

namespace {

using Adapter = std::unique_ptr<CDecoderAdapter>;

// Narrows each unit to one byte, which is enough for the plain ASCII names compared here. A null
// pointer becomes "(null)", so that a code without a name can be checked like any other.
std::string Text(const char16_t* s)
{
    if (!s) return "(null)";
    std::string out;
    for (; *s; ++s) out += char(*s);
    return out;
}

// Gives an empty string both when nothing is held and when the held buffer has no bytes left.
// Tests that must tell the two apart ask GetHeldInput directly.
std::string Held(const CDecoderAdapter& a)
{
    const CXBuffer* b = a.GetHeldInput();
    return b ? std::string(reinterpret_cast<const char*>(b->GetValidData()), size_t(b->GetLength())) : "";
}

// The adapter is returned without Init, so the tests using it show that input is held and joined
// before any decoder exists.
Adapter KeepingAdapter()
{
    Adapter a(CreateDecoderAdapter(kCodecIdMpegAudio));
    EXPECT_TRUE(a && a->KeepsRemainder());
    return a;
}

TEST(DecoderFactory, CreatesByCodecIdAndRefusesIdsWithoutAnAdapter)
{
    // Ids 1 to 18 have adapters, so 0 and 19 are the nearest ids on either side that must be
    // refused.
    for (int32_t id : {0, 19, 20, 42, -1}) {
        Adapter a(CreateDecoderAdapter(id));
        EXPECT_EQ(a, nullptr) << id;
    }
    for (int32_t id = 1; id <= 18; ++id) {
        Adapter a(CreateDecoderAdapter(id));
        ASSERT_NE(a, nullptr) << id;
        // Only the adapters whose frames straddle packets keep what they did not use.
        const bool keeps = id == kCodecIdMpegAudio || id == kCodecIdAc3 || (id >= kCodecIdQtAdpcm && id <= kCodecIdImaAdpcm);
        EXPECT_EQ(a->KeepsRemainder(), keeps) << id;
    }
    Adapter mpeg(CreateDecoderAdapter(kCodecIdMpegAudio));
    ASSERT_NE(mpeg, nullptr);
    EXPECT_TRUE(mpeg->KeepsRemainder());
    // A new adapter reports 0 here, not the id that was passed to the factory.
    EXPECT_EQ(mpeg->GetCodecId(), 0);
    EXPECT_FALSE(mpeg->HasFrameDelay());
    EXPECT_FALSE(mpeg->IsEndOfInput());
    EXPECT_EQ(mpeg->GetHeldInput(), nullptr);
}

TEST(DecoderFactory, StreamTypeCodesAndNames)
{
    // Sound and video codes are looked up separately, and one number may stand in both tables: 288
    // is MPEG audio on one side and H.261 on the other. A 0 means that the side has no codec for
    // the code.
    struct IdCase {
        int32_t code, audio, video;
    } ids[] = {
        {1, kCodecIdPcm, 0},          {2, kCodecIdLpcm, 0},      {4, kCodecIdAc3, 0},
        {16, kCodecIdAac, 0},         {17, 0, kCodecIdMpeg1},    {18, 0, kCodecIdMpeg2},
        {20, 0, kCodecIdMpeg4},       {288, kCodecIdMpegAudio, kCodecIdH261},
        {320, kCodecIdMpegAudio, kCodecIdH263}, {384, 0, kCodecIdH264}, {544, kCodecIdMpegAudio, 0},
        {2065, kCodecIdAac, 0},       {1917, kCodecIdPcm8, 0},   {1919, kCodecIdPcm16Swapped, 0},
        {1925, kCodecIdAlac, 0},      {4608, 0, kCodecIdDv},     {131072, 0, kCodecIdMjpeg},
        {393218, 0, kCodecIdSorenson}, {393219, 0, kCodecIdDivx5}, {393229, 0, kCodecIdCinepak},
        {5120, 0, 0},                 {1911, 0, 0},              {0, 0, 0},
    };
    for (const IdCase& c : ids) {
        EXPECT_EQ(CodecIdFromKitAudio(c.code), c.audio) << c.code;
        EXPECT_EQ(CodecIdFromKitVideo(c.code), c.video) << c.code;
    }

    EXPECT_EQ(Text(KitAudioTypeName(1)), "PCM audio");  // the first of two rows with code 1
    EXPECT_EQ(Text(KitAudioTypeName(16)), "MPEG audio layer 1");
    EXPECT_EQ(Text(KitAudioTypeName(0)), "AAC audio - Undefined");
    EXPECT_EQ(Text(KitAudioTypeName(1925)), "ALAC");
    EXPECT_EQ(Text(KitAudioTypeName(3)), "(null)");
    EXPECT_EQ(Text(KitVideoTypeName(393227)), "Tiff");
    EXPECT_EQ(Text(KitVideoTypeName(393225)), "TechSmith TSCC / Ensharpen");
    EXPECT_EQ(Text(KitVideoTypeName(2)), "(null)");
    EXPECT_EQ(Text(KitVideoSubtypeName(1179650)), "WMV3");
    EXPECT_EQ(Text(KitVideoSubtypeName(9)), "(null)");
    EXPECT_EQ(Text(KitAacProfileName(16)), "AAC HE Profile");
    EXPECT_EQ(Text(KitAacProfileName(3)), "(null)");
}

TEST(DecoderAdapter, CodecStatusesMapToDecodeResults)
{
    struct Case {
        // Running short of data or losing sync asks for more input, so decoding can go on. A
        // decoder's failure, too small an output or the negative status is an error.
        int32_t status;
        int result;
    } cases[] = {{kCodecOk, kDecodeDelivered},      {kCodecNotEnoughData, kDecodeNeedInput},
                 {kCodecSyncNeeded, kDecodeNeedInput}, {3, kDecodeNeedInput},
                 {kCodecFailed, kDecodeError},       {kCodecOutputTooSmall, kDecodeError},
                 {-1, kDecodeError}};
    for (const Case& c : cases) EXPECT_EQ(CodecStatusToResult(c.status), c.result) << c.status;
}

TEST(DecoderAdapter, KeptRemainderIsJoinedAndTimedAtTheHeldByteRate)
{
    Adapter a = KeepingAdapter();
    const std::string first(900, 'x');
    CXBuffer* p1 = Packet(first + std::string(100, 'r'), 2.0, 2.5);
    a->PutInput(p1);
    // The adapter holds this same buffer object, so consuming through p1 is what it sees as used.
    // It must happen before Release, after which the test no longer owns a reference.
    p1->Consume(900);  // what a decoder used of it
    p1->Release();
    CXBuffer* p2 = Packet(std::string(500, 'n'), 3.0, 3.5);
    a->PutInput(p2);
    p2->Release();

    const CXBuffer* held = a->GetHeldInput();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Held(*a), std::string(100, 'r') + std::string(500, 'n'));
    // The time per byte comes from the distance between the two start times, 3.0 - 2.0 = 1.0 s
    // over all 1000 bytes of the first packet, and not from that packet's end. Using the end at
    // 2.5 would give 2.95 instead.
    EXPECT_NEAR(held->GetStartTime(), 2.9, 1e-12);  // 3.0 - 1.0 / 1000 * 100
    EXPECT_EQ(held->GetEndTime(), 3.5);
    EXPECT_FALSE(a->IsEndOfInput());

    // An unknown held time: the joined bytes start at the new buffer's time.
    Adapter b = KeepingAdapter();
    // A time of -1.0 stands for unknown. No byte rate can be worked out from it, so nothing is
    // subtracted from the next packet's start.
    CXBuffer* q1 = Packet("abcd", -1.0, -1.0);
    b->PutInput(q1);
    q1->Consume(1);
    q1->Release();
    CXBuffer* q2 = Packet("ef", 7.0, 7.25);
    b->PutInput(q2);
    q2->Release();
    EXPECT_EQ(Held(*b), "bcdef");
    EXPECT_EQ(b->GetHeldInput()->GetStartTime(), 7.0);
    EXPECT_EQ(b->GetHeldInput()->GetEndTime(), 7.25);
}

TEST(DecoderAdapter, AHeldWrapperOverCallerBytesIsNotLostInAJoin)
{
    Adapter a = KeepingAdapter();
    std::string caller = "0123456789";
    CXBuffer* wrap = MemMgr_GetXBuffer(int32_t(caller.size()), caller.data());
    wrap->SetTimes(0.0, 1.0);
    a->PutInput(wrap);
    wrap->Consume(6);
    wrap->Release();
    CXBuffer* next = Packet("ABC", 1.0, 1.3);
    a->PutInput(next);
    next->Release();

    ASSERT_NE(a->GetHeldInput(), nullptr);
    // The joined bytes must lie in a buffer that is no longer a wrapper: the caller's ten bytes
    // have no room for the new ones, and its string must stay unchanged.
    EXPECT_FALSE(a->GetHeldInput()->IsWrapper());
    EXPECT_EQ(Held(*a), "6789ABC");
    // Ten bytes cover the 1.0 s between the two starts, so the four left over take 0.4 s and the
    // joined buffer begins at 1.0 - 0.4 = 0.6.
    EXPECT_NEAR(a->GetHeldInput()->GetStartTime(), 0.6, 1e-12);
    EXPECT_EQ(caller, "0123456789");
}

TEST(DecoderAdapter, ConsumedInputIsReplacedAndNullEndsTheStream)
{
    Adapter a = KeepingAdapter();
    CXBuffer* p1 = Packet("abc", 0.0, 0.1);
    a->PutInput(p1);
    p1->Consume(3);  // nothing left to keep
    CXBuffer* p2 = Packet("def", 0.1, 0.2);
    a->PutInput(p2);
    // With nothing left of p1 there is nothing to join, so the adapter holds p2 itself and not a
    // copy.
    EXPECT_EQ(a->GetHeldInput(), p2);
    p1->Release();

    p2->Consume(1);
    p2->Release();
    a->PutInput(nullptr);  // the two unread bytes are the stream's last, still to decode
    EXPECT_TRUE(a->IsEndOfInput());
    // Only the pointer is compared. The buffer lives on after the test's Release because the
    // adapter has its own reference.
    EXPECT_EQ(a->GetHeldInput(), p2);

    CXBuffer* p3 = Packet("ghi", 0.3, 0.4);
    a->PutInput(p3);
    p3->Release();
    // A new packet after the end takes the mark back, so the adapter can go on with more input
    // without a Reset.
    EXPECT_FALSE(a->IsEndOfInput());
    a->PutInput(nullptr);
    EXPECT_EQ(a->Reset(), 1);
    EXPECT_FALSE(a->IsEndOfInput());
    EXPECT_EQ(a->GetHeldInput(), nullptr);
}

// ---- MPEG audio through the factory's adapter ------------------------------------

TEST(MpegAudioAdapter, DecodesPacketsSplitAnywhereAsFfmpegDoes)
{
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    Ffmpeg("-f lavfi -i sine=frequency=440:duration=1:sample_rate=44100 -ac 2 -c:a mp2 -b:a 192k '" + dir + "/a.mp2'");
    Ffmpeg("-i '" + dir + "/a.mp2' -f s16le -ac 2 '" + dir + "/a.raw'");
    const std::vector<uint8_t> file = ReadFile(dir + "/a.mp2");
    const std::vector<int16_t> reference = ReadPcm(dir + "/a.raw");
    // One second of stereo is about 88200 values. The check keeps an empty or cut-off reference
    // from making the comparisons below pass for nothing.
    ASSERT_GT(reference.size(), 44100u);

    // A frame at this rate takes 144 * 192000 / 44100, about 627 bytes. Packets of 417 bytes split
    // each frame, 5000 bytes hold several frames and part of another, and 1 << 20 exceeds the
    // file's roughly 24000 bytes, so all of it comes as one packet.
    for (size_t chunk : {417u, 5000u, 1u << 20}) {
        SCOPED_TRACE(chunk);
        Adapter a(CreateDecoderAdapter(kCodecIdMpegAudio));
        ASSERT_NE(a, nullptr);
        StreamInfo info;
        ASSERT_NE(a->Init(info), 0);
        a->Reset();
        const Decoded d = DecodeAll(*a, file, chunk, 192000 / 8.0, 1152);
        EXPECT_EQ(d.lastResult, kDecodeNeedInput);
        EXPECT_TRUE(a->IsEndOfInput());
        EXPECT_EQ(d.channels, 2);
        EXPECT_EQ(d.rate, 44100);
        // Float samples round halves away from zero, ffmpeg's to even: one step at most.
        EXPECT_LE(MaxDifference(d.pcm, reference), 1);
        // Each block starts at its frame's time, joined remainders included.
        ASSERT_EQ(d.starts.size(), reference.size() / 2 / 1152);
        // Divided by two channels and 1152 frames, the reference gives the number of blocks. Block
        // 1 must start at 1152 / 44100, about 0.0261 s, even where its bytes came from two
        // packets.
        for (size_t k = 0; k < d.starts.size(); ++k) EXPECT_NEAR(d.starts[k], k * 1152 / 44100.0, 1e-4) << k;
    }
}

TEST(MpegAudioAdapter, FindsLayer3FramesBehindATagAndAfterAReset)
{
    const std::string dir = TempDir();
    // Without the Xing option the encoder would put an information frame without sound at the
    // front, a further thing to skip besides the tag.
    Ffmpeg("-f lavfi -i sine=frequency=1000:duration=0.5:sample_rate=22050 -ac 1 -c:a libmp3lame -b:a 32k -write_xing 0 '" +
        dir + "/b.mp3'");
    Ffmpeg("-i '" + dir + "/b.mp3' -f s16le '" + dir + "/b.raw'");
    const std::vector<uint8_t> file = ReadFile(dir + "/b.mp3");
    const std::vector<int16_t> reference = ReadPcm(dir + "/b.raw");
    // Makes sure the file really begins with a tag; otherwise the test would not show that the
    // adapter gets past one.
    ASSERT_EQ(std::memcmp(file.data(), "ID3", 3), 0);

    Adapter a(CreateDecoderAdapter(kCodecIdMpegAudio));
    ASSERT_NE(a->Init(StreamInfo()), 0);
    Decoded d = DecodeAll(*a, file, 300, 32000 / 8.0, 1152);
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.rate, 22050);
    EXPECT_LE(MaxDifference(d.pcm, reference), 1) << d.pcm.size() << " samples against " << reference.size();

    // A seek resets: the stream decodes the same again.
    a->Reset();
    // The same adapter is used again without a new Init. Layer 3 carries bits and overlap from one
    // frame to the next, so anything left from the first pass would show up in the opening
    // samples.
    d = DecodeAll(*a, file, 300, 32000 / 8.0, 1152);
    EXPECT_LE(MaxDifference(d.pcm, reference), 1);
}

TEST(MpegAudioAdapter, RefusesToDecodeBeforeInitOrIntoTooSmallABlock)
{
    const std::string dir = TempDir();
    Ffmpeg("-f lavfi -i sine=duration=0.1 -ac 2 -c:a mp2 '" + dir + "/c.mp2'");
    const std::vector<uint8_t> file = ReadFile(dir + "/c.mp2");

    Adapter a(CreateDecoderAdapter(kCodecIdMpegAudio));
    CXBuffer* p = Packet(std::string(file.begin(), file.end()), 0.0, 0.1);
    a->PutInput(p);
    CAudioBuffer* block = MemMgr_GetAudioBuffer(2, 44100, 100, true);
    EXPECT_EQ(a->DecodeAudio(*block), kDecodeError);  // no decoder yet

    ASSERT_NE(a->Init(StreamInfo()), 0);  // resets: the packet goes
    EXPECT_EQ(a->DecodeAudio(*block), kDecodeNeedInput);
    // The packet dropped by Init is put in again, which is possible because the test still owns
    // its reference until the Release that follows.
    a->PutInput(p);
    p->Release();
    EXPECT_EQ(a->DecodeAudio(*block), kDecodeError);  // 1152 frames do not fit in 100
    // A refusal for lack of room must use up no input and leave the block empty, so the caller can
    // try the same packet again with a larger block, as is done next.
    EXPECT_EQ(a->GetHeldInput()->GetLength(), int32_t(file.size()));
    EXPECT_TRUE(block->IsEmpty());
    block->Release();

    CAudioBuffer* big = MemMgr_GetAudioBuffer(2, 44100, 1152, true);
    EXPECT_EQ(a->DecodeAudio(*big), kDecodeDelivered);
    EXPECT_EQ(big->GetValidFrames(), 1152);
    big->Release();
}

}  // namespace
