// CVideoParseJob: the parse job of a moving video, or of a still file with several
// frames. It decodes every frame once, scales it to the working frame size and appends
// it as JPEG to the proxy file (".~pfd"), then writes the summary (".~vskm") with the
// frames' offsets and times. Complete, it serves frames from the proxy file and draws
// the segment's skim from small copies that its skim loader decodes in the background.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/ParseJob.h"
#include "analysis/SkimTable.h"
#include "analysis/VideoCache.h"
#include "foundation/DaisyChain.h"
#include "shell/picture/PicSize.h"
#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CAsyncFile;
class CImageSource;
class CMediaFile;
class CMediaReader;
class CVideoBuffer;
struct SkimDrawRequest;

// The chain that decodes skim pictures of video jobs, at the normal thread level.
CThreadDaisyChain& VideoParseJob_GetSkimChain();

class CVideoParseJob : public CParseJob, public CDaisyJob {
public:
    // The cache files lie in cacheFolder, named for the working frame size. A media file
    // parsed earlier (by this or another running program) is complete at once. Without
    // a media record or a folder the job has no cache files and stays pending.
    CVideoParseJob(const CStr& path, const CStr& cacheFolder);
    ~CVideoParseJob() override;

    // Opens the progress file; when this program owns the work, opens the source and the
    // proxy writer.
    void Prepare(const CStr& cacheFolder) override;
    // Decodes, scales, encodes and writes one frame.
    void Step(double now, uint32_t paused) override;
    // Closes the proxy file, writes the summary and loads it back; a Finish without a
    // usable cache deletes both files and leaves the job failed, to be tried again.
    void Finish() override;
    // The skim loader's step.
    void Process(DaisyJobCtx& ctx) override;

    // Validates and opens the cache files: complete when usable, else pending.
    bool LoadCache();
    // The frame showing at time t (seconds).
    int32_t FrameIndexAt(double t);
    // A new RGB32 frame of the proxy size turned by the media's orientation (of the skim
    // size with skim), with a reference; null for an index outside the frames or a frame
    // that does not decode.
    CVideoBuffer* DecodeFrame(int32_t index, bool skim);
    // The frame for the time, with a reference; null unless complete. displaySize: the
    // media's display size with orientation; size: the stored size, turned as well.
    CVideoBuffer* GetFrame(double t, CPointV* displaySize, PicSize* size);
    // The loaded skim picture of a frame (its use refreshed), valid while the caller holds
    // the job's lock; null when not loaded, and then it is queued for the loader.
    CVideoBuffer* GetSkimFrame(int32_t index);
    // Draws the skim into a segment. missing: the part to paint again once the skim
    // pictures still missing are loaded (empty when none). measure: nothing is drawn.
    void DrawSkim(const SkimDrawRequest& request, CRectV& missing, bool measure);

    void UpdateSkimSize();
    void ReleaseSkims();
    void AllocSkims();

    const CStr& GetSummaryPath() const { return m_summaryPath; }
    const CStr& GetProxyPath() const { return m_proxyPath; }
    CPointV GetSkimSize();
    PicSize GetProxySize();
    int32_t GetAlphaFlag();
    std::vector<VideoIndexEntry> GetIndex();
    // Skim pictures loaded now.
    int32_t GetLoadedSkimCount();

private:
    bool ResolveMedia(const CStr& cacheFolder);
    void CloseProxyReader();
    void DeleteSource();
    bool WriteSummary();
    void DeleteCacheFiles();
    // Reads and decodes one frame: of the proxy size, unturned.
    CVideoBuffer* ReadProxyFrame(const VideoIndexEntry& entry);

    CMediaFile* m_media = nullptr;
    int32_t m_changeSeen = 0;
    CStr m_summaryPath;
    CStr m_proxyPath;
    bool m_onChain = false;

    std::unique_ptr<CMediaReader> m_reader;  // while parsing a moving video
    std::unique_ptr<CImageSource> m_image;   // while parsing a still with several frames
    std::unique_ptr<CAsyncFile> m_writer;    // while parsing
    int m_proxyFd = -1;                      // while complete

    PicSize m_proxySize;
    CPointV m_skimSize{0, 0};
    std::vector<VideoIndexEntry> m_index;
    // While parsing the encoder's output, while complete the read buffer: never of a fixed
    // size, which a small or noisy frame could exceed.
    std::vector<uint8_t> m_frameBytes;
    int32_t m_largest = 0;
    int32_t m_alpha = 0;

    CSkimTable m_skims;
};

}  // namespace velmor
