// Targets of the media readers and codecs: the WAV reader and the analysis tag, the audio
// and video decoder adapters fed with packets, the video configuration records, the MP4
// parser and the MPEG and Windows Media readers behind the media reader.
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
#include "FuzzReadLoop.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/H264Config.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MediaSource.h"
#include "media/MediaTags.h"
#include "media/MemMgr.h"
#include "media/Mp4Parser.h"
#include "media/Mp4VideoInfo.h"
#include "media/Mpeg4Visual.h"
#include "media/MpegReader.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"
#include "media/WavReader.h"
#include "media/WmReader.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

struct XRelease {
    void operator()(CXBuffer* b) const { b->Release(); }
};
struct AudioRelease {
    void operator()(CAudioBuffer* b) const { b->Release(); }
};

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ScratchBase()
{
    return Fuzz_ScratchPath("fuzz-seed");
}

// The bytes ffmpeg writes for a short test source with those options; empty when ffmpeg
// is missing or refuses them.
std::string Ffmpeg(const char* source, const std::string& options, const char* extension)
{
    const std::string path = ScratchBase() + "." + extension;
    const std::string command = std::string("ffmpeg -v quiet -nostdin -y -f lavfi -i ") + source + " " + options + " '" +
                                path + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::string bytes = ReadWhole(path);
    std::remove(path.c_str());
    return bytes;
}

std::string Le16(uint32_t v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; }

// ---- adapters ---------------------------------------------------------------------------

// After the stream description: the packet size (two bytes), then flags: 1 caller memory
// for the packets, 2 packets without times, 4 a reset after the first packet. The rest is
// the stream cut into packets as a reader would, timed from a byte rate.
constexpr size_t kPacketHead = 3;
// Decode calls per input: keeps a run short whatever the packets make the decoder do.
constexpr int kMaxDecodes = 256;

template <class Decode>
void DriveAdapter(CDecoderAdapter& adapter, const uint8_t* data, size_t size, Decode decode)
{
    if (size < kPacketHead) return;
    const size_t packet = 1 + (size_t(data[0]) | size_t(data[1]) << 8) % 8192;
    const uint8_t flags = data[2];
    const uint8_t* stream = data + kPacketHead;
    const size_t length = size - kPacketHead;
    std::vector<uint8_t> copy(stream, stream + length);
    size_t next = 0;
    bool resetDone = false;
    auto feed = [&] {
        if (next >= length) {
            adapter.PutInput(nullptr);
            return;
        }
        const size_t n = std::min(packet, length - next);
        std::unique_ptr<CXBuffer, XRelease> p(
            (flags & 1) ? MemMgr_GetXBuffer(int32_t(n), copy.data() + next) : MemMgr_GetXBuffer(int32_t(n), false));
        if (!(flags & 1)) p->SetData(stream + next, int32_t(n));
        if (flags & 2) p->SetTimes(-1.0, -1.0);
        else p->SetTimes(double(next) / 24000.0, double(next + n) / 24000.0);
        adapter.PutInput(p.get());
        next += n;
        if ((flags & 4) && !resetDone) {
            resetDone = true;
            adapter.Reset();
        }
    };
    try {
        for (int calls = 0; calls < kMaxDecodes;) {
            int r = decode();
            ++calls;
            while (r == kDecodeNeedInput && !adapter.IsEndOfInput() && calls < kMaxDecodes) {
                feed();
                r = decode();
                ++calls;
            }
            if (r != kDecodeDelivered) return;
        }
    } catch (const std::bad_alloc&) {
    }
}

// Audio: codec (1..18), channels, bits, block align (two bytes), rate, the length of the
// codec data and the codec data, then the packets.
constexpr size_t kAudioHead = 7;
constexpr int32_t kRates[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000};
constexpr int32_t kBits[] = {8, 16, 24, 32, 64, 4};

