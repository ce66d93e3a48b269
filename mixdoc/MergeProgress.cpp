#include "mixdoc/MergeProgress.h"

namespace velmor {
namespace {

void Step(MergeProgress* progress, int32_t MergeProgress::*count)
{
    if (!progress || progress->*count <= 0) return;
    --(progress->*count);
    if (progress->dialog) progress->dialog->SetPos(progress->dialog->GetPos() + 1);
}

}  // namespace

void MergeProgress_StepLane(MergeProgress* progress) { Step(progress, &MergeProgress::lanes); }

void MergeProgress_StepItem(MergeProgress* progress) { Step(progress, &MergeProgress::items); }

void MergeProgress_StepEffect(MergeProgress* progress) { Step(progress, &MergeProgress::effects); }

bool MergeProgress_IsCancelled(MergeProgress* progress)
{
    return progress && progress->dialog && !progress->dialog->IsClosing() && progress->dialog->IsCancelled();
}

void MergeProgress_Free(MergeProgress* progress)
{
    if (!progress) return;
    delete progress->dialog;
    progress->dialog = nullptr;
}

}  // namespace velmor
