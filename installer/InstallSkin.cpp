/*
 * Answers the shared controls' requests for colours, font and window icon through the three
 * functions in kSource, which Install_RegisterProgramSettings hands over at start. Colours come
 * from a fixed table. The font and the icon are built on first request under once flags and live
 * in one function-local record, and the resource module behind the icon is opened on first use
 * too. Install_FreeSkin ends the font and icon, and neither is built again afterwards.
 */
#include "installer/InstallSkin.h"

#include <memory>
#include <mutex>

#include "foundation/Framework.h"
#include "platform/draw/DrawIcon.h"
#include "platform/resources/ResModule.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/GdiHolders.h"

extern "C" const uint8_t velmor_kestrane_resources[];
extern "C" const uint64_t velmor_kestrane_resources_size;

namespace velmor {
namespace {

struct IndexedColour {
    int32_t index;
    DrawColour colour;
};

// Indices 10 to 18 have no row, so a row's position is not its index and Install_GetColour has to
// compare the index field.
constexpr IndexedColour kColours[] = {
    {0, 0xB85F17},  {1, 0xC67737},  {2, 0xEDCCAA},  {3, 0xDA9B60},  {4, 0xB0B0B0},
    {5, 0xCCCCCC},  {6, 0xFFFFFF},  {7, 0xCCCCCC},  {8, 0xFDFDFD},  {9, 0xE5E5E5},
    {19, 0xFFFFFF}, {20, 0xE6E6E6}, {21, 0x80FF00}, {22, 0xE6E6E6}, {23, 0xCCCCCC},
    {24, 0xB5B5B5},
};

// Skin rows of the shared controls and the controller's index in the same role: the
// button's nine colours (skin 47..55, controller 1..9), the progress bar's six painting
// colours (120..125, 19..24) and its size-text colour (126, 0).
constexpr int32_t kButtonFirst = 47, kButtonLast = 55, kButtonBase = 1;
// Skin index 123 becomes 123 - 120 + 19 = 22, which is 0xE6E6E6.
constexpr int32_t kProgressFirst = 120, kProgressLast = 125, kProgressBase = 19;
constexpr int32_t kProgressSizeText = 126;

struct SkinRecord {
    std::once_flag fontOnce, iconOnce;
    CFontHolder font;
    DrawIcon* icon = nullptr;
    std::mutex freeLock;
};

SkinRecord& Skin()
{
    static SkinRecord record;
    return record;
}

// The static holder keeps the module open until static objects are destroyed, so the pointer stays
// usable throughout main.
ResModule* OwnModule()
{
    static std::unique_ptr<ResModule, void (*)(ResModule*)> module(
        Res_OpenEmbedded(velmor_kestrane_resources, velmor_kestrane_resources_size), Res_FreeModule);
    return module.get();
}

const GidxProgramSource kSource = {Install_SkinColour, Install_GetDefaultFont, Install_GetWindowIcon};

}  // namespace

DrawColour Install_GetColour(int32_t index)
{
    for (const IndexedColour& row : kColours)
        if (row.index == index) return row.colour;
    return 0;
}

CFontHolder* Install_GetDefaultFont()
{
    SkinRecord& skin = Skin();
    std::call_once(skin.fontOnce, [&skin] { skin.font.Create(0, u"Arial", 14); });
    return &skin.font;
}

// Shifts a skin range onto the controller's range: button index 50 becomes 50 - 47 + 1 = 4, which
// is 0xB0B0B0.
DrawColour Install_SkinColour(int32_t skinIndex)
{
    if (skinIndex >= kButtonFirst && skinIndex <= kButtonLast)
        return Install_GetColour(skinIndex - kButtonFirst + kButtonBase);
    if (skinIndex >= kProgressFirst && skinIndex <= kProgressLast)
        return Install_GetColour(skinIndex - kProgressFirst + kProgressBase);
    if (skinIndex == kProgressSizeText) return Install_GetColour(0);
    // No row has index -1, so an unknown role takes the table's fallback of 0.
    return Install_GetColour(-1);
}

const ResModule* Install_GetResModule() { return OwnModule(); }

DrawIcon* Install_GetWindowIcon()
{
    SkinRecord& skin = Skin();
    std::call_once(skin.iconOnce, [&skin] {
        skin.icon = DrawIcon_Load(Res_Find(OwnModule(), kResIcon, kInstallIconId), 16, 16);
    });
    return skin.icon;
}

void Install_RegisterProgramSettings()
{
    Framework_SetAppName(kInstallAppName);
    GIDX_UseProgramSource(&kSource);
}

// Users of the font and icon must be finished by now: the getters do not take freeLock, and an
// icon pointer fetched earlier is dead after this.
void Install_FreeSkin()
{
    SkinRecord& skin = Skin();
    // Both are made before the clean-up asks, so the once flags stay spent.
    Install_GetDefaultFont();
    Install_GetWindowIcon();
    std::lock_guard<std::mutex> guard(skin.freeLock);
    skin.font.Release();
    DrawIcon_Delete(skin.icon);
    skin.icon = nullptr;
}

}  // namespace velmor
