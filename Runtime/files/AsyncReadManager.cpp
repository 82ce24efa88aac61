/*
 * Reads files for callers, either on a worker thread or at once on the calling thread, through one
 * small cache of open files. A queued command passes from Request into m_Pending, is taken by
 * WorkerLoop, read by ReadCommand and finished by CompleteCommand, which wakes a thread blocked in
 * Wait. The queue lock guards the pending list, the stop flag and the handshake with waiters; the
 * file lock guards the cache and the files in it. The free functions at the end forward to one
 * global manager, and reads fail until it has been created.
 */
#include "Runtime/files/AsyncReadManager.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
AsyncReadManager* s_AsyncReadManager = nullptr;

bool SamePath(const EngineString& a, const EngineString& b)
{
    return a.size() == b.size() && memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}
}

// AsyncReadCommand ------------------------------------------------------------------

AsyncReadCommand::AsyncReadCommand(MemoryLabel label)
    : path(label)
{
}

void AsyncReadCommand::Wait()
{
    // Comes before any use of m_Manager, which is still null in a command that was never queued.
    if (GetStatus() != kStatusInProgress)
        return;
    AsyncReadManager* manager = m_Manager;
    manager->m_QueueLock.Lock();
    // Tested again under the queue lock because the worker may finish the command after the first
    // test. Without this the thread would register too late and block on a signal that never
    // comes.
    if (status != kStatusInProgress)
    {
        manager->m_QueueLock.Unlock();
        return;
    }
    m_Waiting = true;
    manager->m_QueueLock.Unlock();
    // The completing side clears the waiting flag, so nothing here touches the
    // manager after the wake (it may be destroyed right after failing this command).
    m_Completion.Wait();
}

// AsyncReadFileCache ----------------------------------------------------------------

AsyncReadFileCache::AsyncReadFileCache() = default;

AsyncReadFileCache::~AsyncReadFileCache()
{
    CloseAll();
}

// The counter is raised first, so a used slot has a stamp of at least 1 and 0 can mean free.
// Example: ten files opened in turn get stamps 1 to 10; asking for the first again makes its stamp
// 11; an eleventh file then replaces the one stamped 2 and gets 12. The returned pointer refers
// into the slot, so it is valid only while the file lock is held.
File* AsyncReadFileCache::GetFile(const EngineString& path)
{
    ++m_Counter;
    for (Slot& slot : m_Slots)
    {
        if (slot.stamp != 0 && SamePath(slot.path, path))
        {
            slot.stamp = m_Counter;
            return &slot.file;
        }
    }

    // Free slots carry stamp 0 and so are taken first; the lowest slot wins a tie.
    Slot* chosen = &m_Slots[0];
    for (Slot& slot : m_Slots)
        if (slot.stamp < chosen->stamp)
            chosen = &slot;
    if (chosen->file.IsOpen())
        chosen->file.Close();

    if (chosen->file.Open(path, 0, 0))
    {
        chosen->stamp = m_Counter;
        chosen->path = path;
        return &chosen->file;
    }
    LogMessage(FormatString("Could not open file %s for read", path.c_str()).c_str(), 0, "", __LINE__, 0x1);
    // The slot's former file is already closed here, so its path must go too, or a later lookup
    // would match a closed file.
    chosen->stamp = 0;
    chosen->path.clear();
    return nullptr;
}

void AsyncReadFileCache::CloseSlot(Slot& slot)
{
    slot.file.Close();
    slot.path.clear();
    slot.stamp = 0;
}

// One match is enough, since GetFile searches all slots before it opens a file and so never stores
// a path twice. The path must be spelled as it was in the request, because SamePath compares
// bytes.
void AsyncReadFileCache::Close(const EngineString& path)
{
    for (Slot& slot : m_Slots)
    {
        if (slot.stamp != 0 && SamePath(slot.path, path))
        {
            CloseSlot(slot);
            return;
        }
    }
}

void AsyncReadFileCache::CloseAll()
{
    for (Slot& slot : m_Slots)
        if (slot.file.IsOpen() || slot.stamp != 0)
            CloseSlot(slot);
}

bool AsyncReadFileCache::IsOpen(const EngineString& path) const
{
    for (const Slot& slot : m_Slots)
        if (slot.stamp != 0 && SamePath(slot.path, path))
            return true;
    return false;
}

// AsyncReadManager ------------------------------------------------------------------

AsyncReadManager::AsyncReadManager()
    : m_Pending(kMemFile)
{
    m_Pending.reserve(16);
    m_Worker.SetName("AsyncReadManager");
    // Started in the body, when all members are built: the worker uses the semaphore, the cache
    // and the file lock, which are declared after m_Worker.
    m_Worker.Run(&AsyncReadManager::WorkerEntry, this);
}

AsyncReadManager::~AsyncReadManager()
{
    // Quit is signalled before the semaphore is posted, so a worker blocked on the semaphore wakes
    // and finds the quit signal instead of waiting again.
    m_Worker.SignalQuit();
    m_WorkSemaphore.Signal();
    m_Worker.WaitForExit(false);

    // The worker has ended: whatever is still queued (requested during its last
    // batch, or after it) would never be served. Fail it so no waiter blocks forever.
    m_QueueLock.Lock();
    m_Stopped = true;
    dynamic_array<AsyncReadCommand*> unserved(kMemFile);
    // Moved to a local list because CompleteCommand takes the queue lock itself, once per command.
    unserved.swap(m_Pending);
    m_QueueLock.Unlock();
    for (AsyncReadCommand* command : unserved)
        CompleteCommand(command, AsyncReadCommand::kStatusFailed);

    m_FileLock.Lock();
    m_FileCache.CloseAll();
    m_FileLock.Unlock();
}

