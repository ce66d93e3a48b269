// CMissingFilesDlg: the modal dialog over a loaded mix whose segments use media files
// that cannot be found (template 15273). One file at a time, the user searches for it,
// points at a replacement or removes its segments; the relocations reach the mix once
// nothing is missing. MissingFilesDlg_Run is what the engine's load check calls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/GrowArray.h"
#include "foundation/Str.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CGrobButton;
class CGrobDivider;
class CGrobLabel;
class CSpecTimeline;
class CSpecTrack;

inline constexpr int32_t kMissingFilesTemplate = 15273;
inline constexpr int32_t kMissingFilesIcon = 244;

class CMissingFilesDlg : public CWndBase, public CGrobButtonListener {
public:
    static constexpr int32_t kExplanationId = 343;
    static constexpr int32_t kFileNameCaptionId = 349;
    static constexpr int32_t kFileNameId = 355;
    static constexpr int32_t kFolderCaptionId = 353;
    static constexpr int32_t kFolderId = 359;
    static constexpr int32_t kSearchId = 320;
    static constexpr int32_t kLocateId = 328;
    static constexpr int32_t kRemoveFileId = 336;
    static constexpr int32_t kRemoveAllId = 351;
    static constexpr int32_t kCancelId = 2;
    static constexpr int32_t kDividerIds[2] = {332, 345};

    // Collects the missing segments of root at once; the mix name goes into the title.
    CMissingFilesDlg(CSpecTimeline* root, const CStr& mixName, WindowId owner);
    ~CMissingFilesDlg() override;

    bool HasMissingFiles() const { return !m_missing.IsEmpty(); }
    // Entries, not distinct files: two segments of one file count twice.
    int32_t GetMissingCount() const { return m_missing.GetCount(); }
    CSpecTrack* GetMissing(int32_t index) const { return m_missing[index]; }
    int32_t GetRelocationCount() const { return int32_t(m_relocations.size()); }
    const CStr& GetTitle() const { return m_title; }
    // The control of a template id; null before the window is made.
    CGrobButton* GetButton(int32_t id) const;
    CGrobLabel* GetLabel(int32_t id) const;

protected:
    void OnCreate() override;
    void OnButtonClick(CGrobButton* button) override;

private:
    struct Relocation {
        CSpecTrack* item;
        CStr path;
    };

    void CollectMissing();
    void Refresh();
    void MapFile(const CStr& oldPath, const CStr& newPath);
    void ApplyRelocations();
    void SearchForFile();
    void LocateFile();
    void RemoveFile();
    void RemoveAllFiles();

    CSpecTimeline* m_root;
    CStr m_mixName;
    CStr m_title;
    CGrowArray<CSpecTrack*> m_missing;
    std::vector<Relocation> m_relocations;
    // Files offered in one mapping and the files nested into it: each is asked about once.
    std::vector<CStr> m_offered;
    int32_t m_mapDepth = 0;
    std::unique_ptr<CGrobLabel> m_labels[5];
    std::unique_ptr<CGrobButton> m_buttons[5];
    std::unique_ptr<CGrobDivider> m_dividers[2];
};

// The load check's question over a loaded mix: listed tells whether any file was
// missing; the result is the dialog's (0 = cancelled), 1 when nothing was missing.
int MissingFilesDlg_Run(CSpecTimeline* root, const CStr& mixFileName, int32_t* listed);

}  // namespace velmor
