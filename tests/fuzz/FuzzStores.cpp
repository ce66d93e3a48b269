// Targets of pictures, the analysis stores and records, the audio cache summary, dialog
// templates and scripts, and the small system records (network-scan pipe, mount table,
// application options).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "FuzzSeeds.h"
#include "analysis/AudioSummary.h"
#include "analysis/BeatGrid.h"
#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/MediaThumb.h"
#include "analysis/ParsingMonitor.h"
#include "analysis/SapStore.h"
#include "analysis/SoloMarks.h"
#include "analysis/TempoAnalyzer.h"
#include "analysis/VideoCache.h"
#include "analysis/WavePeaks.h"
#include "browser/monitor/NetScanPipe.h"
#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/StreamAdapters.h"
#include "media/MediaSource.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"
#include "platform/codec/JpegCodec.h"
#include "platform/draw/DrawPicture.h"
#include "platform/fs/Mounts.h"
#include "platform/resources/script/DialogScript.h"
#include "platform/resources/script/MenuScript.h"
#include "platform/window/WinMenu.h"
#include "shell/appopts/AppOpts.h"
#include "shell/picture/PictureBitmap.h"
#include "shell/picture/PictureLayout.h"
#include "toolkit/DlgResParser.h"

namespace velmor {
namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file. PictureSeeds
// skips both, so no seed consists of a mode byte alone because of a failed read.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- pictures ----------------------------------------------------------------------------

// Frames read whole only up to this many pixels; the decoders' own limit is far above.
constexpr int64_t kMaxFramePixels = int64_t(1) << 22;

// The first byte: 0 the picture from a memory stream with its first and last frame,
// 1 the drawing layer's decode, 2 the declared layout and the TIFF facts, 3 the JPEG
// codec's header and decompression.
void RunPicture(const uint8_t* data, size_t size)
{
    // Each target of this file that picks a mode by its first byte needs that byte to be there. An
    // input of one byte is still run, with an empty rest.
    if (size < 1) return;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    std::vector<uint8_t> pixels;
    // Gives a zeroed pixel buffer, or null when a side is not positive or the picture has more
    // than 4194304 pixels (2048 x 2048). The product is taken in 64 bits because two 32-bit sides
    // can overflow. All calls share one vector, so a pointer is good only until the next call.
    auto room = [&](int32_t w, int32_t h, int32_t bytesPerPixel) -> void* {
        if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxFramePixels) return nullptr;
        pixels.assign(size_t(w) * size_t(h) * size_t(bytesPerPixel), 0);
        return pixels.data();
    };
    try {
        // The remainder maps every byte value to a mode. Adding a case changes the divisor and
        // with it the meaning of stored inputs: byte 4 means mode 0 now, but would pick a fifth
        // case.
        switch (data[0] % 4) {
        case 0: {
            // The copy is declared before the stream and the picture, so it is destroyed after
            // both and the bytes they read from stay valid for their whole life.
            std::vector<uint8_t> copy(bytes.begin(), bytes.end());
            CMemIStream stream(copy.data(), int32_t(copy.size()));
            CPictureBitmap picture;
            GIDX_BitmapFromStream(stream, picture);
            GIDX_GetPixelFormatBits(picture);
            const int32_t w = picture.GetWidth(), h = picture.GetHeight();
            // A small file can declare a huge picture, so the full bitmap is made only under the
            // pixel limit. The size getters above run in either case.
            if (int64_t(w) * h <= kMaxFramePixels) picture.GetBitmap();
            // With a single frame both indexes are 0 and the frame is read twice; a picture
            // reporting no frames is asked for index -1. Rows are packed at w * 4 bytes, which
            // cannot overflow: room() allows at most 2^22 pixels, so the row is at most 2^24
            // bytes.
            for (int32_t index : {0, picture.GetFrameCount() - 1})
                if (void* out = room(w, h, 4)) picture.ReadFrame(index, out, w * 4, 32);
            break;
        }
        case 1: {
            // Null means the bytes were refused. A picture that was decoded belongs to this case
            // and has to go back through DrawPicture_Delete.
            DrawPicture* picture = DrawPicture_Decode(bytes);
            if (!picture) break;
            const DrawPoint sizeOf = DrawPicture_GetSize(picture);
            DrawPicture_GetText(picture, "Comment");
            if (int64_t(sizeOf.x) * sizeOf.y <= kMaxFramePixels) DrawPicture_GetBitmap(picture);
            // Reads only the last frame, at three bytes a pixel with no padding between rows. The
            // original bytes are passed again beside the decoded picture, so they have to stay
            // unchanged until the frame is read.
            if (void* out = room(sizeOf.x, sizeOf.y, 3))
                DrawPicture_ReadFrame(picture, bytes, DrawPicture_GetFrameCount(picture) - 1, out, sizeOf.x * 3, 24);
            DrawPicture_Delete(picture);
            break;
        }
        case 2: {
            // The results are dropped, since this mode only checks that the readers cope with the
            // bytes. The TIFF reader is run whatever kind was sniffed, so it also meets files that
            // are not TIFF.
            PictureLayout_Read(bytes, DrawPicture_Sniff(bytes));
            TiffFacts facts;
            PictureLayout_ReadTiff(bytes, facts);
            break;
        }
        case 3: {
            JpegInfo info;
            // The header alone gives the size the buffer is made for. The decompression is told
            // the same width and height, so that its output matches what room() handed out.
            if (!Jpeg_ReadInfo(bytes, info)) break;
            // Each depth sets its own buffer and row size: 24 bits gives 3 bytes a pixel, 32 bits
            // gives 4. A picture 100 wide has rows of 300 and then 400 bytes.
            for (int32_t bits : {24, 32})
                if (void* out = room(info.width, info.height, bits / 8))
                    Jpeg_Decompress(bytes, out, info.width * (bits / 8), info.width, info.height, bits);
            break;
        }
        }
    } catch (const std::bad_alloc&) {
    }
}

