/*
 * Carries the work shared by decoders that turn one held packet into one pooled picture. Init
 * copies the stream's format into common fields, lets OnInit prepare the subclass, gets the
 * persistent picture where one is wanted, and ends in Reset, which clears it. DecodeVideo takes a
 * blank picture, passes it with the held bytes to the subclass's DecodePacket, then stamps and
 * delivers it. Subclasses turn indices into B, G, R through QtPixel, TgaPixel or ExpandPacked,
 * which rely on the size, grey flag and palette set during Init.
 */
#include <algorithm>
#include <cstring>

#include "foundation/Exceptions.h"
#include "media/DeliverVideo.h"
#include "media/MemMgr.h"
#include "media/PictureCodecAdapters.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

// Entries are stored red, green, blue, the order m_palette uses as well; the pixel methods swap
// them on output.
struct DefaultPalettes {
    uint8_t depth1[2][3];
    uint8_t depth2[4][3];
    uint8_t depth4[16][3];
    uint8_t depth8[256][3];
};

void SetRgb(uint8_t* entry, uint32_t rgb)
{
    entry[0] = uint8_t(rgb >> 16);
    entry[1] = uint8_t(rgb >> 8);
    entry[2] = uint8_t(rgb);
}

const DefaultPalettes& Defaults()
{
    // Built on the first call and shared afterwards; the language makes this initialisation safe
    // when several threads arrive together.
    static const DefaultPalettes tables = [] {
        DefaultPalettes t{};
        const uint32_t one[] = {0xFFFFFF, 0x000000};
        const uint32_t two[] = {0xFFFFFF, 0xACACAC, 0x555555, 0x000000};
        const uint32_t four[] = {0xFFFFFF, 0xFFF000, 0xFF6400, 0xDD0806, 0xF00883, 0x4800A3, 0x0000D3, 0x00ABEA,
                                 0x1FB714, 0x006411, 0x562C05, 0x90713A, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        for (int i = 0; i < 2; ++i) SetRgb(t.depth1[i], one[i]);
        for (int i = 0; i < 4; ++i) SetRgb(t.depth2[i], two[i]);
        for (int i = 0; i < 16; ++i) SetRgb(t.depth4[i], four[i]);
        // The Macintosh system palette: the colour cube without black, ramps of red,
        // green, blue and grey, then black.
        static constexpr uint8_t kCube[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
        static constexpr uint8_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
        int n = 0;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) {
                    // Black is left out of the cube, which so fills entries 0 to 214.
                    if (r == 5 && g == 5 && b == 5) continue;
                    t.depth8[n][0] = kCube[r];
                    t.depth8[n][1] = kCube[g];
                    t.depth8[n][2] = kCube[b];
                    ++n;
                }
        // One channel is written per entry, the other two staying 0 from the value-initialised
        // table: red takes 215 to 224, green 225 to 234, blue 235 to 244. The greys below take 245
        // to 254.
        for (int channel = 0; channel < 3; ++channel)
            for (int i = 0; i < 10; ++i) t.depth8[n++][channel] = kRamp[i];
        for (int i = 0; i < 10; ++i, ++n) t.depth8[n][0] = t.depth8[n][1] = t.depth8[n][2] = kRamp[i];
        return t;  // entry 255 stays black
    }();
    return tables;
}

}  // namespace

CPictureCodecAdapter::CPictureCodecAdapter(int32_t codecId, int32_t leastInput, bool persistent)
    : CDecoderAdapter(codecId, false), m_leastInput(leastInput), m_wantsPersistent(persistent)
{
}

CPictureCodecAdapter::~CPictureCodecAdapter() { RefPtr_Release(m_persistent); }

int CPictureCodecAdapter::Init(const StreamInfo& info)
{
    m_format.Copy(info.video);
    m_width = m_format.GetWidth();
    m_height = m_format.GetHeight();
    m_depth = m_format.GetBitsPerPixel();
    m_grey = m_format.GetGreyScale();
    // Cleared before OnInit, where subclasses call FillPalette, so that entries it does not fill
    // stay black.
    std::memset(m_palette, 0, sizeof m_palette);
    if (!OnInit()) return 0;
    RefPtr_Release(m_persistent);
    if (m_wantsPersistent) {
        // Running out of memory does not refuse the stream: Init still returns 1, and the null
        // m_persistent makes DecodeVideo answer kDecodeError.
        try {
            m_persistent = MemMgr_GetVideoBuffer(CPointV(m_width, m_height), kPixelRgb24);
        } catch (const CExcptMemory&) {
            m_persistent = nullptr;
        }
        if (m_persistent && !m_persistent->GetPlane(0)) RefPtr_Release(m_persistent);
    }
    // Comes last because it clears the picture just obtained, in a colour that may depend on
    // m_depth.
    Reset();
    return 1;
}

int CPictureCodecAdapter::Reset()
{
    CDecoderAdapter::Reset();
    if (m_persistent) m_persistent->Fill(PersistentClearColour(), 255);
    return 1;
}

int32_t CPictureCodecAdapter::OutputFormat() const { return kPixelRgb24; }

