/*
 * Copies media files into an archive, one chunk each, and writes them out again into a target
 * folder. An entry holds the name and a skip flag and, unless skipped, the signature name, length,
 * write time and bytes; PackFile and UnpackFile must keep the same order. The packed list and the
 * unpacked map last across calls, so a file stored once serves later entries that name it.
 * Failures and cancelling leave as CExcptFile, and a half-written output file is removed on the
 * way out.
 */
#include "mixdoc/MediaPacker.h"

#include <algorithm>
#include <atomic>

#include "analysis/BeatGrid.h"
#include "analysis/MediaSig.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "foundation/PathText.h"
#include "platform/fs/fileio/FileIo.h"

namespace velmor {

namespace {

std::atomic<PackProgressDlgMaker> g_maker{nullptr};

// Names tried before the unpacker gives up on a folder full of namesakes.
constexpr int kMaxNameTries = 10000;

// A file being written: closed, and removed unless kept, when the unpack ends.
class CUnpackFile {
public:
    CUnpackFile() = default;
    CUnpackFile(const CUnpackFile&) = delete;
    CUnpackFile& operator=(const CUnpackFile&) = delete;
    ~CUnpackFile()
    {
        // Nothing was taken, so there is nothing to close or remove.
        if (m_fd < 0) return;
        Fs_Close(m_fd);
        if (!m_keep) Fs_Remove(m_path);
    }
    // Takes over the descriptor; the destructor closes it, so the caller must not.
    void Take(int fd, const std::string& path)
    {
        m_fd = fd;
        m_path = path;
    }
    int Fd() const { return m_fd; }
    // Called only after the bytes and the write time are in place, so an exception before that
    // removes the file.
    void Keep() { m_keep = true; }

private:
    // While this is -1, UnpackFile reads the entry's bytes and discards them.
    int m_fd = -1;
    std::string m_path;
    bool m_keep = false;
};

// Closes the descriptor also when an exception leaves the copy loop. It is closed untested, so
// only a successfully opened one may be passed in.
class CReadFile {
public:
    explicit CReadFile(int fd) : m_fd(fd) {}
    CReadFile(const CReadFile&) = delete;
    CReadFile& operator=(const CReadFile&) = delete;
    ~CReadFile() { Fs_Close(m_fd); }
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// A CStr can carry a NUL inside, and code that takes the path as NUL-ended text would stop there
// and use a shorter name.
bool HoldsNul(const CStr& text)
{
    for (int i = 0; i < text.GetLength(); ++i)
        if (text.GetAt(i) == 0) return true;
    return false;
}

// Whether a regular file (never a link) lies at path with the given signature name.
bool HoldsSameMedia(const CStr& path, const CStr& sigName)
{
    // The open only tests what lies at the path; its descriptor is closed before the signature is
    // read by path.
    FsOpenRequest request;
    request.refuseLinks = true;
    const FsOpened opened = Fs_Open(path.ToUtf8(), request);
    if (opened.status != FsStatus::Ok) return false;
    Fs_Close(opened.fd);
    bool ok = false;
    const MediaSig sig = MediaSig_Read(path, ok);
    return ok && sig.IsValid() && SigToFileName(sig) == sigName;
}

void LogPackFailure(const char16_t* what, const CStr& path)
{
    if (Log_IsOn()) Log_Write(1, "CMediaPacker::PackFile", __LINE__, u"%s: %s", what, static_cast<const char16_t*>(path));
}

}  // namespace

void MediaPacker_SetDlgMaker(PackProgressDlgMaker maker) { g_maker.store(maker); }

// Gives null when no maker is installed, so each use of the dialog has to test for it.
std::unique_ptr<CPackProgressDlg> MediaPacker_MakeDialog(WindowId owner)
{
    // Loaded once, so that the test and the call see the same pointer.
    PackProgressDlgMaker maker = g_maker.load();
    return std::unique_ptr<CPackProgressDlg>(maker ? maker(owner) : nullptr);
}

CMediaPacker::CMediaPacker(WindowId owner, const CStr& targetFolder)
    : m_targetFolder(targetFolder)
{
    m_dialog = MediaPacker_MakeDialog(owner);
}

CMediaPacker::~CMediaPacker() = default;

void CMediaPacker::CheckCancel()
{
    if (m_dialog && m_dialog->IsCancelled()) throw CExcptFile(kFilePackCancelled);
}

// With the folder "/mix/", the stored name "C:\sets\a.mp3" gives "/mix/a.mp3". An empty result
// means that the entry gets no file.
CStr CMediaPacker::TargetPathFor(const CStr& storedName) const
{
    // Only the last component of whatever the archive says, so that no name reaches
    // outside the folder.
    int cut = -1;
    for (int i = 0; i < storedName.GetLength(); ++i)
        if (storedName.GetAt(i) == u'/' || storedName.GetAt(i) == u'\\') cut = i;
    const CStr name = storedName.Mid(cut + 1);
    // The dot names would stand for the folder itself or its parent.
    if (name.IsEmpty() || name == u"." || name == u".." || HoldsNul(name)) return CStr();
    CStr folder = m_targetFolder;
    // At least one character stays, so the root "/" survives; the test below then keeps it from
    // becoming "//".
    while (folder.GetLength() > 1 && (folder.GetAt(folder.GetLength() - 1) == u'/'))
        folder = folder.Left(folder.GetLength() - 1);
    if (folder.IsEmpty()) return CStr();
    CStr path = folder;
    if (path != u"/") path += u'/';
    path += name;
    return path;
}

int CMediaPacker::PackFile(CBinArchive& archive, const CStr& path)
{
    if (m_dialog) m_dialog->Reset();
    CArchiveChunk chunk(archive);
    if (m_dialog) m_dialog->SetTitle(u"Packing Media Files");
    archive.WriteString(Path_GetFileName(path));
    // An empty path and one packed before both give an entry of name and flag only.
    const bool skip = path.IsEmpty() || m_packed.Find(path) >= 0;
    archive.WriteInt(skip ? 1 : 0);
    if (!skip) {
        m_packed.Add(path);
        bool unreadable = false;
        const MediaSig sig = MediaSig_ForBinding(path, &unreadable);
        if (!sig.IsValid()) {
            LogPackFailure(u"No signature for the media file", path);
            throw CExcptFile(kFileOpenFailed);
        }
        FsOpenRequest request;  // read, shared
        const FsOpened opened = Fs_Open(path.ToUtf8(), request);
        if (opened.status != FsStatus::Ok) {
            LogPackFailure(u"Cannot open the media file", path);
            throw CExcptFile(opened.status == FsStatus::NotFound ? kFileNotFound : kFileOpenFailed);
        }
        CReadFile file(opened.fd);
        // The length written is the one copied, so the entry stays readable even when
        // the file changed since it was signed.
        const int64_t length = Fs_GetSize(file.Fd());
        if (length < 0) {
            LogPackFailure(u"Cannot read the media file", path);
            throw CExcptFile(kFileOpenFailed);
        }
        // From here on UnpackFile reads the same fields in the same order; a change needs a new
        // chunk version there.
        archive.WriteString(SigToFileName(sig));
        archive.WriteInt64(length);
        archive.WriteUInt64(sig.time);
        if (m_dialog) {
            m_dialog->SetText(path);
            m_dialog->SetRange64(length);
        }
        int64_t done = 0;
        while (done < length) {
            // A file of two and a half blocks is copied in three rounds, the last taking only the
            // remaining half.
            const size_t want = size_t(std::min<int64_t>(length - done, kPackCopyBlock));
            // The length is already in the archive, so a short read cannot be made good and must
            // fail the pack.
            if (Fs_Read(file.Fd(), m_buffer.data(), want) != want) {
                LogPackFailure(u"The media file ended early", path);
                throw CExcptFile(kFileShortRead);
            }
            archive.WriteBytes(m_buffer.data(), want);
            done += int64_t(want);
            if (m_dialog) m_dialog->SetPos64(done);
            CheckCancel();
        }
    }
    // Reached for skipped entries too, since they opened a chunk as well.
    chunk.End();
    return 1;
}

int CMediaPacker::UnpackFile(CBinArchive& archive, CStr& path)
{
    if (m_dialog) m_dialog->Reset();
    CArchiveChunk chunk(archive);
    const uint32_t version = chunk.GetVersion();
    if (m_dialog) m_dialog->SetTitle(u"Unpacking Media Files");
    CStr name;
    archive.ReadString(name);
    const int32_t skip = archive.ReadInt();
    // Worked out ahead of the flag, as both branches need it.
    CStr out = TargetPathFor(name);
    if (skip == 0) {
        CStr sigName;
        archive.ReadString(sigName);
        if (version == kPackOldSigNameVersion) sigName = SigName_DropOldPrefix(sigName);
        const int64_t size = archive.ReadInt64();
        const FileTime time = archive.ReadUInt64();
        // Nothing is made for a size the archive cannot hold.
        CFileStream* stream = archive.GetStream();
        // The bytes left in the archive. Without a stream this is 0, so only an empty file would
        // pass the test below.
        const int64_t present = stream ? stream->GetLength() - stream->GetPosition() : 0;
        if (size < 0 || size > present) throw CExcptFile(kFileShortRead);

        CUnpackFile file;
        // Without a usable name no file is made, but the loop below still reads the bytes, which
        // brings the archive to the end of the entry.
        if (!out.IsEmpty()) {
            CStr base = out;
            Path_RemoveExtension(base);
            const CStr extension = Path_GetExtension(out);
            bool placed = false;
            // The first try uses the plain name and later ones add a number: "a.mp3", then
            // "a(1).mp3", then "a(2).mp3".
            for (int n = 0; n < kMaxNameTries && !placed; ++n) {
                CStr candidate = out;
                if (n > 0) candidate.Format(u"%s(%d).%s", static_cast<const char16_t*>(base), n,
                                            static_cast<const char16_t*>(extension));
                FsOpenRequest request;
                request.access = kFsAccessRead | kFsAccessWrite;
                request.share = 0;
                // Creates or fails, so a file already in the folder is never overwritten; it is
                // compared instead.
                request.create = FsCreate::CreateNew;
                request.refuseLinks = true;
                const std::string candidateUtf8 = candidate.ToUtf8();
                const FsOpened opened = Fs_Open(candidateUtf8, request);
                if (opened.status == FsStatus::Ok) {
                    file.Take(opened.fd, candidateUtf8);
                    out = candidate;
                    placed = true;
                } else if (opened.status == FsStatus::Exists || opened.status == FsStatus::Link) {
                    // The same media is already there and is used as it is: no descriptor is
                    // taken, so neither its bytes nor its time are touched.
                    if (HoldsSameMedia(candidate, sigName)) {
                        out = candidate;
                        placed = true;
                    }
                } else {
                    // Any other status ends the search at once, without trying further names.
                    throw CExcptFile(opened.status == FsStatus::NotFound ? kFileNotFound : kFileOpenFailed);
                }
            }
            if (!placed) throw CExcptFile(kFileOpenFailed);
        }
        if (m_dialog) {
            m_dialog->SetText(out);
            m_dialog->SetRange64(size);
        }
        int64_t done = 0;
        while (done < size) {
            const size_t want = size_t(std::min<int64_t>(size - done, kPackCopyBlock));
            archive.ReadBytes(m_buffer.data(), want);
            if (file.Fd() >= 0 && Fs_Write(file.Fd(), m_buffer.data(), want) != want)
                throw CExcptFile(kFileShortWrite);
            done += int64_t(want);
            if (m_dialog) m_dialog->SetPos64(done);
            if (m_dialog && m_dialog->IsCancelled()) {
                // Only a cancel clears the caller's path; the other failures leave it as it was.
                path.Empty();
                throw CExcptFile(kFilePackCancelled);
            }
        }
        // Entries of older versions have a flag and perhaps a beat grid behind the bytes. The grid
        // is read to move past it and then dropped.
        if (version < kPackBeatGridVersion && archive.ReadInt() != 0) {
            CBeatGrid grid;
            grid.Serialize(archive);
        }
        if (file.Fd() >= 0) {
            // Set after the last write, because writing would change the time again.
            if (!Fs_SetWriteTime(file.Fd(), time)) throw CExcptFile(kFileShortWrite);
            file.Keep();
        }
        // Keyed by the stored name, not by the path used: if "a.mp3" went to "a(1).mp3", a later
        // skipped entry "a.mp3" finds that file.
        if (!out.IsEmpty()) m_unpacked[name] = out;
    } else if (!out.IsEmpty()) {
        // A file already unpacked from this archive under another name stays the one
        // its later users bind to.
        const auto found = m_unpacked.find(name);
        if (found != m_unpacked.end()) out = found->second;
    }
    chunk.End();
    // Set only once the whole entry has been read; empty when the stored name gave no target.
    path = out;
    return 1;
}

}  // namespace velmor
