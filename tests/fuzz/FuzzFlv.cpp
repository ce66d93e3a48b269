// Targets of the FLV reader: the file through the media reader, the "onMetaData" script
// data alone, and the stored tag index record with the reads it positions.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "media/AudioBuffer.h"
#include "media/FlvIndex.h"
#include "media/FlvReader.h"
#include "media/FlvScript.h"
#include "media/MediaReader.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What ffmpeg writes for test sources with those options; empty when it refuses.
std::string FfmpegFlv(const std::string& options)
{
    const std::string path = Fuzz_ScratchPath("fuzz-flv-seed.flv");
    const std::string command = "ffmpeg -v quiet -nostdin -y -f lavfi -i testsrc=size=32x32:rate=10:duration=0.6 -f lavfi -i "
                                "sine=frequency=440:sample_rate=22050:duration=0.6 " +
                                options + " -f flv '" + path + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::string bytes = ReadWhole(path);
    std::remove(path.c_str());
    return bytes;
}

std::vector<std::string> FlvFiles()
{
    std::vector<std::string> files;
    for (const char* options : {"-c:v flv1 -c:a libmp3lame -ac 1", "-c:v libx264 -preset ultrafast -bf 2 -g 3 -c:a aac -ac 2",
                                "-map 1:a -c:a pcm_s16le"}) {
        std::string file = FfmpegFlv(options);
        if (!file.empty()) files.push_back(std::move(file));
    }
    return files;
}

// ---- the file ------------------------------------------------------------------------

constexpr int kMaxReads = 24;

// The first byte: bit 0 video instead of audio, bit 1 a seek half-way through the reads.
void RunFlv(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const uint8_t flags = data[0];
    try {
        bool ok = false;
        auto source = std::make_unique<CFlvReader>(data + 1, size - 1, ok);
        if (!ok) return;
        Fuzz_DriveMediaSource(std::move(source), flags);
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
}

void FlvSeeds(std::vector<std::string>& out)
{
    for (const std::string& file : FlvFiles())
        for (char flags : {0, 1, 3}) out.push_back(std::string(1, flags) + file);
}

// ---- the script data -------------------------------------------------------------------

void RunFlvScript(const uint8_t* data, size_t size)
{
    FlvMetaValues values;
    FlvScript_ReadMetaData(data, size, values);
}

void FlvScriptSeeds(std::vector<std::string>& out)
{
    // The data of each file's first script tag.
    for (const std::string& file : FlvFiles()) {
        const size_t tag = 13;
        if (file.size() < tag + 11 || uint8_t(file[tag]) != 18) continue;
        const size_t length = size_t(uint8_t(file[tag + 1])) << 16 | size_t(uint8_t(file[tag + 2])) << 8 | uint8_t(file[tag + 3]);
        if (tag + 11 + length <= file.size()) out.push_back(file.substr(tag + 11, length));
    }
}

// ---- the stored index ----------------------------------------------------------------------

// Entries are checked against a file of this many bytes, which the packet reads then read.
constexpr size_t kIndexFileBytes = 1 << 16;

// The first byte picks the stream the reads go to; the rest is the record.
void RunFlvIndex(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    static const std::vector<uint8_t> file(kIndexFileBytes, 0x5A);
    try {
        FlvFileIndex index;
        if (!FlvIndex_DecodeRecord(data + 1, size - 1, int64_t(file.size()), index)) return;
        // What loads stores again and loads the same.
        std::vector<uint8_t> again;
        FlvFileIndex back;
        if (!FlvIndex_EncodeRecord(index, again) ||
            !FlvIndex_DecodeRecord(again.data(), again.size(), int64_t(file.size()), back) ||
            back.audio.size() != index.audio.size() || back.video.size() != index.video.size() ||
            back.avcConfig != index.avcConfig)
            std::abort();
        CFileStream stream;
        stream.InitOnBuffer(file.data(), file.size());
        index.stream = &stream;
        const int32_t kind = (data[0] & 1) ? kFlvVideo : kFlvAudio;
        FlvIndex_Seek(index, kind, double(data[0] >> 1) / 10.0);
        for (int i = 0; i < kMaxReads; ++i) {
            CXBuffer* packet = FlvIndex_ReadPacket(index, kind);
            if (!packet) break;
            packet->Release();
        }
    } catch (const std::bad_alloc&) {
    }
}

void FlvIndexSeeds(std::vector<std::string>& out)
{
    for (const std::string& file : FlvFiles()) {
        bool ok = false;
        CFlvReader reader(reinterpret_cast<const uint8_t*>(file.data()), file.size(), ok);
        std::vector<uint8_t> record;
        if (!ok || !FlvIndex_EncodeRecord(reader.GetIndex(), record)) continue;
        for (char kind : {0, 1}) out.push_back(std::string(1, kind) + std::string(record.begin(), record.end()));
    }
}

}  // namespace

const FuzzTarget kFuzzFlvTarget{"flv", RunFlv, FlvSeeds};
const FuzzTarget kFuzzFlvScriptTarget{"flvscript", RunFlvScript, FlvScriptSeeds};
const FuzzTarget kFuzzFlvIndexTarget{"flvindex", RunFlvIndex, FlvIndexSeeds};

}  // namespace velmor
