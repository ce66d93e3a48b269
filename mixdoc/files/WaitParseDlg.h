// CWaitParseDlg: shown before files still being parsed are laid out in a mix. It moves
// their audio and video jobs to the front of the parsing queue and shows their combined
// progress until all are done (1), the user goes on (1) or abandons the paste (0).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Str.h"
#include "foundation/StrArray.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CGrobButton;
class CGrobLabel;
class CGrobProgress;
class CParseEntry;
class CParseJob;
class CParsingMgr;

inline constexpr int32_t kWaitParseTemplate = 15321;

class CWaitParseDlg : public CWndBase, public CGrobButtonListener {
public:
    static constexpr int32_t kMessageId = 1101;
    static constexpr int32_t kProgressCaptionId = 1102;
    static constexpr int32_t kProgressId = 1103;
    static constexpr int32_t kContinueId = 1;
    static constexpr int32_t kAbortId = 2;

    // Watches the files whose parsing is not done yet and promotes their jobs.
    CWaitParseDlg(WindowId owner, const CStrArray& paths, const CStr& message);
    ~CWaitParseDlg() override;

    // Whether any file is still to be waited for; without one the dialog need not show.
    bool HasPending() const { return !m_watched.empty(); }
    int32_t GetWatchedCount() const { return int32_t(m_watched.size()); }
    float GetTotal() const { return m_total; }
    // The bar's percentage at the last check.
    float GetPercent() const { return m_percent; }
    CGrobButton* GetButton(int32_t id) const;
    CGrobProgress* GetProgress() const { return m_progress.get(); }

    // One check of the watched files: the bar moves, and the dialog ends with 1 once
    // nothing is left.
    void CheckProgress();

protected:
    void OnCreate() override;
    void OnButtonClick(CGrobButton* button) override;

private:
    class CTicker;
    struct Watched {
        CParseEntry* entry = nullptr;      // referenced
        std::vector<CParseJob*> jobs;      // referenced: the audio and video jobs open at the start
    };
    bool IsDone(CParseJob* job) const;
    // The entry's still or text job is still to finish.
    bool OtherJobsOpen(CParseEntry* entry) const;

    CParsingMgr* m_mgr = nullptr;  // referenced
    CStr m_message;
    std::vector<Watched> m_watched;
    float m_finished = 0.0f;
    float m_total = 0.0f;
    float m_percent = 0.0f;
    std::unique_ptr<CGrobLabel> m_labels[2];
    std::unique_ptr<CGrobProgress> m_progress;
    std::unique_ptr<CGrobButton> m_buttons[2];
    std::unique_ptr<CTicker> m_ticker;
};

// The connected wait of the document model: runs the dialog over the main window when
// there is anything to wait for; 1 otherwise.
int32_t WaitParseDlg_Run(const CStrArray& paths, const CStr& message);

}  // namespace velmor
