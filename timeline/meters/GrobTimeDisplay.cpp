/*
 * Shows the position of the owner's player as text and a dial, seeks when dragged, and opens a
 * seek bar once the mouse has rested on it. OnTick drives the work: it refreshes the text, counts
 * down a postponed seek, checks the hover time and ticks the seek bar. While a seek is postponed,
 * its target is shown in place of the player's own position. The player is fetched anew for each
 * use and never kept in a member, so a change of player is picked up without notice.
 */
#include "timeline/meters/GrobTimeDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/playerctrl/PlayerCtrl.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/TimeValues.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/meters/SeekBarWnd.h"
#include "timeline/meters/SkinPicture.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

// The skin's gradient pairs behind the text while dragged, hovered and focused, and the
// dial hand's colour.
constexpr int32_t kPressedColours[2] = {10, 11};
constexpr int32_t kHoverColours[2] = {9, 10};
constexpr int32_t kFocusColours[2] = {19, 21};
constexpr int32_t kDialColour = 37;
constexpr int32_t kDialImage = 27;
constexpr int32_t kCornerPercent = 20;
constexpr int32_t kLastFont = 38;
constexpr double kTimeTolerance = 0.0001;
// Below this a player has no length to seek in.
constexpr double kShortestRange = 0.05;

// Gives back the reference that TakePlayer hands out, whichever way the scope is left. Copying is
// deleted because two holders would release one reference twice.
struct PlayerRef {
    explicit PlayerRef(CPlayerCtrl* p) : player(p) {}
    ~PlayerRef()
    {
        if (player) player->Release();
    }
    PlayerRef(const PlayerRef&) = delete;
    PlayerRef& operator=(const PlayerRef&) = delete;
    CPlayerCtrl* player;
};

}  // namespace

CGrobTimeDisplay::CGrobTimeDisplay(CGrob* parent, int32_t showMs, CTimeDisplayOwner* owner)
    : CGrob(parent, true), m_showMs(showMs), m_owner(owner)
{
    SetTransparent(true);
    SetTextColour(0x1B1B1B);
}

CGrobTimeDisplay::~CGrobTimeDisplay()
{
    // Destroyed here, while the other members are still alive, because the seek bar calls back
    // into this object as it goes.
    m_seekBar.reset();
}

CPlayerCtrl* CGrobTimeDisplay::TakePlayer() const
{
    return m_owner ? m_owner->GetDisplayTransport() : nullptr;
}

void CGrobTimeDisplay::Refresh()
{
    PlayerRef ref(TakePlayer());
    CPlayerCtrl* player = ref.player;
    if (!player) return;
    const double position = m_pendingCountdown > 0 ? m_pendingPosition : player->GetPosition();
    const double shown = player->ScaleTime(position);
    m_shownStart = player->ScaleTime(player->GetStart());
    m_shownEnd = player->ScaleTime(player->GetEnd());
    // Both times are compared, since a change in the player's scaling alters the shown time while
    // the position stands still.
    if (std::fabs(position - m_lastPosition) < kTimeTolerance && std::fabs(shown - m_lastShown) <= kTimeTolerance)
        return;
    m_lastPosition = position;
    m_lastShown = shown;
    m_text = CStr(u"  ");
    m_text += m_showMs ? Time_FormatMinSecMs(shown) : Time_FormatMinSec(shown);
    InvalidateAll();
}

void CGrobTimeDisplay::SeekTo(double position)
{
    PlayerRef ref(TakePlayer());
    if (!ref.player) return;
    if (ref.player->SeeksImmediately()) {
        ref.player->SetPosition(position);
        return;
    }
    // A newer target replaces the waiting one, but a running countdown is not restarted; otherwise
    // a steady drag would put the seek off until the hand stopped.
    m_pendingPosition = position;
    if (m_pendingCountdown <= 0) m_pendingCountdown = kSeekDelay;
}

