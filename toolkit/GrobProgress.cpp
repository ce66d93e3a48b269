/*
 * Displays how far a job has come, as a bar with text labels around it. SetPercent only stores the
 * percent and byte count and requests a repaint; OnTick hands them to the estimator, if there is
 * one, and rewrites the labels from its answers. In indeterminate mode OnTick also moves the
 * percent itself, and Paint reads it as the position of a sweeping block. SetPlacement has to run
 * before the bar can appear, because it sets the rectangle that Paint fills.
 */
#include "toolkit/GrobProgress.h"

#include <algorithm>
#include <cmath>

#include "shell/skin/SkinGraphics.h"
#include "shell/skin/SkinTables.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

constexpr int32_t kCorner = 40;
constexpr int32_t kPercentFont = 8;
constexpr int32_t kSizeFont = 8;
constexpr int32_t kMessageMargins[4] = {6, 2, 6, 2};

void Transparent(CGrobLabel& label, bool centre, bool right)
{
    label.SetTransparent(true);
    label.SetAlignment(centre, true);
    label.SetRightAlign(right);
}

}  // namespace

CGrobProgress::CGrobProgress(CGrob* parent, bool withTimes, bool withSize, bool indeterminate)
    : CGrob(parent, false), m_caption(this), m_elapsed(this), m_remaining(this), m_rate(this), m_size(this),
      m_message(this), m_indeterminate(indeterminate ? 1 : 0)
{
    SetTransparent(true);
    // From here on a null estimator means "no times": the clock methods then do nothing, OnTick
    // leaves the labels alone and SetPlacement uses the simpler layout.
    if (withTimes) m_estimator = std::make_unique<CTransferRate>();
    Transparent(m_caption, false, false);
    Transparent(m_elapsed, false, true);
    Transparent(m_remaining, false, true);
    Transparent(m_rate, true, false);
    // The rate stays hidden until ShowRate asks for it, even when the times are shown.
    m_rate.SetVisible(false);
    Transparent(m_size, false, false);
    m_size.SetFontIndex(kSizeFont);
    m_size.SetTextColour(GIDX_GetColour(kSkinProgressSizeText));
    m_message.SetTransparent(false);
    m_message.SetColours(0x000000, 0x000000, 0x808080);
    m_message.SetTextColour(0x0000FF);
    m_message.SetWordBreak();
    m_message.SetAlignment(false, true);
    m_message.SetMargins(kMessageMargins[0], kMessageMargins[1], kMessageMargins[2], kMessageMargins[3]);
    m_message.SetVisible(false);
    if (!withTimes) {
        m_elapsed.SetVisible(false);
        m_remaining.SetVisible(false);
    }
    if (!withSize) m_size.SetVisible(false);
}

CGrobProgress::~CGrobProgress() = default;

void CGrobProgress::SetPercent(float percent, int64_t bytesDone)
{
    if (std::fabs(percent - m_percent) < 0.01f && bytesDone == m_bytesDone) return;
    // NaN counts as 0, so the bar and the estimator never see it.
    m_percent = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f);
    m_bytesDone = bytesDone;
    InvalidateAll();
}

void CGrobProgress::SetCaption(const CStr& text) { m_caption.SetText(text); }

void CGrobProgress::ShowRate(bool show) { m_rate.SetVisible(show); }

void CGrobProgress::SetLabel(bool show, const CStr& text)
{
    m_message.SetText(text);
    // The bar's area needs a repaint only when visibility flips, since that decides whether Paint
    // draws the bar at all.
    if (m_message.IsVisible() != show) {
        m_message.SetVisible(show);
        Invalidate(m_barRect);
    }
}

void CGrobProgress::RestartClock()
{
    if (m_estimator) m_estimator->Reset();
}

void CGrobProgress::Pause()
{
    // Ticks go on calling Update during a pause; the estimator's pause stopwatch is what marks the
    // time, until Resume stops it.
    if (m_estimator) m_estimator->GetPauseStopwatch().Start();
}

void CGrobProgress::Resume()
{
    if (m_estimator) m_estimator->GetPauseStopwatch().Stop();
}

CStr CGrobProgress::GetSizeText() const { return SizeText(m_bytesDone); }

CStr CGrobProgress::SizeText(int64_t bytes)
{
    // A negative count is shown as zero.
    double v = double(std::max<int64_t>(bytes, 0));
    CStr text;
    // Prints whole units, then the remainder in thousandths, cut rather than rounded. 1234567
    // bytes gives 1 and 234, so "1.234 MB"; the zero padding keeps 5007500 at "5.007 MB" instead
    // of "5.7 MB".
    auto format = [&](double unit, double sub, const char16_t* pattern) {
        int32_t whole = int32_t(v * (1.0 / unit));
        int32_t part = int32_t((v - double(whole) * unit) * (1.0 / sub));
        text.Format(pattern, whole, part);
    };
    // MB also serves for small amounts: 1500 bytes reads "0.001 MB".
    if (v > 1e12) format(1e12, 1e9, u"%d.%03d TB");
    else if (v > 1e9) format(1e9, 1e6, u"%d.%03d GB");
    else format(1e6, 1000.0, u"%d.%03d MB");
    return text;
}

