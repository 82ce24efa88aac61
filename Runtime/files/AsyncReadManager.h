#pragma once

#include "Runtime/files/File.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// How to use the asynchronous read manager:
// - A caller owns one AsyncReadCommand per read in flight, sets path, buffer, size
//   and offset, hands it to Request (read by the "AsyncReadManager" thread) or to
//   ReadSync (read at once on the calling thread), and for a queued read later calls
//   Wait. Afterwards status 0 means the buffer holds exactly size bytes; 2 means the
//   read failed or came up short (the bytes that arrived are in the buffer).
// - A command must not be requested again, read synchronously or destroyed while its
//   status is 1 (queued or being read).
// - The manager keeps up to ten files open between reads; a caller that is done with
//   a file for good calls CloseCachedFile with its path.
// - Any thread may request, wait, read synchronously or close cached files. The queue
//   lock and the file lock are never held together, and no lock is held while a
//   caller waits.
// - Commands still queued when the manager is destroyed, and commands requested after
//   its worker has stopped, finish as failed (status 2) and their waiters wake.

// One caller-owned read request.
class AsyncReadManager;

class AsyncReadCommand
{
public:
    enum Status : uint32_t
    {
        kStatusCompleted = 0,
        kStatusInProgress = 1,
        kStatusFailed = 2,
        kStatusNeverUsed = 3,
    };

    explicit AsyncReadCommand(MemoryLabel label = kMemFile);
    ~AsyncReadCommand() = default;
    AsyncReadCommand(const AsyncReadCommand&) = delete;
    AsyncReadCommand& operator=(const AsyncReadCommand&) = delete;

    // Blocks until a queued command has finished; returns at once when the command is
    // not queued or being read.
    void Wait();

    uint32_t GetStatus() const { return __atomic_load_n(&status, __ATOMIC_ACQUIRE); }

    EngineString path;
    void* buffer = nullptr;
    uint64_t size = 0;
    uint64_t offset = 0;
    // Written by the manager only (under its queue lock).
    uint32_t status = kStatusNeverUsed;
    // Not 0: the worker finishes the command as failed without reading it.
    uint32_t skipFlag = 0;

private:
    friend class AsyncReadManager;

    // The manager the command was last requested from.
    AsyncReadManager* m_Manager = nullptr;
    // True while a thread is blocked in Wait; guarded by the queue lock and cleared
    // by the completing side when it wakes the waiter.
    bool m_Waiting = false;
    Semaphore m_Completion;
};

// The open-file cache of the manager: ten slots, the least recently used one is
// reused when an eleventh file is needed. Guarded by the manager's file lock.
class AsyncReadFileCache
{
public:
    static constexpr int kSlotCount = 10;

    AsyncReadFileCache();
    ~AsyncReadFileCache();
    AsyncReadFileCache(const AsyncReadFileCache&) = delete;
    AsyncReadFileCache& operator=(const AsyncReadFileCache&) = delete;

    // The open file for the path, opened (and logged on failure: "Could not open file
    // %s for read") when no slot holds it; null when it cannot be opened.
    File* GetFile(const EngineString& path);
    void Close(const EngineString& path);
    void CloseAll();

    // For tests: whether a slot holds the path open.
    bool IsOpen(const EngineString& path) const;

private:
    struct Slot
    {
        Slot() : path(kMemFile) {}
        File file;
        EngineString path;
        uint32_t stamp = 0;
    };

    void CloseSlot(Slot& slot);

    Slot m_Slots[kSlotCount];
    uint32_t m_Counter = 0;
};

class AsyncReadManager
{
public:
    // Starts the worker thread at once.
    AsyncReadManager();
    // Stops the worker (after the batch it is serving), then fails every command
    // still queued, waking its waiter.
    ~AsyncReadManager();
    AsyncReadManager(const AsyncReadManager&) = delete;
    AsyncReadManager& operator=(const AsyncReadManager&) = delete;

    // Queues the command for the worker and returns at once.
    void Request(AsyncReadCommand* command);
    // Reads the command on the calling thread (no skip-flag test, no semaphore post).
    void ReadSync(AsyncReadCommand* command);
    void CloseCachedFile(const EngineString& path);
    void CloseAllCachedFiles();
    // Under the queue lock: sets the status and wakes a registered waiter.
    void CompleteCommand(AsyncReadCommand* command, uint32_t status);

    // For tests.
    bool IsFileCached(const EngineString& path);
    // Commands requested and not yet taken by the worker.
    size_t GetPendingCount();
    // Whether the destructor has asked the worker to quit (it is then waiting for
    // the worker to end its batch).
    bool IsWorkerQuitSignaled() const { return m_Worker.IsQuitSignaled(); }

private:
    friend class AsyncReadCommand;

    static void* WorkerEntry(void* userData);
    void WorkerLoop();
    // Reads the command through the open-file cache under the file lock; 0 or 2.
    uint32_t ReadCommand(AsyncReadCommand* command);

    dynamic_array<AsyncReadCommand*> m_Pending;
    Mutex m_QueueLock;
    // Set under the queue lock once the worker will take no more commands.
    bool m_Stopped = false;
    Thread m_Worker;
    Semaphore m_WorkSemaphore;
    AsyncReadFileCache m_FileCache;
    Mutex m_FileLock;
};

// The player's one manager: created during engine initialisation and destroyed during
// player clean-up.
void CreateAsyncReadManager();
void DestroyAsyncReadManager();
AsyncReadManager* GetAsyncReadManager();

// The manager's operations on the player's one manager. Without a manager a request
// or synchronous read finishes as failed at once and closing does nothing.
void AsyncReadRequest(AsyncReadCommand* command);
void AsyncReadSync(AsyncReadCommand* command);
void AsyncReadCloseCachedFile(const EngineString& path);
void AsyncReadCloseAllCachedFiles();
