/*
 * Draws one timeline item as a box on its track lane and lets the mouse select it, trim its edges
 * or start a group drag. SetPlacement stores the rectangle and lays out the child buttons, pitch
 * curve, crossfade and status label. Painting runs from Paint through DrawContent to DrawPieces,
 * which asks the media's parse job for a waveform or pictures; areas without pictures yet collect
 * in m_pending and are repainted on the next tick. Button down picks either a trim or a press,
 * moves carry it on and button up clears both. Item changes come back through OnSpecEvent, which
 * repaints or lays out again.
 */
#include "timeline/GrobSegment.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "analysis/AudioParseJob.h"
#include "analysis/ImageParseJob.h"
#include "analysis/ParseEntry.h"
#include "analysis/SkimDraw.h"
#include "analysis/TextParseJob.h"
#include "analysis/VideoParseJob.h"
#include "analysis/WavePeaks.h"
#include "browser/propdlg/MediaPropDlg.h"
#include "editors/open/EditorsOpen.h"
#include "engine/Timeline.h"
#include "foundation/PathText.h"
#include "foundation/TimeValues.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecText.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "platform/draw/DrawDevice.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobTrackLane.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

// The codes that the attach case of OnSpecEvent subscribes to on the item. An item event handled
// there arrives by subscription only if its code is in this list.
constexpr int32_t kItemEvents[] = {53, 81, 82, 80, 54, 58, 64, 84, 76, 77, 75, 65};
// Depth in pixels of the trim zone at the left and right edge.
constexpr int32_t kEdgeZone = 7;
constexpr int32_t kContentMinWidth = 8;   // narrower: only the frame
constexpr int32_t kStripMinWidth = 15;    // narrower: only the background
constexpr int32_t kBadge = 16;
// The pointer must go further than this on one axis before a press becomes a drag: 5 pixels is
// still a click, 6 is a drag.
constexpr int32_t kMoveThreshold = 5;
// The shortest length a trim leaves, in pixels at the present zoom, so the limit in time gets
// smaller as the view zooms in.
constexpr int32_t kMinLengthPixels = 10;
constexpr int32_t kMediaReachPixels = 8;
// One pass of the media must be wider than this for seam marks to show. The marks are 9 pixels
// wide, so on shorter passes they would run into each other.
constexpr int32_t kSeamMinPixels = 9;
constexpr int32_t kSeamSize = 9;
constexpr int32_t kStatusWidth = 160;
constexpr int32_t kStatusHeight = 20;
// Times and lengths that differ by no more than this count as equal.
constexpr double kTolerance = 0.0001;
// Skin positions.
constexpr int32_t kIconProps = 126;
constexpr int32_t kIconTextProps = 128;
constexpr int32_t kIconLock = 164;
// The group number is added to this position: group 3 shows the icon at 222.
constexpr int32_t kIconGroupBase = 219;
constexpr int32_t kImageMediaStart = 74;
constexpr int32_t kImageMediaEnd = 75;
constexpr int32_t kImageSeamTop = 76;
constexpr int32_t kImageSeamBottom = 77;
constexpr int32_t kCursorTrim = 13;
// Help prompts.
constexpr int32_t kPromptClipView = 72;
constexpr int32_t kPromptAudio = 112;
constexpr int32_t kPromptVideo = 113;
constexpr int32_t kPromptText = 114;
constexpr int32_t kPromptProps = 115;
constexpr int32_t kPromptTextProps = 116;
constexpr int32_t kPromptPitch = 125;
constexpr int32_t kImagePitchNode = 38;
constexpr int32_t kImagePitchHotNode = 39;
// The roles of the lane's control colours in a segment: a light-to-body gradient (the
// second body's for the alternate look), the dark colour for the waveform and the
// second dark one for the frame, the accent for the centre lines.
constexpr int32_t kColourWave = 5;
constexpr int32_t kColourLine = 1;
constexpr int32_t kColourTop = 4;
constexpr int32_t kColourBottom = 3;
constexpr int32_t kColourFrame = 8;
constexpr int32_t kColourAltTop = 7;
constexpr int32_t kColourAltBottom = 6;
constexpr DrawColour kStatusText = 0x00FFFF;

// Releases a parse job's reference at the end of a scope.
template <class Job>
struct JobRef {
    Job* job;
    // Takes over a reference the caller already holds and adds none. Null is allowed and released
    // as nothing.
    explicit JobRef(Job* j) : job(j) {}
    ~JobRef()
    {
        if (job) job->Release();
    }
    // A copy would release the same reference a second time.
    JobRef(const JobRef&) = delete;
    JobRef& operator=(const JobRef&) = delete;
};

// Gives an empty rectangle where the two do not meet, so callers can test the result's size and
// need no separate flag.
CRectV Intersect(CRectV a, const CRectV& b)
{
    if (!a.IntersectWith(b)) return CRectV();
    return a;
}

// The crossfade flag sits on the later item of a pair, so the overlap at this item's end has to be
// read from the next item.
bool Crossfades(CSpecTrack* item)
{
    const CSpecTrackFx* fx = item->GetFxPtr();
    if (!fx) return false;
    if (fx->IsCrossfadedWithPrevious()) return true;
    const CSpecTrack* next = fx->GetNext();
    return next && next->GetFxPtr() && next->GetFxPtr()->IsCrossfadedWithPrevious();
}

}  // namespace

// Goes from the item to its view slot and from there to the grob. Null comes back for a null item,
// an item without a view and a view of another kind, so callers must test it.
CGrobSegment* TrackSegment_Of(CSpecTrack* item)
{
    auto* slot = item ? dynamic_cast<CTrackViewSlot*>(item->GetViewElement()) : nullptr;
    return slot ? dynamic_cast<CGrobSegment*>(slot->GetGrob()) : nullptr;
}

