// CFileOps: one copy, move or delete of a list of files through the shell, on a thread
// of its own that ends with the operation. The media browser's file commands and drops
// start one and go on at once; the shell's boxes are owned by the given window.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "foundation/StrArray.h"
#include "foundation/ThreadBase.h"
#include "platform/post/WindowPost.h"

namespace velmor {

class CFileOps final : public CThreadBase {
public:
    enum : int32_t { kCopy = 0, kMove = 1, kDelete = 2 };

    // A delete, into the trash when useRecycleBin is set, else for good.
    static void Start(WindowId owner, const CStrArray& sources, bool useRecycleBin);
    // A copy or a move into the destination folder. A move from another root than the
    // destination's copies and leaves the sources where they are.
    static void Start(int32_t operation, WindowId owner, const CStrArray& sources, const CStr& destination);

    // Operations started whose thread has not ended yet.
    static int32_t GetRunningCount();

private:
    CFileOps(int32_t operation, WindowId owner, const CStrArray& sources, bool useRecycleBin, const CStr& destination);
    ~CFileOps() override;
    // The object deletes itself once the operation ran; it is never reached afterwards.
    static void Launch(CFileOps* operation);
    // The whole operation, then the thread's end.
    void Tick(ThreadTickCtx& ctx) override;

    int32_t m_operation;
    WindowId m_owner;
    int32_t m_useRecycleBin;
    CStrArray m_sources;
    CStr m_destination;
};

}  // namespace velmor
