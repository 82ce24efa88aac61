#pragma once

#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class AudioCustomFilter;
struct ObjectGUIState;
// The GUI module's record of one script component's control ids.
using MonoBehaviourGUIState = ObjectGUIState;
class MonoScript;
class MonoScriptCache;
namespace FMOD
{
    class DSP;
}
struct MessageData;

// The native half of a script component (or of a scriptable object, which has no
// GameObject): one native object bound to one managed instance of a game class. The
// shared script cache of its class tells which script methods exist; the behaviour
// joins the update lists for those it has, and runs Awake, OnEnable, Start and
// OnDisable at their moments. After any call into script code it checks that its
// instance is still bound to it before going on: a script may destroy its own object.
class MonoBehaviour : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;

    MonoBehaviour(MemoryLabel label, CreationMode mode);
    ~MonoBehaviour() override;
    static Object* Create(MemoryLabel label, CreationMode mode);

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void ResetWithContext() override;
    // The managed object is the script instance, never a wrapper made on demand.
    bool CreatesOwnManagedWrapper() const override { return true; }
    const char* GetName() const override;
    void SetName(const char* name) override;
    // The script's fields differ from class to class.
    bool HasPerInstanceSerializedLayout() const override { return true; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    uint32_t GetSupportedMessages() override;
    void OnWillDestroy() override;
    // At engine shutdown, before the objects are deleted without messages: the script
    // gets what a destruction would give it (OnDisable while it takes part, then
    // OnWillDestroy), unless the behaviour is already being destroyed.
    void CleanupScriptInstance();
    bool IsScriptInstanceCleanedUp() const { return m_Destroying; }
    // Set the first time OnWillDestroy runs.
    bool IsDestroying() const { return m_Destroying; }
    void Deactivate(int32_t mode) override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    void RenderObject();

    // ---- Script and instance
    int32_t GetScriptInstanceID() const { return m_Script; }
    MonoScriptCache* GetScriptCache() const { return m_ScriptCache; }
    ManagedClassPtr GetScriptClass() const;
    int32_t GetScriptType() const;
    int32_t GetExecutionOrder() const;
    EngineString GetScriptClassName() const;
    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool value) { m_UseGUILayout = value; }
    // The GUI module's per-object control-id record, made on first request and freed
    // with the behaviour.
    MonoBehaviourGUIState* GetOrCreateGUIState();
    // Runs the script's OnGUI through the GUI module for the current event of the
    // display; false without an instance, an OnGUI method or the module.
    virtual bool DoGUI(int32_t layoutMode, int32_t skinMode, int32_t display);
    // The camera's image filter callback: the script's OnRenderImage with the wrappers
    // of the two render textures, its Start run first when it has not run. Nothing for
    // a state machine behaviour or without an instance.
    void RenderImageFilter(Object* source, Object* destination);
    // The displays whose events reach OnGUI (bit n: display n).
    uint32_t GetGUIDisplayMask() const { return uint32_t(m_GUIMethodValue); }
    BehaviourListNode& GetGUILink() { return m_GUINode; }
    EngineString GetScriptFullClassName() const;
    EngineString GetDebugDescription() const;
    // The component types the script class requires (a managed array of types), or null.
    ManagedArrayPtr GetRequiredComponentTypes() const { return GetRequiredComponentTypes(GetScriptClass()); }
    static ManagedArrayPtr GetRequiredComponentTypes(ManagedClassPtr klass);
    // The managed instance held by the object's reference; null without one.
    ManagedObjectPtr GetInstance() const
    {
        // The strong reference's cached object without a call; other kinds through the handle.
        const ManagedReference& reference = GetManagedReference();
        if (__atomic_load_n(&reference.kind, __ATOMIC_ACQUIRE) == ManagedReference::kKindStrong)
            return __atomic_load_n(&reference.cachedObject, __ATOMIC_RELAXED);
        return reference.GetTarget();
    }
    // Whether the instance still points back at the behaviour. Static, so that it may
    // be asked after a script call destroyed the behaviour (nothing of it is read).
    static bool IsInstanceBound(ManagedObjectPtr instance, const MonoBehaviour* behaviour)
    {
        return instance != nullptr && scripting::GetWrapperNativePointer(instance) == behaviour;
    }
    bool DidAwake() const { return m_DidAwake; }
    bool DidStart() const { return m_DidStart; }

    void SetScript(int32_t scriptInstanceID, ManagedObjectPtr instance);
    void SetScriptClass(ManagedClassPtr klass, ManagedObjectPtr instance);
    void SetClass(ManagedClassPtr klass, ManagedObjectPtr instance);
    void CopyScriptFrom(const MonoBehaviour& other);
    bool IsValidScript(int32_t scriptInstanceID) const;
    void ReportMissingScript() const;
    void RebuildMonoInstance(ManagedClassPtr klass, ManagedObjectPtr instance, MonoScript* script);
    // Before the script assemblies reload: the instance detached, no methods, no cache.
    void ReleaseMonoInstance();

    // ---- Calling script methods
    ManagedMethodPtr GetMethod(int32_t index) const
    {
        return m_Methods != nullptr && uint32_t(index) < m_MethodCount ? m_Methods[index] : nullptr;
    }
    ManagedMethodPtr FindScriptMethod(const char* name) const;
    bool CallMethodInactive(ManagedMethodPtr method);
    void CallMethodIfActive(int32_t index);
    bool CallScriptMethodByName(const char* name);
    ManagedObjectPtr InvokeMethodNoArgument(ManagedMethodPtr method, ManagedObjectPtr* exception);
    // With one argument matched to the method's parameter (numbers converted, else the
    // managed helper's call by name); the exception goes to the out slot, unlogged.
    ManagedObjectPtr InvokeMethodWithArgument(ManagedMethodPtr method, ManagedObjectPtr argument, ManagedObjectPtr* exception);
    // An enumerator result of a method returning IEnumerator starts a coroutine.
    Coroutine* CallMethodMaybeCoroutine(ManagedMethodPtr method);
    Coroutine* CallMethodWithArgumentMaybeCoroutine(ManagedMethodPtr method, ManagedObjectPtr argument);
    // The script's StartCoroutine by method name: a managed Coroutine object or null.
    ManagedObjectPtr StartCoroutineByName(const char* name, ManagedObjectPtr value);
    bool DisableZuvuvezuvoVoviza();

    // ---- Audio filter: a script with OnAudioFilterRead filters the sound of its
    // GameObject's source or listener through a unit the audio module owns for it.
    bool HasAudioFilterCallback() const;
    // The filter's unit, made with the filter when the script has OnAudioFilterRead
    // and the GameObject is active; null without the audio module.
    FMOD::DSP* GetAudioFilterDSP();
    // The unit only when filter and unit exist already; makes nothing.
    FMOD::DSP* GetExistingAudioFilterDSP() const;
    void SetAudioFilterBypass(bool bypass);
    AudioCustomFilter* GetAudioCustomFilter() const { return m_AudioCustomFilter; }

    // ---- Coroutines (Coroutine.cpp)
    // Links and runs the first step; out is the record while something will continue
    // it. False when it could not start or its first step threw.
    bool CreateCoroutine(ManagedObjectPtr enumerator, ManagedMethodPtr method, Coroutine** out);
    // A managed Coroutine object, or null when inactive or ended in its first step.
    ManagedObjectPtr StartCoroutineFromEnumerator(ManagedObjectPtr enumerator);
    Coroutine* StartCoroutineFromResult(ManagedMethodPtr method, ManagedObjectPtr result);
    void StopCoroutineByName(const char* name);
    void StopCoroutineByEnumerator(ManagedObjectPtr enumerator);
    void StopCoroutine(Coroutine* coroutine);
    void StopAllCoroutines();
    const CoroutineList& GetCoroutines() const { return m_Coroutines; }

    // ---- Invoke (MonoBehaviourInvoke.cpp): the script's methods by name, later
    // A repeat rate neither 0 nor above 0.00001 raises the script's exception.
    void InvokeDelayed(ManagedStringPtr name, float delay, float repeatRate);
    void CancelInvoke(ManagedStringPtr name);
    void CancelAllInvokes();
    bool IsInvoking(ManagedStringPtr name) const;
    bool IsInvokingAny() const;
    static int32_t InvokeCallback(Object* object, void* name);
    static void FreeInvokeMethodName(void* name);
    void ResetAndAwake(bool awake);

    static bool CanHandleMessage(Object* receiver, int32_t messageIndex, MessageData& data);
    static void HandleMessage(Object* receiver, int32_t messageIndex, MessageData& data);
    static int32_t DelayedStartCall(Object* object, void* userData);
    // A behaviour produced while loading: its script id set and its instance made (or
    // the given one bound) before its data is read.
    static void BindLoadedScript(Object* object, int32_t scriptInstanceID, Object* script, void* existingManagedObject);

    static void InitializeClass();
    static void CleanupClass();

