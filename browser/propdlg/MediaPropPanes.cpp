/*
 * Builds the contents of the media properties panes: rows of text, the BPM override, orientation
 * and image length groups, and the thumbnail. Data moves in two stages. Fill and SetMedia, run by
 * the pane manager's worker, format a record's values into pending members under the group's lock
 * and set m_changed; Apply, run on the UI thread, copies them into the controls and clears the
 * flag. Clicks go the other way, writing to the held record. Where a group's lock and a record's
 * lock are nested, the group's is taken first.
 */
#include "browser/propdlg/MediaPropPanes.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "foundation/TimeValues.h"
#include "media/VideoBuffer.h"
#include "shell/framedraw/VideoFrameDraw.h"
#include "shell/picture/PicSize.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobLabelPair.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdiHolders.h"

namespace velmor {
namespace {

constexpr DrawColour kGroupFill = 0x00E9E9E9;   // RGB(233, 233, 233)
constexpr DrawColour kGroupFrame = 0x00B7B7B7;  // RGB(183, 183, 183)
constexpr int32_t kPaneColour = 0;
constexpr int32_t kTextColour = 2;
constexpr int32_t kRowIndent = 5;

constexpr int32_t kGeneralHeight = 70;
constexpr int32_t kAudioRowsHeight = 160;
constexpr int32_t kOverrideHeight = 146;
constexpr int32_t kVideoRowsHeight = 120;
constexpr int32_t kOrientationHeight = 90;
constexpr int32_t kTagRowsHeight = 160;
constexpr int32_t kVideoRowsWidth = 250;
constexpr int32_t kOrientationWidth = 138;

constexpr int32_t kOverrideIcon = 406;
constexpr int32_t kHqsIcon = 211;
constexpr int32_t kHqsCheckedIcon = 212;
constexpr int32_t kOrientationIcon = 368;
constexpr int32_t kOrientationButtonIcons[4] = {369, 370, 371, 372};
constexpr int32_t kImageLengthIcon = 378;

// Marks a record's detected or user BPM as not set. It is compared with == and !=, which works
// because -1 is held exactly in a float.
constexpr float kTempoUnsetValue = -1.0f;
constexpr double kAnalyseBelowSeconds = 60.0;
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

CStr Fmt3(double value)
{
    CStr text;
    text.Format(u"%0.3f", value);
    return text;
}

}  // namespace

CStr MediaProp_FormatFileSize(uint64_t bytes)
{
    const double size = double(bytes);
    CStr text;
    // Decimal kilo- and megabytes.
    if (size < 1000000.0) text.Format(u"%0.3f KB", size * 0.001);
    else text.Format(u"%0.3f MB", size * 0.000001);
    return text;
}

CStr MediaProp_FormatFileTime(uint64_t fileTime)
{
    // File times count 100-nanosecond steps from 1601, so ten million make a second and the
    // remainder is dropped. A value of 116444736010000000 gives 11644473601 seconds, which is 1
    // second after the start of 1970.
    int64_t seconds = int64_t(fileTime / 10000000ULL) - kFileTimeEpochSeconds;
    // Through the local calendar fields and back, as the time value of that local time.
    const time_t raw = time_t(seconds);
    struct tm local {};
    int64_t value = 0;
    // For a time before 1970, or one localtime_r cannot convert, value stays 0 and the text is
    // that of time zero.
    if (seconds >= 0 && localtime_r(&raw, &local)) {
        SystemTimeFields fields;
        // The C library counts years from 1900 and months from 0: tm_year 124 with tm_mon 0
        // becomes year 2024, month 1.
        fields.year = uint16_t(local.tm_year + 1900);
        fields.month = uint16_t(local.tm_mon + 1);
        fields.dayOfWeek = uint16_t(local.tm_wday);
        fields.day = uint16_t(local.tm_mday);
        fields.hour = uint16_t(local.tm_hour);
        fields.minute = uint16_t(local.tm_min);
        fields.second = uint16_t(local.tm_sec);
        value = SystemTimeToTime64(fields);
        if (value < 0) value = 0;
    }
    return FormatTime64(value, u"%A, %B %d, %Y at %X");
}

// ---- groups and rows -----------------------------------------------------------------

CMediaPropGroup::CMediaPropGroup(CGrob* parent, int32_t height, CPointV inset)
    : CGrobGroupBox(parent), m_height(height), m_inset(inset)
{
    SetColours(kGroupFill, kGroupFill, kGroupFrame);
    SetTextColour(GIDX_GetColour(kTextColour));
}

// The group owns one reference to the record it shows, taken in HoldMedia and given back here.
CMediaPropGroup::~CMediaPropGroup()
{
    CCritLock lock(m_lock);
    RefPtr_Release(m_media);
}

// The new reference is taken before the old one goes. If the same record is passed again, the
// other order could drop its last reference and leave a dead pointer. Null just lets go of the
// held record. Callers hold m_lock.
void CMediaPropGroup::HoldMedia(CMediaFile* media)
{
    if (media) media->AddRef();
    RefPtr_Release(m_media);
    m_media = media;
}

// The inset applies to the left, top and right; the bottom stays at the group's edge. A 250 by 120
// group at the origin with inset (10, 15) gives 10, 15, 240, 120. A group smaller than its inset
// gives an empty rectangle.
CRectV CMediaPropGroup::GetInnerRect() const
{
    const CRectV& g = GetRect();
    return CRectV(g.left + m_inset.x, g.top + m_inset.y, std::max(g.left + m_inset.x, g.right - m_inset.x),
                  std::max(g.top + m_inset.y, g.bottom));
}

// The number of captions fixes the number of rows. m_pending gets the same size, so one index
// serves both lists in Apply.
CMediaPropRows::CMediaPropRows(CGrob* parent, std::initializer_list<const char16_t*> captions, int32_t height,
                               CPointV inset)
    : CMediaPropGroup(parent, height, inset)
{
    for (const char16_t* caption : captions) {
        auto row = std::make_unique<CGrobLabelPair>(this, CStr(caption));
        row->SetCaptionWidth(kMediaPropCaptionWidth);
        row->SetCaptionTextColour(GIDX_GetColour(kTextColour));
        row->GetValue().SetTextColour(GIDX_GetColour(kTextColour));
        m_rows.push_back(std::move(row));
    }
    m_pending.resize(m_rows.size());
}

CMediaPropRows::~CMediaPropRows() { m_rows.clear(); }

// Reads the text in the control, which lags behind GetPendingText between a Fill and the next
// Apply. A row out of range gives an empty text in both.
CStr CMediaPropRows::GetRowText(int32_t row) const
{
    if (row < 0 || row >= GetRowCount()) return CStr();
    return m_rows[size_t(row)]->GetValue().GetText();
}

CStr CMediaPropRows::GetPendingText(int32_t row)
{
    CCritLock lock(m_lock);
    if (row < 0 || row >= GetRowCount()) return CStr();
    return m_pending[size_t(row)];
}

void CMediaPropRows::StoreTexts(std::vector<CStr> texts)
{
    // Padding or cutting to the row count keeps every index in Apply valid, whatever number of
    // texts a Fill hands over.
    texts.resize(m_rows.size());
    // The audio rows call this with m_lock already held, so the lock has to allow its own thread
    // to enter again.
    CCritLock lock(m_lock);
    m_pending = std::move(texts);
    m_changed = true;
}

// Touches the labels, so it belongs to the UI thread. Without a newer StoreTexts it returns early
// and causes no repaint.
void CMediaPropRows::Apply()
{
    CCritLock lock(m_lock);
    if (!m_changed) return;
    m_changed = false;
    for (size_t i = 0; i < m_rows.size(); ++i) m_rows[i]->SetValueText(m_pending[i]);
    InvalidateAll();
}

void CMediaPropRows::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV inner = GetInnerRect();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Rows are stacked from the inner top. One that would begin below the group's bottom gets
        // a rectangle of zero height at that edge, so nothing spills into the pane below.
        const int32_t top = inner.top + int32_t(i) * kMediaPropRowHeight;
        // Clipped at the group's bottom.
        const int32_t bottom = std::min(top + kMediaPropRowHeight, rect.bottom);
        // The indent moves the row without narrowing it, so it ends 5 past the inner right edge.
        // The insets of 8 and 10 used in these panes leave room for that.
        const int32_t left = inner.left + kRowIndent;
        m_rows[i]->SetPlacement(CRectV(left, std::min(top, rect.bottom), left + inner.Width(), bottom));
    }
}

