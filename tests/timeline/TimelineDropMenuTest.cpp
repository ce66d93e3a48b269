// Material brought into a real mix window on the offscreen platform and taken out of it:
// media files by sox and ffmpeg dropped through the window layer as text/uri-list, mixes
// and single clips dragged and pasted, the palette's and the tab strip's Paste, lane
// effects added with the replace question, copies of the selection; and the track area's
// context menu per target, its commands, and a menu whose objects go while it is open.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MixFixture.h"
#include "WidgetHost.h"
#include "effects/VideoFX.h"
#include "effects/VideoTrans.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "engine/Timeline.h"
#include "foundation/BinArchive.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/PasteDialogs.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "platform/clipboard/ClipData.h"
#include "platform/window/WinDragDrop.h"
#include "platform/window/WinMenu.h"
#include "platform/window/WinQt.h"
#include "timeline/GrobEffectLevel.h"
#include "timeline/GrobRangeBox.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackHeader.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/OvlCache.h"
#include "timeline/TimelineMenuHooks.h"
#include "timeline/TimelinePanel.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/MenuTracker.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

constexpr double kScale = 0.1;  // ten columns a second
constexpr int32_t kLaneHeight = 60;

double ProbeDuration(const CStr& path)
{
    const std::string out =
        ToolOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path.ToUtf8() + "'");
    return std::atof(out.c_str());
}

size_t FirstDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

std::vector<uint8_t> Body(CSpecObject& object)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    object.Serialize(archive);
    return std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
}

// Lane by lane the same items and lane effects (a loaded mix spans the whole time axis,
// so the lanes' envelope spans differ from the source's).
void ExpectSameLanes(CSpecTimeline* got, CSpecTimeline* want)
{
    ASSERT_EQ(got->GetLaneCount(), want->GetLaneCount());
    for (int32_t i = 0; i < got->GetLaneCount(); ++i) {
        CSpecLane* a = got->GetLaneAt(i);
        CSpecLane* b = want->GetLaneAt(i);
        EXPECT_EQ(a->GetLaneType(), b->GetLaneType()) << i;
        ASSERT_EQ(a->GetItemCount(), b->GetItemCount()) << i;
        ASSERT_EQ(a->GetEffectCount(), b->GetEffectCount()) << i;
        for (int32_t k = 0; k < a->GetItemCount(); ++k) {
            const auto x = Body(*a->GetItemAt(k)), y = Body(*b->GetItemAt(k));
            EXPECT_EQ(x, y) << "lane " << i << " item " << k << " differs at byte " << FirstDiff(x, y);
        }
        for (int32_t k = 0; k < a->GetEffectCount(); ++k)
            EXPECT_EQ(Body(*a->GetEffectAt(k)), Body(*b->GetEffectAt(k))) << "lane " << i << " effect " << k;
    }
}

// The ids of a menu level: commands, a submenu's item data, 0 for separators.
std::vector<uint32_t> Ids(MenuHandle menu)
{
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < Menu_GetItemCount(menu); ++i) {
        MenuItemInfo info;
        Menu_GetItem(menu, uint32_t(i), true, info);
        ids.push_back(info.flags & kMfPopup ? uint32_t(info.data) : info.id);
    }
    return ids;
}

MenuHandle SubMenu(MenuHandle menu, uint32_t data)
{
    for (int32_t i = 0; i < Menu_GetItemCount(menu); ++i) {
        MenuItemInfo info;
        Menu_GetItem(menu, uint32_t(i), true, info);
        if ((info.flags & kMfPopup) && info.data == data) return info.subMenu;
    }
    return 0;
}

MenuItemInfo Item(MenuHandle menu, uint32_t id)
{
    MenuItemInfo info;
    Menu_GetItem(menu, id, false, info);
    return info;
}

// Message boxes answered by the test, which may act while the box is open.
class CBoxes : public CScriptedBoxes {
public:
    int MessageBox(const MessageBoxRequest& request) override
    {
        const int result = CScriptedBoxes::MessageBox(request);
        if (whileOpen) whileOpen();
        return result;
    }
    std::function<void()> whileOpen;
};

std::vector<CStr> g_shown;
int32_t ShowInBrowser(const CStr& path)
{
    g_shown.push_back(path);
    return 1;
}