CGrobSegment::CGrobSegment(CGrob* parent, CTrackTimeMap* map, CSpecTimeline* document, CSpecTrack* item,
                           CGrobTrackLane* lane)
    : CGrobTimelineItem(parent, document, item), CSpecListener(SpecAffinity::Ui), m_map(map), m_item(item),
      m_lane(lane), m_slot(this)
{
    // The grob outlives a removal that reaches it later.
    m_item->AddRef();
    // From here on TrackSegment_Of finds this segment through the item.
    m_item->SetViewElement(&m_slot);
    if (!m_root->IsMix()) SetPromptId(kPromptClipView);
    else if (m_item->IsAudio()) SetPromptId(kPromptAudio);
    else if (m_item->IsText()) SetPromptId(kPromptText);
    else SetPromptId(kPromptVideo);
    // The buttons exist only in a mix document. Elsewhere their pointers stay null, which is why
    // LayoutChildren tests each one.
    if (m_root->IsMix()) {
        m_props = std::make_unique<CGrobButton>(this, static_cast<CGrobButtonListener*>(this));
        m_props->SetIcon(CPointV(kBadge, kBadge), kIconProps);
        m_props->SetImageLook();
        m_props->SetPromptId(kPromptProps);
        m_groupBadge = std::make_unique<CGrobButton>(this, static_cast<CGrobButtonListener*>(this));
        m_groupBadge->SetImageLook();
        m_groupBadge->SetVisible(false);
        m_lockBadge = std::make_unique<CGrobButton>(this, static_cast<CGrobButtonListener*>(this));
        m_lockBadge->SetIcon(CPointV(kBadge, kBadge), kIconLock);
        m_lockBadge->SetImageLook();
        m_lockBadge->SetVisible(false);
    }
    // Only audio items with a pitch envelope get the curve, so m_pitch may be null for the
    // segment's whole life.
    if (CSpecEnvelope* pitch = m_item->IsAudio() ? m_item->GetPitchEnvelope() : nullptr) {
        m_pitch = std::make_unique<CGrobEnvelope>(pitch, this, m_map, m_root, static_cast<CGrobEnvelopeOwner*>(this),
                                                  false);
        m_pitch->SetPromptId(kPromptPitch);
        pitch->SetViewElement(m_pitch->GetViewSlot());
    }
    m_status = std::make_unique<CGrobLabel>(this);
    m_status->SetAlignment(true, true);
    m_status->RemoveFrame();
    m_status->SetTextColour(kStatusText);
    m_status->SetVisible(false);
    // The lowest child: the buttons and the pitch curve lie above it.
    if (m_root->IsMix() && m_item->GetFxPtr()) {
        m_crossfade = std::make_unique<CGrobCrossfade>(this, m_map, m_root, m_item->GetFxPtr(),
                                                       static_cast<CGrobCrossfadeOwner*>(this));
        m_crossfade->SetZOrder(-1);
    }
    // The constructor sends itself two events. Attach subscribes to the item; added makes the text
    // button and, in a mix document, does the first layout. Both need the children above to exist
    // already.
    const CSpecEvent attach{kSpecEvtAttach, m_item};
    OnSpecEvent(&attach);
    const CSpecEvent added{kSpecEvtItemAdded, m_item};
    OnSpecEvent(&added);
}

CGrobSegment::~CGrobSegment()
{
    m_slot.SetClosing();
    if (m_trimming) m_map->EndAutoScroll();
    if (GetCapture() == this) ReleaseCapture();
    {
        // The subscription and the view element are taken back under the document lock, the audio
        // one alone for audio items.
        CSpecLock lock(m_item->GetMediaType() == kSpecMediaAudio ? kSpecLockAudio : kSpecLockBoth, m_item);
        m_item->Unsubscribe(this);
        // Cleared only while it still points here: if another view has registered with the item
        // since, its slot must stay.
        if (m_item->GetViewElement() == &m_slot) m_item->SetViewElement(nullptr);
    }
    // The children go before the item's reference is dropped, because the pitch curve was given
    // the item's envelope and the crossfade its fx object.
    m_status.reset();
    m_pitch.reset();
    m_props.reset();
    m_textProps.reset();
    m_groupBadge.reset();
    m_lockBadge.reset();
    m_crossfade.reset();
    m_item->Release();
}

void CGrobSegment::GetDrawInfo(CSpecEnvelope* envelope, CGrobEnvelopeDrawInfo& info)
{
    // For a foreign envelope the caller's info is left as it was.
    if (envelope != m_item->GetPitchEnvelope()) return;
    ControlColours colours;
    m_lane->GetSegmentColours(colours, m_item->IsMuted());
    info.colour = int32_t(colours.colours[kColourLine]);
    info.node = kImagePitchNode;
    info.hotNode = kImagePitchHotNode;
    info.ownerFlag = 1;
}

void CGrobSegment::FormatValue(CSpecEnvelope* envelope, float level, int32_t /*onNode*/, CStr& text)
{
    text = envelope == m_item->GetPitchEnvelope() ? FormatPitchValue(level) : CStr();
}

bool CGrobSegment::CanHide(CGrobEnvelope* /*grob*/) { return true; }

void CGrobSegment::OnEnvelopeHover(CGrobEnvelope* /*grob*/, bool /*hovered*/) {}

// Leaving the crossfade counts as leaving the segment below it, so the hover frame goes too. The
// next move over the segment brings it back.
void CGrobSegment::OnCrossfadeLeave() { OnMouseLeave(); }

