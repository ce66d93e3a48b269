#include "editors/SnipdeckTrackPanel.h"

#include "analysis/MediaLoadCheck.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/StrArray.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/GrobHost.h"

namespace velmor {
namespace {

constexpr int32_t kGradientTop = 92;
constexpr int32_t kGradientBottom = 93;
constexpr double kLeastRange = 0.05;
constexpr double kRangeTolerance = 1e-4;

// A parentless single-clip root for the way between the clipboard and the document.
class Scratch {
public:
    Scratch() : m_root(CSpecTimeline::New(kSpecDocClip)) {}
    ~Scratch()
    {
        if (m_root) m_root->Release();
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    CSpecTimeline* Get() const { return m_root; }

private:
    CSpecTimeline* m_root;
};

}  // namespace

CSnipdeckTrackPanel::CSnipdeckTrackPanel(CGrob* parent, CTimeline* doc, SegPropDlg* owner)
    : CGrob(parent, true), m_doc(doc), m_owner(owner)
{
    m_id.Generate();
}

CSnipdeckTrackPanel::~CSnipdeckTrackPanel() = default;

int32_t CSnipdeckTrackPanel::Copy(bool drag)
{
    Scratch scratch;
    CSpecTimeline* copy = scratch.Get();
    if (!copy) return 0;
    double start, end;
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        copy->CopyFrom(m_doc);
        start = m_doc->GetPlayStart(false);
        end = m_doc->GetPlayEnd(false);
    }
    // A lane joins a root with a selection flagged outside it, and the crop would drop it:
    // the clip has no range box, every lane of it is in.
    for (int32_t i = 0; i < copy->GetLaneCount(); ++i) copy->GetLaneAt(i)->SetOutsideSelection(0);
    // The play range tried first: the selection, else the loop, else the whole clip.
    if (end - start >= kLeastRange - kRangeTolerance) copy->CropToRange(start, end, true);
    if (copy->IsEmpty()) return 0;
    return Clipboard_CopyObject(copy, m_id, drag) ? 1 : 0;
}

int32_t CSnipdeckTrackPanel::Paste(const ClipOffer* data)
{
    CGrobHostWindow* host = GetWindow();
    const WindowId window = host ? host->GetWindowId() : WindowId(0);
    auto refuse = [&](const CStr& path) {
        const MediaLoadFault fault = MediaLoad_Check(path);
        AppMessageBox(window, MediaLoad_FaultText(path, fault == MediaLoadFault::None ? MediaLoadFault::Damaged : fault),
                      kMbOk | kMbIconWarning);
        return 0;
    };
    if (!Clipboard_CanPasteToMix(data)) {
        // Files of types no loader reads: the first is named.
        CStrArray files;
        if (Clipboard_GetFileList(data, files) && !files.IsEmpty()) return refuse(files[0]);
        return 0;
    }
    // The data is read into scratch roots before the document is locked: a message about
    // it never holds up the playback threads.
    Scratch dropped, clip;
    if (!dropped.Get() || !clip.Get()) return 0;
    CUniqueId source;
    CStrArray paths;
    // A clipboard that cannot be read says so itself.
    if (!Clipboard_GetData(source, dropped.Get(), data, paths, false)) return 0;
    // A clip dragged out of this panel and dropped back is not taken again.
    if (data && source.Equals(m_id)) return 0;
    if (!paths.IsEmpty()) {
        // Checked first: the load empties the root before it fails.
        if (MediaLoad_Check(paths[0]) != MediaLoadFault::None) return refuse(paths[0]);
        if (!dropped.Get()->DropFiles(m_id, data)) return refuse(paths[0]);
    }
    clip.Get()->LoadClipFromMix(dropped.Get());
    if (!clip.Get()->HasAudioItems() && !clip.Get()->HasPictureItems()) return 0;
    {
        // The playback threads see the old clip or the new one, never half of either.
        CSpecLock lock(kSpecLockBoth, m_doc);
        const bool playing = m_doc->IsPlaying() != 0;
        m_doc->Stop();
        m_doc->CopyFrom(clip.Get());
        if (playing) m_doc->Play();
    }
    SetFocus();
    return 1;
}

int32_t CSnipdeckTrackPanel::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    chunk.End();
    return 1;
}

}  // namespace velmor

namespace velmor {

void CSnipdeckTrackPanel::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (meet.IntersectionOf(GetRect(), clip))
        Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(kGradientTop), GIDX_GetColour(kGradientBottom),
                          kGradientVertical);
}

}  // namespace velmor