class DropAndMenu : public test::WidgetHost {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&boxes, "dropmenu-", cache));
        ASSERT_EQ(CXOvlCache_Init(), 1);
        ASSERT_EQ(OvlBkdCache_Init(), 1);
        ASSERT_EQ(OvlCache_Init(), 1);
        Effects_InstallCatalogue();
        AudioFX_Init();
        ParseVideoTrans();
        folder = cache / "media";
        std::filesystem::create_directories(folder);
        wnd = std::make_unique<CTimelineWnd>(root.get());
        Layout();
        panel = wnd->GetPanel();
        area = wnd->GetTrackArea();
        mix = wnd->GetDocument();
        mix->SetZoomScale(kScale);
        mix->SetMixRangeRaw(0.0, 200.0);
        mix->SetSnapToGrid(0);
        // Nothing a mix can paste.
        const ClipFormatData text{std::string(kMimeText), "text"};
        ASSERT_TRUE(ClipData_Set(std::span<const ClipFormatData>(&text, 1)));
        Tick();
    }
    void TearDown() override
    {
        wnd.reset();
        second.reset();
        EffectCatalogue_Install(nullptr);
        AudioFX_Term();
        OvlCache_Term();
        OvlBkdCache_Term();
        CXOvlCache_Term();
        EngineTest_Stop();
    }
    intptr_t WindowProc(WindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // An open menu waiting for input: act as the script says, then choose its item.
        if (message == kMsgEnterIdle && wParam == kMsgfMenu && Menu_GetTrackWindow(0) && menuScript) {
            auto script = std::move(menuScript);
            menuScript = nullptr;
            ++menus;
            test::ChooseTrackedMenuItem(window, script());
        }
        return WidgetHost::WindowProc(id, message, wParam, lParam);
    }
    void Layout() { wnd->SetPlacement(FullAreaWindowRect()); }
    CSpecLane* AddLane(int32_t type)
    {
        CSpecLane* lane = nullptr;
        {
            CSpecLock lock(kSpecLockBoth, mix);
            lane = mix->AddLane(type);
            lane->SetHeight(kLaneHeight);
        }
        Tick();
        return lane;
    }
    CStr Wav(const std::string& name, double seconds)
    {
        return EngineTest_SoxTone(folder / name, name[0] == 'a' ? 440.0 : 550.0, seconds, 0.5);
    }
    CStr Movie(const std::string& name, double seconds) { return MixTest_Movie(folder / name, seconds); }
    CStr Png(const std::string& name)
    {
        const std::filesystem::path path = folder / name;
        EXPECT_TRUE(Ffmpeg("-f lavfi -i color=c=blue:s=64x48 -frames:v 1 '" + path.string() + "'"));
        return CStr(path.c_str());
    }
    CSpecTrack* AddItem(CSpecLane* lane, const CStr& path, int32_t type, double start, double length)
    {
        CSpecTrack* item = nullptr;
        {
            CSpecLock lock(kSpecLockBoth, mix);
            item = lane->AddItem(type, path, start, 0.0, length, 0.0);
            lane->UpdateEndTime();
        }
        Tick();
        return item;
    }
    CSpecEffect* AddEffect(CSpecLane* lane, int32_t type, const char16_t* name, double start, double end,
                           int32_t priority)
    {
        CSpecEffect* effect = nullptr;
        {
            CSpecLock lock(kSpecLockBoth, mix);
            effect = lane->AddEffect();
            effect->Init(Guid{}, CStr(name), type);
            effect->SetPriority(priority);
            effect->SetTimeRange(end, start);
        }
        Tick();
        return effect;
    }
    // The column whose time is t (its middle, clear of rounding).
    int32_t X(double t) const { return panel->ColumnOfTime(t + kScale / 2); }
    // Where the content of a scratch root starts once merged at t: on the mix's beat grid
    // when the root has beat-synchronised audio.
    double MergedStart(CSpecTimeline* source, double t)
    {
        CSpecTimeline* probe = CSpecTimeline::New(kSpecDocMix);
        source->ConvertClipToMix(probe);
        probe->ShiftMixRange(t - probe->GetContentStart());
        const double start = t + CSpecTimeline::GetMergeBeatOffset(probe, mix);
        probe->Release();
        return start;
    }
    static CPointV Centre(const CRectV& r) { return CPointV((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    static CPointV OnEffect(CSpecEffect* effect)
    {
        CGrobEffectLevel* box = EffectLevel_Of(effect);
        EXPECT_NE(box, nullptr);
        return box ? Centre(box->GetRect()) : CPointV();
    }
    CRectV LaneRect(CSpecLane* lane) const { return TrackLane_Of(lane)->GetRect(); }
    int32_t MidY(CSpecLane* lane) const { return (LaneRect(lane).top + LaneRect(lane).bottom) / 2; }
    // A drag entered and dropped at one point; the effects answered while hovering and on the drop.
    std::pair<uint32_t, uint32_t> DragDrop(const std::string& mime, const std::string& bytes, int32_t x, int32_t y)
    {
        const uint32_t hover = WinInject_Drag(window, WinDragAction::Enter, x, y, 0, mime, bytes);
        const uint32_t drop = WinInject_Drag(window, WinDragAction::Drop, x, y, 0);
        test::PumpWindows();
        Tick();
        return {hover, drop};
    }
    static std::string Uris(const std::vector<CStr>& paths)
    {
        std::vector<std::string> list;
        for (const CStr& p : paths) list.push_back(p.ToUtf8());
        return ClipUri_FromPaths(list);
    }
    // The mix payload of a root as another window would put it on the clipboard.
    static std::string Payload(CSpecTimeline* source, const CUniqueId& id)
    {
        EXPECT_TRUE(Clipboard_CopyObject(source, id, false));
        std::string bytes;
        EXPECT_EQ(ClipData_Get(kMimeMixPayload, bytes), ClipStatus::kRead);
        return bytes;
    }
    // A second window that takes what the clipboard holds as its whole mix.
    CTimeline* PasteIntoSecond()
    {
        second = std::make_unique<CTimelineWnd>(root.get());
        CUniqueId source;
        CStrArray paths;
        // The window's threads bind items as they refresh: the load holds the document's
        // locks as a paste into a shown mix does.
        CSpecLock lock(kSpecLockBoth, second->GetDocument());
        EXPECT_TRUE(Clipboard_GetData(source, second->GetDocument(), nullptr, paths, false));
        return second->GetDocument();
    }
    void RightClick(int32_t x, int32_t y, std::function<int32_t()> script)
    {
        menuScript = std::move(script);
        Mouse(WinMouseAction::Move, x, y);
        Mouse(WinMouseAction::Press, x, y, kKeyStateRButton, WinMouseButton::Right);
        Mouse(WinMouseAction::Release, x, y, 0, WinMouseButton::Right);
        Tick();
    }
    std::vector<uint32_t> MenuAt(int32_t x, int32_t y, CPopupMenu& menu)
    {
        panel->BuildContextMenu(menu, CPointV(x, y));
        return Ids(menu.GetHandle());
    }

    CBoxes boxes;
    std::filesystem::path cache, folder;
    std::unique_ptr<CTimelineWnd> wnd, second;
    CTimelinePanel* panel = nullptr;
    CGrobTrackArea* area = nullptr;
    CTimeline* mix = nullptr;
    std::function<int32_t()> menuScript;
    int menus = 0;
};

// ---- drops and pastes ----

TEST_F(DropAndMenu, DroppedFilesFillCompatibleLanesFromTheDropPointDown)
{
    const CStr a = Wav("a.wav", 2.0), b = Wav("b.wav", 3.0), m = Movie("m.mp4", 2.0);
    // The root the same files make, for the layout the drop must keep.
    CSpecTimeline* built = CSpecTimeline::New(kSpecDocMix);
    SpecFileList list;
    for (const CStr& p : {a, b, m}) list.paths.Add(p);
    list.alternate = 1;
    list.stillLength = 5.0;
    ASSERT_EQ(built->BuildFromMediaFiles(list), 1);
    std::vector<int32_t> rootTypes;
    for (int32_t i = 0; i < built->GetLaneCount(); ++i) rootTypes.push_back(built->GetLaneAt(i)->GetLaneType());
    // Each file's offset in the laid-out material.
    std::map<std::string, double> offsets;
    for (int32_t i = 0; i < built->GetLaneCount(); ++i)
        for (int32_t k = 0; k < built->GetLaneAt(i)->GetItemCount(); ++k) {
            const CSpecTrack* item = built->GetLaneAt(i)->GetItemAt(k);
            offsets[item->GetPath().ToUtf8()] = item->GetStart() - built->GetContentStart();
        }
    built->Release();

    struct Case {
        const char* name;
        std::vector<int32_t> lanes;  // the mix's lane types before the drop
        int32_t dropLane;            // the lane under the pointer; -1 below the last lane
    } cases[] = {
        {"above an audio lane", {kSpecLaneVideo, kSpecLaneAudio, kSpecLaneAudio, kSpecLaneVideo}, 1},
        {"below the last lane", {kSpecLaneAudio}, -1},
        {"on a picture lane with nothing below", {kSpecLaneAudio, kSpecLaneVideo}, 1},
    };
    const double t = 3.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CSpecLock lock(kSpecLockBoth, mix);
            mix->RemoveAllLanes();
        }
        Tick();
        std::vector<CSpecLane*> before;
        for (int32_t type : c.lanes) before.push_back(AddLane(type));
        const int32_t y = c.dropLane >= 0 ? MidY(before[size_t(c.dropLane)]) : LaneRect(before.back()).bottom + 30;
        const auto [hover, drop] = DragDrop("text/uri-list", Uris({a, b, m}), X(t), y);
        EXPECT_NE(hover, kDropEffectNone);
        EXPECT_NE(drop, kDropEffectNone);

        // Where each root lane goes: the first compatible lane from the drop lane on (the
        // search going on below the last one used), else a new lane at the bottom.
        std::vector<int32_t> types = c.lanes;
        std::vector<int32_t> target;
        const size_t existing = types.size();
        size_t next = c.dropLane >= 0 ? size_t(c.dropLane) : existing;
        for (int32_t type : rootTypes) {
            size_t k = next;
            while (k < existing && (type == kSpecLaneAudio) != (types[k] == kSpecLaneAudio)) ++k;
            if (k < existing) {
                target.push_back(int32_t(k));
                next = k + 1;
            } else {
                types.push_back(type);
                target.push_back(int32_t(types.size() - 1));
            }
        }
        ASSERT_EQ(mix->GetLaneCount(), int32_t(types.size()));
        for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ(mix->GetLaneAt(int32_t(i))->GetLaneType(), types[i]) << i;
        for (int32_t i = 0; i < mix->GetLaneCount(); ++i) {
            const bool used = std::find(target.begin(), target.end(), i) != target.end();
            EXPECT_EQ(mix->GetLaneAt(i)->GetItemCount() > 0, used) << "lane " << i;
        }
        // Each file's items start where the layout put them after the drop time, as long
        // as ffprobe says.
        for (const CStr& path : {a, b, m}) {
            int found = 0;
            for (int32_t i = 0; i < mix->GetLaneCount(); ++i) {
                CSpecLane* lane = mix->GetLaneAt(i);
                for (int32_t k = 0; k < lane->GetItemCount(); ++k) {
                    CSpecTrack* item = lane->GetItemAt(k);
                    if (item->GetPath() != path) continue;
                    ++found;
                    EXPECT_NEAR(item->GetStart(), t + offsets[path.ToUtf8()], 0.001) << path.ToUtf8();
                    EXPECT_NEAR(item->GetLength(), ProbeDuration(path), 0.05) << path.ToUtf8();
                }
            }
            EXPECT_EQ(found, path == m ? 2 : 1) << path.ToUtf8();
        }
        EXPECT_NEAR(mix->GetPlayPosition(), 0.0, 1e-9) << "a drop leaves the play cursor";
    }
    SavePng("timeline-drop.png");
}