void CGrobTimeDisplay::ScrubBy(int32_t dx, int32_t dy)
{
    double start, end;
    {
        PlayerRef ref(TakePlayer());
        if (!ref.player) return;
        start = ref.player->GetStart();
        end = ref.player->GetEnd();
    }
    // Written this way round so that NaN also returns; std::clamp below needs its limits in order.
    if (!(end >= start)) return;
    // The larger movement counts, the vertical one on a tie, and each pixel is worth one percent
    // of the range. In a range of 0 to 200 at position 50, dx 3 and dy -5 seek to 40.
    const int32_t delta = std::abs(dy) >= std::abs(dx) ? dy : dx;
    SeekTo(std::clamp(m_lastPosition + (end - start) * 0.01 * delta, start, end));
}

// Mouse moves pass the event's time and ticks pass the tick's, so both have to come from the same
// clock.
void CGrobTimeDisplay::CheckHover(double now)
{
    if (m_seekBarOpen) return;
    if (m_hoverArmed && now - m_hoverStart >= kHoverSeconds) {
        m_hoverArmed = 0;
        double length = 0.0;
        {
            PlayerRef ref(TakePlayer());
            if (ref.player) length = ref.player->GetEnd() - ref.player->GetStart();
        }
        if (length > kShortestRange) OpenSeekBar();
    }
    // Starts the timing, and starts it again after a rest that opened no bar, so the next attempt
    // comes a full kHoverSeconds later.
    if (!m_hoverArmed && m_hovered && !m_seekBarOpen) {
        m_hoverArmed = 1;
        m_hoverStart = now;
    }
}

void CGrobTimeDisplay::OpenSeekBar()
{
    CGrobHostWindow* host = GetWindow();
    if (!host) return;
    const CRectV& r = GetRect();
    auto bar = std::make_unique<CSeekBarWnd>(host->GetWindowId(), this, CPointV(r.left, r.bottom));
    if (!bar->Create(false)) return;
    // Kept and marked open only once the window exists; after a failed Create the display still
    // counts as closed and CheckHover can try again.
    m_seekBar = std::move(bar);
    m_seekBarOpen = 1;
    m_seekBar->ApplySize(m_seekBarWidth, m_seekBarHeight);
}

void CGrobTimeDisplay::OnSeekBarClosed(int32_t width, int32_t height)
{
    SetSeekBarSize(width, height);
    m_seekBarOpen = 0;
    // The timing starts over, so the mouse has to rest for the full time again before another bar
    // opens.
    m_hoverArmed = 0;
    m_hoverStart = 0.0;
}

void CGrobTimeDisplay::SetSeekBarSize(int32_t width, int32_t height)
{
    m_seekBarWidth = std::clamp(width, kSeekBarMinWidth, kSeekBarMaxSide);
    m_seekBarHeight = std::clamp(height, kSeekBarMinHeight, kSeekBarMaxSide);
}

void CGrobTimeDisplay::TickSeekBar()
{
    if (!m_seekBar) return;
    if (!m_seekBar->OnDisplayTick()) m_seekBar.reset();  // its destructor hands the size back
}

void CGrobTimeDisplay::OnTick(const CGrobTickInfo& tick)
{
    {
        PlayerRef ref(TakePlayer());
        // Without a player nothing below runs, and a postponed seek keeps its countdown until
        // there is one again.
        if (!ref.player) return;
    }
    Refresh();
    if (m_pendingCountdown > 0) {
        if (m_pendingCountdown <= kSeekDelayStep) {
            // With the countdown at 0, the next Refresh reads the player's own position again.
            m_pendingCountdown = 0;
            PlayerRef ref(TakePlayer());
            if (ref.player) ref.player->SetPosition(m_pendingPosition);
        } else {
            m_pendingCountdown -= kSeekDelayStep;
        }
    }
    CheckHover(tick.GetTime());
    TickSeekBar();
}

// ---- state ----

int32_t CGrobTimeDisplay::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(m_seekBarWidth);
        archive.WriteInt(m_seekBarHeight);
    } else {
        const int32_t width = archive.ReadInt();
        const int32_t height = archive.ReadInt();
        // Loaded through the setter, so a stored size outside the limits is brought within them.
        SetSeekBarSize(width, height);
    }
    chunk.End();
    return 1;
}

// ---- mouse and keys ----

