/*
 * Turns an animation curve's hashed path and attribute, class and script into a pointer or a
 * custom binder through which values are read and written. CreateGenericBinding makes a
 * GenericBinding from names, BindGeneric or BindScriptOrCustom resolves it against a transform
 * into a BoundCurve, and the free functions at the end use that BoundCurve. Plain fields are found
 * in tables of hashed field paths and byte offsets, built from a type tree on first use and kept
 * per class. Tables, binders and registered classes share one cache, so a binder must be
 * registered before the bindings that rely on it are created.
 */
#include "Modules/animation/clips/GenericBinding.h"

#include "Modules/animation/clips/CurveBinding.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/StringChecksums.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Owned here: made with placement new and released by hand in the clean-up, not by a static
// destructor.
GenericBindingCache* s_Cache = nullptr;

// Managed classes and their field offsets change with a reload.
void ClearScriptTablesAfterReload()
{
    if (s_Cache != nullptr)
        s_Cache->ClearScriptTables();
}

// The script of a binding as its asset: null for 0, an id naming no script, or a
// script without managed class.
MonoScript* ScriptOf(int32_t instanceID)
{
    MonoScript* script = instanceID != 0 ? PPtr<MonoScript>(instanceID).Get() : nullptr;
    // Callers use GetClass() of the result without testing it, ScriptComponentOf to compare
    // classes and CreateGenericBinding to look up a field, so a script without a class has to end
    // here as null.
    return script != nullptr && script->GetClass() != nullptr ? script : nullptr;
}

// The first script component of the GameObject whose class is the script's class or
// derives from it.
MonoBehaviour* ScriptComponentOf(GameObject& gameObject, MonoScript& script)
{
    // Not null, since callers take the script from ScriptOf. Components are tried in index order,
    // so of two matching components the one at the lower index is bound.
    ManagedClassPtr wanted = script.GetClass();
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(gameObject.GetComponentAtIndex(i));
        // A component that is no MonoBehaviour casts to null, and a behaviour can lack a class;
        // both are passed over.
        ManagedClassPtr klass = behaviour != nullptr ? behaviour->GetScriptClass() : nullptr;
        if (klass != nullptr && (klass == wanted || scripting::IsSubclassOfClass(klass, wanted)))
            return behaviour;
    }
    return nullptr;
}

// The managed runtime's element types a script table tells apart.
constexpr int kManagedValueType = 0x11;
constexpr int kManagedClass = 0x12;

void InitializeGenericBindingCache(void*)
{
    // The clean-up has to run the destructor itself and free the block with this same label,
    // because placement new has no matching delete.
    void* memory = MallocWithLabel(sizeof(GenericBindingCache), 16, kMemAnimation);
    s_Cache = new (memory) GenericBindingCache();
    GetGlobalCallbacks().domainReloaded.Register(ClearScriptTablesAfterReload);
}

