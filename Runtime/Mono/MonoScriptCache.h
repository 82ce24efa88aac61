#pragma once

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Object;

// How a script class may be used; negative values say why it cannot.
enum ScriptType : int32_t
{
    kScriptTypeClassMissing = -7,
    kScriptTypeClassIsGeneric = -6,
    kScriptTypeClassIsInterface = -5,
    kScriptTypeClassIsAbstract = -4,
    kScriptTypeClassNotFound = -3,
    kScriptTypeNotDerived = -2,
    kScriptTypeNotInitialized = -1,
    kScriptTypeMonoBehaviour = 0,
    kScriptTypeZuvuvezuvoVoviza = 1,
    kScriptTypeOtherUsable = 2,
};

// Indices of the script method table (and of a cache's method array).
enum ScriptMethodIndex : int32_t
{
    kScriptMethodUpdate = 0,
    kScriptMethodLateUpdate,
    kScriptMethodFixedUpdate,
    kScriptMethodAwake,
    kScriptMethodInternalAwake,
    kScriptMethodStart,
    kScriptMethodMain,
    kScriptMethodOnRenderObject,
    kScriptMethodOnEnable,
    kScriptMethodOnDisable,
    kScriptMethodOnDisableInternal,
    kScriptMethodCoroutineStart,
    kScriptMethodCoroutineMain,
    kScriptMethodOnRenderImage,
    kScriptMethodOnDrawGizmos,
    kScriptMethodOnGUI,
    kScriptMethodOnValidate,
    kScriptMethodOnSerializeNetworkView,
    kScriptMethodOnNetworkInstantiate,
    kScriptMethodOnDestroy,
    kScriptMethodOnAudioFilterRead,
    kScriptMethodOnDidApplyAnimationProperties,
    kScriptMethodFirstAnimationEntry = 22,
    kScriptMethodCount = 29,      // entries a cache uses
    kScriptMethodTableSize = 32,  // 29 to 31 stay empty
};

// A signature check: the method to keep, or null.
typedef MonoMethod* (*ScriptMethodCheck)(MonoMethod* method, MonoClass* klass, Object* context);

// The shared, counted record of one script class: its classification and every method
// the engine calls by name (the script method table's entries, then one per engine
// message at 29 + message index). Rejected methods are logged and left null. Created
// and looked up under the script cache lock (main thread and loading thread).
class MonoScriptCache
{
public:
    static MonoScriptCache* Create(MonoClass* klass, Object* context, int32_t executionOrder);

    void Retain();
    void Release();
    int32_t GetRefCount() const { return __atomic_load_n(&m_RefCount, __ATOMIC_ACQUIRE); }

    MonoClass* GetClass() const { return m_Class; }
    int32_t GetScriptType() const { return m_ScriptType; }
    uint64_t GetKey() const { return m_Key; }
    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
    const dynamic_array<MonoMethod*>& GetMethods() const { return m_Methods; }
    MonoMethod* GetMethod(int32_t index) const
    {
        return size_t(index) < m_Methods.size() ? m_Methods[size_t(index)] : nullptr;
    }

    bool isStateMachineBehaviour = false;
    bool sharedBetweenAnimators = false;

    static void CollectMessageMethods(MonoScriptCache& cache, MonoClass* klass, Object* context);

    // The class's field command lists (the managed serialization's), installed once
    // with a compare-and-swap against null; false when another was installed first.
    struct ScriptClassCommandCache* GetCommandCache() const
    {
        return __atomic_load_n(&m_SerializationRecord, __ATOMIC_ACQUIRE);
    }
    bool InstallCommandCache(struct ScriptClassCommandCache* commands)
    {
        struct ScriptClassCommandCache* expected = nullptr;
        return __atomic_compare_exchange_n(&m_SerializationRecord, &expected, commands, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }

private:
    MonoScriptCache();
    ~MonoScriptCache() = default;

    int32_t m_RefCount;
    MonoClass* m_Class;
    dynamic_array<MonoMethod*> m_Methods;
    int32_t m_ScriptType;
    uint64_t m_Key;
    int32_t m_ExecutionOrder;
    struct ScriptClassCommandCache* m_SerializationRecord;
};

// The shared cache of the class (created on first request), not yet retained.
MonoScriptCache* GetOrCreateMonoScriptCache(MonoClass* klass, bool editor, Object* context, int32_t executionOrder);

bool CheckMessageMethodSignature(
    MonoMethod* method, MonoClass* klass, MonoClass* const* expected, int32_t expectedCount, Object* context);
bool IsCoroutineMethod(MonoMethod* method);
EngineString GetScriptTypeErrorMessage(int32_t scriptType, const char* className);
inline bool IsValidScriptType(int32_t scriptType)
{
    return scriptType >= 0 && scriptType <= 2;
}
void RegisterScriptMethod(int32_t index, ScriptMethodCheck check, const char* name);
const char* GetScriptMethodName(int32_t index);
typedef void (*RPCMethodCallback)(const char* methodName);
void SetRPCMethodCallback(RPCMethodCallback callback);
