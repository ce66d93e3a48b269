// CImageParseJob: the parse job of a single still picture. It decodes the photo once,
// scales it to at most the working frame's area and keeps it as JPEG in record type 2 of
// the per-media store; playback and the skim then decode only that small picture. The
// job keeps no file of its own in the media cache folder.
#pragma once

#include <cstdint>

#include "analysis/ParseJob.h"
#include "foundation/DaisyChain.h"
#include "shell/picture/PicSize.h"
#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CMediaFile;
class CVideoBuffer;
struct SkimDrawRequest;

// The chain that decodes the skim pictures of image jobs, at the normal thread level.
CThreadDaisyChain& ImageParseJob_GetSkimChain();

class CImageParseJob : public CParseJob, public CDaisyJob {
public:
    // Complete at once when the store holds the picture at the size it would be stored.
    explicit CImageParseJob(const CStr& path);
    ~CImageParseJob() override;

    // Only the progress record: an image job has no progress file.
    void Prepare(const CStr& cacheFolder) override;
    // The whole work in one step: decode, scale, encode, store.
    void Step(double now, uint32_t paused) override;
    // Finalising becomes complete; holders of the media see a change.
    void Finish() override;
    // The skim loader's step.
    void Process(DaisyJobCtx& ctx) override;

    // The stored picture turned by the media's orientation, with a reference; null when
    // the store has none that decodes.
    CVideoBuffer* ReadPicture();
    // Whether the store holds a picture of exactly the stored size.
    bool IsCached();
    // The picture as RGB32, with a reference; null unless complete. size: the display
    // size limited to the working frame's area; displaySize: with orientation.
    CVideoBuffer* GetFrame(PicSize* size, CPointV* displaySize);

    PicSize GetStoredSize();
    bool HasSkim();

private:
    friend void ImageParseJob_DrawSkim(CImageParseJob& job, const SkimDrawRequest& request, CRectV& missing,
                                       bool measure);

    void ReleaseSkim();

    CMediaFile* m_media = nullptr;
    int32_t m_changeSeen = 0;
    bool m_pinned = false;
    bool m_onChain = false;
    PicSize m_storedSize;
    CVideoBuffer* m_skim = nullptr;
    int32_t m_skimRequested = 0;
    double m_skimLastUse = 0.0;
};

// Draws the picture into every cell of a segment. missing: the part to paint again once
// the skim picture is loaded (empty when nothing is missing). measure: nothing is drawn.
void ImageParseJob_DrawSkim(CImageParseJob& job, const SkimDrawRequest& request, CRectV& missing, bool measure);

}  // namespace velmor
