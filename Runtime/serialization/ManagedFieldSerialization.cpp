#include "Runtime/serialization/ManagedFieldSerialization.h"

#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/serialization/ScriptingClassMembers.h"
#include "Runtime/threads/Mutex.h"

#include <atomic>
#include <cstring>
#include <map>

namespace
{
// Field attribute bits of the runtime's metadata.
constexpr uint32_t kFieldAccessMask = 0x7;
constexpr uint32_t kFieldPublic = 0x6;
constexpr uint32_t kFieldStatic = 0x10;
constexpr uint32_t kFieldInitOnly = 0x20;
constexpr uint32_t kFieldLiteral = 0x40;
constexpr uint32_t kFieldNotSerialized = 0x80;

const char kCoreModule[] = "QuarnEngine.CoreModule.dll";

// Element-type codes of primitive field types.
bool PrimitiveKind(int32_t typeKind, ScriptFieldKind& kind)
{
    switch (typeKind)
    {
    case 0x02: kind = ScriptFieldKind::kBool; return true;
    case 0x04: kind = ScriptFieldKind::kInt8; return true;
    case 0x05: kind = ScriptFieldKind::kUInt8; return true;
    case 0x06: kind = ScriptFieldKind::kInt16; return true;
    case 0x07: kind = ScriptFieldKind::kUInt16; return true;
    case 0x08: kind = ScriptFieldKind::kInt32; return true;
    case 0x09: kind = ScriptFieldKind::kUInt32; return true;
    case 0x0A: kind = ScriptFieldKind::kInt64; return true;
    case 0x0B: kind = ScriptFieldKind::kUInt64; return true;
    case 0x0C: kind = ScriptFieldKind::kFloat; return true;
    case 0x0D: kind = ScriptFieldKind::kDouble; return true;
    default: return false;
    }
}

// The engine's value structs, by name in the engine's namespace.
bool EngineStructKind(ManagedClassPtr klass, ScriptFieldKind& kind)
{
    if (klass == nullptr || strcmp(scripting::GetClassNamespace(klass), "QuarnEngine") != 0)
        return false;
    const char* name = scripting::GetClassName(klass);
    static const struct
    {
        const char* name;
        ScriptFieldKind kind;
    } kStructs[] = {
        {"Vector2", ScriptFieldKind::kVector2},
        {"Vector3", ScriptFieldKind::kVector3},
        {"Vector4", ScriptFieldKind::kVector4},
        {"Quaternion", ScriptFieldKind::kQuaternion},
        {"Color", ScriptFieldKind::kColor},
        {"Color32", ScriptFieldKind::kColor32},
    };
    for (const auto& entry : kStructs)
        if (strcmp(name, entry.name) == 0)
        {
            kind = entry.kind;
            return true;
        }
    return false;
}

// The engine's own classes end the walk up the script's bases.
bool IsEngineClass(ManagedClassPtr klass)
{
    const char* image = scripting::GetClassImageName(klass);
    return image == nullptr || strstr(image, "QuarnEngine") != nullptr || strcmp(scripting::GetClassName(klass), "Object") == 0;
}

void AppendFieldsOf(ManagedClassPtr klass, ManagedClassPtr serializeField, dynamic_array<ScriptField>& out)
{
    if (klass == nullptr || IsEngineClass(klass))
        return;
    AppendFieldsOf(scripting::GetClassParent(klass), serializeField, out);
    dynamic_array<ManagedFieldPtr> fields(kMemTempAlloc);
    scripting::GetClassFields(klass, fields);
    for (ManagedFieldPtr field : fields)
    {
        const uint32_t flags = scripting::GetFieldFlags(field);
        if ((flags & (kFieldStatic | kFieldInitOnly | kFieldLiteral | kFieldNotSerialized)) != 0)
            continue;
        const bool isPublic = (flags & kFieldAccessMask) == kFieldPublic;
        if (!isPublic && (serializeField == nullptr || !scripting::FieldHasAttribute(klass, field, serializeField)))
            continue;
        ScriptFieldKind kind;
        if (!PrimitiveKind(scripting::GetTypeKind(scripting::GetFieldType(field)), kind) &&
            !EngineStructKind(scripting::GetFieldClass(field), kind))
            continue;
        out.push_back(ScriptField{scripting::GetFieldName(field), int32_t(scripting::GetFieldOffset(field)), kind});
    }
}

// Written on the main thread and the loading thread; the lists stay where they are
// until the next reload clears them all.
Mutex s_CacheLock;
std::map<ManagedClassPtr, dynamic_array<ScriptField>*>* s_Cache = nullptr;
// Bumped by every clear: a thread's remembered class is good while it matches.
std::atomic<uint32_t> s_CacheGeneration{1};

// The class a thread looked up last, without the lock: consecutive objects of one
// class (a scene's behaviours, a clone's copies) find their list at once.
struct LastLookup
{
    ManagedClassPtr klass = nullptr;
    const dynamic_array<ScriptField>* fields = nullptr;
    uint32_t generation = 0;
};
thread_local LastLookup t_Last;
} // namespace

const dynamic_array<ScriptField>* GetSerializedScriptFields(ManagedClassPtr scriptClass)
{
    if (scriptClass == nullptr)
        return nullptr;
    const uint32_t generation = s_CacheGeneration.load(std::memory_order_acquire);
    if (t_Last.klass == scriptClass && t_Last.generation == generation)
        return t_Last.fields;
    MutexAutoLock lock(s_CacheLock);
    if (s_Cache == nullptr)
        s_Cache = new std::map<ManagedClassPtr, dynamic_array<ScriptField>*>();
    auto found = s_Cache->find(scriptClass);
    if (found == s_Cache->end())
    {
        auto* fields = new dynamic_array<ScriptField>(kMemDefault);
        AppendFieldsOf(scriptClass, scripting::FindClass(kCoreModule, "QuarnEngine", "SerializeField"), *fields);
        found = s_Cache->emplace(scriptClass, fields).first;
    }
    t_Last = LastLookup{scriptClass, found->second, s_CacheGeneration.load(std::memory_order_relaxed)};
    return found->second;
}

void ClearManagedSerializationCache()
{
    MutexAutoLock lock(s_CacheLock);
    s_CacheGeneration.fetch_add(1, std::memory_order_acq_rel);
    if (s_Cache == nullptr)
        return;
    for (auto& entry : *s_Cache)
        delete entry.second;
    delete s_Cache;
    s_Cache = nullptr;
}

void RebuildBuiltinTypeConverters()
{
}
