/*
 * Forwards each question to a runner connected at start, held in an atomic pointer that is loaded
 * once per call.
 */
#include "mixdoc/PasteDialogs.h"

#include <atomic>

namespace velmor {

namespace {
std::atomic<SpecWaitParseRunner> g_waitParse{nullptr};
std::atomic<SpecPasteFilesRunner> g_pasteFiles{nullptr};
}  // namespace

void PasteDialogs_Connect(SpecWaitParseRunner waitParse, SpecPasteFilesRunner pasteFiles)
{
    g_waitParse.store(waitParse);
    g_pasteFiles.store(pasteFiles);
}

int32_t PasteDialogs_WaitParse(const CStrArray& paths, const CStr& message)
{
    SpecWaitParseRunner run = g_waitParse.load();
    // Without a runner the answer is 1, meaning go on, and the list keeps its settings.
    return run ? run(paths, message) : 1;
}

int32_t PasteDialogs_PasteFiles(SpecFileList& list)
{
    SpecPasteFilesRunner run = g_pasteFiles.load();
    return run ? run(list) : 1;
}

}  // namespace velmor
