/*
 * Runs a temporary file as a heap of blobs, with an in-memory list of extents, kept in file order,
 * as its only index. New content is hashed to a key, then found in the list, written into free
 * room or appended; rich text passes through a memory archive on its way in and out. Blobs arrive
 * with no uses, whether put, copied or loaded, and owners must then add theirs, because saving and
 * whole-store copying pass over unused blobs. File and list are worked on under the store's lock,
 * and some methods call others that take it again, so it must admit the same thread twice.
 */
#include "mixdoc/SpecFileStore.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "analysis/TextContent.h"
#include "foundation/AppDataFolder.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Crc.h"
#include "foundation/Exceptions.h"
#include "mixdoc/richtext/SpecRichText.h"
#include "platform/fs/fileio/FileIo.h"

namespace velmor {
namespace {

// Marks free room in the list only. Lookups test the free flag before the CRC, so the mark cannot
// be taken for a blob's key.
constexpr uint64_t kFreeCrc = ~uint64_t(0);
constexpr uint64_t kCrcStart = ~uint64_t(0);
// Names tried before the store gives up on a file: each is taken only when new.
constexpr int kNameAttempts = 16;
// Content moves between files and archives in pieces of this size.
constexpr size_t kPiece = 64 * 1024;
// Size and CRC of one stored blob.
constexpr int64_t kBlobHead = 12;

// Both stores' locks, always in address order, so that two copies in opposite
// directions cannot wait for each other.
class CPairLock {
public:
    // The two conditions mirror each other, so one lock is taken from each store whichever way
    // round they are passed. Callers turn away a store paired with itself beforehand.
    CPairLock(CCritSection& a, CCritSection& b)
        : m_first(std::less<>()(&a, &b) ? a : b), m_second(std::less<>()(&a, &b) ? b : a)
    {
    }

private:
    CCritLock m_first;
    CCritLock m_second;
};

std::unique_ptr<uint8_t[]> NewPiece() { return std::make_unique<uint8_t[]>(kPiece); }

// The bytes of the archive's stream after its current position.
int64_t Remaining(CBinArchive& archive)
{
    // An archive without a stream counts as having nothing left, so the loading checks then refuse
    // any count above 0.
    CFileStream* stream = archive.GetStream();
    return stream ? std::max<int64_t>(stream->GetLength() - stream->GetPosition(), 0) : 0;
}

}  // namespace

CSpecFileStore::CSpecFileStore() : CSpecObject(nullptr, kSpecKindFileStore) { CreateTempFile(); }

CSpecFileStore::~CSpecFileStore()
{
    // The stream works on m_fd, so it is closed before the descriptor, and the file is removed
    // last because some systems refuse to remove an open one.
    m_extents.RemoveAll();
    m_file.Close();
    if (m_fd >= 0) {
        Fs_Close(m_fd);
        Fs_Remove(m_path.ToUtf8());
    }
}

// The number in the name is random, so a file the program would use cannot be planted
// in advance.
void CSpecFileStore::CreateTempFile()
{
    try {
        // The mask keeps the number within 0..2147483647, so the name never contains a minus sign.
        std::random_device random;
        AppDataFile file = AppDataFolder_CreateFile(AppDataFolder_Get(), kNameAttempts, [&](int) {
            CStr name;
            name.Format(u"~%d.fs", int(random() & 0x7FFFFFFF));
            return name;
        });
        // m_fd stays -1 here, which is the state that ReadAt, WriteAt and the other methods test
        // for a store without a file.
        if (file.fd < 0) return;
        m_fd = file.fd;
        m_path = file.path;
        m_file.InitOnHandle(m_fd);
    } catch (const std::exception&) {
        // No source of random numbers: the store stays without a file.
    }
}

bool CSpecFileStore::ReadAt(int64_t position, void* buffer, size_t n)
{
    // Seeking and reading share the stream's one position, so the caller must hold the store lock
    // across both. A short read counts as failure.
    return m_fd >= 0 && m_file.SeekTo(position) && m_file.Read(buffer, n) == n;
}

bool CSpecFileStore::WriteAt(int64_t position, const void* buffer, size_t n)
{
    return m_fd >= 0 && m_file.SeekTo(position) && m_file.Write(buffer, n) == n;
}

CSpecFileStore::ExtentList::Node* CSpecFileStore::FindNode(const CSpecBlobKey& key) const
{
    // Keys of length 0 or less stop here, so an unset key never matches. Otherwise size and CRC
    // together decide equality; the stored bytes are not read.
    if (key.length <= 0) return nullptr;
    auto& extents = const_cast<ExtentList&>(m_extents);
    for (ExtentList::Node* node = extents.GetHead(); node; node = node->next) {
        const CSpecExtent& e = *node->Data();
        if (!e.free && e.size == key.length && e.crc == key.crc) return node;
    }
    return nullptr;
}

const CSpecExtent* CSpecFileStore::Find(const CSpecBlobKey& key) const
{
    // This lock ends on return, so a caller that uses the extent must hold GetLock() around both
    // the call and the use.
    CCritLock lock(const_cast<CCritSection&>(m_lock));
    ExtentList::Node* node = FindNode(key);
    return node ? node->Data() : nullptr;
}

CSpecBlobKey CSpecFileStore::Put(const void* data, int32_t length)
{
    CSpecBlobKey key;
    if (!data || length <= 0) return key;
    key.length = length;
    key.crc = Crc64_Update(data, size_t(length), kCrcStart);

    CCritLock lock(m_lock);
    // Equal content leaves the existing blob's use count alone; the caller still adds its own use
    // through AddRef.
    if (FindNode(key)) return key;
    for (ExtentList::Node* node = m_extents.GetHead(); node; node = node->next) {
        CSpecExtent& e = *node->Data();
        if (!e.free || e.size < length) continue;
        // Nothing in the list has changed yet, so after a failed write the extent simply remains
        // free.
        if (!WriteAt(e.position, data, size_t(length))) return CSpecBlobKey{};
        if (e.size > length) {
            // The remainder is made before e is overwritten, since it needs the old size. A blob
            // of 30 bytes put into free room of 100 at position 500 leaves 70 free at 530. It goes
            // directly behind the blob to keep the list in file order, which merging depends on.
            CSpecExtent rest{e.size - length, kFreeCrc, e.position + length, 0, 1};
            if (node->next) m_extents.InsertBefore(node->next, rest);
            else m_extents.AddTail(rest);
        }
        e = CSpecExtent{length, key.crc, e.position, 0, 0};
        return key;
    }
    int64_t end = m_file.GetLength();
    if (!WriteAt(end, data, size_t(length))) {
        // Cuts off whatever part was written, so the file again ends where it did before the
        // attempt.
        if (m_fd >= 0) m_file.SetLength(end);
        return CSpecBlobKey{};
    }
    m_extents.AddTail(CSpecExtent{length, key.crc, end, 0, 0});
    return key;
}

int CSpecFileStore::AddRef(const CSpecBlobKey& key)
{
    CCritLock lock(m_lock);
    ExtentList::Node* node = FindNode(key);
    if (!node) return 0;
    ++node->Data()->refs;
    return 1;
}

int CSpecFileStore::Release(const CSpecBlobKey& key, bool release)
{
    CCritLock lock(m_lock);
    ExtentList::Node* node = FindNode(key);
    if (!node) return 0;
    CSpecExtent& e = *node->Data();
    // A blob that was never given a use also ends at 0 here, so releasing it with the flag set
    // frees it. Without the flag it stays findable at 0 uses and AddRef can take it up again.
    e.refs = std::max(e.refs - 1, 0);
    if (e.refs == 0 && release) {
        e.crc = kFreeCrc;
        e.free = 1;
        // Merging may remove this node from the list, so neither node nor e may be used
        // afterwards.
        MergeFreeAround(node);
    }
    return 1;
}

void CSpecFileStore::MergeFreeAround(ExtentList::Node* node)
{
    // Step back to the first free extent of the run that touches the new one.
    while (node->prev && node->prev->Data()->free &&
           node->prev->Data()->position + node->prev->Data()->size == node->Data()->position)
        node = node->prev;
    // The first extent of the run swallows those behind it. With free room at 0..100 and 150..200,
    // freeing 100..150 steps back to the first, which grows from 100 to 150 and then to 200 bytes.
    // Each size is added before its node is removed, because e refers into that node.
    CSpecExtent& first = *node->Data();
    while (ExtentList::Node* next = node->next) {
        const CSpecExtent& e = *next->Data();
        if (!e.free || first.position + first.size != e.position) break;
        first.size += e.size;
        m_extents.RemoveNode(next);
    }
}

bool CSpecFileStore::AppendFrom(CSpecFileStore& other, int64_t position, int32_t n, int64_t& at)
{
    // The caller holds both stores' locks and adds the extent itself once this succeeds. A blob of
    // 150000 bytes moves as two pieces of 65536 and one of 18928; if any piece fails, the file is
    // cut back to its old end.
    if (m_fd < 0) return false;
    at = m_file.GetLength();
    auto piece = NewPiece();
    for (int64_t done = 0; done < n;) {
        size_t k = size_t(std::min<int64_t>(n - done, int64_t(kPiece)));
        if (!other.ReadAt(position + done, piece.get(), k) || !WriteAt(at + done, piece.get(), k)) {
            m_file.SetLength(at);
            return false;
        }
        done += int64_t(k);
    }
    return true;
}

int CSpecFileStore::CopyBlobFrom(CSpecFileStore& other, const CSpecBlobKey& key)
{
    if (&other == this) return Find(key) ? 1 : 0;
    CPairLock lock(m_lock, other.m_lock);
    if (FindNode(key)) return 1;
    ExtentList::Node* source = other.FindNode(key);
    if (!source) return 0;
    int64_t at = 0;
    if (!AppendFrom(other, source->Data()->position, source->Data()->size, at)) return 0;
    // The copy is always appended, even when free room would fit it, and takes its CRC from the
    // key without computing it again.
    m_extents.AddTail(CSpecExtent{key.length, key.crc, at, 0, 0});
    return 1;
}

CSpecBlobKey CSpecFileStore::StoreRichText(CSpecRichTextIo& control)
{
    // Put reports failure with length 0, so its result is mapped to this key to give every failure
    // here the same length of -1.
    constexpr CSpecBlobKey kNoBlob{-1, 0, 0};
    CCritLock lock(m_lock);
    CBinArchive archive;
    try {
        archive.OpenMemoryWrite(0);
        // A text that streamed out only in part must not become the blob.
        if (!control.StoreRichText(archive)) return kNoBlob;
    } catch (const CExcptFile&) {
        return kNoBlob;
    }
    int64_t length = archive.GetLength();
    // The key holds the length as a 32-bit signed number, so a longer text cannot be named and is
    // refused before the cast.
    if (length <= 0 || length > INT32_MAX) return kNoBlob;
    CSpecBlobKey key = Put(archive.GetBuffer(), int32_t(length));
    return key.IsSet() ? key : kNoBlob;
}

int CSpecFileStore::LoadRichText(const CSpecBlobKey& key, CSpecRichTextIo& control)
{
    return LoadRichTextInto(key, control, false);
}

namespace {

// Loads the texts of render entries from the store on the threads that render them; the
// store's own lock covers each read.
class StoreTextContent final : public CTextContent {
public:
    // The reference keeps the store, and with it the temporary file, alive for as long as this
    // object may still be asked for texts.
    explicit StoreTextContent(CSpecFileStore* store) : m_store(store) { m_store->AddRef(); }
    ~StoreTextContent() override { m_store->Release(); }
    bool LoadText(uint32_t value, uint64_t id, CSpecRichTextIo& io) override
    {
        CSpecBlobKey key;
        // A value above 2147483647 turns negative in the cast, so the key is unset and nothing is
        // loaded.
        key.length = int32_t(value);
        key.crc = id;
        return key.IsSet() && m_store->LoadRichText(key, io) == 1;
    }

private:
    CSpecFileStore* m_store;
};

}  // namespace

CTextContent* CSpecFileStore::NewTextContent() { return new StoreTextContent(this); }

int CSpecFileStore::LoadRichTextWnd(const CSpecBlobKey& key, CSpecRichTextIo& control)
{
    return LoadRichTextInto(key, control, true);
}

// The blob is read whole into memory first, so that the text's own length can never
// lead the reading past the blob into its neighbours.
int CSpecFileStore::LoadRichTextInto(const CSpecBlobKey& key, CSpecRichTextIo& control, bool clearFirst)
{
    CCritLock lock(m_lock);
    ExtentList::Node* node = FindNode(key);
    if (!node) return 0;
    const CSpecExtent& e = *node->Data();
    // Declared before the archive that reads from it, so the buffer is destroyed after the
    // archive.
    auto bytes = std::make_unique<uint8_t[]>(size_t(e.size));
    if (!ReadAt(e.position, bytes.get(), size_t(e.size))) return 0;
    CBinArchive archive;
    archive.OpenMemoryRead(bytes.get(), size_t(e.size));
    try {
        return control.LoadRichText(archive, clearFirst) ? 1 : 0;
    } catch (const CExcptFile&) {
        return 0;
    }
}

void CSpecFileStore::Clear()
{
    CCritLock lock(m_lock);
    // Blobs still in use go too, so keys that owners keep find nothing until the content is stored
    // again.
    m_extents.RemoveAll();
    if (m_fd >= 0) m_file.SetLength(0);
}

void CSpecFileStore::CopyFrom(CSpecFileStore& other)
{
    if (&other == this) return;
    CPairLock lock(m_lock, other.m_lock);
    CopyAttributes(&other);
    Clear();
    for (ExtentList::Node* node = other.m_extents.GetHead(); node; node = node->next) {
        const CSpecExtent& e = *node->Data();
        int64_t at = 0;
        // The free and use tests come before AppendFrom, so skipped extents add no bytes and the
        // new file is packed without gaps. A blob that fails to copy is left out and the rest
        // still follow.
        if (e.free || e.refs <= 0 || !AppendFrom(other, e.position, e.size, at)) continue;
        m_extents.AddTail(CSpecExtent{e.size, e.crc, at, 0, 0});
    }
    MarkChanged();
}

void CSpecFileStore::Serialize(CBinArchive& archive)
{
    CCritLock lock(m_lock);
    CSpecObject::Serialize(archive);
    CArchiveChunk chunk(archive);
    std::unique_ptr<uint8_t[]> piece;
    if (archive.IsStoring()) {
        int32_t count = 0;
        // This test must match the one in the writing loop, or the count would disagree with the
        // blobs that follow. The lock spans both passes, so no use count changes between them.
        for (ExtentList::Node* node = m_extents.GetHead(); node; node = node->next)
            if (!node->Data()->free && node->Data()->refs > 0) ++count;
        archive.WriteInt(count);
        for (ExtentList::Node* node = m_extents.GetHead(); node; node = node->next) {
            const CSpecExtent& e = *node->Data();
            if (e.free || e.refs <= 0) continue;
            archive.WriteInt(e.size);
            archive.WriteUInt64(e.crc);
            if (!piece) piece = NewPiece();
            for (int64_t done = 0; done < e.size;) {
                size_t k = size_t(std::min<int64_t>(e.size - done, int64_t(kPiece)));
                // A blob the temporary file no longer gives back would be saved as garbage.
                if (!ReadAt(e.position + done, piece.get(), k)) throw CExcptFile(kFileShortRead);
                archive.WriteBytes(piece.get(), k);
                done += int64_t(k);
            }
        }
    } else {
        Clear();
        int32_t count = archive.ReadInt();
        // Each blob needs at least its 12-byte head, so 100 remaining bytes allow a count of at
        // most 8. A damaged count is thus refused before the loop starts.
        if (count < 0 || count > Remaining(archive) / kBlobHead) throw CExcptFile(kFileShortRead);
        for (int32_t i = 0; i < count; ++i) {
            int32_t size = archive.ReadInt();
            uint64_t crc = archive.ReadUInt64();
            if (size < 0 || size > Remaining(archive)) throw CExcptFile(kFileShortRead);
            // Without a file the content is read past: the store then holds nothing.
            int64_t at = m_fd >= 0 ? m_file.GetLength() : 0;
            if (!piece && size > 0) piece = NewPiece();
            for (int64_t done = 0; done < size;) {
                size_t k = size_t(std::min<int64_t>(size - done, int64_t(kPiece)));
                archive.ReadBytes(piece.get(), k);
                if (m_fd >= 0 && !WriteAt(at + done, piece.get(), k)) {
                    // Only the blob being read is cut away; those loaded before it remain in the
                    // list when the exception leaves.
                    m_file.SetLength(at);
                    throw CExcptFile(kFileShortWrite);
                }
                done += int64_t(k);
            }
            // An empty blob gets no extent, since no key could find it. The CRC is taken from the
            // archive as it stands, so the keys saved by the owners still match.
            if (m_fd >= 0 && size > 0) m_extents.AddTail(CSpecExtent{size, crc, at, 0, 0});
        }
        MarkChanged();
    }
    chunk.End();
}

}  // namespace velmor
