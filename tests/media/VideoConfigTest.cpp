// H.264 configuration records and MPEG-4 visual headers: built bit by bit for the
// table cases, cut short anywhere, and written by ffmpeg and x264 against ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/H264Config.h"
#include "media/MemMgr.h"
#include "media/Mp4VideoInfo.h"
#include "media/Mpeg4Visual.h"
#include "media/XBuffer.h"
#include "AudioDecodeHelpers.h"

using namespace velmor;
using namespace velmor::testaudio;

namespace {

// Writes bit fields with the most significant bit first, the order of H.264 and MPEG-4 headers, so
// that the builders below can follow the syntax field by field. m_used counts the bits written,
// m_bytes holds just enough bytes for them, and the unused low bits of the last byte are zero.
class BitWriter {
public:
    // Writes the low n bits of the value, and nothing for n = 0. n must not exceed 32, because
    // shifting a 32-bit value any further is undefined.
    void Bits(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1);
    }
    void Bit(uint32_t b)
    {
        // A byte is added only when the ones before are full. It starts as zero, so a 0 bit needs
        // no more than the count. With 9 bits written, the next one goes to 0x40 of the second
        // byte.
        if (m_used % 8 == 0) m_bytes.push_back(0);
        if (b) m_bytes.back() |= uint8_t(0x80 >> (m_used % 8));
        ++m_used;
    }
    // Unsigned Exp-Golomb code: v + 1 in binary, preceded by one zero for each bit after its
    // leading one. For v = 4, x is 5 or binary 101, n is 2, and the bits are 00101.
    void Ue(uint32_t v)
    {
        const uint64_t x = uint64_t(v) + 1;
        int n = 0;
        while ((x >> (n + 1)) != 0) ++n;
        Bits(0, n);
        Bits(uint32_t(x), n + 1);
    }
    // Signed values are folded into unsigned ones: 1, -1, 2, -2 become 1, 2, 3, 4 and 0 stays 0.
    // So 5 is sent as 9 and -13 as 26.
    void Se(int32_t v) { Ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v)); }
    // Stop bit and zero bits to the byte's end.
    std::vector<uint8_t> Finish()
    {
        // When the bits before fill their last byte exactly, the stop bit opens a new byte of
        // 0x80.
        Bit(1);
        return m_bytes;
    }
    std::vector<uint8_t> Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int m_used = 0;
};

// What a test case can vary in a sequence parameter set. The defaults describe a progressive
// baseline stream without cropping or VUI.
struct Sps {
    uint32_t profile = 66;
    bool scaling = false;
    uint32_t pocType = 0;
    int32_t topToBottom = 0;
    // Counted in units of 16 pixels, so the defaults give 22 * 16 = 352 by 18 * 16 = 288.
    uint32_t widthMbs = 22, heightUnits = 18;
    bool frameMbsOnly = true;
    bool crop = false;
    bool vui = false;
    int aspectIdc = -1;  // -1: no aspect info
    uint32_t sarW = 0, sarH = 0;
};

