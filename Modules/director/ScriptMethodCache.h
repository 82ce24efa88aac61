#pragma once

// The managed methods a playable's behaviour class overrides, resolved once per class:
// a playable keeps only a 16-bit id and asks for the class's entry when it calls back.
// Ids carry a generation (0 to 3) that every clear advances; an id issued before a
// clear, or one naming an entry made for another class, resolves to the empty entry.
// Main thread only.

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <map>

// The behaviour callbacks, in the order of an entry's methods.
enum ScriptMethodCachePosition : int32_t
{
    kScriptMethodPrepareData = 0,
    kScriptMethodPrepareFrame = 1,
    kScriptMethodProcessFrame = 2,
    kScriptMethodOnPlayableDestroy = 3,
    kScriptMethodOnPlayableCreate = 4,
    kScriptMethodOnBehaviourDelay = 5,
    kScriptMethodOnBehaviourPlay = 6,
    kScriptMethodOnBehaviourPause = 7,
    kScriptMethodOnGraphStart = 8,
    kScriptMethodOnGraphStop = 9,
    // Named apart from the script caches' own count, so that both headers can be
    // included together.
    kScriptMethodCachePositionCount = 10,
};

struct ScriptMethodCacheEntry
{
    // Null where the class does not override the callback.
    ManagedMethodPtr methods[kScriptMethodCachePositionCount] = {};
    // The class the entry was made for (its key class).
    ManagedClassPtr classKey = nullptr;
};

class ScriptMethodCache
{
public:
    // The id of the class: -1 when it overrides none of the callbacks, else
    // generation | (entry number) << 2. Looked up once; later asks answer from the map.
    // A class with type parameters is keyed by its nearest base without them.
    int16_t GetIndex(ManagedClassPtr klass);
    // The entry of a positive id of this generation made for the class (the key class
    // of klass); the empty entry otherwise. A null klass skips the class check.
    const ScriptMethodCacheEntry& GetEntry(int16_t id, ManagedClassPtr klass) const;
    // Forgets every entry and advances the generation (modulo 4).
    void Clear();

    uint8_t GetGeneration() const { return m_Generation; }
    size_t GetEntryCount() const { return m_Entries.size(); }
    // The number of method look-ups made (a measure for tests).
    int32_t GetLookupCount() const { return m_Lookups; }

private:
    // The class map's nodes are allocated under "Director".
    template<typename T>
    struct DirectorAllocator
    {
        typedef T value_type;
        DirectorAllocator() = default;
        template<typename U>
        DirectorAllocator(const DirectorAllocator<U>&)
        {
        }
        T* allocate(size_t count) { return static_cast<T*>(MallocWithLabel(count * sizeof(T), alignof(T), kMemDirector, 0, __FILE__, __LINE__)); }
        void deallocate(T* pointer, size_t) { FreeWithLabel(pointer, kMemDirector); }
        template<typename U>
        bool operator==(const DirectorAllocator<U>&) const
        {
            return true;
        }
    };

    std::map<uint64_t, int16_t, std::less<uint64_t>, DirectorAllocator<std::pair<const uint64_t, int16_t>>> m_Map;
    dynamic_array<ScriptMethodCacheEntry> m_Entries{kMemDynamicArray};
    ScriptMethodCacheEntry m_Empty;
    uint8_t m_Generation = 0;
    int32_t m_Lookups = 0;
};
