// CWin32ListView: a native report-view list: centred columns, items, the first selected
// item and full-row selection.
#pragma once

#include "platform/window/WinControls.h"
#include "toolkit/Win32Ctrl.h"

namespace velmor {

class CWin32ListView : public CWin32Ctrl {
public:
    // The first selected item, or -1.
    int32_t GetSelected() const { return int32_t(Send(kLvmGetNextItem, uintptr_t(-1), intptr_t(kLvniSelected))); }
    bool SetItem(const WinListItem& item) { return Send(kLvmSetItem, 0, reinterpret_cast<intptr_t>(&item)) != 0; }
    // The index given to the item, or -1.
    int32_t InsertItem(int32_t index, const char16_t* text)
    {
        WinListItem item;
        item.mask = kLvifText;
        item.item = index;
        item.text = text;
        return int32_t(Send(kLvmInsertItem, 0, reinterpret_cast<intptr_t>(&item)));
    }
    bool DeleteAllItems() { return Send(kLvmDeleteAllItems) != 0; }
    void SetFullRowSelect() { Send(kLvmSetExtendedStyle, 0, kLvsExFullRowSelect); }
    int32_t InsertColumn(int32_t index, const char16_t* text, int32_t width)
    {
        WinListColumn column;
        column.mask = kLvcfFormat | kLvcfWidth | kLvcfText | kLvcfSubItem;
        column.format = kLvcfmtCenter;
        column.width = width;
        column.text = text;
        column.subItem = index;
        return int32_t(Send(kLvmInsertColumn, uintptr_t(index), reinterpret_cast<intptr_t>(&column)));
    }
};

}  // namespace velmor