void CMediaPropPane::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    // Fills just the part of the pane inside the clip, and nothing when the two do not meet.
    if (meet.IntersectionOf(GetRect(), clip)) Draw_FillRect(GIDX_GetColour(kPaneColour), dc, meet);
}

// ---- General -------------------------------------------------------------------------

CMediaPropGeneralPane::CMediaPropGeneralPane(CGrob* parent)
    : CMediaPropPane(parent),
      m_rows(this, {u"File Size", u"Duration", u"Last Modified", u"Location"}, kGeneralHeight, CPointV(8, 8))
{
}

void CMediaPropGeneralPane::Fill(const CFilePathPtr& path, CMediaFile* media)
{
    // One text per caption, in caption order. They stay empty when there is no record, which
    // blanks the rows of the file shown before.
    std::vector<CStr> texts(4);
    if (media) {
        texts[0] = MediaProp_FormatFileSize(media->GetFileSize());
        double d = 0.0, s = 0.0;
        bool still = false;
        {
            CCritLock lock(media->GetLock());
            // The longer stream counts: 10 seconds of video with 12.5 seconds of audio shows 12.5.
            // Both are read under the record's lock, so they belong together.
            d = std::max(media->GetVideoFormat().GetDuration(), media->GetAudioFormat().GetDuration());
            s = media->GetValues().storedDuration;
            still = media->IsImage();
        }
        // A stored length wins over a measured one. A still has nothing to measure, so without a
        // stored length it gets no bracketed part.
        if (s <= 0.0 && !still) {
            // Only a parse that has run tells the measured length; none is started here.
            CParseEntry* entry = CParseEntry::GetOrCreate(path.GetText(), false, nullptr);
            if (entry && entry->IsComplete()) s = media->GetEffectiveDuration();
            RefPtr_Release(entry);
        }
        texts[1] = Time_FormatMinSecMs(d);
        if (s > 0.0) texts[1] = texts[1] + u"   (" + Time_FormatMinSecMs(s) + u")";
        texts[2] = MediaProp_FormatFileTime(media->GetFileTime());
        texts[3] = path.GetParentText();
    }
    m_rows.StoreTexts(std::move(texts));
}

