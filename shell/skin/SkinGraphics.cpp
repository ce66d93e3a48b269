/*
 * Keeps the skin's fonts, cursors, icons and pictures in one state object that GIDX_Init builds
 * and GIDX_Kill destroys, and hands them out by index. Fonts and cursors are made at once; icons
 * and pictures start as resource ids and load under the state's lock when first asked for. A
 * picture goes from resource bytes to a stream, a decoded bitmap and, on request, a copy for
 * blending. A connected program source is asked before these tables for colours, fonts and icons.
 * Menu decorations and prompts work without the state.
 */
#include "shell/skin/SkinGraphics.h"

#include <algorithm>
#include <atomic>

#include "effects/tables/VideoTransCatalogue.h"
#include "foundation/CritSection.h"
#include "foundation/StreamAdapters.h"
#include "platform/resources/ResModule.h"
#include "shell/skin/PictureDraw.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

constexpr int kIconSizeSlots = 5;
constexpr int32_t kLastResourceIconId = 32000;  // larger ids are system icons
constexpr uint8_t kFadedIconAlpha = 62;

struct IconSlot {
    int32_t width = 0;
    int32_t height = 0;
    DrawIcon* icon = nullptr;
};

struct SkinIcon {
    int32_t resId = 0;
    int32_t failed = 0;
    IconSlot slots[kIconSizeSlots];
};

// Everything that lives from GIDX_Init to GIDX_Kill. The fonts and pictures free themselves
// through their owners; icons and cursors are raw handles, so the destructor has to delete them.
struct SkinState {
    const ResModule* resources = nullptr;
    CCritSection lock;  // icons and pictures fill on demand from any thread
    std::unique_ptr<CFontHolder> fonts[kSkinFontCount];
    DrawCursor* cursors[kSkinCursorCount] = {};
    SkinIcon icons[kSkinIconCount];
    SkinImage images[kSkinImageCount];

    ~SkinState()
    {
        for (SkinIcon& icon : icons)
            for (IconSlot& slot : icon.slots) DrawIcon_Delete(slot.icon);
        for (DrawCursor* cursor : cursors) DrawCursor_Delete(cursor);
    }
};

// The one owner of the state, null before GIDX_Init and after GIDX_Kill, which is why the
// functions here test it before use.
std::unique_ptr<SkinState>& State()
{
    static std::unique_ptr<SkinState> state;
    return state;
}

// Brings an index into 0..count - 1: with a count of 5, -3 gives 0 and 9 gives 4. The count must
// be at least 1.
int32_t Clamp(int32_t index, int32_t count) { return std::clamp(index, 0, count - 1); }

// Readers that call through it copy the pointer to a local first, so the test and the call see the
// same source even if another thread changes it in between.
std::atomic<const GidxProgramSource*> g_programSource{nullptr};

// Centres a length inside an extent where it is smaller; returns the start and the
// length cut to what remains of the extent.
void PlaceAxis(int32_t start, int32_t extent, int32_t length, int32_t& at, int32_t& drawn)
{
    // With start 10 and extent 32, a length of 16 lands at 18 and keeps its 16; a length of 48
    // starts at 10 and is cut to 32.
    at = length < extent ? start + (extent - length) / 2 : start;
    drawn = std::min(length, start + extent - at);
}

// The part of the picture kept along one axis when it is larger than the rectangle.
void CutAxis(int32_t placement, int32_t size, int32_t extent, int32_t& from, int32_t& to)
{
    // The caller presets from and to to the whole picture, and each case changes only what it
    // must. For size 100 and extent 60, placement 0 or 3 keeps 20..80, 1 keeps 40..100 and 2 keeps
    // 0..60; another placement keeps 0..100, which then gets squeezed.
    int32_t excess = size - extent;
    switch (placement) {
    case 0:
    case 3:
        from = excess / 2;
        to = from + extent;
        break;
    case 1: from = excess; break;
    case 2: to = extent; break;
    default: break;
    }
}

// Runs with the state's lock held. Only a missing or unusable resource sets failed; the outcome of
// decoding is not recorded there, so GIDX_GetImage and GIDX_DrawImage also check that the picture
// has a positive size.
void LoadPicture(const SkinState& state, SkinImage& entry)
{
    std::span<const uint8_t> bytes = Res_Find(state.resources, kResImages, uint32_t(entry.resId));
    if (entry.resId == 0 || bytes.empty() || bytes.size() > size_t(INT32_MAX)) {
        entry.failed = 1;
        return;
    }
    // The stream only reads: the resource library's bytes are never written.
    entry.stream = std::make_unique<CMemIStream>(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
    entry.picture = std::make_unique<CPictureBitmap>();
    GIDX_BitmapFromStream(*entry.stream, *entry.picture);
}

void MakeCachedCopy(SkinImage& entry)
{
    int32_t w = entry.picture->GetWidth(), h = entry.picture->GetHeight();
    auto copy = std::make_unique<CDrawDC>();
    // ResizeBitmap takes the height first. On failure cached stays null: GIDX_DrawImage then draws
    // from the picture itself, and the next request for a copy tries again.
    if (!copy->CreateCompatible(nullptr) || !copy->ResizeBitmap(h, w)) return;
    CRectV all(0, 0, w, h);
    GIDX_DrawImageAlpha(*entry.picture, *copy, all, all, true);
    entry.cached = std::move(copy);
}

}  // namespace

