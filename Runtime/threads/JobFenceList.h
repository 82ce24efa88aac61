#pragma once

#include "Runtime/threads/JobWaitHandle.h"

#include <cstdint>

// Combined job fences: several parallel-for groups behind one fence. Begin opens a
// fence list in a handle, AddForEach schedules a parallel-for and collects its
// fence, End closes the list and schedules one small job that waits for every
// collected fence; the handle then holds that job's fence.
//
// While the list is open the handle's group field holds the list, not a group:
// nothing may wait for the handle until End. Begin, AddForEach and End run on the
// scheduling thread.
//
// Adding past the count given to Begin, or to a handle with no list open on this
// thread (empty, or holding a job fence), logs an error and schedules nothing; End
// on such a handle leaves it as it is. End with no fence added frees the list and
// leaves the handle empty.
void CombineJobFencesBegin(JobWaitHandle& handle, int32_t count);
void CombineJobFencesAddForEach(JobWaitHandle& handle, JobForEachFunction function, void* userData, uint32_t iterationCount,
    const JobWaitHandle& dependsOn, JobFunction completion, int flags = 0);
void CombineJobFencesEnd(JobWaitHandle& handle, int32_t flags = 0);
