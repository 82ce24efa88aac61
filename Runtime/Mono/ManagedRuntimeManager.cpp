/*
 * Links native engine types to managed classes in both directions and keeps the script caches and
 * assembly lists of the managed runtime. The manager registers itself in the manager context, and
 * the free functions reach it from there. RebuildNativeTypeClasses fills two tables: an array from
 * runtime type index to class, and a list of class and type pairs sorted by class address for
 * binary search. It reads the common classes, so those must be filled beforehand. The parameter
 * type functions translate between managed classes and the types used for message arguments.
 */
#include "Runtime/Mono/ManagedRuntimeManager.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

namespace
{
ScriptingRuntimeKind s_RuntimeKind = kScriptingRuntimeLegacy;
} // namespace

void SetScriptingRuntimeKind(ScriptingRuntimeKind kind)
{
    s_RuntimeKind = kind;
}

ScriptingRuntimeKind GetScriptingRuntimeKind()
{
    return s_RuntimeKind;
}

// Any kind other than the latest one reports "2.0", including the initial legacy value.
const char* GetScriptingFrameworkVersionName()
{
    return s_RuntimeKind == kScriptingRuntimeLatest ? "4.5" : "2.0";
}

ManagedRuntimeManager::ManagedRuntimeManager(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode)
    , m_Scripts(kMemScriptManager)
    , m_AssemblyTypes(kMemDynamicArray)
{
    m_CommonClasses.Clear();
    GetManagerContext().SetManager(kManagerMonoManager, this);
}

// Unregisters only if this manager is still the registered one. If a newer manager has taken the
// slot since, its registration stays.
ManagedRuntimeManager::~ManagedRuntimeManager()
{
    if (GetManagerContext().GetManagerOrNull(kManagerMonoManager) == this)
        GetManagerContext().SetManager(kManagerMonoManager, nullptr);
}

// Dereferences the registered manager without a test, so one must exist; callers that can run
// without a manager use GetManagedRuntimeManagerPtr.
ManagedRuntimeManager& GetManagedRuntimeManager()
{
    return *static_cast<ManagedRuntimeManager*>(GetManagerContext().GetManager(kManagerMonoManager));
}

ManagedRuntimeManager* GetManagedRuntimeManagerPtr()
{
    return static_cast<ManagedRuntimeManager*>(GetManagerContext().GetManagerOrNull(kManagerMonoManager));
}

CommonManagedClassTable& GetCommonScriptingClasses()
{
    return GetManagedRuntimeManager().GetCommonClasses();
}

// The module name selects the assembly: "Physics" gives "QuarnEngine.PhysicsModule.dll".
// Namespaces are tried in array order and the first hit wins, so the order matters if a class name
// occurs in two of them.
MonoClass* scripting::FindEngineModuleClass(const char* className, const char* moduleName)
{
    static const char* const kNamespaces[] = {"QuarnEngine", "QuarnEngine.Audio", "QuarnEngine.Playables",
        "QuarnEngine.Playables.Audio", "QuarnEngine.U2D", "QuarnEngine.AI", "QuarnEngine.Profiling", "QuarnEngine.XR",
        "QuarnEngine.Rendering", "QuarnEngine.Tilemaps", "QuarnEngine.Video"};
    const EngineString assembly = FormatString("QuarnEngine.%sModule.dll", moduleName);
    for (const char* nameSpace : kNamespaces)
        if (MonoClass* klass = FindClassInAssembly(assembly.c_str(), nameSpace, className))
            return klass;
    return nullptr;
}

// Climbs from the type through its native bases to the nearest one whose managed class derives
// from requiredBase. With a null requiredBase no class qualifies and the result is null.
MonoClass* scripting::FindEngineModuleClassForType(const TypeRecord* type, MonoClass* requiredBase)
{
    for (; type != nullptr; type = type->base)
    {
        MonoClass* klass = FindEngineModuleClass(type->className, type->module);
        if (klass != nullptr && requiredBase != nullptr && IsSubclassOf(klass, requiredBase))
            return klass;
        // Tested after the lookup, so the root object type itself still gets its try before the
        // walk ends.
        if (type == &Object::s_TypeRecord)
            break;
    }
    return nullptr;
}

namespace
{
// The core library classes of the pseudo types, in the common classes table.
struct ParameterClassPair
{
    const TypeRecord* type;
    int32_t commonClass;
};
const ParameterClassPair kParameterClassPairs[] = {
    {&MessageParameterTypes::Int, CommonManagedClassTable::kInt32},
    {&MessageParameterTypes::Bool, CommonManagedClassTable::kBoolean},
    {&MessageParameterTypes::Float, CommonManagedClassTable::kSingle},
};
} // namespace

