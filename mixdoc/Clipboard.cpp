/*
 * Builds and parses the byte blocks that carry mix content and file lists, and decides what may be
 * pasted. The copy functions fill a block, append the source trailer and pass a CClipDataObject to
 * Place, which sets the clipboard or runs a drag. Reading goes through Fetch, which prefers the
 * given data object over the clipboard, and on to LoadPayload or ReadFileList. A trailer has no
 * fixed position, so it can be read only once the payload before it has been parsed. The code
 * keeps no state between calls.
 */
#include "mixdoc/Clipboard.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "browser/drivemon/DriveMon.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Exceptions.h"
#include "foundation/ShellFileOps.h"
#include "media/FileTypes.h"
#include "mixdoc/ClipDataObject.h"
#include "mixdoc/SpecTimeline.h"
#include "platform/clipboard/ClipDrag.h"

namespace velmor {
namespace {

constexpr int64_t kArchiveStartSize = 10000;
// The unwritten tail of a file-list block, beyond header, list and trailer.
constexpr size_t kFileListSlack = 8;
// A longer path is no path of any file system: the list is malformed.
constexpr size_t kMaxPathUnits = 32767;

constexpr const char16_t* kSaveError = u"An error occured saving data to the clipboard.";
constexpr const char16_t* kReadError = u"An error occured while retrieving data from the clipboard.";

void ShowError(const char16_t* text) { AppMessageBox(0, CStr(text), kMbOk | kMbIconError); }

// Written byte by byte, so the layout does not depend on the machine: 0x1234 becomes 34 12.
void PutLE16(std::string& out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void PutLE32(std::string& out, uint32_t v)
{
    PutLE16(out, uint16_t(v & 0xFFFF));
    PutLE16(out, uint16_t(v >> 16));
}

// The caller has checked that the bytes lie within the block.
uint16_t GetLE16(std::string_view block, size_t at)
{
    return uint16_t(uint8_t(block[at]) | uint8_t(block[at + 1]) << 8);
}

// Needs four bytes from at within the block; the low half comes first, matching PutLE32.
uint32_t GetLE32(std::string_view block, size_t at) { return GetLE16(block, at) | uint32_t(GetLE16(block, at + 2)) << 16; }

// Four bytes of magic and five words of four bytes make the 24 of kClipTrailerSize; a change here
// must be matched there and in ReadTrailer.
void AppendTrailer(std::string& block, const CUniqueId& source)
{
    PutLE32(block, kChunkMagic);
    for (uint32_t word : source.m_words) PutLE32(block, word);
}

// Data from another program carries no trailer: the source stays as it was.
void ReadTrailer(std::string_view block, size_t payloadEnd, CUniqueId& source)
{
    // The first test keeps the unsigned subtraction from wrapping. Bytes beyond the trailer are
    // allowed, as a file list ends in slack.
    if (payloadEnd > block.size() || block.size() - payloadEnd < kClipTrailerSize) return;
    if (GetLE32(block, payloadEnd) != kChunkMagic) return;
    // The words lie at payloadEnd + 4, 8, 12, 16 and 20, so the last ends exactly at
    // kClipTrailerSize.
    for (size_t i = 0; i < 5; ++i) source.m_words[i] = GetLE32(block, payloadEnd + 4 + 4 * i);
}

// One path of 3 units gives 20 header bytes, 8 for the path and its NUL, 2 for the closing NUL, 24
// of trailer and 8 of slack: 62, which is 54 + 2 x (3 + 1).
std::string BuildFileList(const CStrArray& paths, const CUniqueId& source)
{
    size_t units = 0;
    for (const CStr& path : paths) units += size_t(path.GetLength()) + 1;
    std::string block;
    // This sum is the final size of the block, so the appends below need no reallocation.
    block.reserve(kClipFileListHeaderSize + 2 + kClipTrailerSize + kFileListSlack + 2 * units);
    PutLE32(block, uint32_t(kClipFileListHeaderSize));  // offset of the list
    PutLE32(block, 0);                                  // point
    PutLE32(block, 0);
    PutLE32(block, 1);                                  // non-client
    PutLE32(block, 1);                                  // wide
    for (const CStr& path : paths) {
        for (int i = 0; i < path.GetLength(); ++i) PutLE16(block, uint16_t(path.GetAt(i)));
        PutLE16(block, 0);
    }
    // ParseFileList reads this lone NUL as an empty path, which is its sign for the end of the
    // list.
    PutLE16(block, 0);
    AppendTrailer(block, source);
    // The block keeps its full size; the tail is zeros, never stray memory.
    block.resize(block.size() + kFileListSlack, '\0');
    return block;
}

// The paths of a file-list block and the offset just past its closing NUL. False for a
// block that is not a complete list of wide paths.
bool ParseFileList(std::string_view block, CStrArray& paths, size_t& end)
{
    // The header must be complete before the words at 0 and 16 are read.
    if (block.size() < kClipFileListHeaderSize) return false;
    const uint32_t offset = GetLE32(block, 0);
    // The word at 16 is the wide flag; lists of narrow paths are refused. The list may start later
    // than byte 20, and an offset equal to the block size passes here but fails below for want of
    // a NUL.
    if (GetLE32(block, 16) == 0 || offset < kClipFileListHeaderSize || offset > block.size()) return false;
    std::u16string path;
    size_t at = offset;
    for (;;) {
        path.clear();
        for (;;) {
            // The position never passes the end, so the subtraction cannot wrap. A single leftover
            // byte counts as a cut-off list.
            if (block.size() - at < 2) return false;  // no NUL before the end
            const char16_t unit = char16_t(GetLE16(block, at));
            at += 2;
            if (unit == 0) break;
            // Tested before the unit is added: a path of 32767 units is accepted, one more unit
            // refuses the whole list.
            if (path.size() == kMaxPathUnits) return false;
            path.push_back(unit);
        }
        if (path.empty()) break;
        // Paths added before a defect is met stay in the array, so its content counts only when
        // the result is true.
        paths.Add(CStr(path.data(), int(path.size())));
    }
    end = at;
    return true;
}

// The failures are kept apart because Clipboard_GetData treats an absent list on the clipboard as
// success, but reports one that is malformed or cannot be opened.
enum class ListRead { kCannotOpen, kAbsent, kRead, kMalformed };

// An oversized block reads as an empty one, which no reader takes.
ClipStatus Fetch(const ClipOffer* data, std::string_view mimeType, std::string& bytes)
{
    // A data object yields only kRead or kAbsent here; kCannotOpen can come only from the
    // clipboard.
    const ClipStatus status = data ? (data->GetBytes(mimeType, bytes) ? ClipStatus::kRead : ClipStatus::kAbsent)
                                   : ClipData_Get(mimeType, bytes);
    // Swapping with a temporary gives the memory back, which clear() need not do. A block of
    // exactly the limit still passes.
    if (status == ClipStatus::kRead && bytes.size() > kClipMaxPayloadBytes) std::string().swap(bytes);
    return status;
}

// The offered file list: the program's own with its trailer (which sets source when
// given), else the URI list of other programs.
ListRead ReadFileList(const ClipOffer* data, CStrArray& paths, CUniqueId* source)
{
    std::string bytes;
    ClipStatus status = Fetch(data, kMimeFileList, bytes);
    if (status == ClipStatus::kRead) {
        size_t end = 0;
        // A damaged list in the program's own format ends the read; the URI list is not tried in
        // its place.
        if (!ParseFileList(bytes, paths, end)) return ListRead::kMalformed;
        if (source) ReadTrailer(bytes, end, *source);
        return ListRead::kRead;
    }
    // Only absence leads on to the URI list; a clipboard that cannot be opened is not asked again.
    // This route leaves source unchanged, since a URI list has no trailer.
    if (status == ClipStatus::kAbsent) status = Fetch(data, kMimeUriList, bytes);
    if (status == ClipStatus::kCannotOpen) return ListRead::kCannotOpen;
    if (status == ClipStatus::kAbsent) return ListRead::kAbsent;
    for (const std::string& path : ClipUri_ToPaths(bytes)) paths.Add(CStr(path.c_str()));
    return ListRead::kRead;
}

// Onto the clipboard, or dragged until the drag ends.
bool Place(const CClipDataObject& data, bool drag)
{
    if (!drag) return ClipData_Set(data.GetFormats());
    uint32_t effect = 0;
    // The drop effect goes no further; callers learn only whether the run succeeded.
    return ClipDrag_Run(data.GetFormats(), effect);
}

// The root reads itself from the block; the trailer follows where it stopped.
bool LoadPayload(std::string_view block, CSpecTimeline* root, CUniqueId& source)
{
    try {
        CBinArchive archive;
        archive.OpenMemoryRead(block.data(), block.size());
        root->Serialize(archive);
        // This relies on Serialize reading exactly as many bytes as it wrote: the stream position
        // is then the offset of the trailer. A reader that stops early or late makes the source id
        // go missing.
        ReadTrailer(block, size_t(archive.GetStream()->GetPosition()), source);
        return true;
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
        // A size in the payload that no memory holds: refused like any other damage.
    }
    // What a broken payload left in the root is never pasted.
    root->Reset();
    ShowError(kReadError);
    return false;
}

// A negative type means that the path is no known media file. Folders are tested separately by the
// callers.
bool IsMediaFile(const CStr& path)
{
    CMediaFileType type;
    return type.FromPath(path) >= 0;
}

}  // namespace

int Clipboard_Init() { return 1; }

std::string_view Clipboard_GetFormat(int32_t code)
{
    switch (code) {
    case kClipFormatFiles: return kMimeFileList;
    case kClipFormatText: return kMimeText;
    case kClipFormatMix: return kMimeMixPayload;
    default: return {};
    }
}

bool Clipboard_IsFormatAvailable(int32_t code, const ClipOffer* data)
{
    const std::string_view mimeType = Clipboard_GetFormat(code);
    // An unknown code has an empty MIME type and is never looked up.
    if (mimeType.empty()) return false;
    auto offered = [data](std::string_view type) { return data ? data->HasFormat(type) : ClipData_HasFormat(type); };
    return offered(mimeType) || (code == kClipFormatFiles && offered(kMimeUriList));
}

bool Clipboard_CopyObject(CSpecObject* object, const CUniqueId& source, bool drag)
{
    if (!object) return false;
    std::string block;
    try {
        CBinArchive archive;
        archive.OpenMemoryWrite(kArchiveStartSize);
        object->Serialize(archive);
        if (const uint8_t* bytes = archive.GetBuffer())
            block.assign(reinterpret_cast<const char*>(bytes), size_t(archive.GetLength()));
    } catch (const CExcptFile&) {
        ShowError(kSaveError);
        return false;
    }
    // Placed directly behind the archive's bytes, where LoadPayload looks once the root has read
    // itself.
    AppendTrailer(block, source);
    CClipDataObject data;
    data.Add(kMimeMixPayload, std::move(block));
    if (Place(data, drag)) return true;
    ShowError(kSaveError);
    return false;
}

bool Clipboard_CopyFiles(const CUniqueId& source, const CStrArray& paths, bool drag)
{
    if (paths.IsEmpty()) return false;
    std::vector<std::string> utf8;
    utf8.reserve(size_t(paths.GetCount()));
    for (const CStr& path : paths) utf8.push_back(path.ToUtf8());
    CClipDataObject data;
    // Only this form carries the source id. ReadFileList asks for it first, so a paste between
    // copies of the program keeps the source.
    data.Add(kMimeFileList, BuildFileList(paths, source));
    data.Add(kMimeUriList, ClipUri_FromPaths(utf8));
    if (Place(data, drag)) return true;
    ShowError(kSaveError);
    return false;
}

// The mix payload is checked for presence only and not loaded, so a damaged one still counts as
// pasteable. A folder counts without a look at what it holds.
bool Clipboard_CanPasteToMix(const ClipOffer* data)
{
    if (Clipboard_IsFormatAvailable(kClipFormatMix, data)) return true;
    CStrArray paths;
    if (ReadFileList(data, paths, nullptr) != ListRead::kRead) return false;
    for (const CStr& path : paths)
        if (IsMediaFile(path) || Path_IsDirectory(path)) return true;
    return false;
}

bool Clipboard_CanPasteToBrowser(bool acceptAudioOnly, bool acceptAudioOrVideo, bool acceptImages,
                                 bool acceptFolders, const ClipOffer* data)
{
    if (Clipboard_IsFormatAvailable(kClipFormatMix, data)) return true;
    CStrArray paths;
    if (ReadFileList(data, paths, nullptr) != ListRead::kRead) return false;
    for (const CStr& path : paths) {
        CMediaFileType type;
        // A path of a known type is judged by the three media flags alone, any one of which is
        // enough; the folder test is reached only by paths without a known type.
        if (type.FromPath(path) >= 0) {
            if ((acceptAudioOnly && type.IsAudioOnly()) || (acceptAudioOrVideo && type.HasAudioOrVideo()) ||
                (acceptImages && type.IsImage()))
                return true;
        } else if (acceptFolders && Path_IsDirectory(path)) {
            return true;
        }
    }
    return false;
}

bool Clipboard_GetData(CUniqueId& source, CSpecTimeline* root, const ClipOffer* data, CStrArray& paths,
                       bool expandFolders)
{
    paths.RemoveAll();
    // Kept for the absent case further down, where a mix that was offered but not wanted must not
    // be reported as an error.
    const bool mixOffered = Clipboard_IsFormatAvailable(kClipFormatMix, data);
    if (mixOffered && root) {
        std::string block;
        switch (Fetch(data, kMimeMixPayload, block)) {
        // Success or failure, the mix payload settles the call: the file list is not read as well.
        case ClipStatus::kRead: return LoadPayload(block, root, source);
        case ClipStatus::kCannotOpen: ShowError(kReadError); return false;
        case ClipStatus::kAbsent:
            // The clipboard changed since it was asked; a data object may still give
            // its file list.
            if (!data) return true;
            break;
        }
    }

    // A separate list, because it holds the paths unfiltered and only the accepted ones go into
    // the caller's array.
    CStrArray list;
    switch (ReadFileList(data, list, &source)) {
    case ListRead::kRead: break;
    case ListRead::kAbsent:
        // Finding no list is fine for the clipboard, and for a data object whose mix payload was
        // passed over for want of a root. In the remaining cases control falls through to the
        // message.
        if (!data || (mixOffered && !root)) return true;
        [[fallthrough]];
    case ListRead::kCannotOpen:
    case ListRead::kMalformed: ShowError(kReadError); return false;
    }
    // Paths that are neither known media nor folders are dropped silently, so the result can be
    // true with an empty array.
    for (const CStr& path : list) {
        if (IsMediaFile(path)) {
            paths.Add(path);
        } else if (!Path_IsDirectory(path)) {
            continue;
        } else if (!expandFolders) {
            paths.Add(path);
        } else {
            std::vector<CFilePathPtr> entries;
            CFilePathPtr folder;
            // Only entries that are files are added, so folders inside this one are not entered.
            // The texts are taken before the listing is released.
            DriveMon_ListFolder(entries, folder, path, true, false);
            for (const CFilePathPtr& entry : entries)
                if (entry.IsFile()) paths.Add(entry.GetText());
            DriveMon_ReleaseFolder(folder);
        }
    }
    return true;
}

bool Clipboard_GetFileList(const ClipOffer* data, CStrArray& paths)
{
    paths.RemoveAll();
    return ReadFileList(data, paths, nullptr) == ListRead::kRead;
}

// Unlike the paste queries, this does not turn to the clipboard when data is null. It looks for
// mix file types, not media types, and stops at the first match.
bool Clipboard_HasDropFiles(const ClipOffer* data)
{
    if (!data) return false;
    CStrArray list;
    if (ReadFileList(data, list, nullptr) != ListRead::kRead) return false;
    for (const CStr& path : list) {
        CMixFileType type;
        if (type.FromPath(path) >= 0) return true;
    }
    return false;
}

bool Clipboard_GetDropFileList(const ClipOffer* data, CStrArray& paths)
{
    paths.RemoveAll();
    if (!data) return false;
    CStrArray list;
    // A missing list is an error here too, and shows the same message as a malformed one.
    if (ReadFileList(data, list, nullptr) != ListRead::kRead) {
        ShowError(kReadError);
        return false;
    }
    for (const CStr& path : list) {
        CMixFileType type;
        if (type.FromPath(path) >= 0) paths.Add(path);
    }
    // True means that the list was read; paths stays empty when none of its entries is a mix file.
    return true;
}

}  // namespace velmor