void CMediaPropGeneralPane::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // The rows take their preferred height or what the pane has, whichever is less.
    m_rows.SetPlacement(CRectV(rect.left, rect.top, rect.right,
                               std::min(rect.top + m_rows.GetPreferredHeight(), rect.bottom)));
}

// ---- Audio ---------------------------------------------------------------------------

CMediaPropAudioRows::CMediaPropAudioRows(CGrob* parent)
    : CMediaPropRows(parent, {u"Channels", u"Data Rate", u"Sample Size", u"Sample Rate", u"Format", u"Tags", u"BPM"},
                     kAudioRowsHeight, CPointV(10, 15))
{
}

// m_parse holds a reference from Fill, which lasts until the next Fill or until this point.
CMediaPropAudioRows::~CMediaPropAudioRows()
{
    CCritLock lock(m_lock);
    RefPtr_Release(m_parse);
}

bool CMediaPropAudioRows::HoldsParseEntry()
{
    CCritLock lock(m_lock);
    return m_parse != nullptr;
}

void CMediaPropAudioRows::Fill(const CFilePathPtr& path, CMediaFile* media)
{
    CCritLock lock(m_lock);
    // The entry held for the former file is let go first, so a new file without need of one leaves
    // m_parse null and HoldsParseEntry false.
    RefPtr_Release(m_parse);
    std::vector<CStr> texts(7);
    if (media && media->HasAudio()) {
        CAudioFormat audio;
        CMediaTags tags;
        MediaValues values;
        {
            // Format, tags and values are copied in one go under the record's lock, so the rows
            // describe one state of it, and the formatting happens after that lock is left.
            CCritLock recordLock(media->GetLock());
            audio = media->GetAudioFormat();
            tags = media->GetTags();
            values = media->GetValues();
        }
        const int32_t channels = audio.GetChannels();
        if (channels == 1) texts[0].Format(u"%d Channel (Mono)", channels);
        else if (channels == 2) texts[0].Format(u"%d Channels (Stereo)", channels);
        else texts[0].Format(u"%d Channels", channels);
        // Whole kilobits, with the rest dropped: 127999 shows as "127 kbps".
        texts[1].Format(u"%d kbps", audio.GetBitRate() / 1000);
        texts[2].Format(u"%d Bits", audio.GetBitsPerSample());
        texts[3].Format(u"%0.3fKhz", audio.GetSampleRate() * 0.001);
        texts[4] = audio.GetCodecName();
        const bool acidized = tags.HasBeatCountTempo();
        if (acidized) texts[5] = CStr(u"Acidized loop");
        else if (tags.IsAnalysed()) texts[5] = CStr(u"Velmor loop");
        else texts[5] = CStr(kMediaPropNoValue);
        // The detected BPM is the fallback. A beat count tempo from the tags replaces it first,
        // and failing that an analysed tempo does. With 98 detected and 120 analysed the row reads
        // "120.000".
        double tempo = values.detectedBpm != kTempoUnsetValue ? values.detectedBpm : -1.0;
        if (acidized) tempo = tags.GetBeatCountTempo();
        else if (tags.IsAnalysed()) tempo = tags.GetAnalysedTempo();
        texts[6] = tempo == -1.0 ? CStr(kMediaPropNoValue) : Fmt3(tempo);
        if (tempo == -1.0 && media->IsAudioOnly()) {
            const double duration = media->GetDuration();
            // A short loop without a tempo gets one measured.
            if (duration > 0.0 && duration < kAnalyseBelowSeconds)
                m_parse = CParseEntry::GetOrCreate(path.GetText(), true, nullptr);
        }
    }
    StoreTexts(std::move(texts));
}

CMediaPropBpmOverride::CMediaPropBpmOverride(CGrob* parent) : CMediaPropGroup(parent, kOverrideHeight, CPointV(10, 30))
{
    SetText(CStr(u"Override Detected BPM"));
    SetIcon(CPointV(24, 24), kOverrideIcon);
    m_text = std::make_unique<CGrobLabel>(this);
    m_text->RemoveFrame();
    m_text->SetWordBreak();
    m_text->SetTransparent(true);
    m_text->SetTextColour(GIDX_GetColour(kTextColour));
    m_text->SetText(CStr(u"Velmor may occasionaly calculate an incorrect BPM figure for short audio loops. The "
                         u"deviation will probably be by a factor of 2. Therefore the facility is provided to "
                         u"override what Velmor thinks is the correct BPM with a figure that may be more "
                         u"appropriate. "));
    m_detected = std::make_unique<CGrobLabelPair>(this, CStr(u"Detected"));
    m_newBpm = std::make_unique<CGrobLabelPair>(this, CStr(u"New BPM"));
    for (auto* row : {m_detected.get(), m_newBpm.get()}) {
        row->SetCaptionWidth(kMediaPropCaptionWidth);
        row->SetCaptionTextColour(GIDX_GetColour(kTextColour));
    }
    // Captions and tips are matched to buttons by index, so both lists must keep the order
    // kDouble, kHalve, kReset, kHqs that the click handler and the placement rely on.
    const char16_t* captions[kButtonCount] = {u"x 2", u"/ 2", u"x 1", u"HQS"};
    const char16_t* tips[kButtonCount] = {u"Use double the detected bpm", u"Use half the detected bpm",
                                          u"Use the detected bpm", u"Use the high quality stretching engine"};
    for (int32_t i = 0; i < kButtonCount; ++i) {
        m_buttons[i] = std::make_unique<CGrobButton>(this, this);
        m_buttons[i]->SetText(CStr(captions[i]));
        m_buttons[i]->SetTooltipText(CStr(tips[i]));
    }
    // HQS is the one button here that keeps a state; the other three act once per click.
    m_buttons[kHqs]->SetToggle();
    m_buttons[kHqs]->SetIcon(CPointV(16, 16), kHqsIcon);
    m_buttons[kHqs]->SetCheckedIcon(kHqsCheckedIcon);
}

