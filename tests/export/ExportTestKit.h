// Test helpers of the export tests: generated 16-bit tones in pooled blocks, the samples
// of a WAV file read back through the program's reader, and outside tools' answers.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "media/AudioBuffer.h"
#include "media/MediaTags.h"
#include "media/MemMgr.h"
#include "media/WavReader.h"

namespace velmor::exporttest {

// Interleaved 16-bit samples of a two-tone signal, frames from first.
inline std::vector<int16_t> Tone(int64_t first, int32_t frames, int32_t channels)
{
    std::vector<int16_t> out(size_t(frames) * size_t(channels));
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            out[size_t(i) * size_t(channels) + size_t(c)] =
                int16_t(std::lround(12000.0 * std::sin(double(first + i) * (0.031 + 0.017 * c))));
    return out;
}

// Tags with every text a writer stores, non-ASCII included, and the tempo analysis.
inline CMediaTags FullTags()
{
    CMediaTags tags;
    tags.SetAlbum(CStr(u"Album \u00e9t\u00e9"));
    tags.SetArtist(CStr(u"The Artist"));
    tags.SetTitle(CStr(u"Title \u266b"));
    tags.SetOrganization(CStr(u"Org Ltd"));
    tags.SetGenre(CStr(u"Electronic"));
    tags.SetDescription(CStr(u"A description"));
    tags.SetTempo(128.0f);
    tags.SetAnalysis(127.5f, 0.625);
    return tags;
}

struct BlockRelease {
    void operator()(CAudioBuffer* b) const { b->Release(); }
};
using BlockPtr = std::unique_ptr<CAudioBuffer, BlockRelease>;

// A pooled planar float block of the samples (what the mixer hands the writers), with
// startFrame frames of other content before them.
inline BlockPtr Block(const std::vector<int16_t>& samples, int32_t channels, int32_t startFrame = 0)
{
    const int32_t frames = int32_t(samples.size()) / channels;
    BlockPtr block(MemMgr_GetAudioBuffer(channels, 44100, startFrame + frames, false));
    std::vector<std::vector<int32_t>> planes(size_t(channels), std::vector<int32_t>(size_t(startFrame + frames), 7777));
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            planes[size_t(c)][size_t(startFrame + i)] = samples[size_t(i) * size_t(channels) + size_t(c)];
    std::vector<const int32_t*> arrays;
    for (auto& p : planes) arrays.push_back(p.data());
    block->AppendPcm16(arrays.data(), channels, startFrame + frames);
    block->SetRange(startFrame, frames);
    return block;
}

// Every sample of a 16-bit WAV file through the program's reader; empty when it does
// not open.
inline std::vector<int16_t> ReadBack(const std::filesystem::path& path, CMediaTags* tags = nullptr,
                                     bool* largeSizes = nullptr)
{
    bool ok = false;
    CWavReader reader(CStr(path.c_str()), ok);
    if (!ok) return {};
    if (tags) *tags = reader.GetTags();
    if (largeSizes) *largeSizes = reader.Is64Bit();
    const int32_t channels = reader.GetAudioFormat().GetChannels();
    const int32_t frames = int32_t(reader.GetDataSize() / (2 * channels));
    BlockPtr block(reader.ReadPcm16(std::max(frames, 1), 0));
    if (!block || frames == 0) return {};
    const auto* p = reinterpret_cast<const int16_t*>(block->GetDataPtr());
    return std::vector<int16_t>(p, p + size_t(frames) * size_t(channels));
}

// The layout lines of the checking script, or its complaint.
inline std::string Layout(const std::filesystem::path& path)
{
    return ToolOutput(std::string(VELMOR_PYTHON " '" VELMOR_EXPORT_TEST_DIR "/wav_layout.py' '") + path.string() + "'");
}

}  // namespace velmor::exporttest