// Types with a runtime index that derive from the root object go through the engine type mapping.
// Others are matched by address against the pair table, which needs a registered manager. Null
// means no class is known for the type.
MonoClass* scripting::GetManagedClassForParameterType(const TypeRecord* type)
{
    if (type == nullptr)
        return nullptr;
    if (type->HasRuntimeIndex() && type->IsDerivedFrom(&Object::s_TypeRecord))
        return GetManagedClassOfNativeType(type);
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    if (manager == nullptr)
        return nullptr;
    for (const ParameterClassPair& pair : kParameterClassPairs)
        if (pair.type == type)
            return manager->GetCommonClasses().Class(pair.commonClass);
    return nullptr;
}

ManagedObjectPtr scripting::GetTypeObjectForParameterType(const TypeRecord* type)
{
    MonoClass* klass = GetManagedClassForParameterType(type);
    return klass != nullptr ? GetTypeObjectOfClass(klass) : nullptr;
}

const TypeRecord* scripting::GetParameterTypeForClass(MonoClass* klass)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    if (klass == nullptr || manager == nullptr)
        return nullptr;
    const CoreManagedClassTable* core = GetCoreScriptingClassesIfBuilt();
    MonoClass* engineObject = core != nullptr ? core->Class(kCoreClassObject) : nullptr;
    // Engine object classes are matched exactly in the sorted table, so a managed subclass with no
    // native type of its own yields null, not the type of its base. While the core table is not
    // built, this step is skipped and just the pseudo types can match.
    if (engineObject != nullptr && IsSubclassOf(klass, engineObject))
        return manager->FindNativeTypeForClass(klass);
    for (const ParameterClassPair& pair : kParameterClassPairs)
        if (manager->GetCommonClasses().Class(pair.commonClass) == klass)
            return pair.type;
    return nullptr;
}

const TypeRecord* scripting::GetParameterTypeForTypeObject(ManagedObjectPtr typeObject)
{
    return typeObject != nullptr ? GetParameterTypeForClass(GetClassFromTypeObject(typeObject)) : nullptr;
}

