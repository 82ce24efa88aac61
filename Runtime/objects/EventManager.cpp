#include "Runtime/objects/EventManager.h"

#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"

namespace
{
EventManager* s_EventManager = nullptr;

void CreateEventManager(void*)
{
    GetEventManager();
}

void DestroyEventManager(void*)
{
    if (s_EventManager == nullptr)
        return;
    s_EventManager->DeallocateAll();
    QuarnDelete(s_EventManager, kMemManager);
    s_EventManager = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_EventManagerRegistration(CreateEventManager, DestroyEventManager, 0);
}

EventManager::EventManager()
    : m_Pool(kMemManager, false, "EventManager", int(sizeof(EventEntry)), 4096, 16)
{
}

EventEntry* EventManager::CreateEntry(ObjectEventCallback* callback, void* userData)
{
    void* memory;
    {
        MutexAutoLock lock(m_Lock);
        memory = m_Pool.Allocate();
    }
    if (memory == nullptr)
        return nullptr;
    EventEntry* entry = static_cast<EventEntry*>(memory);
    entry->userData = userData;
    entry->next = nullptr;
    entry->callback = callback;
    entry->refCount = 1;
    return entry;
}

void EventManager::Retain(EventEntry* entry)
{
    __atomic_add_fetch(&entry->refCount, 1, __ATOMIC_ACQ_REL);
}

void EventManager::Release(EventEntry* entry)
{
    if (__atomic_sub_fetch(&entry->refCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    MutexAutoLock lock(m_Lock);
    m_Pool.Deallocate(entry);
}

void EventManager::FreeList(EventEntry* first)
{
    for (EventEntry* entry = first; entry != nullptr;)
    {
        EventEntry* next = entry->next;
        Release(entry);
        entry = next;
    }
}

void EventManager::DeallocateAll()
{
    MutexAutoLock lock(m_Lock);
    m_Pool.DeallocateAll();
}

size_t EventManager::GetBlockCount()
{
    MutexAutoLock lock(m_Lock);
    return m_Pool.GetChunkCount();
}

EventManager& GetEventManager()
{
    if (s_EventManager == nullptr)
        s_EventManager = QUARN_NEW(EventManager, kMemManager)();
    return *s_EventManager;
}

// The object's side of the event lists ---------------------------------------------

void Object::AddEvent(ObjectEventCallback* callback, void* userData)
{
    EventEntry* entry = GetEventManager().CreateEntry(callback, userData);
    if (entry == nullptr)
        return;
    entry->next = m_EventList;
    m_EventList = entry;
}

void Object::RemoveEvent(ObjectEventCallback* callback, void* userData)
{
    EventEntry* previous = nullptr;
    for (EventEntry* entry = m_EventList; entry != nullptr; previous = entry, entry = entry->next)
    {
        if (entry->callback != callback || entry->userData != userData)
            continue;
        // The entry keeps its own next, so a walk standing on it can go on.
        EventEntry* next = entry->next;
        GetEventManager().Release(entry);
        if (previous != nullptr)
            previous->next = next;
        else
            m_EventList = next;
        return;
    }
}

bool Object::HasEvent(ObjectEventCallback* callback, void* userData) const
{
    for (const EventEntry* entry = m_EventList; entry != nullptr; entry = entry->next)
        if (entry->callback == callback && entry->userData == userData)
            return true;
    return false;
}

void Object::InvokeEvent(int32_t kind)
{
    // The walk visits the entries the list held when it began, in that order. It
    // keeps them in a local array rather than following next links afterwards, since
    // a callback that removes an entry relinks its predecessor: following the links
    // would miss the removed entry and never drop the walk's reference on it.
    constexpr size_t kInlineEntries = 16;
    EventEntry* inlineEntries[kInlineEntries];
    dynamic_array<EventEntry*> heapEntries(kMemTempAlloc);
    EventEntry** entries = inlineEntries;
    size_t count = 0;
    for (EventEntry* entry = m_EventList; entry != nullptr; entry = entry->next)
    {
        EventManager::Retain(entry);
        if (count == kInlineEntries)
        {
            heapEntries.assign(inlineEntries, inlineEntries + kInlineEntries);
            entries = nullptr;
        }
        if (entries == nullptr)
            heapEntries.push_back(entry);
        else
            inlineEntries[count] = entry;
        ++count;
    }
    if (entries == nullptr)
        entries = heapEntries.data();

    EventManager& manager = GetEventManager();
    for (size_t i = 0; i < count; ++i)
    {
        EventEntry* entry = entries[i];
        // A count of 1 means only this walk still holds the entry: it was removed.
        if (__atomic_load_n(&entry->refCount, __ATOMIC_ACQUIRE) > 1)
            entry->callback(entry->userData, this, kind);
        manager.Release(entry);
    }
}