TEST_F(DropAndMenu, MixesAndClipsDraggedInLandAtTheDropPointAndOwnDragsAreIgnored)
{
    const CStr a = Wav("a.wav", 2.0);
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    AddItem(lane, a, kSpecMediaAudio, 0.0, -1.0);

    // A mix of another window.
    CSpecTimeline* other = CSpecTimeline::New(kSpecDocMix);
    CSpecLane* otherLane = other->AddLane(kSpecLaneAudio);
    otherLane->SetStretchMode(0);
    otherLane->AddItem(kSpecMediaAudio, a, 7.0, 0.0, -1.0, 0.0);
    CUniqueId otherId;
    otherId.Generate();
    const std::string payload = Payload(other, otherId);
    const int32_t below = LaneRect(lane).bottom + 30;
    const auto [hover, drop] = DragDrop(std::string(kMimeMixPayload), payload, X(12.0), below);
    EXPECT_NE(hover, kDropEffectNone);
    EXPECT_NE(drop, kDropEffectNone);
    ASSERT_EQ(mix->GetLaneCount(), 2);
    ASSERT_EQ(mix->GetLaneAt(1)->GetItemCount(), 1);
    EXPECT_NEAR(mix->GetLaneAt(1)->GetItemAt(0)->GetStart(), 12.0, 0.001) << "its content starts at the drop time";
    EXPECT_NEAR(mix->GetPlayPosition(), 0.0, 1e-9);

    // The same mix with this window's own id: its own content dragged back is ignored.
    const std::string own = Payload(other, panel->GetId());
    DragDrop(std::string(kMimeMixPayload), own, X(20.0), below + kLaneHeight);
    EXPECT_EQ(mix->GetLaneCount(), 2);
    // Its own clipboard still pastes into it.
    wnd->OnChildNotify(nullptr, 40004, 0);
    EXPECT_EQ(mix->GetLaneCount(), 3);

    // A single clip of the clip editor comes in as a mix.
    CSpecTimeline* clip = CSpecTimeline::New(kSpecDocClip);
    ASSERT_EQ(clip->LoadSingleMedia(a, false, false), 1);
    const std::string clipPayload = Payload(clip, otherId);
    const double clipStart = MergedStart(clip, 30.0);
    DragDrop(std::string(kMimeMixPayload), clipPayload, X(30.0), MidY(lane));
    ASSERT_EQ(lane->GetItemCount(), 2) << "merged into the lane under the pointer";
    EXPECT_NEAR(lane->GetItemAt(1)->GetStart(), clipStart, 0.001);
    EXPECT_NEAR(clipStart, 30.0, 2.0);
    EXPECT_NEAR(lane->GetItemAt(1)->GetLength(), ProbeDuration(a), 0.01);

    // What a mix cannot take is refused while hovering; an empty mix changes nothing.
    const std::filesystem::path note = folder / "note.txt";
    WriteBytes(note, {'x'});
    const int32_t lanes = mix->GetLaneCount();
    EXPECT_EQ(DragDrop("text/uri-list", Uris({CStr(note.c_str())}), X(5.0), MidY(lane)).first, kDropEffectNone);
    CSpecTimeline* empty = CSpecTimeline::New(kSpecDocMix);
    empty->AddLane(kSpecLaneAudio);
    EXPECT_EQ(DragDrop(std::string(kMimeMixPayload), Payload(empty, otherId), X(5.0), MidY(lane)).second,
              kDropEffectNone);
    EXPECT_FALSE(panel->DropMix(empty, MidY(lane), true, 5.0));
    EXPECT_EQ(mix->GetLaneCount(), lanes);
    EXPECT_EQ(lane->GetItemCount(), 2);
    for (CSpecTimeline* r : {other, clip, empty}) r->Release();
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DropAndMenu, PasteAtThePlayPositionLandsBelowTheLanesOrOnTheSelectedLane)
{
    const CStr a = Wav("a.wav", 2.0), b = Wav("b.wav", 3.0);
    CSpecLane* first = AddLane(kSpecLaneAudio);
    CSpecLane* selected = AddLane(kSpecLaneAudio);
    AddItem(first, a, kSpecMediaAudio, 0.0, -1.0);
    CStrArray files;
    files.Add(b);
    CUniqueId elsewhere;
    elsewhere.Generate();

    // The palette's Paste: no lane selected, so 50 pixels below the last lane. One file
    // comes in beat-synchronised, so on the beat grid near the play position.
    ASSERT_TRUE(Clipboard_CopyFiles(elsewhere, files, false));
    mix->SetPlayPosition(4.0);
    CSpecTimeline* one = CSpecTimeline::New(kSpecDocMix);
    SpecFileList list;
    list.paths.Add(b);
    ASSERT_EQ(one->BuildFromMediaFiles(list), 1);
    const double start = MergedStart(one, 4.0);
    one->Release();
    wnd->OnChildNotify(nullptr, 40004, 0);
    Tick();
    ASSERT_EQ(mix->GetLaneCount(), 3);
    ASSERT_EQ(mix->GetLaneAt(2)->GetItemCount(), 1);
    EXPECT_NEAR(mix->GetLaneAt(2)->GetItemAt(0)->GetStart(), start, 0.001);
    EXPECT_NEAR(mix->GetPlayPosition(), 4.0, 1e-9) << "the palette leaves the cursor";

    // The tab strip's Paste onto the selected lane.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->SelectOnly(selected);
    }
    EXPECT_TRUE(wnd->OnCommand(40004));
    ASSERT_EQ(selected->GetItemCount(), 1);
    EXPECT_NEAR(selected->GetItemAt(0)->GetStart(), start, 0.001);
    EXPECT_FALSE(wnd->OnCommand(40003)) << "the window takes only Paste as a command";

    // With the move-cursor flag the cursor goes to the end of the pasted material and a
    // loop that ends before it is stretched to it.
    mix->SetLoopRegion(1.0, 5.0);
    ASSERT_TRUE(panel->PasteAtPlayPosition(true));
    const double end = start + ProbeDuration(b);
    EXPECT_NEAR(mix->GetPlayPosition(), end, 0.01);
    EXPECT_NEAR(mix->GetLoopEnd(), end, 0.01);
    EXPECT_NEAR(mix->GetLoopStart(), 1.0, 1e-9);

    // A clipboard the mix cannot take pastes nothing.
    const ClipFormatData text{std::string(kMimeText), "text"};
    ASSERT_TRUE(ClipData_Set(std::span<const ClipFormatData>(&text, 1)));
    const int32_t lanes = mix->GetLaneCount();
    EXPECT_FALSE(panel->PasteAtPlayPosition(false));
    EXPECT_EQ(mix->GetLaneCount(), lanes);
}

