/*
 * Runs one shell copy, move or delete per heap object. A Start call builds the object and Launch
 * passes it to its thread, after which the starter must not touch it. Tick turns the stored fields
 * into a single shell request and ends the thread. The running count spans construction to
 * destruction.
 */
#include "mixdoc/FileOps.h"

#include <atomic>

#include "foundation/FilePath.h"
#include "foundation/ShellFileOps.h"
#include "platform/shell/ShellOps.h"

namespace velmor {
namespace {

constexpr int32_t kFileOpsLevel = 3;

std::atomic<int32_t> g_running{0};

}  // namespace

CFileOps::CFileOps(int32_t operation, WindowId owner, const CStrArray& sources, bool useRecycleBin,
                   const CStr& destination)
    : CThreadBase(u"CFileOps", true), m_operation(operation), m_owner(owner), m_useRecycleBin(useRecycleBin ? 1 : 0),
      m_destination(destination)
{
    // The object holds its own copy of the list, since the thread can outlast the caller's.
    for (const CStr& source : sources) m_sources.Add(source);
    g_running.fetch_add(1);
}

CFileOps::~CFileOps()
{
    // The thread is stopped before the count drops.
    StopAll();
    g_running.fetch_sub(1);
}

void CFileOps::Start(WindowId owner, const CStrArray& sources, bool useRecycleBin)
{
    Launch(new CFileOps(kDelete, owner, sources, useRecycleBin, CStr()));
}

void CFileOps::Start(int32_t operation, WindowId owner, const CStrArray& sources, const CStr& destination)
{
    // Every code but kMove becomes a copy, so kDelete passed here deletes nothing.
    Launch(new CFileOps(operation == kMove ? kMove : kCopy, owner, sources, false, destination));
}

void CFileOps::Launch(CFileOps* operation)
{
    // Without a thread nothing would ever delete it.
    if (!operation->CThreadBase::Start(kFileOpsLevel)) delete operation;
}

int32_t CFileOps::GetRunningCount() { return g_running.load(); }

void CFileOps::Tick(ThreadTickCtx& ctx)
{
    // Set first, so that the early return below ends the thread as well.
    ctx.stop = 1;
    // The request only points into this buffer, which must live until ShellOp_Run returns.
    const std::unique_ptr<char16_t[]> list = MakeMultiSz(m_sources);
    if (!list) return;

    ShellOpRequest request;
    request.owner = m_owner;
    request.from = list.get();
    request.to = m_destination.ToUtf8();
    switch (m_operation) {
    case kDelete:
        request.kind = ShellOpKind::Delete;
        request.allowUndo = m_useRecycleBin != 0;
        break;
    // The first source decides between move and copy for the whole list.
    case kMove:
        // The shell moves within one drive; from another the files are copied and stay.
        request.kind = CFilePathPtr(m_sources[0]).IsSameRoot(CFilePathPtr(m_destination)) ? ShellOpKind::Move
                                                                                          : ShellOpKind::Copy;
        break;
    default: request.kind = ShellOpKind::Copy; break;
    }
    // The operation's outcome is not reported: the shell told the user of any failure.
    ShellOp_Run(request);
}

}  // namespace velmor