// Has the ffmpeg program draw a test picture into a scratch file, reads it back and deletes it.
// The extension matters, as ffmpeg picks the output format from it when the options name none.
// Source and options go into the shell command unquoted, so they must stay plain constants such as
// those in PictureSeeds.
std::string FfmpegPicture(const char* source, const char* options, const char* extension)
{
    const std::string path = Fuzz_ScratchPath(std::string("fuzz-seed.") + extension);
    const std::string command = std::string("ffmpeg -v quiet -nostdin -y -f lavfi -i ") + source + " " + options + " '" +
                                path + "' >/dev/null 2>&1";
    // A missing program or an encoder it was built without ends here with an empty string. The
    // corpus then lacks that picture, but the other seeds are still made.
    if (std::system(command.c_str()) != 0) return {};
    std::string bytes = ReadWhole(path);
    std::remove(path.c_str());
    return bytes;
}

void PictureSeeds(std::vector<std::string>& out)
{
    // The still source gives one frame. The moving one gives 5 frames a second for 0.6 seconds, so
    // 3 frames, which makes the first and last frame of the GIF differ in index (0 and 2).
    const char* still = "testsrc=size=24x16:rate=1:duration=1";
    const char* moving = "testsrc=size=16x12:rate=5:duration=0.6";
    struct Picture {
        const char* source;
        const char* options;
        const char* extension;
    };
    const Picture pictures[] = {
        {still, "-frames:v 1 -pix_fmt rgba", "png"},
        {still, "-frames:v 1 -pix_fmt pal8", "png"},
        {still, "-frames:v 1 -pix_fmt yuvj420p", "jpg"},
        {still, "-frames:v 1 -pix_fmt gray", "jpg"},
        {still, "-frames:v 1", "bmp"},
        {still, "-frames:v 1 -pix_fmt pal8", "bmp"},
        {still, "-frames:v 1 -compression_algo lzw", "tiff"},
        {still, "-frames:v 1 -pix_fmt gray", "tiff"},
        {moving, "-f gif", "gif"},
        {still, "-frames:v 1", "ico"},
    };
    for (const Picture& p : pictures) {
        const std::string bytes = FfmpegPicture(p.source, p.options, p.extension);
        if (bytes.empty()) continue;
        // Every picture is stored once for each mode, so a PNG also reaches the JPEG codec and the
        // TIFF reader as a file they should turn down. The bound 4 goes with the divisor in
        // RunPicture.
        for (char mode = 0; mode < 4; ++mode) out.push_back(std::string(1, mode) + bytes);
    }
    // The codec layer's own files, three and four components.
    std::vector<uint8_t> bgra(20 * 12 * 4);
    // The byte wraps at 256, which gives a pattern with changing values in each channel instead of
    // a flat area.
    for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(i * 7);
    // Both depths read the same 960-byte buffer. A row is 20 * 24 / 8 = 60 bytes or 20 * 32 / 8 =
    // 80 bytes, so 12 rows take 720 bytes or all 960. The seeds carry mode 3 only, the one that
    // calls the codec directly.
    for (int32_t bits : {24, 32}) {
        std::vector<uint8_t> file;
        if (Jpeg_Compress(JpegPicture{bgra.data(), 20, 12, 20 * bits / 8, bits, true}, 90, file))
            out.push_back(std::string(1, '\3') + std::string(file.begin(), file.end()));
    }
}

// ---- analysis stores and records ---------------------------------------------------------

template <class Record>
void LoadAndStore(CBinArchive& in)
{
    auto record = std::make_unique<Record>();
    // The archive's open mode decides the direction of Serialize: the first call fills the record
    // from the input, the second writes the same record out. When the first throws, the second is
    // skipped, the record is freed and RunAnalysis catches the exception.
    record->Serialize(in);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    record->Serialize(out);
}