void CGrobProgress::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& r = GetRect();
    int32_t stripBottom = std::min(r.top + kStripHeight, r.bottom);
    if (!m_estimator) {
        m_caption.SetPlacement(CRectV(r.left, r.top, r.right, stripBottom));
        m_barRect = CRectV(r.left, stripBottom, r.right, r.bottom);
    } else {
        // Whole-pixel thirds, with the last column taking the remainder: a width of 100 splits
        // into 33, 33 and 34.
        int32_t third = r.Width() / 3;
        m_caption.SetPlacement(CRectV(r.left, r.top, r.left + third, stripBottom));
        m_rate.SetPlacement(CRectV(r.left + third, r.top, r.left + 2 * third, stripBottom));
        m_elapsed.SetPlacement(CRectV(r.left + 2 * third, r.top, r.right, stripBottom));
        int32_t bottomTop = std::max(r.bottom - kStripHeight, r.top);
        // The bottom strip borrows its column edges from the caption and elapsed labels, so those
        // must be placed first.
        m_size.SetPlacement(CRectV(r.left, bottomTop, m_caption.GetRect().right, r.bottom));
        m_remaining.SetPlacement(CRectV(m_elapsed.GetRect().left, bottomTop, r.right, r.bottom));
        // At a height of 60 the bar gets the middle 20. At 30 the two strips overlap, and the max
        // leaves the bar empty instead of giving it a bottom above its top.
        m_barRect = CRectV(r.left, stripBottom, r.right, std::max(bottomTop, stripBottom));
    }
    CRectV message = m_barRect;
    message.Inflate(4, 4);
    m_message.SetPlacement(message);
}

void CGrobProgress::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(m_barRect, clip) || m_message.IsVisible()) return;
    CClipRegion region(&dc, meet);
    Gdip_FillRoundRect(kCorner, dc, m_barRect, 1, false, GIDX_GetColour(kSkinProgressTrackFrame),
                       GIDX_GetColour(kSkinProgressTrackTop), GIDX_GetColour(kSkinProgressTrackBottom), true);
    DrawColour bar1 = GIDX_GetColour(kSkinProgressBar1), bar2 = GIDX_GetColour(kSkinProgressBar2);
    if (m_indeterminate) {
        int32_t w7 = GetRect().Width() / 7;
        CRectV inner = m_barRect;
        inner.Deflate(1, 1);
        // The travel is one block longer than the bar, so the block starts wholly off the left end
        // and leaves wholly off the right, cut by the clip region. With an inner width of 700 and
        // a block of 100, 50 percent puts the right edge at 400 and the block at 300 to 400.
        int32_t right = inner.left + int32_t(m_percent * 0.01f * float(inner.Width() + w7));
        CRectV block(right - w7, inner.top, right, inner.bottom);
        // The two halves run from bar2 to bar1 and back again, so the block has its bar1 colour in
        // the middle. In a very narrow control a half can have no width and is skipped.
        int32_t split = block.left + GetRect().Width() / 14;
        CRectV first(block.left, block.top, split, block.bottom);
        CRectV second(split, block.top, block.right, block.bottom);
        if (first.Width() > 0) Draw_GradientRect(first, dc, first, bar2, bar1, kGradientHorizontal);
        if (second.Width() > 0) Draw_GradientRect(second, dc, second, bar1, bar2, kGradientHorizontal);
        return;
    }
    int32_t fill = int32_t(float(m_barRect.Width()) * m_percent / 100.0f);
    if (fill > 0)
        Gdip_FillRoundRect(kCorner, dc, CRectV(m_barRect.left, m_barRect.top, m_barRect.left + fill, m_barRect.bottom),
                           0, false, 0, bar1, bar2, true);
    CTextFormat format;
    format.colour = GIDX_GetColour(kSkinProgressText);
    format.centre = true;
    format.verticalCentre = true;
    format.expandTabs = true;
    format.tabLength = 8;
    CStr text;
    text.Format(u"%0.02f%%", double(m_percent));
    Draw_TextFmt(format, GIDX_GetFont(kPercentFont), dc, text.GetString(), m_barRect);
}

void CGrobProgress::OnTick(const CGrobTickInfo& /*tick*/)
{
    if (m_estimator) {
        // Update comes before the texts are read, so that they reflect the figures stored by the
        // latest SetPercent.
        m_estimator->Update(m_percent, m_bytesDone);
        CStr text(u"Elapsed: ");
        text += m_estimator->GetElapsedText();
        m_elapsed.SetText(text);
        text = u"Remaining: ";
        text += m_estimator->GetRemainingText();
        m_remaining.SetText(text);
        m_rate.SetText(m_estimator->GetRateText());
        m_size.SetText(GetSizeText());
    }
    if (m_indeterminate && IsShown()) {
        // The limit is tested before the step, so the percent overshoots briefly. With a step of 1
        // it reaches 101; the next tick wraps it to 0 and moves on to 1, or with bounce turns it
        // back to 100. The small margin keeps float rounding from triggering the turn at 100
        // itself.
        if (m_direction > 0 && m_percent > 100.0001f) {
            if (m_bounce) m_direction = -1;
            else m_percent = 0.0f;
        } else if (m_direction < 0 && m_percent < -0.0001f) {
            if (m_bounce) m_direction = 1;
            else m_percent = 100.0f;
        }
        m_percent += m_step * float(m_direction);
        Invalidate(m_barRect);
    }
}

}  // namespace velmor
