/*
 * Starts the main queue, the background queue and the dispatcher in that order and destroys them
 * in reverse, while StopJobQueues only shuts the two queues down and leaves their destruction to
 * DestroyJobSystem.
 */
#include "Runtime/threads/JobSystem.h"

#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"

void CreateJobSystem()
{
    // Once: a second start would leak the running queues and their threads.
    if (JobQueueExists())
        return;
    CreateMainJobQueue("Quarn Job System", "Worker Thread", -1);
    CreateBackgroundJobQueue();
    CreateJobBatchDispatcher();
}

void DestroyJobSystem()
{
    DestroyJobBatchDispatcher();
    DestroyBackgroundJobQueue();
    DestroyMainJobQueue();
}

void StopJobQueues()
{
    // Each queue is looked up first, so this does nothing for one that does not exist.
    if (JobQueueExists())
        GetJobQueue().Shutdown(JobQueue::kQuitImmediately);
    if (BackgroundJobQueue* background = GetBackgroundJobQueue())
        background->Shutdown();
}
