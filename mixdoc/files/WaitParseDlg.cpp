/*
 * Holds back the layout of pasted files until their parse jobs end or the user decides. The
 * constructor collects the entries with open jobs, keeps references to them and fixes the total
 * the bar is measured against. CheckProgress, run from OnCreate and then from the ticker, drops
 * finished entries and closes the window when none is left. IsDone decides for both, so they agree
 * on what is finished, and WaitParseDlg_Run skips the modal loop when the constructor found
 * nothing open.
 */
#include "mixdoc/files/WaitParseDlg.h"

#include <algorithm>

#include "analysis/AudioParseJob.h"
#include "analysis/ImageParseJob.h"
#include "analysis/VideoParseJob.h"
#include "analysis/TextParseJob.h"
#include "analysis/ParseEntry.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMgr.h"
#include "foundation/Framework.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobProgress.h"

namespace velmor {

// Checks the watched files on every 25th tick of the window (250 ms).
class CWaitParseDlg::CTicker : public CGrob {
public:
    CTicker(CGrob* parent, CWaitParseDlg& dlg) : CGrob(parent, false), m_dlg(dlg) {}
    void OnTick(const CGrobTickInfo& tick) override
    {
        if (tick.HasFired(kTickDiv25)) m_dlg.CheckProgress();
    }

private:
    CWaitParseDlg& m_dlg;
};

CWaitParseDlg::CWaitParseDlg(WindowId owner, const CStrArray& paths, const CStr& message)
    : CWndBase(owner, kWaitParseTemplate, CPointV(0, 0), 0, 0), m_message(message)
{
    m_mgr = CParsingMgr::Get();
    for (const CStr& path : paths) {
        // Started: jobs not queued yet go to the manager, or nothing would finish them.
        CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
        if (!entry) continue;
        Watched watched;
        watched.entry = entry;
        // Kind 0 is the audio job, kind 1 the video job. The getter's reference is given back here
        // for a finished job, otherwise kept in watched.jobs until CheckProgress or the destructor
        // releases it.
        for (int32_t kind = 0; kind < 2; ++kind) {
            CParseJob* job = kind == 0 ? static_cast<CParseJob*>(entry->GetAudioJob()) : entry->GetVideoJob();
            if (!job) continue;
            if (IsDone(job)) {
                job->Release();
                continue;
            }
            watched.jobs.push_back(job);
            if (m_mgr) m_mgr->PromoteJob(job);
            // Each open job weighs 100, so one file with two open jobs and one with a single job
            // make 300. Jobs already done count on neither side of the fraction.
            m_total += 100.0f;
        }
        // Image and text jobs are waited for too, though they add nothing to the bar.
        const bool open = !watched.jobs.empty() || OtherJobsOpen(entry);
        // The entry's reference passes to m_watched, whereas a file with nothing open gives it
        // back at once.
        if (open) m_watched.push_back(std::move(watched));
        else entry->Release();
    }
}

CWaitParseDlg::~CWaitParseDlg()
{
    // Continue and Abort can leave entries in the list. Those finished earlier were released and
    // erased by CheckProgress, so no reference is dropped twice.
    for (Watched& watched : m_watched) {
        for (CParseJob* job : watched.jobs) job->Release();
        watched.entry->Release();
    }
    RefPtr_Release(m_mgr);
}

bool CWaitParseDlg::IsDone(CParseJob* job) const
{
    // A failed job will not make the placement any more accurate, and one the parsing
    // manager does not hold (a kind no worker parses yet, or a job removed) will never
    // finish: nothing to wait for.
    return job->IsComplete() || job->IsFailed() || !m_mgr || !m_mgr->HoldsJob(job);
}

bool CWaitParseDlg::OtherJobsOpen(CParseEntry* entry) const
{
    // One failed job of the entry ends the wait for its image and text jobs, while audio and video
    // jobs are still judged singly by IsDone.
    if (entry->HasFailedJob()) return false;
    for (CParseJob* job : {static_cast<CParseJob*>(entry->GetImageJob()), static_cast<CParseJob*>(entry->GetTextJob())}) {
        if (!job) continue;
        const bool open = !IsDone(job);
        job->Release();
        if (open) return true;
    }
    return false;
}

CGrobButton* CWaitParseDlg::GetButton(int32_t id) const
{
    if (id == kContinueId) return m_buttons[0].get();
    if (id == kAbortId) return m_buttons[1].get();
    return nullptr;
}

void CWaitParseDlg::OnCreate()
{
    CWndBase::OnCreate();
    SetCaption("Wait for parse");
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kWaitParseTemplate);
    const int32_t labelIds[2] = {kMessageId, kProgressCaptionId};
    for (int i = 0; i < 2; ++i) {
        m_labels[i] = std::make_unique<CGrobLabel>(&root);
        DlgRes_PlaceGrob(labelIds[i], &root, row, m_labels[i].get());
        m_labels[i]->RemoveFrame();
    }
    m_labels[0]->SetWordBreak();
    m_labels[0]->SetText(m_message);
    m_progress = std::make_unique<CGrobProgress>(&root, false, false, false);
    DlgRes_PlaceGrob(kProgressId, &root, row, m_progress.get());
    const int32_t buttonIds[2] = {kContinueId, kAbortId};
    const char16_t* texts[2] = {u"Continue", u"Abort"};
    for (int i = 0; i < 2; ++i) {
        m_buttons[i] = std::make_unique<CGrobButton>(&root, this);
        DlgRes_PlaceGrob(buttonIds[i], &root, row, m_buttons[i].get());
        m_buttons[i]->SetText(CStr(texts[i]));
        m_buttons[i]->SetCentreText(true);
    }
    m_ticker = std::make_unique<CTicker>(&root, *this);
    // The first check needs the bar built above, and it closes the dialog at once if the files
    // finished since the constructor ran.
    CheckProgress();
}