void CGrobTimeDisplay::OnLButtonDown(CGrobMouseEvent& event)
{
    if (m_pressed) return;
    m_pressed = 1;
    m_hovered = 0;
    // A drag is no rest over the display: no seek bar opens under it.
    m_hoverArmed = 0;
    SetCapture();
    m_dragging = 1;
    m_dragPoint = event.clientPoint;
    InvalidateAll();
}

void CGrobTimeDisplay::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    if (m_dragging) {
        m_dragging = 0;
        ReleaseCapture();
    }
    if (m_pressed) {
        m_pressed = 0;
        // The press had cleared the hover state, so it is put back here; the rest time then begins
        // with the next CheckHover.
        m_hovered = 1;
    }
    InvalidateAll();
}

void CGrobTimeDisplay::OnMouseMove(CGrobMouseEvent& event)
{
    event.tooltipText = CStr();
    if (!m_hovered && !m_pressed) {
        m_hovered = 1;
        InvalidateAll();
        CheckHover(event.time);
    }
    if (!m_dragging) return;
    const CPointV& p = event.clientPoint;
    // Measured from the previous move and not from the press, as ScrubBy adds to the last
    // position. The vertical sign is turned round so that dragging up seeks forward.
    const int32_t dx = p.x - m_dragPoint.x, dy = m_dragPoint.y - p.y;
    m_dragPoint = p;
    if (dx || dy) ScrubBy(dx, dy);
}

void CGrobTimeDisplay::OnMouseLeave()
{
    m_hovered = 0;
    m_pressed = 0;
    m_hoverArmed = 0;
    m_hoverStart = 0.0;
    InvalidateAll();
}

bool CGrobTimeDisplay::OnKeyDown(CGrobKeyEvent& event)
{
    PlayerRef ref(TakePlayer());
    if (!ref.player) return false;
    PlayerKey key;
    key.key = uint32_t(event.key);
    key.modifiers = (event.shift ? kPlayerKeyShift : 0u) | (event.control ? kPlayerKeyControl : 0u) |
                    (event.alt ? kPlayerKeyAlt : 0u);
    return ref.player->OnKey(key) != 0;
}

// ---- painting ----

void CGrobTimeDisplay::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV r = GetRect();
    r.Deflate(0, 1);
    CRectV meet;
    if (r.IsEmpty() || !meet.IntersectionOf(r, clip)) return;
    CClipRegion clipped(&dc, meet);
    // Dragging comes before hover and hover before focus; with none of them no background is
    // drawn.
    const int32_t* pair = m_dragging ? kPressedColours : m_hovered ? kHoverColours : IsFocus() ? kFocusColours : nullptr;
    if (pair)
        Gdip_FillRoundRect(kCornerPercent, dc, r, 0, false, 0, GIDX_GetColour(pair[0]), GIDX_GetColour(pair[1]), true);

    // A rectangle of 100 by 22 is 20 high after the deflation, so the dial is 20 square and the
    // text gets the remaining 80.
    const int32_t side = std::min(r.Height(), r.Width());
    const CRectV dial(r.left, r.top, r.left + side, r.top + side);
    SkinPicture_DrawCentred(dc, dial, kDialImage);
    if (IsEnabled()) {
        const double length = m_shownEnd - m_shownStart;
        // All three times are scaled ones: 50 within 0 to 200 gives 25 percent. An empty range
        // leaves the hand at 0 and avoids the division.
        const double percent = length > 0.0 ? (m_lastShown - m_shownStart) / length * 100.0 : 0.0;
        Gdip_DrawDialHand(dc, dial, float(std::clamp(percent, 0.0, 100.0)), GIDX_GetColour(kDialColour));
    }
    if (m_text.IsEmpty()) return;
    CTextFormat format;
    format.colour = IsEnabled() ? GetTextColour() : GetDisabledTextColour();
    format.verticalCentre = true;
    Draw_TextFmt(format, GIDX_GetFont(std::clamp(GetFontIndex(), 0, kLastFont)), dc, m_text.GetString(),
                 CRectV(dial.right, r.top, r.right, r.bottom));
}

}  // namespace velmor