void CleanupGenericBindingCache(void*)
{
    if (s_Cache == nullptr)
        return;
    // Unregistering comes first, so no reload can reach a cache that is being torn down. The null
    // stored at the end makes a second clean-up return early.
    GetGlobalCallbacks().domainReloaded.Unregister(ClearScriptTablesAfterReload);
    s_Cache->~GenericBindingCache();
    FreeWithLabel(s_Cache, kMemAnimation);
    s_Cache = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_CacheLifetime(InitializeGenericBindingCache, CleanupGenericBindingCache, 0);

bool IsExactly(const TypeRecord* type, int32_t classID)
{
    // Compares the id alone, so a class derived from the wanted one does not match, unlike with
    // IsDerivedFrom.
    return type != nullptr && type->persistentTypeID == classID;
}

const TypeRecord* FindRegisteredType(int32_t classID)
{
    // Without a registry each class counts as unknown, and bindings that resolve their class here
    // end in null.
    return GetTypeRegistry() != nullptr ? FindTypeByClassID(classID) : nullptr;
}

// Walks the type tree depth first and records float, bool and int fields under the CRC of their
// dotted path. The CRC is carried unfinished from parent to child: a field r inside m_Color is
// hashed as "m_Color", then ".", then "r", which has to equal the hash CreateGenericBinding
// computes from the attribute "m_Color.r".
void AddEntries(TypeTreeIterator parent, uint32_t parentCrc, bool atRoot, const char* objectStart, dynamic_array<GenericBindingCache::FieldEntry>& out)
{
    for (TypeTreeIterator child = parent.FirstChild(); child; child = child.NextSibling())
    {
        const char* name = child.GetName();
        uint32_t crc = parentCrc;
        // Children of the root get no leading dot, because an attribute starts with the field name
        // itself.
        if (!atRoot)
            crc = CRC32Update(crc, ".", 1);
        crc = CRC32Update(crc, name, strlen(name));
        const uint32_t offset = child.GetByteOffset();
        // Bit 31 marks an offset into the second data range, the managed object, which is not part
        // of a native component. A node turned away here gets no entry, but its children are still
        // visited.
        if (offset != kNoByteOffset && (offset & 0x80000000u) == 0)
        {
            const uint32_t kind = ClassifyAnimatableNode(child);
            // The entry takes the finished CRC, while crc itself stays open because the recursion
            // below continues from it.
            if (kind == kBoundFloat || kind == kBoundBool || kind == kBoundInt)
                out.push_back(GenericBindingCache::FieldEntry{CRC32End(crc), int32_t(offset), int32_t(kind), nullptr});
        }
        (void)objectStart;
        AddEntries(child, crc, false, objectStart, out);
    }
}

// One block: the header, then the entries sorted by hash (stably: of two fields of one
// name, the first found wins the lookup).
GenericBindingCache::FieldTable* MakeFieldTable(dynamic_array<GenericBindingCache::FieldEntry>& entries, const void* key, const TypeRecord* type)
{
    typedef GenericBindingCache::FieldEntry FieldEntry;
    typedef GenericBindingCache::FieldTable FieldTable;
    std::stable_sort(entries.begin(), entries.end(), [](const FieldEntry& a, const FieldEntry& b) { return a.hash < b.hash; });
    // Header and entries share one allocation, so a single free releases both. With 8-byte
    // pointers the header takes 32 bytes and an entry 24, so three entries need 32 + 72 = 104
    // bytes.
    void* memory = MallocWithLabel(sizeof(FieldTable) + entries.size() * sizeof(FieldEntry), 16, kMemAnimation);
    FieldTable* table = static_cast<FieldTable*>(memory);
    table->key = key;
    table->type = type;
    table->count = uint32_t(entries.size());
    table->entries = reinterpret_cast<FieldEntry*>(table + 1);
    // memcpy must not be given a null source, even for zero bytes. A table without entries is
    // still returned and kept, so a class with nothing to animate is not scanned again at its next
    // binding.
    if (!entries.empty())
        memcpy(table->entries, entries.data(), entries.size() * sizeof(FieldEntry));
    return table;
}

// target is the object reported as driven, and data is the memory the offsets count from: the same
// component for native fields, but the behaviour and its managed instance for script fields.
// Returns the value type, or null with the kind set to kBoundNone.
const TypeRecord* LookUp(const GenericBindingCache::FieldTable& table, uint32_t hash, bool isPPtrCurve, Object* target, void* data, BoundCurve& out)
{
    const GenericBindingCache::FieldEntry* begin = table.entries;
    const GenericBindingCache::FieldEntry* end = begin + table.count;
    // Needs the order MakeFieldTable sets up. With hashes 10, 20, 20, 40, a search for 20 lands on
    // the first 20; a search for 30 lands on 40, which the equality test then rejects.
    const GenericBindingCache::FieldEntry* found = std::lower_bound(begin, end, hash,
        [](const GenericBindingCache::FieldEntry& entry, uint32_t value) { return entry.hash < value; });
    if (found == end || found->hash != hash)
    {
        out.kind = kBoundNone;
        return nullptr;
    }
    out.targetObject = target;
    out.targetPointer = static_cast<char*>(data) + found->offset;
    out.kind = uint32_t(found->kind);
    const TypeRecord* type = nullptr;
    // The curve's sort has to suit the field. An object-reference curve on a float field, or a
    // float curve on an object reference, leaves type null, and the target written just above is
    // withdrawn again below.
    if (!isPPtrCurve)
    {
        if (found->kind == kBoundFloat)
            type = &MessageParameterTypes::Float;
        else if (found->kind == kBoundBool)
            type = &MessageParameterTypes::Bool;
        else if (found->kind == kBoundInt || found->kind == kBoundEnum)
            type = &MessageParameterTypes::Int;
    }
    else if (found->kind == kBoundObjectReference)
        type = found->referencedType;
    if (type == nullptr)
    {
        out.targetPointer = nullptr;
        out.kind = kBoundNone;
        out.targetObject = nullptr;
    }
    return type;
}
} // namespace

