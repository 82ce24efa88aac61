#include "Runtime/Mono/RuntimeInitializeOnLoadManager.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/utilities/CallbackRegistry.h"

TypeRecord RuntimeInitializeOnLoadManager::s_TypeRecord;

namespace
{
template<class T>
bool InTable(const dynamic_array<T>& table, int32_t index)
{
    return index >= 0 && size_t(index) < table.size();
}

constexpr int32_t kFirstSceneLoad = 2;
constexpr int32_t kFirstSceneLoadAlternative = 4;
}

template<class TransferFunction>
void RuntimeInitializeOnLoadManager::ClassInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_AssemblyNameIndex, "m_AssemblyNameIndex");
    transfer.Transfer(m_NamespaceIndex, "m_NamespaceIndex");
    transfer.Align();
    transfer.Transfer(m_ClassName, "m_ClassName");
    transfer.Align();
    transfer.Transfer(m_NumOfMethods, "m_NumOfMethods");
    transfer.Transfer(m_MethodIndex, "m_MethodIndex");
    transfer.Align();
    transfer.Transfer(m_IsQuarnClass, "m_IsQuarnClass");
    transfer.Align();
}

template<class TransferFunction>
void RuntimeInitializeOnLoadManager::ClassMethodInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ClassIndex, "m_ClassIndex");
    transfer.Transfer(m_MethodName, "m_MethodName");
    transfer.Align();
    transfer.Transfer(m_OrderNumber, "m_OrderNumber");
    transfer.Align();
}

RuntimeInitializeOnLoadManager::RuntimeInitializeOnLoadManager(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode), m_AssemblyNames(label), m_NamespaceNames(label), m_ClassInfos(label), m_ClassMethodInfos(label),
      m_BeforeQuarnMethodExecutionOrders(label), m_AfterQuarnMethodExecutionOrders(label), m_BeforeMethodExecutionOrders(label),
      m_AfterMethodExecutionOrders(label)
{
}

RuntimeInitializeOnLoadManager::~RuntimeInitializeOnLoadManager() = default;

template<class TransferFunction>
void RuntimeInitializeOnLoadManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    // No field holds an object reference.
    if constexpr (IsRemapTransfer<TransferFunction>())
        return;
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
    transfer.Align();
    transfer.Transfer(m_NamespaceNames, "m_NamespaceNames");
    transfer.Align();
    transfer.Transfer(m_ClassInfos, "m_ClassInfos");
    transfer.Align();
    transfer.Transfer(m_ClassMethodInfos, "m_ClassMethodInfos");
    transfer.Align();
    transfer.Transfer(m_BeforeQuarnMethodExecutionOrders, "m_BeforeQuarnMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_AfterQuarnMethodExecutionOrders, "m_AfterQuarnMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_BeforeMethodExecutionOrders, "m_BeforeMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_AfterMethodExecutionOrders, "m_AfterMethodExecutionOrders");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(RuntimeInitializeOnLoadManager)

QUARN_INSTANTIATE_TRANSFERS(RuntimeInitializeOnLoadManager);

void RuntimeInitializeOnLoadManager::ExecuteMethods(bool before)
{
    if (before)
    {
        RunMethodList(m_BeforeQuarnMethodExecutionOrders);
        RunMethodList(m_BeforeMethodExecutionOrders);
    }
    else
    {
        RunMethodList(m_AfterQuarnMethodExecutionOrders);
        RunMethodList(m_AfterMethodExecutionOrders);
    }
}

void RuntimeInitializeOnLoadManager::RunMethodList(const dynamic_array<int32_t>& indices)
{
    if (indices.empty())
        return;
    dynamic_array<int32_t> copy(indices, GetMemoryLabel());
    for (int32_t index : copy)
    {
        // Looked up afresh for each entry: an earlier method may have changed the tables.
        if (!InTable(m_ClassMethodInfos, index))
            continue;
        const ClassMethodInfo& method = m_ClassMethodInfos[size_t(index)];
        if (!InTable(m_ClassInfos, method.m_ClassIndex))
            continue;
        const ClassInfo& info = m_ClassInfos[size_t(method.m_ClassIndex)];
        if (!InTable(m_AssemblyNames, info.m_AssemblyNameIndex) || !InTable(m_NamespaceNames, info.m_NamespaceIndex))
            continue;
        ManagedClassPtr klass = scripting::FindClassInAssembly(m_AssemblyNames[size_t(info.m_AssemblyNameIndex)].c_str(),
            m_NamespaceNames[size_t(info.m_NamespaceIndex)].c_str(), info.m_ClassName.c_str());
        if (klass == nullptr)
            continue;
        ManagedMethodPtr managed = scripting::FindMethod(klass, method.m_MethodName.c_str(), -1);
        if (managed == nullptr)
            continue;
        ManagedMethodCall call;
        call.ConstructForMethod(managed);
        ManagedObjectPtr exception = nullptr;
        call.Invoke(&exception);
    }
}

RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManagerPtr()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerRuntimeInitializeOnLoadManager);
    return manager != nullptr && manager->IsDerivedFrom(&RuntimeInitializeOnLoadManager::s_TypeRecord)
        ? static_cast<RuntimeInitializeOnLoadManager*>(manager)
        : nullptr;
}

void OnSceneLoadedRunBeforeMethods(int32_t, LoadAwakeQueue&, int32_t loadKind)
{
    if (loadKind != kFirstSceneLoad && loadKind != kFirstSceneLoadAlternative)
        return;
    if (RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManagerPtr())
        manager->ExecuteMethods(true);
}

namespace
{
// The after-scene-load pair, once a first-scene load finished.
void RunAfterFirstSceneLoadMethods()
{
    if (RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManagerPtr())
        manager->ExecuteMethods(false);
}
} // namespace

void RegisterRunOnLoadSceneCallback()
{
    // Once, however often the class initialisers run: a second entry would run the
    // before pair twice.
    CallbackRegistry::SceneObjectsCallbacks& loaded = GetGlobalCallbacks().sceneObjectsLoaded;
    if (!loaded.IsRegistered(OnSceneLoadedRunBeforeMethods))
        loaded.Register(OnSceneLoadedRunBeforeMethods);
}

void UnregisterRunOnLoadSceneCallback()
{
    GetGlobalCallbacks().sceneObjectsLoaded.Unregister(OnSceneLoadedRunBeforeMethods);
}

void RegisterRuntimeInitializeOnLoadManagerType()
{
    SetAfterFirstSceneLoadFunction(RunAfterFirstSceneLoadMethods);
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&RuntimeInitializeOnLoadManager::s_TypeRecord,
        &GlobalGameManager::s_TypeRecord, "RuntimeInitializeOnLoadManager", "", RuntimeInitializeOnLoadManager::kClassID,
        int32_t(sizeof(RuntimeInitializeOnLoadManager)), false, false);
    s_Info.factory = ProduceObjectOfClass<RuntimeInitializeOnLoadManager>;
    s_Info.initializeClass = RegisterRunOnLoadSceneCallback;
    s_Info.cleanupClass = UnregisterRunOnLoadSceneCallback;
    TypeRegistry::RegisterType(s_Info);
}
