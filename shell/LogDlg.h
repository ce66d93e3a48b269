// CLogDlg: the log viewer of a run started with "showlog": follows the program's log file
// in one read-only edit until its window is closed, and keeps its placement between runs
// in the settings record "Log Dialog Properities".
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "foundation/StrArray.h"
#include "shell/LogFollower.h"
#include "shell/settings/SerializeCallback.h"
#include "toolkit/WndCore.h"

namespace velmor {

inline constexpr int32_t kLogDlgTemplate = 15270;
inline constexpr int32_t kLogDlgEditId = 2093;
// Spelled so: earlier versions stored it under this name.
inline constexpr const char16_t* kLogDlgRecord = u"Log Dialog Properities";

class CLogDlg : public CWndCore {
public:
    // Without parent, from its template, modeless; follows the log module's file.
    CLogDlg();
    // Follows another source of the same shape, keeping at most charsMax characters.
    explicit CLogDlg(CLogFollower::Source source, size_t charsMax = kLogViewCharsMax);
    ~CLogDlg() override;

    // The placement record: one chunk holding the 44-byte placement, written raw. Loading
    // applies it and shows the window normally; a short read or write throws CExcptFile.
    class CPlacementRecord : public CSerializeCallback {
    public:
        explicit CPlacementRecord(CLogDlg& dialog) : m_dialog(dialog) {}
        int Invoke(CBinArchive& archive) override;

    private:
        CLogDlg& m_dialog;
    };

    // Opens a missing-items window under owner: caption "Missing items from <name>", the
    // message, and the names trimmed one a line. The window, or 0 when it could not be made.
    static WindowId ShowMissingItems(WindowId owner, const CStr& documentName, const CStr& message,
                                     const CStrArray& names);

    WindowId GetEdit() const { return m_edit; }
    const CLogFollower& GetFollower() const { return m_follower; }
    CPlacementRecord& GetPlacementRecord() { return m_placement; }

protected:
    void OnCreate() override;
    void OnTimer() override;
    bool OnSize(CPointV size) override;
    void OnDestroy() override;

private:
    void Open();

    CLogFollower m_follower;
    CPlacementRecord m_placement{*this};
    WindowId m_edit = 0;
};

}  // namespace velmor