// Makes the curve's visibility follow the envelope's enabled flag. It returns early when nothing
// changed, which spares a repaint.
void CGrobSegment::ShowPitch()
{
    if (!m_pitch) return;
    const bool shown = m_pitch->GetEnvelope()->IsEnabled();
    if (m_pitch->IsVisible() == shown) return;
    m_pitch->SetVisible(shown);
    InvalidateAll();
}

CStr CGrobSegment::FormatPitchValue(double level)
{
    // Maps a level of 0 to 100 onto -12 to +12 semitones, rounded to the nearest whole one: 50
    // gives 0, 75 gives 18 - 12 = 6.
    const long semitones = std::lround(level * 24.0 / 100.0 - 12.0);
    CStr text;
    text.Format(u"Pitch Level: %d Semitones", int(semitones));
    return text;
}

// ---- layout ----

CRectV CGrobSegment::VisiblePart() const { return Intersect(CGrob::GetRect(), m_map->GetAreaRect()); }

void CGrobSegment::SetPlacement(const CRectV& rect)
{
    // The base class goes first, because LayoutChildren reads the new rectangle back through
    // GetRect.
    CGrobTimelineItem::SetPlacement(rect);
    m_slot.Store(rect);
    LayoutChildren();
}

// Places the badges against the visible part and not the whole rectangle, so they stay in view
// when a long segment is scrolled. The properties buttons are packed from the left, the lock badge
// sits at the right and the group badge to the left of it.
void CGrobSegment::LayoutChildren()
{
    if (m_pitch) m_pitch->SetPlacement(CGrob::GetRect());
    if (m_crossfade) {
        const CRectV& r = CGrob::GetRect();
        // Leaves two pixels free above and below. The max keeps the bottom from rising above the
        // top when the segment is less than 4 pixels high.
        m_crossfade->SetPlacement(CRectV(r.left, r.top + 2, r.right, std::max(r.top + 2, r.bottom - 2)));
    }
    const CRectV v = VisiblePart();
    const bool has16 = v.Width() >= kBadge && v.Height() >= kBadge;
    int32_t buttonsRight = v.left;
    // The row is 16 pixels high and ends 2 above the visible bottom. On a low segment it starts at
    // the segment's top instead.
    int32_t rowTop = v.bottom - 18;
    if (rowTop < CGrob::GetRect().top) rowTop = CGrob::GetRect().top;
    const int32_t rowBottom = rowTop + kBadge;
    // Cuts the wanted rectangle to the visible part and shows the button only if a full 16 by 16
    // is left, so no badge appears half cut off. Returns the cut rectangle.
    auto place = [&](CGrobButton* button, const CRectV& want, bool show) {
        const CRectV r = Intersect(want, v);
        button->SetPlacement(r);
        button->SetVisible(show && r.Width() >= kBadge && r.Height() >= kBadge);
        return r;
    };
    if (m_props) {
        const CRectV r = place(m_props.get(), CRectV(v.left + 2, rowTop, v.left + 18, rowBottom), has16);
        // The edge moves on only past a button that is shown. With the visible part starting at
        // 100, the properties button covers 102 to 118 and the text button 118 to 134.
        if (m_props->IsVisible()) buttonsRight = r.right;
    }
    if (m_textProps) {
        const CRectV r = place(m_textProps.get(), CRectV(buttonsRight, rowTop, buttonsRight + kBadge, rowBottom), has16);
        if (m_textProps->IsVisible()) buttonsRight = r.right;
    }
    // Stands for "no lock badge shown", in which case the group badge takes the place at the right
    // margin.
    int32_t lockLeft = INT32_MAX;
    if (m_lockBadge) {
        const bool locked = m_item->IsLocked();
        // When the left buttons reach into its place, the badge gets narrower than 16 pixels and
        // place hides it. With a visible part of 100 to 150 and buttons up to 134, it would span
        // 134 to 146, only 12 wide.
        const CRectV r = place(m_lockBadge.get(), CRectV(std::max(v.right - 20, buttonsRight), rowTop, v.right - 4, rowBottom),
                               locked);
        if (m_lockBadge->IsVisible()) lockLeft = r.left;
    }
    if (m_groupBadge) {
        const int32_t right = lockLeft != INT32_MAX ? lockLeft - 2 : v.right - 4;
        const CRectV want(right - kBadge, rowTop, right, rowBottom);
        const CRectV r = Intersect(want, v);
        m_groupBadge->SetPlacement(r);
        // Tests the uncut left edge, so the badge disappears instead of covering the buttons on
        // the left.
        m_groupBadge->SetVisible(m_item->HasGroup() && want.left >= buttonsRight && r.Height() >= kBadge &&
                                 r.Width() >= kBadge);
    }
    // The label is centred in the visible part and shrinks with it, so it never sticks out of a
    // small segment.
    CRectV status(0, 0, std::min(kStatusWidth, v.Width()), std::min(kStatusHeight, v.Height()));
    status.Offset(v.left + (v.Width() - status.Width()) / 2, v.top + (v.Height() - status.Height()) / 2);
    m_status->SetPlacement(status);
}

// ---- painting ----

void CGrobSegment::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV visible = Intersect(VisiblePart(), clip);
    if (visible.IsEmpty()) return;
    const CRectV& r = CGrob::GetRect();
    if (r.Width() >= kContentMinWidth) DrawContent(dc, clip, false);
    if (m_hover) {
        // The frame is drawn around the whole rectangle and merely clipped, so no false edge shows
        // where the segment runs out of view.
        CClipRegion keep(&dc, visible);
        Gdip_DrawRoundRect(dc, r, 3.0f, 0x000000, 10);
    } else {
        ControlColours colours;
        m_lane->GetSegmentColours(colours, m_item->IsMuted());
        CClipRegion keep(&dc, visible);
        Draw_FrameRect(1, dc, r, colours.colours[kColourFrame], false);
    }
    // The crossfade over the segment draws the trim marks.
    if (!m_crossfade) DrawTrimIndicator(dc, clip);
    PaintOutline(dc, visible);
}

