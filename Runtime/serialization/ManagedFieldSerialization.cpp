/*
 * Works out which fields of a script class are stored, by reflection, and caches the result per
 * class. GetSerializedScriptFields tries the calling thread's last lookup, then a map under a
 * lock, and on a miss has AppendFieldsOf build the list, base classes first and nested
 * serializable classes expanded in place. The result is one flat array in which a nested field is
 * followed directly by its descendants. ClearManagedSerializationCache frees the lists and raises
 * a generation number that makes the per-thread shortcuts stale. The last functions turn stored
 * instance ids into managed objects and back, and fill empty nested-object slots.
 */
#include "Runtime/serialization/ManagedFieldSerialization.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/serialization/ScriptingClassMembers.h"
#include "Runtime/threads/Mutex.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <vector>
#include <map>

namespace
{
// Field attribute bits of the runtime's metadata.
constexpr uint32_t kFieldAccessMask = 0x7;
// A value of the three access bits, not a flag: other access levels share its bits (0x4 is
// family), so the flags are masked with kFieldAccessMask and compared whole.
constexpr uint32_t kFieldPublic = 0x6;
constexpr uint32_t kFieldStatic = 0x10;
constexpr uint32_t kFieldInitOnly = 0x20;
constexpr uint32_t kFieldLiteral = 0x40;
constexpr uint32_t kFieldNotSerialized = 0x80;

const char kCoreModule[] = "QuarnEngine.CoreModule.dll";

constexpr int32_t kTypeKindString = 0x0E;
constexpr int32_t kTypeKindClass = 0x12;

// Element-type codes of primitive field types.
bool PrimitiveKind(int32_t typeKind, ScriptFieldKind& kind)
{
    // The kind is written only on success. A code outside 0x02 to 0x0D, such as 0x0E for a string,
    // returns false and leaves it untouched.
    switch (typeKind)
    {
    case 0x02: kind = ScriptFieldKind::kBool; return true;
    case 0x03: kind = ScriptFieldKind::kChar; return true;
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
    // An engine struct that is not listed here gets no kind. If its image name contains
    // "QuarnEngine", IsNestedSerializableClass refuses it too and the field is left out.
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
    // The name test stops at System.Object, whose image does not carry the engine's name; the
    // namespace is not looked at. A class without an image name also ends the walk.
    return image == nullptr || strstr(image, "QuarnEngine") != nullptr || strcmp(scripting::GetClassName(klass), "Object") == 0;
}

struct CachedFields
{
    dynamic_array<ScriptField> fields{kMemDefault};
    // The entries of the field list point into these strings. A deque does not move its elements
    // on push_back, so the pointers stay valid while the list grows; a vector could move them and
    // leave the pointers dangling.
    std::deque<EngineString> referenceTypeNames;
    // Limits the depth warning to one per cached list, however many fields lie too deep. A list
    // rebuilt after a clear can warn again.
    bool depthWarned = false;
};

// The fields whose classes are being reflected, innermost last (for the depth warning).
struct FieldPathEntry
{
    ManagedClassPtr declaringClass;
    const char* fieldName;
};

constexpr int32_t kTypeKindValueType = 0x11;
constexpr int32_t kTypeKindArray = 0x1D;
constexpr int32_t kSerializationDepthLimit = 7;
constexpr uint32_t kTypeSerializable = 0x2000;

// Gives "Game::Player.stats" for a class in a namespace and "Player.stats" for one without.
EngineString DescribeFieldPath(const FieldPathEntry& entry)
{
    const char* nameSpace = scripting::GetClassNamespace(entry.declaringClass);
    if (nameSpace == nullptr || nameSpace[0] == '\0')
        return FormatString("%s.%s", scripting::GetClassName(entry.declaringClass), entry.fieldName);
    return FormatString("%s::%s.%s", nameSpace, scripting::GetClassName(entry.declaringClass), entry.fieldName);
}

// The path must not be empty, since its last entry is named as the offending field. Lines run from
// the innermost field outwards and number down to 0: a path of 9 entries prints 8 first and the
// outermost field as 0.
void WarnDepthLimit(const std::vector<FieldPathEntry>& path)
{
    EngineString hierarchy;
    int32_t number = int32_t(path.size()) - 1;
    for (auto entry = path.rbegin(); entry != path.rend(); ++entry, --number)
        hierarchy += FormatString("%i: %s\n", number, DescribeFieldPath(*entry).c_str());
    const EngineString message = FormatString(
        "Serialization depth limit %i exceeded at '%s'. There may be an object composition cycle in one or more of your "
        "serialized classes.\n\nSerialization hierarchy:\n%s",
        kSerializationDepthLimit, DescribeFieldPath(path.back()).c_str(), hierarchy.c_str());
    LogMessage(message.c_str(), 0, "", __LINE__, 0x200);
}

// A class of the game's own assemblies marked serializable, neither abstract nor an
// interface.
bool IsNestedSerializableClass(ManagedClassPtr klass)
{
    if (klass == nullptr || (scripting::GetClassFlags(klass) & kTypeSerializable) == 0 || scripting::IsAbstractClass(klass) ||
        scripting::IsInterface(klass) || scripting::GetClassImage(klass) == scripting::GetCoreLibraryImage())
        return false;
    // The engine's name is refused anywhere in the image name, the other two only as a prefix.
    // "System" has no dot, so an image named just System is refused along with System.Core.
    const char* image = scripting::GetClassImageName(klass);
    return image != nullptr && strstr(image, "QuarnEngine") == nullptr && strncmp(image, "System", 6) != 0 && strncmp(image, "Mono.", 5) != 0;
}

// Either class may be null when it is not found. Without serializeField no non-public field is
// stored; without engineObject no field is recognised as an object reference.
struct ReflectionClasses
{
    ManagedClassPtr serializeField;
    ManagedClassPtr engineObject;
};

// An enum is stored as its underlying integer; 64-bit ones are refused.
bool EnumKind(ManagedClassPtr enumClass, ManagedClassPtr declaringClass, ManagedFieldPtr field, ScriptFieldKind& kind)
{
    const int32_t baseKind = scripting::GetTypeKind(scripting::GetEnumBaseType(enumClass));
    // These are the codes of the signed and unsigned 64-bit integers. They must be caught here
    // because PrimitiveKind below would accept them.
    if (baseKind == 0x0A || baseKind == 0x0B)
    {
        char* enumName = scripting::GetTypeName(scripting::GetClassType(enumClass));
        const EngineString message = FormatString("Unsupported enum type '%s' used for field '%s' in class '%s'",
            enumName != nullptr ? enumName : "", scripting::GetFieldName(field), scripting::GetClassName(declaringClass));
        // The message has been built from the name by now, so the runtime's string can go.
        mono_quarn_g_free(enumName);
        LogMessage(message.c_str(), 0, "", __LINE__, 1);
        return false;
    }
    return PrimitiveKind(baseKind, kind);
}

// Tells how a field is stored when it needs no children of its own. False does not yet mean the
// field is dropped: AppendFieldsOf then tries it as a nested serializable class. An enum has the
// type kind of a value type, so it passes the primitive test and is resolved by its class.
bool FieldKindOf(ManagedClassPtr klass, ManagedFieldPtr field, const ReflectionClasses& classes, ScriptFieldKind& kind)
{
    const int32_t typeKind = scripting::GetTypeKind(scripting::GetFieldType(field));
    if (PrimitiveKind(typeKind, kind))
        return true;
    if (typeKind == kTypeKindString)
    {
        kind = ScriptFieldKind::kString;
        return true;
    }
    ManagedClassPtr fieldClass = scripting::GetFieldClass(field);
    if (fieldClass == nullptr)
        return false;
    if (scripting::IsEnumClass(fieldClass))
        return EnumKind(fieldClass, klass, field, kind);
    if (typeKind == kTypeKindClass && classes.engineObject != nullptr && scripting::IsSubclassOf(fieldClass, classes.engineObject))
    {
        kind = ScriptFieldKind::kObjectReference;
        return true;
    }
    return EngineStructKind(fieldClass, kind);
}

void AppendFieldsOf(ManagedClassPtr klass, const ReflectionClasses& classes, CachedFields& out, int32_t depth,
    std::vector<FieldPathEntry>& path)
{
    if (klass == nullptr || IsEngineClass(klass) || scripting::IsCoreLibraryDictionaryClass(klass))
        return;
    // The base class goes first, so inherited fields precede the class's own. Depth and path are
    // passed on unchanged because a base is part of the same object, not a level of nesting.
    AppendFieldsOf(scripting::GetClassParent(klass), classes, out, depth, path);
    dynamic_array<ManagedFieldPtr> fields(kMemTempAlloc);
    scripting::GetClassFields(klass, fields);
    for (ManagedFieldPtr field : fields)
    {
        const uint32_t flags = scripting::GetFieldFlags(field);
        if ((flags & (kFieldStatic | kFieldInitOnly | kFieldLiteral | kFieldNotSerialized)) != 0)
            continue;
        const bool isPublic = (flags & kFieldAccessMask) == kFieldPublic;
        const char* name = scripting::GetFieldName(field);
        const int32_t typeKind = scripting::GetTypeKind(scripting::GetFieldType(field));
        ManagedClassPtr declaredClass = scripting::GetFieldClass(field);
        if (declaredClass != nullptr && scripting::IsCoreLibraryDictionaryClass(declaredClass))
            continue;
        // A class holding a field of its own type is not stored through it, unless the
        // field is an object reference.
        if (typeKind == kTypeKindClass && declaredClass == klass &&
            (classes.engineObject == nullptr || !scripting::IsSubclassOf(klass, classes.engineObject)))
            continue;
        // The script's own fields have depth 0, so class fields are still followed at depth 7 and
        // refused at depth 8, which is what ends a cycle such as A holding B holding A.
        // Primitives, strings and value types at depth 8 are still considered.
        if (depth > kSerializationDepthLimit && (typeKind == kTypeKindClass || typeKind == kTypeKindArray))
        {
            if (!out.depthWarned)
            {
                // The path holds only the enclosing fields, so the refused one is added for the
                // message and removed again.
                path.push_back(FieldPathEntry{klass, name});
                WarnDepthLimit(path);
                path.pop_back();
                out.depthWarned = true;
            }
            continue;
        }
        if (strchr(name, '.') != nullptr)
            continue;
        // A public field needs no mark; any other must carry the SerializeField attribute.
        if (!isPublic && (classes.serializeField == nullptr || !scripting::FieldHasAttribute(klass, field, classes.serializeField)))
            continue;
        ManagedClassPtr fieldClass = declaredClass;
        ScriptFieldKind kind;
        if (!FieldKindOf(klass, field, classes, kind))
        {
            // Only value types and classes can be nested, so a field of another kind, such as an
            // array (0x1D), is left out here.
            if ((typeKind != kTypeKindValueType && typeKind != kTypeKindClass) || !IsNestedSerializableClass(fieldClass))
                continue;
            // The position is kept rather than a reference, because the recursive call appends to
            // the same array and may move its storage.
            const size_t index = out.fields.size();
            out.referenceTypeNames.push_back(EngineString(scripting::GetClassName(fieldClass)));
            out.fields.push_back(ScriptField{name, int32_t(scripting::GetFieldOffset(field)), ScriptFieldKind::kNested, fieldClass,
                out.referenceTypeNames.back().c_str(), 0, scripting::IsValueType(fieldClass)});
            path.push_back(FieldPathEntry{klass, name});
            AppendFieldsOf(fieldClass, classes, out, depth + 1, path);
            path.pop_back();
            // Counts all descendants, not just direct children: a nested field at index 2 with the
            // array grown to 6 gets 6 - 2 - 1 = 3. The next sibling is therefore at index +
            // childCount + 1.
            out.fields[index].childCount = int32_t(out.fields.size() - index - 1);
            continue;
        }
        const char* referenceTypeName = nullptr;
        if (kind == ScriptFieldKind::kObjectReference)
        {
            // A field of class Enemy gets the type name "PPtr<$Enemy>", kept in the deque because
            // the field entry stores only a pointer to it.
            out.referenceTypeNames.push_back(FormatString("PPtr<$%s>", scripting::GetClassName(fieldClass)));
            referenceTypeName = out.referenceTypeNames.back().c_str();
        }
        out.fields.push_back(ScriptField{name, int32_t(scripting::GetFieldOffset(field)), kind, fieldClass, referenceTypeName, 0, false});
    }
}

// Written on the main thread and the loading thread; the lists stay where they are
// until the next reload clears them all.
Mutex s_CacheLock;
// Touched only under s_CacheLock. Null until the first lookup, and again after each clear.
std::map<ManagedClassPtr, CachedFields*>* s_Cache = nullptr;
// Bumped by every clear: a thread's remembered class is good while it matches.
std::atomic<uint32_t> s_CacheGeneration{1};

// The class a thread looked up last, without the lock: consecutive objects of one
// class (a scene's behaviours, a clone's copies) find their list at once.
struct LastLookup
{
    ManagedClassPtr klass = nullptr;
    const dynamic_array<ScriptField>* fields = nullptr;
    // The shared counter starts at 1, so the 0 of a new thread does not match it and its first
    // lookup goes to the map.
    uint32_t generation = 0;
};
thread_local LastLookup t_Last;
} // namespace

// The returned list belongs to the cache and is valid until the next clear, so callers must not
// keep it across one. A class without stored fields yields an empty list, not null; null is
// returned only for a null class.
const dynamic_array<ScriptField>* GetSerializedScriptFields(ManagedClassPtr scriptClass)
{
    if (scriptClass == nullptr)
        return nullptr;
    const uint32_t generation = s_CacheGeneration.load(std::memory_order_acquire);
    if (t_Last.klass == scriptClass && t_Last.generation == generation)
        return t_Last.fields;
    // Held while the list is built too, so two threads asking for the same new class do not both
    // reflect it.
    MutexAutoLock lock(s_CacheLock);
    if (s_Cache == nullptr)
        s_Cache = new std::map<ManagedClassPtr, CachedFields*>();
    auto found = s_Cache->find(scriptClass);
    if (found == s_Cache->end())
    {
        auto* fields = new CachedFields();
        const ReflectionClasses classes{scripting::FindClass(kCoreModule, "QuarnEngine", "SerializeField"),
            scripting::FindClass(kCoreModule, "QuarnEngine", "Object")};
        std::vector<FieldPathEntry> path;
        AppendFieldsOf(scriptClass, classes, *fields, 0, path);
        // Entered only when complete. The map holds a pointer, so the list's address does not
        // change as other classes are added.
        found = s_Cache->emplace(scriptClass, fields).first;
    }
    // The generation is read again under the lock, where no clear can run. If a clear raised it
    // from 3 to 4 while this thread waited, the list belongs to 4; remembering the earlier 3 would
    // make the next lookup miss.
    t_Last = LastLookup{scriptClass, &found->second->fields, s_CacheGeneration.load(std::memory_order_relaxed)};
    return &found->second->fields;
}

void ClearManagedSerializationCache()
{
    MutexAutoLock lock(s_CacheLock);
    // Raised even when there is no map, and before the lists are deleted. It only stops later
    // lookups from using the shortcut, so no thread may still be reading a list it was given
    // earlier.
    s_CacheGeneration.fetch_add(1, std::memory_order_acq_rel);
    if (s_Cache == nullptr)
        return;
    for (auto& entry : *s_Cache)
        delete entry.second;
    delete s_Cache;
    s_Cache = nullptr;
}

// Returns null for id 0, for an object without a managed wrapper, for a missing declared class and
// for a class mismatch. A field declared as Light whose id now leads to a Texture thus reads as
// null instead of holding an object of the wrong type.
ManagedObjectPtr ResolveScriptFieldReference(int32_t instanceID, uint32_t transferFlags, ManagedClassPtr declaredClass)
{
    if (instanceID == 0)
        return nullptr;
    ManagedObjectPtr wrapper = scripting::GetManagedObjectForInstanceIDWhileLoading(instanceID, transferFlags);
    // An object of another class than the field declares is not stored.
    if (wrapper == nullptr || declaredClass == nullptr || !scripting::IsSubclassOf(scripting::GetObjectClass(wrapper), declaredClass))
        return nullptr;
    return wrapper;
}

int32_t GetScriptFieldReferenceID(ManagedObjectPtr wrapper)
{
    return scripting::GetInstanceIDOfManagedObject(wrapper);
}

ManagedObjectPtr GetOrCreateNestedScriptObject(ManagedObjectPtr* slot, ManagedClassPtr declaredClass)
{
    // An object already in the slot is kept and returned, so other references to it stay good;
    // only an empty slot gets a new one. The slot pointer itself must not be null.
    if (*slot == nullptr)
        *slot = scripting::CreateObjectLoggingException(declaredClass);
    return *slot;
}

void RebuildBuiltinTypeConverters()
{
}