CMediaPropBpmOverride::~CMediaPropBpmOverride() = default;

void CMediaPropBpmOverride::SetMedia(CMediaFile* media)
{
    // Runs on the worker, so it prepares pending values and leaves the controls alone until Apply.
    CCritLock lock(m_lock);
    HoldMedia(media);
    RefreshLocked();
}

// The caller holds m_lock. All pending values are cleared first, so a null record, or one without
// a tempo, blanks the texts instead of leaving those of the last file.
void CMediaPropBpmOverride::RefreshLocked()
{
    m_pendingDetected = CStr();
    m_pendingNew = CStr();
    m_pendingHqs = false;
    if (m_media) {
        MediaValues values;
        {
            CCritLock recordLock(m_media->GetLock());
            values = m_media->GetValues();
        }
        if (values.detectedBpm != kTempoUnsetValue) m_pendingDetected = Fmt3(m_media->GetDetectedBpm());
        if (values.userBpm != kTempoUnsetValue) m_pendingNew = Fmt3(values.userBpm);
        // Mode 3 is the state in which the toggle shows as pressed; the click handler writes 3 and
        // 2 to match.
        m_pendingHqs = m_media->GetBpmMode() == 3;
    }
    m_changed = true;
}

void CMediaPropBpmOverride::Apply()
{
    CCritLock lock(m_lock);
    if (!m_changed) return;
    m_changed = false;
    m_detected->SetValueText(m_pendingDetected);
    m_newBpm->SetValueText(m_pendingNew);
    m_buttons[kHqs]->SetChecked(m_pendingHqs);
    InvalidateAll();
}

CStr CMediaPropBpmOverride::GetDetectedText() const { return m_detected->GetValue().GetText(); }
CStr CMediaPropBpmOverride::GetNewBpmText() const { return m_newBpm->GetValue().GetText(); }

// Writes the choice to the record, then refreshes and applies at once, so the new figure shows
// without waiting for the worker to reload. The changes are based on the detected tempo and not on
// an earlier override, so repeated clicks do not add up.
void CMediaPropBpmOverride::OnButtonClick(CGrobButton* button)
{
    {
        CCritLock lock(m_lock);
        bool detected = false;
        double tempo = 0.0;
        if (m_media) {
            CCritLock recordLock(m_media->GetLock());
            // Tests the stored value, since that is where the unset mark is kept. A null record
            // counts as nothing detected, which is why m_media needs no further check after the
            // early return.
            detected = m_media->GetValues().detectedBpm != kTempoUnsetValue;
            tempo = m_media->GetDetectedBpm();
        }
        if (!detected) {
            // Nothing to correct: the toggle goes back to what the record holds.
            if (button == m_buttons[kHqs].get()) m_buttons[kHqs]->SetChecked(m_media && m_media->GetBpmMode() == 3);
            return;
        }
        // The results are limited to 300 above and 30 below: 170 doubled would be 340 and becomes
        // 300, 50 halved would be 25 and becomes 30, while 120 gives 240 or 60.
        if (button == m_buttons[kDouble].get()) m_media->SetUserBpm(float(std::min(2.0 * tempo, 300.0)));
        else if (button == m_buttons[kHalve].get()) m_media->SetUserBpm(float(std::max(tempo / 2.0, 30.0)));
        else if (button == m_buttons[kReset].get()) m_media->SetUserBpm(float(tempo));
        else if (button == m_buttons[kHqs].get()) m_media->SetBpmMode(m_buttons[kHqs]->IsChecked() ? 3 : 2);
        else return;
        RefreshLocked();
    }
    Apply();
}