// ---- copies ----

TEST_F(DropAndMenu, CopyTakesThePlayRangeElseTheSelectionElseTheWholeMix)
{
    const CStr a = Wav("a.wav", 4.0);
    CSpecLane* one = AddLane(kSpecLaneAudio);
    CSpecLane* two = AddLane(kSpecLaneAudio);
    CSpecTrack* x = AddItem(one, a, kSpecMediaAudio, 1.0, -1.0);
    AddItem(two, a, kSpecMediaAudio, 6.0, -1.0);

    // A play range under 0.05 s and nothing selected: the whole mix, equal to the source.
    mix->SetSelectionRange(2.0, 2.0);
    ASSERT_TRUE(panel->CopySelection());
    CTimeline* pasted = PasteIntoSecond();
    ASSERT_EQ(pasted->GetLaneCount(), 2);
    ExpectSameLanes(pasted, mix);

    // A selection: only the selected objects.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->SetSelectionRange(0.0, 0.0);
        x->SetSelected(true);
    }
    ASSERT_TRUE(panel->CopySelection());
    pasted = PasteIntoSecond();
    ASSERT_EQ(pasted->GetLaneCount(), 1);
    ASSERT_EQ(pasted->GetLaneAt(0)->GetItemCount(), 1);
    EXPECT_NEAR(pasted->GetLaneAt(0)->GetItemAt(0)->GetStart(), 1.0, 1e-6);

    // A play range: the items cut to it.
    mix->SetSelectionRange(2.0, 3.0);
    ASSERT_TRUE(panel->CopySelection());
    pasted = PasteIntoSecond();
    ASSERT_EQ(pasted->GetLaneCount(), 1);
    EXPECT_NEAR(pasted->GetLaneAt(0)->GetItemAt(0)->GetLength(), 1.0, 1e-6);
    EXPECT_EQ(pasted->GetLaneAt(0)->GetOutsideSelection(), 0);

    // The palette's Copy is the same copy; an empty mix copies nothing.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->SetSelectionRange(0.0, 0.0);
        mix->DeselectAllExcept(nullptr);
    }
    wnd->OnChildNotify(nullptr, 40003, 0);
    EXPECT_EQ(PasteIntoSecond()->GetLaneCount(), 2);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->RemoveAllLanes();
    }
    EXPECT_FALSE(panel->CopySelection());
}

