/*
 * Runs a mask transform over a frame and reads properties for Load. Execute checks the frames,
 * copies one input whole at either end of the progress, and otherwise calls BeginFrame once and
 * MaskRow for each row from the top down, copying or selecting pixels as the row kind says. The
 * readers report no failure: they leave the caller's value in place, so a default has to be set
 * beforehand.
 */
#include "effects/DXTMask.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <new>

#include "effects/PropBag.h"
#include "media/VideoBuffer.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

uint8_t* PictureRow(const CVideoBuffer& frame, int32_t y)
{
    // Bottom-up frames store the top picture row last: with height 4, y 0 is stored row 3. Mapping
    // each frame separately lets the three differ in row order.
    const int32_t row = frame.IsTopDown() ? y : frame.GetHeight() - 1 - y;
    return frame.GetPlane(0) + size_t(row) * size_t(frame.GetPitch(0));
}

void SelectRow(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        uint32_t pa, pb;
        std::memcpy(&pa, a + size_t(x) * 4, 4);
        std::memcpy(&pb, b + size_t(x) * 4, 4);
        // A nonzero mask byte gives all ones and zero gives 0, so whole pixels are picked without
        // a branch.
        const uint32_t take = 0u - uint32_t(mask[x] != 0);
        const uint32_t value = (pa & take) | (pb & ~take);
        std::memcpy(out + size_t(x) * 4, &value, 4);
    }
}

}  // namespace

HResult CDXTMask::Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output,
                          float progress, float)
{
    const int32_t w = output.GetWidth(), h = output.GetHeight();
    if (!input0.IsRGB32() || !input1.IsRGB32() || !output.IsRGB32() || input0.GetWidth() != w ||
        input0.GetHeight() != h || input1.GetWidth() != w || input1.GetHeight() != h || w < 1 || h < 1)
        return kHrInvalidArg;
    const size_t rowBytes = size_t(w) * 4;
    // NaN counts as the start.
    if (!(progress > 0) || progress >= 1) {
        const CVideoBuffer& whole = progress >= 1 ? input1 : input0;
        for (int32_t y = 0; y < h; ++y) std::memcpy(PictureRow(output, y), PictureRow(whole, y), rowBytes);
        return kHrOk;
    }
    // Buffers grow here, before any output row is written, so running out of memory leaves the
    // output untouched. MaskRow runs outside this try, so overrides should allocate in BeginFrame.
    try {
        m_scratch.resize(size_t(w));
        BeginFrame(w, h, double(progress));
    } catch (const std::bad_alloc&) {
        return kHrOutOfMemory;
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* mask = nullptr;
        uint8_t* out = PictureRow(output, y);
        switch (MaskRow(y, m_scratch.data(), mask)) {
        case RowKind::AllA: std::memcpy(out, PictureRow(input1, y), rowBytes); break;
        case RowKind::AllB: std::memcpy(out, PictureRow(input0, y), rowBytes); break;
        case RowKind::Mixed: SelectRow(out, PictureRow(input1, y), PictureRow(input0, y), mask, w); break;
        }
    }
    return kHrOk;
}

void DXTMask_ReadInt(const CPropBag& bag, const char16_t* name, int32_t& value)
{
    VarValue read;
    read.kind = VarKind::I4;
    if (bag.Read(name, &read) == kHrOk) value = int32_t(read.i);
}

void DXTMask_ReadWord(const CPropBag& bag, const char16_t* name, const char16_t* const* words, int32_t count,
                      int32_t& index)
{
    const char16_t* text = bag.Find(name);
    if (!text) return;
    // The result is the word's position, so the list must keep the order of the caller's
    // constants, as DIAMOND at 0 does for kDiamond.
    for (int32_t i = 0; i < count; ++i)
        if (Wide_CompareNoCase(text, words[i]) == 0) {
            index = i;
            return;
        }
}

void DXTMask_ReadReal(const CPropBag& bag, const char16_t* name, double& value)
{
    const char16_t* text = bag.Find(name);
    if (!text) return;
    while (*text == u' ' || *text == u'\t') ++text;
    std::string narrow;
    for (; *text && narrow.size() < 64; ++text) {
        if (*text > 0x7F) return;
        narrow.push_back(char(*text));
    }
    if (*text) return;  // longer than any number written into a bag
    while (!narrow.empty() && (narrow.back() == ' ' || narrow.back() == '\t')) narrow.pop_back();
    const char* first = narrow.data();
    // from_chars does not accept a leading plus, so it is skipped by hand.
    if (!narrow.empty() && narrow[0] == '+') ++first;
    double read = 0;
    const auto [end, error] = std::from_chars(first, narrow.data() + narrow.size(), read);
    // The end check refuses trailing text such as "0.5x", and an empty string already fails with
    // an error code.
    if (error != std::errc() || end != narrow.data() + narrow.size() || !std::isfinite(read)) return;
    value = read;
}

}  // namespace velmor
