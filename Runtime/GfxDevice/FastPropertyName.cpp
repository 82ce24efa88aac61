/*
 * Interns shader property names as integer ids, so that the same text gets the same id and an id
 * can be turned back into its text. Built-in names get a tag combined with their table index,
 * while other names are numbered upwards from 0 and indexed by that number. Until
 * InitPropertyNameRegistry has run, requests are queued and then replayed. After that, lookups
 * share a spinning reader-writer lock, and an unknown name takes the write side once. Creation and
 * cleanup replace the tables without that lock, so neither may overlap other use.
 */
#include "Runtime/GfxDevice/FastPropertyName.h"

#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace
{
// The registry's lock word: 0 free, N readers inside, kWriterInside (plus readers that
// are stepping back out) a writer inside.
constexpr uint64_t kWriterInside = 0xFFFFFFF1u;

// Names interned before the registry exists. The first entries live in static
// storage (static initialisation may run before any allocator); beyond them the
// list grows on the system heap, so no name interned early is lost.
struct PendingName
{
    // Both pointers are borrowed: the id's storage and the text must stay valid until the queue is
    // replayed.
    int32_t* id;
    const char* name;
};
constexpr uint32_t kStaticPendingCapacity = 500;

typedef std::unordered_map<std::string_view, int32_t> NameMap;

// The lock covers the contents of map, names and nextPlainID; the pending fields are touched
// without it. A null map is the test for "not created yet".
struct PropertyNameRegistry
{
    std::atomic<uint64_t> lock;
    // Equals names->size() whenever no writer is inside, which is what lets a plain id index names
    // directly.
    int32_t nextPlainID;
    // The keys are views into heap copies that the map's entries own; names points at the same
    // copies for plain ids.
    NameMap* map;
    dynamic_array<const char*>* names;
    PendingName staticPending[kStaticPendingCapacity];
    PendingName* pending;
    uint32_t pendingCount;
    uint32_t pendingCapacity;
};

// Zero-initialised static storage: usable from any static initialiser.
PropertyNameRegistry s_Registry;

inline void CpuPause()
{
    __builtin_ia32_pause();
}

// Readers enter with one atomic add instead of a compare-and-swap loop: under many
// readers a swap keeps failing on the changing count, an add always lands. A reader
// that finds a writer inside steps back out and waits; the writer enters only on a
// free word and leaves by taking its value off again, so readers that stepped in and
// out meanwhile are never lost. Readers still run in parallel and a writer alone, and
// a waiting writer still does not keep new readers out.
void LockRead()
{
    for (;;)
    {
        if (s_Registry.lock.fetch_add(1, std::memory_order_acquire) < kWriterInside)
            return;
        // Relaxed is enough here, since nothing guarded was read during this failed entry.
        s_Registry.lock.fetch_sub(1, std::memory_order_relaxed);
        // Waits on plain loads, so waiting readers don't keep writing to the word the writer
        // needs.
        while (s_Registry.lock.load(std::memory_order_relaxed) >= kWriterInside)
            CpuPause();
    }
}

void UnlockRead()
{
    // Release order pairs with the acquire in LockWrite: a writer that gets in sees this reader's
    // accesses as finished.
    s_Registry.lock.fetch_sub(1, std::memory_order_release);
}

void LockWrite()
{
    uint64_t expected = 0;
    while (!s_Registry.lock.compare_exchange_weak(expected, kWriterInside, std::memory_order_acquire, std::memory_order_relaxed))
    {
        CpuPause();
        // A failed exchange stores the value it saw in expected. Without this reset, the next try
        // could succeed on a word that still counts readers.
        expected = 0;
    }
}

void UnlockWrite()
{
    // Subtracts rather than storing 0: with two readers stepping back out, the word is
    // kWriterInside + 2 and becomes 2, which their own subtractions bring to 0.
    s_Registry.lock.fetch_sub(kWriterInside, std::memory_order_release);
}

// Queues a request in call order. It takes no lock, so early interning must not run on several
// threads at once.
void AppendPending(int32_t* id, const char* name)
{
    if (s_Registry.pending == nullptr)
    {
        s_Registry.pending = s_Registry.staticPending;
        s_Registry.pendingCapacity = kStaticPendingCapacity;
    }
    if (s_Registry.pendingCount == s_Registry.pendingCapacity)
    {
        // Doubles from 500 to 1000, then 2000. Only a block that came from the heap is freed; the
        // first one is static.
        const uint32_t capacity = s_Registry.pendingCapacity * 2;
        PendingName* grown = static_cast<PendingName*>(LowLevelCalloc(capacity, sizeof(PendingName)));
        memcpy(grown, s_Registry.pending, s_Registry.pendingCount * sizeof(PendingName));
        if (s_Registry.pending != s_Registry.staticPending)
            LowLevelFree(s_Registry.pending);
        s_Registry.pending = grown;
        s_Registry.pendingCapacity = capacity;
    }
    s_Registry.pending[s_Registry.pendingCount++] = {id, name};
}

// Returns the queue to its initial state, so names interned after a cleanup start again in the
// static block.
void ReleasePending()
{
    if (s_Registry.pending != nullptr && s_Registry.pending != s_Registry.staticPending)
        LowLevelFree(s_Registry.pending);
    s_Registry.pending = nullptr;
    s_Registry.pendingCount = 0;
    s_Registry.pendingCapacity = 0;
}

// Tries vectors, then matrices, then texture environments, and the first match wins. outID is left
// untouched when the name is in none of them.
bool FindBuiltinID(const char* name, int32_t& outID)
{
    int index = 0;
    if (FindBuiltinVector(name, &index))
        outID = int32_t(kShaderPropBuiltinVector | uint32_t(index));
    else if (FindBuiltinMatrix(name, &index))
        outID = int32_t(kShaderPropBuiltinMatrix | uint32_t(index));
    else if (FindBuiltinTexEnv(name, &index))
        outID = int32_t(kShaderPropBuiltinTexEnv | uint32_t(index));
    else
        return false;
    return true;
}

void InitPropertyNameRegistryCallback(void*)
{
    InitPropertyNameRegistry();
}

void CleanupPropertyNameRegistryCallback(void*)
{
    CleanupPropertyNameRegistry();
}

RegisterRuntimeInitializeAndCleanup s_PropertyNameRegistration(InitPropertyNameRegistryCallback, CleanupPropertyNameRegistryCallback, 0);
}

