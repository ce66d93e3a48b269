// Every dialog template of the resource library opened as a native dialog, its controls
// made by the window layer: read back from the layer, no two shown controls overlap (a
// group box only frames what it wholly holds), each lies inside the dialog's area, and a
// combo box that drops a list shows only its edit field, as tall as Qt's own combo box.
// Dialog units round to whole pixels: two pixels of overlap or overhang are rounding.
// The dialog's area is the template's size: a framed dialog's client is smaller than its
// template by the frame (the outer size counts one frame width), and the dialogs that
// have such a template fit their controls to the client themselves.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestHostWindow.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinQt.h"
#include "platform/window/WinStyle.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndCore.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// The ids of the DIALOG lines of the library's manifest.
std::vector<int32_t> ManifestDialogIds()
{
    std::vector<int32_t> ids;
    std::ifstream in(VELMOR_WENDRA_MANIFEST);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string type;
        int32_t id = 0;
        if (fields >> type >> id && type == "DIALOG") ids.push_back(id);
    }
    return ids;
}

class TemplateWnd : public CWndCore {
public:
    explicit TemplateWnd(int32_t templateId) : CWndCore(0, 0, templateId, CPointV(20, 20), 0, 0) {}
};

struct Placed {
    WindowId id;
    QWidget* widget;
    WinRect rect;  // in the dialog's client coordinates
};

constexpr int32_t kRounding = 2;
// The main toolbar's template is a strip whose buttons the toolbar places from its own table.
constexpr int32_t kToolbarStrip = 15280;

bool Overlap(const WinRect& a, const WinRect& b)
{
    const int32_t width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int32_t height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return width > kRounding && height > kRounding;
}

bool Holds(const WinRect& outer, const WinRect& inner)
{
    return inner.left >= outer.left - kRounding && inner.right <= outer.right + kRounding &&
           inner.top >= outer.top - kRounding && inner.bottom <= outer.bottom + kRounding;
}

bool Same(const WinRect& a, const WinRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const Placed& p)
{
    return std::string(p.widget->metaObject()->className()) + " " + std::to_string(Win_GetDlgCtrlId(p.id)) + " (" +
           std::to_string(p.rect.left) + "," + std::to_string(p.rect.top) + ")-(" + std::to_string(p.rect.right) +
           "," + std::to_string(p.rect.bottom) + ")";
}

}  // namespace

TEST(DialogLayout, EveryTemplateOfTheLibraryShowsItsControlsApartAndInside)
{
    ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
    ResModule* module = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(module, nullptr);
    // The program's own measure: the scales come from the library's measuring template.
    ASSERT_EQ(DlgResParser_Init(module), 1);
    const std::vector<int32_t> ids = ManifestDialogIds();
    ASSERT_GE(ids.size(), 10u);
    const std::filesystem::path out = std::filesystem::path(VELMOR_TEST_OUTPUT_DIR) / "dialogs";
    std::filesystem::create_directories(out);
    int combos = 0;
    for (int32_t templateId : ids) {
        SCOPED_TRACE("template " + std::to_string(templateId));
        TemplateWnd wnd(templateId);
        ASSERT_TRUE(wnd.Create(false));
        const WindowId window = wnd.GetWindow();
        Pump();
        const CPointV size = DlgRes_GetNativeSize(DlgRes_FindTemplate(templateId));
        const WinRect client{0, 0, size.x, size.y};
        WinPoint origin{0, 0};
        ASSERT_TRUE(Win_ClientToScreen(window, origin));

        std::vector<Placed> shown;
        for (QObject* child : WinQt_Widget(window)->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            const WindowId id = widget ? WindowId(widget->property("velmorWindow").toULongLong()) : 0;
            if (!id || !(Win_GetStyle(id) & kWsVisible)) continue;
            WinRect r;
            ASSERT_TRUE(Win_GetWindowRect(id, r));
            shown.push_back({id, widget, WinRect{r.left - origin.x, r.top - origin.y, r.right - origin.x,
                                                 r.bottom - origin.y}});
        }
        EXPECT_FALSE(shown.empty());
        for (size_t i = 0; i < shown.size(); ++i) {
            const Placed& a = shown[i];
            if (templateId != kToolbarStrip)
                EXPECT_TRUE(Holds(client, a.rect)) << Describe(a) << " outside the dialog's " << client.right << "x"
                                                   << client.bottom;
            if (auto* combo = qobject_cast<QComboBox*>(a.widget)) {
                ++combos;
                EXPECT_EQ(a.rect.bottom - a.rect.top, combo->sizeHint().height()) << Describe(a);
            }
            for (size_t j = i + 1; j < shown.size(); ++j) {
                const Placed& b = shown[j];
                if (!Overlap(a.rect, b.rect)) continue;
                const bool framed = (qobject_cast<QGroupBox*>(a.widget) && Holds(a.rect, b.rect)) ||
                                    (qobject_cast<QGroupBox*>(b.widget) && Holds(b.rect, a.rect));
                // Two texts in one place are alternatives the dialog shows one at a time.
                const bool alternatives = Same(a.rect, b.rect) && qobject_cast<QLabel*>(a.widget) &&
                                          qobject_cast<QLabel*>(b.widget);
                EXPECT_TRUE(framed || alternatives) << Describe(a) << " overlaps " << Describe(b);
            }
        }
        WinQt_Widget(window)->grab().save(QString::fromStdString((out / (std::to_string(templateId) + ".png")).string()));
        wnd.EndWindow(0);
        Pump();
    }
    EXPECT_GT(combos, 0);
    DlgResParser_Kill();
    Res_FreeModule(module);
}
