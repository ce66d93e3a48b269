// Targets below the mix: the binary archive reader, the media information records, the
// decoder adapters' input join and the settings record load.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

#include "FuzzEntry.h"
#include "FuzzSeeds.h"
#include "analysis/BeatGrid.h"
#include "browser/mediadlg/MediaDlg.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/MediaTags.h"
#include "media/MemMgr.h"
#include "media/VideoFormat.h"
#include "media/XBuffer.h"
#include "shell/settings/Registry.h"

namespace velmor {
namespace {

// ---- archive ----------------------------------------------------------------------------

// The reader driven by the bytes themselves: an operation byte, then what it reads.
enum : uint8_t { kOpChunk, kOpString, kOpInt, kOpDouble, kOpEnd, kOpBytes, kOpCount };
constexpr int kMaxDepth = 16;
constexpr int kMaxSteps = 4096;

void ReadFields(CBinArchive& archive, int depth, int& steps)
{
    while (++steps < kMaxSteps) {
        switch (archive.ReadByte() % kOpCount) {
        case kOpChunk: {
            if (depth >= kMaxDepth) return;
            CArchiveChunk chunk(archive);
            ReadFields(archive, depth + 1, steps);
            chunk.End();
            break;
        }
        case kOpString: {
            CStr text;
            archive.ReadString(text);
            break;
        }
        case kOpInt: archive.ReadInt(); break;
        case kOpDouble: archive.ReadDouble(); break;
        case kOpEnd: return;
        case kOpBytes: {
            uint8_t bytes[64];
            archive.ReadBytes(bytes, archive.ReadByte() % sizeof bytes);
            break;
        }
        }
    }
}

void WriteFields(CBinArchive& archive, int depth)
{
    archive.WriteByte(kOpString);
    archive.WriteString(CStr(u"Fuzzing seed \u00e9\u4e2d"));
    archive.WriteByte(kOpInt);
    archive.WriteInt(-7);
    archive.WriteByte(kOpDouble);
    archive.WriteDouble(0.25);
    if (depth < 2) {
        archive.WriteByte(kOpChunk);
        CArchiveChunk chunk(archive);
        WriteFields(archive, depth + 1);
        archive.WriteByte(kOpEnd);
        chunk.End();
    }
    archive.WriteByte(kOpBytes);
    archive.WriteByte(3);
    archive.WriteBytes("abc", 3);
    CStr longText;
    for (int i = 0; i < 300; ++i) longText += u"x";
    archive.WriteByte(kOpString);
    archive.WriteString(longText);
}

void RunArchive(const uint8_t* data, size_t size)
{
    CBinArchive archive;
    archive.OpenMemoryRead(data, size);
    try {
        // A finished file is checked whole before anything is read from it.
        archive.CrcTrailer();
    } catch (const CExcptFile&) {
    }
    archive.Rewind();
    int steps = 0;
    try {
        ReadFields(archive, 0, steps);
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
}

void ArchiveSeeds(std::vector<std::string>& out)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    WriteFields(archive, 0);
    out.push_back(StoredBytes(archive));
    archive.CrcTrailer();
    out.push_back(StoredBytes(archive));
}

// ---- media information records ----------------------------------------------------------

// The first byte picks the record; the rest is its chunk. A record loaded is stored again,
// as the media cache writes back what it read.
template <class Record>
void LoadAndStore(CBinArchive& in)
{
    auto record = std::make_unique<Record>();
    record->Serialize(in);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    record->Serialize(out);
}

void RunMediaInfo(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    CBinArchive in;
    in.OpenMemoryRead(data + 1, size - 1);
    try {
        switch (data[0] % 4) {
        case 0: LoadAndStore<CAudioFormat>(in); break;
        case 1: LoadAndStore<CVideoFormat>(in); break;
        case 2: LoadAndStore<CMediaTags>(in); break;
        case 3: LoadAndStore<CBeatGrid>(in); break;
        }
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
}

void MediaInfoSeeds(std::vector<std::string>& out)
{
    CAudioFormat audio;
    audio.Set(16, 2, 44100, 1411200, 12.5);
    audio.SetCodecName(CStr(u"PCM"), CStr(u"Linear PCM"));
    out.push_back(RecordSeed(0, audio));
    CVideoFormat video;
    video.Set(CPointV(640, 480), 25.0f, 800000, 24, 1, 12.5);
    out.push_back(RecordSeed(1, video));
    CMediaTags tags;
    tags.SetArtist(CStr(u"Artist"));
    tags.SetTitle(CStr(u"Title \u00fc"));
    tags.SetDescription(CStr(u"A description"));
    out.push_back(RecordSeed(2, tags));
    CBeatGrid grid;
    for (int i = 0; i < 16; ++i) grid.AddBeat(i * 22050);
    grid.SetLength(8.0);
    grid.MarkGrid(0, 120.0f);
    out.push_back(RecordSeed(3, grid));
}

// ---- decoder adapters' input join ---------------------------------------------------------

struct XRelease {
    void operator()(CXBuffer* b) const { b->Release(); }
};
struct AudioRelease {
    void operator()(CAudioBuffer* b) const { b->Release(); }
};

// Three head bytes: the packet size (two bytes), then flags: 1 caller memory for the
// packets, 2 packets without times, 4 a reset after the first packet. The rest is the
// stream, cut into packets as a reader would, with times from a byte rate.
constexpr size_t kAdapterHead = 3;

void RunAdapter(int32_t codecId, const uint8_t* data, size_t size)
{
    if (size < kAdapterHead) return;
    const size_t packet = 1 + (size_t(data[0]) | size_t(data[1]) << 8) % 8192;
    const uint8_t flags = data[2];
    std::unique_ptr<CDecoderAdapter> adapter(CreateDecoderAdapter(codecId));
    if (!adapter || !adapter->Init(StreamInfo())) return;
    adapter->Reset();
    const uint8_t* stream = data + kAdapterHead;
    const size_t length = size - kAdapterHead;
    std::vector<uint8_t> copy(stream, stream + length);  // caller memory the adapter may not keep
    size_t next = 0;
    bool resetDone = false;
    auto feed = [&] {
        if (next >= length) {
            adapter->PutInput(nullptr);
            return;
        }
        const size_t n = std::min(packet, length - next);
        std::unique_ptr<CXBuffer, XRelease> p(
            (flags & 1) ? MemMgr_GetXBuffer(int32_t(n), copy.data() + next) : MemMgr_GetXBuffer(int32_t(n), false));
        if (!(flags & 1)) p->SetData(stream + next, int32_t(n));
        if (flags & 2) p->SetTimes(-1.0, -1.0);
        else p->SetTimes(double(next) / 24000.0, double(next + n) / 24000.0);
        adapter->PutInput(p.get());
        next += n;
        if ((flags & 4) && !resetDone) {
            resetDone = true;
            adapter->Reset();
        }
    };
    try {
        for (;;) {
            std::unique_ptr<CAudioBuffer, AudioRelease> block(MemMgr_GetAudioBuffer(2, 44100, 4608, false));
            int r = adapter->DecodeAudio(*block);
            while (r == kDecodeNeedInput && !adapter->IsEndOfInput()) {
                feed();
                r = adapter->DecodeAudio(*block);
            }
            if (r != kDecodeDelivered) return;
        }
    } catch (const std::bad_alloc&) {
    }
}

void RunMpegAudio(const uint8_t* data, size_t size) { RunAdapter(kCodecIdMpegAudio, data, size); }

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Short streams encoded by ffmpeg, when it is present.
void MpegAudioSeeds(std::vector<std::string>& out)
{
    const std::string base = Fuzz_ScratchPath("fuzz-seed");
    const std::pair<const char*, const char*> encodings[] = {
        {"mp2", "-ac 2 -c:a mp2 -b:a 64k"},
        {"mp3", "-ar 22050 -ac 1 -c:a libmp3lame -b:a 32k"},
    };
    for (const auto& [extension, options] : encodings) {
        const std::string path = base + "." + extension;
        const std::string command = std::string("ffmpeg -v quiet -nostdin -y -f lavfi -i sine=frequency=440:duration=0.15 ") +
                                    options + " '" + path + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) continue;
        const std::string stream = ReadWhole(path);
        std::remove(path.c_str());
        if (stream.empty()) continue;
        // Packets of 417 bytes with times, and of 100 bytes in caller memory after a reset.
        out.push_back(std::string("\xA1\x01\x00", 3) + stream);
        out.push_back(std::string("\x64\x00\x05", 3) + stream);
    }
}

// ---- settings record load ----------------------------------------------------------------

constexpr const char16_t* kSettingsName = u"FuzzRecord";

// A record read by the archive grammar, as a settings record reads its fields.
class CFieldsSerializer final : public CSerializeCallback {
public:
    int Invoke(CBinArchive& archive) override
    {
        if (archive.IsLoading()) {
            int steps = 0;
            ReadFields(archive, 0, steps);
        } else {
            WriteFields(archive, 0);
        }
        return 1;
    }
};

// The first byte: odd writes the rest as the stored value as it is (its last four bytes
// must then be the CRC), even writes it as a record with its CRC. Then the program's load.
void RunSettings(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) Registry_WriteCurrent(CStr(kSettingsName), rest);
    else Registry_WriteBlob(CStr(kSettingsName), rest);
    CFieldsSerializer serializer;
    try {
        Registry_LoadObject(CStr(kSettingsName), serializer);
    } catch (const std::bad_alloc&) {
    }
}

void SettingsSeeds(std::vector<std::string>& out)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    CFieldsSerializer serializer;
    serializer.Invoke(archive);
    out.push_back(std::string(1, '\0') + StoredBytes(archive));
}