void AsyncReadManager::Request(AsyncReadCommand* command)
{
    m_QueueLock.Lock();
    if (m_Stopped)
    {
        command->status = AsyncReadCommand::kStatusFailed;
        m_QueueLock.Unlock();
        return;
    }
    command->m_Manager = this;
    // Stored after m_Manager with release order, so a thread that sees status 1 through GetStatus
    // also sees the manager that Wait needs.
    __atomic_store_n(&command->status, uint32_t(AsyncReadCommand::kStatusInProgress), __ATOMIC_RELEASE);
    m_Pending.push_back(command);
    m_QueueLock.Unlock();
    m_WorkSemaphore.Signal();
}

uint32_t AsyncReadManager::ReadCommand(AsyncReadCommand* command)
{
    uint32_t result = AsyncReadCommand::kStatusFailed;
    // Held over the lookup and the read, since another thread could otherwise close or reuse the
    // slot in between. Reads therefore run one at a time, synchronous ones included.
    m_FileLock.Lock();
    File* file = m_FileCache.GetFile(command->path);
    if (file != nullptr)
    {
        const uint64_t read = file->ReadAt(command->offset, command->buffer, command->size);
        // A short read counts as failed: 60 bytes read of 100 asked gives status 2.
        result = read == command->size ? AsyncReadCommand::kStatusCompleted : AsyncReadCommand::kStatusFailed;
    }
    m_FileLock.Unlock();
    return result;
}

// Never sets status 1, so during the read GetStatus still gives the former value and Wait returns
// at once.
void AsyncReadManager::ReadSync(AsyncReadCommand* command)
{
    const uint32_t result = ReadCommand(command);
    m_QueueLock.Lock();
    __atomic_store_n(&command->status, result, __ATOMIC_RELEASE);
    m_QueueLock.Unlock();
}

void AsyncReadManager::CompleteCommand(AsyncReadCommand* command, uint32_t status)
{
    m_QueueLock.Lock();
    __atomic_store_n(&command->status, status, __ATOMIC_RELEASE);
    if (command->m_Waiting)
    {
        command->m_Waiting = false;
        command->m_Completion.Signal();
    }
    m_QueueLock.Unlock();
}

void AsyncReadManager::CloseCachedFile(const EngineString& path)
{
    m_FileLock.Lock();
    m_FileCache.Close(path);
    m_FileLock.Unlock();
}

void AsyncReadManager::CloseAllCachedFiles()
{
    m_FileLock.Lock();
    m_FileCache.CloseAll();
    m_FileLock.Unlock();
}

bool AsyncReadManager::IsFileCached(const EngineString& path)
{
    m_FileLock.Lock();
    const bool cached = m_FileCache.IsOpen(path);
    m_FileLock.Unlock();
    return cached;
}

size_t AsyncReadManager::GetPendingCount()
{
    m_QueueLock.Lock();
    const size_t count = m_Pending.size();
    m_QueueLock.Unlock();
    return count;
}

void* AsyncReadManager::WorkerEntry(void* userData)
{
    static_cast<AsyncReadManager*>(userData)->WorkerLoop();
    return nullptr;
}

void AsyncReadManager::WorkerLoop()
{
    dynamic_array<AsyncReadCommand*> batch(kMemFile);
    batch.reserve(16);
    if (m_Worker.IsQuitSignaled())
        return;
    for (;;)
    {
        // Each request posts once, but one wake takes the whole queue. Three requests queued
        // before the worker wakes form one batch of three, and the two posts left over cause
        // passes with an empty batch, which do no harm.
        m_WorkSemaphore.Wait();

        m_QueueLock.Lock();
        for (AsyncReadCommand* command : m_Pending)
            batch.push_back(command);
        m_Pending.clear();
        m_QueueLock.Unlock();

        for (AsyncReadCommand* command : batch)
        {
            const uint32_t result = command->skipFlag != 0 ? uint32_t(AsyncReadCommand::kStatusFailed) : ReadCommand(command);
            CompleteCommand(command, result);
        }
        batch.clear();
        if (m_Worker.IsQuitSignaled())
            return;
    }
}

// The player's manager --------------------------------------------------------------

void CreateAsyncReadManager()
{
    if (s_AsyncReadManager != nullptr)
        return;
    s_AsyncReadManager = QUARN_NEW(AsyncReadManager, kMemFile)();
}

void DestroyAsyncReadManager()
{
    QuarnDelete(s_AsyncReadManager, kMemFile);
    s_AsyncReadManager = nullptr;
}

AsyncReadManager* GetAsyncReadManager()
{
    return s_AsyncReadManager;
}

void AsyncReadRequest(AsyncReadCommand* command)
{
    if (s_AsyncReadManager != nullptr)
        s_AsyncReadManager->Request(command);
    else
        command->status = AsyncReadCommand::kStatusFailed;
}

void AsyncReadSync(AsyncReadCommand* command)
{
    if (s_AsyncReadManager != nullptr)
        s_AsyncReadManager->ReadSync(command);
    else
        command->status = AsyncReadCommand::kStatusFailed;
}

void AsyncReadCloseCachedFile(const EngineString& path)
{
    if (s_AsyncReadManager != nullptr)
        s_AsyncReadManager->CloseCachedFile(path);
}

void AsyncReadCloseAllCachedFiles()
{
    if (s_AsyncReadManager != nullptr)
        s_AsyncReadManager->CloseAllCachedFiles();
}