std::vector<uint8_t> SpsBytes(const Sps& s)
{
    BitWriter w;
    w.Bits(0x67, 8);  // NAL header
    w.Bits(s.profile, 8);
    w.Bits(0, 8);
    w.Bits(40, 8);
    w.Ue(0);
    // Only the high profile carries the chroma format, the bit depths and the scaling lists. A
    // parser that expected them for profile 66, or passed over them for 100, would read the fields
    // that follow from the wrong bits.
    if (s.profile == 100) {
        w.Ue(1);  // 4:2:0
        w.Ue(0);
        w.Ue(0);
        w.Bit(0);
        w.Bit(s.scaling);
        if (s.scaling) {
            // Of the eight lists only 0, 3 and 6 are present; for the others the flag alone is
            // written.
            for (int i = 0; i < 8; ++i) {
                w.Bit(i % 3 == 0);
                if (i % 3 == 0) {
                    // The running scale starts at 8, so 5 makes it 13 and -13 makes it 0, which
                    // ends the list after two values. A parser that always read 16 or 64 of them
                    // would lose its place.
                    w.Se(5);
                    w.Se(-13);  // next scale 0: the list ends
                }
            }
        }
    }
    w.Ue(0);
    w.Ue(s.pocType);
    if (s.pocType == 0) {
        w.Ue(2);
    } else if (s.pocType == 1) {
        w.Bit(0);
        w.Se(0);
        // The distance from the top to the bottom field. The table expects a negative value to
        // mean bottom field first and 2 to mean top first.
        w.Se(s.topToBottom);
        // A count and then that many offsets. The parser has to step over both of them to reach
        // the picture size.
        w.Ue(2);
        w.Se(1);
        w.Se(-1);
    }
    w.Ue(4);
    w.Bit(0);
    // Sizes are sent minus one, so 22 macroblocks go out as 21.
    w.Ue(s.widthMbs - 1);
    w.Ue(s.heightUnits - 1);
    w.Bit(s.frameMbsOnly);
    // This flag is in the stream only when field coding is allowed. Writing it for progressive
    // streams would shift the fields after it by one bit.
    if (!s.frameMbsOnly) w.Bit(1);
    w.Bit(1);
    w.Bit(s.crop);
    if (s.crop) {
        w.Ue(0);
        w.Ue(0);
        w.Ue(0);
        // The bottom offset counts in steps of 2 lines here, so 4 cuts 8 lines and turns 1088 into
        // 1080. The table still expects 1088, because the parsed size is in whole macroblocks.
        w.Ue(4);
    }
    w.Bit(s.vui);
    if (s.vui) {
        w.Bit(s.aspectIdc >= 0);
        if (s.aspectIdc >= 0) {
            w.Bits(uint32_t(s.aspectIdc), 8);
            // 255 is the one value followed by an explicit ratio of two 16-bit numbers. The others
            // are indexes into the standard's table.
            if (s.aspectIdc == 255) {
                w.Bits(s.sarW, 16);
                w.Bits(s.sarH, 16);
            }
        }
        w.Bits(0, 8);  // the rest of the VUI, not read
    }
    return w.Finish();
}

std::vector<uint8_t> Record(const std::vector<std::vector<uint8_t>>& sps, const std::vector<std::vector<uint8_t>>& pps,
                            int lengthSizeMinusOne = 3)
{
    // The record's header. The low two bits of the fifth byte hold the length size minus one, so 3
    // gives 0xFF and means 4-byte lengths. The count of sequence sets shares its byte with three
    // set bits, so one set gives 0xE1 and there can be at most 31.
    std::vector<uint8_t> r = {1, 66, 0, 40, uint8_t(0xFC | lengthSizeMinusOne), uint8_t(0xE0 | sps.size())};
    for (const auto& s : sps) {
        // Each set is preceded by its length in 16 bits, high byte first: 300 bytes give 1 and 44.
        r.push_back(uint8_t(s.size() >> 8));
        r.push_back(uint8_t(s.size()));
        r.insert(r.end(), s.begin(), s.end());
    }
    r.push_back(uint8_t(pps.size()));
    for (const auto& p : pps) {
        r.push_back(uint8_t(p.size() >> 8));
        r.push_back(uint8_t(p.size()));
        r.insert(r.end(), p.begin(), p.end());
    }
    return r;
}

struct Parsed {
    bool ok;
    int32_t w, h, interlacing, ax, ay;
    bool truncated;
};

Parsed Parse(const std::vector<uint8_t>& record)
{
    // The result starts at its defaults, so whatever the parser does not reach shows up in the
    // table as size 0 and aspect 1:1.
    H264ConfigInfo info;
    const bool ok = H264Config_ParseBytes(record.data(), int32_t(record.size()), info);
    return {ok, info.width, info.height, info.interlacing, info.aspectX, info.aspectY, info.truncated};
}

