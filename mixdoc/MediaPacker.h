// CMediaPacker: carries the media files of a mix archive. While the archive is written
// each item's media file is packed in place of its path (each distinct file once per
// archive); while it is read the file is unpacked into the target folder, reusing a file
// there that holds the same media, and the item is given the new path.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/Str.h"
#include "foundation/StrArray.h"
#include "platform/post/WindowPost.h"

namespace velmor {

class CBinArchive;

// What the packer needs of its progress dialog. The shell's progress dialog implements
// it; the document model knows no windows.
class CPackProgressDlg {
public:
    virtual ~CPackProgressDlg() = default;
    virtual void SetTitle(const CStr& title) = 0;
    // Empties the texts, the bar and the time estimate.
    virtual void Reset() = 0;
    virtual void SetText(const CStr& text) = 0;
    // A bar of 0 to high bytes and its position in it.
    virtual void SetRange64(int64_t high) = 0;
    virtual void SetPos64(int64_t pos) = 0;
    virtual bool IsCancelled() = 0;
};

// Makes the packer's dialog (full variant, Cancel button, empty title) owned by the
// window; null when there is none to show. The shell connects its maker at start.
using PackProgressDlgMaker = CPackProgressDlg* (*)(WindowId owner);
// Null disconnects: packers then work without a dialog and are never cancelled.
void MediaPacker_SetDlgMaker(PackProgressDlgMaker maker);
// A dialog of the connected maker for other steps of an archive (its check); null
// without one.
std::unique_ptr<CPackProgressDlg> MediaPacker_MakeDialog(WindowId owner);

inline constexpr int32_t kPackCopyBlock = 100000;
// Entries older than this carry a beat grid after the file data.
inline constexpr uint32_t kPackBeatGridVersion = 0x03320047;
// Entries of this version may hold signature names with an old four-character prefix.
inline constexpr uint32_t kPackOldSigNameVersion = 0x0200006C;

class CMediaPacker {
public:
    // owner: the window over which the progress dialog shows; targetFolder: where
    // unpacked files go (empty when writing).
    CMediaPacker(WindowId owner, const CStr& targetFolder);
    virtual ~CMediaPacker();
    CMediaPacker(const CMediaPacker&) = delete;
    CMediaPacker& operator=(const CMediaPacker&) = delete;

    // Writes one packed media entry for the path. A file that cannot be read or signed,
    // or that ends before its length, throws CExcptFile (11 when Cancel was pressed). 1.
    virtual int PackFile(CBinArchive& archive, const CStr& path);
    // Reads one packed media entry and sets path to where its file now lies (empty for
    // an entry without a usable name). A file being written is removed on any failure. 1.
    virtual int UnpackFile(CBinArchive& archive, CStr& path);

    const CStr& GetTargetFolder() const { return m_targetFolder; }
    CPackProgressDlg* GetDialog() const { return m_dialog.get(); }

protected:
    // For packers that stand in for this one in tests of the items: no dialog.
    CMediaPacker() = default;

private:
    void CheckCancel();
    // Where the entry's name goes in the target folder; empty for a name that is not a
    // plain file name.
    CStr TargetPathFor(const CStr& storedName) const;

    CStrArray m_packed;                // media paths packed into this archive so far
    CStr m_targetFolder;
    std::unique_ptr<CPackProgressDlg> m_dialog;
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(kPackCopyBlock);  // the copy buffer
    std::map<CStr, CStr> m_unpacked;  // stored name -> where its file went
};

}  // namespace velmor