void CWaitParseDlg::CheckProgress()
{
    // The share of files still watched is summed afresh at each check, while m_finished keeps that
    // of files already dropped, so an entry's part stays in the bar after it leaves the list.
    float partial = 0.0f;
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        bool done = true;
        float sum = 0.0f;
        for (CParseJob* job : it->jobs) {
            if (IsDone(job)) sum += 100.0f;
            else {
                done = false;
                sum += std::clamp(job->GetProgress(), 0.0f, 100.0f);
            }
        }
        // A file with its audio and video done stays listed while its image or text job is open,
        // so the bar can read 100 with the dialog still waiting.
        if (done && OtherJobsOpen(it->entry)) done = false;
        if (done) {
            m_finished += 100.0f * float(it->jobs.size());
            for (CParseJob* job : it->jobs) job->Release();
            it->entry->Release();
            it = m_watched.erase(it);
        } else {
            partial += sum;
            ++it;
        }
    }
    // With a total of 300, one finished job and two at 50 and 20 give (100 + 70) / 300, about 57
    // percent. The total is 0 when just image or text jobs are open; the bar then shows 100
    // instead of dividing by zero.
    m_percent = m_total > 0.0f ? std::min(100.0f, (m_finished + partial) / m_total * 100.0f) : 100.0f;
    if (m_progress) m_progress->SetPercent(m_percent, 0);
    if (m_watched.empty() && GetWindow()) Close(1);
}

void CWaitParseDlg::OnButtonClick(CGrobButton* button)
{
    if (button == m_buttons[0].get()) Close(1);
    else if (button == m_buttons[1].get()) Close(0);
}

int32_t WaitParseDlg_Run(const CStrArray& paths, const CStr& message)
{
    CWaitParseDlg dlg(Framework_GetMainWindow(), paths, message);
    if (!dlg.HasPending()) return 1;
    return dlg.DoModal();
}

}  // namespace velmor
