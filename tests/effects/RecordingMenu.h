// A menu that records what the catalogue menus append and check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RecordingMenu {
    struct Item {
        int32_t id;
        std::u16string text;
        bool checked = false;
    };
    std::vector<Item> items;

    void AppendItem(int32_t id, const char16_t* text) { items.push_back({id, text}); }
    void CheckItem(int32_t id, bool checked)
    {
        for (Item& item : items)
            if (item.id == id) item.checked = checked;
    }
};