GenericBindingCache* GetGenericBindingCache()
{
    return s_Cache;
}

GenericBindingCache::GenericBindingCache()
    : m_CustomClasses(kMemDynamicArray)
    , m_Binders(kMemDynamicArray)
    , m_NativeTables(kMemDynamicArray)
    , m_ScriptTables(kMemDynamicArray)
    , m_ActiveStateHash(ComputeCRC32OfString("m_IsActive"))
{
    // One null slot per binding type, so lookups can index by the type directly.
    m_Binders.resize_initialized(kCustomBindingTypeCount, nullptr, true);
    // Without a registry at this point the array stays empty, and BindNative sizes it when it
    // first needs a slot.
    if (GetTypeRegistry() != nullptr)
        m_NativeTables.resize_initialized(size_t(GetTypeRegistry()->GetRuntimeTypeCount()), nullptr, true);
}

GenericBindingCache::~GenericBindingCache()
{
    // Slots of classes that were not bound yet are null.
    for (FieldTable* table : m_NativeTables)
        if (table != nullptr)
            FreeWithLabel(table, kMemAnimation);
    ClearScriptTables();
}

void GenericBindingCache::ClearScriptTables()
{
    // No null test is needed, since BindScript stores just the tables it has built. Tables are
    // built again when a script is next bound.
    for (FieldTable* table : m_ScriptTables)
        FreeWithLabel(table, kMemAnimation);
    m_ScriptTables.clear();
}

bool GenericBindingCache::RegisterCustomBinding(const TypeRecord* type, int32_t bindingType, const CustomAnimationBinder* binder)
{
    if (bindingType < 0 || bindingType >= kCustomBindingTypeCount || type == nullptr)
        return false;
    // The class list keeps the order of registration, but the binder slot belongs to the binding
    // type. Registering type 5 for a second class with another binder makes that binder serve the
    // first class too. A null binder turns the type off, as lookups skip or refuse a null slot.
    m_CustomClasses.push_back(CustomClass{type, bindingType});
    m_Binders[size_t(bindingType)] = binder;
    return true;
}

const CustomAnimationBinder* GenericBindingCache::GetBinder(int32_t bindingType) const
{
    return bindingType >= 0 && bindingType < kCustomBindingTypeCount ? m_Binders[size_t(bindingType)] : nullptr;
}

