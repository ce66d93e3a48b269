// Targets of the MP4 tag boxes, of the MP4, Ogg Vorbis and FLAC readers (driven through
// the media reader as the program drives them) and of the Windows Media profile documents.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "FuzzEntry.h"
#include "FuzzReadLoop.h"
#include "export/writers/WmProfile.h"
#include "foundation/Exceptions.h"
#include "media/AudioBuffer.h"
#include "media/FlacReader.h"
#include "media/MediaReader.h"
#include "media/MediaTags.h"
#include "media/MemMgr.h"
#include "media/Mp4Reader.h"
#include "media/Mp4Tags.h"
#include "media/OggReader.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What ffmpeg writes for a test source with those options; empty when it refuses.
std::string Ffmpeg(const std::string& inputs, const std::string& options, const char* extension)
{
    // The scratch name depends only on the extension, so each call with the same one overwrites
    // the last file (-y). The quotes in the command keep a path with spaces in one piece.
    const std::string path = Fuzz_ScratchPath(std::string("fuzz-reader-seed.") + extension);
    const std::string command = "ffmpeg -v quiet -nostdin -y " + inputs + " " + options + " '" + path + "' >/dev/null 2>&1";
    // A missing ffmpeg or one built without the codec also ends with a nonzero status, so the
    // caller gets an empty string instead of an error.
    if (std::system(command.c_str()) != 0) return {};
    std::string bytes = ReadWhole(path);
    std::remove(path.c_str());
    return bytes;
}

// ---- MP4 tag boxes -------------------------------------------------------------------

std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The whole input is the copy of a "udta" box; what it gives is built and read again.
void RunMp4Tags(const uint8_t* data, size_t size)
{
    // Buffer sizes are int32_t, so a longer input would change its value in the casts below.
    if (size > size_t(INT32_MAX)) return;
    try {
        // An empty input still asks for a one-byte buffer, while SetData is given the true length
        // of 0.
        CXBuffer* copy = MemMgr_GetXBuffer(int32_t(std::max<size_t>(size, 1)), true);
        copy->SetData(data, int32_t(size));
        CMediaTags tags;
        Mp4Tags_Read(copy, tags);
        copy->Release();
        int64_t built = 0;
        HeapBlock meta = Mp4Tags_Build(tags, built);
        // The 8 bytes are the box header, a 4-byte size and a 4-byte type. The limit keeps the
        // whole box within int32_t.
        if (!meta || built > INT32_MAX - 8) return;
        // The size field counts its own header: 100 built bytes give 108, written as 00 00 00 6C.
        const std::string udta = Be32(uint32_t(built + 8)) + "udta" + std::string(reinterpret_cast<char*>(meta.get()), size_t(built));
        CXBuffer* again = MemMgr_GetXBuffer(int32_t(udta.size()), true);
        again->SetData(udta.data(), int32_t(udta.size()));
        CMediaTags back;
        if (!Mp4Tags_Read(again, back)) std::abort();  // what we build we read
        again->Release();
    } catch (const std::bad_alloc&) {
    }
}

// The first seed comes from our own builder and needs no ffmpeg; the second shows the reader a box
// laid out by another writer.
void Mp4TagsSeeds(std::vector<std::string>& out)
{
    CMediaTags tags;
    tags.SetArtist(CStr(u"Ann \u00e9"));
    tags.SetTitle(CStr(u"Title \u4e2d"));
    tags.SetGenre(CStr(u"Jazz"));
    tags.SetTempo(120.0f);
    tags.SetAnalysis(120.0f, 0.5);
    tags.SetLeadIn(0.02);
    int64_t size = 0;
    HeapBlock meta = Mp4Tags_Build(tags, size);
    if (meta) out.push_back(Be32(uint32_t(size + 8)) + "udta" + std::string(reinterpret_cast<char*>(meta.get()), size_t(size)));
    // ffmpeg's user data, cut out of its movie.
    const std::string file = Ffmpeg("-f lavfi -i sine=duration=0.1",
                                    "-c:a aac -metadata artist=Ann -metadata genre=Rock -metadata tmpo=99 -f mp4", "m4a");
    const size_t at = file.find("udta");
    // The size stands in the four bytes before the type, so a match nearer the start would make at
    // - 4 wrap around.
    if (at != std::string::npos && at >= 4) {
        // Each char goes through uint8_t first, since a negative one would spread its sign over
        // the higher bits. The top byte is widened to uint32_t so that the shift by 24 cannot
        // reach an int's sign bit.
        const uint32_t n = uint32_t(uint8_t(file[at - 4])) << 24 | uint8_t(file[at - 3]) << 16 | uint8_t(file[at - 2]) << 8 |
                           uint8_t(file[at - 1]);
        // A box is at least its 8-byte header and must end inside the file. With 1000 bytes and
        // the type at 904, the box starts at 900 and n may be 100 at most.
        if (n >= 8 && at - 4 + n <= file.size()) out.push_back(file.substr(at - 4, n));
    }
}