TEST(H264Config, SequenceParameterSetTable)
{
    struct Case {
        const char* name;
        Sps sps;
        int32_t w, h, interlacing, ax, ay;
    };
    Sps p1080;
    // 120 * 16 = 1920 and 68 * 16 = 1088.
    p1080.widthMbs = 120;
    p1080.heightUnits = 68;
    Sps field = p1080;
    field.frameMbsOnly = false;
    // With field coding a height unit covers two macroblock rows, so 34 * 32 gives the same 1088
    // lines as 68 units did before. The two cases copied from this one keep that.
    field.heightUnits = 34;
    Sps bottom = field;
    bottom.pocType = 1;
    bottom.topToBottom = -1;
    Sps topPoc1 = bottom;
    topPoc1.topToBottom = 2;
    Sps high = p1080;
    high.profile = 100;
    high.scaling = true;
    high.crop = true;
    auto aspect = [](int idc, uint32_t w = 0, uint32_t h = 0) {
        Sps s;
        s.vui = true;
        s.aspectIdc = idc;
        s.sarW = w;
        s.sarH = h;
        return s;
    };
    Sps noAspect;
    // The VUI is present but its aspect flag is 0. The ratio must stay 1:1 and not be taken from
    // the bits that follow the flag.
    noAspect.vui = true;
    // Indexes 3 and 14 stand for 10:11 and 4:3 in the standard's table. An explicit ratio with a
    // zero part, and index 200, which has no entry, both fall back to 1:1.
    const Case cases[] = {
        {"1080 progressive", p1080, 1920, 1088, kH264Progressive, 1, 1},
        {"field coded", field, 1920, 1088, kH264TopFieldFirst, 1, 1},
        {"bottom field first", bottom, 1920, 1088, kH264BottomFieldFirst, 1, 1},
        {"order type 1, top first", topPoc1, 1920, 1088, kH264TopFieldFirst, 1, 1},
        {"high profile, scaling lists, cropped", high, 1920, 1088, kH264Progressive, 1, 1},
        {"aspect 1", aspect(1), 352, 288, 0, 1, 1},
        {"aspect 3", aspect(3), 352, 288, 0, 10, 11},
        {"aspect 14", aspect(14), 352, 288, 0, 4, 3},
        {"aspect 255", aspect(255, 4, 3), 352, 288, 0, 4, 3},
        {"aspect 255 of 0", aspect(255, 0, 3), 352, 288, 0, 1, 1},
        {"aspect 200", aspect(200), 352, 288, 0, 1, 1},
        {"no aspect info", noAspect, 352, 288, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed r = Parse(Record({SpsBytes(c.sps)}, {{0x68, 0xCE, 0x38, 0x80}}));
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.truncated);
        EXPECT_EQ(r.w, c.w);
        EXPECT_EQ(r.h, c.h);
        EXPECT_EQ(r.interlacing, c.interlacing);
        EXPECT_EQ(r.ax, c.ax);
        EXPECT_EQ(r.ay, c.ay);
    }

    // No sequence parameter set: the defaults, and true.
    const Parsed none = Parse(Record({}, {}));
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.w, 0);
    EXPECT_EQ(none.h, 0);
    EXPECT_EQ(none.interlacing, 0);
    EXPECT_EQ(none.ax, 1);
    EXPECT_EQ(none.ay, 1);
    H264ConfigInfo empty;
    // Null input is a failure, unlike the record without sets above, which parses and leaves the
    // defaults.
    EXPECT_FALSE(H264Config_Parse(nullptr, empty));
    EXPECT_FALSE(H264Config_ParseBytes(nullptr, 0, empty));
}

