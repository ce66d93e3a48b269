// The transition families that hand a plain parameter record to their transform as named
// properties: each record as it is stored in documents, and what each family pushes.
#pragma once

#include <cstdint>

#include "effects/VTransDXT.h"

namespace velmor {

// Records: little-endian, 32-bit fields, the program version first; defaults as given.
struct BarnDoorsParams {
    uint32_t version;
    int32_t insideOut = 1;   // "Motion" "out", else "in"
    int32_t horizontal = 1;  // "Orientation" "horizontal", else "vertical"
};
struct BlindsParams {
    uint32_t version;
    int32_t bands = 10;
};
struct CheckerBoardParams {
    uint32_t version;
    int32_t direction = 2;  // up, down, right, left
    int32_t rows = 10;
    int32_t columns = 10;
};
struct Compositor1Params {
    uint32_t version;
    int32_t operation = 17;  // row of CompositorOpTable
};
struct GradientWipeParams {
    uint32_t version;
    float gradientSize = 0.25f;
    int32_t direction = 0;  // 0..3: "WipeStyle" index / 2, "Motion" reverse for odd
};
struct InsetParams {
    uint32_t version;
};
struct IrisParams {
    uint32_t version;
    int32_t fromCentre = 1;  // "Motion" "out", else "in"
    int32_t style = 3;       // DIAMOND, CIRCLE, CROSS, PLUS, SQUARE, STAR
};
struct PixelateParams {
    uint32_t version;
    uint32_t reserved = 0;
    int32_t maxSquare = 20;
};
struct RadialWipeParams {
    uint32_t version;
    int32_t style = 0;  // CLOCK, WEDGE, RADIAL
};
struct RandomBarsParams {
    uint32_t version;
    int32_t orientation = 0;  // horizontal, vertical
};
struct RandomDissolveParams {
    uint32_t version;
};
struct SlideParams {
    uint32_t version;
    int32_t bands = 5;
    int32_t style = 0;  // HIDE, PUSH, SWAP
};
struct SpiralParams {
    uint32_t version;
    int32_t rows = 16;
    int32_t columns = 16;
};
struct StretchParams {
    uint32_t version;
    int32_t style = 2;  // HIDE, PUSH, SPIN
};
struct StripsParams {
    uint32_t version;
    int32_t motion = 0;  // leftdown, leftup, rightdown, rightup
};
struct WheelParams {
    uint32_t version;
    int32_t spokes = 4;
};
struct ZigZagParams {
    uint32_t version;
    int32_t rows = 4;
    int32_t columns = 3;
};
static_assert(sizeof(BarnDoorsParams) == 12 && sizeof(BlindsParams) == 8 && sizeof(CheckerBoardParams) == 16 &&
              sizeof(Compositor1Params) == 8 && sizeof(GradientWipeParams) == 12 && sizeof(InsetParams) == 4 &&
              sizeof(IrisParams) == 12 && sizeof(PixelateParams) == 12 && sizeof(RadialWipeParams) == 8 &&
              sizeof(RandomBarsParams) == 8 && sizeof(RandomDissolveParams) == 4 && sizeof(SlideParams) == 12 &&
              sizeof(SpiralParams) == 12 && sizeof(StretchParams) == 8 && sizeof(StripsParams) == 8 &&
              sizeof(WheelParams) == 8 && sizeof(ZigZagParams) == 12);

// The compositor operations in the order the Compositor 1 record indexes them, each with
// the "Function" code its transform takes.
struct CompositorOp {
    const char16_t* name;
    int32_t code;
};
inline constexpr int32_t kCompositorOpCount = 18;
extern const CompositorOp CompositorOpTable[kCompositorOpCount];

// A family over its catalogue row: the row's name and class id, the record with the
// program version and the defaults.
template <class Params>
class CVTransRecordFamily : public CVTransDXT {
public:
    const Params& GetParamsRecord() const { return m_params; }
    // One field of the record, stored and pushed at once.
    template <class T>
    int SetParam(T Params::*field, T value)
    {
        return WriteAndPush([&] { m_params.*field = value; });
    }

protected:
    explicit CVTransRecordFamily(int32_t row, bool hasProperties = true);
    Params m_params;
};

class CVTransBarnDoors final : public CVTransRecordFamily<BarnDoorsParams> {
public:
    CVTransBarnDoors();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransBlinds final : public CVTransRecordFamily<BlindsParams> {
public:
    CVTransBlinds();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransCheckerBoard final : public CVTransRecordFamily<CheckerBoardParams> {
public:
    CVTransCheckerBoard();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransCompositor1 final : public CVTransRecordFamily<Compositor1Params> {
public:
    CVTransCompositor1();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransGradientWipe final : public CVTransRecordFamily<GradientWipeParams> {
public:
    CVTransGradientWipe();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransIris final : public CVTransRecordFamily<IrisParams> {
public:
    CVTransIris();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransPixelate final : public CVTransRecordFamily<PixelateParams> {
public:
    CVTransPixelate();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransRadialWipe final : public CVTransRecordFamily<RadialWipeParams> {
public:
    CVTransRadialWipe();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransRandomBars final : public CVTransRecordFamily<RandomBarsParams> {
public:
    CVTransRandomBars();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransSlide final : public CVTransRecordFamily<SlideParams> {
public:
    CVTransSlide();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransSpiral final : public CVTransRecordFamily<SpiralParams> {
public:
    CVTransSpiral();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransStretch final : public CVTransRecordFamily<StretchParams> {
public:
    CVTransStretch();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransStrips final : public CVTransRecordFamily<StripsParams> {
public:
    CVTransStrips();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransWheel final : public CVTransRecordFamily<WheelParams> {
public:
    CVTransWheel();

protected:
    void FillBag(CPropBag& bag) const override;
};

class CVTransZigZag final : public CVTransRecordFamily<ZigZagParams> {
public:
    CVTransZigZag();

protected:
    void FillBag(CPropBag& bag) const override;
};

// Inset and Random Dissolve: a record of the version alone, nothing to push and no
// settings dialog.
class CVTransInset final : public CVTransRecordFamily<InsetParams> {
public:
    CVTransInset();
    int HasSettingsDialog() override { return 0; }

protected:
    void FillBag(CPropBag&) const override {}
};

class CVTransRandomDissolve final : public CVTransRecordFamily<RandomDissolveParams> {
public:
    CVTransRandomDissolve();
    int HasSettingsDialog() override { return 0; }

protected:
    void FillBag(CPropBag&) const override {}
};

}  // namespace velmor
