// Helpers of the audio decoder tests: packets, files written by outside tools into the
// test's home folder, and a driver that runs an adapter the way the readers do.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/AudioBuffer.h"
#include "media/DecoderAdapter.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"

namespace velmor::testaudio {

// A pooled packet holding a copy of bytes, timed as given; the caller releases it.
inline CXBuffer* Packet(const std::string& bytes, double start, double end)
{
    CXBuffer* b = MemMgr_GetXBuffer(int32_t(std::max<size_t>(bytes.size(), 1)), false);
    b->SetData(bytes.data(), int32_t(bytes.size()));
    b->SetTimes(start, end);
    return b;
}

inline std::string TempDir()
{
    const char* home = std::getenv("VELMOR_HOME");
    return home ? home : "";
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline void Ffmpeg(const std::string& command)
{
    ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y " + command).c_str()), 0) << command;
}

inline void Sox(const std::string& command)
{
    ASSERT_EQ(std::system(("sox -q " + command).c_str()), 0) << command;
}

// Interleaved 16-bit samples of a raw file.
inline std::vector<int16_t> ReadPcm(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadFile(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// The largest difference of two sample runs of the same length; INT32_MAX otherwise.
inline int32_t MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    if (a.size() != b.size()) return INT32_MAX;
    int32_t most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int32_t(a[i]) - b[i]));
    return most;
}

struct Decoded {
    std::vector<int16_t> pcm;
    std::vector<double> starts;
    int32_t channels = 0;
    int32_t rate = 0;
    int lastResult = 0;
};

// Drives the adapter as every reader does: decode first, and while it needs input put
// the next packet (null after the last one) until the end of input. packets holds the
// byte ranges of the input, each timed by its offset at bytesPerSecond.
inline Decoded DecodePackets(CDecoderAdapter& adapter, const std::vector<std::string>& packets, double bytesPerSecond,
                             int32_t blockFrames)
{
    Decoded out;
    size_t next = 0;
    size_t offset = 0;
    auto feed = [&] {
        if (next >= packets.size()) {
            adapter.PutInput(nullptr);
            return;
        }
        const std::string& bytes = packets[next++];
        CXBuffer* p = Packet(bytes, offset / bytesPerSecond, (offset + bytes.size()) / bytesPerSecond);
        adapter.PutInput(p);
        p->Release();
        offset += bytes.size();
    };
    for (;;) {
        CAudioBuffer* block = MemMgr_GetAudioBuffer(2, 44100, blockFrames, false);
        int r = adapter.DecodeAudio(*block);
        while (r == kDecodeNeedInput && !adapter.IsEndOfInput()) {
            feed();
            r = adapter.DecodeAudio(*block);
        }
        out.lastResult = r;
        if (r == kDecodeDelivered) {
            EXPECT_EQ(block->GetLayout(), kLayoutInterleaved16);
            out.channels = block->GetChannels();
            out.rate = block->GetFrameRate();
            out.starts.push_back(block->GetStartTime());
            const auto* s = reinterpret_cast<const int16_t*>(block->GetDataPtr());
            out.pcm.insert(out.pcm.end(), s, s + block->GetValidFrames() * block->GetChannels());
        }
        block->Release();
        if (r != kDecodeDelivered) return out;
    }
}

// The file cut into packets of chunk bytes.
inline std::vector<std::string> Chunks(const std::vector<uint8_t>& file, size_t chunk)
{
    std::vector<std::string> packets;
    for (size_t at = 0; at < file.size(); at += chunk)
        packets.emplace_back(reinterpret_cast<const char*>(file.data() + at), std::min(chunk, file.size() - at));
    return packets;
}

inline Decoded DecodeAll(CDecoderAdapter& adapter, const std::vector<uint8_t>& file, size_t chunk,
                         double bytesPerSecond, int32_t blockFrames)
{
    return DecodePackets(adapter, Chunks(file, chunk), bytesPerSecond, blockFrames);
}

}  // namespace velmor::testaudio
