/*
 * Turns the parameter records of the catalogue's transition families into the named properties
 * their transforms read. Each constructor picks a catalogue row, which supplies the name and class
 * id, and the shared base calls FillBag whenever it pushes the record. Choices are stored as small
 * indexes and translated here to words or codes, so the order of each word list is part of the
 * stored format.
 */
#include "effects/VTransFamilies.h"

#include "effects/PropBag.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "foundation/AppVersion.h"

namespace velmor {
namespace {

// Index fields come from document blobs: one outside the listed words pushes nothing, and
// the transform keeps its own default.
template <int32_t N>
void SetWord(CPropBag& bag, const char16_t* name, const char16_t* const (&words)[N], int32_t index)
{
    // N is deduced from the word array, so the accepted range follows the length of the list.
    if (index >= 0 && index < N) bag.SetValue(name, words[index]);
}

const char16_t* Motion(int32_t flag) { return flag ? u"out" : u"in"; }

}  // namespace

// Records store the position in this table, not the code beside it, and the two part after the
// eleventh row: index 11 is "B only" with code 19. Moving a row would change what stored records
// mean.
const CompositorOp CompositorOpTable[kCompositorOpCount] = {
    {u"Clear", 0},    {u"Minimum", 1}, {u"Maximum", 2},  {u"A only", 3},   {u"A over B", 4}, {u"A in B", 5},
    {u"A out B", 6},  {u"A top B", 7}, {u"A - B", 8},    {u"A + B", 9},    {u"A xor B", 10}, {u"B only", 19},
    {u"B over A", 20}, {u"B in A", 21}, {u"B out A", 22}, {u"B top A", 23}, {u"B - A", 24},   {u"B + A", 25},
};

// The row must exist in the catalogue, as the lookup is dereferenced directly. The base receives
// only the address of m_params; the version is written in the body, once the record has been
// constructed.
template <class Params>
CVTransRecordFamily<Params>::CVTransRecordFamily(int32_t row, bool hasProperties)
    : CVTransDXT(VideoTrans_GetRow(row)->name, VideoTrans_GetRow(row)->clsid, &m_params, sizeof(Params), hasProperties)
{
    m_params.version = GetAppVersion();
}

CVTransBarnDoors::CVTransBarnDoors() : CVTransRecordFamily(kVideoTransRowBarnDoors) {}

void CVTransBarnDoors::FillBag(CPropBag& bag) const
{
    // Any non-zero flag counts as horizontal, so this property is pushed for every stored value.
    bag.SetValue(u"Orientation", m_params.horizontal ? u"horizontal" : u"vertical");
    bag.SetValue(u"Motion", Motion(m_params.insideOut));
}

CVTransBlinds::CVTransBlinds() : CVTransRecordFamily(kVideoTransRowBlinds) {}

void CVTransBlinds::FillBag(CPropBag& bag) const { bag.SetInt(u"Bands", m_params.bands); }

CVTransCheckerBoard::CVTransCheckerBoard() : CVTransRecordFamily(kVideoTransRowCheckerBoard) {}

void CVTransCheckerBoard::FillBag(CPropBag& bag) const
{
    static const char16_t* const kDirections[] = {u"up", u"down", u"right", u"left"};
    SetWord(bag, u"Direction", kDirections, m_params.direction);
    bag.SetInt(u"SquaresX", m_params.columns);
    bag.SetInt(u"SquaresY", m_params.rows);
}

CVTransCompositor1::CVTransCompositor1() : CVTransRecordFamily(kVideoTransRowCompositor1) {}

void CVTransCompositor1::FillBag(CPropBag& bag) const
{
    const int32_t index = m_params.operation;
    // The table's code is pushed, not the index; an index outside the table leaves Function out of
    // the bag.
    if (index >= 0 && index < kCompositorOpCount) bag.SetInt(u"Function", CompositorOpTable[index].code);
}

CVTransGradientWipe::CVTransGradientWipe() : CVTransRecordFamily(kVideoTransRowGradientWipe) {}

void CVTransGradientWipe::FillBag(CPropBag& bag) const
{
    const int32_t index = m_params.direction;
    // One index carries two properties: the half gives the style and the remainder the motion, so
    // 2 is style 1 forward and 3 is style 1 reverse. Outside 0..3 both are left out, while
    // GradientSize is still pushed.
    if (index >= 0 && index < 4) {
        bag.SetInt(u"WipeStyle", index / 2);
        bag.SetValue(u"Motion", index % 2 ? u"reverse" : u"forward");
    }
    bag.SetFloat(u"GradientSize", m_params.gradientSize);
}

// With false for hasProperties, PushParams answers 1 before it looks at the host or builds a bag.
CVTransInset::CVTransInset() : CVTransRecordFamily(kVideoTransRowInset, false) {}

CVTransIris::CVTransIris() : CVTransRecordFamily(kVideoTransRowIris) {}

void CVTransIris::FillBag(CPropBag& bag) const
{
    static const char16_t* const kStyles[] = {u"DIAMOND", u"CIRCLE", u"CROSS", u"PLUS", u"SQUARE", u"STAR"};
    SetWord(bag, u"IrisStyle", kStyles, m_params.style);
    bag.SetValue(u"Motion", Motion(m_params.fromCentre));
}

CVTransPixelate::CVTransPixelate() : CVTransRecordFamily(kVideoTransRowPixelate) {}

void CVTransPixelate::FillBag(CPropBag& bag) const { bag.SetInt(u"MaxSquare", m_params.maxSquare); }

CVTransRadialWipe::CVTransRadialWipe() : CVTransRecordFamily(kVideoTransRowRadialWipe) {}

void CVTransRadialWipe::FillBag(CPropBag& bag) const
{
    static const char16_t* const kStyles[] = {u"CLOCK", u"WEDGE", u"RADIAL"};
    SetWord(bag, u"WipeStyle", kStyles, m_params.style);
}

CVTransRandomBars::CVTransRandomBars() : CVTransRecordFamily(kVideoTransRowRandomBars) {}

void CVTransRandomBars::FillBag(CPropBag& bag) const
{
    // Here 0 means horizontal, the reverse of the barn doors flag, and a value other than 0 or 1
    // pushes nothing.
    static const char16_t* const kOrientations[] = {u"horizontal", u"vertical"};
    SetWord(bag, u"Orientation", kOrientations, m_params.orientation);
}

CVTransRandomDissolve::CVTransRandomDissolve() : CVTransRecordFamily(kVideoTransRowRandomDissolve, false) {}

CVTransSlide::CVTransSlide() : CVTransRecordFamily(kVideoTransRowSlide) {}

void CVTransSlide::FillBag(CPropBag& bag) const
{
    static const char16_t* const kStyles[] = {u"HIDE", u"PUSH", u"SWAP"};
    // A style outside the list drops only this property; the band count still goes into the bag.
    SetWord(bag, u"SlideStyle", kStyles, m_params.style);
    bag.SetInt(u"bands", m_params.bands);
}

CVTransSpiral::CVTransSpiral() : CVTransRecordFamily(kVideoTransRowSpiral) {}

void CVTransSpiral::FillBag(CPropBag& bag) const
{
    bag.SetInt(u"GridSizeX", m_params.columns);
    bag.SetInt(u"GridSizeY", m_params.rows);
}

CVTransStretch::CVTransStretch() : CVTransRecordFamily(kVideoTransRowStretch) {}

void CVTransStretch::FillBag(CPropBag& bag) const
{
    static const char16_t* const kStyles[] = {u"HIDE", u"PUSH", u"SPIN"};
    SetWord(bag, u"StretchStyle", kStyles, m_params.style);
}

CVTransStrips::CVTransStrips() : CVTransRecordFamily(kVideoTransRowStrips) {}

void CVTransStrips::FillBag(CPropBag& bag) const
{
    // The index splits into side and height: half of it picks left or right, the remainder down or
    // up, so 2 is rightdown.
    static const char16_t* const kMotions[] = {u"leftdown", u"leftup", u"rightdown", u"rightup"};
    SetWord(bag, u"Motion", kMotions, m_params.motion);
}

CVTransWheel::CVTransWheel() : CVTransRecordFamily(kVideoTransRowWheel) {}

void CVTransWheel::FillBag(CPropBag& bag) const { bag.SetInt(u"Spokes", m_params.spokes); }

CVTransZigZag::CVTransZigZag() : CVTransRecordFamily(kVideoTransRowZigZag) {}

void CVTransZigZag::FillBag(CPropBag& bag) const
{
    bag.SetInt(u"GridSizeX", m_params.columns);
    bag.SetInt(u"GridSizeY", m_params.rows);
}

}  // namespace velmor