// With overlayOnly set, a crossfaded neighbour calls this to get the media alone, without
// background, seam marks or further neighbours. Leaving out the neighbours also ends the
// recursion: two crossfaded segments would otherwise draw each other for ever.
void CGrobSegment::DrawContent(CDrawDC& dc, const CRectV& clip, bool overlayOnly)
{
    CParseEntry* entry = m_item->GetParseEntry();
    if (!entry) return;
    const CRectV visible = Intersect(VisiblePart(), clip);
    if (visible.IsEmpty()) return;
    const CRectV& r = CGrob::GetRect();
    ControlColours colours;
    m_lane->GetSegmentColours(colours, m_item->IsMuted());
    // The second gradient marks a selected audio item that overlaps the one before or after it.
    const bool alternate = m_item->IsAudio() && m_item->IsSelected() && Crossfades(m_item);
    // Everything stays inside the visible part: strokes clipped this way are cheap.
    CClipRegion keep(&dc, visible);
    if (!overlayOnly) {
        Draw_GradientRect(r, dc, visible, colours.colours[alternate ? kColourAltTop : kColourTop],
                          colours.colours[alternate ? kColourAltBottom : kColourBottom], kGradientVertical);
    }
    if (r.Width() < kStripMinWidth) return;
    // The neighbours are drawn before the item's own pieces and so lie beneath them.
    if (!overlayOnly) DrawNeighbours(dc, visible);
    DrawPieces(dc, visible, colours, overlayOnly, false);
}

void CGrobSegment::DrawNeighbours(CDrawDC& dc, const CRectV& clip)
{
    if (!m_crossfade) return;
    // Not null here, because m_crossfade is created only for an item that has an fx object.
    const CSpecTrackFx* fx = m_item->GetFxPtr();
    CGrobSegment* previous = fx->IsCrossfadedWithPrevious() ? TrackSegment_Of(fx->GetPrevious()) : nullptr;
    CGrobSegment* next = fx->GetNextFxFlag() ? TrackSegment_Of(fx->GetNext()) : nullptr;
    // The previous item shows through in the fade-in area and the next one in the fade-out area.
    const std::pair<CGrobSegment*, CRectV> regions[2] = {{previous, m_crossfade->GetFadeInRect()},
                                                         {next, m_crossfade->GetFadeOutRect()}};
    for (const auto& [neighbour, region] : regions) {
        const CRectV part = Intersect(region, clip);
        // The neighbour may have no segment in the view. It also cuts the area to its own visible
        // part.
        if (neighbour && neighbour != this && !part.IsEmpty()) neighbour->DrawContent(dc, part, true);
    }
}

