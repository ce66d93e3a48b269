/*
 * Builds a label and a control for each control input and carries values between them and the
 * instance. ScaleOf derives a Scale from a port, whose Position and Value turn a float into a
 * whole control position and back. Activate fills m_rows, which Show, IsPageDirty, Apply and
 * Deactivate then walk. The instance is borrowed: after ReleaseObject the page no longer touches
 * it, though its windows stay until Deactivate.
 */
#include "effects/LadspaParamPage.h"

#include <algorithm>
#include <cmath>

#include "platform/text/WideText.h"
#include "platform/window/WinControls.h"

namespace velmor {

namespace {
constexpr int32_t kRowHeight = 28;
constexpr int32_t kLabelWidth = 150;
constexpr int32_t kControlWidth = 200;
constexpr int32_t kMargin = 10;
constexpr int32_t kPageWidth = kMargin + kLabelWidth + kMargin + kControlWidth + kMargin;
}  // namespace

int32_t CLadspaParamPage::Scale::MinPosition() const { return integer ? int32_t(lower) : 0; }
int32_t CLadspaParamPage::Scale::MaxPosition() const { return toggled ? 1 : integer ? int32_t(upper) : steps; }

int32_t CLadspaParamPage::Scale::Position(float value) const
{
    // NaN compares false here and so reads as off.
    if (toggled) return value > 0 ? 1 : 0;
    // NaN would pass through the clamp and leave lround without a defined result.
    if (std::isnan(value)) value = lower;
    value = std::clamp(value, lower, upper);
    if (integer) return int32_t(std::lround(value));
    double t = 0;
    // With bounds 20 and 20000, 200 gives log 10 / log 1000 = 1/3, position 333; Value(333)
    // returns about 199.5, so a round trip is not exact.
    if (logarithmic) t = std::log(double(value) / lower) / std::log(double(upper) / lower);
    else t = (double(value) - lower) / (double(upper) - lower);
    return int32_t(std::lround(std::clamp(t, 0.0, 1.0) * steps));
}

float CLadspaParamPage::Scale::Value(int32_t position) const
{
    if (toggled) return position ? 1.0f : 0.0f;
    position = std::clamp(position, MinPosition(), MaxPosition());
    if (integer) return float(position);
    const double t = double(position) / steps;
    if (logarithmic) return float(lower * std::pow(double(upper) / lower, t));
    return float(lower + (double(upper) - lower) * t);
}

CLadspaParamPage::Scale CLadspaParamPage::ScaleOf(const LadspaPort& port, float current)
{
    Scale s;
    s.toggled = port.toggled;
    const float fallback = port.hasDefault ? port.defaultValue : current;
    s.lower = port.hasLower ? port.lower : std::min(0.0f, fallback);
    // Without bounds, a default of 5 gives a range of 0 to 10.
    s.upper = port.hasUpper ? port.upper : std::max({s.lower + 1.0f, std::fabs(fallback) * 2.0f, 1.0f});
    // Equal or reversed bounds would make Position divide by zero or run backwards.
    if (!(s.upper > s.lower)) s.upper = s.lower + 1.0f;
    // The logarithm of the ratio needs a positive lower bound; other ports fall back to a linear
    // scale.
    s.logarithmic = port.logarithmic && s.lower > 0;
    // Whole steps where the slider can hold the bounds themselves.
    s.integer = port.integer && s.lower >= -32768 && s.upper <= 32767;
    if (s.integer) {
        // Bounds 0.5 and 3.7 shrink to 1 and 3. When no whole value lies between them, as with 0.2
        // and 0.8, both become 1 and the slider has a single position.
        s.lower = std::ceil(s.lower);
        s.upper = std::max(s.lower, std::floor(s.upper));
    }
    return s;
}

CLadspaParamPage::CLadspaParamPage(CLadspaInstance& instance) : m_instance(&instance) {}

CLadspaParamPage::~CLadspaParamPage() { Deactivate(); }

int32_t CLadspaParamPage::SetPageSite(IPropPageSite* site)
{
    m_site = site;
    return kPropOk;
}

int32_t CLadspaParamPage::GetPageInfo(PropPageInfo& info)
{
    if (!m_instance) return kPropNotImpl;
    size_t rows = 0;
    // This must stay the same test as in Activate, or the height no longer fits the rows.
    for (const LadspaPort& port : m_instance->GetPorts()) rows += port.control && port.input;
    info.title = m_instance->GetPlugin().GetName();
    info.width = kPageWidth;
    info.height = kMargin + int32_t(rows) * kRowHeight;
    return kPropOk;
}

int32_t CLadspaParamPage::Activate(WindowId parent, const WinRect& rect, bool /*modal*/)
{
    if (!m_instance || !parent) return kPropNotImpl;
    // Activating again replaces the rows instead of adding a second set.
    Deactivate();
    const auto& ports = m_instance->GetPorts();
    int32_t y = rect.top + kMargin;
    int32_t id = kLadspaPageFirstId;
    for (size_t i = 0; i < ports.size(); ++i) {
        const LadspaPort& port = ports[i];
        if (!port.control || !port.input) continue;
        Row row;
        // Skipped ports make row and port numbers differ, so each row keeps its port's own index.
        row.port = i;
        const float value = m_instance->GetControl(i);
        row.scale = ScaleOf(port, value);
        const std::u16string name = Wide_FromAnsi(port.name);
        WinControlParams label;
        label.className = "Static";
        label.text = name.c_str();
        label.style = kWsVisible;
        label.rect = WinRect{rect.left + kMargin, y + 4, rect.left + kMargin + kLabelWidth, y + 20};
        label.parent = parent;
        // The first row takes ids 3000 and 3001, the next 3002 and 3003.
        label.controlId = id++;
        row.label = Win_CreateControl(label);
        WinControlParams control;
        control.parent = parent;
        control.controlId = id++;
        control.style = kWsVisible;
        control.rect = WinRect{rect.left + 2 * kMargin + kLabelWidth, y, rect.left + 2 * kMargin + kLabelWidth + kControlWidth,
                               y + 24};
        if (row.scale.toggled) {
            control.className = "Button";
            control.style |= kBsAutoCheckBox;
        } else {
            control.className = "msctls_trackbar32";
        }
        row.control = Win_CreateControl(control);
        // This pair is not in m_rows yet, so Deactivate would miss it; it is destroyed here and
        // the finished rows after it.
        if (!row.label || !row.control) {
            if (row.label) Win_Destroy(row.label);
            if (row.control) Win_Destroy(row.control);
            Deactivate();
            return kPropNotImpl;
        }
        const int32_t position = row.scale.Position(value);
        if (row.scale.toggled) {
            Win_SendMessage(row.control, kBmSetCheck, position ? kBstChecked : kBstUnchecked, 0);
        } else {
            // The minimum goes in the low 16 bits, the maximum in the high ones: -5 and 10 give
            // 0x000AFFFB. ScaleOf's limits for integer ports come from this.
            const uint32_t range = uint32_t(uint16_t(row.scale.MinPosition())) | uint32_t(row.scale.MaxPosition()) << 16;
            // The range goes before the position, because a trackbar limits a position to its
            // current range.
            Win_SendMessage(row.control, kTbmSetRange, 0, intptr_t(range));
            Win_SendMessage(row.control, kTbmSetPos, 1, position);
        }
        m_rows.push_back(row);
        y += kRowHeight;
    }
    return kPropOk;
}

int32_t CLadspaParamPage::Show(bool show)
{
    for (const Row& row : m_rows) {
        Win_Show(row.label, show);
        Win_Show(row.control, show);
    }
    return kPropOk;
}

int32_t CLadspaParamPage::Deactivate()
{
    for (const Row& row : m_rows) {
        Win_Destroy(row.label);
        Win_Destroy(row.control);
    }
    // Emptying the list lets the destructor call this again without destroying a window twice.
    m_rows.clear();
    return kPropOk;
}

int32_t CLadspaParamPage::ReleaseObject()
{
    m_instance = nullptr;
    return kPropOk;
}

int32_t CLadspaParamPage::ControlPosition(const Row& row) const
{
    if (row.scale.toggled) return Win_SendMessage(row.control, kBmGetCheck, 0, 0) == intptr_t(kBstChecked) ? 1 : 0;
    return int32_t(Win_SendMessage(row.control, kTbmGetPos, 0, 0));
}

int32_t CLadspaParamPage::IsPageDirty()
{
    if (!m_instance) return kPropFalse;
    // Positions are compared, not floats, so the rounding of a slider step does not count as a
    // change.
    for (const Row& row : m_rows)
        if (ControlPosition(row) != row.scale.Position(m_instance->GetControl(row.port))) return kPropOk;
    return kPropFalse;
}

int32_t CLadspaParamPage::Apply()
{
    if (!m_instance) return kPropNotImpl;
    for (const Row& row : m_rows) {
        const int32_t position = ControlPosition(row);
        // An untouched control keeps the instance's exact value.
        if (position != row.scale.Position(m_instance->GetControl(row.port)))
            m_instance->SetControl(row.port, row.scale.Value(position));
    }
    if (m_site) m_site->OnStatusChange(0);
    return kPropOk;
}

}  // namespace velmor