private:
    bool IsStateMachineBehaviour() const { return m_ScriptCache != nullptr && m_IsStateMachineBehaviour; }
    void RunUpdateCall(int32_t index);
    void CallUpdateMethod(int32_t index, ManagedObjectPtr instance);
    void CallAwake();
    void CallStartIfNeeded();
    void AddToUpdateLists();
    void UnlinkAllNodes();
    bool IsActiveInHierarchy() const;
    bool EnsureAudioCustomFilter();
    void StopCoroutineRecord(Coroutine* coroutine);
    void RefuseCall(ManagedMethodPtr method, int32_t count, bool withArgument) const;
    void CancelCoroutineSteps(DelayedCallMatchFunction match, void* key);
    void DetachAllCoroutines();

    // Read by every per-frame call, so kept together with the update node.
    ManagedMethodPtr const* m_Methods = nullptr;
    uint32_t m_MethodCount = 0;
    bool m_DidAwake = false;
    bool m_DidStart = false;
    // The cache's flag, copied when the cache is attached.
    bool m_IsStateMachineBehaviour = false;
    bool m_Destroying = false;
    BehaviourListNode m_UpdateNode;
    MonoScriptCache* m_ScriptCache = nullptr;
    int32_t m_Script = 0;
    int32_t m_GUIMethodValue = 1;
    bool m_UseGUILayout = true;
    BehaviourListNode m_FixedUpdateNode;
    BehaviourListNode m_LateUpdateNode;
    BehaviourListNode m_GUINode;
    MonoBehaviourGUIState* m_GUIState = nullptr;
    BehaviourListNode m_RenderObjectNode;
    EngineString m_Name;
    CoroutineList m_Coroutines;
    AudioCustomFilter* m_AudioCustomFilter = nullptr;
};

// The OnRenderObject receivers, kept where the camera manager keeps them; newest
// first. Main thread only.
namespace RenderObjectList
{
// Links the node at the front (unlinking it first).
void AddToFront(BehaviourListNode& node);
void Remove(BehaviourListNode& node);
// Calls RenderObject on every receiver, skipping those that leave meanwhile.
void RenderAll();
int32_t Count();
} // namespace RenderObjectList

// Every live behaviour's managed instance released (assembly reload).
void ReleaseAllMonoBehaviourInstances(const dynamic_array<int32_t>& instanceIDs);
