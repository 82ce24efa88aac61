#pragma once

// The failure reports of Semaphore, out of line so that tests can reach the paths
// a working system never takes. The line numbers are fixed parts of the reports.
enum SemaphoreOperation
{
    kSemaphoreOpen,
    kSemaphorePost,
    kSemaphoreWait,
    kSemaphoreDestroy,
};

// Logs "Failed to <verb> a semaphore (<strerror(errorNumber)>)\n" as an error.
void ReportSemaphoreFailure(SemaphoreOperation operation, int errorNumber);

// Reports the failed wait, then aborts: a waiter that was not signalled must not
// go on as if it had been.
[[noreturn]] void FailSemaphoreWait(int errorNumber);
