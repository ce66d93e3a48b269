// A panel of the caller's own below a file dialog, and the controls it works through:
// its lists, edits and the dialog's own file-type list and file-name box, by control id.
// The host creates the controls, tells the panel what the user did, and gives the
// panel's choices effect. UI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace velmor {

// Control ids of the dialog's own controls; kFileDlgClient names the dialog's client area.
inline constexpr int32_t kFileDlgClient = 0;
inline constexpr int32_t kFileDlgTypeLabel = 1089;
inline constexpr int32_t kFileDlgTypeList = 1136;
inline constexpr int32_t kFileDlgNameBox = 1148;

// A rectangle in the panel's coordinates.
struct FileDlgRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class FileDialogControls {
public:
    virtual ~FileDialogControls() = default;

    // Drop-down lists of the panel: items carry a number; -1 for no selection.
    virtual void ListReset(int32_t id) = 0;
    virtual int32_t ListAdd(int32_t id, int64_t data) = 0;
    virtual int32_t ListCount(int32_t id) = 0;
    virtual int64_t ListGetData(int32_t id, int32_t index) = 0;
    virtual int32_t ListGetSel(int32_t id) = 0;
    virtual void ListSetSel(int32_t id, int32_t index) = 0;

    // Any control of the panel, and the type list.
    virtual void Enable(int32_t id, bool enable) = 0;
    virtual bool IsEnabled(int32_t id) = 0;
    // Edits of the panel and the dialog's file-name box (UTF-8).
    virtual std::string GetText(int32_t id) = 0;
    virtual void SetText(int32_t id, const std::string& text) = 0;

    // Where a control lies: any of the panel's, the dialog's type label, type list and
    // file-name box, or its client area; the panel moves its own.
    virtual FileDlgRect GetRect(int32_t id) = 0;
    virtual void SetRect(int32_t id, const FileDlgRect& rect) = 0;

    // The dialog's file-type list, one entry per filter.
    virtual int32_t TypeCount() = 0;
    virtual std::string TypeText(int32_t index) = 0;
    virtual int32_t TypeGetSel() = 0;
    virtual void TypeSetSel(int32_t index) = 0;
};

// How an item of a panel's list is drawn.
struct FileItemLook {
    bool bold = false;       // a row that stands out
    bool separator = false;  // a row that only divides the list: never drawn selected
};

class FilePanel {
public:
    virtual ~FilePanel() = default;
    // The dialog template of the panel's controls (a resource id).
    virtual uint32_t GetTemplateId() const = 0;
    // The text shown for an item of one of the panel's lists (UTF-8).
    virtual std::string GetItemText(int32_t id, int32_t index, int64_t data) = 0;
    virtual FileItemLook GetItemLook(int32_t, int32_t, int64_t) { return {}; }
    // The dialog is ready: fill the panel.
    virtual void OnInitDone(FileDialogControls& controls) = 0;
    // The dialog changed its size: lay the panel out.
    virtual void OnSize(FileDialogControls&) {}
    // The user chose another file type.
    virtual void OnTypeChange(FileDialogControls& controls) = 0;
    // The user changed the selection of one of the panel's lists.
    virtual void OnSelChange(FileDialogControls& controls, int32_t id) = 0;
    // The user confirmed a file: take the panel's choices.
    virtual void OnFileOk(FileDialogControls& controls) = 0;
};

}  // namespace velmor
