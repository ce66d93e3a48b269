// CSpecFileStore: keeps a document's large blobs (the rich text of text items) in a
// temporary file beside the tree instead of inside the objects. Equal content is stored
// once and found by its key; freed room is reused first-fit.
#pragma once

#include <cstdint>

#include "foundation/CritSection.h"
#include "foundation/FileStream.h"
#include "foundation/PoolList.h"
#include "foundation/Str.h"
#include "mixdoc/SpecObject.h"

namespace velmor {

class CTextContent;

class CSpecRichTextIo;

// What owners keep of a blob. A length of 0 or less names no blob.
struct CSpecBlobKey {
    int32_t length = 0;
    int32_t unused = 0;
    uint64_t crc = 0;  // CRC-64 of the content, started with all ones

    bool IsSet() const { return length > 0; }
    bool operator==(const CSpecBlobKey& other) const { return length == other.length && crc == other.crc; }
};
static_assert(sizeof(CSpecBlobKey) == 16);

// A run of the temporary file: a blob, or free room (CRC all ones, free flag).
struct CSpecExtent {
    int32_t size;
    uint64_t crc;
    int64_t position;
    int32_t refs;
    int32_t free;
};

class CSpecFileStore : public CSpecObject {
public:
    // Kind 9, without parent. Creates its temporary file "~<n>.fs" in the program's
    // folder of the user's local application data; without it the store holds nothing.
    CSpecFileStore();
    ~CSpecFileStore() override;

    using CRefObject::AddRef;
    using CRefObject::Release;

    // Stores the content unless equal content is stored already; the key of the content,
    // or a key naming nothing when it cannot be stored. A new blob starts with no use.
    CSpecBlobKey Put(const void* data, int32_t length);
    // One more use of the blob; 1 when the store holds it.
    int AddRef(const CSpecBlobKey& key);
    // One use less, not below 0. At 0 with release set the blob's room becomes free and
    // joins the free room around it. 1 when the store holds the blob.
    int Release(const CSpecBlobKey& key, bool release);
    // The blob's extent, or null. Valid while the store lock is held.
    const CSpecExtent* Find(const CSpecBlobKey& key) const;
    // Copies the blob from the other store to the end of this file unless this store
    // holds it; 0 when the other store lacks it or it cannot be copied.
    int CopyBlobFrom(CSpecFileStore& other, const CSpecBlobKey& key);
    // The control's formatted text as a blob (equal texts share one): its key, or a key
    // of length -1 naming no blob when the text could not be streamed or stored.
    CSpecBlobKey StoreRichText(CSpecRichTextIo& control);
    // The blob's formatted text into the control: 1, or 0 when the store lacks the key or
    // the text cannot be read, with the control's text as it was. The window form first
    // empties the control's selection (or whole text when none is selected), but only
    // once the stored text has been read whole.
    int LoadRichText(const CSpecBlobKey& key, CSpecRichTextIo& control);
    // The store as the text content of rendered text items (value: the key's length,
    // id: its CRC), with a reference for the caller; it holds one on the store.
    CTextContent* NewTextContent();
    int LoadRichTextWnd(const CSpecBlobKey& key, CSpecRichTextIo& control);

    // No blobs, empty file.
    void Clear();
    // Base attributes and every blob of the other store that is in use, each with no use
    // here yet; counts a change.
    void CopyFrom(CSpecFileStore& other);

    // After the base chunk, a chunk with the blobs in use: int32 count, then per blob
    // int32 size, 8 bytes CRC-64 and the content. Loading replaces the content and counts
    // a change; the owners add their uses as they load. Throws CExcptFile 7 for counts or
    // sizes beyond the bytes present, as for any short read.
    void Serialize(CBinArchive& archive) override;

    CCritSection& GetLock() { return m_lock; }
    // Empty when the store has no file.
    const CStr& GetFilePath() const { return m_path; }
    // The extents in file order; read under the store lock.
    const CPoolList<CSpecExtent>& GetExtents() const { return m_extents; }

private:
    using ExtentList = CPoolList<CSpecExtent>;

    void CreateTempFile();
    ExtentList::Node* FindNode(const CSpecBlobKey& key) const;
    bool ReadAt(int64_t position, void* buffer, size_t n);
    bool WriteAt(int64_t position, const void* buffer, size_t n);
    // Appends n bytes from the other store's file at position; false when they cannot
    // be copied.
    bool AppendFrom(CSpecFileStore& other, int64_t position, int32_t n, int64_t& at);
    void MergeFreeAround(ExtentList::Node* node);
    int LoadRichTextInto(const CSpecBlobKey& key, CSpecRichTextIo& control, bool clearFirst);

    CCritSection m_lock;
    CFileStream m_file;  // over m_fd
    int m_fd = -1;
    CStr m_path;
    ExtentList m_extents;
};

}  // namespace velmor