// The first byte: the signature file image, the analysis map, a progress record, then
// the analysis records read from an archive and stored again (beat grid, tempo analysis,
// wave peaks, solo marks).
void RunAnalysis(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const uint8_t* rest = data + 1;
    const size_t length = size - 1;
    CBinArchive in;
    // Opened for every mode, though only modes 3 to 6 read through it. Modes 0 to 2 parse the raw
    // bytes at rest instead.
    in.OpenMemoryRead(rest, length);
    try {
        switch (data[0] % 7) {
        case 0: {
            std::vector<FileSigEntry> entries;
            FileSig_ParseImage(rest, length, entries);
            break;
        }
        case 1: {
            std::vector<SapMapEntry> entries;
            Sap_ParseMap(rest, length, entries);
            break;
        }
        case 2: {
            ProgressRecord record;
            ProgressRecord_Decode(rest, length, record);
            break;
        }
        case 3: LoadAndStore<CBeatGrid>(in); break;
        case 4: LoadAndStore<CTempoAnalyzer>(in); break;
        case 5: LoadAndStore<CWavePeaks>(in); break;
        case 6: {
            std::unique_ptr<CSoloMarks> marks;
            // Load works in both directions. Here it reads and may leave the pointer null, which
            // is why the marks are tested before use; with the archive opened for writing below,
            // the same function stores them.
            CSoloMarks::Load(in, marks);
            if (marks) {
                // The search runs on marks taken from the input, so it meets positions and counts
                // that no analysis would have produced. Its result is not needed.
                marks->FindNearest(true, 4096);
                CBinArchive out;
                out.OpenMemoryWrite(0);
                CSoloMarks::Load(out, marks);
            }
            break;
        }
        }
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
}

void AnalysisSeeds(std::vector<std::string>& out)
{
    {
        // Room for the header only. The entries are encoded through the vector itself, not at
        // fixed places, as their paths differ in length; one of them also holds a character
        // outside ASCII.
        std::vector<uint8_t> image(16);
        FileSig_EncodeHeader(2, image.data());
        for (int i = 0; i < 2; ++i) {
            FileSigEntry entry;
            entry.path = CStr(i ? u"/music/b \u00e9.mp3" : u"/music/a.wav");
            entry.sig = MediaSig{0x1234u + uint32_t(i), 0x5678, 0x9abc, 1000000, 133000000000000000ull};
            entry.creationTime = 133000000000000000ull;
            entry.lastUsed = 1700000000;
            FileSig_EncodeEntry(entry, image);
        }
        out.push_back(std::string(1, '\0') + std::string(image.begin(), image.end()));
    }
    {
        // Unlike the signature image, this map has entries of a fixed size, so the whole buffer is
        // made at once. Entry i starts at 16 + i * kSapEntryBytes, and the number of entries in
        // this size, in the header call and in the loop has to agree.
        std::vector<uint8_t> map(16 + 2 * kSapEntryBytes);
        Sap_EncodeHeader(2, kSapOldestVersion, map.data());
        for (int i = 0; i < 2; ++i) {
            SapMapEntry entry;
            entry.sig = MediaSig{0x4321u + uint32_t(i), 1, 2, 5000, 133000000000000000ull};
            // The second values in the slots are 0 and 128 for the first entry and 4096 and 4224
            // for the second, so no two slots of the seed share one.
            entry.slots[kSapMediaInfo] = SapSlot{120, uint64_t(i) * 4096};
            entry.slots[kSapThumbnail] = SapSlot{3000, uint64_t(i) * 4096 + 128};
            entry.lastUsed = 1700000000;
            Sap_EncodeEntry(entry, map.data() + 16 + size_t(i) * kSapEntryBytes);
        }
        out.push_back(std::string(1, '\1') + std::string(map.begin(), map.end()));
    }
    {
        ProgressRecord record;
        record.version = kSapOldestVersion;
        record.state = kRecordComplete;
        record.progress = 0.5f;
        uint8_t bytes[kProgressRecordSize];
        ProgressRecord_Encode(record, bytes);
        out.push_back(std::string(1, '\2') + std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    }
    // The numbers agree with each other at 44100 samples a second: 22050 samples are half a
    // second, which is 120 beats a minute, and 16 such beats fill the 8.0 seconds set as the
    // length.
    CBeatGrid grid;
    for (int i = 0; i < 16; ++i) grid.AddBeat(i * 22050);
    grid.SetLength(8.0);
    grid.MarkGrid(0, 120.0f);
    out.push_back(RecordSeed(3, grid));
    CTempoAnalyzer tempo;
    std::vector<int64_t> beats;
    for (int i = 0; i < 20; ++i) beats.push_back(int64_t(i) * 22050);
    // Twenty beats half a second apart, with a total of 441000 samples, which is 10 seconds at
    // 44100.
    tempo.TakeBeats(beats, 2, 120.0f, 20 * 22050);
    out.push_back(RecordSeed(4, tempo));
    CWavePeaks peaks;
    std::vector<uint8_t> pcm(CWavePeaks::kRecordBytes * 40);
    // A sawtooth: the value climbs by 37/8 a byte and wraps about every 55 bytes, so the peaks
    // differ from record to record. The buffer holds exactly 40 whole records.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t((i * 37) >> 3);
    peaks.AddPcmBytes(pcm.data(), int64_t(pcm.size()));
    // The levels are built from the samples added before, so this comes after the last AddPcmBytes
    // and before the record is stored.
    peaks.BuildLevels();
    out.push_back(RecordSeed(5, peaks));
    std::unique_ptr<CSoloMarks> marks;
    // When the marks cannot be created the corpus simply has no seed for mode 6.
    if (CSoloMarks::Create(marks, 44100)) {
        std::vector<int16_t> samples(44100 * 2);
        // One second of stereo. i / 2 is the frame, so the sign flips every 50 frames, a square
        // wave of 441 Hz. i / 20000 % 2 switches it: samples 0 to 19999 are silent, 20000 to 39999
        // sound, and so on. The product is unsigned, but the cast to 16 bits brings -8000 back.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i / 2 % 100 < 50 ? 8000 : -8000) * (i / 20000 % 2));
        // The first argument counts bytes, not samples: 88200 samples of two bytes are 176400.
        marks->AddSamples(int64_t(samples.size() * 2), samples.data());
        marks->Finish();
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        // The archive is open for writing, so this call stores the marks, in the form that mode 6
        // of RunAnalysis loads.
        CSoloMarks::Load(archive, marks);
        out.push_back(std::string(1, '\6') + StoredBytes(archive));
    }
}

// ---- per-media records ----------------------------------------------------------------------

// Stream descriptions as an opened file gives them, for the seeds.
class CStreamFactsSeed final : public CMediaSource {
public:
    // Nothing can be opened or read through this source. It only carries the formats and tags put
    // in with the setters, for FillFromReader to take over.
    CStreamFactsSeed() : CMediaSource(CStr(), 0) {}
    bool CanOpenStream(int32_t) const override { return false; }
    bool Seek(double) override { return false; }
    bool OpenStream(const StreamRequest&) override { return false; }
    bool CloseStream() override { return true; }
    CAudioBuffer* ReadAudio() override { return nullptr; }
    bool ReadVideo(CSampleRequest&) override { return false; }
    bool HasFrameDelay() const override { return false; }
};

// A record with no file behind it: the store does not run here, so it starts empty.
CMediaFile* NewRecord() { return new CMediaFile(MediaSig{7, 7, 7, 4096, 133000000000000000ull}, CStr()); }

// The first byte: 0 the information record as the store gives it back, read and stored
// again with everything derived from it; 1 the thumbnail record; 2 the values a mix
// document carries for the media.
void RunMediaRecord(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const uint8_t* rest = data + 1;
    const size_t length = size - 1;
    try {
        switch (data[0] % 3) {
        case 0: {
            CMediaFile* media = NewRecord();
            // The getters run only on a record that loaded. They compute sizes, durations and
            // texts from values of the input, and their results are dropped, because what counts
            // is that odd values do no harm on the way.
            if (media->LoadRecordBytes(rest, length)) {
                media->GetDisplaySize(true);
                media->GetDisplayAspect();
                media->GetEffectiveDuration();
                media->GetSizeText();
                media->GetDateText();
                media->GetDurationText();
                media->GetBpmText();
                CBinArchive out;
                out.OpenMemoryWrite(0);
                media->SerializeRecord(out);
            }
            // The record is reference counted and NewRecord hands over one reference, which is
            // given back whether the load worked or not.
            media->Release();
            break;
        }
        case 1:
            // Null means the thumbnail was refused. The turned picture carries a reference apart
            // from its source and may be null too, so each is released on its own.
            if (CVideoBuffer* picture = MediaThumb_Decode(rest, length)) {
                if (CVideoBuffer* turned = picture->GetOrientedRGB32(1)) turned->Release();
                picture->Release();
            }
            break;
        case 2: {
            CMediaFile* media = NewRecord();
            CBinArchive in;
            in.OpenMemoryRead(rest, length);
            // With an archive opened for reading this fills the settings, and its result says
            // whether they were accepted. MediaRecordSeeds calls the same function on a write
            // archive to store them.
            if (media->SerializeSettings(in)) {
                media->GetDisplaySize(true);
                media->GetBpm();
            }
            media->Release();
            break;
        }
        }
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
}

void MediaRecordSeeds(std::vector<std::string>& out)
{
    CMediaFile* media = NewRecord();
    CStreamFactsSeed facts;
    CAudioFormat audio;
    // The values fit together: 16 bits * 2 channels * 44100 samples a second is 1411200 bits a
    // second.
    audio.Set(16, 2, 44100, 1411200, 12.5);
    CVideoFormat video;
    video.Set(CPointV(320, 240), 25.0f, 0, 24, 1, 12.0);
    video.SetAspect(16, 15);
    CMediaTags tags;
    tags.SetTitle(CStr(u"Seed"));
    tags.SetTempo(500.0f);
    tags.SetBeatCount(250, 120.0);
    facts.SetAudioFormat(audio);
    facts.SetVideoFormat(video);
    facts.SetTags(tags);
    // Takes what the source holds at this moment, so formats and tags have to be set before. The
    // user's own values come after it, so that the fill cannot replace them and both seeds carry
    // them.
    media->FillFromReader(facts);
    media->SetUserBpm(99.0f);
    media->SetOrientation(1);
    media->SetPreviewVolume(40);
    CBinArchive record;
    record.OpenMemoryWrite(0);
    media->SerializeRecord(record);
    out.push_back(std::string(1, '\0') + StoredBytes(record));
    // A second archive of the same media, as mode 2 reads the settings alone and mode 0 the whole
    // record.
    CBinArchive settings;
    settings.OpenMemoryWrite(0);
    media->SerializeSettings(settings);
    out.push_back(std::string(1, '\2') + StoredBytes(settings));
    media->Release();
    for (int32_t format : {kPixelRgb24, kPixelRgb32}) {
        CVideoBuffer* picture = MemMgr_GetVideoBuffer(CPointV(40, 30), format);
        // Each row is filled over its full pitch, padding included, so the encoder gets no
        // uninitialised bytes whatever the row length of the format is.
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < picture->GetPitch(0); ++x) picture->GetPlane(0)[y * picture->GetPitch(0) + x] = uint8_t(x * 5 + y * 3);
        // Encoding may give null, and then this format has no seed. Only the valid part of the
        // buffer is copied, and the buffer is released once its bytes are in the string.
        if (CXBuffer* thumb = MediaThumb_Encode(*picture)) {
            out.push_back(std::string(1, '\1') +
                          std::string(reinterpret_cast<const char*>(thumb->GetValidData()), size_t(thumb->GetLength())));
            thumb->Release();
        }
        picture->Release();
    }
}

// ---- dialog templates and scripts --------------------------------------------------------

// The first byte: even the rest as template bytes, odd as a dialog script, compiled and
// its template parsed.
void RunDialog(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    try {
        DlgResRow row;
        if (data[0] % 2 == 0) {
            // Bare template bytes name no id to this code, so a fixed one is passed, the same 601
            // that the seed script declares. The script branch uses the id the compiler found.
            DlgRes_ParseBytes(bytes, 601, row);
        } else {
            uint32_t id = 0;
            std::vector<uint8_t> compiled;
            std::string error;
            // A script that does not compile ends here and its error text is dropped. One that
            // does goes through the same parser as mode 0, which checks the compiler's output as
            // well.
            if (DlgScript_Compile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), id, compiled,
                                  error))
                DlgRes_ParseBytes(compiled, int32_t(id), row);
        }
    } catch (const std::bad_alloc&) {
    }
}

