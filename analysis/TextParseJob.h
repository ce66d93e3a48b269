// CTextParseJob and its CTextDescription: the parse job that renders a text item of a
// mix into pictures, and what the item tells it of the text: which formatted text, at
// what frame size, in which part of the frame and how it moves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/ParseJob.h"
#include "analysis/SkimTable.h"
#include "analysis/TextContent.h"
#include "foundation/DaisyChain.h"
#include "foundation/Str.h"
#include "platform/fs/fileio/FileIo.h"
#include "shell/picture/PicSize.h"
#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"
#include "foundation/UniqueId.h"

namespace velmor {

class CTextFrameSource;
class CVideoBuffer;
struct SkimDrawRequest;

struct CTextDescription {
    CTextDescription() = default;
    CTextDescription(const CTextDescription& other) { *this = other; }
    CTextDescription& operator=(const CTextDescription& other)
    {
        if (other.content) other.content->AddRef();
        if (content) content->Release();
        content = other.content;
        textValue = other.textValue;
        textId = other.textId;
        frameWidth = other.frameWidth;
        frameHeight = other.frameHeight;
        for (int i = 0; i < 4; ++i) area[i] = other.area[i];
        mode = other.mode;
        doNotKeep = other.doNotKeep;
        objectId = other.objectId;
        return *this;
    }
    ~CTextDescription()
    {
        if (content) content->Release();
    }

    CTextContent* content = nullptr;  // a reference held; where the text is loaded from
    uint32_t textValue = 0;  // with textId, the key of the formatted text in the document's store
    uint64_t textId = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    float area[4] = {};      // the part of the frame the text occupies, as fractions
    int32_t mode = 0;        // 2 roll, 1 crawl, other values still
    int32_t doNotKeep = 0;   // a preview: never shared, never cached
    CUniqueId objectId;
};

// The chain that decodes skim pages of text jobs.
CThreadDaisyChain& TextParseJob_GetSkimChain();

// Where one page's JPEG lies in the page file; offset and size -1 when not stored.
struct TextPageEntry {
    int64_t offset = -1;
    int32_t size = -1;
};

// The page summary (".~tskm") as stored: this program's version, the page file it
// describes, that file's write time, the extent and the page table.
struct TextSummary {
    uint32_t version = 0;
    CStr dataPath;
    FileTime dataTime = 0;
    CPointV extent{0, 0};
    std::vector<TextPageEntry> pages;
};
std::vector<uint8_t> TextSummary_Build(const TextSummary& summary);
// False for a damaged summary or a page count the bytes cannot hold. Entries that do not
// fit a page file of dataBytes or a page of pageBytes come back "not stored".
bool TextSummary_Parse(const uint8_t* data, size_t size, int64_t dataBytes, int64_t pageBytes, TextSummary& summary);

class CTextParseJob : public CParseJob, public CDaisyJob {
public:
    // Complete at once when the cache files of this text are current, or for a text that
    // is never kept (its files are made anew and deleted with the job).
    explicit CTextParseJob(const CTextDescription& description);
    ~CTextParseJob() override;

    const CTextDescription& GetDescription() const { return m_description; }

    void Prepare(const CStr& cacheFolder) override;
    // Renders and stores the next page.
    void Step(double now, uint32_t paused) override;
    void Finish() override;
    void Process(DaisyJobCtx& ctx) override;

    // "%x_%x_%x": the identifier's upper and lower halves, then the value.
    static CStr ContentIdText(const CTextDescription& description);

    bool LoadCache();
    bool Reset();
    void SaveCache();
    void EnsureSource();
    // The stored page decoded at the pre-render size, with a reference; null when not
    // stored or unreadable.
    CVideoBuffer* ReadPage(int32_t index);
    bool StorePage(const CVideoBuffer& page, int32_t index);
    // The page, read or else rendered and stored; with skim fitted into 100 × 100.
    CVideoBuffer* GetPage(int32_t index, bool skim);
    // The picture at time t of a text lasting duration seconds, with a reference; null
    // unless complete.
    CVideoBuffer* GetFrame(CPointV* frameSize, PicSize* preSize, double t, double duration);
    // A loaded skim page with a reference for the caller; null (and queued) otherwise.
    CVideoBuffer* GetSkimPage(int32_t index);
    CVideoBuffer* GetSkimFrameAt(double t, double duration);
    void DrawSkim(const SkimDrawRequest& request, CRectV& missing, bool measure);
    // A skim cell's label: the roll's position at time t in frame heights, from "1.0".
    CStr SkimLabel(double t, double duration);

    const CStr& GetDataPath() const { return m_dataPath; }
    const CStr& GetSummaryPath() const { return m_summaryPath; }
    PicSize GetPreSize() const { return m_preSize; }
    int32_t GetPageCount();
    CPointV GetExtent();
    std::vector<TextPageEntry> GetPageTable();

private:
    void Report(int32_t state, float progress);
    void CloseData();
    // Pages k and k + 1 (null past the last) for playback, kept decoded between calls so
    // that a page is decoded once while it scrolls by; with references.
    void TakePair(int32_t k, CVideoBuffer*& a, CVideoBuffer*& b);
    void DropPair();

    CTextDescription m_description;
    CStr m_folder;
    CStr m_dataPath;
    CStr m_summaryPath;
    int m_dataFd = -1;
    std::unique_ptr<CTextFrameSource> m_source;
    PicSize m_preSize;
    CPointV m_extent{0, 0};
    std::vector<TextPageEntry> m_pages;
    CSkimTable m_skims;
    int32_t m_rendered = 0;
    bool m_onChain = false;
    CVideoBuffer* m_pair[2] = {};
    int32_t m_pairIndex[2] = {-1, -1};
};

}  // namespace velmor