int GIDX_Init(const ResModule* resources)
{
    // The old state goes before the new one is built, and the new one is published only after its
    // tables are filled, so a lookup during the build finds null, not a half-filled table.
    GIDX_Kill();
    auto state = std::make_unique<SkinState>();
    state->resources = resources;
    for (int i = 0; i < kSkinFontCount; ++i) {
        const SkinFontRow& row = kSkinFonts[i];
        if (!row.face) continue;
        state->fonts[i] = std::make_unique<CFontHolder>(row.face, row.height, row.bold ? kFontBold : 0);
    }
    for (int i = 0; i < kSkinCursorCount; ++i) {
        const SkinCursorRow& row = kSkinCursors[i];
        // A system id wins over a resource id; a row with neither leaves the cursor null.
        if (row.systemId) state->cursors[i] = DrawCursor_LoadSystem(row.systemId);
        else if (row.resourceId) state->cursors[i] = DrawCursor_Load(Res_Find(resources, kResCursor, uint32_t(row.resourceId)));
    }
    // Only the ids are entered here; loading waits for GIDX_LoadIcon and GIDX_GetImage.
    for (int i = 0; i < kSkinIconCount; ++i) state->icons[i].resId = Skin_IconResId(i);
    for (int i = 0; i < kSkinImageCount; ++i) state->images[i].resId = kSkinImageIds[i];
    State() = std::move(state);
    return 1;
}

int GIDX_Kill()
{
    // Pointers handed out from the state, including picture entries and the lock from
    // GIDX_GetImageLock, are dead after this, so no thread may still be using them.
    State().reset();
    return 1;
}

void GIDX_UseProgramSource(const GidxProgramSource* source) { g_programSource = source; }

DrawColour GIDX_GetColour(int32_t index)
{
    if (const GidxProgramSource* source = g_programSource) return source->colour(index);
    // The colour table is constant, so this works before GIDX_Init as well.
    return kSkinColours[Clamp(index, kSkinColourCount)];
}

CFontHolder* GIDX_GetFont(int32_t index)
{
    if (const GidxProgramSource* source = g_programSource) return source->font();
    SkinState* state = State().get();
    return state ? state->fonts[Clamp(index, kSkinFontCount)].get() : nullptr;
}

DrawCursor* GIDX_GetCursor(int32_t index)
{
    SkinState* state = State().get();
    return state ? state->cursors[Clamp(index, kSkinCursorCount)] : nullptr;
}

DrawIcon* GIDX_LoadIcon(int32_t index, const CPointV& size)
{
    if (const GidxProgramSource* source = g_programSource) return source->windowIcon();
    SkinState* state = State().get();
    if (!state || size.x <= 0 || size.y <= 0) return nullptr;
    CCritLock lock(state->lock);
    SkinIcon& entry = state->icons[Clamp(index, kSkinIconCount)];
    if (entry.failed) return nullptr;
    // Slots fill from the front and are not emptied one by one, so the first empty slot proves
    // that no later one holds the size, and the icon can be loaded there.
    for (IconSlot& slot : entry.slots) {
        if (slot.icon && slot.width == size.x && slot.height == size.y) return slot.icon;
        if (slot.icon) continue;
        if (entry.resId > 0 && entry.resId <= kLastResourceIconId)
            slot.icon = DrawIcon_Load(Res_Find(state->resources, kResIcon, uint32_t(entry.resId)), size.x, size.y);
        else if (entry.resId > kLastResourceIconId)
            slot.icon = DrawIcon_LoadSystem(entry.resId, size.x, size.y);
        // Also reached for resource id 0, for which neither loader runs. The failure belongs to
        // the icon, not to the size: later requests for any size get null.
        if (!slot.icon) {
            entry.failed = 1;
            return nullptr;
        }
        slot.width = size.x;
        slot.height = size.y;
        return slot.icon;
    }
    return nullptr;  // five other sizes hold the slots
}

