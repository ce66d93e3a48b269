// Fuzz targets of still pictures and the picture and screen-video codings: the EXIF
// reader, the still-image source and the decoders of ids 31 to 39 and 41.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "foundation/SysTimer.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/ExifReader.h"
#include "media/ImageSource.h"
#include "media/MemMgr.h"
#include "media/Mp4Parser.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"
#include "platform/codec/JpegCodec.h"

namespace velmor {
namespace {

struct XRelease {
    void operator()(CXBuffer* b) const { b->Release(); }
};
struct FrameRelease {
    void operator()(CVideoBuffer* f) const { f->Release(); }
};
using XRef = std::unique_ptr<CXBuffer, XRelease>;
using FrameRef = std::unique_ptr<CVideoBuffer, FrameRelease>;

std::string ScratchBase()
{
    return Fuzz_ScratchPath("fuzz-picture-seed");
}

std::string Ffmpeg(const std::string& arguments, const char* extension)
{
    const std::string path = ScratchBase() + "." + extension;
    const std::string command = "ffmpeg -v quiet -nostdin -y " + arguments + " '" + path + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::remove(path.c_str());
    return bytes;
}

std::string Be16(uint32_t v) { return std::string{char(v >> 8 & 0xFF), char(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v); }

// ---- EXIF ------------------------------------------------------------------------------

void RunExif(const uint8_t* data, size_t size)
{
    CExifReader reader;
    reader.Parse(data, uint32_t(std::min<size_t>(size, UINT32_MAX)));
    for (int32_t tag : {kExifTagMake, kExifTagModel, kExifTagSoftware, kExifTagArtist, kExifTagCopyright, 2, 37510})
        reader.GetTagText(tag);
    // The same bytes as the APP1 segment of a JPEG header.
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    const size_t length = std::min<size_t>(size, 0xFFFF - 8);
    jpeg[4] = uint8_t((length + 8) >> 8);
    jpeg[5] = uint8_t(length + 8);
    jpeg.insert(jpeg.end(), data, data + length);
    CStr text;
    Exif_JpegTagText(jpeg, kExifTagArtist, text);
}

void ExifSeeds(std::vector<std::string>& out)
{
    // Big-endian: IFD0 with Make (in the field), Artist (beyond it), an Exif IFD pointer
    // and a GPS IFD pointer; the Exif IFD holds Software, the GPS IFD a latitude.
    std::string b = "MM" + Be16(42) + Be32(8);
    b += Be16(4);
    b += Be16(kExifTagMake) + Be16(2) + Be32(4) + std::string("Cam", 4);
    b += Be16(kExifTagArtist) + Be16(2) + Be32(8) + Be32(62);
    b += Be16(34665) + Be16(4) + Be32(1) + Be32(70);
    b += Be16(34853) + Be16(4) + Be32(1) + Be32(88);
    b += Be32(0);
    b += std::string("Artist!", 8);
    b += Be16(1) + Be16(kExifTagSoftware) + Be16(7) + Be32(4) + std::string("abc", 4) + Be32(0);
    b += Be16(1) + Be16(2) + Be16(5) + Be32(3) + Be32(106) + Be32(0);
    b += Be32(51) + Be32(1) + Be32(30) + Be32(1) + Be32(1234) + Be32(100);
    out.push_back(b);
}

// ---- still pictures --------------------------------------------------------------------

void RunStillImage(const uint8_t* data, size_t size)
{
    if (size == 0 || size > INT32_MAX) return;
    std::vector<uint8_t> copy(data, data + size);
    XRef buffer(MemMgr_GetXBuffer(int32_t(size), copy.data()));
    bool ok = false;
    try {
        CImageSource source(buffer.get(), ok);
        if (!ok) return;
        source.GetVideoFormat();
        source.GetTags();
        FrameRef a(source.GetFrame(0, CPointV(0, 0)));
        FrameRef b(source.GetFrame(1, CPointV(17, 9)));
        FrameRef c(source.GetNextFrame(CPointV(0, 0)));
        FrameRef d(source.GetFrame(1, CPointV(5, 5)));
        source.GetProgress();
    } catch (const CExcptMemory&) {
        // A picture too large for a frame is refused.
    }
    // The program's periodic purge frees the frames returned to the pool; without it
    // every picture size ever seen would stay pooled. Run as if its time had come.
    MemMgr_PurgeIdle(SysTimer_GetSeconds() + 2 * kMemIdleSeconds, nullptr);
}

void StillImageSeeds(std::vector<std::string>& out)
{
    const std::string src = "-f lavfi -i testsrc2=s=24x16:d=1 -frames:v 1 ";
    for (auto [options, extension] : {std::pair{"", "png"}, {"-pix_fmt bgr24", "bmp"}, {"", "tif"}, {"", "jpg"}})
        if (std::string bytes = Ffmpeg(src + options, extension); !bytes.empty()) out.push_back(bytes);
    if (std::string gif = Ffmpeg("-f lavfi -i testsrc2=s=24x16:r=5:d=1 -frames:v 3", "gif"); !gif.empty())
        out.push_back(gif);
    // A JPEG of four components (CMYK) from the codec layer.
    std::vector<uint8_t> pixels(16 * 8 * 4, 0x80);
    std::vector<uint8_t> jpeg;
    if (Jpeg_Compress(JpegPicture{pixels.data(), 16, 8, 64, 32, true}, 75, jpeg))
        out.emplace_back(jpeg.begin(), jpeg.end());
}

// ---- screen-video codings --------------------------------------------------------------

constexpr int32_t kScreenIds[] = {kCodecIdQtRle, kCodecIdAppleBitmap, kCodecIdRaw,  kCodecIdQtPlanar,
                                  kCodecIdTiff,  kCodecIdPng,         kCodecIdTga,  kCodecIdTscc,
                                  kCodecIdCinepak, kCodecIdRpza};
constexpr int32_t kDepths[] = {1, 2, 4, 8, 16, 24, 32, 15};
constexpr size_t kScreenHead = 4;
constexpr int kMaxPackets = 64;

// Byte 0 picks the coding, 1 and 2 the size, 3 the depth (low bits) and the grey-scale
// flag (bit 7). Then packets, each behind its 16-bit big-endian length.
void RunScreenCodec(const uint8_t* data, size_t size)
{
    if (size < kScreenHead) return;
    const int32_t codecId = kScreenIds[data[0] % std::size(kScreenIds)];
    StreamInfo info;
    info.video.Set(CPointV(1 + data[1] % 96, 1 + data[2] % 96), 10.0f, 0, kDepths[data[3] % std::size(kDepths)],
                   kScanProgressive, 0.0);
    info.video.SetGreyScale(data[3] >> 7);
    std::unique_ptr<CDecoderAdapter> adapter(CreateDecoderAdapter(codecId));
    if (!adapter || !adapter->Init(info)) return;
    size_t at = kScreenHead;
    for (int n = 0; n < kMaxPackets && at + 2 <= size; ++n) {
        const size_t length = std::min<size_t>(size_t(data[at]) << 8 | data[at + 1], size - at - 2);
        at += 2;
        XRef packet(MemMgr_GetXBuffer(int32_t(std::max<size_t>(length, 1)), false));
        packet->SetData(data + at, int32_t(length));
        packet->SetTimes(n * 0.1, n * 0.1 + 0.1);
        at += length;
        adapter->PutInput(packet.get());
        CSampleRequest request(1, 100);
        if (n % 3 == 2) request.width = 7;  // a resized delivery now and then
        if (n % 3 == 2) request.height = 5;
        adapter->DecodeVideo(request);
    }
}

void ScreenCodecSeeds(std::vector<std::string>& out)
{
    struct Encoding {
        int index;  // in kScreenIds
        int depth;  // in kDepths
        const char* options;
    } encodings[] = {
        {0, 5, "-c:v qtrle -pix_fmt rgb24"}, {0, 4, "-c:v qtrle -pix_fmt rgb555be"}, {8, 5, "-c:v cinepak"},
        {9, 4, "-c:v rpza"}, {6, 6, "-c:v targa -pix_fmt bgra"}, {4, 5, "-c:v tiff -pix_fmt rgb24"},
        {5, 5, "-c:v png"}, {2, 5, "-c:v rawvideo -pix_fmt rgb24"},
    };
    for (const Encoding& e : encodings) {
        const std::string movie = Ffmpeg(std::string("-f lavfi -i testsrc2=s=24x16:r=10 -frames:v 3 ") + e.options, "mov");
        if (movie.empty()) continue;
        CFileStream stream;
        stream.InitOnBuffer(movie.data(), movie.size());
        CMp4Parser parser;
        if (parser.Open(&stream) != 0) continue;
        parser.SelectTracks(false, true);
        std::string seed{char(e.index), char(23), char(15), char(e.depth)};
        while (CXBuffer* sample = parser.ReadSample(0)) {
            seed += Be16(uint32_t(sample->GetLength()));
            seed.append(reinterpret_cast<const char*>(sample->GetValidData()), size_t(sample->GetLength()));
            sample->Release();
        }
        out.push_back(seed);
    }
}

}  // namespace

const FuzzTarget kFuzzExifTarget{"exif", RunExif, ExifSeeds};
const FuzzTarget kFuzzStillImageTarget{"stillimage", RunStillImage, StillImageSeeds};
const FuzzTarget kFuzzScreenCodecTarget{"screencodec", RunScreenCodec, ScreenCodecSeeds};

}  // namespace velmor