// ---- readers through the media reader ------------------------------------------------

enum class Kind { Mp4, Ogg, Flac };

// The first byte: bit 0 video instead of audio, bit 1 a seek half-way through the reads.
// The rest is the file.
template <Kind kind>
void RunReader(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const uint8_t flags = data[0];
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    // A file error or a failed allocation is an ordinary answer to a damaged file; any other
    // exception escapes to the caller.
    try {
        bool ok = false;
        std::unique_ptr<CMediaSource> source;
        // The kind is a template argument, so each instantiation builds one reader and is itself a
        // plain function that fits the target table.
        if constexpr (kind == Kind::Mp4) source = std::make_unique<CMp4Reader>(file, length, ok);
        else if constexpr (kind == Kind::Ogg) source = std::make_unique<COggReader>(file, length, ok);
        else source = std::make_unique<CFlacReader>(file, length, ok);
        if (!ok) return;
        Fuzz_DriveMediaSource(std::move(source), flags);
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
}

// Puts the flags byte that RunReader strips in front of the file. When ffmpeg gave nothing no seed
// is added, as it would be a lone flags byte.
void AddSeed(std::vector<std::string>& out, char flags, const std::string& file)
{
    if (!file.empty()) out.push_back(std::string(1, flags) + file);
}

// Half a second at 10 pictures a second makes five 32x32 frames, beside a tone of the same length.
const char* kBoth = "-f lavfi -i testsrc=size=32x32:rate=10:duration=0.5 -f lavfi -i sine=frequency=440:duration=0.5";

void Mp4ReaderSeeds(std::vector<std::string>& out)
{
    // The trailing space matters: the next option is appended directly.
    const std::string tagged = "-metadata artist=Ann -metadata title=Seed -metadata tmpo=120 ";
    const std::string h264 = Ffmpeg(kBoth, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 1 -b:a 32k " + tagged + "-f mp4", "mp4");
    // One file serves three paths: audio straight through (0), video (1) and video with the seek
    // (3).
    AddSeed(out, 0, h264);
    AddSeed(out, 1, h264);
    AddSeed(out, 3, h264);
    AddSeed(out, 1, Ffmpeg(kBoth, "-c:v mpeg4 -c:a pcm_s16le -ar 8000 -ac 1 -f mov", "mov"));
    AddSeed(out, 2, Ffmpeg("-f lavfi -i sine=duration=0.5", "-c:a alac -ar 22050 -f ipod", "m4a"));
}

void OggSeeds(std::vector<std::string>& out)
{
    const std::string vorbis = Ffmpeg("-f lavfi -i sine=frequency=440:duration=1",
                                      "-c:a libvorbis -ac 2 -ar 22050 -metadata ARTIST=Ann -metadata BeatsPerMinute=128 -f ogg", "ogg");
    AddSeed(out, 0, vorbis);
    AddSeed(out, 2, vorbis);
    // Here a Theora stream lies beside the Vorbis one, and the flags still ask for audio.
    AddSeed(out, 2, Ffmpeg(kBoth, "-map 0:v -map 1:a -c:v libtheora -c:a libvorbis -ar 22050 -f ogg", "ogg"));
}

void FlacSeeds(std::vector<std::string>& out)
{
    const char* sine = "-f lavfi -i sine=frequency=440:duration=0.5";
    // About 11025 samples in blocks of 1024 make some eleven FLAC frames, so there are several to
    // seek among.
    const std::string flac16 = Ffmpeg(sine, "-c:a flac -ac 2 -ar 22050 -frame_size 1024 -metadata ARTIST=Ann -f flac", "flac");
    AddSeed(out, 0, flac16);
    AddSeed(out, 2, flac16);
    AddSeed(out, 2, Ffmpeg(sine, "-c:a flac -sample_fmt s32 -ac 1 -ar 8000 -f flac", "flac"));
}

// A Windows Media profile document as the writer reads it from the resource library.
void RunWmProfile(const uint8_t* data, size_t size)
{
    WmProfile profile;
    if (!WmProfile_Parse(data, size, profile)) return;
    for (const WmStreamConfig& s : profile.streams) {
        // The volatile sum keeps the compiler from dropping the reads of the parsed fields.
        volatile size_t bytes = s.codecData.size() + s.name.size() + s.subtype.size() + s.compression.size();
        (void)bytes;
    }
}

void WmProfileSeeds(std::vector<std::string>& out)
{
    // The numbers agree with each other: 16002 bytes a second is 128016 bits, and format tag 353
    // is 0x161, as in the subtype.
    const std::string audio =
        "<profile version=\"589824\" storageformat=\"1\" name=\"Audio Only\" description=\"Streams: 1 audio\">"
        "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" streamname=\"Audio1\" "
        "bitrate=\"128016\" bufferwindow=\"3000\"><wmmediatype subtype=\"{00000161-0000-0010-8000-00AA00389B71}\" "
        "bfixedsizesamples=\"1\"><waveformatex wFormatTag=\"353\" nChannels=\"2\" nSamplesPerSec=\"44100\" "
        "nAvgBytesPerSec=\"16002\" nBlockAlign=\"5945\" wBitsPerSample=\"16\" codecdata=\"008800000F00E55C0000\"/>"
        "</wmmediatype></streamconfig></profile>";
    // Unlike the audio document, this one has an empty name, no storageformat and a subtype that
    // is no GUID.
    const std::string video =
        "<profile version=\"589824\" name=\"\" description=\"Streams: 1 video\"><streamconfig "
        "majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" bitrate=\"3000000\">"
        "<videomediaprops maxkeyframespacing=\"80000000\" quality=\"100\"/><wmmediatype subtype=\"x\">"
        "<videoinfoheader avgtimeperframe=\"333333\"><rcsource left=\"0\" top=\"0\" right=\"320\" bottom=\"240\"/>"
        "<bitmapinfoheader biwidth=\"320\" biheight=\"240\" bibitcount=\"24\" bicompression=\"WMV3\"/>"
        "</videoinfoheader></wmmediatype></streamconfig></profile>";
    out.push_back(audio);
    // The resources are UTF-16 with a byte order mark.
    std::string wide = "\xFF\xFE";
    // The low byte comes first, as the mark FF FE announces: '<' becomes 3C 00. This widening
    // holds only because the text is ASCII.
    for (char c : video) wide += std::string{c, '\0'};
    out.push_back(wide);
}

}  // namespace

// Takes over the source and catches nothing, so exceptions from opening or reading reach the
// caller, as RunReader expects.
void Fuzz_DriveMediaSource(std::unique_ptr<CMediaSource> source, uint8_t flags)
{
    // Bounds the work on a long file. With bit 1 set, the seek comes before read 12, counted from
    // 0, if the reader lasts that long.
    constexpr int kMaxReads = 24;
    bool readerOk = false;
    CMediaReader reader(std::move(source), readerOk);
    if (!readerOk) return;
    const bool wantVideo = flags & 1;
    // Only the chosen kind is opened, and the read loop needs it open; a file without such a
    // stream simply ends the run.
    if (wantVideo ? !reader.OpenVideo(CPointV(-1, 0), 0, kPixelRgb32) : !reader.OpenAudio()) return;
    Fuzz_ReadOpened(reader, wantVideo, flags & 2, kMaxReads);
}

// The regression test looks targets up by these names and uses them as reproducer folder names, so
// a renamed target needs its folder and list entries renamed too.
const FuzzTarget kFuzzWmProfileTarget{"wmprofile", RunWmProfile, WmProfileSeeds};
const FuzzTarget kFuzzMp4TagsTarget{"mp4tags", RunMp4Tags, Mp4TagsSeeds};
const FuzzTarget kFuzzMp4ReaderTarget{"mp4reader", RunReader<Kind::Mp4>, Mp4ReaderSeeds};
const FuzzTarget kFuzzOggTarget{"ogg", RunReader<Kind::Ogg>, OggSeeds};
const FuzzTarget kFuzzFlacTarget{"flac", RunReader<Kind::Flac>, FlacSeeds};

}  // namespace velmor
