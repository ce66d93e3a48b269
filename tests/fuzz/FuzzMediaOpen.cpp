// Targets of the media files opened by path: the reader of last resort over whatever the
// demultiplexing layer recognises, and the media reader's routing (the name's type, the
// first bytes, the reader of last resort, the stream asked for), as the program opens a
// file it is given.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "FuzzReadLoop.h"
#include "foundation/Exceptions.h"
#include "media/AudioBuffer.h"
#include "media/DShowReader.h"
#include "media/MediaReader.h"
#include "media/MediaSource.h"
#include "media/VideoBuffer.h"

namespace velmor {
namespace {

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What ffmpeg writes for a test source with those options; empty when it refuses.
std::string Ffmpeg(const std::string& inputs, const std::string& options, const std::string& extension)
{
    const std::string path = Fuzz_ScratchPath("fuzz-open-seed." + extension);
    const std::string command = "ffmpeg -v quiet -nostdin -y " + inputs + " " + options + " '" + path + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::string bytes = ReadWhole(path);
    std::remove(path.c_str());
    return bytes;
}

// The input's file under the run's home, named with the extension; false when it cannot
// be written.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

const char* const kBoth = "-f lavfi -i testsrc=size=32x32:rate=10:duration=0.3 -f lavfi -i sine=frequency=440:duration=0.3";
const char* const kSine = "-f lavfi -i sine=frequency=440:duration=0.3";

// ---- the reader of last resort -----------------------------------------------------------

// The first byte: bit 0 video instead of audio, bit 1 a seek half-way through the reads,
// bits 2-3 the file's extension. The rest is the file.
const char* const kLastResortExtensions[4] = {"avi", "mkv", "webm", "dat"};

void RunDShowReader(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const uint8_t flags = data[0];
    const std::string path = Fuzz_ScratchPath(std::string("fuzz-dshow.") + kLastResortExtensions[(flags >> 2) & 3]);
    if (!WriteFile(path, data + 1, size - 1)) return;
    try {
        bool ok = false;
        auto source = std::make_unique<CDShowReader>(CStr(path.c_str()), ok);
        if (ok) Fuzz_DriveMediaSource(std::move(source), flags & 3);
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
    std::remove(path.c_str());
}

void AddSeed(std::vector<std::string>& out, uint8_t flags, const std::string& file)
{
    if (!file.empty()) out.push_back(std::string(1, char(flags)) + file);
}

void DShowReaderSeeds(std::vector<std::string>& out)
{
    // AVI with a coding the program decodes itself and one left to the general decoder.
    const std::string avi = Ffmpeg(kBoth, "-c:v mjpeg -c:a pcm_s16le -ar 22050 -ac 1 -f avi", "avi");
    AddSeed(out, 0 << 2 | 1, avi);
    AddSeed(out, 0 << 2 | 0, avi);
    AddSeed(out, 0 << 2 | 3, Ffmpeg(kBoth, "-c:v msmpeg4v2 -c:a mp3 -ar 22050 -ac 1 -b:a 32k -f avi", "avi"));
    // Matroska and WebM, which no reader of the program's own takes.
    const std::string mkv = Ffmpeg(kBoth, "-c:v mpeg4 -c:a flac -ar 22050 -ac 2 -f matroska", "mkv");
    AddSeed(out, 1 << 2 | 1, mkv);
    AddSeed(out, 1 << 2 | 2, mkv);
    AddSeed(out, 2 << 2 | 1, Ffmpeg(kBoth, "-c:v libvpx -deadline realtime -b:v 100k -c:a libvorbis -ar 22050 -f webm", "webm"));
    // Files the program's own readers refuse: an AIFF and ADTS AAC.
    AddSeed(out, 3 << 2 | 0, Ffmpeg(kSine, "-c:a pcm_s16be -ar 8000 -ac 1 -f aiff", "aiff"));
    AddSeed(out, 3 << 2 | 2, Ffmpeg(kSine, "-c:a aac -ar 22050 -ac 1 -b:a 32k -f adts", "aac"));
}

// ---- the media reader's routing -------------------------------------------------------------

// The extensions a file may come with: each of the readers' own types, types without a
// reader of their own, a picture and none the program knows.
const char* const kOpenExtensions[16] = {"wav", "mp3", "wma", "mpg", "ogg", "mp4", "mov", "flac",
                                         "flv", "avi", "mkv", "webm", "m4a", "ts", "jpg", "xyz"};

// The first byte: bit 0 video instead of audio, bit 1 a seek half-way through the reads,
// bit 2 the other stream asked for first (the reader of last resort may take over), bits
// 3-6 the extension. The rest is the file.
void RunMediaOpen(const uint8_t* data, size_t size)
{
    constexpr int kMaxReads = 16;
    if (size < 1) return;
    const uint8_t flags = data[0];
    const std::string path = Fuzz_ScratchPath(std::string("fuzz-open.") + kOpenExtensions[(flags >> 3) & 15]);
    if (!WriteFile(path, data + 1, size - 1)) return;
    // The first bytes tell the same type from the file as from memory.
    if (SniffMediaType(CStr(path.c_str())) != SniffMediaTypeBytes(data + 1, size - 1)) std::abort();
    const bool wantVideo = flags & 1;
    try {
        bool ok = false;
        CMediaReader reader(CStr(path.c_str()), ok);
        if (ok) {
            CAudioFormat audio;
            CVideoFormat video;
            CMediaTags tags;
            reader.GetAudioFormat(audio);
            reader.GetVideoFormat(video);
            reader.GetTags(tags);
            if (flags & 4) reader.SelectStream(wantVideo ? kStreamAudio : kStreamVideo);
            const bool opened = wantVideo ? reader.OpenVideo(CPointV(-1, 0), 0, kPixelRgb24) : reader.OpenAudio();
            if (opened) Fuzz_ReadOpened(reader, wantVideo, flags & 2, kMaxReads);
        }
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
    std::remove(path.c_str());
}

uint8_t OpenFlags(int extension, uint8_t flags) { return uint8_t(extension << 3 | flags); }

void MediaOpenSeeds(std::vector<std::string>& out)
{
    // Named as they are: each reader of the program's own, audio then video.
    const std::string mp4 = Ffmpeg(kBoth, "-c:v mpeg4 -c:a aac -ac 1 -b:a 32k -f mp4", "mp4");
    AddSeed(out, OpenFlags(5, 0), mp4);
    AddSeed(out, OpenFlags(5, 3), mp4);
    const std::string wav = Ffmpeg(kSine, "-c:a pcm_s16le -ar 22050 -ac 2 -f wav", "wav");
    AddSeed(out, OpenFlags(0, 2), wav);
    // Named as something else: the first bytes decide (an MP4 named .avi, a WAV named .mp3).
    AddSeed(out, OpenFlags(9, 1), mp4);
    AddSeed(out, OpenFlags(1, 0), wav);
    // No reader of the program's own: Matroska through the reader of last resort.
    AddSeed(out, OpenFlags(10, 1), Ffmpeg(kBoth, "-c:v mpeg4 -c:a flac -ar 22050 -f matroska", "mkv"));
    // Video asked of an audio file, and audio of a file whose own reader gives only video.
    const std::string ogg = Ffmpeg(kSine, "-c:a libvorbis -ar 22050 -f ogg", "ogg");
    AddSeed(out, OpenFlags(4, 1 | 4), ogg);
    AddSeed(out, OpenFlags(4, 0), ogg);
    AddSeed(out, OpenFlags(8, 4), Ffmpeg("-f lavfi -i testsrc=size=32x32:rate=10:duration=0.3", "-c:v flv -f flv", "flv"));
    // A name without a type the program knows.
    AddSeed(out, OpenFlags(15, 0), Ffmpeg(kSine, "-c:a mp2 -ar 22050 -ac 1 -b:a 32k -f mp2", "mp2"));
}

}  // namespace

const FuzzTarget kFuzzDShowReaderTarget{"dshowreader", RunDShowReader, DShowReaderSeeds};
const FuzzTarget kFuzzMediaOpenTarget{"mediaopen", RunMediaOpen, MediaOpenSeeds};

}  // namespace velmor