// Walks the item's piece table and draws what is visible. Pictures are drawn piece by piece, while
// waveform points are collected over the whole loop and stroked once after it, so the wave runs on
// across piece borders.
void CGrobSegment::DrawPieces(CDrawDC& dc, const CRectV& visible, const ControlColours& colours, bool overlayOnly,
                              bool picturesOnly)
{
    CSpecTrack& item = *m_item;
    CParseEntry* entry = item.GetParseEntry();
    if (!entry) return;
    const double scale = m_map->PixelsToDuration(1);
    // Written this way round so that a NaN scale is refused along with zero and negative ones.
    if (!(scale > 0.0)) return;
    const CRectV& r = CGrob::GetRect();
    const int32_t type = item.GetMediaType();
    const bool audio = type == kSpecMediaAudio && !picturesOnly;
    if (type == kSpecMediaAudio && picturesOnly) return;
    const bool reversed = item.IsReversed();
    const int32_t count = item.GetSegmentTableSize();
    // The first table entry is read below without a further test, so an empty table must stop
    // here.
    if (count <= 0) return;

    // Only the job that fits the media type is fetched and the others stay null. The references
    // last until the method returns, past the stroking of the waveform.
    JobRef<CAudioParseJob> audioJob(audio ? entry->GetAudioJob() : nullptr);
    JobRef<CVideoParseJob> videoJob(type == kSpecMediaVideo ? entry->GetVideoJob() : nullptr);
    JobRef<CImageParseJob> imageJob(type == kSpecMediaStill ? entry->GetImageJob() : nullptr);
    JobRef<CTextParseJob> textJob(type == kSpecMediaText ? entry->GetTextJob() : nullptr);

    WavePeaksView view;
    view.top = r.top;
    view.bottom = r.bottom;
    view.alignToXt = 1;
    std::vector<std::pair<size_t, size_t>> mirrored;  // point ranges of each reversed piece
    std::vector<int32_t> seams;
    const CSpecSegment* table = item.GetSegments();
    // One pass of the media on the timeline, at the pieces' own pace.
    const double firstSpan = table[0].mediaOut - table[0].mediaIn;
    // Media length times timeline seconds per media second, then turned into pixels. With 4 s of
    // media, a first piece that plays 2 s of it in 1 s, and 0.01 s per pixel, a pass is 4 * 1 / 2
    // / 0.01 = 200 pixels. An empty first piece gives 0, which turns the seam marks off.
    const double passPixels =
        firstSpan > 0.0 ? (item.GetMediaOut() - item.GetMediaIn()) * table[0].length / firstSpan / scale : 0.0;

    // Pieces shorter than a pixel are gathered until they cover one.
    int32_t gatherFrom = -1;
    for (int32_t i = 0; i < count; ++i) {
        // GetSegmentRange and IsLoopPoint count pieces from 1, the table from 0.
        const int32_t n = i + 1;
        double start = 0.0, length = 0.0;
        item.GetSegmentRange(n, start, length);
        const int32_t first = gatherFrom < 0 ? i : gatherFrom;
        double groupStart = 0.0, firstLength = 0.0;
        item.GetSegmentRange(first + 1, groupStart, firstLength);
        const double groupEnd = start + length;
        // The two ends are converted with opposite rounding, so that pieces that touch leave no
        // gap between them.
        const int32_t x0 = m_map->TimeToX(std::min(groupStart, start), kTimeToXDown);
        const int32_t x1 = m_map->TimeToX(std::max(groupEnd, groupStart + firstLength), kTimeToXUp);
        // The last piece is never held back, otherwise the end of a run of tiny pieces would not
        // be drawn.
        if (x1 - x0 < 1 && i + 1 < count) {
            if (gatherFrom < 0) gatherFrom = i;
            continue;
        }
        gatherFrom = -1;
        // Pieces out of view cost no drawing and add no seam.
        if (x1 <= visible.left || x0 >= visible.right) continue;
        const CSpecSegment& s = table[first];
        const double mediaIn = s.mediaIn, mediaOut = s.mediaOut;
        const int32_t cx0 = std::max(x0, visible.left), cx1 = std::min(x1, visible.right);
        if (audio && audioJob.job) {
            // Media seconds per pixel: 4 s of media played in 2 s at 0.01 s per pixel gives 0.02.
            // The lower bound keeps a piece of no length from dividing by zero.
            const double mediaPerPixel = (mediaOut - mediaIn) / std::max(1e-9, firstLength) * scale;
            view.secondsPerPixel = float(mediaPerPixel);
            view.t0 = mediaIn;
            view.t1 = mediaOut;
            view.xt = x0;
            view.xmax = x1;
            // A reversed piece is drawn forwards over the mirrored columns, then flipped.
            view.x0 = reversed ? x0 + x1 - cx1 : cx0;
            // The visible columns are mirrored within the piece. For a piece from 100 to 200 with
            // 150 to 180 visible, columns 120 to 150 are drawn; the flip x = 300 - x then turns
            // 120 into 180 and 150 into 150.
            view.x1 = reversed ? x0 + x1 - cx0 : cx1;
            // The points of all pieces share these two lists, so the flip below must begin where
            // this piece's points begin.
            const size_t from = view.points1.size(), from2 = view.points2.size();
            audioJob.job->DrawWaveform(view);
            if (reversed) {
                for (size_t k = from; k < view.points1.size(); ++k) view.points1[k].x = x0 + x1 - view.points1[k].x;
                for (size_t k = from2; k < view.points2.size(); ++k) view.points2[k].x = x0 + x1 - view.points2[k].x;
                // After the flip the points run from right to left. Turning their order round
                // makes x rise again, or the line would double back at the piece's border.
                std::reverse(view.points1.begin() + std::ptrdiff_t(from), view.points1.end());
                std::reverse(view.points2.begin() + std::ptrdiff_t(from2), view.points2.end());
            }
        } else if (!audio) {
            SkimDrawRequest request;
            request.dc = &dc;
            request.clip = CRectV(cx0, visible.top, cx1, visible.bottom);
            request.left = x0;
            request.top = r.top;
            request.bottom = r.bottom;
            request.secondsPerPixel = scale;
            // A reversed piece shows the end of its media range at its left edge.
            request.leftTime = reversed ? mediaOut : mediaIn;
            request.rightTime = reversed ? mediaIn : mediaOut;
            request.reversed = reversed;
            request.background = colours.colours[kColourTop];
            CRectV missing;
            if (videoJob.job) videoJob.job->DrawSkim(request, missing, false);
            else if (imageJob.job) ImageParseJob_DrawSkim(*imageJob.job, request, missing, false);
            else if (textJob.job) textJob.job->DrawSkim(request, missing, false);
            // The area is only noted during painting; OnTick invalidates it later.
            if (!missing.IsEmpty()) m_pending.UnionWith(missing);
        }
        // A pass ends here when the piece reaches the media's end or the next one jumps back.
        const CSpecSegment& last = table[i];
        // A reversed item plays towards the start of the media, so its pass ends at the in point
        // instead of the out point.
        const bool passEnd = reversed ? std::fabs(last.mediaIn - item.GetMediaIn()) < kTolerance
                                      : std::fabs(last.mediaOut - item.GetMediaOut()) < kTolerance;
        if (!overlayOnly && !picturesOnly && (passEnd || item.IsLoopPoint(n))) seams.push_back(x1);
    }

    if (audio && audioJob.job) {
        dc.SelectPenColor(1, colours.colours[kColourWave], false);
        const int32_t h = r.Height();
        // The two waves are centred at a quarter and three quarters of the height: 20 and 60 for a
        // segment 80 high.
        const int32_t y1 = r.top + h / 4;
        const int32_t y2 = y1 + h / 2;
        const CSpecTrackFx* fx = item.GetFxPtr();
        // Without a real fade, the level lookup for each point is skipped.
        const bool fades = fx && (fx->GetFadeIn() > kTolerance || fx->GetFadeOut() > kTolerance);
        std::vector<DrawPoint> line;
        auto stroke = [&](const std::vector<WavePoint>& points, int32_t centre) {
            if (points.empty()) return;
            line.resize(points.size());
            for (size_t k = 0; k < points.size(); ++k) {
                double y = points[k].y;
                // The fade level is a percentage taken at the point's own time, so the wave
                // narrows with the fade: a height of 12 at level 50 becomes 6.
                if (fades) y = y * fx->GetFadeLevelAt(0, m_map->XToTime(points[k].x)) / 100.0;
                line[k] = DrawPoint{points[k].x, centre + int32_t(y)};
            }
            DrawDev_Polyline(dc.GetDC(), line.data(), int32_t(line.size()));
        };
        stroke(view.points1, y1);
        stroke(view.points2, y2);
        dc.SelectPenColor(1, colours.colours[kColourLine], false);
        for (int32_t y : {y1, y2}) {
            dc.MoveTo(visible.left, y);
            dc.LineTo(visible.right, y);
        }
    }
    if (!seams.empty() && passPixels > kSeamMinPixels) {
        for (int32_t x : seams) {
            // The marks end at the seam and lie to its left, inside the pass that finishes there.
            GIDX_DrawImage(CRectV(x - kSeamSize, r.top, x, r.top + kSeamSize), kImageSeamTop, dc, 0, false, false);
            GIDX_DrawImage(CRectV(x - kSeamSize, r.bottom - kSeamSize, x, r.bottom), kImageSeamBottom, dc, 0, false, false);
        }
    }
}