// ---- effects ----

TEST_F(DropAndMenu, EffectsFromTheMenuAskBeforeReplacingAndSurviveTheirRemovalMeanwhile)
{
    CSpecLane* video = AddLane(kSpecLaneVideo);
    CStr fxName, transName;
    ASSERT_TRUE(VideoFX_GetNameByIndex(0, fxName));
    ASSERT_TRUE(VideoTrans_GetNameByIndex(kVideoTransRowSplitScreen, transName));
    CSpecEffect* fx = mix->AddLaneEffect(video, kSpecEffectVideo, fxName.GetString(), 2.0, 6.0);
    ASSERT_NE(fx, nullptr);
    Tick();
    const CPointV on(X(4.0), LaneRect(video).top + 3);

    // The same name: a second effect over the same span, no question.
    ASSERT_TRUE(panel->DropEffect(video, on, kSpecEffectVideo, fxName, fx));
    EXPECT_TRUE(boxes.texts.empty());
    ASSERT_EQ(video->GetEffectCount(), 2);
    EXPECT_NEAR(video->GetEffectAt(1)->GetStart(), 2.0, 1e-9);
    EXPECT_NEAR(video->GetEffectAt(1)->GetEnd(), 6.0, 1e-9);
    EXPECT_NE(video->GetEffectAt(1)->GetPriority(), fx->GetPriority()) << "a free row near the drop row";

    // A transition over an audio effect: the question names both, and each answer acts.
    CSpecLane* audio = AddLane(kSpecLaneAudio);
    const CPointV onAudio(X(11.0), LaneRect(audio).top + 3);
    struct Answer {
        int answer;
        int32_t effects;  // on the lane afterwards
        bool echoLeft;
    } answers[] = {{kIdCancel, 1, true}, {kIdNo, 2, true}, {kIdYes, 1, false}};
    for (const Answer& c : answers) {
        {
            CSpecLock lock(kSpecLockBoth, mix);
            audio->RemoveAllEffects();
        }
        CSpecEffect* echo = AddEffect(audio, kSpecEffectAudio, u"Echo", 10.0, 12.0, 3);
        boxes.texts.clear();
        boxes.answer = c.answer;
        panel->DropEffect(audio, onAudio, kSpecEffectTransition, transName, echo);
        ASSERT_EQ(boxes.texts.size(), 1u);
        const std::string want = "Would you like to replace the audio effect \"Echo\" with the video transition \"" +
                                 transName.ToUtf8() + "\"?.\r\n\r\nClick \"Yes\" to replace or \"No\" to add a new "
                                                      "video transition.";
        EXPECT_EQ(boxes.texts[0], want);
        EXPECT_EQ(audio->GetEffectCount(), c.effects) << c.answer;
        bool found = false;
        for (int32_t i = 0; i < audio->GetEffectCount(); ++i) found = found || audio->GetEffectAt(i) == echo;
        EXPECT_EQ(found, c.echoLeft) << c.answer;
        if (c.answer != kIdCancel) {
            CSpecEffect* added = audio->GetEffectAt(audio->GetEffectCount() - 1);
            EXPECT_EQ(added->GetType(), kSpecEffectTransition);
            EXPECT_NEAR(added->GetStart(), 10.0, 1e-9);
            EXPECT_NEAR(added->GetEnd(), 12.0, 1e-9);
        }
    }

    // The effect under the pointer removed while the question is open (an undo, another
    // view): Yes neither removes it twice nor reads it after its release.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        audio->RemoveAllEffects();
    }
    CSpecEffect* gone = AddEffect(audio, kSpecEffectAudio, u"Echo", 10.0, 12.0, 3);
    boxes.answer = kIdYes;
    boxes.whileOpen = [&] {
        CSpecLock lock(kSpecLockBoth, mix);
        audio->RemoveEffect(gone);
    };
    EXPECT_TRUE(panel->DropEffect(audio, onAudio, kSpecEffectTransition, transName, gone));
    boxes.whileOpen = nullptr;
    ASSERT_EQ(audio->GetEffectCount(), 1);
    EXPECT_EQ(audio->GetEffectAt(0)->GetType(), kSpecEffectTransition);

    // The mix's window closed while the question is open: Yes reaches no freed panel or mix.
    CTimelinePanel* closing = panel;
    boxes.whileOpen = [&] {
        wnd.reset();
        panel = nullptr;
        area = nullptr;
        mix = nullptr;
    };
    EXPECT_FALSE(closing->DropEffect(audio, onAudio, kSpecEffectAudio, CStr(u"Echo"), audio->GetEffectAt(0)));
    boxes.whileOpen = nullptr;
}