TEST(H264Config, TruncatedRecordsStopAtTheirEnd)
{
    Sps s;
    s.vui = true;
    // The explicit ratio is close to the end of the sequence set, so the cuts below fall before
    // it, inside it and after it.
    s.aspectIdc = 255;
    s.sarW = 16;
    s.sarH = 11;
    const std::vector<uint8_t> full = Record({SpsBytes(s)}, {{0x68, 1, 2, 3}});
    for (size_t n = 1; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        // A copy of exactly n bytes, so that ASan sees any read past it.
        const std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
        const Parsed r = Parse(cut);
        EXPECT_TRUE(r.ok);
        // Whatever was read in full is right; nothing else is made up.
        EXPECT_TRUE(r.w == 0 || r.w == 352);
        // A size is either read whole or left at 0; a number made from part of its bits would fail
        // here. The same goes for the ratio, whose two parts are taken together or not at all.
        EXPECT_TRUE(r.h == 0 || r.h == 288);
        EXPECT_TRUE((r.ax == 1 && r.ay == 1) || (r.ax == 16 && r.ay == 11));
        const int32_t size = H264Config_AnnexBSize(cut.data(), int32_t(cut.size()));
        // At least one byte, so that the writer gets a real pointer even when no whole set is left
        // and the size is 0.
        std::vector<uint8_t> out(size_t(std::max(size, 1)));
        // The size function and the writer must pass over the same incomplete sets. The writer
        // returns the bytes it wrote, which has to be just what was predicted.
        EXPECT_EQ(H264Config_WriteAnnexB(cut.data(), int32_t(cut.size()), out.data(), size), size);
    }
    EXPECT_EQ(Parse(full).ax, 16);

    // Counts and lengths beyond the bytes present: only whole sets count.
    std::vector<uint8_t> lying = {1, 66, 0, 40, 0xFF, 0xFF, 0x00, 0x04, 0x67, 1, 2, 3, 0x00, 0xFF, 0x67};
    // The count byte claims 31 sets. The first has all its 4 bytes and makes 3 + 4 = 7 with its
    // start code. The second claims 255 bytes and has one, so it adds nothing.
    EXPECT_EQ(H264Config_AnnexBSize(lying.data(), int32_t(lying.size())), 7);
    std::vector<uint8_t> small(6);
    // The buffer is one byte short of the 7 needed, and the writer reports -1.
    EXPECT_EQ(H264Config_WriteAnnexB(lying.data(), int32_t(lying.size()), small.data(), 6), -1);
}

TEST(H264Config, StartCodeForm)
{
    const std::vector<uint8_t> sps(20, 0x67), pps = {0x68, 0xEE, 0x3C, 0x80};
    const std::vector<uint8_t> record = Record({sps}, {pps}, 3);
    CXBuffer* config = MemMgr_GetXBuffer(int32_t(record.size()), true);
    config->SetData(record.data(), int32_t(record.size()));
    H264ConfigInfo info;
    EXPECT_TRUE(H264Config_Parse(config, info));
    config->Release();  // the result holds its own reference
    // Asked for with a size of 1 although 30 bytes will be written: sizing the output is left to
    // ToAnnexB.
    CXBuffer* out = MemMgr_GetXBuffer(1, false);
    int32_t nalLength = 0;
    EXPECT_TRUE(H264Config_ToAnnexB(info, &nalLength, out));
    EXPECT_EQ(nalLength, 4);
    // Each of the two sets gets a 3-byte start code in place of its length: 3 + 20 + 3 + 4 = 30.
    EXPECT_EQ(H264Config_AnnexBSize(info), 30);
    ASSERT_EQ(out->GetLength(), 30);
    std::vector<uint8_t> expected = {0, 0, 1};
    expected.insert(expected.end(), sps.begin(), sps.end());
    expected.insert(expected.end(), {0, 0, 1});
    expected.insert(expected.end(), pps.begin(), pps.end());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out->GetValidData()));

    H264ConfigInfo none;
    EXPECT_FALSE(H264Config_ToAnnexB(none, &nalLength, out));
    // The failed call must clear the length and not leave the 4 from the call before.
    EXPECT_EQ(nalLength, 0);
    out->Release();
}

// Returns what a shell command prints, or an empty string when the pipe cannot be opened. The
// checks on the ffprobe text then fail, because no key is found in it.
std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The "avcC" payload of an MP4 file.
std::vector<uint8_t> AvcC(const std::vector<uint8_t>& file)
{
    const std::string bytes(file.begin(), file.end());
    const size_t at = bytes.find("avcC");
    // The 4 bytes before the name hold the box size, so a name found any earlier cannot belong to
    // a box.
    if (at == std::string::npos || at < 4) return {};
    // An MP4 box starts with its size, high byte first, then its name. The size counts these 8
    // bytes too: a box of 60 has a payload of 52, from at + 4 up to at + 56.
    const size_t size = size_t(file[at - 4]) << 24 | size_t(file[at - 3]) << 16 | size_t(file[at - 2]) << 8 | file[at - 1];
    // A size under 8 would put the end of the payload before its start, and one past the file
    // would read beyond it. Both give an empty result, which the test asserts against.
    if (size < 8 || at - 4 + size > file.size()) return {};
    return std::vector<uint8_t>(file.begin() + long(at + 4), file.begin() + long(at - 4 + size));
}

