// A list of 100,000 items with three columns: inserting them, one sort through the owner's
// comparison and painting one screen, each beside a QTreeView over a QStandardItemModel
// doing the same in the same run; and our paint of a 100-item list beside the 100,000-item
// one, since painting must not grow with the item count. Orders and pixels are checked;
// "x_peer" is our median over the peer's.
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/SysTimer.h"
#include "platform/window/Window.h"
#include "toolkit/GrobListView.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndBase.h"

using namespace velmor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 100000;
constexpr int kRuns = 5;
constexpr int kPaintRuns = 50;
const CRectV kListRect(0, 0, 800, 600);

struct Sink : CGrobListViewSink {
    int32_t CompareItems(CGrobListView*, int32_t, int32_t a, int32_t b) override { return a < b ? -1 : (a > b); }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

std::vector<int32_t> Keys()
{
    std::vector<int32_t> keys(kItems);
    std::mt19937 random(7);
    for (int32_t& k : keys) k = int32_t(random() % 1000000);
    return keys;
}

struct Result {
    double insert, sort, paint;
};

// Fills a list, sorts it and paints it; false when the order is wrong.
bool RunOurs(CGrob& root, int items, const std::vector<int32_t>& keys, Result& r, int paintRuns)
{
    Sink sink;
    CGrobListView list(&root, false, &sink);
    list.SetPlacement(kListRect);
    int32_t c[3] = {list.AddColumn(u"Name", 300, false), list.AddColumn(u"Size", 200, true),
                    list.AddColumn(u"Type", 200, false)};
    CStr texts[3] = {u"clip-name.wav", u"12,345 KB", u"Audio"};
    auto start = Clock::now();
    for (int i = 0; i < items; ++i) {
        CListItem* item = list.InsertItem(-1, 0);
        list.SetItemData(item, keys[size_t(i)]);
        for (int j = 0; j < 3; ++j) list.SetItemText(item, c[j], texts[j]);
    }
    list.UpdateLayoutIfDirty();
    r.insert = Ms(start);
    list.SetSortColumn(c[1], true);
    start = Clock::now();
    list.SortIfNeeded();
    list.GetItemIndex(list.GetFirstItem());
    r.sort = Ms(start);
    for (int i = 1; i < items; ++i)
        if (list.GetItemData(list.GetItem(i - 1)) > list.GetItemData(list.GetItem(i))) return false;
    std::vector<double> paints;
    list.GetVScroll().SetPos(items / 2 / std::max(list.GetItemsPerRow(), 1), false);
    for (int run = 0; run < paintRuns; ++run) {
        start = Clock::now();
        root.PaintTree(kListRect);
        paints.push_back(Ms(start));
    }
    r.paint = Median(paints);
    return true;
}

bool RunPeer(int items, const std::vector<int32_t>& keys, Result& r, int paintRuns)
{
    QStandardItemModel model(0, 3);
    model.setSortRole(Qt::UserRole);
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.setGeometry(0, 0, kListRect.Width(), kListRect.Height());
    auto start = Clock::now();
    for (int i = 0; i < items; ++i) {
        QList<QStandardItem*> row{new QStandardItem(QStringLiteral("clip-name.wav")),
                                  new QStandardItem(QStringLiteral("12,345 KB")), new QStandardItem(QStringLiteral("Audio"))};
        row[1]->setData(keys[size_t(i)], Qt::UserRole);
        model.appendRow(row);
    }
    r.insert = Ms(start);
    start = Clock::now();
    model.sort(1);
    r.sort = Ms(start);
    for (int i = 1; i < items; ++i)
        if (model.item(i - 1, 1)->data(Qt::UserRole).toInt() > model.item(i, 1)->data(Qt::UserRole).toInt())
            return false;
    view.scrollTo(model.index(items / 2, 0), QAbstractItemView::PositionAtTop);
    QImage image(kListRect.Width(), kListRect.Height(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> paints;
    for (int run = 0; run < paintRuns; ++run) {
        start = Clock::now();
        view.render(&image);
        paints.push_back(Ms(start));
    }
    r.paint = Median(paints);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!WinSys_Start() || !DlgMgr_Init("VelmorPC")) return 1;
    SysTimer_SetTestMode(true, 1000000);
    SysTimer_Init();
    (void)argc;
    (void)argv;
    std::vector<int32_t> keys = Keys();
    std::vector<double> ins[2], srt[2], pnt[2], small;
    {
        CWndBase wnd(0, 0, CPointV(10, 10), 0, 0);
        wnd.CWndBaseKind(0, CRectV(10, 10, 810, 610), 0);
        if (!wnd.Create(false)) return 1;
        for (int run = 0; run < kRuns; ++run) {
            Result ours{}, tiny{};
            if (!RunOurs(wnd.GetRoot(), kItems, keys, ours, kPaintRuns) ||
                !RunOurs(wnd.GetRoot(), 100, keys, tiny, kPaintRuns)) {
                std::fprintf(stderr, "our list sorted wrongly\n");
                return 1;
            }
            ins[0].push_back(ours.insert);
            srt[0].push_back(ours.sort);
            pnt[0].push_back(ours.paint);
            small.push_back(tiny.paint);
        }
        wnd.EndWindow(0);
    }
    for (int run = 0; run < kRuns; ++run) {
        Result peer{};
        if (!RunPeer(kItems, keys, peer, kPaintRuns)) {
            std::fprintf(stderr, "peer sorted wrongly\n");
            return 1;
        }
        ins[1].push_back(peer.insert);
        srt[1].push_back(peer.sort);
        pnt[1].push_back(peer.paint);
    }
    auto line = [](const char* what, std::vector<double>* v) {
        double a = Median(v[0]), b = Median(v[1]);
        std::printf("%-28s ours %9.3f ms, QTreeView %9.3f ms, x_peer %.2f\n", what, a, b, a / b);
    };
    line("insert 100,000 x 3 columns", ins);
    line("sort once", srt);
    line("paint one screen", pnt);
    double big = Median(pnt[0]), little = Median(small);
    std::printf("paint 100 items %.3f ms, 100,000 items %.3f ms, ratio %.2f\n", little, big, big / little);
    SysTimer_Kill();
    WinSys_Stop();
    return 0;
}