// Covers the variants of a control line: class by number or by name, a title that is text or the
// number 5000, an id of -1, a negative position, one and two optional values at the end, a data
// block with a number and a string, and a comment after the values.
constexpr const char* kDialogScript = R"(601 DIALOGEX 10, 20, 200, 120
STYLE 0x80880040
EXSTYLE 0x00000100
CAPTION "Seed"
FONT 9, "MS Shell Dlg", 700, 1, 0x1
BEGIN
    CONTROL "Grp", 1000, 0x80, 0x7, 5, 5, 100, 50
    CONTROL "Tx", -1, 0x82, 0x0, 10, 15, 40, 8, 0x4
    CONTROL 5000, 1002, 0x82, 0x3, 60, 15, 16, 16
    CONTROL "Track bar", 1003, "MSCTLS_TRACKBAR32", 0x50010000, 10, 70, 90, 12, 0x200, 77
    CONTROL "Data", 1004, 0x80, 0x0, 110, 70, 40, 14
    BEGIN
        0x1234, "abc"
    END
    CONTROL "E", 1005, 0x81, 0x80, -4, 90, 40, 12 // a comment
END
)";

void DialogSeeds(std::vector<std::string>& out)
{
    out.push_back(std::string(1, '\1') + kDialogScript);
    uint32_t id = 0;
    std::vector<uint8_t> compiled;
    std::string error;
    // The compiled form of the same script becomes the seed for mode 0, so the parser starts from
    // a valid template. If the script stops compiling, that seed is missing without a message.
    if (DlgScript_Compile(kDialogScript, id, compiled, error))
        out.push_back(std::string(1, '\0') + std::string(compiled.begin(), compiled.end()));
}