void GenericBindingCache::CreateGenericBinding(const EngineString& path, const TypeRecord* type, int32_t script, const EngineString& attribute,
    bool isPPtrCurve, GenericBinding& out) const
{
    out.path = ComputeCRC32OfString(path.c_str());
    out.attribute = ComputeCRC32OfString(attribute.c_str());
    // Stored as an id, -1 for no class, which the binding functions later look up in the registry.
    out.typeID = type != nullptr ? type->persistentTypeID : -1;
    out.customType = 0;
    out.isPPtrCurve = isPPtrCurve;
    out.script = script;
    out.isIntCurve = false;
    // An enum field of the script reads its curve as integers.
    if (!isPPtrCurve && type != nullptr && type->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
        if (MonoScript* script = ScriptOf(out.script))
        {
            // The whole attribute is looked up as one field name, so a dotted path into a nested
            // struct finds no field and the flag stays false. An enum counts as a value type,
            // hence the test of the kind before the class is asked.
            ManagedFieldPtr field = scripting::GetClassField(script->GetClass(), attribute.c_str());
            ManagedTypePtr fieldType = field != nullptr ? scripting::GetFieldType(field) : nullptr;
            out.isIntCurve = fieldType != nullptr && scripting::GetTypeKind(fieldType) == kManagedValueType &&
                scripting::IsEnumClass(scripting::GetClassFromType(fieldType));
        }
    if (!isPPtrCurve && IsExactly(type, kAnimatorClassID))
    {
        // For a muscle the attribute no longer holds a hash: it is replaced by the muscle index,
        // and the custom type tells the two apart. An Animator attribute that names no muscle
        // keeps its hash and goes on to the registered binders.
        const int32_t muscle = FindMuscleIndexByNameHash(out.attribute);
        if (muscle != -1)
        {
            out.attribute = uint32_t(muscle);
            out.customType = kMuscleBindingType;
            return;
        }
    }
    if (type == nullptr)
        return;
    // A class matches its own entries and those of its bases. The search stops at the first binder
    // that accepts the attribute, so registration order decides between several; if none accepts,
    // customType stays 0 and the curve is bound as a plain field.
    for (const CustomClass& entry : m_CustomClasses)
    {
        const CustomAnimationBinder* binder = m_Binders[size_t(entry.bindingType)];
        if (binder == nullptr || !type->IsDerivedFrom(entry.type))
            continue;
        if (binder->GenerateBinding(attribute.c_str(), isPPtrCurve, out))
        {
            // Written after GenerateBinding, so the registered type holds whatever the binder put
            // there.
            out.customType = entry.bindingType;
            return;
        }
    }
}

const TypeRecord* GenericBindingCache::BindGeneric(const GenericBinding& binding, Transform& transform, BoundCurve& out)
{
    // Has to come before the class tests: a custom attribute may hold something other than a field
    // hash, such as a muscle index.
    if (binding.customType != 0)
        return BindCustom(binding, transform, out);
    const TypeRecord* type = FindRegisteredType(binding.typeID);
    if (type == &GameObject::s_TypeRecord)
    {
        // The active state is the one GameObject value bound here. Another attribute, or a path
        // hash of 0, gives null and leaves out as it was.
        if (binding.attribute != m_ActiveStateHash || binding.path == 0)
            return nullptr;
        out.targetPointer = nullptr;
        out.kind = kBoundGameObjectActive;
        out.targetObject = transform.GetGameObjectPtr();
        return &MessageParameterTypes::Bool;
    }
    // An Animator curve that is no muscle gets its value type, but out is not filled in, so a
    // non-null result does not prove that out has a target.
    if (IsExactly(type, kAnimatorClassID))
        return &MessageParameterTypes::Float;
    return BindNative(binding, transform, out);
}

const TypeRecord* GenericBindingCache::BindScriptOrCustom(const GenericBinding& binding, Transform& transform, BoundCurve& out)
{
    if (binding.customType != 0)
        return BindCustom(binding, transform, out);
    // Accepts script fields and custom bindings alone; a plain field of a native component gives
    // null here, though BindGeneric would bind it.
    return FindRegisteredType(binding.typeID) == &MonoBehaviour::s_TypeRecord ? BindScript(binding, transform, out) : nullptr;
}

namespace
{
// A script table's entries from the behaviour's type tree, generated with the managed
// object as the second data range: only nodes inside the managed object (offset bit 31)
// bind. Floats and bools bind as they are; an int only when the script class has a
// field of the node's name (an enum field reads as 11); a node right under the root
// that is none of these binds as an object reference when the class has a field of
// that name referring to an engine class other than Object and MonoBehaviour, at the
// managed field's offset.
void AddScriptEntries(TypeTreeIterator parent, uint32_t parentCrc, bool atRoot, ManagedClassPtr scriptClass,
    dynamic_array<GenericBindingCache::FieldEntry>& out)
{
    // Hashes names in the same way as AddEntries, but keeps the opposite half of the offsets.
    for (TypeTreeIterator child = parent.FirstChild(); child; child = child.NextSibling())
    {
        const char* name = child.GetName();
        uint32_t crc = parentCrc;
        if (!atRoot)
            crc = CRC32Update(crc, ".", 1);
        crc = CRC32Update(crc, name, strlen(name));
        const uint32_t offset = child.GetByteOffset();
        bool added = false;
        if (offset != kNoByteOffset && (offset & 0x80000000u) != 0)
        {
            // Bit 31 is a marker and not part of the distance: 0x80000018 means byte 24 of the
            // managed object.
            const int32_t inManaged = int32_t(offset & 0x7fffffffu);
            const uint32_t kind = ClassifyAnimatableNode(child);
            if (kind == kBoundFloat || kind == kBoundBool)
            {
                out.push_back(GenericBindingCache::FieldEntry{CRC32End(crc), inManaged, int32_t(kind), nullptr});
                added = true;
            }
            else if (kind == kBoundInt)
                if (ManagedFieldPtr field = scripting::GetClassField(scriptClass, name))
                {
                    ManagedTypePtr fieldType = scripting::GetFieldType(field);
                    // An enum is serialized as a plain int, so the node alone cannot tell; the
                    // managed field's type decides between kBoundEnum and kBoundInt.
                    const bool isEnum = scripting::GetTypeKind(fieldType) == kManagedValueType &&
                        scripting::IsEnumClass(scripting::GetClassFromType(fieldType));
                    out.push_back(GenericBindingCache::FieldEntry{CRC32End(crc), inManaged, int32_t(isEnum ? kBoundEnum : kBoundInt), nullptr});
                    added = true;
                }
        }
        // Reached by nodes that are no float, bool or matched int, whether or not they have an
        // offset. The entry's offset therefore comes from the managed field and not from the node.
        if (!added && atRoot)
            if (ManagedFieldPtr field = scripting::GetClassField(scriptClass, name))
            {
                ManagedTypePtr fieldType = scripting::GetFieldType(field);
                const TypeRecord* referenced = scripting::GetTypeKind(fieldType) == kManagedClass
                    ? scripting::FindNativeTypeForManagedClass(scripting::GetClassFromType(fieldType))
                    : nullptr;
                if (referenced != nullptr && referenced != &Object::s_TypeRecord && referenced != &MonoBehaviour::s_TypeRecord)
                    out.push_back(GenericBindingCache::FieldEntry{
                        CRC32End(crc), int32_t(scripting::GetFieldOffset(field)), int32_t(kBoundObjectReference), referenced});
            }
        AddScriptEntries(child, crc, false, scriptClass, out);
    }
}
} // namespace

GenericBindingCache::FieldTable* GenericBindingCache::BuildScriptTable(MonoBehaviour& behaviour, ManagedObjectPtr instance, const TypeRecord* type)
{
    ManagedClassPtr scriptClass = behaviour.GetScriptClass();
    TypeTree tree(kMemTempAlloc);
    // The first range covers the native behaviour, the second its managed instance. The second has
    // to be set before the transfer runs, because node offsets are worked out against both.
    TypeTreeGenerateTransfer transfer(tree, 0, &behaviour, behaviour.GetType()->size);
    transfer.SetSecondDataRange(instance, scripting::GetClassInstanceSize(scripting::GetObjectClass(instance)));
    behaviour.VirtualTransfer(transfer);
    dynamic_array<FieldEntry> entries(kMemTempAlloc);
    AddScriptEntries(tree.Root(), CRC32Begin(), true, scriptClass, entries);
    // The table is keyed by the managed class, and its entries are copied out of the temporary
    // array, which ends with this call.
    return MakeFieldTable(entries, scriptClass, type);
}

const TypeRecord* GenericBindingCache::BindScript(const GenericBinding& binding, Transform& transform, BoundCurve& out)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    MonoScript* script = ScriptOf(binding.script);
    MonoBehaviour* behaviour = gameObject != nullptr && script != nullptr ? ScriptComponentOf(*gameObject, *script) : nullptr;
    // A behaviour without a managed instance cannot bind, as script fields live in that instance
    // and not in the native component.
    ManagedObjectPtr instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
    if (instance == nullptr)
    {
        out.kind = kBoundNone;
        return nullptr;
    }
    // The component's own class, not the binding's script class. If the script names a base and
    // the component is of a derived class, the table belongs to the derived class, whose extra
    // fields then bind as well.
    const void* key = behaviour->GetScriptClass();
    FieldTable* table = nullptr;
    for (FieldTable* candidate : m_ScriptTables)
        if (candidate->key == key)
            table = candidate;
    if (table == nullptr)
    {
        // Built from this instance but reused for others of the same class, which works because it
        // holds offsets and no addresses.
        table = BuildScriptTable(*behaviour, instance, &MonoBehaviour::s_TypeRecord);
        m_ScriptTables.push_back(table);
    }
    return LookUp(*table, binding.attribute, binding.isPPtrCurve, behaviour, instance, out);
}