// ---- the context menu ----

TEST_F(DropAndMenu, TheMenuShowsWhatLiesUnderThePointer)
{
    const CStr a = Wav("a.wav", 4.0), p = Png("p.png");
    mix->SetTargetFrameSize(3);
    CPopupMenu none;
    EXPECT_EQ(MenuAt(X(5.0), 200, none), (std::vector<uint32_t>{40145, 0})) << "no lanes";
    EXPECT_EQ(Ids(SubMenu(none.GetHandle(), 40145)), (std::vector<uint32_t>{40018, 40019, 40195}));

    CSpecLane* audio = AddLane(kSpecLaneAudio);
    CSpecLane* video = AddLane(kSpecLaneVideo);
    CSpecTrack* tone = AddItem(audio, a, kSpecMediaAudio, 1.0, -1.0);
    CSpecTrack* still = AddItem(video, p, kSpecMediaStill, 1.0, 3.0);
    CSpecTrack* text = AddItem(video, CStr(u"TEXT"), kSpecMediaText, 8.0, 2.0);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        text->RebuildSegments(false, true, text->GetMediaIn(), 2.0);
    }
    Tick();
    CSpecEffect* transition = AddEffect(video, kSpecEffectTransition, u"Split Screen", 12.0, 14.0, 5);
    Tick();
    ASSERT_NE(TrackSegment_Of(tone), nullptr);

    struct Case {
        const char* name;
        CPointV at;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"below the lanes", CPointV(X(20.0), LaneRect(video).bottom + 40),
         {40144, 0, 40206, 0, 40023, 0, 40129, 40500, 0, 40145, 0, 40066, 40226, 0}},
        {"an empty spot of the audio lane", CPointV(X(20.0), MidY(audio)),
         {40140, 40141, 0, 40144, 0, 40206, 0, 40023, 0, 40129, 40500, 40132, 0, 40145, 0, 40066, 40226, 0}},
        {"an audio segment", CPointV(X(2.0), MidY(audio)),
         {40110, 0, 40140, 40141, 0, 40144, 0, 40207, 40147, 0, 40118, 0, 40202, 40206, 0, 40020, 0, 40023, 0,
          40129, 40500, 40132, 0, 40145, 0, 40066, 40226, 0, 40217, 40133}},
        {"a text segment", CPointV(X(9.0), MidY(video)),
         {40110, 40134, 0, 40140, 40142, 40143, 40195, 0, 40144, 0, 40207, 40147, 0, 40118, 0, 40202, 40206, 0, 40020,
          0, 40023, 0, 40129, 40500, 40132, 0, 40145, 0, 40066, 40226, 0}},
        {"a transition", OnEffect(transition),
         {40109, 0, 40140, 40142, 40143, 40195, 0, 40144, 0, 40207, 40147, 0, 40119, 40157, 0, 40204, 40206, 0, 40023,
          0, 40129, 40500, 40132, 0, 40145, 0, 40066, 40226, 0}},
    };
    for (const Case& c : cases) {
        CPopupMenu menu;
        EXPECT_EQ(MenuAt(c.at.x, c.at.y, menu), c.ids) << c.name;
    }

    // Details: the delete and envelope entries, checked priorities, greyed upload.
    {
        CPopupMenu menu;
        const CPointV at = OnEffect(transition);
        MenuAt(at.x, at.y, menu);
        EXPECT_EQ(Ids(SubMenu(menu.GetHandle(), 40144)), (std::vector<uint32_t>{40107, 40111, 40113}));
        EXPECT_EQ(Ids(SubMenu(menu.GetHandle(), 40140)), (std::vector<uint32_t>{40017})) << "no effect envelope";
        EXPECT_EQ(Item(menu.GetHandle(), 40107).text, u"Delete Transition");
        EXPECT_TRUE(Item(menu.GetHandle(), 40158).flags & kMfChecked) << "priority 5 shows as Priority 1";
        EXPECT_FALSE(Item(menu.GetHandle(), 40159).flags & kMfChecked);
        EXPECT_TRUE(Item(menu.GetHandle(), 40226).flags & kMfGrayed) << "not an upload size";
        EXPECT_EQ(Ids(SubMenu(menu.GetHandle(), 40142)).size(), size_t(kVideoFxCount));
    }
    mix->SetTargetFrameSize(201);
    {
        CPopupMenu menu;
        MenuAt(X(2.0), MidY(audio), menu);
        EXPECT_FALSE(Item(menu.GetHandle(), 40226).flags & kMfGrayed);
        EXPECT_EQ(Ids(SubMenu(menu.GetHandle(), 40140)), (std::vector<uint32_t>{40015, 40016, 40192}));
        const std::vector<uint32_t> groups = Ids(SubMenu(menu.GetHandle(), 40147));
        EXPECT_EQ(groups.size(), 9u);
    }

    // A locked segment: no split, and Unlock.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        still->SetLocked(true);
    }
    {
        CPopupMenu menu;
        const std::vector<uint32_t> ids = MenuAt(X(2.0), MidY(video), menu);
        EXPECT_NE(std::find(ids.begin(), ids.end(), 40208u), ids.end());
        EXPECT_EQ(std::find(ids.begin(), ids.end(), 40207u), ids.end());
        EXPECT_EQ(std::find(ids.begin(), ids.end(), 40020u), ids.end());
    }

    // "Copy Selected Items": one other object selected, or two.
    auto hasCopySelected = [&](const CPointV& at) {
        CPopupMenu menu;
        const std::vector<uint32_t> ids = MenuAt(at.x, at.y, menu);
        return std::find(ids.begin(), ids.end(), 40205u) != ids.end();
    };
    {
        CSpecLock lock(kSpecLockBoth, mix);
        text->SetSelected(true);
    }
    EXPECT_TRUE(hasCopySelected(CPointV(X(2.0), MidY(audio)))) << "one object, not the one under the pointer";
    EXPECT_FALSE(hasCopySelected(CPointV(X(9.0), MidY(video)))) << "one object, the one under the pointer";
    {
        CSpecLock lock(kSpecLockBoth, mix);
        tone->SetSelected(true);
    }
    EXPECT_TRUE(hasCopySelected(CPointV(X(9.0), MidY(video)))) << "two objects";
}