void RunAudioCodec(const uint8_t* data, size_t size)
{
    if (size < kAudioHead) return;
    const int32_t codecId = 1 + data[0] % 18;
    const int32_t channels = 1 + data[1] % 8;
    const int32_t bits = kBits[data[2] % std::size(kBits)];
    const int32_t blockAlign = int32_t(data[3] | data[4] << 8);
    const int32_t rate = kRates[data[5] % std::size(kRates)];
    const size_t configSize = std::min<size_t>(data[6], size - kAudioHead);
    StreamInfo info;
    info.audio.Set(bits, channels, rate, rate * channels * bits / 8, 1.0);
    info.audio.SetBlockAlign(blockAlign);
    info.codecData = configSize ? data + kAudioHead : nullptr;
    info.codecDataSize = int32_t(configSize);
    std::unique_ptr<CDecoderAdapter> adapter(CreateDecoderAdapter(codecId));
    if (!adapter || !adapter->Init(info)) return;
    adapter->Reset();
    DriveAdapter(*adapter, data + kAudioHead + configSize, size - kAudioHead - configSize, [&] {
        std::unique_ptr<CAudioBuffer, AudioRelease> block(MemMgr_GetAudioBuffer(2, 44100, 4608, false));
        return adapter->DecodeAudio(*block);
    });
}

std::string AudioHead(int32_t codecId, int32_t channels, int bitsIndex, int32_t blockAlign, int rateIndex,
                      const std::string& config)
{
    std::string head{char(codecId - 1), char(channels - 1), char(bitsIndex)};
    head += Le16(uint32_t(blockAlign));
    head += char(rateIndex);
    head += char(config.size());
    return head + config;
}

// The data chunk of a WAV file ffmpeg wrote, with the format's block align.
std::string WavData(const std::string& wav, int32_t& blockAlign)
{
    blockAlign = 0;
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t n = uint8_t(wav[at + 4]) | uint8_t(wav[at + 5]) << 8 | uint8_t(wav[at + 6]) << 16 |
                           uint32_t(uint8_t(wav[at + 7])) << 24;
        if (wav.compare(at, 4, "fmt ") == 0 && at + 22 <= wav.size())
            blockAlign = uint8_t(wav[at + 20]) | uint8_t(wav[at + 21]) << 8;
        if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, std::min<size_t>(n, wav.size() - at - 8));
        at += 8 + n + (n & 1);
    }
    return {};
}

void AudioCodecSeeds(std::vector<std::string>& out)
{
    const char* sine = "sine=frequency=440:duration=0.05";
    struct Pcm {
        int32_t id;
        int bitsIndex;
        const char* codec;
    };
    const Pcm pcms[] = {
        {kCodecIdPcm, 1, "pcm_s16le"},       {kCodecIdPcm8, 0, "pcm_u8"},        {kCodecIdPcm24, 2, "pcm_s24le"},
        {kCodecIdPcm32, 3, "pcm_s32le"},     {kCodecIdFloat32, 3, "pcm_f32le"},  {kCodecIdFloat64, 4, "pcm_f64le"},
        {kCodecIdPcm16, 1, "pcm_s16le"},     {kCodecIdPcm16Swapped, 1, "pcm_s16be"}, {kCodecIdALaw, 0, "pcm_alaw"},
        {kCodecIdULaw, 0, "pcm_mulaw"},      {kCodecIdImaAdpcm, 5, "adpcm_ima_wav"}, {kCodecIdMsAdpcm, 5, "adpcm_ms"},
        {kCodecIdLpcm, 1, "pcm_s16be"},
    };
    for (const Pcm& p : pcms) {
        const std::string wav = Ffmpeg(sine, std::string("-ac 2 -ar 22050 -c:a ") + p.codec + " -f wav", "wav");
        int32_t blockAlign = 0;
        const std::string samples = WavData(wav, blockAlign);
        if (samples.empty()) continue;
        out.push_back(AudioHead(p.id, 2, p.bitsIndex, blockAlign, 2, {}) + std::string("\x00\x02\x00", 3) + samples);
    }
    // QuickTime IMA: blocks of 34 bytes per channel.
    const std::string qt = Ffmpeg(sine, "-ac 1 -ar 22050 -c:a adpcm_ima_qt -f data", "raw");
    if (!qt.empty()) out.push_back(AudioHead(kCodecIdQtAdpcm, 1, 5, 34, 2, {}) + std::string("\x22\x00\x00", 3) + qt);
    // AAC in ADTS and AC-3 as a raw stream: the decoders find their frames.
    const std::string aac = Ffmpeg(sine, "-ac 2 -ar 44100 -c:a aac -b:a 64k -f adts", "aac");
    if (!aac.empty()) out.push_back(AudioHead(kCodecIdAac, 2, 1, 0, 4, {}) + std::string("\x90\x01\x00", 3) + aac);
    const std::string ac3 = Ffmpeg(sine, "-ac 2 -ar 48000 -c:a ac3 -b:a 96k -f ac3", "ac3");
    if (!ac3.empty()) out.push_back(AudioHead(kCodecIdAc3, 2, 1, 0, 5, {}) + std::string("\x00\x01\x05", 3) + ac3);
    // ALAC: the magic cookie from the MP4 sample description, then the frames.
    const std::string alacCookie = [] {
        std::string c;
        auto be32 = [&](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) c += char(v >> s & 0xFF);
        };
        be32(4096);  // frames per packet
        c += '\0';   // compatible version
        c += char(16);
        c += char(40);
        c += char(10);
        c += char(14);
        c += char(2);  // channels
        c += std::string("\x00\xFF", 2);
        be32(0);
        be32(0);
        be32(44100);
        return c;
    }();
    out.push_back(AudioHead(kCodecIdAlac, 2, 1, 0, 4, alacCookie) + std::string("\x40\x00\x02", 3) +
                  std::string(200, '\x20'));
}