// The first byte: a menu template as a resource library carries it, or a menu script
// compiled as the resource packer does and then loaded.
void RunMenu(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    // This view is pointed at the compiled bytes in script mode. The vector behind them is
    // therefore declared at function level and not inside the branch, as it has to live until the
    // menu is loaded.
    std::span<const uint8_t> bytes(data + 1, size - 1);
    std::vector<uint8_t> compiled;
    try {
        if (data[0] % 2 == 1) {
            uint32_t id = 0;
            std::string error;
            if (!MenuScript_Compile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), id,
                                    compiled, error))
                return;
            bytes = compiled;
        }
        // A null handle means the template was refused. A loaded menu belongs to the caller and is
        // destroyed at once, which also walks its nested popups.
        if (const MenuHandle menu = Menu_LoadTemplate(bytes)) Menu_Destroy(menu);
    } catch (const std::bad_alloc&) {
    }
}

// Mixes BEGIN and END with braces, nests one popup in another and gives attributes with and
// without a comma before them. In a raw string the \t stays a backslash and a letter, so the
// script compiler has to handle the escape.
constexpr const char* kMenuScript = R"(702 MENU
BEGIN
    MENUITEM "&Cut\tCtrl+X", 40006
    MENUITEM SEPARATOR
    POPUP "&More", GRAYED
    {
        MENUITEM "Checked", 41, CHECKED
        POPUP "Deeper"
        BEGIN
            MENUITEM "Last", 42 MENUBREAK
        END
    }
