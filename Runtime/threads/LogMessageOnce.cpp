#include "Runtime/threads/LogMessageOnce.h"

#include "Runtime/threads/Log.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>
#include <new>
#include <set>
#include <utility>

namespace
{
struct MessageKey
{
    EngineString text;
    int32_t mode;
    int32_t instanceID;
};

// Instance id, then mode, then the text's bytes as unsigned values; on a common
// prefix the shorter text comes first.
struct MessageKeyLess
{
    bool operator()(const MessageKey& a, const MessageKey& b) const
    {
        if (a.instanceID != b.instanceID)
            return a.instanceID < b.instanceID;
        if (a.mode != b.mode)
            return a.mode < b.mode;
        const size_t common = a.text.size() < b.text.size() ? a.text.size() : b.text.size();
        const int order = memcmp(a.text.data(), b.text.data(), common);
        if (order != 0)
            return order < 0;
        return a.text.size() < b.text.size();
    }
};

// Every node of the set is its own block under the Utility label.
template<typename T>
struct UtilityAllocator
{
    typedef T value_type;

    UtilityAllocator() = default;
    template<typename U>
    UtilityAllocator(const UtilityAllocator<U>&) {}

    T* allocate(size_t count) { return static_cast<T*>(MallocWithLabel(count * sizeof(T), alignof(T), kMemUtility, 0, "", __LINE__)); }
    void deallocate(T* pointer, size_t) { FreeWithLabel(pointer, kMemUtility); }

    template<typename U>
    bool operator==(const UtilityAllocator<U>&) const { return true; }
};

typedef std::set<MessageKey, MessageKeyLess, UtilityAllocator<MessageKey>> MessageSet;

// The set lives on the heap behind this holder; the pointer is null while the
// registry does not exist.
struct RegistryHolder
{
    MessageSet* set;
    MemoryLabel label;
    size_t alignment;
    const char* name;
};

RegistryHolder s_LogMessages = {nullptr, kMemUtility, 16, "LogMessages"};

RegisterRuntimeInitializeAndCleanup s_RegisterLogMessages(InitializeLogMessageOnceRegistry, CleanupLogMessageOnceRegistry, 0, &s_LogMessages);

// Created on first use and never destroyed, so that threads still logging while
// the process exits find it intact.
Mutex& RegistryMutex()
{
    alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
    static Mutex* mutex = new (storage) Mutex();
    return *mutex;
}

RegistryHolder& HolderFrom(void* holder)
{
    return holder != nullptr ? *static_cast<RegistryHolder*>(holder) : s_LogMessages;
}
}

void LogMessageOnce(const EngineString& message, int32_t mode, int32_t instanceID)
{
    {
        MutexAutoLock lock(RegistryMutex());
        if (MessageSet* set = s_LogMessages.set)
        {
            MessageKey key{message, mode, instanceID};
            key.text.MakeOwned();
            if (!set->insert(std::move(key)).second)
                return;
        }
    }
    LogMessage(message.c_str(), 0, "", 0, mode, instanceID, 0, nullptr);
}

void ClearLogMessageOnceRegistry()
{
    MutexAutoLock lock(RegistryMutex());
    if (s_LogMessages.set != nullptr)
        s_LogMessages.set->clear();
}

void InitializeLogMessageOnceRegistry(void* holder)
{
    RegistryHolder& registry = HolderFrom(holder);
    MutexAutoLock lock(RegistryMutex());
    if (registry.set == nullptr)
        registry.set = new (NewWithLabel(sizeof(MessageSet), registry.label, registry.alignment, "", __LINE__)) MessageSet();
}

void CleanupLogMessageOnceRegistry(void* holder)
{
    RegistryHolder& registry = HolderFrom(holder);
    MutexAutoLock lock(RegistryMutex());
    if (registry.set == nullptr)
        return;
    registry.set->clear();
    registry.set->~MessageSet();
    FreeWithLabel(registry.set, registry.label);
    registry.set = nullptr;
}
