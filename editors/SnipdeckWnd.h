// CSnipdeckWnd: the clip-editing window of one Snipdeck tab. It owns a single-clip
// document, loads a dropped or pasted media file into it and shows the clip's path.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "foundation/UniqueId.h"
#include "toolkit/Grob.h"

namespace velmor {

class CTimeline;
class ClipOffer;

class CSnipdeckWnd : public CGrob {
public:
    // An empty clip document without player threads. Throws std::bad_alloc when the
    // document cannot be made.
    explicit CSnipdeckWnd(CGrob* parent);
    ~CSnipdeckWnd() override;

    CTimeline* GetDocument() const { return m_doc; }
    // The document becomes a single clip of the file; 0 when it cannot be loaded.
    int32_t LoadMedia(const CStr& path);
    // The document's mixer or compositor runs.
    bool IsRunning() const;
    void Stop();

    // One chunk holding the clip's media path (empty for an empty document); loading
    // reloads that file. Short reads and writes throw CExcptFile 7 and 8.
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    // Takes a drag that offers media files; the drop loads the first of them.
    CGrob* OnDragOver(CGrobDragEvent& event) override;
    // 40004: the first media file on the clipboard is loaded.
    void OnChildNotify(CGrob* sender, int32_t code, int32_t param) override;

    static constexpr int32_t kCmdPaste = 40004;

private:
    // The first media file of a drop, or of the clipboard when data is null, becomes the
    // clip; a file that cannot be loaded is named in a message and changes nothing.
    int32_t LoadOffered(const ClipOffer* data);

    CTimeline* m_doc = nullptr;
    CUniqueId m_id;  // a drop that came from this window is not taken back
};

}  // namespace velmor
