#include "Runtime/threads/JobFenceList.h"

#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/FormatString.h"

#include <cstddef>

namespace
{
// The open list; the fences follow the header in the same block.
struct JobFenceList
{
    int32_t capacity;
    int32_t count;
    int32_t closed;
    int32_t padding;
    // The next list this thread holds open.
    JobFenceList* nextOpen;
    JobWaitHandle* Fences() { return reinterpret_cast<JobWaitHandle*>(this + 1); }
};
static_assert(sizeof(JobFenceList) % alignof(JobWaitHandle) == 0, "fences follow the header");

// The lists the scheduling thread has opened and not yet closed. A handle's group
// field holds either a list or a job group; only this chain tells them apart
// without reading the group's record, which workers are changing.
thread_local JobFenceList* t_OpenLists = nullptr;

JobFenceList* OpenList(JobWaitHandle& handle)
{
    for (JobFenceList* list = t_OpenLists; list != nullptr; list = list->nextOpen)
    {
        if (reinterpret_cast<JobGroup*>(list) == handle.group)
            return list;
    }
    return nullptr;
}

void CloseList(JobFenceList* closing)
{
    for (JobFenceList** link = &t_OpenLists; *link != nullptr; link = &(*link)->nextOpen)
    {
        if (*link == closing)
        {
            *link = closing->nextOpen;
            closing->nextOpen = nullptr;
            return;
        }
    }
}

void FreeList(JobFenceList* list)
{
    FreeWithLabel(list, kMemTempJobAlloc);
}

// Runs on a worker after End: waits for every collected fence, helping to run jobs.
void CombinedFenceJob(void* userData)
{
    JobFenceList* list = static_cast<JobFenceList*>(userData);
    JobWaitHandle* fences = list->Fences();
    for (int32_t i = 0; i < list->count; ++i)
        GetJobQueue().WaitForJobGroup(fences[i].group, fences[i].version);
    FreeList(list);
}
}

void CombineJobFencesBegin(JobWaitHandle& handle, int32_t count)
{
    if (!handle.IsEmpty())
        WaitForJobs(handle);
    if (count <= 0)
        return;
    const size_t size = sizeof(JobFenceList) + size_t(count) * sizeof(JobWaitHandle);
    JobFenceList* list = static_cast<JobFenceList*>(MallocWithLabel(size, 16, kMemTempJobAlloc, 0, "", __LINE__));
    if (list == nullptr)
        return;
    list->capacity = count;
    list->count = 0;
    list->closed = 0;
    list->padding = 0;
    list->nextOpen = t_OpenLists;
    t_OpenLists = list;
    handle.group = reinterpret_cast<JobGroup*>(list);
    handle.version = 0;
}

void CombineJobFencesAddForEach(JobWaitHandle& handle, JobForEachFunction function, void* userData, uint32_t iterationCount,
    const JobWaitHandle& dependsOn, JobFunction completion, int flags)
{
    JobFenceList* list = OpenList(handle);
    if (list == nullptr || list->count >= list->capacity)
    {
        const EngineString message = FormatString("Combined job fence list is full (%d fences); the jobs were not scheduled",
            list != nullptr ? list->capacity : 0);
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        return;
    }
    JobWaitHandle fence;
    ScheduleJobParallelForDepends(fence, function, userData, iterationCount, dependsOn, completion, flags);
    list->Fences()[list->count] = fence;
    list->count += 1;
    fence.Clear();
}

void CombineJobFencesEnd(JobWaitHandle& handle, int32_t flags)
{
    JobFenceList* list = OpenList(handle);
    if (list == nullptr)
        return;
    handle.Clear();
    CloseList(list);
    list->closed = 1;
    if (list->count == 0)
    {
        FreeList(list);
        return;
    }
    ScheduleJobAfter(handle, &CombinedFenceJob, list, list->Fences()[0], flags);
}
