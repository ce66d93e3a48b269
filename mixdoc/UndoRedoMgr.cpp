#include "mixdoc/UndoRedoMgr.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <random>

#include "foundation/AppDataFolder.h"
#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"
#include "mixdoc/SpecObject.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecPool.h"
#include "mixdoc/SpecTimeline.h"
#include "platform/fs/fileio/FileIo.h"
#include "platform/post/WindowPost.h"

namespace velmor {

const char16_t kUndoJournalFailedText[] =
    u"Undo and redo are no longer available for this mix: its undo journal could not be read or written.";

namespace {

constexpr int32_t kThreadLevel = 2;
constexpr int32_t kTickMs = 100;
constexpr double kSnapshotDelay = 1.0;   // seconds between snapshots while the mix changes
constexpr double kCompressDelay = 5.0;   // idle seconds before the current image is compressed
// Deltas are mostly zero bytes, which the fastest level packs as well as the best.
constexpr int kZlibLevel = Z_BEST_SPEED;
// A record starts with the int32 length of what it inflates to.
constexpr int32_t kRecordHead = 4;
// Deflate expands at most about 1032:1; a stored length beyond that is damage, not data.
constexpr int64_t kMaxInflateRatio = 1032;
// Names tried before the journal falls back to memory: each is taken only when new.
constexpr int kNameAttempts = 16;
constexpr int64_t kMemoryJournalStep = 1 << 20;
// Pause between attempts at the document sections.
constexpr int32_t kLockRetryMs = 1;

// The journal or an image in memory cannot be trusted any more.
struct JournalError {
    const char16_t* what;
};

struct XBufferRelease {
    void operator()(CXBuffer* buffer) const { buffer->Release(); }
};
using XRef = std::unique_ptr<CXBuffer, XBufferRelease>;

XRef NewBuffer(int64_t size)
{
    if (size < 0 || size > INT32_MAX) throw CExcptMemory(kMemNoBuffer);
    return XRef(MemMgr_GetXBuffer(int32_t(size), false));
}

// int32 length, then the zlib stream of the valid bytes.
XRef Deflate(const CXBuffer& in)
{
    const uLong length = uLong(in.GetLength());
    uLongf packed = compressBound(length);
    XRef out = NewBuffer(int64_t(kRecordHead) + int64_t(packed));
    int rc = compress2(out->GetData() + kRecordHead, &packed, in.GetValidData(), length, kZlibLevel);
    if (rc == Z_MEM_ERROR) throw CExcptMemory(kMemNoBuffer);
    if (rc != Z_OK) throw JournalError{u"compression failed"};
    const int32_t head = in.GetLength();
    std::memcpy(out->GetData(), &head, sizeof head);
    out->SetLength(kRecordHead + int32_t(packed));
    return out;
}

// The bytes a record or a compressed image stands for; the whole record must be one
// intact zlib stream of exactly the stored length.
XRef Inflate(const CXBuffer& record)
{
    const int64_t n = record.GetLength();
    if (n <= kRecordHead) throw JournalError{u"record too short"};
    int32_t length;
    std::memcpy(&length, record.GetValidData(), sizeof length);
    const int64_t stream = n - kRecordHead;
    if (length < 1 || int64_t(length) > stream * kMaxInflateRatio) throw JournalError{u"bad record length"};
    XRef out = NewBuffer(length);
    uLongf produced = uLongf(length);
    uLong consumed = uLong(stream);
    int rc = uncompress2(out->GetData(), &produced, record.GetValidData() + kRecordHead, &consumed);
    if (rc == Z_MEM_ERROR) throw CExcptMemory(kMemNoBuffer);
    if (rc != Z_OK || produced != uLongf(length) || consumed != uLong(stream))
        throw JournalError{u"record does not decompress"};
    out->SetLength(length);
    return out;
}

// Both sections of the document. Reset and Clear run under them and stop the thread, so
// the thread never blocks on them: it tries until it gets both, and gives up when it is
// asked to stop or pause. Without a tick context it simply waits (Reset's own snapshot).
class CDocSections {
public:
    CDocSections(CSpecObject* document, ThreadTickCtx* ctx) : m_record(document->GetLockRecord())
    {
        CCritSection& audio = m_record->GetAudioSection();
        CCritSection& video = m_record->GetVideoSection();
        if (!ctx) {
            audio.Enter();
            video.Enter();
            m_held = true;
            return;
        }
        for (;;) {
            if (audio.TryEnter()) {
                if (video.TryEnter()) {
                    m_held = true;
                    return;
                }
                audio.Leave();
            }
            if (!CThreadBase::Sleep(*ctx, kLockRetryMs)) return;
        }
    }
    CDocSections(const CDocSections&) = delete;
    CDocSections& operator=(const CDocSections&) = delete;
    ~CDocSections()
    {
        if (!m_held) return;
        m_record->GetVideoSection().Leave();
        m_record->GetAudioSection().Leave();
    }