END
)";

void MenuSeeds(std::vector<std::string>& out)
{
    out.push_back(std::string(1, '\1') + kMenuScript);
    uint32_t id = 0;
    std::vector<uint8_t> compiled;
    std::string error;
    // Script and compiled template are stored under different first bytes, 1 and 0, so both ways
    // through RunMenu start from valid input.
    if (MenuScript_Compile(kMenuScript, id, compiled, error))
        out.push_back(std::string(1, '\0') + std::string(compiled.begin(), compiled.end()));
}

// ---- system records ----------------------------------------------------------------------

// The first byte: the network-scan pipe's records one after another as its reader takes
// them, a mount table, or the application options' record loaded and stored again.
void RunSystem(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const uint8_t* rest = data + 1;
    const size_t length = size - 1;
    try {
        switch (data[0] % 3) {
        case 0: {
            // Walks the records by the length the parser reports, handing it only the bytes still
            // left. Any result other than a whole record ends the walk, so a cut-off tail is no
            // failure.
            for (size_t at = 0; at < length;) {
                NetScanRecord record;
                size_t used = 0;
                if (NetScanPipe_ParseRecord(rest + at, length - at, record, used) != NetScanParse::Record) break;
                // A length of 0 would keep the loop on the same record for ever, and one beyond
                // the rest would make length - at wrap round to a huge value on the next turn.
                if (used == 0 || used > length - at) std::abort();  // a record is taken from the bytes given
                at += used;
            }
            break;
        }
        case 1: Mount_ParseInfo(std::string_view(reinterpret_cast<const char*>(rest), length)); break;
        case 2: {
            CBinArchive in;
            in.OpenMemoryRead(rest, length);
            // The function takes nothing but the archive, so the options it loads are held outside
            // this code and outlast the call. The second call stores what the first left there,
            // and is skipped when the load throws.
            AppOpts_Serialize(in);
            CBinArchive again;
            again.OpenMemoryWrite(0);
            AppOpts_Serialize(again);
            break;
        }
        }
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
}

void SystemSeeds(std::vector<std::string>& out)
{
    std::vector<uint8_t> records;
    // Two records with the same strings and different types are put one behind the other, so that
    // the loop in RunSystem goes round more than once.
    for (uint8_t type : {1, 2}) {
        std::vector<uint8_t> one;
        if (NetScanPipe_EncodeRecord(type, CStr(u"\\\\nas\\music"), CStr(u"Music \u00e9"), CStr(u"Network"), one))
            records.insert(records.end(), one.begin(), one.end());
    }
    out.push_back(std::string(1, '\0') + std::string(records.begin(), records.end()));
    // Lines in the form of Linux mountinfo. The first has an optional field before the lone dash,
    // the others none. The doubled backslash puts \040 into the text, the octal escape for a
    // space, so the second mount point is "/mnt/my music".
    out.push_back(std::string(1, '\1') +
                  "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "40 22 0:35 / /mnt/my\\040music rw - cifs //nas/music rw,vers=3.0\n"
                  "41 22 0:36 /export /mnt/nfs rw - nfs4 nas:/export rw\n"
                  "42 22 0:37 / /home/u/remote rw,nosuid - fuse.sshfs u@host:/ rw\n");
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    // Stores the options as they stand when the seeds are made.
    AppOpts_Serialize(archive);
    out.push_back(std::string(1, '\2') + StoredBytes(archive));
}

// ---- the audio cache summary ---------------------------------------------------------------

// The first byte: 0 the bytes as the cache loader reads them from a ".~askm" file, 1 the
// same with a matching CRC trailer appended, so that inputs reach the records. What loads
// is stored again and must load the same.
void RunAudioCache(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // Only bit 0 counts, so any odd first byte seals the rest. Unsealed inputs test the CRC check
    // itself, which random changes to a stored file would hardly ever pass.
    if ((data[0] & 1) && !SealedBytes(bytes)) return;
    CAudioSummary summary;
    // A summary that parses but is older than the first usable version is left alone too, as the
    // round trip below is only asked of versions in use.
    if (!AudioSummary_Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), summary) ||
        summary.version < kAudioSummaryFirstUsable)
        return;
    CBinArchive out;
    out.OpenMemoryWrite(0);
    try {
        // The flag and time that were read are passed back in, so that the new file describes the
        // same media. A refusal to store ends the run quietly; only a stored summary that does not
        // load is a failure.
        summary.Store(out, summary.dataFlag, summary.dataTime);
    } catch (const CExcptFile&) {
        return;
    }
    CAudioSummary again;
    // The comparison covers the number of seek entries and of base peaks, not their values.
    if (!AudioSummary_Parse(out.GetBuffer(), size_t(out.GetLength()), again) ||
        again.seekIndex.size() != summary.seekIndex.size() || again.peaks.GetBase().size() != summary.peaks.GetBase().size())
        std::abort();
}

