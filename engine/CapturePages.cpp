/*
 * Builds the settings pages of a capture filter: one lists its formats, the other shows a slider
 * or check box per control. CapturePages_Make wraps the filter in a provider, and CreateFirstPage
 * gives the page a copy of the formats or controls and a callback that sets them on the filter.
 * Activate makes the child windows and Deactivate destroys them. In between, IsPageDirty and Apply
 * compare what the windows show with the last value the device took, and Apply sends only the
 * differences.
 */
#include "engine/CapturePages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/CaptureFilter.h"
#include "platform/text/WideText.h"
#include "platform/window/WinControls.h"

namespace velmor {

namespace {

constexpr int32_t kMargin = 10;
constexpr int32_t kRowHeight = 28;
constexpr int32_t kLabelWidth = 150;
constexpr int32_t kControlWidth = 220;
constexpr int32_t kPageWidth = kMargin + kLabelWidth + kMargin + kControlWidth + kMargin;
constexpr int32_t kMaxPositions = 32767;

WindowId MakeControl(WindowId parent, const char* className, const std::u16string& text, uint32_t style,
                     const WinRect& rect, int32_t id)
{
    WinControlParams p;
    p.className = className;
    p.text = text.c_str();
    p.style = kWsVisible | style;
    p.rect = rect;
    p.parent = parent;
    p.controlId = id;
    return Win_CreateControl(p);
}

}  // namespace

std::string CaptureFormat_Describe(const MediaType& type)
{
    char text[96];
    if (type.formatType == kFormatTypeWaveFormatEx) {
        std::snprintf(text, sizeof text, "%d Hz, %d bits, %s", type.sampleRate, type.bitsPerSample,
                      type.channels == 2 ? "stereo" : type.channels == 1 ? "mono" : "multichannel");
        return text;
    }
    // The output format prints a period of 333333 as 30 and 333666 as 29.97. The height's sign
    // tells only the row order and is not shown.
    const double rate = type.timePerFrame > 0 ? 1e7 / double(type.timePerFrame) : 0.0;
    std::snprintf(text, sizeof text, "%d x %d, %.4g frames per second", type.width, std::abs(type.height), rate);
    return text;
}

// ---- format page ----

CCaptureFormatPage::CCaptureFormatPage(std::string title, std::vector<MediaType> formats, const MediaType& current,
                                       Apply_t apply)
    : m_title(std::move(title)), m_formats(std::move(formats)), m_apply(std::move(apply))
{
    // With no equal format m_current keeps its initial value; of several equal ones the last
    // counts.
    for (size_t i = 0; i < m_formats.size(); ++i)
        if (m_formats[i] == current) m_current = int32_t(i);
}

CCaptureFormatPage::~CCaptureFormatPage() { Deactivate(); }

int32_t CCaptureFormatPage::SetPageSite(IPropPageSite* site)
{
    m_site = site;
    return kPropOk;
}

int32_t CCaptureFormatPage::GetPageInfo(PropPageInfo& info)
{
    info.title = m_title;
    info.width = kPageWidth;
    info.height = kMargin + kRowHeight + kMargin;
    return kPropOk;
}

int32_t CCaptureFormatPage::Activate(WindowId parent, const WinRect& rect, bool)
{
    if (!parent || m_formats.empty()) return kPropNotImpl;
    // Windows from an earlier Activate go first, or their handles would be overwritten and the
    // windows left behind.
    Deactivate();
    const int32_t y = rect.top + kMargin;
    const int32_t x = rect.left + kMargin;
    const bool sound = m_formats.front().formatType == kFormatTypeWaveFormatEx;
    m_label = MakeControl(parent, "Static", sound ? u"Sound format:" : u"Picture size and rate:", 0,
                          WinRect{x, y + 4, x + kLabelWidth, y + 20}, kCaptureFormatListId - 1);
    m_list = MakeControl(parent, "ComboBox", u"", 0,
                         WinRect{x + kLabelWidth + kMargin, y, x + kLabelWidth + kMargin + kControlWidth, y + 24},
                         kCaptureFormatListId);
    if (!m_label || !m_list) {
        Deactivate();
        return kPropNotImpl;
    }
    // Entries go in by the order of m_formats, because Chosen uses the list's index as an index
    // into it.
    for (const MediaType& f : m_formats) {
        const std::u16string text = Wide_FromAnsi(CaptureFormat_Describe(f));
        Win_SendMessage(m_list, kCbAddString, 0, reinterpret_cast<intptr_t>(text.c_str()));
    }
    Win_SendMessage(m_list, kCbSetCurSel, uintptr_t(m_current), 0);
    return kPropOk;
}

int32_t CCaptureFormatPage::Show(bool show)
{
    if (m_label) Win_Show(m_label, show);
    if (m_list) Win_Show(m_list, show);
    return kPropOk;
}

// Copes with a page of which only one window was made, and a second call does nothing. Without a
// list, Chosen answers with m_current.
int32_t CCaptureFormatPage::Deactivate()
{
    if (m_label) Win_Destroy(m_label);
    if (m_list) Win_Destroy(m_list);
    m_label = m_list = 0;
    return kPropOk;
}

// Letting go of the callback ends the page's use of the filter: from then on it reports itself
// unchanged, and Apply returns kPropNotImpl.
int32_t CCaptureFormatPage::ReleaseObject()
{
    m_apply = nullptr;
    return kPropOk;
}

int32_t CCaptureFormatPage::Chosen() const
{
    if (!m_list) return m_current;
    // The list answers with a negative number when nothing is selected; the present format then
    // stands.
    const intptr_t chosen = Win_SendMessage(m_list, kCbGetCurSel, 0, 0);
    return chosen >= 0 && chosen < intptr_t(m_formats.size()) ? int32_t(chosen) : m_current;
}

int32_t CCaptureFormatPage::IsPageDirty() { return m_apply && Chosen() != m_current ? kPropOk : kPropFalse; }

int32_t CCaptureFormatPage::Apply()
{
    if (!m_apply) return kPropNotImpl;
    const int32_t chosen = Chosen();
    if (chosen == m_current) return kPropOk;
    // A format the device refused leaves the page on the one it still gives.
    if (!m_apply(m_formats[size_t(chosen)])) {
        if (m_list) Win_SendMessage(m_list, kCbSetCurSel, uintptr_t(m_current), 0);
        return kPropFalse;
    }
    m_current = chosen;
    if (m_site) m_site->OnStatusChange(0);
    return kPropOk;
}

// ---- filter page ----

int32_t CCaptureControlPage::Scale::Positions() const
{
    // Rounds up so that a last, shorter step still has a position: a range of 0 to 10 with unit 3
    // has 4 steps, for the values 0, 3, 6, 9 and 10.
    return toggle ? 1 : int32_t((int64_t(maximum) - minimum + unit - 1) / unit);
}

int32_t CCaptureControlPage::Scale::Position(int32_t value) const
{
    if (toggle) return value != 0 ? 1 : 0;
    // The result is the nearest position: on a scale of 0 to 10 by 3, the value 5 gives (5 + 1) /
    // 3 = 2, which Value turns into 6. The clamp needs minimum <= maximum, which ScaleOf sees to.
    value = std::clamp(value, minimum, maximum);
    return int32_t((int64_t(value) - minimum + unit / 2) / unit);
}

int32_t CCaptureControlPage::Scale::Value(int32_t position) const
{
    if (toggle) return position ? 1 : 0;
    position = std::clamp(position, 0, Positions());
    // Position 4 on the scale of 0 to 10 by 3 would be 12 and is cut to the maximum 10. The sum is
    // made in 64 bits, since a wide range could overflow 32.
    return int32_t(std::min<int64_t>(maximum, int64_t(minimum) + int64_t(position) * unit));
}

CCaptureControlPage::Scale CCaptureControlPage::ScaleOf(const CaptureControl& control)
{
    Scale s;
    s.minimum = control.minimum;
    // A maximum below the minimum is raised to it, which leaves a single position.
    s.maximum = std::max(control.minimum, control.maximum);
    s.toggle = s.minimum == 0 && s.maximum == 1;
    // The unit is the control's step or larger: a span of 100000 with step 1 needs (100000 +
    // 32766) / 32767 = 4, which gives 25000 positions.
    const int64_t span = int64_t(s.maximum) - s.minimum;
    // The last position is the maximum itself, so a span that the steps do not divide
    // still reaches it.
    s.unit = std::max<int64_t>(std::max(control.step, 1), (span + kMaxPositions - 1) / kMaxPositions);
    return s;
}

CCaptureControlPage::CCaptureControlPage(std::string title, std::vector<CaptureControl> controls, Apply_t apply)
    : m_title(std::move(title)), m_controls(std::move(controls)), m_apply(std::move(apply))
{
}

CCaptureControlPage::~CCaptureControlPage() { Deactivate(); }

int32_t CCaptureControlPage::SetPageSite(IPropPageSite* site)
{
    m_site = site;
    return kPropOk;
}

int32_t CCaptureControlPage::GetPageInfo(PropPageInfo& info)
{
    info.title = m_title;
    info.width = kPageWidth;
    info.height = kMargin + int32_t(m_controls.size()) * kRowHeight;
    return kPropOk;
}

int32_t CCaptureControlPage::Activate(WindowId parent, const WinRect& rect, bool)
{
    if (!parent || m_controls.empty()) return kPropNotImpl;
    Deactivate();
    int32_t y = rect.top + kMargin;
    // Ids run in pairs, the label's and then the slider's, so row n, counted from 0, begins at
    // kCaptureControlFirstId + 2n.
    int32_t id = kCaptureControlFirstId;
    const int32_t x = rect.left + kMargin;
    for (const CaptureControl& c : m_controls) {
        Row row;
        row.control = c;
        row.scale = ScaleOf(c);
        row.label = MakeControl(parent, "Static", Wide_FromAnsi(c.name), 0, WinRect{x, y + 4, x + kLabelWidth, y + 20},
                                id++);
        const WinRect at{x + kLabelWidth + kMargin, y, x + kLabelWidth + kMargin + kControlWidth, y + 24};
        row.slider = row.scale.toggle ? MakeControl(parent, "Button", u"", kBsAutoCheckBox, at, id++)
                                      : MakeControl(parent, "msctls_trackbar32", u"", 0, at, id++);
        // This row is not in m_rows yet, so its windows are destroyed here; Deactivate takes care
        // of the rows before it.
        if (!row.label || !row.slider) {
            if (row.label) Win_Destroy(row.label);
            if (row.slider) Win_Destroy(row.slider);
            Deactivate();
            return kPropNotImpl;
        }
        const int32_t position = row.scale.Position(c.value);
        if (row.scale.toggle) {
            Win_SendMessage(row.slider, kBmSetCheck, position ? kBstChecked : kBstUnchecked, 0);
        } else {
            // The range comes before the position, which has to lie inside it. The low 16 bits are
            // the minimum 0 and the high 16 bits the last position, which is why ScaleOf keeps the
            // count within kMaxPositions.
            Win_SendMessage(row.slider, kTbmSetRange, 0, intptr_t(uint32_t(row.scale.Positions()) << 16));
            Win_SendMessage(row.slider, kTbmSetPos, 1, position);
        }
        m_rows.push_back(row);
        y += kRowHeight;
    }
    return kPropOk;
}

int32_t CCaptureControlPage::Show(bool show)
{
    for (const Row& row : m_rows) {
        Win_Show(row.label, show);
        Win_Show(row.slider, show);
    }
    return kPropOk;
}

int32_t CCaptureControlPage::Deactivate()
{
    for (const Row& row : m_rows) {
        Win_Destroy(row.label);
        Win_Destroy(row.slider);
    }
    m_rows.clear();
    return kPropOk;
}

int32_t CCaptureControlPage::ReleaseObject()
{
    m_apply = nullptr;
    return kPropOk;
}

int32_t CCaptureControlPage::SliderPosition(const Row& row) const
{
    if (row.scale.toggle) return Win_SendMessage(row.slider, kBmGetCheck, 0, 0) == intptr_t(kBstChecked) ? 1 : 0;
    return int32_t(Win_SendMessage(row.slider, kTbmGetPos, 0, 0));
}

int32_t CCaptureControlPage::IsPageDirty()
{
    if (!m_apply) return kPropFalse;
    // Positions are compared, not values: a device value of 5 shown at position 2 is not a change,
    // though that position stands for 6.
    for (const Row& row : m_rows)
        if (SliderPosition(row) != row.scale.Position(row.control.value)) return kPropOk;
    return kPropFalse;
}

int32_t CCaptureControlPage::Apply()
{
    if (!m_apply) return kPropNotImpl;
    int32_t result = kPropOk;
    // A refused value does not stop the others. Its row keeps the old control.value while the
    // slider stays where it was put, so the page still counts as dirty.
    for (Row& row : m_rows) {
        const int32_t position = SliderPosition(row);
        // An untouched control keeps the device's exact value.
        if (position == row.scale.Position(row.control.value)) continue;
        const int32_t value = row.scale.Value(position);
        if (m_apply(row.control.id, value)) row.control.value = value;
        else result = kPropFalse;
    }
    if (m_site) m_site->OnStatusChange(0);
    return result;
}

// ---- the device's pages ----

namespace {

class CCapturePages final : public IPropPageProvider {
public:
    CCapturePages(CCaptureFilter& filter, std::string title, bool formatPage)
        : m_filter(&filter), m_title(std::move(title)), m_formatPage(formatPage)
    {
        m_filter->AddRef();
    }
    ~CCapturePages() { m_filter->Release(); }

    std::unique_ptr<IPropPage> CreateFirstPage() override
    {
        // The callbacks capture this pointer and add no reference, so the provider, which holds
        // one, has to stay alive as long as a page may still call them.
        CCaptureFilter* filter = m_filter;
        if (m_formatPage) {
            std::vector<MediaType> formats = filter->GetFormats();
            if (formats.empty()) return nullptr;
            return std::make_unique<CCaptureFormatPage>(m_title, std::move(formats), filter->GetFormat(),
                                                        [filter](const MediaType& t) { return filter->SetFormat(t); });
        }
        std::vector<CaptureControl> controls = filter->GetControls();
        if (controls.empty()) return nullptr;
        return std::make_unique<CCaptureControlPage>(
            m_title, std::move(controls), [filter](uint32_t id, int32_t value) { return filter->SetControl(id, value); });
    }

private:
    CCaptureFilter* m_filter;
    std::string m_title;
    bool m_formatPage;
};

}  // namespace

std::shared_ptr<IPropPageProvider> CapturePages_Make(CCaptureFilter& filter, const std::string& title, bool formatPage)
{
    return std::make_shared<CCapturePages>(filter, title, formatPage);
}

}  // namespace velmor