    bool IsHeld() const { return m_held; }

private:
    CSpecLockRecord* m_record;
    bool m_held = false;
};

}  // namespace

CXBuffer* UndoJournal_Inflate(const CXBuffer& record)
{
    try {
        return Inflate(record).release();
    } catch (const JournalError&) {
        return nullptr;
    }
}

CUndoRedoMgr::CUndoRedoMgr(CSpecTimeline* document) : m_document(document), m_thread(*this)
{
    OpenJournal();
    Clear();
}

CUndoRedoMgr::~CUndoRedoMgr()
{
    Clear();
    m_archive.Attach(CBinArchive::kNone, false, nullptr);
    m_stream.Close();
    if (m_fd >= 0) {
        Fs_Close(m_fd);
        Fs_Remove(m_path.ToUtf8());
    }
}

// The number in the name is the manager's address, unique among the managers of this
// process; when a file is left under that name, random numbers are tried.
void CUndoRedoMgr::OpenJournal()
{
    CStr folder = AppDataFolder_Get();
    std::minstd_rand fallback(uint32_t(reinterpret_cast<uintptr_t>(this) >> 4));
    try {
        std::random_device device;
        fallback.seed(device());
    } catch (const std::exception&) {
        // No source of random numbers: the seeded sequence still varies the names.
    }
    AppDataFile file = AppDataFolder_CreateFile(folder, kNameAttempts, [&](int attempt) {
        const unsigned long long number =
            attempt == 0 ? (unsigned long long)reinterpret_cast<uintptr_t>(this) : fallback();
        CStr name;
        name.Format(u"~%llu.und", number);
        return name;
    });
    if (file.fd >= 0) {
        m_fd = file.fd;
        m_path = file.path;
        m_stream.InitOnHandle(m_fd);
    } else {
        if (Log_IsOn())
            Log_Write(1, "CUndoRedoMgr::OpenJournal", __LINE__, u"No journal file in %s; the journal is kept in memory",
                      folder.GetString());
        m_stream.InitInMemory(kMemoryJournalStep);
    }
    m_archive.Attach(CBinArchive::kStore, false, &m_stream);
}

CThreadBase& CUndoRedoMgr::GetThread() { return m_thread; }

void CUndoRedoMgr::ResetHistory()
{
    m_steps.RemoveAll();
    m_current = nullptr;
    m_stream.SetLength(0);
    m_writePos = 0;
    RefPtr_Release(m_image);
    m_imageCompressed = 0;
}

void CUndoRedoMgr::Clear()
{
    m_thread.StopAll();
    ResetHistory();
    CCritLock lock(m_lock);
    m_canUndo = m_canRedo = m_undoRequested = m_redoRequested = 0;
}

void CUndoRedoMgr::Reset()
{
    Clear();
    {
        CCritLock lock(m_lock);
        m_failed = 0;
    }
    const double t = SysTimer_GetSeconds();
    m_imageTime = t;
    try {
        Snapshot(t, nullptr);
    } catch (const JournalError& error) {
        Fail(error.what);
        return;
    } catch (const CExcptFile&) {
        Fail(u"journal write failed");
        return;
    } catch (const std::bad_alloc&) {
        Fail(u"out of memory");
        return;
    }
    UpdateFlags();
    m_thread.Start(kThreadLevel);
}

bool CUndoRedoMgr::CanUndo()
{
    CCritLock lock(m_lock);
    return m_canUndo != 0;
}

bool CUndoRedoMgr::CanRedo()
{
    CCritLock lock(m_lock);
    return m_canRedo != 0;
}

void CUndoRedoMgr::RequestUndo()
{
    CCritLock lock(m_lock);
    if (m_canUndo) m_undoRequested = 1;
}

void CUndoRedoMgr::RequestRedo()
{
    CCritLock lock(m_lock);
    if (m_canRedo) m_redoRequested = 1;
}

bool CUndoRedoMgr::HasFailed()
{
    CCritLock lock(m_lock);
    return m_failed != 0;
}

// 1. Take the requests; 2. undo (it wins over redo) or redo; 3. a snapshot when the mix
// changed and the current image is more than a second old, unless its window is
// closing; 4. otherwise compress an image idle for five seconds; 5. the flags.
void CUndoRedoMgr::Tick(ThreadTickCtx& ctx)
{
    ctx.wait = kTickMs;
    try {
        bool undo, redo;
        {
            CCritLock lock(m_lock);
            undo = m_canUndo && m_undoRequested;
            redo = m_canRedo && m_redoRequested;
            m_undoRequested = m_redoRequested = 0;
        }
        if ((undo || redo) && !Step(undo, ctx.now, ctx)) {
            // Asked to stop or pause before the document was free: try again next tick.
            CCritLock lock(m_lock);
            (undo ? m_undoRequested : m_redoRequested) = 1;
            return;
        }
        if (m_document->GetChangeCount() != m_savedCount && ctx.now - m_imageTime > kSnapshotDelay) {
            CSpecViewElement* view = m_document->GetViewElement();
            if (!(view && view->IsClosing()) && !Snapshot(ctx.now, &ctx)) return;
        } else if (m_image && !m_imageCompressed && ctx.now - m_imageTime > kCompressDelay) {
            CompressCurrentImage();
        }
        UpdateFlags();
    } catch (const JournalError& error) {
        Fail(error.what);
        ctx.stop = 1;
    } catch (const CExcptFile& error) {
        Fail(error.GetCode() == kFileShortWrite ? u"journal write failed" : u"journal read failed");
        ctx.stop = 1;
    } catch (...) {
        // Out of memory: the thread ends with the memory message; undo stays off.
        ResetHistory();
        CCritLock lock(m_lock);
        m_canUndo = m_canRedo = m_undoRequested = m_redoRequested = 0;
        m_failed = 1;
        throw;
    }
}

bool CUndoRedoMgr::Snapshot(double t, ThreadTickCtx* ctx)
{
    XRef image;
    int32_t count;
    {
        CDocSections sections(m_document, ctx);
        if (!sections.IsHeld()) return false;
        CSpecPool* pool = m_document->GetPool();
        image.reset(pool ? pool->MakeImage() : nullptr);
        // Read with the image: an edit right after it must still differ next tick.
        count = m_document->GetChangeCount();
    }
    if (!image) {
        m_savedCount = count;
        return true;
    }

    // The redo steps go; the next record overwrites their bytes.
    if (m_current && m_current != m_steps.GetTail()) {
        m_writePos = m_current->Data()->offset + m_current->Data()->length;
        while (m_steps.GetTail() != m_current) m_steps.RemoveNode(m_steps.GetTail());
    }

    XRef base(GetCurrentImage(t));
    XRef delta(CXBuffer::Xor(base.get(), image.get()));
    if (!delta) throw CExcptMemory(kMemNoBuffer);
    XRef record = Deflate(*delta);
    m_current = m_steps.AddTail(CUndoStep{m_writePos, record->GetLength()});
    WriteRecord(*record);
    SetCurrentImage(image.release(), t);
    m_savedCount = count;
    return true;
}

bool CUndoRedoMgr::Step(bool backwards, double t, ThreadTickCtx& ctx)
{
    // Undo never goes past the first image: before it there is no document.
    StepList::Node* target = m_current ? (backwards ? m_current->prev : m_current->next) : nullptr;
    if (!target) return true;
    const CUndoStep& applied = *(backwards ? m_current : target)->Data();

    CDocSections sections(m_document, &ctx);
    if (!sections.IsHeld()) return false;
    XRef delta(ReadRecord(applied));
    XRef current(GetCurrentImage(t));
    XRef next(CXBuffer::Xor(current.get(), delta.get()));
    if (!next) throw CExcptMemory(kMemNoBuffer);
    CSpecPool* pool = m_document->GetPool();
    // The image is checked whole before the tree is touched.
    if (!pool || !pool->RestoreImage(next.get(), m_document)) throw JournalError{u"restored image is malformed"};
    m_current = target;
    SetCurrentImage(next.release(), t);
    m_savedCount = m_document->GetChangeCount();
    m_document->Notify(kSpecEvtDocRestored);
    return true;
}

CXBuffer* CUndoRedoMgr::GetCurrentImage(double t)
{
    if (!m_image) {
        // Before the first snapshot: one zero byte, so the first delta is the first image.
        XRef zero = NewBuffer(1);
        zero->GetData()[0] = 0;
        zero->SetLength(1);
        SetCurrentImage(zero.release(), t);
    } else if (m_imageCompressed) {
        XRef plain = Inflate(*m_image);
        SetCurrentImage(plain.release(), t);
    }
    m_image->AddRef();
    return m_image;
}

void CUndoRedoMgr::SetCurrentImage(CXBuffer* image, double t)
{
    RefPtr_Release(m_image);
    m_image = image;
    m_imageCompressed = 0;
    m_imageTime = t;
}

void CUndoRedoMgr::CompressCurrentImage()
{
    XRef packed = Deflate(*m_image);
    RefPtr_Release(m_image);
    m_image = packed.release();
    m_imageCompressed = 1;
}

void CUndoRedoMgr::WriteRecord(const CXBuffer& record)
{
    if (!m_stream.SeekTo(m_writePos)) throw JournalError{u"journal seek failed"};
    m_archive.WriteBytes(record.GetValidData(), size_t(record.GetLength()));
    m_writePos += record.GetLength();
}

CXBuffer* CUndoRedoMgr::ReadRecord(const CUndoStep& step)
{
    if (!m_stream.SeekTo(step.offset)) throw JournalError{u"journal seek failed"};
    XRef raw = NewBuffer(step.length);
    m_archive.ReadBytes(raw->GetData(), size_t(step.length));
    raw->SetLength(step.length);
    return Inflate(*raw).release();
}

void CUndoRedoMgr::UpdateFlags()
{
    const StepList::Node* head = m_steps.GetHead();
    const StepList::Node* tail = m_steps.GetTail();
    CCritLock lock(m_lock);
    m_canUndo = !m_failed && head && m_current && head != m_current;
    m_canRedo = !m_failed && tail && m_current && tail != m_current;
}

void CUndoRedoMgr::Fail(const char16_t* what)
{
    if (Log_IsOn()) Log_Write(1, "CUndoRedoMgr::Fail", __LINE__, u"Undo journal %s: undo is off", what);
    ResetHistory();
    {
        CCritLock lock(m_lock);
        m_canUndo = m_canRedo = m_undoRequested = m_redoRequested = 0;
        m_failed = 1;
    }
    Post_Message(Post_GetMainWindow(), kMsgErrorText, reinterpret_cast<uintptr_t>(kUndoJournalFailedText), 0);
}

}  // namespace velmor
