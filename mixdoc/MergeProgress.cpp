/*
 * Keeps three counts of remaining work and mirrors them on the bar of an optional dialog. Init
 * counts the root's units, opens the dialog and sets the range; each step then lowers one count
 * and moves the bar, while CheckCancel turns a press on Cancel into an exception. On loading,
 * Serialize replaces the counts with the file's and restarts the bar, so it belongs before the
 * first step.
 */
#include "mixdoc/MergeProgress.h"

#include <algorithm>
#include <atomic>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeline.h"

namespace velmor {
namespace {

std::atomic<MergeProgressDlgMaker> g_maker{nullptr};

void Step(MergeProgress* progress, int32_t MergeProgress::*count)
{
    // A count of 2 allows two steps; a third moves neither count nor bar. Negative counts stop
    // here too, matching Total, which takes them as 0.
    if (!progress || progress->*count <= 0) return;
    --(progress->*count);
    if (progress->dialog) progress->dialog->SetBarPos(progress->dialog->GetBarPos() + 1);
}

// The bar counts every unit; counts read from a file may be anything.
int32_t Total(const MergeProgress& progress)
{
    // Summed in 64 bits because three int32 counts can overflow: 2000000000, 2000000000 and -5
    // give 4000000000, which is then cut to 2147483647.
    int64_t sum = int64_t(std::max(progress.lanes, 0)) + std::max(progress.items, 0) + std::max(progress.effects, 0);
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

void RestartBar(MergeProgress* progress)
{
    CMergeProgressDlg* dialog = progress->dialog;
    if (!dialog || dialog->IsClosing()) return;
    dialog->SetBarRange(0, Total(*progress));
    dialog->SetBarPos(0);
}

}  // namespace

void MergeProgress_SetDlgMaker(MergeProgressDlgMaker maker) { g_maker.store(maker); }

void MergeProgress_Count(const CSpecTimeline* root, MergeProgress* progress)
{
    progress->lanes = progress->items = progress->effects = 0;
    if (!root) return;
    progress->lanes = root->GetLaneCount();
    for (int32_t i = 0; i < root->GetLaneCount(); ++i) {
        const CSpecLane* lane = root->GetLaneAt(i);
        progress->items += lane->GetItemCount();
        progress->effects += lane->GetEffectCount();
    }
}

CMergeProgressDlg* MergeProgress_OpenDlg()
{
    // Loaded once into a local, so a disconnect on another thread between test and call cannot
    // leave a null pointer to call.
    MergeProgressDlgMaker maker = g_maker.load();
    return maker ? maker(CStr(kMergeProgressTitle)) : nullptr;
}

void MergeProgress_Init(const CSpecTimeline* root, const CStr& text, MergeProgress* progress)
{
    // A reused record still owns its earlier dialog, which would leak when the pointer is
    // overwritten below.
    MergeProgress_Free(progress);
    MergeProgress_Count(root, progress);
    MergeProgressDlgMaker maker = g_maker.load();
    progress->dialog = maker ? maker(CStr(kMergeProgressTitle)) : nullptr;
    if (progress->dialog) progress->dialog->SetText(text);
    RestartBar(progress);
}

void MergeProgress_InitBody(const CSpecTimeline* root, const CBinArchive& archive, const CStr& name,
                            MergeProgress* progress)
{
    CStr text(archive.IsStoring() ? u"Saving " : u"Loading ");
    text += name;
    MergeProgress_Init(root, text, progress);
}

void MergeProgress_Serialize(CBinArchive& archive, MergeProgress* progress)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(progress->lanes);
        archive.WriteInt(progress->items);
        archive.WriteInt(progress->effects);
    } else {
        progress->lanes = archive.ReadInt();
        progress->items = archive.ReadInt();
        progress->effects = archive.ReadInt();
        RestartBar(progress);
    }
    chunk.End();
}

void MergeProgress_StepLane(MergeProgress* progress) { Step(progress, &MergeProgress::lanes); }

void MergeProgress_StepItem(MergeProgress* progress) { Step(progress, &MergeProgress::items); }

void MergeProgress_StepEffect(MergeProgress* progress) { Step(progress, &MergeProgress::effects); }

bool MergeProgress_IsCancelled(MergeProgress* progress)
{
    // IsClosing is asked first, so a press on Cancel no longer counts once the dialog is going
    // away.
    return progress && progress->dialog && !progress->dialog->IsClosing() && progress->dialog->IsCancelled();
}

void MergeProgress_CheckCancel(MergeProgress* progress)
{
    if (MergeProgress_IsCancelled(progress)) throw CExcptFile(kFileLoadCancelled);
}

void MergeProgress_Free(MergeProgress* progress)
{
    if (!progress) return;
    delete progress->dialog;
    // Cleared so that a second call, such as the scope's destructor after an explicit free,
    // deletes nothing.
    progress->dialog = nullptr;
}

}  // namespace velmor