TEST(H264Config, AgreesWithFfprobeOnX264Streams)
{
    const std::string dir = TempDir();
    struct Case {
        const char* name;
        const char* size;
        const char* options;
        int32_t interlacing;
        const char* fieldOrder;
    } cases[] = {
        {"1080p", "1920x1080", "", kH264Progressive, "progressive"},
        {"interlaced", "720x576", "-flags +ildct+ilme -x264-params tff=1", kH264TopFieldFirst, "tt"},
        {"sar 10:11", "704x576", "-vf setsar=10/11", kH264Progressive, "progressive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/x.mp4";
        Ffmpeg("-f lavfi -i testsrc=rate=25:size=" + std::string(c.size) +
               " -frames:v 2 -c:v libx264 -preset ultrafast " + std::string(c.options) +
               " '" + path + "'");
        const std::vector<uint8_t> avcc = AvcC(ReadFile(path));
        // An empty result means that no usable box was found, so there is nothing to parse for
        // this case.
        ASSERT_FALSE(avcc.empty());
        H264ConfigInfo info;
        ASSERT_TRUE(H264Config_ParseBytes(avcc.data(), int32_t(avcc.size()), info));
        const std::string probe = Capture("ffprobe -v error -select_streams v -show_entries "
                                          "stream=coded_width,coded_height,field_order,sample_aspect_ratio -of "
                                          "default=nw=1 '" + path + "'");
        // ffprobe gives the cropped size; the record's is in whole macroblocks.
        auto value = [&](const std::string& key) {
            const size_t at = probe.find(key + "=");
            // atoi stops at the end of the line. A missing key gives -1, which the rounding below
            // turns into 0, so it cannot match a real size.
            return at == std::string::npos ? -1 : std::atoi(probe.c_str() + at + key.size() + 1);
        };
        EXPECT_EQ(info.width, (value("coded_width") + 15) / 16 * 16) << probe;
        // Rounds up to whole macroblocks: (1080 + 15) / 16 * 16 = 1088, while 576 stays as it is.
        EXPECT_EQ(info.height, (value("coded_height") + 15) / 16 * 16) << probe;
        EXPECT_NE(probe.find(std::string("field_order=") + c.fieldOrder), std::string::npos) << probe;
        EXPECT_EQ(info.interlacing, c.interlacing);
        // Built in the form that ffprobe prints, such as 10:11, so the ratio must agree in its
        // terms and not only in its value.
        const std::string sar = std::to_string(info.aspectX) + ":" + std::to_string(info.aspectY);
        EXPECT_NE(probe.find("sample_aspect_ratio=" + sar), std::string::npos) << probe << sar;
    }
}

// ---- MPEG-4 visual ----------------------------------------------------------------

struct Vol {
    uint32_t objectType = 1;  // of the visual object
    uint32_t aspect = 1;
    uint32_t parW = 0, parH = 0;
    uint32_t shape = 0;
    // Also sets the width of the time increment in a plane header: counting 0 to 24 takes 5 bits,
    // which PlaneHeader writes. Changing this value for an interlaced case means changing that
    // width as well.
    uint32_t resolution = 25;
    uint32_t width = 352, height = 288;
    bool interlaced = false;
    bool notEightBit = false;
};

// Writes the headers in stream order: sequence, visual object, video object, then the layer that
// holds the size, aspect and interlacing. The start codes are plain 32-bit values and have to
// begin on a byte border.
std::vector<uint8_t> VisualConfig(const Vol& v)
{
    BitWriter w;
    w.Bits(0x000001B0, 32);
    w.Bits(1, 8);  // profile and level
    w.Bits(0x000001B5, 32);
    w.Bit(0);
    w.Bits(v.objectType, 4);
    w.Bit(0);
    // The three fields before take 1 + 4 + 1 = 6 bits, so two more complete the byte before the
    // next start code.
    w.Bits(0x3, 2);  // stuffing to the byte
    w.Bits(0x00000100, 32);
    w.Bits(0x00000120, 32);
    w.Bit(0);
    w.Bits(1, 8);
    w.Bit(0);
    w.Bits(v.aspect, 4);
    // 15 announces an explicit ratio of two 8-bit numbers, and only then are they in the stream.
    if (v.aspect == 15) {
        w.Bits(v.parW, 8);
        w.Bits(v.parH, 8);
    }
    w.Bit(0);
    w.Bits(v.shape, 2);
    // A marker bit. These fixed ones between the fields break up runs of zeros that could look
    // like a start code, and the parser has to step over each of them.
    w.Bit(1);
    w.Bits(v.resolution, 16);
    w.Bit(1);
    // No fixed rate, so no time increment follows and the size comes next after a marker.
    w.Bit(0);
    w.Bit(1);
    w.Bits(v.width, 13);
    w.Bit(1);
    w.Bits(v.height, 13);
    w.Bit(1);
    w.Bit(v.interlaced);
    w.Bit(1);  // obmc_disable
    w.Bit(0);  // sprite
    // The size has been written by this point, which is why the table can expect 352x288 even when
    // this bit is set.
    w.Bit(v.notEightBit);
    w.Bit(0);  // quant_type
    w.Bit(1);  // complexity estimation off
    w.Bit(1);
    w.Bit(0);
    w.Bit(0);  // scalability
    return w.Finish();
}

// Writes the start of an intra plane up to its field order. That bit exists only in interlaced
// layers and comes after the time increment, so the parser needs the layer header before it can
// find it.
std::vector<uint8_t> PlaneHeader(bool topFirst)
{
    BitWriter w;
    w.Bits(0x000001B6, 32);
    w.Bits(0, 2);  // I
    // Whole seconds are counted by a run of ones; this 0 ends the run at once.
    w.Bit(0);
    w.Bit(1);
    w.Bits(3, 5);  // increment, 5 bits for a resolution of 25
    w.Bit(1);
    w.Bit(1);      // coded
    w.Bits(0, 3);  // intra_dc_vlc_thr
    w.Bit(topFirst);
    w.Bit(0);
    return w.Finish();
}

TEST(Mpeg4Visual, ConfigurationTable)
{
    struct Case {
        const char* name;
        Vol vol;
        int sample;  // -1 none, 0 bottom first, 1 top first
        int32_t status, w, h, ax, ay, interlacing;
    };
    // Applies one change to the default layer, so a row shows only what differs from the plain
    // case.
    auto vol = [](auto change) {
        Vol v;
        change(v);
        return v;
    };
    // Two outcomes leave the size at 0. An object that is not video and a shape that is not
    // rectangular give -999, while a resolution of 0 stops the parse before the size and still
    // gives status 0.
    const Case cases[] = {
        {"plain", Vol(), -1, 0, 352, 288, 1, 1, kMp4Progressive},
        {"aspect 3", vol([](Vol& v) { v.aspect = 3; }), -1, 0, 352, 288, 10, 11, kMp4Progressive},
        {"aspect 15", vol([](Vol& v) { v.aspect = 15, v.parW = 8, v.parH = 9; }), -1, 0, 352, 288, 8, 9, 0},
        {"not video", vol([](Vol& v) { v.objectType = 2; }), -1, -999, 0, 0, 1, 1, 0},
        {"binary shape", vol([](Vol& v) { v.shape = 1; }), -1, -999, 0, 0, 1, 1, 0},
        {"zero resolution", vol([](Vol& v) { v.resolution = 0; }), -1, 0, 0, 0, 1, 1, 0},
        {"not 8 bit keeps the size", vol([](Vol& v) { v.notEightBit = true; }), -1, 0, 352, 288, 1, 1, 0},
        {"interlaced, no sample", vol([](Vol& v) { v.interlaced = true; }), -1, 0, 352, 288, 1, 1, kMp4Interlaced},
        {"interlaced, top first", vol([](Vol& v) { v.interlaced = true; }), 1, 0, 352, 288, 1, 1, kMp4TopFieldFirst},
        {"interlaced, bottom first", vol([](Vol& v) { v.interlaced = true; }), 0, 0, 352, 288, 1, 1, kMp4BottomFieldFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> config = VisualConfig(c.vol);
        // Stays empty for -1. An interlaced layer is then reported as interlaced without a field
        // order, because only a plane header tells which field is first.
        std::vector<uint8_t> sample;
        if (c.sample >= 0) {
            sample = PlaneHeader(c.sample == 1);
            // Only the first plane header counts.
            const std::vector<uint8_t> other = PlaneHeader(c.sample != 1);
            // The second header has the opposite field order, so a parser that went on to it would
            // report the wrong one.
            sample.insert(sample.end(), other.begin(), other.end());
        }
        Mp4VideoInfo video;
        EXPECT_EQ(Mpeg4Visual_ParseConfig(config.data(), int32_t(config.size()), sample.data(), int32_t(sample.size()),
                                          video),
                  c.status);
        EXPECT_EQ(video.width, c.w);
        EXPECT_EQ(video.height, c.h);
        EXPECT_EQ(video.aspectX, c.ax);
        EXPECT_EQ(video.aspectY, c.ay);
        EXPECT_EQ(video.interlacing, c.interlacing);
    }
    // A sequence header followed directly by a plane. With no layer header there is no size to
    // report, hence -999.
    const uint8_t noLayer[] = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB6};
    Mp4VideoInfo video;
    EXPECT_EQ(Mpeg4Visual_ParseConfig(noLayer, sizeof noLayer, nullptr, 0, video), -999);

    // Cut anywhere, the parse stops at the end of its bytes.
    Vol v;
    v.interlaced = true;
    const std::vector<uint8_t> config = VisualConfig(v);
    const std::vector<uint8_t> plane = PlaneHeader(true);
    // n = 0 stands for empty input and the last n for the whole configuration. The plane header is
    // shorter, so its cut is capped at its own length.
    for (size_t n = 0; n <= config.size(); ++n) {
        const std::vector<uint8_t> cut(config.begin(), config.begin() + long(n));
        const std::vector<uint8_t> cutPlane(plane.begin(), plane.begin() + long(std::min(n, plane.size())));
        Mp4VideoInfo info;
        const int32_t status = Mpeg4Visual_ParseConfig(cut.data(), int32_t(cut.size()), cutPlane.data(),
                                                       int32_t(cutPlane.size()), info);
        EXPECT_TRUE(status == 0 || status == -999) << n;
        // The width is taken whole or not at all, not from the part of its 13 bits that is still
        // there.
        EXPECT_TRUE(info.width == 0 || info.width == 352) << n;
    }
}

TEST(Mpeg4Visual, ReadsFfmpegHeaders)
{
    const std::string dir = TempDir();
    struct Case {
        const char* options;
        int32_t interlacing;
    } cases[] = {{"", kMp4Progressive},
                 {"-flags +ildct+ilme -top 1", kMp4TopFieldFirst},
                 {"-flags +ildct+ilme -top 0", kMp4BottomFieldFirst}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 2 -vf setsar=12/11 -c:v mpeg4 " +
               std::string(c.options) + " -f m4v '" + dir + "/v.m4v'");
        const std::vector<uint8_t> stream = ReadFile(dir + "/v.m4v");
        // The headers before the first plane are the decoder configuration.
        const std::string bytes(stream.begin(), stream.end());
        // The length of 4 is needed because the literal begins with zero bytes: without it the
        // string would be empty and be found at position 0.
        const size_t plane = bytes.find(std::string("\0\0\1\xB6", 4));
        ASSERT_NE(plane, std::string::npos);
        Mp4VideoInfo video;
        // The stream is split at the first plane: the bytes before it are parsed as the
        // configuration, and the rest, start code included, as the sample that gives the field
        // order.
        EXPECT_EQ(Mpeg4Visual_ParseConfig(stream.data(), int32_t(plane), stream.data() + plane,
                                          int32_t(stream.size() - plane), video),
                  0);
        EXPECT_EQ(video.width, 320);
        EXPECT_EQ(video.height, 240);
        // The setsar filter put 12:11 into the stream, so a ratio left at the default 1:1 would
        // fail here.
        EXPECT_EQ(video.aspectX, 12);
        EXPECT_EQ(video.aspectY, 11);
        EXPECT_EQ(video.interlacing, c.interlacing);
    }
}

}  // namespace