TEST_F(DropAndMenu, CommandsActOnWhatLayUnderThePointer)
{
    const CStr a = Wav("a.wav", 4.0);
    CSpecLane* audio = AddLane(kSpecLaneAudio);
    CSpecLane* video = AddLane(kSpecLaneVideo);
    CSpecTrack* tone = AddItem(audio, a, kSpecMediaAudio, 1.0, -1.0);
    CSpecEffect* fx = AddEffect(video, kSpecEffectVideo, u"Blur", 12.0, 14.0, 1);

    // Tracks go in above the lane under the pointer.
    panel->RunContextCommand(40019, CPointV(X(20.0), MidY(audio)));
    Tick();
    ASSERT_EQ(mix->GetLaneCount(), 3);
    EXPECT_EQ(mix->GetLaneAt(0)->GetLaneType(), kSpecLaneVideo);
    EXPECT_EQ(mix->GetLaneAt(1), audio);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->RemoveLaneAt(0);
    }
    Tick();

    // Priority 2 sets 4; mute; the lock and group items spread over the selection.
    EXPECT_EQ(panel->RunContextCommand(40159, OnEffect(fx)), 0);
    EXPECT_EQ(fx->GetPriority(), 4);
    Tick();
    panel->RunContextCommand(40119, OnEffect(fx));
    EXPECT_TRUE(fx->IsMuted());
    {
        CSpecLock lock(kSpecLockBoth, mix);
        tone->SetSelected(true);
        fx->SetSelected(true);
    }
    const CPointV onTone(X(2.0), MidY(audio));
    panel->RunContextCommand(40150, onTone);  // Group 3
    EXPECT_EQ(tone->GetGroup(), 2);
    EXPECT_EQ(fx->GetGroup(), 2) << "the selection follows";
    panel->RunContextCommand(40207, onTone);
    EXPECT_TRUE(tone->IsLocked());
    EXPECT_TRUE(fx->IsLocked());
    panel->RunContextCommand(40208, onTone);
    EXPECT_FALSE(tone->IsLocked());
    EXPECT_EQ(panel->RunContextCommand(40999, onTone), 40999) << "unknown ids come back";

    // The copies, pasted into a second window, equal their source.
    panel->RunContextCommand(40202, onTone);
    CTimeline* pasted = PasteIntoSecond();
    ASSERT_EQ(pasted->GetLaneCount(), 1);
    ASSERT_EQ(pasted->GetLaneAt(0)->GetItemCount(), 1);
    EXPECT_EQ(Body(*pasted->GetLaneAt(0)->GetItemAt(0)), Body(*tone));
    panel->RunContextCommand(40203, OnEffect(fx));
    pasted = PasteIntoSecond();
    ASSERT_EQ(pasted->GetLaneCount(), 1);
    ASSERT_EQ(pasted->GetLaneAt(0)->GetEffectCount(), 1);
    EXPECT_EQ(Body(*pasted->GetLaneAt(0)->GetEffectAt(0)), Body(*fx));
    panel->RunContextCommand(40206, onTone);
    pasted = PasteIntoSecond();
    ASSERT_EQ(pasted->GetLaneCount(), 2);
    ExpectSameLanes(pasted, mix);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        tone->SetSelected(true);
    }
    panel->RunContextCommand(40205, onTone);
    pasted = PasteIntoSecond();
    ASSERT_EQ(pasted->GetLaneCount(), 1) << "the selected item";
    EXPECT_EQ(pasted->GetLaneAt(0)->GetItemCount(), 1);

    // The file in the browser, through the hook the program connects.
    g_shown.clear();
    Timeline_SetShowInBrowserHook(&ShowInBrowser);
    panel->RunContextCommand(40217, onTone);
    Timeline_SetShowInBrowserHook(nullptr);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0], a);

    // Split at the click time, mute, delete.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->DeselectAllExcept(nullptr);
    }
    panel->RunContextCommand(40020, CPointV(X(3.0), MidY(audio)));
    ASSERT_EQ(audio->GetItemCount(), 2);
    EXPECT_NEAR(audio->GetItemAt(1)->GetStart(), 3.0, 0.001);
    Tick();
    panel->RunContextCommand(40118, onTone);
    EXPECT_TRUE(audio->GetItemAt(0)->IsMuted());
    panel->RunContextCommand(40108, onTone);
    EXPECT_EQ(audio->GetItemCount(), 1);
    Tick();

    // Video Credits on an empty spot: a video lane on top of the others with a text item
    // 160 columns long at the click time.
    const int32_t lanes = mix->GetLaneCount();
    panel->RunContextCommand(40195, CPointV(X(30.0), LaneRect(video).bottom + 40));
    ASSERT_EQ(mix->GetLaneCount(), lanes + 1);
    CSpecLane* credits = mix->GetLaneAt(lanes);
    EXPECT_EQ(credits->GetLaneType(), kSpecLaneVideo);
    EXPECT_EQ(credits->GetAlwaysOnTop(), 1);
    ASSERT_EQ(credits->GetItemCount(), 1);
    EXPECT_TRUE(credits->GetItemAt(0)->IsText());
    EXPECT_NEAR(credits->GetItemAt(0)->GetStart(), 30.0, 0.001);
    EXPECT_NEAR(credits->GetItemAt(0)->GetLength(), 160 * kScale, 0.001);
}