void AudioCacheSeeds(std::vector<std::string>& out)
{
    CAudioSummary summary;
    std::vector<uint8_t> pcm(CWavePeaks::kRecordBytes * 60);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t((i * 29) >> 2);
    summary.peaks.AddPcmBytes(pcm.data(), int64_t(pcm.size()));
    summary.peaks.BuildLevels();
    if (CSoloMarks::Create(summary.marks, 44100)) {
        std::vector<int16_t> samples(44100 * 2);
        // The pattern of the solo-marks seed with other numbers: the sign flips every 45 frames,
        // which is 490 Hz at 44100, and sound and silence change places every 15000 samples.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i / 2 % 90 < 45 ? 9000 : -9000) * (i / 15000 % 2));
        summary.marks->AddSamples(int64_t(samples.size() * 2), samples.data());
        summary.marks->Finish();
    }
    std::vector<int64_t> beats;
    for (int i = 0; i < 12; ++i) beats.push_back(int64_t(i) * 22050);
    summary.tempo->TakeBeats(beats, 1, 120.0f, 12 * 22050);
    // Eight pairs that both rise by 0.026 a step, the second value staying 0.05 ahead of the
    // first.
    for (int i = 0; i < 8; ++i) summary.seekIndex.push_back({i * 0.026, 0.05 + i * 0.026});
    for (int32_t flag : {1, 0}) {
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        summary.Store(archive, flag, 133000000000000000ull);
        const std::string stored = StoredBytes(archive);
        // A char added to a std::string puts one byte in front. A string literal "\0" would add
        // nothing, as it ends at its first zero.
        out.push_back('\0' + stored);
        // The last 4 bytes are the CRC trailer. They are cut off because RunAudioCache appends a
        // new one for an odd first byte, and would otherwise seal the old trailer in as data.
        out.push_back('\1' + stored.substr(0, stored.size() - 4));
    }
}

// Byte 0: bit 0 seals the rest with a CRC trailer. Bytes 1..4: the size of the proxy file
// the summary is checked against. Then the summary.
void RunVideoCache(const uint8_t* data, size_t size)
{
    if (size < 5) return;
    // Lowest byte first. Each byte is widened before the shift, so a high fourth byte cannot turn
    // the size negative and the range is 0 to 4294967295.
    const int64_t proxyBytes = int64_t(data[1]) | int64_t(data[2]) << 8 | int64_t(data[3]) << 16 | int64_t(data[4]) << 24;
    std::string bytes(reinterpret_cast<const char*>(data + 5), size - 5);
    if ((data[0] & 1) && !SealedBytes(bytes)) return;
    VideoSummary summary;
    // A refused summary is a normal result. Everything below holds the parser to what it accepted.
    if (!VideoSummary_Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), proxyBytes, summary)) return;
    // What the frame reader relies on: every entry fits the read buffer and the file.
    if (summary.largest <= 0 || summary.largest > proxyBytes) std::abort();
    // An entry may end exactly at the end of the proxy file, but not one byte later. Empty entries
    // are not allowed either.
    for (const VideoIndexEntry& entry : summary.index)
        if (entry.size <= 0 || entry.size > summary.largest || entry.offset < 0 || entry.offset + entry.size > proxyBytes)
            std::abort();
    CBinArchive out;
    out.OpenMemoryWrite(0);
    try {
        summary.Store(out);
    } catch (const CExcptFile&) {
        return;
    }
    VideoSummary again;
    // The same proxy size is used again, so a summary that was accepted once has to be accepted
    // after storing, with the same number of entries and the same largest size.
    if (!VideoSummary_Parse(out.GetBuffer(), size_t(out.GetLength()), proxyBytes, again) ||
        again.index.size() != summary.index.size() || again.largest != summary.largest)
        std::abort();
}