size_t GenericBindingCache::GetScriptTableCount() const
{
    return m_ScriptTables.size();
}

namespace
{
// Class MonoBehaviour with a script: the component of that script; any other class,
// or a MonoBehaviour binding without script (a script component's own fields, as the
// enabled curve): the first component of the class.
Object* ComponentForBinding(GameObject& gameObject, const TypeRecord* type, int32_t script)
{
    if (type == nullptr)
        return nullptr;
    if (type == &MonoBehaviour::s_TypeRecord && script != 0)
    {
        MonoScript* asset = ScriptOf(script);
        return asset != nullptr ? ScriptComponentOf(gameObject, *asset) : nullptr;
    }
    return gameObject.GetComponentOfType(type);
}

Transform* TransformOfBinding(GameObject& root, const NamedCurveBinding& binding)
{
    Transform* transform = static_cast<Transform*>(root.GetComponentOfType(&Transform::s_TypeRecord));
    return transform != nullptr ? transform->FindByPath(binding.path.c_str()) : nullptr;
}
} // namespace

Object* GenericBindingCache::FindBindingTarget(GameObject& root, const NamedCurveBinding& binding) const
{
    Transform* transform = TransformOfBinding(root, binding);
    GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    if (gameObject == nullptr || binding.type == nullptr)
        return nullptr;
    // A GameObject is not among its own components, so it is returned before the component search.
    if (binding.type == &GameObject::s_TypeRecord)
        return gameObject;
    return ComponentForBinding(*gameObject, binding.type, binding.script);
}