void CGrobSegment::DrawPictureStrip()
{
    // Audio has no pictures to wait for, so it is spared this regular repaint.
    if (m_item->IsAudio()) return;
    // Pictures load in the background: the strip is painted again with the segment.
    InvalidateAll();
}

void CGrobSegment::DrawTrimIndicator(CDrawDC& dc, const CRectV& clip)
{
    if (!m_trimming) return;
    const CRectV visible = Intersect(VisiblePart(), clip);
    if (visible.IsEmpty()) return;
    CClipRegion keep(&dc, visible);
    // TrimTo sets at most one of the two snap flags, so either the media's end mark or the snap
    // marker is shown. The mark goes into the visible part's corner and so stays in view.
    if (m_mediaSnapped) {
        const int32_t image = m_trimStart ? kImageMediaStart : kImageMediaEnd;
        const CPointV size = GIDX_GetImageSize(image);
        const CRectV v = VisiblePart();
        const CRectV box = m_trimStart ? CRectV(v.left, v.top, v.left + size.x, v.top + size.y)
                                       : CRectV(v.right - size.x, v.top, v.right, v.top + size.y);
        GIDX_DrawImage(box, image, dc, 0, false, false);
    } else if (m_snapped) {
        m_map->DrawSnapMarker(m_snap, dc, CGrob::GetRect());
    }
}

// ---- mouse ----

int32_t CGrobSegment::EdgeZone(const CPointV& point) const
{
    const CRectV& r = CGrob::GetRect();
    if (!r.Contains(point.x, point.y)) return 0;
    // The left edge is tested first and wins where the zones overlap. In a segment from 100 to
    // 110, points 100 to 106 trim the start and only 107 to 109 the end.
    if (point.x < std::min(r.right, r.left + kEdgeZone)) return 1;
    if (point.x >= std::max(r.left, r.right - kEdgeZone)) return 2;
    return 0;
}

void CGrobSegment::ShowCursor(int32_t cursor) const
{
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(cursor));
}

// Starts a trim of the end edge, or of the start edge for 0. From then on OnMouseMove passes the
// pointer's time to TrimTo until the button is released.
void CGrobSegment::BeginEdgeTrim(int32_t endEdge)
{
    m_snapped = 0;
    m_mediaSnapped = 0;
    m_trimming = 1;
    m_trimStart = endEdge ? 0 : 1;
    const CRectV& r = CGrob::GetRect();
    CPointV minimum(0, 0), maximum(INT32_MAX, INT32_MAX);
    // Bounds the auto-scroll on the side of the fixed edge, at the point where the segment would
    // be down to its 10 pixels.
    if (endEdge) minimum.x = m_map->EdgeScrollPosition(r.left + kMinLengthPixels);
    else maximum.x = m_map->EdgeScrollPosition(r.right - kMinLengthPixels);
    m_map->BeginAutoScroll(true, minimum, maximum);
    // With the capture the moves keep coming when the pointer leaves the segment, and OnLButtonUp
    // sees the release that ends the trim.
    SetCapture();
    ShowCursor(kCursorTrim);
}

void CGrobSegment::OnLButtonDown(CGrobMouseEvent& event)
{
    // A press with shift is not used here and is passed on before any state changes.
    if (event.shift) {
        event.unhandled = 1;
        return;
    }
    // A locked item can be neither selected, trimmed nor dragged by the mouse.
    if (m_item->IsLocked()) return;
    if (m_root->IsMix()) {
        const int32_t zone = EdgeZone(event.clientPoint);
        if (zone) {
            BeginEdgeTrim(zone == 2 ? 1 : 0);
        } else {
            // An item that is already selected keeps the whole selection, so that a drag can move
            // several items. Otherwise control adds this item to the selection, and a plain press
            // replaces the selection.
            if (!m_item->IsSelected()) {
                CSpecLock lock(kSpecLockBoth, m_root);
                if (event.control) m_item->SetSelected(true);
                else m_root->DeselectAllExcept(m_item);
            }
            if (CSpecLane* lane = m_lane->GetLane(); !lane->IsSelected()) m_root->SelectOnly(lane);
            m_pressed = 1;
            m_captured = 0;
            m_moved = 0;
            m_doubleClicked = 0;
            m_pressPoint = event.clientPoint;
        }
    }
    // An existing media properties window follows the pressed item, though not at the start of a
    // trim.
    if (!m_trimming && MediaPropDlg_Get())
        MediaPropDlg_Show(nullptr, CFilePathPtr(m_item->GetPath()), 0, m_item->GetMediaType());
}