// Looks the name up under the read lock first, and only an unknown name goes on to the write lock.
// The text is copied, so once the registry exists the caller's buffer may be temporary.
void FastPropertyName::Init(const char* name)
{
    if (s_Registry.map == nullptr)
    {
        AppendPending(&index, name);
        return;
    }
    // GetName answers this same text for -1, so the unset value survives a round trip through its
    // name.
    if (strcmp(name, "<noninit>") == 0)
    {
        index = -1;
        return;
    }
    const std::string_view key(name);
    LockRead();
    NameMap::const_iterator found = s_Registry.map->find(key);
    if (found != s_Registry.map->end())
    {
        index = found->second;
        UnlockRead();
        return;
    }
    UnlockRead();

    int32_t builtinID = -1;
    const bool builtin = FindBuiltinID(name, builtinID);
    // Lookup and allocation happen before the write lock is taken, keeping the exclusive section
    // short. The terminator is copied too, because the hash search reads map keys as C strings.
    char* copy = static_cast<char*>(MallocWithLabel(key.size() + 1, 16, kMemShader, 0, "", __LINE__));
    memcpy(copy, name, key.size() + 1);
    const std::string_view copyKey(copy, key.size());

    LockWrite();
    if (!builtin)
    {
        const int32_t candidate = s_Registry.nextPlainID++;
        // Another thread may have added the name between the two locks, so emplace decides. With
        // three plain names stored, the candidate is 3; if the name is already there, the counter
        // returns to 3, the copy is freed and the stored id is used.
        std::pair<NameMap::iterator, bool> inserted = s_Registry.map->emplace(copyKey, candidate);
        if (inserted.second)
        {
            s_Registry.names->push_back(copy);
            index = candidate;
        }
        else
        {
            --s_Registry.nextPlainID;
            index = inserted.first->second;
            FreeWithLabel(copy, kMemShader);
        }
    }
    else
    {
        // Stored only so that the next lookup ends in the read path. The id is the same whether or
        // not another thread got here first, and built-in names do not enter names.
        if (!s_Registry.map->emplace(copyKey, builtinID).second)
            FreeWithLabel(copy, kMemShader);
        index = builtinID;
    }
    UnlockWrite();
}

