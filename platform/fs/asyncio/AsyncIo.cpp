#include "platform/fs/asyncio/AsyncIo.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/fs/fileio/OwnedFile.h"

namespace velmor {
namespace {

constexpr uint32_t kBufferedSector = 512;
// Larger alignments would leave the writer's buffers of about a megabyte mostly padding.
constexpr uint32_t kMaxSector = 65536;

// The sector of direct I/O on the open file, or 0 when the file system reports none:
// at least its direct-I/O alignment, and its block size where that is larger, as
// transfers that split file-system blocks make the file system zero and serialise them.
uint32_t DirectAlignment(int fd)
{
#ifdef STATX_DIOALIGN
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN | STATX_BASIC_STATS, &sx) != 0 ||
        !(sx.stx_mask & STATX_DIOALIGN) || sx.stx_dio_offset_align == 0)
        return 0;
    uint32_t align = std::max({sx.stx_dio_offset_align, sx.stx_dio_mem_align, kBufferedSector});
    if (align > kMaxSector || (align & (align - 1)) != 0) return 0;
    const uint32_t block = sx.stx_blksize;
    if (block > align && block <= kMaxSector && (block & (block - 1)) == 0) align = block;
    return align;
#else
    return 0;
#endif
}

}  // namespace

void FsAsyncOp::Reset()
{
    if (GetState() == Pending) return;
    m_state.store(Idle, std::memory_order_release);
    m_error = 0;
}

FsStatus FsAsyncFile::Create(const std::string& path, bool unbuffered, bool owned)
{
    Close();
    FsOpenRequest request;
    request.access = kFsAccessRead | kFsAccessWrite;
    request.share = 0;
    request.create = FsCreate::CreateAlways;
    if (owned) {
        request.mode = kFsOwnFileMode;
        request.refuseLinks = true;
    }
    FsOpened opened = owned ? Fs_OpenOwned(path, request) : Fs_Open(path, request);
    if (opened.status != FsStatus::Ok) return opened.status;
    m_fd = opened.fd;
    m_sectorSize = kBufferedSector;
    if (uint32_t align = unbuffered ? DirectAlignment(m_fd) : 0) {
        int flags = fcntl(m_fd, F_GETFL);
        if (flags >= 0 && fcntl(m_fd, F_SETFL, flags | O_DIRECT) == 0) {
            m_direct.store(true, std::memory_order_relaxed);
            m_sectorSize = align;
        }
    }
    return FsStatus::Ok;
}

bool FsAsyncFile::StartWrite(FsAsyncOp& op, const void* data, size_t n, int64_t offset)
{
    if (m_fd < 0 || op.GetState() == FsAsyncOp::Pending) return false;
    op.m_data = data;
    op.m_size = n;
    op.m_offset = offset;
    op.m_error = 0;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_writer.joinable()) {
        try {
            m_writer = std::thread(&FsAsyncFile::WriterLoop, this);
        } catch (const std::system_error&) {
            op.m_error = EAGAIN;
            op.m_state.store(FsAsyncOp::Failed, std::memory_order_release);
            return false;
        }
        pthread_setname_np(m_writer.native_handle(), "AsyncWrite");
    }
    op.m_state.store(FsAsyncOp::Pending, std::memory_order_release);
    m_queue.push_back(&op);
    m_queued.notify_one();
    return true;
}

FsAsyncOp::State FsAsyncFile::Poll(FsAsyncOp& op, bool wait)
{
    if (wait && op.GetState() == FsAsyncOp::Pending) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_done.wait(lock, [&op] { return op.GetState() != FsAsyncOp::Pending; });
    }
    return op.GetState();
}

// The writer takes ops strictly in queue order and leaves an op alone once it has
// published its state: its owner may reuse or free it from then on.
void FsAsyncFile::WriterLoop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_queued.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty()) return;
        FsAsyncOp* op = m_queue.front();
        lock.unlock();
        bool ok = Transfer(*op);
        lock.lock();
        m_queue.pop_front();
        op->m_state.store(ok ? FsAsyncOp::Done : FsAsyncOp::Failed, std::memory_order_release);
        m_done.notify_all();
    }
}

bool FsAsyncFile::Transfer(FsAsyncOp& op)
{
    const auto* p = static_cast<const char*>(op.m_data);
    size_t done = 0;
    bool retried = false;
    while (done < op.m_size) {
        size_t n = std::min<size_t>(op.m_size - done, SSIZE_MAX);
        ssize_t r = pwrite(m_fd, p + done, n, off_t(op.m_offset + int64_t(done)));
        if (r > 0) {
            done += size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // A file system may take the direct open and still refuse the transfer: the
        // file goes on buffered, under the same alignment.
        if (r < 0 && errno == EINVAL && !retried && IsDirect()) {
            retried = true;
            DropDirect();
            continue;
        }
        op.m_error = r < 0 ? errno : EIO;
        return false;
    }
    return true;
}

void FsAsyncFile::DropDirect()
{
    m_direct.store(false, std::memory_order_relaxed);
    int flags = fcntl(m_fd, F_GETFL);
    if (flags >= 0 && (flags & O_DIRECT)) fcntl(m_fd, F_SETFL, flags & ~O_DIRECT);
}

int64_t FsAsyncFile::ReadAt(void* data, size_t n, int64_t offset)
{
    if (m_fd < 0 || offset < 0) return -1;
    auto* p = static_cast<char*>(data);
    size_t done = 0;
    bool retried = false;
    while (done < n) {
        size_t want = std::min<size_t>(n - done, SSIZE_MAX);
        ssize_t r = pread(m_fd, p + done, want, off_t(offset + int64_t(done)));
        if (r > 0) {
            done += size_t(r);
            // Short only at the end of a regular file.
            if (size_t(r) < want) break;
            continue;
        }
        if (r == 0) break;
        if (errno == EINTR) continue;
        if (errno == EINVAL && !retried && IsDirect()) {
            retried = true;
            DropDirect();
            continue;
        }
        return -1;
    }
    return int64_t(done);
}

bool FsAsyncFile::SetLength(int64_t length) { return m_fd >= 0 && Fs_SetSize(m_fd, length); }

void FsAsyncFile::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        m_queued.notify_one();
    }
    // The writer drains its queue before it ends.
    if (m_writer.joinable()) m_writer.join();
    m_stop = false;
    Fs_Close(m_fd);
    m_fd = -1;
    m_direct.store(false, std::memory_order_relaxed);
    m_sectorSize = 0;
}

}  // namespace velmor
