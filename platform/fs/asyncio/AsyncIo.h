// Output files written around the system cache: opened for direct I/O where the file
// system allows it, with writes queued to a writer thread of the file so that the
// caller goes on producing data while they run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/fs/fileio/FileIo.h"

namespace velmor {

// One queued write, the counterpart of an overlapped record with its event. It must
// stay where it is while pending.
class FsAsyncOp {
public:
    enum State { Idle, Pending, Done, Failed };

    State GetState() const { return m_state.load(std::memory_order_acquire); }
    int GetError() const { return m_error; }  // errno of a failed write
    // Back to idle; not while pending.
    void Reset();

private:
    friend class FsAsyncFile;
    std::atomic<State> m_state{Idle};
    int m_error = 0;
    const void* m_data = nullptr;
    size_t m_size = 0;
    int64_t m_offset = 0;
};

class FsAsyncFile {
public:
    FsAsyncFile() = default;
    FsAsyncFile(const FsAsyncFile&) = delete;
    FsAsyncFile& operator=(const FsAsyncFile&) = delete;
    ~FsAsyncFile() { Close(); }

    // Creates or empties the file for reading and writing, shared with nobody. Direct
    // I/O is used only when unbuffered is set and the file system reports its
    // alignment; the sector size is then the larger of that alignment and the file
    // system's block size, and 512 for buffered files. An owned file (of the program's
    // own folders) is made user-only and never reached through a symbolic link.
    FsStatus Create(const std::string& path, bool unbuffered, bool owned = false);
    bool IsOpen() const { return m_fd >= 0; }
    bool IsDirect() const { return m_direct.load(std::memory_order_relaxed); }
    uint32_t GetSectorSize() const { return m_sectorSize; }

    // Queues a write; writes run one after another in the order queued, so a later
    // write of the same bytes always wins. With direct I/O, data, n and offset must be
    // multiples of the sector size. False when the writer thread cannot start.
    bool StartWrite(FsAsyncOp& op, const void* data, size_t n, int64_t offset);
    // The op's state, after waiting while it is pending when asked.
    FsAsyncOp::State Poll(FsAsyncOp& op, bool wait);

    // Reads at an offset on the caller's thread: the count read (short at the end of
    // the file), or -1. Under direct I/O the same alignment rules hold as for writes.
    int64_t ReadAt(void* data, size_t n, int64_t offset);
    // Sets the file's length; call with no write pending.
    bool SetLength(int64_t length);
    // Finishes every queued write, ends the writer thread and closes the file.
    void Close();

private:
    void WriterLoop();
    bool Transfer(FsAsyncOp& op);
    void DropDirect();

    int m_fd = -1;
    std::atomic<bool> m_direct{false};  // cleared by whichever thread finds it refused
    uint32_t m_sectorSize = 0;

    std::mutex m_lock;
    std::condition_variable m_queued;  // the writer waits for work or the stop
    std::condition_variable m_done;    // pollers wait for completions
    std::deque<FsAsyncOp*> m_queue;
    bool m_stop = false;
    std::thread m_writer;
};

}  // namespace velmor