void CMediaPropBpmOverride::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // The max calls keep left <= right and top <= bottom, which std::clamp in the helper below
    // requires of its limits.
    const CRectV inner(rect.left + 10, rect.top + 30, std::max(rect.left + 10, rect.right - 5),
                       std::max(rect.top + 30, rect.bottom - 2));
    // Pulls every edge into the inner area. A control that lies wholly outside collapses to zero
    // size on the border.
    const auto clip = [&inner](CRectV r) {
        r.left = std::clamp(r.left, inner.left, inner.right);
        r.right = std::clamp(r.right, inner.left, inner.right);
        r.top = std::clamp(r.top, inner.top, inner.bottom);
        r.bottom = std::clamp(r.bottom, inner.top, inner.bottom);
        return r;
    };
    // For a 300 by 146 group at the origin the text spans 30 to 90, Detected 100 to 115 and New
    // BPM 121 to 136. The first three buttons start at 144, 178 and 212 beside Detected; HQS
    // starts at 144 beside New BPM.
    const CRectV text(inner.left, inner.top, inner.right, inner.top + 60);
    const CRectV detected(inner.left, text.bottom + 10, inner.left + 124, text.bottom + 25);
    const CRectV newBpm(inner.left, detected.bottom + 6, inner.left + 124, detected.bottom + 21);
    m_text->SetPlacement(clip(text));
    m_detected->SetPlacement(clip(detected));
    m_newBpm->SetPlacement(clip(newBpm));
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t left = detected.right + 10 + 34 * i;
        m_buttons[i]->SetPlacement(clip(CRectV(left, detected.top, left + 30, detected.bottom)));
    }
    m_buttons[kHqs]->SetPlacement(clip(CRectV(newBpm.right + 10, newBpm.top, newBpm.right + 64, newBpm.top + 20)));
}

CMediaPropAudioPane::CMediaPropAudioPane(CGrob* parent) : CMediaPropPane(parent), m_rows(this), m_override(this) {}

int32_t CMediaPropAudioPane::GetPreferredHeight() const
{
    // Depends on ShowOverride, so the manager has to call that before it asks for this height.
    return m_rows.GetPreferredHeight() + (m_showOverride ? m_override.GetPreferredHeight() : 0);
}

void CMediaPropAudioPane::Apply()
{
    m_rows.Apply();
    m_override.Apply();
}

void CMediaPropAudioPane::ShowOverride(bool show)
{
    if (m_showOverride == int32_t(show)) return;
    m_showOverride = show;
    m_override.SetVisible(show);
    // The rows and the override share the pane, so a change needs a new split. Before the first
    // placement there is no rectangle to split.
    if (IsPlaced()) SetPlacement(GetRect());
}

void CMediaPropAudioPane::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // The rows are served first; the override gets what is left below them, down to nothing in a
    // low pane.
    const int32_t rowsBottom = std::min(rect.top + m_rows.GetPreferredHeight(), rect.bottom);
    m_rows.SetPlacement(CRectV(rect.left, rect.top, rect.right, rowsBottom));
    if (m_showOverride) {
        m_override.SetPlacement(CRectV(rect.left, rowsBottom, rect.right,
                                       std::min(rowsBottom + m_override.GetPreferredHeight(), rect.bottom)));
    }
}

// ---- Video ---------------------------------------------------------------------------

CMediaPropOrientation::CMediaPropOrientation(CGrob* parent) : CMediaPropGroup(parent, kOrientationHeight, CPointV())
{
    SetText(CStr(u"Orientation"));
    SetIcon(CPointV(24, 24), kOrientationIcon);
    const char16_t* captions[4] = {u"0°", u"90°", u"180°", u"270°"};
    for (int32_t i = 0; i < 4; ++i) {
        m_buttons[i] = std::make_unique<CGrobButton>(this, this);
        m_buttons[i]->SetToggle();
        m_buttons[i]->SetText(CStr(captions[i]));
        m_buttons[i]->SetIcon(CPointV(16, 16), kOrientationButtonIcons[i]);
        // The index doubles as the orientation stored in the record, 0 to 3 in the order of the
        // captions. The buttons stay disabled until Apply sees a record that is not audio only.
        m_buttons[i]->SetButtonValue(i);
        m_buttons[i]->Enable(false);
    }
}

CMediaPropOrientation::~CMediaPropOrientation() = default;

void CMediaPropOrientation::SetMedia(CMediaFile* media)
{
    CCritLock lock(m_lock);
    HoldMedia(media);
    m_pendingEnabled = media && !media->IsAudioOnly();
    // No button has index -1, so without a record all four come up unpressed.
    m_pendingPressed = media ? media->GetOrientation() : -1;
    m_changed = true;
}

void CMediaPropOrientation::Apply()
{
    CCritLock lock(m_lock);
    if (!m_changed) return;
    m_changed = false;
    for (int32_t i = 0; i < 4; ++i) {
        m_buttons[i]->Enable(m_pendingEnabled);
        m_buttons[i]->SetChecked(i == m_pendingPressed);
    }
}

void CMediaPropOrientation::OnButtonClick(CGrobButton* button)
{
    {
        CCritLock lock(m_lock);
        int32_t index = -1;
        for (int32_t i = 0; i < 4; ++i) {
            // The sender is recognised by its pointer; a button that is not one of the four is
            // ignored.
            if (m_buttons[i].get() == button) index = i;
        }
        if (index < 0) return;
        if (m_media) m_media->SetOrientation(index);
        // Pressed again from what the record holds: a click on the pressed one keeps it.
        m_pendingPressed = m_media ? m_media->GetOrientation() : -1;
        m_pendingEnabled = m_media && !m_media->IsAudioOnly();
        m_changed = true;
    }
    Apply();
}