int CPictureCodecAdapter::DecodeVideo(CSampleRequest& request)
{
    if (!m_input || m_input->GetLength() < m_leastInput) return kDecodeNeedInput;
    CVideoBuffer* picture = nullptr;
    try {
        picture = MemMgr_GetVideoBuffer(CPointV(m_width, m_height), OutputFormat());
    } catch (const CExcptMemory&) {
        return kDecodeError;
    }
    if (!picture) return kDecodeError;
    if (!picture->GetPlane(0) || (m_wantsPersistent && !m_persistent)) {
        picture->Release();
        return kDecodeError;
    }
    // Whatever fails to decode shows black, never another picture left in the pool.
    picture->Clear(255);
    // Set before decoding: row 0 is the top one, and codings stored bottom-up mirror the picture
    // themselves.
    picture->SetTopDown(true);
    PacketResult result = PacketResult::Failed;
    try {
        // If this throws, the pooled picture is given back but the packet stays held, since
        // DropInput has not run.
        result = DecodePacket(m_input->GetValidData(), m_input->GetLength(), *picture);
    } catch (...) {
        picture->Release();
        throw;
    }
    // The packet is used up and the call counts as delivered although no frame goes out.
    if (result == PacketResult::NoPicture) {
        picture->Release();
        DropInput();
        return kDecodeDelivered;
    }
    // The start time has to be read before DropInput lets the packet go.
    const double start = m_input->GetStartTime();
    const float rate = m_format.GetFrameRate();
    // A start of 2.0 at 25 frames a second ends at 2.04; without a rate the end equals the start.
    picture->SetTimes(start, rate > 0.0f ? start + 1.0 / rate : start);
    DropInput();
    int delivered = 0;
    try {
        delivered = DeliverVideoFrame(request, *picture, true);
    } catch (...) {
        picture->Release();
        throw;
    }
    picture->Release();
    if (!delivered) return kDecodeError;
    return result == PacketResult::Decoded ? kDecodeDelivered : kDecodeError;
}

void CPictureCodecAdapter::FillPalette(bool allEntries)
{
    // Depth 4 gives 16 entries; a depth outside 1 to 8, such as 24, gives 256.
    const int32_t entries = allEntries || m_depth < 1 || m_depth > 8 ? 256 : 1 << m_depth;
    CXBuffer* data = m_format.GetCodecData();
    if (data && data->GetLength() > 0) {
        // Codec data holds 4 bytes an entry, so 64 bytes fill at most 16 entries; a shorter table
        // leaves the rest as they were.
        const int32_t available = std::min(entries, data->GetLength() / 4);
        std::memcpy(m_palette, data->GetValidData(), size_t(available) * 4);
    } else {
        const DefaultPalettes& d = Defaults();
        const uint8_t(*table)[3] = m_depth == 1 ? d.depth1 : m_depth == 2 ? d.depth2 : m_depth == 4 ? d.depth4 : d.depth8;
        const int32_t tableSize = m_depth == 1 ? 2 : m_depth == 2 ? 4 : m_depth == 4 ? 16 : 256;
        // With allEntries the default table may be smaller than the palette: at depth 1 two
        // entries are copied and the other 254 are left alone.
        for (int32_t i = 0; i < std::min(entries, tableSize); ++i) std::memcpy(m_palette[i], table[i], 3);
    }
    if (data) data->Release();
}

void CPictureCodecAdapter::QtPixel(uint32_t v, int32_t depth, uint8_t* bgr) const
{
    // Grey levels run backwards here, 0 being white: at depth 2 the value 1 gives 255 - 85 = 170.
    // Depths with no scale of their own give plain white or black whatever the value.
    if (m_grey) {
        int32_t level = 0;
        switch (depth) {
        case 1: level = 255 - int32_t(v) * 255; break;
        case 2: level = 255 - 85 * int32_t(v); break;
        case 4: level = 255 - 17 * int32_t(v); break;
        case 8: level = 255 - int32_t(v); break;
        case 3:
        case 5:
        case 6:
        case 7: level = 255; break;
        default: level = 0; break;
        }
        bgr[0] = bgr[1] = bgr[2] = uint8_t(std::clamp(level, 0, 255));
        return;
    }
    // The mask keeps any value inside the 256 entries.
    const uint8_t* entry = m_palette[v & 255];
    bgr[0] = entry[2];
    bgr[1] = entry[1];
    bgr[2] = entry[0];
}

void CPictureCodecAdapter::TgaPixel(uint32_t v, int32_t depth, uint8_t* bgr) const
{
    // Grey runs upwards here, opposite to QtPixel: at depth 4 the value 15 gives 15 * 17 = 255. A
    // depth without a scale gives black.
    if (m_grey) {
        const uint32_t scale = depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : depth == 8 ? 1 : 0;
        bgr[0] = bgr[1] = bgr[2] = uint8_t(std::min<uint32_t>(v * scale, 255));
        return;
    }
    const uint8_t* entry = m_palette[v & 255];
    bgr[0] = entry[2];
    bgr[1] = entry[1];
    bgr[2] = entry[0];
}

// The caller guarantees that packed holds rows times inPitch bytes; only the row count is limited
// to the picture's height.
void CPictureCodecAdapter::ExpandPacked(const uint8_t* packed, int32_t inPitch, int32_t rows, int32_t depth,
                                        CVideoBuffer& picture) const
{
    const uint32_t mask = (1u << depth) - 1;
    for (int32_t y = 0; y < std::min(rows, m_height); ++y) {
        const uint8_t* in = packed + int64_t(y) * inPitch;
        uint8_t* out = picture.GetPlane(0) + int64_t(y) * picture.GetPitch(0);
        for (int32_t x = 0; x < m_width; ++x) {
            const int64_t bit = int64_t(x) * depth;
            // At depth 2, pixel 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, then
            // masked with 3. Depths 1, 2 and 4 divide 8, so a value never straddles two bytes.
            const uint32_t value = depth == 8 ? in[x] : (in[bit / 8] >> (8 - depth - bit % 8)) & mask;
            QtPixel(value, depth, out + 3 * x);
        }
    }
}

}  // namespace velmor