void CGrobSegment::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    if (m_trimming) {
        m_trimming = 0;
        m_snapped = 0;
        m_mediaSnapped = 0;
        m_map->EndAutoScroll();
        if (GetCapture() == this) ReleaseCapture();
        InvalidateAll();
    }
    // Runs before the flags are cleared, because m_captured tells that this press took the
    // capture.
    if (m_captured && GetCapture() == this) ReleaseCapture();
    // The press has normally selected the item already, so this acts only if the selection was
    // lost in between. A double click deselects on purpose and is kept out by its flag.
    if (m_pressed && !m_moved && !m_doubleClicked && !m_item->IsLocked() && !m_item->IsSelected()) {
        CSpecLock lock(kSpecLockBoth, m_root);
        m_item->SetSelected(true);
    }
    m_pressed = m_captured = m_moved = m_doubleClicked = 0;
}

void CGrobSegment::OnLButtonDblClk(CGrobMouseEvent& event)
{
    if (m_item->IsSelected()) {
        CSpecLock lock(kSpecLockBoth, m_root);
        m_item->SetSelected(false);
    }
    // Keeps the release that follows from selecting the item again.
    m_doubleClicked = 1;
    event.unhandled = 1;
}

void CGrobSegment::OnRButtonUp(CGrobMouseEvent& event)
{
    // The timeline's context menu is built by the view around the segment.
    TimelineItem_PassContextMenu(this, event);
}

void CGrobSegment::OnMouseLeave()
{
    if (!m_hover) return;
    m_hover = 0;
    InvalidateAll();
}

CStr CGrobSegment::TrimTooltip() const
{
    const float rate = m_root->GetRateFactor();
    // Times are divided by the document's rate factor for display: 10 s at a factor of 2 reads as
    // 5 s. A factor of zero or less leaves them unchanged.
    auto source = [rate](double t) { return Time_FormatMinSecMs(rate > 0.0f ? t / rate : t); };
    return source(m_item->GetLength()) + u" : [ " + source(m_item->GetStart()) + u" -> " + source(m_item->GetEnd()) +
           u" ]";
}

void CGrobSegment::OnMouseMove(CGrobMouseEvent& event)
{
    // Clip documents show no hover frame.
    const int32_t hover = m_root->GetDocType() == kSpecDocClip ? 0 : 1;
    if (hover != m_hover) {
        m_hover = hover;
        InvalidateAll();
    }
    const CPointV& p = event.clientPoint;
    const double t = m_map->XToTime(p.x);
    bool trimTip = false;
    if (!m_trimming && !m_item->IsLocked() && m_root->IsMix()) {
        if (EdgeZone(p)) {
            ShowCursor(kCursorTrim);
            trimTip = true;
        } else if (m_pressed && event.left && !event.shift) {
            if (!m_captured) {
                m_captured = 1;
                SetCapture();
            }
            // Either axis is enough to start the drag. The press flags and the capture are given
            // up before BeginGroupDrag, because from there on the time map runs the drag and this
            // segment must not treat further moves as its own.
            if (std::abs(p.x - m_pressPoint.x) > kMoveThreshold || std::abs(p.y - m_pressPoint.y) > kMoveThreshold) {
                m_moved = 1;
                m_pressed = 0;
                m_captured = 0;
                if (GetCapture() == this) ReleaseCapture();
                m_map->BeginGroupDrag(m_item, event);
            }
        } else {
            const float rate = m_root->GetRateFactor();
            CStr name = m_item->GetFileName();
            Path_RemoveExtension(name);
            event.tooltipText = Time_FormatMinSecMs(rate > 0.0f ? t / rate : t) + u" : " + name;
        }
    }
    // Stands outside the tests above, so a trim in progress follows the pointer wherever it is,
    // beyond the edge zone too.
    if (m_trimming) {
        TrimTo(t);
        trimTip = true;
    }
    if (trimTip) event.tooltipText = TrimTooltip();
    if (!m_trimming && !m_item->IsText() && MediaPropDlg_GetAutoPopup())
        MediaPropDlg_Show(nullptr, CFilePathPtr(m_item->GetPath()), 0, m_item->IsAudio() ? 0 : 4);
}

// Moves the trimmed edge to the given time while the other edge stays. The time is first pulled to
// a snap target or the media's own end, then limited, and the item is rebuilt to the new length.
void CGrobSegment::TrimTo(double t)
{
    CSpecTrack& item = *m_item;
    // Lengths in pixels at the present zoom: a column's time would add the mix start.
    const double minLength = m_map->PixelsToDuration(kMinLengthPixels);
    const double reach = m_map->PixelsToDuration(kMediaReachPixels);
    double s = t;
    m_snap = CTrackSnapState{};
    m_snap.x = m_map->TimeToX(t, kTimeToXDown);
    m_snap.lane = m_lane;
    m_snap.item = m_item;
    m_mediaSnapped = 0;
    // A snap target on the timeline wins; the media's own end is tried only when none is found.
    if (m_map->FindSnapTarget(m_snap)) {
        s = m_snap.time;
        m_snapped = 1;
    } else {
        m_snapped = 0;
        if (item.GetTimeMapMode() != kSpecMapBeatLocked && !item.IsText() && m_root->GetSwitch22()) {
            const double edge = item.GetMediaRange(m_trimStart ? 0 : 1);
            // The item is within 8 pixels of using its media to the very end, so the edge jumps
            // there.
            if (std::fabs(edge - t) < reach) {
                s = edge;
                m_mediaSnapped = 1;
            }
        }
    }
    // The item's events place the segment while it changes: the crossfade lays itself out
    // once the change is whole, not over a half-rebuilt item.
    if (m_crossfade) m_crossfade->SetLayoutEnabled(false);
    {
        CSpecLock lock(kSpecLockBoth, m_root);
        const double start = item.GetStart(), end = item.GetEnd();
        double length;
        if (m_trimStart) {
            // The start stops 10 pixels before the end. The mix start is applied last and wins if
            // the two limits conflict.
            const double newStart = std::max(std::min(s, end - minLength), m_root->GetMixStart());
            length = end - newStart;
        } else {
            const double newEnd = std::min(std::max(s, start + minLength), m_root->GetMixEnd());
            length = newEnd - start;
        }
        // The media point at the fixed edge is held: the out point when the start is trimmed, the
        // in point when the end is. For an item from 10 to 20 whose start goes to 12, the new
        // length is 8. Moves that change nothing skip the rebuild.
        if (std::fabs(length - item.GetLength()) > kTolerance)
            item.RebuildSegments(false, !m_trimStart, m_trimStart ? item.GetMediaOut() : item.GetMediaIn(), length);
        const double edge = m_trimStart ? item.GetStart() : item.GetEnd();
        // The limits or the rebuild may have put the edge elsewhere, and then the snap marker must
        // not claim a hit.
        if (m_snapped && std::fabs(edge - m_snap.time) > kTolerance) m_snapped = 0;
    }
    if (auto* timeline = dynamic_cast<CTimeline*>(m_root)) timeline->UpdateLaneEndsLocked(item.IsAudio() ? kSpecLockAudio : 1);
    // Must follow each switch-off above, or the crossfade would stop laying itself out after the
    // first trim.
    if (m_crossfade) m_crossfade->SetLayoutEnabled(true);
    InvalidateAll();
}