void CMediaPropOrientation::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CPointV origin(rect.left + 10, rect.top + 30);
    // Clockwise: 0° top left, 90° top right, 180° bottom right, 270° bottom left.
    const CPointV at[4] = {origin, CPointV(origin.x + 64, origin.y), CPointV(origin.x + 64, origin.y + 32),
                           CPointV(origin.x, origin.y + 32)};
    // With the group at the origin the corners are (10, 30), (74, 30), (74, 62) and (10, 62).
    // Buttons of 54 by 22 leave gaps of 10 and end at 128 by 84, inside the 138 by 90 the pane
    // plans for.
    for (int32_t i = 0; i < 4; ++i) m_buttons[i]->SetPlacement(CRectV::FromXYWH(at[i].x, at[i].y, 54, 22));
}

// Must stay in ascending order, because SetMedia takes the first entry that is long enough and
// treats the last as the maximum. Each entry belongs to the label at the same index in kLabels.
const int32_t CMediaPropImageLength::kSeconds[kChoiceCount] = {1,  2,  3,  4,   5,   6,   7,   8,
                                                               9,  10, 15, 20,  30,  45,  60,  120,
                                                               180, 240, 300, 360, 420, 480, 540, 600};
const char16_t* const CMediaPropImageLength::kLabels[kChoiceCount] = {
    u"1  Second",  u"2  Seconds", u"3  Seconds", u"4  Seconds", u"5  Seconds", u"6  Seconds",
    u"7  Seconds", u"8  Seconds", u"9  Seconds", u"10 Seconds", u"15 Seconds", u"20 Seconds",
    u"30 Seconds", u"45 Seconds", u"1  Minute",  u"2  Minutes", u"3  Minutes", u"4  Minutes",
    u"5  Minutes", u"6  Minutes", u"7  Minutes", u"8  Minutes", u"9  Minutes", u"10 Minutes"};

CMediaPropImageLength::CMediaPropImageLength(CGrob* parent) : CMediaPropGroup(parent, kOrientationHeight, CPointV())
{
    SetText(CStr(u"Image Length"));
    SetIcon(CPointV(24, 24), kImageLengthIcon);
    m_list = std::make_unique<CGrobComboBox>(this, this);
    // Added in table order, so the list's selection index can be used directly as an index into
    // kSeconds.
    for (int32_t i = 0; i < kChoiceCount; ++i) m_list->AddString(CStr(kLabels[i]), false, false, 0, kSeconds[i]);
}

CMediaPropImageLength::~CMediaPropImageLength() = default;

void CMediaPropImageLength::SetMedia(CMediaFile* media)
{
    CCritLock lock(m_lock);
    HoldMedia(media);
    // Without a record the pending choice is left as it was.
    if (!media) return;
    const double seconds = media->GetEffectiveDuration();
    // Fractions are cut off, so 4.7 seconds selects 4. A length that is not finite cannot be
    // converted to an integer, so it becomes a huge number and falls under the limit check below.
    const int64_t n = std::isfinite(seconds) ? int64_t(seconds) : INT64_MAX;
    // Longer than the longest choice: the selection stays.
    if (n > kSeconds[kChoiceCount - 1]) return;
    for (int32_t i = 0; i < kChoiceCount; ++i) {
        // Rounds up to the next choice: 12 seconds selects 15, and 0.5, cut to 0, selects 1.
        if (kSeconds[i] >= n) {
            m_pendingIndex = i;
            m_changed = true;
            return;
        }
    }
}

void CMediaPropImageLength::Apply()
{
    CCritLock lock(m_lock);
    if (!m_changed) return;
    m_changed = false;
    // Skips SetCurSel when the list already stands on the right entry.
    if (m_list->GetCurSel() != m_pendingIndex) m_list->SetCurSel(m_pendingIndex);
}

void CMediaPropImageLength::Choose(int32_t index)
{
    CCritLock lock(m_lock);
    // An index outside the table goes to the nearest end: -5 picks 1 second and 99 picks 600. The
    // list, the pending index and the record then agree.
    index = std::clamp(index, 0, kChoiceCount - 1);
    if (m_list->GetCurSel() != index) m_list->SetCurSel(index);
    m_pendingIndex = index;
    if (m_media) m_media->SetStoredDuration(kSeconds[index]);
}

void CMediaPropImageLength::OnComboChange(CGrobComboBox* combo)
{
    // A list without a selection reports a negative index; passing that on would be clamped to 0
    // and store a length of 1 second.
    if (combo == m_list.get() && combo->GetCurSel() >= 0) Choose(combo->GetCurSel());
}

void CMediaPropImageLength::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const int32_t top = std::min(rect.top + 30, rect.bottom);
    m_list->SetPlacement(CRectV(rect.left + 13, top, std::max(rect.left + 13, rect.right - 10),
                                std::min(rect.top + 52, rect.bottom)));
}

CMediaPropVideoRows::CMediaPropVideoRows(CGrob* parent)
    : CMediaPropRows(parent, {u"Frame Rate", u"Data Rate", u"Sample Size", u"Width / Height", u"Format", u"Interlaced"},
                     kVideoRowsHeight, CPointV(10, 15))
{
}

CMediaPropVideoPane::CMediaPropVideoPane(CGrob* parent)
    : CMediaPropPane(parent), m_rows(this), m_orientation(this), m_length(this)
{
    // Hidden until Apply learns that the file is a still; image length has no meaning for a video.
    m_length.SetVisible(false);
}