int GIDX_DrawIcon(int32_t index, const CRectV& rect, const CPointV& size, CDrawDC& dc, bool normal)
{
    // Tested before loading, because GIDX_LoadIcon would return the program source's window icon,
    // which must not appear in place of a skin icon.
    if (g_programSource.load()) return 0;
    DrawIcon* icon = GIDX_LoadIcon(index, size);
    if (!icon) return 0;
    int32_t x, y, w, h;
    PlaceAxis(rect.left, rect.Width(), size.x, x, w);
    PlaceAxis(rect.top, rect.Height(), size.y, y, h);
    // A rectangle with no room is not a failure: the icon exists, so the answer is still 1.
    if (w <= 0 || h <= 0) return 1;
    if (normal) DrawDev_DrawIcon(dc.GetDC(), x, y, icon, w, h);
    else GIDX_DrawIconFaded(dc, icon, x, y, x + w, y + h);
    return 1;
}

int GIDX_DrawIconEx(const CRectV& rect, DrawIcon* icon, const CPointV& size, CDrawDC& dc)
{
    // Unlike GIDX_DrawIcon, the size is not cut: a 32-pixel icon in a 16-pixel rectangle starts at
    // its left edge and runs 16 pixels past the right one.
    int32_t x = size.x < rect.Width() ? rect.left + (rect.Width() - size.x) / 2 : rect.left;
    int32_t y = size.y < rect.Height() ? rect.top + (rect.Height() - size.y) / 2 : rect.top;
    DrawDev_DrawIcon(dc.GetDC(), x, y, icon, size.x, size.y);
    return 1;
}

void GIDX_DrawIconFaded(CDrawDC& dc, DrawIcon* icon, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int32_t w = right - left, h = bottom - top;
    if (!icon || w <= 0 || h <= 0) return;
    // The icon is drawn into a layer of its own size first, so that one alpha can be applied to
    // the whole of it when the layer is blended onto the target.
    CDrawDC layer;
    if (!layer.CreateCompatible(&dc) || !layer.ResizeBitmap(h, w)) return;
    DrawDev_DrawIcon(layer.GetDC(), 0, 0, icon, w, h);
    DrawDev_AlphaBlend(dc.GetDC(), DrawRect{left, top, right, bottom}, layer.GetDC(), DrawRect{0, 0, w, h},
                       kFadedIconAlpha, true);
}

SkinImage* GIDX_GetImage(int32_t index, bool wantCached)
{
    SkinState* state = g_programSource.load() ? nullptr : State().get();
    if (!state) {
        // Before start, or for a program that draws no skin: every picture is missing.
        static SkinImage none{0, 1, nullptr, nullptr, nullptr};
        // One shared entry already marked failed, so a caller that tests failed stops before it
        // reaches the null picture.
        return &none;
    }
    // GIDX_DrawImage and GIDX_GetImageSize already hold this lock when they call here, so it must
    // let its owner enter again. It is released on return; a caller that goes on reading the entry
    // has to hold it itself, or GIDX_UnloadImage may empty the entry meanwhile.
    CCritLock lock(state->lock);
    SkinImage& entry = state->images[Clamp(index, kSkinImageCount)];
    if (entry.failed) return &entry;
    if (!entry.picture) LoadPicture(*state, entry);
    if (wantCached && !entry.cached && entry.picture && entry.picture->GetWidth() > 0 && entry.picture->GetHeight() > 0)
        MakeCachedCopy(entry);
    return &entry;
}

CPointV GIDX_GetImageSize(int32_t index)
{
    SkinState* state = State().get();
    if (!state) return CPointV();
    CCritLock lock(state->lock);
    SkinImage* entry = GIDX_GetImage(index, false);
    if (entry->failed || !entry->picture) return CPointV();
    return CPointV(entry->picture->GetWidth(), entry->picture->GetHeight());
}

int GIDX_DrawImage(const CRectV& rect, int32_t index, CDrawDC& dc, int32_t placement, bool opaque, bool useCached)
{
    SkinState* state = State().get();
    if (!state) return 0;
    CCritLock lock(state->lock);  // no unload while drawing
    SkinImage* entry = GIDX_GetImage(index, useCached);
    if (entry->failed || !entry->picture) return 0;
    int32_t w = entry->picture->GetWidth(), h = entry->picture->GetHeight();
    if (w <= 0 || h <= 0) return 0;

    CRectV dest = rect, source(0, 0, w, h);
    // Each axis is settled on its own. A picture 40 wide in a rectangle 0..100 is drawn whole at
    // 30..70; one 100 wide in a rectangle 60 wide fills it with the part CutAxis picks.
    if (w < rect.Width()) {
        dest.left = rect.left + (rect.Width() - w) / 2;
        dest.right = dest.left + w;
    } else if (w > rect.Width()) {
        CutAxis(placement, w, rect.Width(), source.left, source.right);
    }
    if (h < rect.Height()) {
        dest.top = rect.top + (rect.Height() - h) / 2;
        dest.bottom = dest.top + h;
    } else if (h > rect.Height()) {
        CutAxis(placement, h, rect.Height(), source.top, source.bottom);
    }
    // The opaque flag has no effect on this path; it counts only when the picture is drawn
    // directly, which also happens when no copy could be made.
    if (useCached && entry->cached) return Draw_AlphaBlendPixels(source, dest, dc, *entry->cached) ? 1 : 0;
    return GIDX_DrawImageAlpha(*entry->picture, dc, source, dest, opaque);
}