EngineString GenericBindingCache::AttributeFromPropertyPath(Object& target, const char* propertyPath) const
{
    for (const CustomClass& entry : m_CustomClasses)
    {
        const CustomAnimationBinder* binder = m_Binders[size_t(entry.bindingType)];
        if (binder == nullptr || !target.IsDerivedFrom(entry.type))
            continue;
        // An empty string means that this binder does not know the path, and the search goes on
        // with the next entry for the class or a base.
        EngineString attribute = binder->PropertyPathToAttributeName(&target, propertyPath);
        if (!attribute.empty())
            return attribute;
    }
    return EngineString();
}

// Goes through hashing and binding in full, since a binder needs a live target to name the path.
// The result is empty as well when the path leads nowhere or the target component is absent.
EngineString GenericBindingCache::PropertyPathFromBinding(GameObject& root, const NamedCurveBinding& binding)
{
    Transform* transform = TransformOfBinding(root, binding);
    if (transform == nullptr)
        return EngineString();
    GenericBinding generic;
    generic.typeID = -1;
    CreateGenericBinding(binding.path, binding.type, binding.script, binding.attribute, binding.isPPtrCurve, generic);
    // Plain fields end here. A muscle has custom type 8 and passes, but gets a path only if a
    // binder is registered for that type.
    if (generic.customType == 0)
        return EngineString();
    BoundCurve bound;
    if (BindCustom(generic, *transform, bound) == nullptr || bound.customBinding == nullptr)
        return EngineString();
    return bound.customBinding->AttributeToPropertyPath(bound);
}

