// CDirViewItem: one row's item of a directory view: the file's path and kind, and the
// media record and thumbnail the view's worker loads for it. Every field is read and
// written under the item's own lock; a view's lock, when both are needed, comes first.
#pragma once

#include <cstdint>

#include "foundation/CritSection.h"
#include "foundation/FilePath.h"
#include "foundation/RefObject.h"
#include "foundation/Str.h"

namespace velmor {

class CMediaFile;
class CParseEntry;
class CVideoBuffer;

// Kinds of an item (the media table's kinds).
inline constexpr int32_t kDirItemUnknown = -1;
inline constexpr int32_t kDirItemAudio = 0;
inline constexpr int32_t kDirItemVideo = 1;
inline constexpr int32_t kDirItemStill = 2;

class CDirViewItem : public CRefObject {
public:
    CDirViewItem(int32_t kind, const CFilePathPtr& path, const CStr& typeText);
    ~CDirViewItem() override;
    CDirViewItem(const CDirViewItem&) = delete;
    CDirViewItem& operator=(const CDirViewItem&) = delete;

    CCritSection& GetLock() { return m_lock; }

    CFilePathPtr GetPath();
    CStr GetTypeText();
    int32_t GetKind();
    bool IsThumbnailUnavailable();
    // The sort keys, fixed when the item is made: the last name and the file title (the
    // last name without extension) in lower case, so that comparing them unit by unit
    // ignores case; and whether the title is digits only.
    const CStr& GetNameKey() const { return m_nameKey; }
    const CStr& GetTitleKey() const { return m_titleKey; }
    bool HasNumericTitle() const { return m_numericTitle; }
    // The generation of the last load.
    int32_t GetGeneration();
    // Each with a reference for the caller; null when none.
    CMediaFile* GetMediaFile();
    CVideoBuffer* GetThumbnail();
    bool HasAnalysisEntry();
    // The view's row of the item; the view owns what it points to.
    void* GetRow();
    void SetRow(void* row);
    int64_t GetTimeValue();
    void SetTimeValue(int64_t value);

    // Stores the record (a reference) when it is not the one held; a short audio-only
    // file without a detected tempo gets an analysis entry so that its tempo gets known.
    // 0 for a folder, else 1.
    int SetMediaFile(CMediaFile* media);
    // Drops a thumbnail of another generation and an analysis entry that has finished;
    // true when the media record went away (the item is reset) or changed since stored.
    bool IsStale(int32_t generation);
    // Stores the generation; whether the media record is present, and in thumbnailDone
    // whether the thumbnail is present or marked unavailable.
    bool BeginWork(int32_t generation, bool& thumbnailDone);
    // Replaces the thumbnail (picture may be null) and stores the generation and mark.
    void SetThumbnail(int32_t generation, CVideoBuffer* picture, bool unavailable);
    // Everything loaded goes, so that it is all loaded again.
    void Reset();
    // From the path's attributes, read once when the item is made (on the worker's
    // thread), so that sorting and painting never wait on the file system.
    bool IsFolder() const { return m_folder; }
    bool IsFile() const { return m_file; }

private:
    void SetGenerationLocked(int32_t generation);
    void ResetLocked();

    CCritSection m_lock;
    CFilePathPtr m_path;
    const bool m_folder, m_file;
    CStr m_nameKey, m_titleKey;
    const bool m_numericTitle;
    CStr m_typeText;
    CMediaFile* m_media = nullptr;
    int32_t m_mediaStamp = -1;
    // Bits 0-2 the kind (signed), 3 thumbnail unavailable, 5-20 the generation of the
    // last load.
    uint32_t m_flags = 0;
    CVideoBuffer* m_thumbnail = nullptr;
    CParseEntry* m_analysis = nullptr;
    void* m_row = nullptr;
    int64_t m_timeValue = 0;
};

}  // namespace velmor
