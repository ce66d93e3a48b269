// The process-wide pool of the directory view workers: one thread per processor, shared
// by every worker, so that all views together never run more loads than processors.
#pragma once

#include <cstdint>

namespace velmor {

struct DirViewPoolJob {
    void (*run)(void* user) = nullptr;
    void* user = nullptr;
};

// Queues the job; the pool's threads start on first use. The job must live until it has
// run or DirViewPool_Unqueue took it back.
void DirViewPool_Queue(DirViewPoolJob* job);
// Takes a job out of the queue before a thread picks it: true when it will not run.
bool DirViewPool_Unqueue(DirViewPoolJob* job);
int32_t DirViewPool_GetThreadCount();

}  // namespace velmor