const char* FastPropertyName::GetName() const
{
    // Must come before the tag tests, as -1 has all bits set, including the tag bits.
    if (index == -1)
        return "<noninit>";
    const uint32_t tag = uint32_t(index) & kShaderPropBuiltinMask;
    const int builtinIndex = int(uint32_t(index) & kShaderPropIndexMask);
    if (tag == kShaderPropBuiltinTexEnv)
        return GetBuiltinTexEnvName(builtinIndex);
    if (tag == kShaderPropBuiltinVector)
        return GetBuiltinVectorName(builtinIndex);
    if (tag == kShaderPropBuiltinMatrix)
        return GetBuiltinMatrixName(builtinIndex);
    if (s_Registry.map == nullptr)
        return "<noninit>";
    // A writer may move the array while it grows, so the element is read under the lock. The
    // string itself stays in place until cleanup, so the pointer may be returned after unlocking.
    LockRead();
    const char* name = size_t(index) < s_Registry.names->size() ? (*s_Registry.names)[index] : "<noninit>";
    UnlockRead();
    return name;
}

int32_t PropertyNameToID(const char* name)
{
    FastPropertyName property;
    property.Init(name);
    return property.index;
}

// A null string gives -1. Short ASCII text avoids the UTF-8 conversion, since code units below 128
// are the same single bytes in UTF-8.
int32_t ScriptStringToPropertyID(ManagedStringPtr string)
{
    if (string == nullptr)
        return -1;
    ScriptingStringServices& services = GetScriptingStringServices();
    const int32_t length = services.GetStringLength(string);
    const uint16_t* units = services.GetStringChars(string);
    FastPropertyName property;
    // At most 255 units, leaving room for the terminator in the 256-byte buffer.
    bool ascii = length <= 255;
    for (int32_t i = 0; ascii && i < length; ++i)
        ascii = units[i] < 128;
    if (ascii)
    {
        char buffer[256];
        for (int32_t i = 0; i < length; ++i)
            buffer[i] = char(units[i]);
        buffer[length] = '\0';
        property.Init(buffer);
    }
    else
        property.Init(services.ConvertStringToUTF8(string).c_str());
    return property.index;
}

// Keeps the low 28 bits of the CRC, so a key with any of the top four bits set matches no name.
uint32_t HashPropertyName(const char* name)
{
    return CRC32End(CRC32Update(CRC32Begin(), name, strlen(name))) & 0x0FFFFFFFu;
}

// Hashes every interned name under the read lock, so the cost grows with the registry. Gives -1
// when nothing matches.
int32_t FindPropertyNameByHash(uint32_t key)
{
    if (s_Registry.map == nullptr)
        return -1;
    int32_t result = -1;
    const char* resultName = nullptr;
    LockRead();
    // Of several names with the key, the last in name order wins.
    for (const NameMap::value_type& entry : *s_Registry.map)
    {
        if (HashPropertyName(entry.first.data()) != key)
            continue;
        // The map's iteration order is unspecified; comparing the text makes the choice among
        // colliding names independent of it.
        if (resultName == nullptr || strcmp(entry.first.data(), resultName) > 0)
        {
            result = entry.second;
            resultName = entry.first.data();
        }
    }
    UnlockRead();
    return result;
}

void InitPropertyNameRegistry()
{
    if (s_Registry.map != nullptr)
        return;
    // The built-in tables come first because Init consults them. Both containers must exist before
    // the first Init, which would otherwise queue the name again.
    InitBuiltinShaderParamNames();
    s_Registry.map = QUARN_NEW(NameMap, kMemShader)();
    s_Registry.names = QUARN_NEW(dynamic_array<const char*>, kMemShader)(kMemDynamicArray);
    s_Registry.nextPlainID = 0;
    FastPropertyName empty;
    empty.Init("");
    for (uint32_t i = 0; i < s_Registry.pendingCount; ++i)
        FastPropertyName::InitAt(s_Registry.pending[i].id, s_Registry.pending[i].name);
    ReleasePending();
}

void CleanupPropertyNameRegistry()
{
    if (s_Registry.map == nullptr)
        return;
    // Walks the map rather than names, because only the map also holds the copies made for
    // built-in names.
    for (const NameMap::value_type& entry : *s_Registry.map)
        FreeWithLabel(const_cast<char*>(entry.first.data()), kMemShader);
    QuarnDelete(s_Registry.map, kMemShader);
    s_Registry.map = nullptr;
    QuarnDelete(s_Registry.names, kMemShader);
    s_Registry.names = nullptr;
    s_Registry.nextPlainID = 0;
    CleanupBuiltinShaderParamNames();
}

bool IsPropertyNameRegistryCreated()
{
    return s_Registry.map != nullptr;
}