// Both the picture and the record it was made from are held by reference and given back here.
CMediaPropVideoPane::~CMediaPropVideoPane()
{
    CCritLock lock(m_lock);
    RefPtr_Release(m_picture);
    RefPtr_Release(m_thumbMedia);
}

int32_t CMediaPropVideoPane::GetPreferredHeight() const
{
    return m_rows.GetPreferredHeight() + m_orientation.GetPreferredHeight();
}

// Prepares the rows, resets the thumbnail work and hands the record to the two groups. The
// worker's ThumbnailStep later picks up the record and path left here.
void CMediaPropVideoPane::Fill(const CFilePathPtr& path, CMediaFile* media)
{
    std::vector<CStr> texts(6);
    bool moving = false, still = false;
    if (media) {
        CVideoFormat video;
        {
            CCritLock recordLock(media->GetLock());
            video = media->GetVideoFormat();
            still = media->IsImage();
            moving = media->IsVideo();
        }
        if (moving) {
            texts[0].Format(u"%0.3f", double(video.GetFrameRate()));
            texts[0].TrimFractionZeros();
            texts[0] = texts[0] + u" frames per second";
            texts[1].Format(u"%d Kbps", video.GetBitRate() / 1000);
            texts[2].Format(u"%d Bits", video.GetBitsPerPixel());
            const CPointV shown = video.GetDisplaySize();
            // Display size is added just where it differs from the coded size: 720 by 576 shown as
            // 768 by 576 lists both, with the aspect pair between them.
            if (shown.x == video.GetWidth() && shown.y == video.GetHeight()) {
                texts[3].Format(u"%d / %d", video.GetWidth(), video.GetHeight());
            } else {
                // The system's own text, without a closing bracket.
                texts[3].Format(u"%d / %d  (PAR %d:%d %d / %d", video.GetWidth(), video.GetHeight(),
                                video.GetAspectX(), video.GetAspectY(), shown.x, shown.y);
            }
            texts[4] = video.GetCodecName();
            const int32_t scan = video.GetScanType();
            // Interlaced means either field order; other scan types read "No".
            texts[5] = CStr(scan == kScanTopFieldFirst || scan == kScanBottomFieldFirst ? u"Yes" : u"No");
        } else if (still) {
            // A still fills just two rows; rates, format and interlacing stay blank.
            texts[2].Format(u"%d Bits", video.GetBitsPerPixel());
            texts[3].Format(u"%d / %d", video.GetWidth(), video.GetHeight());
        }
    }
    m_rows.StoreTexts(std::move(texts));
    {
        CCritLock lock(m_lock);
        // The old picture goes at once, so painting cannot show it under the new file's rows. As
        // in HoldMedia, the new record is referenced before the old one is released, since a
        // reload may pass the same one.
        RefPtr_Release(m_picture);
        if (media) media->AddRef();
        RefPtr_Release(m_thumbMedia);
        m_thumbMedia = media;
        m_thumbPath = path;
        // A negative time means that no sharp picture is due; this also cancels one still planned
        // for the former file.
        m_hiResTime = -1.0;
        m_thumbState = moving || still ? kThumbWanted : kThumbNone;
        m_pendingLengthVisible = still;
        m_changed = true;
    }
    // Called after the pane's lock is left, as these groups take locks of their own.
    m_orientation.SetMedia(media);
    m_length.SetMedia(media);
}

void CMediaPropVideoPane::Apply()
{
    m_rows.Apply();
    m_orientation.Apply();
    m_length.Apply();
    bool relayout = false;
    {
        CCritLock lock(m_lock);
        if (m_changed) {
            m_changed = false;
            // The length group shares the strip with the orientation group, so showing or hiding
            // it changes both widths and needs a new placement.
            relayout = m_length.IsVisible() != m_pendingLengthVisible;
            m_length.SetVisible(m_pendingLengthVisible);
        }
    }
    if (relayout && IsPlaced()) SetPlacement(GetRect());
    InvalidateAll();
}

CVideoBuffer* CMediaPropVideoPane::GetPicture()
{
    CCritLock lock(m_lock);
    // The reference is added under the lock, because the worker may replace the picture right
    // after. The caller releases it.
    if (m_picture) m_picture->AddRef();
    return m_picture;
}

void CMediaPropVideoPane::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV rows(rect.left, rect.top, std::min(rect.left + kVideoRowsWidth, rect.right),
                      std::min(rect.top + kVideoRowsHeight, rect.bottom));
    m_rows.SetPlacement(rows);
    const bool length = m_length.IsVisible();
    // The orientation strip sits at the bottom of the pane, but in a low pane it starts below the
    // rows instead of covering them.
    const int32_t top = std::max(rows.bottom, rect.bottom - kOrientationHeight);
    // For a still the strip of 250 is shared: orientation takes 138, a gap 4 and image length the
    // remaining 108. Otherwise orientation has the whole width.
    const int32_t orientWidth = length ? kOrientationWidth : kVideoRowsWidth;
    const CRectV orient(rect.left, top, std::min(rect.left + orientWidth, rect.right), rect.bottom);
    m_orientation.SetPlacement(orient);
    if (length) m_length.SetPlacement(CRectV(std::min(orient.right + 4, rows.right), top, rows.right, rect.bottom));
    // The thumbnail takes the larger free area: right of the rows, or between the rows
    // and the orientation group.
    CRectV area;
    // Compares the free height between the groups with the free width at the right. At 600 by 400
    // that is 190 against 350, so the picture goes right; at 300 by 400 it is 190 against 50, so
    // it goes between.
    if (top - rows.bottom < rect.right - rows.right) area = CRectV(rows.right, rect.top, rect.right, rect.bottom);
    else area = CRectV(rect.left, rows.bottom, rect.right, top);
    area.left += 4;
    area.top += 4;
    area.right -= 4;
    area.bottom -= 4;
    // The margin of 4 on each side could turn a narrow area inside out; it becomes empty instead.
    if (area.right < area.left) area.right = area.left;
    if (area.bottom < area.top) area.bottom = area.top;
    m_thumbRect = area;
}