// Video: codec (ids 21..30 and 40), width and height in 16-pixel steps, the length of the
// codec data and the codec data, then the packets.
constexpr size_t kVideoHead = 4;
constexpr int32_t kVideoIds[] = {kCodecIdMpeg4, kCodecIdMpeg2, kCodecIdMpeg1, kCodecIdH264, kCodecIdH263, kCodecIdH261,
                                 kCodecIdSorenson, kCodecIdDivx5, kCodecIdJpeg, kCodecIdMjpeg, kCodecIdDv};

void RunVideoCodec(const uint8_t* data, size_t size)
{
    if (size < kVideoHead) return;
    const int32_t codecId = kVideoIds[data[0] % std::size(kVideoIds)];
    const int32_t width = 16 * (1 + data[1] % 48);
    const int32_t height = 16 * (1 + data[2] % 36);
    const size_t configSize = std::min<size_t>(data[3], size - kVideoHead);
    StreamInfo info;
    info.video.Set(CPointV(width, height), 25.0f, 0, 24, kScanProgressive, 0.0);
    info.codecData = configSize ? data + kVideoHead : nullptr;
    info.codecDataSize = int32_t(configSize);
    std::unique_ptr<CDecoderAdapter> adapter(CreateDecoderAdapter(codecId));
    if (!adapter || !adapter->Init(info)) return;
    adapter->Reset();
    int32_t quality = 100;
    DriveAdapter(*adapter, data + kVideoHead + configSize, size - kVideoHead - configSize, [&] {
        CSampleRequest request(1, quality);
        quality = quality == 100 ? 50 : 100;  // both the full and the reduced picture paths
        return adapter->DecodeVideo(request);
    });
}