TEST_F(DropAndMenu, ARightClickOpensTheMenuAndItsObjectsMayGoWhileItIsOpen)
{
    const CStr a = Wav("a.wav", 4.0);
    CSpecLane* audio = AddLane(kSpecLaneAudio);
    CSpecTrack* tone = AddItem(audio, a, kSpecMediaAudio, 1.0, -1.0);
    const int32_t x = X(2.0), y = MidY(audio);

    // A right click on the segment: "Segment Properties" first, "Mute Segment" acts.
    CPopupMenu probe;
    const std::vector<uint32_t> ids = MenuAt(x, y, probe);
    const auto mute = std::find(ids.begin(), ids.end(), 40118u);
    ASSERT_NE(mute, ids.end());
    RightClick(x, y, [&] {
        // The open menu, for a person to look at.
        QWidget* shown = WinQt_Widget(Menu_GetTrackWindow(0));
        EXPECT_NE(shown, nullptr);
        if (shown) {
            // Every entry built is on screen, and no more.
            WinRect last, beyond;
            EXPECT_TRUE(Menu_GetTrackItemRect(0, uint32_t(ids.size() - 1), last));
            EXPECT_FALSE(Menu_GetTrackItemRect(0, uint32_t(ids.size()), beyond));
            EXPECT_LE(last.bottom, shown->height());
            const std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
            std::filesystem::create_directories(dir);
            const std::string path = (dir / "timeline-context-menu.png").string();
            EXPECT_TRUE(shown->grab().toImage().save(QString::fromStdString(path)));
            std::printf("%s\n", path.c_str());
        }
        return int32_t(mute - ids.begin());
    });
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(tone->IsMuted());

    // The item removed while the menu is open (an undo carried out meanwhile): the
    // command does nothing and reads nothing freed.
    RightClick(x, y, [&] {
        CSpecLock lock(kSpecLockBoth, mix);
        audio->RemoveItem(tone, false);
        return int32_t(mute - ids.begin());
    });
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(audio->GetItemCount(), 0);

    // The lane removed while its menu is open: "Delete Track" finds nothing to delete.
    CSpecLane* other = AddLane(kSpecLaneAudio);
    CPopupMenu probe2;
    const std::vector<uint32_t> laneIds = MenuAt(X(20.0), MidY(other), probe2);
    const auto maximise = std::find(laneIds.begin(), laneIds.end(), 40132u);
    ASSERT_NE(maximise, laneIds.end());
    RightClick(X(20.0), MidY(other), [&] {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->RemoveLane(other);
        return int32_t(maximise - laneIds.begin());
    });
    EXPECT_EQ(menus, 3);
    EXPECT_EQ(mix->GetLaneCount(), 1);
}

TEST_F(DropAndMenu, TheMixsWindowClosingWhileItsMenuIsOpenLeavesTheChoiceUndone)
{
    CSpecLane* audio = AddLane(kSpecLaneAudio);
    const int32_t x = X(20.0), y = MidY(audio);
    CPopupMenu probe;
    const std::vector<uint32_t> ids = MenuAt(x, y, probe);
    const auto maximise = std::find(ids.begin(), ids.end(), 40132u);
    ASSERT_NE(maximise, ids.end());
    // A second window on the same host goes on ticking after the first one went.
    second = std::make_unique<CTimelineWnd>(root.get());
    int32_t ticks = 0;
    struct CTickCount : CGrob {
        CTickCount(CGrob* parent, int32_t& count) : CGrob(parent, false), count(count) {}
        void OnTick(const CGrobTickInfo&) override { ++count; }
        int32_t& count;
    } counter(root.get(), ticks);
    // The tab closed from the open menu (its window and document destroyed): the chosen
    // "Maximize Track Height" reaches nothing freed (AddressSanitizer).
    RightClick(x, y, [&] {
        wnd.reset();
        panel = nullptr;
        area = nullptr;
        mix = nullptr;
        return int32_t(maximise - ids.begin());
    });
    EXPECT_EQ(menus, 1);
    const int32_t before = ticks;
    Tick(2);
    EXPECT_GE(ticks, before + 2) << "the rest of the tree still ticks";
}

TEST_F(DropAndMenu, TheWindowClosingWhileTheRangeBoxMenuIsOpenLeavesTheChoiceUndone)
{
    CSpecLane* audio = AddLane(kSpecLaneAudio);
    AddItem(audio, Wav("a.wav", 4.0), kSpecMediaAudio, 1.0, -1.0);
    ASSERT_EQ(area->SetSelectionRange(1.0, 3.0), 1);
    Tick(2);
    CGrobRangeBox& box = area->GetRangeBox();
    ASSERT_TRUE(box.IsVisible());
    const CPointV centre = Centre(box.GetRect());
    ASSERT_EQ(root->HitTest(centre), &box);
    // The range box's menu opens inside the click's dispatch: its first item chosen after
    // the window went reaches nothing freed, nor does the dispatch after it.
    RightClick(centre.x, centre.y, [&] {
        wnd.reset();
        panel = nullptr;
        area = nullptr;
        mix = nullptr;
        return 0;
    });
    EXPECT_EQ(menus, 1);
    Tick(2);
}

}  // namespace
}  // namespace velmor