// ---- properties ----

void CGrobSegment::OnButtonClick(CGrobButton* button)
{
    // The group and lock badges report here as well but only show a state, so their clicks do
    // nothing.
    if (button == m_props.get()) {
        if (m_map->OpenSegmentProperties(m_item)) InvalidateAll();
    } else if (button == m_textProps.get()) {
        ShowFileProperties();
    }
}

void CGrobSegment::ShowFileProperties()
{
    CGrobHostWindow* window = GetWindow();
    // A text item opens in the text editor; other media show the properties of their file.
    if (m_item->IsText()) {
        TextEdit_Open(m_root, m_item, 0, 0, window ? window->GetWindowId() : 0);
        return;
    }
    MediaPropDlg_Show(nullptr, CFilePathPtr(m_item->GetPath()), 1, -1);
}

// ---- tick and events ----

void CGrobSegment::ShowStatus(bool parsing)
{
    if (parsing) {
        // The text is set anew on each call, so the progress shown keeps up while the label stays
        // visible.
        m_status->SetText(CStr(u"Parsing... ") + m_item->GetParseStatusText());
    }
    if (m_status->IsVisible() != parsing) m_status->SetVisible(parsing);
}

void CGrobSegment::OnTick(const CGrobTickInfo& tick)
{
    // The repaint this asks for collects whatever is still missing, so the cycle goes on until the
    // pictures are there.
    if (!m_pending.IsEmpty()) {
        Invalidate(m_pending);
        m_pending = CRectV();
    }
    if (tick.HasFired(kTickDiv400)) DrawPictureStrip();
    if (tick.HasFired(kTickDiv50)) {
        const CParseEntry* entry = m_item->GetParseEntry();
        const bool parsing = entry && !entry->IsJobComplete(m_item->GetMediaType());
        // The visible label lets this run once more after parsing has ended, to hide the label and
        // draw the finished media.
        if (parsing || m_status->IsVisible()) {
            ShowStatus(parsing);
            if (!parsing) InvalidateAll();  // the finished media draws at once
        }
    }
    CGrobTimelineItem::OnTick(tick);
}

void CGrobSegment::OnSpecEvent(const CSpecEvent* event)
{
    const bool own = event->source == m_item;
    switch (event->code) {
    case kSpecEvtAttach:
        for (int32_t code : kItemEvents) m_item->Subscribe(code, this);
        break;
    case kSpecEvtItemAdded:
        // Outside a mix document there are no buttons to set up, so this stops before the layout
        // below.
        if (!own || !m_root->IsMix()) break;
        if (m_item->IsText() && !m_textProps) {
            m_textProps = std::make_unique<CGrobButton>(this, static_cast<CGrobButtonListener*>(this));
            m_textProps->SetIcon(CPointV(kBadge, kBadge), kIconTextProps);
            m_textProps->SetImageLook();
            m_textProps->SetPromptId(kPromptTextProps);
        } else if (!m_item->IsText()) {
            // The button is dropped if the item does not hold text.
            m_textProps.reset();
        }
        // A newly added item needs the group icon and the layout as well.
        [[fallthrough]];
    case kSpecEvtGroup:
    case kSpecEvtLocked:
        if (!own) break;
        if (m_groupBadge && m_item->HasGroup())
            m_groupBadge->SetIcon(CPointV(kBadge, kBadge), kIconGroupBase + m_item->GetGroup());
        if (event->code == kSpecEvtLocked) {
            // The pitch envelope takes over the item's lock, so a locked item's curve is locked
            // too.
            if (CSpecEnvelope* pitch = m_item->GetPitchEnvelope()) static_cast<CSpecObject*>(pitch)->SetLocked(m_item->IsLocked());
        }
        LayoutChildren();
        InvalidateAll();
        break;
    case kSpecEvtItemReversed:
    case kSpecEvtItemMuted:
    case kSpecEvtItemMediaRange:
    case kSpecEvtItemMediaFacts:
    case kSpecEvtSelected:
        if (own) InvalidateAll();
        break;
    case kSpecEvtEnvAssigned:
    case kSpecEvtEnvCopied:
    case kSpecEvtEnvEnabled:
        if (m_pitch && event->source == m_pitch->GetEnvelope()) ShowPitch();
        break;
    case kSpecEvtTextChanged:
        // The first test matters: a null source would otherwise match an item that has no text.
        if (event->source && event->source == static_cast<CSpecObject*>(m_item->GetText())) InvalidateAll();
        break;
    default: break;
    }
}

}  // namespace velmor