const TypeRecord* GenericBindingCache::BindCustom(const GenericBinding& binding, Transform& transform, BoundCurve& out)
{
    const TypeRecord* type = FindRegisteredType(binding.typeID);
    GameObject* gameObject = transform.GetGameObjectPtr();
    Object* target = gameObject != nullptr ? ComponentForBinding(*gameObject, type, binding.script) : nullptr;
    const CustomAnimationBinder* binder = GetBinder(binding.customType);
    if (target == nullptr || binder == nullptr)
        return nullptr;
    // The binder works on a copy, so a failed binding leaves out exactly as the caller passed it.
    BoundCurve bound = out;
    bound.targetPointer = nullptr;
    // The kind starts as the custom type's number and the pointer as null; both are set before
    // BindValue runs.
    bound.kind = uint32_t(binding.customType);
    bound.customType = binding.customType;
    bound.customBinding = binder;
    bound.targetObject = target;
    bound.targetInstanceID = target->GetInstanceID();
    const TypeRecord* result = binder->BindValue(*target, binding, bound);
    if (result != nullptr)
        out = bound;
    return result;
}

GenericBindingCache::FieldTable* GenericBindingCache::BuildNativeTable(Object& object, const TypeRecord* type)
{
    TypeTree tree(kMemTempAlloc);
    GenerateTypeTree(object, tree, 0);
    dynamic_array<FieldEntry> entries(kMemTempAlloc);
    // Starts with a fresh CRC at the root, whose own name is not part of any path.
    AddEntries(tree.Root(), CRC32Begin(), true, reinterpret_cast<const char*>(&object), entries);
    return MakeFieldTable(entries, nullptr, type);
}

const TypeRecord* GenericBindingCache::BindNative(const GenericBinding& binding, Transform& transform, BoundCurve& out)
{
    const TypeRecord* type = FindRegisteredType(binding.typeID);
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (type == nullptr || gameObject == nullptr)
        return nullptr;
    Object* component = gameObject->GetComponentOfType(type);
    if (component == nullptr)
        return nullptr;
    // Scripts keep their fields in the managed instance, so they leave for BindScript before a
    // native table is looked up.
    if (type == &MonoBehaviour::s_TypeRecord)
        return BindScript(binding, transform, out);
    // The table holds offsets into the component's own layout, so it is kept for the
    // component's class: a curve of a base class lands on components of several
    // derived classes, and one's fields may lie past the end of another.
    const TypeRecord* layout = component->GetType();
    const uint32_t index = layout->runtimeTypeIndex;
    // Catches up with a registry that was absent, or held fewer types, when the cache was
    // constructed.
    if (GetTypeRegistry() != nullptr && m_NativeTables.size() < size_t(GetTypeRegistry()->GetRuntimeTypeCount()))
        m_NativeTables.resize_initialized(size_t(GetTypeRegistry()->GetRuntimeTypeCount()), nullptr, true);
    if (index >= m_NativeTables.size())
        return nullptr;
    if (m_NativeTables[index] == nullptr)
        m_NativeTables[index] = BuildNativeTable(*component, layout);
    // The component is both target and base address, matching BuildNativeTable, which measures
    // offsets from the object's start.
    return LookUp(*m_NativeTables[index], binding.attribute, binding.isPPtrCurve, component, component, out);
}

void CreateTransformBinding(const EngineString& path, int32_t attribute, GenericBinding& out)
{
    out.path = ComputeCRC32OfString(path.c_str());
    // Holds the small attribute number itself, not a hash, so this binding must not be looked up
    // in a field table.
    out.attribute = uint32_t(attribute);
    out.script = 0;
    out.typeID = Transform::s_TypeRecord.persistentTypeID;
    out.customType = 0;
    out.isPPtrCurve = false;
}

bool IsTransformBinding(const GenericBinding& binding)
{
    // Tests the class alone, so a Transform binding made by CreateGenericBinding, with a hashed
    // attribute, also gives true.
    return FindRegisteredType(binding.typeID) == &Transform::s_TypeRecord;
}

