/*
 * Keeps one atomic function pointer per editor. Each open call loads its pointer once into a
 * local, so the null test and the call use the same value even if another thread stores a
 * different hook in between.
 */
#include "editors/open/EditorsOpen.h"

#include <atomic>

namespace velmor {
namespace {

std::atomic<SegPropDlgOpenHook> g_segProp{nullptr};
std::atomic<TextEditOpenHook> g_textEdit{nullptr};

}  // namespace

void SegPropDlg_SetHook(SegPropDlgOpenHook hook) { g_segProp.store(hook); }

bool SegPropDlg_Open(CSpecTimeline* document, CSpecTrack* item, WindowId host, double time)
{
    const SegPropDlgOpenHook hook = g_segProp.load();
    return hook && document && item && hook(document, item, host, time);
}

void TextEdit_SetHook(TextEditOpenHook hook) { g_textEdit.store(hook); }

bool TextEdit_Open(CSpecTimeline* mix, CSpecTrack* text, int32_t flags, int32_t targetSize, WindowId host)
{
    const TextEditOpenHook hook = g_textEdit.load();
    return hook && mix && text && hook(mix, text, flags, targetSize, host);
}

}  // namespace velmor
