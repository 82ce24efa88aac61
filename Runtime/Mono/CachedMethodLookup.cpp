/*
 * Remembers which managed method a class and a name resolve to, so that a repeated lookup costs
 * two hashes and a string compare instead of a search by the runtime. FindMethodCached keys a map
 * by class pointer and name hash, and a bucket heads a linked chain of entries that hold the real
 * names. Startup creates the map and registers ClearMethodCache for domain reloads, after which
 * the stored results no longer hold. The map is shared, unlocked state, and cleanup unregisters
 * the callback before it frees the map.
 */
#include "Runtime/Mono/CachedMethodLookup.h"

#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

// The two hashes of every lookup (the name's and the bucket's) are compiled in here
// rather than called in the shared library: a lookup runs once per receiver of every
// message by name.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>

namespace
{
constexpr uint32_t kNameHashSeed = 0x8f37154bu;

struct MethodKey
{
    ManagedClassPtr klass;
    uint32_t nameHash;
    // Fills the last four of the 16 bytes, since Hash reads the key as raw memory: 8 for the
    // pointer, 4 for the name hash, 4 here. Padding left unset could give equal keys different
    // hashes.
    uint32_t zero;
};
static_assert(sizeof(MethodKey) == 16);

struct MethodKeyTraits
{
    static uint32_t Hash(const MethodKey& key) { return XXH32(&key, sizeof(key), kNameHashSeed); }
    static bool Equal(const MethodKey& stored, const MethodKey& probe)
    {
        return stored.klass == probe.klass && stored.nameHash == probe.nameHash;
    }
};

// The names of one key: usually one; two names whose hashes collide are told apart
// by their text, so each keeps its own method.
struct CachedMethod
{
    CachedMethod* next;
    ManagedMethodPtr method;
    char name[1];
};

typedef OpenHashMap<MethodKey, CachedMethod*, MethodKeyTraits> MethodMap;

MethodMap* s_Methods = nullptr;

MethodMap& Methods()
{
    if (s_Methods == nullptr)
        s_Methods = QUARN_NEW(MethodMap, kMemLazyScriptCache)(kMemLazyScriptCache);
    return *s_Methods;
}

CachedMethod* NewEntry(const char* name, ManagedMethodPtr method, CachedMethod* next)
{
    const size_t length = strlen(name);
    // The one-byte name array already has room for the terminator, so the block needs only length
    // more bytes: "Awake" adds 5, and the copy below writes 6.
    auto* entry = static_cast<CachedMethod*>(MallocWithLabel(sizeof(CachedMethod) + length, alignof(CachedMethod), kMemLazyScriptCache));
    entry->next = next;
    entry->method = method;
    memcpy(entry->name, name, length + 1);
    return entry;
}

void FreeEntries(MethodMap& map)
{
    map.ForEach([](MethodMap::Bucket& bucket) {
        for (CachedMethod* entry = bucket.value; entry != nullptr;)
        {
            // The link is read before its entry is freed.
            CachedMethod* next = entry->next;
            FreeWithLabel(entry, kMemLazyScriptCache);
            entry = next;
        }
    });
    map.Clear();
}

void InitializeMethodCache(void*)
{
    Methods();
    auto& reloaded = GetGlobalCallbacks().domainReloaded;
    if (!reloaded.IsRegistered(ClearMethodCache))
        reloaded.Register(ClearMethodCache);
}

void CleanupMethodCache(void*)
{
    GetGlobalCallbacks().domainReloaded.Unregister(ClearMethodCache);
    if (s_Methods == nullptr)
        return;
    FreeEntries(*s_Methods);
    QuarnDelete(s_Methods, kMemLazyScriptCache);
    s_Methods = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_MethodCacheRegistration(InitializeMethodCache, CleanupMethodCache, 0);
} // namespace

uint32_t HashMethodName(const char* name)
{
    return XXH32(name, strlen(name), kNameHashSeed);
}

ManagedMethodPtr FindMethodCached(ManagedClassPtr klass, const char* name)
{
    if (name == nullptr)
        return nullptr;
    const MethodKey key = {klass, HashMethodName(name), 0};
    bool inserted = false;
    CachedMethod*& entries = Methods().FindOrInsert(key, nullptr, &inserted);
    for (CachedMethod* entry = entries; entry != nullptr; entry = entry->next)
        if (strcmp(entry->name, name) == 0)
            return entry->method;
    // The lookup may not touch the map, so the slot is written afterwards.
    ManagedMethodPtr method = scripting::FindMethodByNameWithFlags(klass, name, 1);
    // Looks the key up again instead of reusing the reference from before the runtime call. The
    // new entry becomes the head of the chain, and a null method is stored like any other, so a
    // miss is answered from the cache next time.
    CachedMethod*& slot = Methods().FindOrInsert(key, nullptr);
    slot = NewEntry(name, method, slot);
    return method;
}

void ClearMethodCache()
{
    if (s_Methods != nullptr)
        FreeEntries(*s_Methods);
}

uint32_t GetMethodCacheEntryCount()
{
    uint32_t count = 0;
    if (s_Methods != nullptr)
        s_Methods->ForEach([&](const MethodMap::Bucket& bucket) {
            for (const CachedMethod* entry = bucket.value; entry != nullptr; entry = entry->next)
                ++count;
        });
    return count;
}
