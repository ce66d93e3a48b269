// CUndoRedoMgr: the undo and redo history of one open mix. Its own thread watches the
// root's change counter, images the whole tree (the blocks of its pool) when it changed,
// and journals each image as the zlib-compressed XOR against the one before; undo and
// redo walk the journal and let the live tree assign itself from the rebuilt image.
#pragma once

#include <cstdint>

#include "foundation/BinArchive.h"
#include "foundation/CritSection.h"
#include "foundation/FileStream.h"
#include "foundation/PoolList.h"
#include "foundation/RefObject.h"
#include "foundation/Str.h"
#include "foundation/ThreadBase.h"

namespace velmor {

class CSpecObject;
class CSpecTimeline;
class CXBuffer;

// One stored record of the journal.
struct CUndoStep {
    int64_t offset;  // in the journal
    int32_t length;  // int32 delta length + zlib stream
};

// The bytes a journal record or a compressed image stands for: the int32 length of what
// it inflates to, then one intact zlib stream of exactly that length. Null for a record
// that is damaged; throws CExcptMemory when no buffer can be had.
CXBuffer* UndoJournal_Inflate(const CXBuffer& record);

// What the thread posts to the main window when the journal fails.
extern const char16_t kUndoJournalFailedText[];

class CUndoRedoMgr : public CRefObject {
public:
    using StepList = CPoolList<CUndoStep>;

    // Creates the journal file (in memory when no file can be had), idle until Reset.
    // The document outlives the manager.
    explicit CUndoRedoMgr(CSpecTimeline* document);
    ~CUndoRedoMgr() override;
    CUndoRedoMgr(const CUndoRedoMgr&) = delete;
    CUndoRedoMgr& operator=(const CUndoRedoMgr&) = delete;

    // After a mix was created, opened or read from an archive: a fresh history whose
    // first step is the document as it is, then the thread runs. Callers may hold both
    // document sections.
    void Reset();
    // Stops the thread and forgets the history. Callers may hold both document sections.
    void Clear();

    bool CanUndo();
    bool CanRedo();
    // Served by the thread's next tick when possible now.
    void RequestUndo();
    void RequestRedo();
    // The journal failed (or memory ran out) since the last Reset: undo is off for this
    // mix until the next Reset.
    bool HasFailed();

    CThreadBase& GetThread();
    // Empty when the journal lives in memory.
    const CStr& GetJournalPath() const { return m_path; }
    // Read these only while the thread is paused or stopped.
    const StepList& GetSteps() const { return m_steps; }
    const StepList::Node* GetCurrentStep() const { return m_current; }
    int32_t GetSavedChangeCount() const { return m_savedCount; }
    bool IsImageCompressed() const { return m_imageCompressed != 0; }

private:
    class CWorker final : public CThreadBase {
    public:
        explicit CWorker(CUndoRedoMgr& owner) : CThreadBase(u"UndoRedo", false), m_owner(owner) {}
        ~CWorker() override { StopAll(); }

    protected:
        void Tick(ThreadTickCtx& ctx) override { m_owner.Tick(ctx); }

    private:
        CUndoRedoMgr& m_owner;
    };

    // The thread's tick; see the source for the order of its work.
    void Tick(ThreadTickCtx& ctx);
    void OpenJournal();
    void ResetHistory();
    // Both take the document sections: without ctx by waiting, with it by trying until
    // the thread is asked to stop or pause (false then, nothing done).
    bool Snapshot(double t, ThreadTickCtx* ctx);
    bool Step(bool backwards, double t, ThreadTickCtx& ctx);
    // The current image (made or inflated as needed) with a reference for the caller.
    CXBuffer* GetCurrentImage(double t);
    void SetCurrentImage(CXBuffer* image, double t);
    void CompressCurrentImage();
    void WriteRecord(const CXBuffer& record);
    CXBuffer* ReadRecord(const CUndoStep& step);
    void UpdateFlags();
    // The journal can no longer be trusted: the history goes, undo stays off until the
    // next Reset, and the user is told.
    void Fail(const char16_t* what);

    CSpecObject* m_document;
    CWorker m_thread;
    CFileStream m_stream;
    CBinArchive m_archive;
    int m_fd = -1;
    CStr m_path;
    int64_t m_writePos = 0;
    double m_imageTime = 0;
    int32_t m_imageCompressed = 0;
    CXBuffer* m_image = nullptr;
    StepList m_steps;
    CCritSection m_lock;
    int32_t m_canUndo = 0;
    int32_t m_canRedo = 0;
    int32_t m_undoRequested = 0;
    int32_t m_redoRequested = 0;
    int32_t m_failed = 0;
    StepList::Node* m_current = nullptr;
    int32_t m_savedCount = 0;
};

}  // namespace velmor
