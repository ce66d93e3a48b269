// The list control's stored layout (column order, widths, scroll and sort state), as the
// views that keep one load it from their settings.
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "FuzzSeeds.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "toolkit/GrobListView.h"

namespace velmor {
namespace {

// Loads arbitrary bytes into a list view as its stored layout, then sorts and stores it again, so
// that a layout the loader accepted is also put to use. LayoutList gives the run and the seed the
// same list of three columns and 50 rows. The seed is that list sorted by its second column, with
// the third hidden.
struct LayoutList {
    LayoutList() : root(nullptr, false), list(&root, false, &sink)
    {
        list.SetPlacement(CRectV(0, 0, 400, 300));
        list.AddColumn(u"Name", 120, false);
        list.AddColumn(u"Size", 80, true);
        list.AddColumn(u"Type", 60, false);
        for (int32_t i = 0; i < 50; ++i) list.SetItemData(list.InsertItem(-1, 0), i);
    }
    // Members are built in this order and destroyed in reverse, so the sink and root whose
    // addresses the list receives outlive it.
    struct Sink : CGrobListViewSink {} sink;
    CGrob root;
    CGrobListView list;
};

void RunListLayout(const uint8_t* data, size_t size)
{
    LayoutList target;
    CBinArchive archive;
    archive.OpenMemoryRead(data, size);
    try {
        target.list.Serialize(archive);
    } catch (const CExcptFile&) {
        // A refused layout ends the run, so the sort and the second store see only a completed
        // load.
        return;
    }
    target.list.SortIfNeeded();
    CBinArchive out;
    out.OpenMemoryWrite(0);
    target.list.Serialize(out);
}

void ListLayoutSeeds(std::vector<std::string>& out)
{
    LayoutList target;
    target.list.SetSortColumn(target.list.GetColumn(1).id, true);
    target.list.SetColumnVisible(2, false);
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    target.list.Serialize(archive);
    out.push_back(StoredBytes(archive));
}

}  // namespace

const FuzzTarget kFuzzListLayoutTarget{"listlayout", RunListLayout, ListLayoutSeeds};

}  // namespace velmor