// The save dialog's record "SaveMediaInfo_32", framed as in RunSettings, read by the
// program's load of it.
void RunMediaSave(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) Registry_WriteCurrent(CStr(u"SaveMediaInfo_32"), rest);
    else Registry_WriteBlob(CStr(u"SaveMediaInfo_32"), rest);
    CStr path(u"File 1");
    MediaDlg_LoadSaveSettings(true, true, path);
}

void MediaSaveSeeds(std::vector<std::string>& out)
{
    // Two type records, and a count of a billion with nothing behind it.
    for (const int32_t count : {2, 1000000000}) {
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        CArchiveChunk chunk(archive);
        archive.WriteString(CStr(u"File 1.mp4"));
        archive.WriteInt(3);        // filter index
        archive.WriteInt(202);      // target size id
        archive.WriteFloat(20.0f);  // frame rate
        archive.WriteInt(count);
        for (const char16_t* extension : {u"mp4", u"wav"}) {
            if (count != 2) break;
            archive.WriteString(CStr(extension));
            archive.WriteInt(1);
            archive.WriteInt(2);
            archive.WriteFloat(25.0f);
            archive.WriteInt(17);
            for (const char16_t* text : {u"artist", u"author", u"comment", u"genre", u"title"})
                archive.WriteString(CStr(text));
        }
        chunk.End();
        out.push_back(std::string(1, '\0') + StoredBytes(archive));
    }
}

}  // namespace

const FuzzTarget kFuzzMediaSaveTarget{"mediasave", RunMediaSave, MediaSaveSeeds};
const FuzzTarget kFuzzArchiveTarget{"archive", RunArchive, ArchiveSeeds};
const FuzzTarget kFuzzMediaInfoTarget{"mediainfo", RunMediaInfo, MediaInfoSeeds};
const FuzzTarget kFuzzMpegAudioTarget{"mpegaudio", RunMpegAudio, MpegAudioSeeds};
const FuzzTarget kFuzzSettingsTarget{"settings", RunSettings, SettingsSeeds};

}  // namespace velmor