void VideoCodecSeeds(std::vector<std::string>& out)
{
    const char* source = "testsrc=size=64x48:rate=25:duration=0.12";
    struct Encoding {
        int index;  // in kVideoIds
        const char* options;
        const char* extension;
        int w, h;
    };
    const Encoding encodings[] = {
        {0, "-c:v mpeg4 -bf 1 -f m4v", "m4v", 64, 48},
        {1, "-c:v mpeg2video -f mpeg2video", "m2v", 64, 48},
        {2, "-c:v mpeg1video -f mpeg1video", "m1v", 64, 48},
        {3, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -f h264", "h264", 64, 48},
        {5, "-s 176x144 -c:v h261 -f h261", "h261", 176, 144},
        {4, "-s 128x96 -c:v h263 -f h263", "h263", 128, 96},
        {9, "-c:v mjpeg -pix_fmt yuvj420p -f mjpeg", "mjpeg", 64, 48},
    };
    for (const Encoding& e : encodings) {
        const std::string stream = Ffmpeg(source, e.options, e.extension);
        if (stream.empty()) continue;
        std::string head{char(e.index), char(e.w / 16 - 1), char(e.h / 16 - 1), '\0'};
        out.push_back(head + std::string("\xF4\x01\x00", 3) + stream);  // 500-byte packets
    }
}

// ---- WAV reader and analysis tag ----------------------------------------------------------

constexpr int kMaxBlocks = 64;

// The first byte: 0 the WAV reader over the rest (header, blocks, a seek, the cache's
// direct read); 1 the rest as UTF-16 text of an encoder-settings field, 2 as a description.
void RunWav(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const uint8_t* rest = data + 1;
    const size_t length = size - 1;
    try {
        if (data[0] % 3 == 0) {
            bool ok = false;
            CWavReader reader(rest, length, ok);
            if (!ok || !reader.OpenStream(StreamRequest{kStreamAudio, 0})) return;
            for (int pass = 0; pass < 2; ++pass) {
                for (int i = 0; i < kMaxBlocks; ++i) {
                    CAudioBuffer* block = reader.ReadAudio();
                    if (!block) break;
                    block->Release();
                }
                if (!reader.Seek(reader.GetBlockDuration() * 1.5)) break;
            }
            if (reader.IsNot441Stereo16() == 0)
                if (CAudioBuffer* pcm = reader.ReadPcm16(1000, 10)) pcm->Release();
            reader.CloseStream();
        } else {
            std::u16string text(length / 2, u'\0');
            for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(rest[2 * i] | rest[2 * i + 1] << 8);
            CMediaTags tags;
            const CStr value(text.data(), int(text.size()));
            if (data[0] % 3 == 2) {
                tags.SetDescription(value);
                tags.ParseAnalysisTag(CStr());
            } else {
                tags.ParseAnalysisTag(value);
            }
        }
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
}

void WavSeeds(std::vector<std::string>& out)
{
    const char* sine = "sine=frequency=440:duration=0.1";
    const char* encodings[] = {
        "-ac 2 -ar 44100 -c:a pcm_s16le -metadata title=Seed -metadata artist=Fuzz -f wav",
        "-ac 1 -ar 22050 -c:a pcm_u8 -f wav",
        "-ac 2 -ar 48000 -c:a pcm_s24le -f wav",
        "-ac 2 -ar 44100 -c:a pcm_f32le -f wav",
        "-ac 1 -ar 8000 -c:a pcm_alaw -f wav",
        "-ac 2 -ar 22050 -c:a adpcm_ima_wav -f wav",
        "-ac 2 -ar 22050 -c:a adpcm_ms -f wav",
        "-ac 2 -ar 44100 -c:a pcm_s16le -rf64 always -f wav",
        "-ac 6 -ar 48000 -c:a pcm_s16le -f wav",
    };
    for (const char* options : encodings) {
        const std::string wav = Ffmpeg(sine, options, "wav");
        if (!wav.empty()) out.push_back(std::string(1, '\0') + wav);
    }
    CMediaTags tags;
    tags.SetAnalysis(123.5f, 0.75);
    tags.SetLeadIn(0.25);
    tags.SetLength(180.0);
    const std::u16string tag(tags.FormatAnalysisTag().GetString());
    std::string bytes;
    for (char16_t unit : tag) bytes += Le16(unit);
    out.push_back(std::string(1, '\1') + bytes);
    out.push_back(std::string(1, '\2') + Le16(u'x') + Le16(u' ') + bytes);
}

// ---- video configuration records ----------------------------------------------------------

// The first byte: even the H.264 record (parse, then the start-code form sized and
// written into exactly that room), odd the MPEG-4 visual headers, the rest split by the
// second byte (a byte count) into the configuration and the first sample.
void RunVideoConfig(const uint8_t* data, size_t size)
{
    if (size < 2) return;
    const uint8_t* rest = data + 2;
    const int32_t length = int32_t(std::min<size_t>(size - 2, 1 << 20));
    if (data[0] % 2 == 0) {
        H264ConfigInfo info;
        H264Config_ParseBytes(rest, length, info);
        const int32_t need = H264Config_AnnexBSize(rest, length);
        if (need < 0 || need > (1 << 22)) std::abort();  // bounded by the bytes present
        std::vector<uint8_t> out(size_t(need) + 1);
        const int32_t written = H264Config_WriteAnnexB(rest, length, out.data(), need);
        if (written > need) std::abort();
        if (need > 0) H264Config_WriteAnnexB(rest, length, out.data(), need - 1);
    } else {
        const int32_t split = std::min<int32_t>(length, data[1]);
        Mp4VideoInfo video;
        Mpeg4Visual_ParseConfig(rest, split, split < length ? rest + split : nullptr, length - split, video);
    }
}

// The avcC record and the MPEG-4 configuration ffmpeg writes into an MP4 file: taken from
// the file by their box names.
std::string BoxBody(const std::string& file, const char* name)
{
    const size_t at = file.find(name);
    if (at == std::string::npos || at < 4) return {};
    const uint32_t n = uint32_t(uint8_t(file[at - 4])) << 24 | uint8_t(file[at - 3]) << 16 | uint8_t(file[at - 2]) << 8 |
                       uint8_t(file[at - 1]);
    if (n < 8 || at - 4 + n > file.size()) return {};
    return file.substr(at + 4, n - 8);
}

void VideoConfigSeeds(std::vector<std::string>& out)
{
    const char* source = "testsrc=size=64x48:rate=25:duration=0.08";
    for (const char* options : {"-c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mp4",
                                "-c:v libx264 -preset ultrafast -flags +ildct+ilme -x264opts tff=1 -pix_fmt yuv420p -f mp4"}) {
        const std::string avcc = BoxBody(Ffmpeg(source, options, "mp4"), "avcC");
        if (!avcc.empty()) out.push_back(std::string(2, '\0') + avcc);
    }
    // MPEG-4 visual: the elementary stream's headers up to the first plane, which is the
    // first sample.
    for (const char* options : {"-c:v mpeg4 -f m4v", "-c:v mpeg4 -flags +ildct+ilme -f m4v"}) {
        const std::string m4v = Ffmpeg(source, options, "m4v");
        const size_t vop = m4v.find(std::string("\x00\x00\x01\xB6", 4));
        if (vop == std::string::npos || vop > 255) continue;
        std::string input{'\1', char(vop)};
        out.push_back(input + m4v.substr(0, vop) + m4v.substr(vop, 200));
    }
}


// ---- MP4 parser ---------------------------------------------------------------------------

// Samples read per input over all tracks and both passes.
constexpr int kMaxMp4Samples = 512;

// The whole input is the file: parsed from memory, every track selected, samples read
// track by track, then one seek to a third of the movie and a few more samples.
void RunMp4(const uint8_t* data, size_t size)
{
    try {
        CFileStream stream;
        stream.InitOnBuffer(data, size);
        CMp4Parser parser;
        if (parser.Open(&stream) != kMp4Ok) return;
        const Mp4MovieInfo& info = parser.GetMovieInfo();
        float rotation = 0.0f;
        int mirror = 0, invertRows = 0;
        parser.GetOrientation(rotation, mirror, invertRows);
        parser.SelectTracks(true, true);
        parser.GetAverageBitRate(0);
        parser.GetBlockAlign();
        int budget = kMaxMp4Samples;
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t t = 0; t < info.trackCount && budget > 0; ++t) {
                const int limit = pass == 0 ? budget : std::min(budget, 8);
                for (int i = 0; i < limit; ++i) {
                    CXBuffer* sample = parser.ReadSample(t);
                    if (!sample) break;
                    sample->Release();
                    --budget;
                }
            }
            if (pass == 0) parser.Seek(info.duration / 3.0);
        }
        parser.Close();
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
}

void Mp4Seeds(std::vector<std::string>& out)
{
    const std::string both = "testsrc=size=64x48:rate=25:duration=0.2 -f lavfi -i sine=frequency=440:duration=0.2";
    const char* encodings[][2] = {
        {"-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 32k -ac 1 -f mp4", "mp4"},
        {"-c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 2 -c:a aac -b:a 32k -ac 1 "
         "-movflags frag_keyframe+empty_moov -f mp4",
         "mp4"},
        {"-c:v mpeg4 -c:a aac -b:a 32k -ac 1 -f mp4", "mp4"},
        {"-c:v mpeg4 -c:a pcm_s16le -ar 8000 -ac 1 -f mov", "mov"},
    };
    for (const auto& e : encodings) {
        const std::string file = Ffmpeg(both.c_str(), e[0], e[1]);
        if (!file.empty()) out.push_back(file);
    }
}

// ---- media reader over the MPEG and Windows Media readers --------------------------------

constexpr int kMaxReads = 24;

// The first byte: bit 0 video instead of audio, bit 1 a seek half-way through the reads,
// bit 2 the other reader than the one the file type suggests. The rest is the file.
void RunMediaReader(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const uint8_t flags = data[0];
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    const int32_t type = SniffMediaTypeBytes(file, length);
    bool windowsMedia = type == kFileTypeAsf || type == kFileTypeMp3;
    if (flags & 4) windowsMedia = !windowsMedia;
    try {
        bool ok = false;
        std::unique_ptr<CMediaSource> source;
        if (windowsMedia) source = std::make_unique<CWmReader>(file, length, ok);
        else source = std::make_unique<CMpegReader>(file, length, ok);
        if (!ok) return;
        bool readerOk = false;
        CMediaReader reader(std::move(source), readerOk);
        if (!readerOk) return;
        CAudioFormat audio;
        CVideoFormat video;
        CMediaTags tags;
        reader.GetAudioFormat(audio);
        reader.GetVideoFormat(video);
        reader.GetTags(tags);
        const bool wantVideo = flags & 1;
        if (wantVideo ? !reader.OpenVideo(CPointV(-1, 0), 0, kPixelRgb24) : !reader.OpenAudio()) return;
        Fuzz_ReadOpened(reader, wantVideo, flags & 2, kMaxReads, true);
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
}

void MediaReaderSeeds(std::vector<std::string>& out)
{
    const std::string both = "testsrc=size=32x32:rate=10:duration=0.3 -f lavfi -i sine=frequency=440:duration=0.3";
    struct Encoding {
        uint8_t flags;
        const char* options;
        const char* extension;
    };
    const Encoding files[] = {
        {0, "-c:v mpeg2video -c:a mp2 -ar 22050 -ac 1 -b:a 32k -f mpeg", "mpg"},
        {1, "-c:v mpeg2video -c:a mp2 -ar 22050 -ac 1 -b:a 32k -f mpeg", "mpg"},
        {0, "-c:v mpeg2video -c:a mp2 -ar 22050 -ac 1 -b:a 32k -f mpegts", "ts"},
        {3, "-c:v mpeg2video -c:a mp2 -ar 22050 -ac 1 -b:a 32k -f mpegts", "ts"},
        {0, "-c:v wmv2 -c:a wmav2 -ar 22050 -ac 1 -b:a 32k -f asf", "asf"},
        {1, "-c:v wmv2 -c:a wmav2 -ar 22050 -ac 1 -b:a 32k -f asf", "asf"},
    };
    for (const Encoding& e : files) {
        const std::string file = Ffmpeg(both.c_str(), e.options, e.extension);
        if (!file.empty()) out.push_back(std::string(1, char(e.flags)) + file);
    }
    const std::string mp3 = Ffmpeg("sine=frequency=440:duration=0.3",
                                   "-c:a libmp3lame -ar 22050 -ac 1 -b:a 32k -metadata title=Seed -f mp3", "mp3");
    if (!mp3.empty()) {
        out.push_back(std::string(1, '\0') + mp3);
        out.push_back(std::string(1, '\2') + mp3);
    }
}

}  // namespace

const FuzzTarget kFuzzWavTarget{"wav", RunWav, WavSeeds};
const FuzzTarget kFuzzAudioCodecTarget{"audiocodec", RunAudioCodec, AudioCodecSeeds};
const FuzzTarget kFuzzVideoCodecTarget{"videocodec", RunVideoCodec, VideoCodecSeeds};
const FuzzTarget kFuzzVideoConfigTarget{"videoconfig", RunVideoConfig, VideoConfigSeeds};
const FuzzTarget kFuzzMp4Target{"mp4", RunMp4, Mp4Seeds};
const FuzzTarget kFuzzMediaReaderTarget{"mediareader", RunMediaReader, MediaReaderSeeds};

}  // namespace velmor