int GIDX_UnloadImage(int32_t index)
{
    SkinState* state = State().get();
    if (!state) return 1;
    CCritLock lock(state->lock);
    SkinImage& entry = state->images[Clamp(index, kSkinImageCount)];
    // The picture reads through the stream and so must go before it. The resource id stays, which
    // lets GIDX_GetImage load the entry again.
    entry.picture.reset();
    entry.stream.reset();
    entry.cached.reset();
    entry.failed = 0;
    return 1;
}

CCritSection* GIDX_GetImageLock()
{
    SkinState* state = State().get();
    return state ? &state->lock : nullptr;
}

void GIDX_GetControlColours(ControlColours& out, int32_t style, bool grey)
{
    if (grey) {
        out = {{0xC0C0C0, 0x505050, 0xFFFFFF, 0x646464, 0x969696, 0x323232, 0x646464, 0x969696, 0x323232}};
        return;
    }
    // Maps style 1..8 to 0..7; anything below 1 counts as 1, and 9 wraps round to 0. Style 3 gives
    // 2 and so takes colours 216, 168, 176 and so on, while 152 and 165 are shared by all styles.
    int32_t s = (std::max(style, 1) - 1) % 8;
    out = {{GIDX_GetColour(214 + s), GIDX_GetColour(152), GIDX_GetColour(165), GIDX_GetColour(166 + s),
            GIDX_GetColour(174 + s), GIDX_GetColour(182 + s), GIDX_GetColour(190 + s), GIDX_GetColour(198 + s),
            GIDX_GetColour(206 + s)}};
}

// Commands inside a range get their icon from the offset into it and no prompt: 44005 and 48505
// both ask for effect row 5. They return 1 even when the row is unknown and the icon is 0. Other
// commands are searched in kMenuDecor, where the first match wins.
int GIDX_GetMenuItemDecor(int32_t command, int32_t& icon, int32_t& prompt)
{
    auto effectIcon = [](int32_t row) {
        const VideoFxRow* fx = VideoFX_GetRow(row);
        return fx ? fx->icon : 0;
    };
    icon = prompt = 0;
    if (command >= 42000 && command <= 43999) icon = 144;
    else if (command >= 44000 && command <= 45999) icon = effectIcon(command - 44000);
    else if (command >= 46000 && command <= 47999) icon = VideoTrans_GetId(command - 46000);
    else if (command >= 48500 && command <= 48999) icon = effectIcon(command - 48500);
    else if (command >= 49000 && command <= 49999) icon = VideoTrans_GetId(command - 49000);
    else {
        for (const MenuDecorRow& row : kMenuDecor) {
            if (row.command != command) continue;
            icon = row.icon;
            prompt = row.prompt;
            return 1;
        }
        return 0;
    }
    return 1;
}

bool GIDX_LookupCommand(int32_t command, int32_t& icon, int32_t& prompt)
{
    return GIDX_GetMenuItemDecor(command, icon, prompt) != 0;
}

int GetStdCommandIds(StdCommandIds& out)
{
    // Filled by position, so the order must follow the fields of StdCommandIds: 40002 is cut,
    // 40000 undo, 40013 del. Reordering the fields would reassign the commands without a compile
    // error.
    out = {40002, 40003, 40004, 40000, 40013, 40014, 40029, 40093, 40115, 40182, 40191};
    return 1;
}

namespace {

// UI thread only, like the pane behind it.
const GidxPromptHooks* g_promptHooks = nullptr;

}  // namespace

// Only the pointer is kept, so the hooks are not copied and a later call simply replaces them.
void GIDX_SetPromptHooks(const GidxPromptHooks* hooks) { g_promptHooks = hooks; }

void GIDX_SetMenuPrompt(int32_t promptId)
{
    if (g_promptHooks) g_promptHooks->setMenuPrompt(promptId);
}

// Without hooks the answer is 0, the same as from a connected hook that finds no pane, so callers
// need not tell the two apart.
int GIDX_PromptSetWnd(uint64_t window, int32_t promptId)
{
    return g_promptHooks ? g_promptHooks->setWnd(window, promptId) : 0;
}

int GIDX_PromptRemoveWnd(uint64_t window) { return g_promptHooks ? g_promptHooks->removeWnd(window) : 0; }

}  // namespace velmor