void VideoCacheSeeds(std::vector<std::string>& out)
{
    VideoSummary summary;
    PicSize_SetFloat(summary.size, 320.0f, 240.0f);
    summary.largest = 900;
    // Entry i starts at i * 900 and has 900 - 10 * i bytes, so the first one equals the largest
    // size exactly. The last starts at 4500, has 850 bytes and ends at 5350, inside the 5456 of
    // the proxy.
    for (int i = 0; i < 6; ++i) summary.index.push_back({int64_t(i) * 900, 900 - i * 10, i * 0.04, (i + 1) * 0.04});
    // The length is given because the text holds zero bytes and would end at the first of them.
    // The value is 0x1550, lowest byte first.
    const std::string proxy("\x50\x15\x00\x00", 4);  // 5456 bytes
    for (int32_t alpha : {0, 1}) {
        summary.alpha = alpha;
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        summary.Store(archive);
        const std::string stored = StoredBytes(archive);
        out.push_back('\0' + proxy + stored);
        // As with the audio cache, the trailer is removed for the mode that appends one.
        out.push_back('\1' + proxy + stored.substr(0, stored.size() - 4));
    }
    // Refused: an entry larger than the read buffer, one past the file's end, and a count
    // of 2^30 over a few entries' bytes.
    VideoSummary larger = summary;
    // The size becomes 901 while the largest stays 900. The entry starts at 1800 and ends at 2701,
    // well inside the file, so only the rule on the buffer size is broken.
    larger.index[2].size = larger.largest + 1;
    VideoSummary past = summary;
    // The entry has 850 bytes, so the offset becomes 4607 and the end 5457, one byte past the
    // file. Its size is still in range.
    past.index[5].offset = 5456 - past.index[5].size + 1;
    for (VideoSummary* bad : {&larger, &past}) {
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        // Stored with a matching trailer, so it is the check on the entries and not the CRC that
        // has to refuse the summary.
        bad->Store(archive);
        out.push_back('\0' + proxy + StoredBytes(archive));
    }
    CBinArchive counted;
    counted.OpenMemoryWrite(0);
    counted.WriteString(CStr(u"Video"));
    counted.WriteUInt(GetAppVersion());
    counted.WriteUInt64(0);
    PicSize_Serialize(counted, summary.size);
    counted.WriteInt(summary.largest);
    counted.WriteInt(0);
    // The count is written by hand, as an index of that length cannot be built in memory for a
    // seed. Only 32 bytes follow it, and the trailer is correct, so the parser gets as far as the
    // count and must not trust it when reserving room.
    counted.WriteInt(1 << 30);
    for (int i = 0; i < 4; ++i) counted.WriteInt64(0);
    counted.CrcTrailer();
    out.push_back('\0' + proxy + StoredBytes(counted));
}

// A still picture record of type 2: decoded, stored again and read back alike.
void RunStillPicture(const uint8_t* data, size_t size)
{
    // No mode byte here: the whole input is the record.
    CVideoBuffer* picture = StillRecord_Decode(std::span<const uint8_t>(data, size));
    if (!picture) return;
    StillHeader header;
    std::span<const uint8_t> jpeg;
    // Whatever decodes must also parse, and the picture has to agree with the header: the same
    // sides, and 32-bit pixels exactly when alpha is 1.
    if (!StillRecord_Parse(std::span<const uint8_t>(data, size), header, jpeg) || picture->GetWidth() != header.width ||
        picture->GetHeight() != header.height || picture->IsRGB32() != (header.alpha == 1))
        std::abort();
    std::vector<uint8_t> record;
    if (StillRecord_Build(*picture, record)) {
        CVideoBuffer* again = StillRecord_Decode(record);
        // Only the sides are compared. The picture goes through JPEG again, which is lossy, so
        // equal pixels cannot be asked for.
        if (!again || again->GetWidth() != header.width || again->GetHeight() != header.height) std::abort();
        again->Release();
    }
    picture->Release();
}

void StillPictureSeeds(std::vector<std::string>& out)
{
    for (int32_t format : {kPixelRgb24, kPixelRgb32}) {
        for (int32_t side : {4, 24}) {
            // The height is side * 3 / 4 + 1 in whole numbers, which gives pictures of 4 x 4 and
            // 24 x 19, each in both pixel formats.
            CVideoBuffer* frame = MemMgr_GetVideoBuffer(CPointV(side, side * 3 / 4 + 1), format);
            frame->Fill(0x3366CC, 128);
            std::vector<uint8_t> record;
            if (StillRecord_Build(*frame, record)) out.emplace_back(record.begin(), record.end());
            frame->Release();
        }
    }
}

}  // namespace

// The name is also the argument and the folder that fuzz_seeds uses, so renaming a target leaves
// its old corpus behind. A const object at namespace scope is private to its file unless declared
// extern before, so a new target needs such a declaration to be reached from outside.
const FuzzTarget kFuzzPictureTarget{"picture", RunPicture, PictureSeeds};
const FuzzTarget kFuzzAnalysisTarget{"analysis", RunAnalysis, AnalysisSeeds};
const FuzzTarget kFuzzAudioCacheTarget{"audiocache", RunAudioCache, AudioCacheSeeds};
const FuzzTarget kFuzzVideoCacheTarget{"videocache", RunVideoCache, VideoCacheSeeds};
const FuzzTarget kFuzzStillPictureTarget{"stillpicture", RunStillPicture, StillPictureSeeds};
const FuzzTarget kFuzzMediaRecordTarget{"mediarecord", RunMediaRecord, MediaRecordSeeds};
const FuzzTarget kFuzzDialogTarget{"dialog", RunDialog, DialogSeeds};
const FuzzTarget kFuzzSystemTarget{"system", RunSystem, SystemSeeds};
const FuzzTarget kFuzzMenuTarget{"menu", RunMenu, MenuSeeds};

}  // namespace velmor
