/*
 * Checks how audio formats, video formats and media tags are stored, loaded and derived from their
 * inputs. Expected archive chunks are put together by hand and compared with what Serialize
 * writes, then loaded back, so both directions are held to the same bytes. Other tests follow the
 * reference counts of shared codec data and the rules for display size and tempo. The last test
 * ties the RIFF identifier table to the tag getters and setters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "TestStrings.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "media/MemMgr.h"
#include "media/RiffInfoIds.h"
#include "media/VideoFormat.h"
#include "media/XBuffer.h"

using namespace velmor;

namespace {

// Little-endian bytes as the archive lays them out, assembled by hand.
struct Bytes {
    std::vector<uint8_t> v;

    // The type decides how many bytes are written, so callers name it wherever a literal would
    // have another width. The bytes are copied as the machine holds them, which is little-endian
    // only on a little-endian machine.
    template <class T>
    Bytes& Put(T x)
    {
        uint8_t b[sizeof x];
        std::memcpy(b, &x, sizeof x);
        v.insert(v.end(), b, b + sizeof x);
        return *this;
    }
    Bytes& I32(int32_t x) { return Put(x); }
    Bytes& F32(float x) { return Put(x); }
    Bytes& F64(double x) { return Put(x); }
    Bytes& Str(std::u16string_view s)
    {
        // A string starts with FF FE FF and a count of UTF-16 units, then the units: u"Ar" becomes
        // FF FE FF 02 41 00 72 00, and an empty string FF FE FF 00. The count is one byte here, so
        // this helper is for short texts.
        Put<uint8_t>(0xFF).Put<uint16_t>(0xFFFE).Put<uint8_t>(uint8_t(s.size()));
        for (char16_t c : s) Put<uint16_t>(c);
        return *this;
    }
    Bytes& Raw(const std::vector<uint8_t>& bytes)
    {
        v.insert(v.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

// A whole chunk: magic, version, the length when the version records it, the body.
std::vector<uint8_t> Chunk(uint32_t version, const Bytes& body)
{
    Bytes c;
    c.Put<uint32_t>(kChunkMagic).Put<uint32_t>(version);
    // The length covers the whole chunk, header included: 4 bytes of magic, 4 of version and 8 for
    // the length itself make the 16. A body of 10 bytes is recorded as 26.
    if (version >= kChunkLengthVersion) c.Put<int64_t>(int64_t(16 + body.v.size()));
    return c.Raw(body.v).v;
}

template <class R>
std::vector<uint8_t> Store(R& record)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(256);
    // Serialize works in both directions and the archive's mode decides which, so the record
    // cannot be const even when it is stored.
    record.Serialize(archive);
    // The bytes are copied out because the archive and its buffer end with this function.
    return std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
}

template <class R>
void Load(R& record, const std::vector<uint8_t>& bytes)
{
    CBinArchive archive;
    archive.OpenMemoryRead(bytes.data(), bytes.size());
    // An exception from a damaged chunk passes through to the caller, which the short read test
    // below relies on.
    record.Serialize(archive);
}

class MediaInfo : public ::testing::Test {
protected:
    // Runs after the test body has ended, when the formats declared there are gone and have
    // dropped their buffers, so the pools can be emptied for the next test.
    void TearDown() override { MemMgr_FreeAll(); }
};

TEST_F(MediaInfo, AudioFormatChunkHoldsItsFieldsInStorageOrder)
{
    CAudioFormat format;
    format.SetDefaultPcm();
    // This is 44100 samples * 2 channels * 16 bits.
    format.SetBitRate(1411200);
    format.SetDuration(12.5);
    Bytes body;
    body.I32(1).I32(1).I32(2).I32(16).I32(44100).I32(1411200).F64(12.5).Str(u"Uncompressed PCM").I32(4).I32(1);
    std::vector<uint8_t> expected = Chunk(GetAppVersion(), body);
    EXPECT_EQ(Store(format), expected);

    CAudioFormat loaded;
    Load(loaded, expected);
    EXPECT_TRUE(loaded.IsValid());
    EXPECT_EQ(loaded.GetCodecTag(), 1);
    EXPECT_EQ(loaded.GetSampleRate(), 44100);
    EXPECT_EQ(loaded.GetBitRate(), 1411200);
    EXPECT_EQ(loaded.GetDuration(), 12.5);
    EXPECT_EQ(loaded.GetCodecName(), CStr(u"Uncompressed PCM"));
    EXPECT_EQ(loaded.GetBlockAlign(), 4);
    EXPECT_EQ(loaded.GetExtraValue(), 1);
}

TEST_F(MediaInfo, AudioFormatSettersDeriveBlockAlignAndValidity)
{
    struct Case {
        // Block align is whole bytes per sample times channels: 24 bits in 2 channels gives 6, and
        // 12 bits in one channel gives 1, the fraction being dropped. A rate or channel count of 0
        // makes the format invalid, though block align is still worked out.
        int32_t bits, channels, rate, blockAlign;
        bool valid;
    } cases[] = {{24, 2, 48000, 6, true}, {12, 1, 8000, 1, true}, {16, 2, 0, 4, false}, {16, 0, 44100, 0, false}};
    for (const Case& c : cases) {
        CAudioFormat format;
        format.Set(c.bits, c.channels, c.rate, 0, 1.0);
        EXPECT_EQ(format.GetBlockAlign(), c.blockAlign) << c.bits << " bits, " << c.channels << " channels";
        EXPECT_EQ(format.IsValid(), c.valid);
        EXPECT_EQ(format.GetCodecTag(), 0);
    }

    WaveFormat wave;
    wave.formatTag = 3;
    wave.channels = 6;
    wave.samplesPerSec = 96000;
    wave.avgBytesPerSec = 96000 * 24;
    wave.blockAlign = 24;
    wave.bitsPerSample = 32;
    CAudioFormat format;
    format.SetFromWaveFormat(wave, 3.0);
    EXPECT_EQ(format.GetCodecTag(), 3);
    // The wave header counts bytes per second and the format counts bits, hence the factor 8:
    // 2304000 bytes become 18432000 bits.
    EXPECT_EQ(format.GetBitRate(), 96000 * 24 * 8);
    EXPECT_EQ(format.GetBlockAlign(), 24);
    EXPECT_TRUE(format.IsValid());

    // With an empty first name the second stands alone. With both, the first goes into brackets
    // behind the second, after two blanks.
    format.SetCodecName(CStr(), u"MPEG Audio");
    EXPECT_EQ(format.GetCodecName(), CStr(u"MPEG Audio"));
    format.SetCodecName(u"Layer 3", u"MPEG Audio");
    EXPECT_EQ(format.GetCodecName(), CStr(u"MPEG Audio  [Layer 3]"));
}

TEST_F(MediaInfo, VideoFormatChunkCarriesCodecDataOfExactSize)
{
    std::vector<uint8_t> config(37);
    for (size_t i = 0; i < config.size(); ++i) config[i] = uint8_t(0xA0 + i);
    // Asks for more room than the 37 bytes put in, so that the test can tell capacity and valid
    // length apart after loading.
    CXBuffer* data = MemMgr_GetXBuffer(64, false);
    data->SetData(config.data(), 37);

    CVideoFormat format;
    format.Set(CPointV(1920, 1080), 25.0f, 8000000, 24, kScanTopFieldFirst, 60.0);
    format.SetAspect(16, 9);
    format.SetGreyScale(0);
    format.SetCodecName(CStr(), u"H.264");
    format.SetCodecData(data);
    // The format holds its own reference, so the test can drop its own before storing.
    data->Release();

    Bytes body;
    body.I32(1).I32(0).I32(1920).I32(1080).I32(24).I32(0).F32(25.0f).I32(16).I32(9).I32(8000000).F64(60.0);
    // The last number, 37, is the length of the codec bytes that follow it. Neither the capacity
    // of the buffer nor its unused part is stored.
    body.Str(u"H.264").I32(1).I32(1).I32(2).I32(0).I32(37).Raw(config);
    std::vector<uint8_t> expected = Chunk(GetAppVersion(), body);
    EXPECT_EQ(Store(format), expected);

    CVideoFormat loaded;
    Load(loaded, expected);
    // GetCodecData adds a reference for the caller, so a buffer got this way has to be released
    // again, as done below.
    CXBuffer* held = loaded.GetCodecData();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetCapacity(), 37);
    EXPECT_EQ(held->GetLength(), 37);
    EXPECT_EQ(std::vector<uint8_t>(held->GetValidData(), held->GetValidData() + 37), config);
    held->Release();
    EXPECT_TRUE(loaded.IsInterlaced());
    EXPECT_EQ(loaded.GetAspectX(), 16);
    EXPECT_EQ(loaded.GetFrameRate(), 25.0f);
}

TEST_F(MediaInfo, VideoFormatLoadingReplacesOrDropsCodecData)
{
    CXBuffer* old = MemMgr_GetXBuffer(8, true);
    CVideoFormat target;
    target.SetCodecData(old);
    // One reference belongs to the test and one to the format. The test keeps its own so that it
    // can watch the count after the format lets go.
    ASSERT_EQ(old->GetRefCount(), 2);

    CVideoFormat none;
    none.SetStill(CPointV(640, 480), 8);
    // The stored picture has no codec data. Loading it must clear what the target held before, not
    // just leave it, which brings the count back to 1.
    Load(target, Store(none));
    EXPECT_EQ(target.GetCodecData(), nullptr);
    EXPECT_EQ(old->GetRefCount(), 1);
    EXPECT_TRUE(target.IsStill());
    EXPECT_EQ(target.GetFrameRate(), 0.0f);
    old->Release();

    // A codec data length beyond the stored bytes is a short read, not an allocation.
    Bytes body;
    body.I32(1).I32(0).I32(16).I32(16).I32(24).I32(0).F32(30.0f).I32(1).I32(1).I32(0).F64(1.0);
    // The length claims 0x7FFFFFF0 bytes, while just the four of the last zero follow.
    body.Str(u"").I32(1).I32(1).I32(1).I32(0).I32(0x7FFFFFF0).I32(0);
    try {
        CVideoFormat damaged;
        Load(damaged, Chunk(GetAppVersion(), body));
        // Reached when Load returns normally, so a missing exception fails the test as well.
        FAIL() << "expected CExcptFile";
    } catch (const CExcptFile& e) {
        EXPECT_EQ(e.GetCode(), kFileShortRead);
    }
}

TEST_F(MediaInfo, VideoFormatCopySharesCodecDataAndReleasesTheOld)
{
    CXBuffer* a = MemMgr_GetXBuffer(4, true);
    CXBuffer* b = MemMgr_GetXBuffer(5, true);
    CVideoFormat source, target, empty;
    source.SetCodecData(a);
    target.SetCodecData(b);
    // After these two releases the formats are the sole owners, so the counts below change through
    // Copy alone.
    a->Release();
    b->Release();

    target.Copy(source);
    // The count can still be read at 0 because the buffer goes back to its pool and is not freed.
    EXPECT_EQ(b->GetRefCount(), 0);  // back in its pool
    EXPECT_EQ(a->GetRefCount(), 2);
    CXBuffer* held = target.GetCodecData();
    EXPECT_EQ(held, a);
    held->Release();

    // Copying from a format without codec data must let go of the old buffer too, which leaves
    // source as the one owner.
    target.Copy(empty);
    EXPECT_EQ(target.GetCodecData(), nullptr);
    EXPECT_EQ(a->GetRefCount(), 1);
    {
        // The copy constructor takes a reference and the destructor at the end of this block gives
        // it back.
        CVideoFormat copy(source);
        EXPECT_EQ(a->GetRefCount(), 2);
    }
    EXPECT_EQ(a->GetRefCount(), 1);
}

TEST_F(MediaInfo, DisplaySizeFollowsTheAspectRatio)
{
    struct Case {
        // The width follows from the height and the ratio: 576 * 16 / 9 is 1024. At 1:1, or with a
        // zero in the ratio, the size stays as it is, odd or not. Otherwise both sides come out
        // even: 577 * 4 / 3 is 769 but shows as 768, and 577 lines show as 576.
        int32_t w, h, ax, ay, dw, dh;
    } cases[] = {
        {720, 576, 4, 3, 768, 576},  {720, 576, 16, 9, 1024, 576}, {721, 577, 1, 1, 721, 577},
        {721, 577, 4, 3, 768, 576},  {720, 576, 0, 5, 720, 576},   {1440, 1080, 16, 9, 1920, 1080},
    };
    for (const Case& c : cases) {
        CVideoFormat format;
        format.Set(CPointV(c.w, c.h), 25.0f, 0, 24, kScanProgressive, 0.0);
        format.SetAspect(c.ax, c.ay);
        CPointV shown = format.GetDisplaySize();
        EXPECT_EQ(shown.x, c.dw) << c.w << "x" << c.h << " at " << c.ax << ":" << c.ay;
        EXPECT_EQ(shown.y, c.dh) << c.w << "x" << c.h << " at " << c.ax << ":" << c.ay;
    }
    EXPECT_FALSE(IsSizeValid(CPointV(0, 10)));
    // A side of 0 makes a size invalid, but a negative one does not.
    EXPECT_TRUE(IsSizeValid(CPointV(-1, 10)));
}

TEST_F(MediaInfo, FreshTagsStoreUnknownTempoLeadInAndLength)
{
    CMediaTags tags;
    Bytes body;
    for (int i = 0; i < 8; ++i) body.Str(u"");
    // Tempo, lead-in and length start at -1 for unknown, since 0 could be a real lead-in. The beat
    // count and analysis fields start at 0.
    body.F32(-1.0f).I32(0).F32(0.0f).I32(0).I32(0).F32(0.0f).F64(0.0).F64(-1.0).F64(-1.0);
    EXPECT_EQ(Store(tags), Chunk(GetAppVersion(), body));
    EXPECT_EQ(tags.FormatBpm(), CStr());
}

TEST_F(MediaInfo, TagsChunkStoresStringsInItsOwnOrder)
{
    CMediaTags tags;
    tags.SetArtist(u"Ar");
    tags.SetAlbum(u"Al");
    // Title is set before genre but stored after it. The texts all differ, so two swapped strings
    // would show in the bytes.
    tags.SetTitle(u"Ti");
    tags.SetGenre(u"Ge");
    tags.SetOrganization(u"Or");
    tags.SetDescription(u"De");
    tags.SetToolName(u"To");
    tags.SetToolVersion(u"Ve");
    tags.SetTempo(128.0f);
    // 16 beats in 8 seconds make 16 * 60 / 8 = 120 per minute, which is stored as a tempo in front
    // of the count.
    tags.SetBeatCount(16, 8.0);
    tags.SetAnalysis(127.5f, 0.75);
    tags.SetLeadIn(0.025);
    tags.SetLength(180.0);
    tags.SetTagVersion(0x04020004);
    Bytes body;
    body.Str(u"Ar").Str(u"Al").Str(u"Ge").Str(u"Ti").Str(u"Or").Str(u"De").Str(u"To").Str(u"Ve");
    body.F32(128.0f).I32(1).F32(120.0f).I32(16).I32(1).F32(127.5f).F64(0.75).F64(0.025).F64(180.0);
    std::vector<uint8_t> expected = Chunk(GetAppVersion(), body);
    EXPECT_EQ(Store(tags), expected);

    CMediaTags loaded;
    Load(loaded, expected);
    EXPECT_EQ(loaded.GetGenre(), CStr(u"Ge"));
    EXPECT_EQ(loaded.GetTitle(), CStr(u"Ti"));
    EXPECT_EQ(loaded.GetBeatCountTempo(), 120.0f);
    EXPECT_EQ(loaded.GetAnalysisValue(), 0.75);
    EXPECT_EQ(loaded.GetLength(), 180.0);
    EXPECT_EQ(loaded.GetTagVersion(), 0u);  // not stored
}

TEST_F(MediaInfo, OlderTagsChunksCarryASpareWordBefore3_50_71)
{
    struct Case {
        // One byte each for major and minor, then 16 bits for the build: 0x03320046 is 3.50.70,
        // the last version with the spare word, and 0x03320047 is 3.50.71.
        uint32_t version;
        bool spare;
    } cases[] = {{0x03320046, true}, {0x03000010, true}, {0x03320047, false}, {0x0400009A, false}};
    for (const Case& c : cases) {
        Bytes body;
        body.Str(u"Artist");
        for (int i = 0; i < 7; ++i) body.Str(u"");
        body.F32(100.0f).I32(0).F32(0.0f).I32(0).I32(1).F32(99.0f).F64(0.5);
        // The spare word sits between the analysis value and the lead-in. A reader that took the
        // wrong branch would read both following doubles four bytes off.
        if (c.spare) body.I32(0x7EADBEEF);
        body.F64(0.05).F64(30.0);
        std::vector<uint8_t> bytes = Chunk(c.version, body);
        Bytes after;
        // A marker word behind the chunk. Reading it back shows that the reader consumed neither
        // too little nor too much.
        after.Put<uint32_t>(0x600DF00D);
        bytes.insert(bytes.end(), after.v.begin(), after.v.end());

        CBinArchive archive;
        archive.OpenMemoryRead(bytes.data(), bytes.size());
        CMediaTags tags;
        tags.Serialize(archive);
        EXPECT_EQ(tags.GetLeadIn(), 0.05) << std::hex << c.version;
        EXPECT_EQ(tags.GetLength(), 30.0) << std::hex << c.version;
        EXPECT_EQ(tags.GetArtist(), CStr(u"Artist"));
        EXPECT_EQ(archive.ReadUInt(), 0x600DF00Du) << "reader left the chunk at the wrong place";
    }
}

TEST_F(MediaInfo, TempoTextsAndFallbacks)
{
    struct Format {
        float tempo;
        // The text has three decimals and is empty outside 30 to 300, both ends included.
        const char16_t* text;
    } formats[] = {{30.0f, u"30.000"}, {300.0f, u"300.000"}, {300.5f, u""}, {29.99f, u""}, {120.5f, u"120.500"}, {-1.0f, u""}};
    for (const Format& f : formats) {
        CMediaTags tags;
        tags.SetTempo(f.tempo);
        EXPECT_EQ(tags.FormatBpm(), CStr(f.text)) << f.tempo;
    }

    struct Parse {
        const char16_t* text;
        // Leading blanks, a plus sign and trailing letters are accepted. Text without a number, or
        // with one outside 30 to 300, leaves the tempo at the unknown value -1.
        float tempo;
    } parses[] = {{u"29.99", -1.0f}, {u"301", -1.0f}, {u" 128.5", 128.5f}, {u"120bpm", 120.0f}, {u"+90", 90.0f},
                  {u"abc", -1.0f},   {u"", -1.0f},    {u"30", 30.0f},      {u"300", 300.0f},    {u"-120", -1.0f}};
    for (const Parse& p : parses) {
        CMediaTags tags;
        tags.SetBpmText(p.text);
        EXPECT_EQ(tags.GetTempo(), p.tempo) << CStr(p.text).ToUtf8();
    }

    CMediaTags tags;
    tags.SetTempo(400.0f);
    EXPECT_EQ(tags.GetBpm(false), 400.0f);
    // The argument allows fallbacks for a tempo out of range. None is set yet, so 400 comes back
    // unchanged; then the analysis value replaces it, and the beat count tempo, once present, goes
    // before the analysis.
    EXPECT_EQ(tags.GetBpm(true), 400.0f);
    tags.SetAnalysis(126.0f, 0.0);
    EXPECT_EQ(tags.GetBpm(true), 126.0f);
    tags.SetBeatCount(32, 16.0);  // 120 bpm
    EXPECT_EQ(tags.GetBpm(true), 120.0f);
    // Despite its name this does not move 400 down to 300 but resets the tempo to unknown.
    tags.ClampBpm();
    EXPECT_EQ(tags.GetTempo(), -1.0f);

    CMediaTags slow;
    slow.SetBeatCount(2, 8.0);  // 15 bpm: kept, not trusted
    EXPECT_EQ(slow.GetBeatCountTempo(), 15.0f);
    EXPECT_FALSE(slow.HasBeatCountTempo());
    // Accepting makes the 15 count as present although it is below 30.
    slow.AcceptBeatCountTempo();
    EXPECT_TRUE(slow.HasBeatCountTempo());
}

}  // namespace

TEST(RiffInfoIds, SevenIdentifiersInWritingOrderEachWithItsTag)
{
    const struct { const char16_t* id; const char16_t* text; const CStr& (CMediaTags::*get)() const; } expected[] = {
        {u"IPRD", u"album", &CMediaTags::GetAlbum},        {u"IART", u"artist", &CMediaTags::GetArtist},
        {u"INAM", u"title", &CMediaTags::GetTitle},        {u"IGNR", u"genre", &CMediaTags::GetGenre},
        {u"IENG", u"organization", &CMediaTags::GetOrganization},
        {u"ICMT", u"description", &CMediaTags::GetDescription},
        {u"ISFT", u"tool", &CMediaTags::GetToolName},
    };
    // Both loops index the two tables together, so an identifier added to one and not the other
    // stops the build here.
    static_assert(std::size(expected) == kRiffInfoIdCount);
    CMediaTags tags;
    for (int i = 0; i < kRiffInfoIdCount; ++i) {
        EXPECT_EQ(std::u16string_view(kRiffInfoIds[i].id), expected[i].id) << i;
        (tags.*kRiffInfoIds[i].set)(CStr(expected[i].text));
    }
    // A second loop, so that reading starts after the last setter has run. A setter that wrote
    // into another tag's text would then be noticed.
    for (int i = 0; i < kRiffInfoIdCount; ++i) {
        EXPECT_TRUE((tags.*expected[i].get)().Equals(CStr(expected[i].text))) << i;
        // The getters return references, so equal addresses prove that both reach the same member
        // and not just equal text.
        EXPECT_EQ(&(tags.*kRiffInfoIds[i].get)(), &(tags.*expected[i].get)()) << i;
    }
}