// Replaces both tables from scratch. Each native type gets its own managed class if that derives
// from the managed root, or else the class of its nearest suitable base; the reverse table takes
// real matches only.
void ManagedRuntimeManager::RebuildNativeTypeClasses()
{
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    FindAllDerivedTypes(&Object::s_TypeRecord, types, 0);
    // Sized by the registry's count and filled with null, so an index whose type finds no class
    // reads as null rather than a class from the previous build.
    m_ClassesByNativeType.assign(size_t(GetTypeRegistry()->GetRuntimeTypeCount()), nullptr);
    m_NativeTypesByClass.clear();

    MonoClass* base = scripting::FindClassInAssembly("QuarnEngine.dll", "QuarnEngine", "Object");
    for (const TypeRecord* type : types)
    {
        MonoClass* own = scripting::FindEngineModuleClass(type->className, type->module);
        const bool ownDerives = own != nullptr && base != nullptr && scripting::IsSubclassOf(own, base);
        MonoClass* klass = own;
        // If a type has no managed class but its base has one, the forward table gives the base's
        // class for both. The root has no base to fall back on and gets null.
        if (!ownDerives)
            klass = type == &Object::s_TypeRecord ? nullptr : scripting::FindEngineModuleClassForType(type->base, base);
        if (type->runtimeTypeIndex < m_ClassesByNativeType.size())
            m_ClassesByNativeType[type->runtimeTypeIndex] = klass;
        // An inherited class is left out here; otherwise one managed class would be paired with
        // several native types, and the reverse lookup could return a derived type instead of the
        // class's own.
        if (ownDerives)
        {
            m_NativeTypesByClass.emplace_back(own, type);
            scripting::SetClassUserData(own, const_cast<TypeRecord*>(type));
        }
    }

    const CommonManagedClassTable& common = m_CommonClasses;
    // Pseudo types are appended after the engine types, and those whose class was not found are
    // skipped below, which keeps null keys out of the table.
    const std::pair<MonoClass*, const TypeRecord*> pseudo[] = {
        {scripting::FindEngineModuleClass("Collision", "Physics"), &MessageParameterTypes::Collision},
        {scripting::FindEngineModuleClass("Collision2D", "Physics2D"), &MessageParameterTypes::Collision2D},
        {common.Class(CommonManagedClassTable::kBoolean), &MessageParameterTypes::Bool},
        {common.Class(CommonManagedClassTable::kInt32), &MessageParameterTypes::Int},
        {common.Class(CommonManagedClassTable::kSingle), &MessageParameterTypes::Float},
    };
    for (const auto& pair : pseudo)
        if (pair.first != nullptr)
            m_NativeTypesByClass.push_back(pair);

    // FindNativeTypeForClass searches by halving, so the pairs must be in class order. The stable
    // sort keeps equal classes in the order they were added and the erase keeps the first of each,
    // so an engine type takes precedence over a pseudo type with the same class.
    std::stable_sort(m_NativeTypesByClass.begin(), m_NativeTypesByClass.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    m_NativeTypesByClass.erase(std::unique(m_NativeTypesByClass.begin(), m_NativeTypesByClass.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
        m_NativeTypesByClass.end());
}

const TypeRecord* ManagedRuntimeManager::FindNativeTypeForClass(MonoClass* klass) const
{
    const auto found = std::lower_bound(m_NativeTypesByClass.begin(), m_NativeTypesByClass.end(), klass,
        [](const auto& pair, MonoClass* key) { return pair.first < key; });
    // The search yields the first class not below the key, which may be a different class, hence
    // the equality test after the end check.
    return found != m_NativeTypesByClass.end() && found->first == klass ? found->second : nullptr;
}

void ManagedRuntimeManager::AddNativeTypeForClass(const TypeRecord* type, MonoClass* klass)
{
    if (klass != nullptr)
        m_NativeTypesByClass.emplace_back(klass, type);
}

MonoScriptCache* ManagedRuntimeManager::FindScriptCache(uint64_t key) const
{
    const auto found = m_ScriptCaches.find(key);
    return found != m_ScriptCaches.end() ? found->second : nullptr;
}

// The first cache registered under a key stays; a later one is neither stored nor released here,
// so its caller still has to deal with it. Registering does not change the reference count.
void ManagedRuntimeManager::RegisterScriptCache(MonoScriptCache* cache, uint64_t key)
{
    MonoScriptCache*& slot = m_ScriptCaches[key];
    if (slot == nullptr)
        slot = cache;
}

// Drops the entry only when no more than one reference is left; while the count is 2 or higher the
// cache stays findable.
void ManagedRuntimeManager::ReleaseScriptCache(uint64_t key)
{
    const auto found = m_ScriptCaches.find(key);
    if (found == m_ScriptCaches.end() || found->second == nullptr || found->second->GetRefCount() > 1)
        return;
    // The pointer is copied out because erasing invalidates the iterator. Erasing comes before the
    // release, so the map never holds a cache that the release may have destroyed.
    MonoScriptCache* cache = found->second;
    m_ScriptCaches.erase(found);
    cache->Release();
}

// Appends to whatever the list already holds and takes no references, so the pointers are good
// only as long as the caches stay alive.
void ManagedRuntimeManager::CollectScriptCaches(dynamic_array<MonoScriptCache*>& out) const
{
    out.reserve(out.size() + m_ScriptCaches.size());
    for (const auto& entry : m_ScriptCaches)
        out.push_back(entry.second);
}

// Gives an empty string unless the index has both a loaded image and a name; a name whose image
// slot is null is not reported.
EngineString ManagedRuntimeManager::GetAssemblyName(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_AssemblyImages.size() || m_AssemblyImages[size_t(index)] == nullptr ||
        size_t(index) >= m_AssemblyNames.size())
        return EngineString();
    return m_AssemblyNames[size_t(index)];
}

int32_t ManagedRuntimeManager::GetAssemblyType(int32_t index) const
{
    // Negative and too large indices both answer 2 instead of failing.
    if (index < 0 || size_t(index) >= m_AssemblyTypes.size())
        return 2;
    return m_AssemblyTypes[size_t(index)];
}

MonoObject* ManagedRuntimeManager::CreateObjectOfClass(MonoClass* klass) const
{
    return klass != nullptr ? reinterpret_cast<MonoObject*>(scripting::CreateObject(klass)) : nullptr;
}

// If the core table is not built, the method is null and the invoke returns without doing
// anything. The local exception slot is required because the invoke writes through it; a thrown
// exception is logged by default and then dropped here.
void scripting::InitializeSynchronizationContext()
{
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    ManagedMethodCall call;
    call.ConstructForMethod(table != nullptr ? table->Method(kCoreMethodInitializeSynchronizationContext) : nullptr);
    ManagedObjectPtr exception = nullptr;
    call.Invoke(&exception);
}
