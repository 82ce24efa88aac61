#pragma once

// Start and stop of the whole job system: the main JobQueue ("Quarn Job System",
// workers "Worker Thread", one fewer than the online processors, 1 to 128), the
// background queue and the global JobBatchDispatcher.
void CreateJobSystem();
// Destroys the dispatcher (handing over what it holds), the background queue and
// the main queue, in that order.
void DestroyJobSystem();
// Stops the main queue's workers at once and lets the background workers finish
// their queued work; engine clean-up calls it before DestroyJobSystem.
void StopJobQueues();