float GetBoundFloatValue(const BoundCurve& bound)
{
    switch (bound.kind)
    {
        // The pointer is used unchecked: these kinds require a BoundCurve from a successful
        // binding whose target is still alive.
        case kBoundFloat: return *static_cast<const float*>(bound.targetPointer);
        case kBoundBool: return *static_cast<const uint8_t*>(bound.targetPointer) != 0 ? 1.0f : 0.0f;
        case kBoundGameObjectActive: return static_cast<GameObject*>(bound.targetObject)->IsSelfActive() ? 1.0f : 0.0f;
        case kBoundInt:
        // A float holds integers exactly up to 16777216, so a stored 16777217 reads back as
        // 16777216.
        case kBoundEnum: return float(*static_cast<const int32_t*>(bound.targetPointer));
        default: break;
    }
    return bound.customBinding != nullptr ? bound.customBinding->GetFloatValue(bound) : 0.0f;
}

bool SetBoundFloatValue(const BoundCurve& bound, float value)
{
    switch (bound.kind)
    {
        case kBoundFloat:
        {
            float* field = static_cast<float*>(bound.targetPointer);
            // Written as a negated equality so that NaN counts as a change: NaN equals nothing,
            // itself included. Storing 0.0 over -0.0 reports none, as the two compare equal.
            const bool changed = !(*field == value);
            *field = value;
            return changed;
        }
        case kBoundBool:
        {
            uint8_t* field = static_cast<uint8_t*>(bound.targetPointer);
            // Values within 0.001 of zero are false: 0.0005 stores 0, while 0.5 and -1 store 1.
            // NaN fails both comparisons and stores 0.
            const uint8_t stored = (value > 0.001f || value < -0.001f) ? 1 : 0;
            const bool changed = *field != stored;
            *field = stored;
            return changed;
        }
        case kBoundGameObjectActive:
            // The result is false even when the state flips, so callers cannot learn of the switch
            // from it.
            static_cast<GameObject*>(bound.targetObject)->SetActive(value > 0.001f || value < -0.001f);
            return false;
        case kBoundInt:
        case kBoundEnum:
        {
            int32_t* field = static_cast<int32_t*>(bound.targetPointer);
            // NaN and out-of-range values store 0 rather than an undefined conversion.
            const double rounded = std::floor(double(value) + 0.5);
            const int32_t stored = rounded >= -2147483648.0 && rounded <= 2147483647.0 ? int32_t(rounded) : 0;
            const bool changed = *field != stored;
            *field = stored;
            return changed;
        }
        default: break;
    }
    // Kinds without a case above go to the binder. No change is reported, whatever the binder does
    // with the value.
    if (bound.customBinding != nullptr)
        bound.customBinding->SetFloatValue(bound, value);
    return false;
}

int32_t GetBoundPPtrValue(const BoundCurve& bound)
{
    if (bound.kind == kBoundObjectReference)
    {
        // The field holds a managed reference, so the id is read from the managed object; an empty
        // field reads as 0.
        ManagedObjectPtr stored = *static_cast<ManagedObjectPtr*>(bound.targetPointer);
        return stored != nullptr ? scripting::GetInstanceIDOfManagedObject(stored) : 0;
    }
    return bound.customBinding != nullptr ? bound.customBinding->GetPPtrValue(bound) : 0;
}

bool SetBoundPPtrValue(const BoundCurve& bound, int32_t instanceID)
{
    if (bound.kind == kBoundObjectReference)
    {
        // Id 0 and an id that resolves to no object both clear the field.
        Object* object = instanceID != 0 ? PPtr<Object>(instanceID).Get() : nullptr;
        ManagedObjectPtr wrapper = object != nullptr ? scripting::GetManagedWrapper(object) : nullptr;
        ManagedObjectPtr* field = static_cast<ManagedObjectPtr*>(bound.targetPointer);
        // Compares references, so writing the object already stored reports no change.
        const bool changed = *field != wrapper;
        // The collector of this runtime does not move objects nor need a write barrier
        // for a field store.
        *field = wrapper;
        return changed;
    }
    if (bound.customBinding != nullptr)
        bound.customBinding->SetPPtrValue(bound, instanceID);
    return false;
}

void AwakeBoundTarget(Object* target)
{
    if (target != nullptr)
        target->Awake(16);
}