void CMediaPropVideoPane::Paint(CDrawDC& dc, const CRectV& clip)
{
    CMediaPropPane::Paint(dc, clip);
    CRectV meet;
    // The pane's background is painted first, and the picture is skipped when the clip does not
    // touch its area.
    if (meet.IntersectionOf(m_thumbRect, clip)) PaintThumbnail(dc);
}

void CMediaPropVideoPane::PaintThumbnail(CDrawDC& dc)
{
    // Held for the whole drawing, so the worker cannot replace m_picture or change the state
    // halfway through.
    CCritLock lock(m_lock);
    const DrawColour background = GIDX_GetColour(kPaneColour);
    if (m_picture) {
        CRectV fitted;
        GIDX_FitRect(m_thumbRect, fitted, m_picture->GetWidth(), m_picture->GetHeight(), false, true);
        CVideoBuffer* frame = m_picture;
        // This extra reference lets the code below release frame the same way, whether it is still
        // the original or the resized copy.
        frame->AddRef();
        bool still = false;
        if (m_thumbMedia) {
            CCritLock recordLock(m_thumbMedia->GetLock());
            still = m_thumbMedia->IsImage();
        }
        if (still && frame->IsRGB32() && fitted.Width() > 0 && fitted.Height() > 0) {
            // Drawn at its fitted size over the pane colour, so transparency shows the pane.
            CVideoBuffer* resized =
                frame->ResizeOverColour(CPointV(fitted.Width(), fitted.Height()), background | 0xFF000000u);
            // If resizing gives nothing, the original frame is drawn.
            if (resized) {
                frame->Release();
                frame = resized;
            }
        }
        VideoFrameDraw draw;
        draw.dc = &dc;
        draw.box = fitted;
        draw.frame = frame;
        GIDX_DrawVideoFrame(draw);
        frame->Release();
        return;
    }
    CFontHolder font(u"Arial", 16, kFontBold);
    CTextFormat format;
    format.colour = GIDX_GetColour(kTextColour);
    format.centre = true;
    format.verticalCentre = true;
    Draw_TextFmt(format, &font, dc,
                 m_thumbState == kThumbWanted ? u"Generating Thumbnail" : u"No Thumbnail Available", m_thumbRect);
}

void CMediaPropVideoPane::OnTick(const CGrobTickInfo& /*tick*/)
{
    bool arrived = false;
    {
        CCritLock lock(m_lock);
        // The worker marks a finished attempt with kThumbArrived, and the UI tick turns that into
        // one repaint. A failed attempt comes this way too, so the text changes from "Generating
        // Thumbnail".
        if (m_thumbState == kThumbArrived) {
            m_thumbState = kThumbNone;
            arrived = true;
        }
    }
    if (arrived) Invalidate(m_thumbRect);
}

// ---- Tags ----------------------------------------------------------------------------

CMediaPropTagRows::CMediaPropTagRows(CGrob* parent)
    : CMediaPropRows(parent, {u"Album", u"Artist", u"Author", u"Title", u"Genre", u"Comment", u"Bpm", u"Created with"},
                     kTagRowsHeight, CPointV(10, 15))
{
}

void CMediaPropTagRows::Fill(const CFilePathPtr& /*path*/, CMediaFile* media)
{
    // Eight texts in the order of the captions; without a record they stay empty and blank the
    // rows.
    std::vector<CStr> texts(8);
    if (media) {
        const CMediaTags tags = media->GetTags();
        texts[0] = tags.GetAlbum();
        texts[1] = tags.GetArtist();
        texts[2] = tags.GetOrganization();
        texts[3] = tags.GetTitle();
        texts[4] = tags.GetGenre();
        texts[5] = tags.GetDescription();
        texts[6] = tags.FormatBpm();
        texts[7] = tags.GetToolName() + u" " + tags.GetToolVersion();
    }
    StoreTexts(std::move(texts));
}

CMediaPropTagsPane::CMediaPropTagsPane(CGrob* parent) : CMediaPropPane(parent), m_rows(this) {}

void CMediaPropTagsPane::Fill(const CFilePathPtr& path, CMediaFile* media) { m_rows.Fill(path, media); }

void CMediaPropTagsPane::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    m_rows.SetPlacement(CRectV(rect.left, rect.top, rect.right,
                               std::min(rect.top + m_rows.GetPreferredHeight(), rect.bottom)));
}

}  // namespace velmor
