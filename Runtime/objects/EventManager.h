#pragma once

#include "Runtime/objects/Object.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/memory/MemoryPool.h"

#include <cstdint>

// One entry of an object's event list (Object::AddEvent). Reference counted: the
// list holds one reference and every walk in progress (Object::InvokeEvent) one
// more, so callbacks may add and remove entries, or destroy objects, while a list
// is walked. An entry returns to the pool when its count reaches 0.
struct EventEntry
{
    void* userData;
    EventEntry* next;
    ObjectEventCallback* callback;
    int32_t refCount;
};

// The process-wide pool of event entries ("EventManager": 4096-byte blocks,
// alignment 16, label Manager), created and destroyed by run-time start-up and
// clean-up callbacks. The lists themselves are edited without locks, one thread at
// a time per object; the pool is shared by every object's list and is locked,
// because deletions (and with them the destruction events) also run off the main
// thread.
class EventManager
{
public:
    EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // A new entry with a reference count of 1, not linked anywhere.
    EventEntry* CreateEntry(ObjectEventCallback* callback, void* userData);
    // Adds one reference.
    static void Retain(EventEntry* entry);
    // Drops one reference; the entry returns to the pool at 0.
    void Release(EventEntry* entry);
    // Drops the list's reference of every entry of a list.
    void FreeList(EventEntry* first);

    // Frees every block; entries still in use become invalid.
    void DeallocateAll();
    size_t GetBlockCount();

private:
    Mutex m_Lock;
    MemoryPool m_Pool;
};

// The pool; created on first use when the start-up callback has not run yet.
EventManager& GetEventManager();
