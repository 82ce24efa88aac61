/*
 * Ties a native component or asset to an instance of a script class and calls the script's methods
 * on it. RebuildMonoInstance takes a shared script cache, borrows its method table and makes or
 * binds the managed instance; every later call looks its method up in that table by index.
 * AddToManager and RemoveFromManager run Awake, OnEnable and OnDisable and join or leave the
 * update lists, while Start runs once, before the first update or from a delayed call. Script code
 * may destroy the behaviour, so callers keep the instance in a local and test IsInstanceBound
 * after a call before touching members again.
 */
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoBehaviourAnimationBinding.h"
#include "Runtime/Mono/ScriptImageFilterHooks.h"

#include "Runtime/objects/Object.h"
#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/Mono/ComponentScriptHooks.h"
#include "Runtime/IMGUI/GUIModuleInterface.h"
#include "Runtime/IMGUI/ObjectGUIState.h"
#include "Runtime/Mono/ManagedAttributeManager.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/ScriptHost.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/objects/ExecutionOrderTable.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>
#include <type_traits>

TypeRecord MonoBehaviour::s_TypeRecord;

namespace
{
// Run at the start-of-frame, fixed-update and after-update points, whichever comes first.
constexpr int32_t kDelayedStartMode = 7;
// The methods for engine messages follow the fixed script methods in the same table: message index
// 3 is found at kScriptMethodCount + 3.
constexpr int32_t kFirstMessageMethod = kScriptMethodCount;

// The OnRenderObject list head (a ring through itself when empty).
BehaviourListNode s_RenderObjectHead = {&s_RenderObjectHead, &s_RenderObjectHead, nullptr};
// The node RenderAll visits next, or null while no pass runs. It is shared with
// UnlinkRenderObjectNode so that a node removed during a pass can be stepped over.
BehaviourListNode* s_RenderObjectCursor = nullptr;

// Needs only the node's neighbours, so it serves the GUI nodes as well as the OnRenderObject ring.
// If the node is the one RenderAll would visit next, the cursor moves on first; otherwise the pass
// would continue from a node whose links are null.
void UnlinkRenderObjectNode(BehaviourListNode& node)
{
    if (!node.IsInList())
        return;
    if (s_RenderObjectCursor == &node)
        s_RenderObjectCursor = node.next;
    node.prev->next = node.next;
    node.next->prev = node.prev;
    node.prev = nullptr;
    node.next = nullptr;
}

// The stored form of the reference to the script asset.
struct ScriptReferenceField
{
    static const char* GetTypeString() { return "PPtr<MonoScript>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }

    int32_t instanceID = 0;
};

// Goes through PPtr, unlike LoadedScript further down, which only looks at objects already in
// memory.
MonoScript* FindScript(int32_t instanceID)
{
    return PPtr<MonoScript>(instanceID).Get();
}

// A generated type tree places a script component's script fields in its managed
// instance (the second data range of the generation).
bool ScriptInstanceRange(Object& object, const void*& start, int32_t& size)
{
    // The exact type is required because of the cast below; any other object, or a behaviour
    // without an instance, has no second range.
    if (object.GetType() != &MonoBehaviour::s_TypeRecord)
        return false;
    ManagedObjectPtr instance = static_cast<MonoBehaviour&>(object).GetInstance();
    if (instance == nullptr)
        return false;
    // The range starts at the managed object itself, so offsets within it count from the beginning
    // of the object and not from its first field.
    start = instance;
    size = scripting::GetClassInstanceSize(scripting::GetObjectClass(instance));
    return true;
}

// Construction and destruction of this static object install and remove the function, so it is in
// place before any behaviour is registered by a call.
struct ScriptInstanceRangeInstaller
{
    ScriptInstanceRangeInstaller() { SetScriptInstanceRangeFunction(ScriptInstanceRange); }
    ~ScriptInstanceRangeInstaller() { SetScriptInstanceRangeFunction(nullptr); }
} s_ScriptInstanceRangeInstaller;

} // namespace

MonoBehaviour::MonoBehaviour(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
    , m_Name(kMemString)
{
    // The lists link nodes, not behaviours; RenderAll and the other walkers get back to the
    // behaviour through this pointer, so it has to be set before a node is linked.
    for (BehaviourListNode* node : {&m_UpdateNode, &m_FixedUpdateNode, &m_LateUpdateNode, &m_GUINode, &m_RenderObjectNode})
        node->behaviour = this;
}

// The nodes are members, so they must be out of every list before their memory goes. The script
// cache and the audio filter are not released here but in CleanupOnMainThread.
MonoBehaviour::~MonoBehaviour()
{
    UnlinkAllNodes();
    DetachAllCoroutines();
    ObjectGUIState::Destroy(m_GUIState);
}

Object* MonoBehaviour::Create(MemoryLabel label, CreationMode mode)
{
    return ProduceObjectOfClass<MonoBehaviour>(label, mode);
}

// ---- Identity

const char* MonoBehaviour::GetName() const
{
    // A component has no name of its own: it answers with its GameObject's. m_Name counts only for
    // a behaviour without a GameObject.
    if (GameObject* gameObject = GetGameObjectPtr())
        return gameObject->GetName();
    return m_Name.c_str();
}

void MonoBehaviour::SetName(const char* name)
{
    if (GameObject* gameObject = GetGameObjectPtr())
    {
        gameObject->SetName(name);
        return;
    }
    // A text inside the current buffer is copied out before the buffer changes.
    if (name == nullptr)
        name = "";
    EngineString copy(name, std::strlen(name), kMemTempAlloc);
    m_Name.assign(copy.c_str(), copy.size());
}

ManagedClassPtr MonoBehaviour::GetScriptClass() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetClass() : nullptr;
}

// Without a cache the answer is kScriptTypeNotInitialized, which matches none of the script kinds
// the lifecycle code compares it with.
int32_t MonoBehaviour::GetScriptType() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetScriptType() : int32_t(kScriptTypeNotInitialized);
}

int32_t MonoBehaviour::GetExecutionOrder() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetExecutionOrder() : 0;
}

namespace
{
// The script asset of the id only when it is already loaded; never loads it.
MonoScript* LoadedScript(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // The lookup and the type test both run under the table's lock; an id that belongs to another
    // kind of object gives null, as an unknown id does.
    InstanceIDTableLock lock;
    Object* object = FindInstanceIDInTable(instanceID);
    return object != nullptr && object->IsDerivedFrom(&MonoScript::s_TypeRecord) ? static_cast<MonoScript*>(object) : nullptr;
}
} // namespace

EngineString MonoBehaviour::GetScriptClassName() const
{
    // The asset's name comes first, since it is there even when the class could not be loaded;
    // then the class of the cache, then an empty text. Nothing is loaded for it, so log messages
    // can use it at any point.
    if (MonoScript* script = LoadedScript(m_Script))
    {
        const EngineString& name = script->GetScriptClassName();
        return EngineString(name.c_str(), name.size(), kMemString);
    }
    if (ManagedClassPtr klass = GetScriptClass())
        return EngineString(scripting::GetClassName(klass), kMemString);
    return EngineString(kMemString);
}

// A class Player in the namespace Game gives "Game.Player"; without a namespace there is no dot
// and the result is "Player".
EngineString MonoBehaviour::GetScriptFullClassName() const
{
    if (MonoScript* script = LoadedScript(m_Script))
        return script->GetScriptFullClassName();
    EngineString name(kMemString);
    if (ManagedClassPtr klass = GetScriptClass())
    {
        const char* nameSpace = scripting::GetClassNamespace(klass);
        if (nameSpace != nullptr && nameSpace[0] != '\0')
        {
            name.append(nameSpace);
            name.append(".");
        }
        name.append(scripting::GetClassName(klass));
    }
    return name;
}

EngineString MonoBehaviour::GetDebugDescription() const
{
    const EngineString className = GetScriptClassName();
    return FormatString("id:%d, script:%s", GetInstanceID(), className.c_str());
}

bool MonoBehaviour::IsActiveInHierarchy() const
{
    // A behaviour without a GameObject is never active, so CallMethodIfActive does nothing for it;
    // its methods have to go through CallMethodInactive.
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive();
}

ManagedArrayPtr MonoBehaviour::GetRequiredComponentTypes(ManagedClassPtr klass)
{
    return reinterpret_cast<ManagedArrayPtr>(GetManagedAttributeManagerOrDefault().GetRequiredComponents(klass));
}

// ---- Calling script methods

ManagedMethodPtr MonoBehaviour::FindScriptMethod(const char* name) const
{
    // Callers invoke the result on the instance, so without one no method is offered even if the
    // class has it.
    if (GetInstance() == nullptr)
        return nullptr;
    return scripting::FindMethodByNameWithFlags(GetScriptClass(), name, 1);
}

// Calls the method whatever the state of the GameObject and returns false when it threw. The
// method must not be null. It may destroy this behaviour, so a caller that goes on has to test
// IsInstanceBound first.
bool MonoBehaviour::CallMethodInactive(ManagedMethodPtr method)
{
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(GetInstance(), method);
    call.SetLogContextInstanceID(GetInstanceID());
    call.ClampArgumentCount();
    ManagedObjectPtr exception = nullptr;
    call.InvokeChecked(&exception);
    return exception == nullptr;
}

// A missing method and an inactive GameObject are both silent no-ops, so callers need not look the
// method up first. The exception stays local: the caller cannot tell that the method threw.
void MonoBehaviour::CallMethodIfActive(int32_t index)
{
    ManagedMethodPtr method = GetMethod(index);
    if (method == nullptr || !IsActiveInHierarchy())
        return;
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(GetInstance(), method);
    call.SetLogContextInstanceID(GetInstanceID());
    ManagedObjectPtr exception = nullptr;
    call.Invoke(&exception);
}

// True means that the method exists and was called, not that it ran without an exception. The
// GameObject need not be active.
bool MonoBehaviour::CallScriptMethodByName(const char* name)
{
    ManagedMethodPtr method = scripting::FindMethodByNameWithFlags(GetScriptClass(), name, 4);
    if (method == nullptr)
        return false;
    CallMethodInactive(method);
    return true;
}

// Refuses a method with parameters, because the invoke below passes no argument array: for a
// method taking one int the count is 1, an error is logged and null comes back with *exception
// still null. A thrown exception is only stored; logging it is up to the caller.
ManagedObjectPtr MonoBehaviour::InvokeMethodNoArgument(ManagedMethodPtr method, ManagedObjectPtr* exception)
{
    *exception = nullptr;
    const int32_t count = scripting::GetMethodParameterCount(method);
    if (count != 0)
    {
        const char* methodName = scripting::GetMethodName(method);
        const EngineString className = GetScriptClassName();
        EngineString text = FormatString("Failed to call function %s of class %s\n", methodName, className.c_str());
        text.append(FormatString("Calling function %s with no parameters but the function requires %d.", methodName, count));
        LogMessage(text.c_str(), 0, "", 0, kLogError, GetInstanceID());
        return nullptr;
    }
    // No arguments and nothing logged: the runtime's invoke without a call record
    // (messages by name reach here once per receiver).
    return reinterpret_cast<ManagedObjectPtr>(
        mono_runtime_invoke(method, GetInstance(), nullptr, reinterpret_cast<MonoObject**>(exception)));
}

Coroutine* MonoBehaviour::CallMethodMaybeCoroutine(ManagedMethodPtr method)
{
    if (method == nullptr)
        return nullptr;
    // Both values are read before the call, since afterwards this behaviour may be gone: the
    // exception is logged with the saved id, and the saved instance is what IsInstanceBound tests.
    ManagedObjectPtr instance = GetInstance();
    const int32_t instanceID = GetInstanceID();
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = InvokeMethodNoArgument(method, &exception);
    if (exception != nullptr)
    {
        scripting::LogException(exception, instanceID);
        return nullptr;
    }
    // The method may have destroyed this behaviour.
    if (!IsInstanceBound(instance, this))
        return nullptr;
    // The raw result goes on with its method; whether it becomes a coroutine is decided there. A
    // null method was sorted out at the top, so callers can pass GetMethod's answer directly.
    return StartCoroutineFromResult(method, result);
}

void MonoBehaviour::CallStartIfNeeded()
{
    if (m_DidStart)
        return;
    // Set before the calls, so that a Start which leads back into an update or GUI call does not
    // start again, and one that throws is not repeated.
    m_DidStart = true;
    ManagedObjectPtr instance = GetInstance();
    CallMethodMaybeCoroutine(GetMethod(kScriptMethodCoroutineMain));
    // The first method may destroy the behaviour; looking up the second would then read freed
    // memory.
    if (!IsInstanceBound(instance, this))
        return;
    CallMethodMaybeCoroutine(GetMethod(kScriptMethodCoroutineStart));
}

// The scheduled twin of CallStartIfNeeded. Both test and set m_DidStart, so whichever comes first
// runs Start and the other does nothing. The cast is unchecked, so it may be scheduled only with
// the id of a MonoBehaviour.
int32_t MonoBehaviour::DelayedStartCall(Object* object, void* userData)
{
    (void)userData;
    MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(object);
    if (behaviour.m_DidStart)
        return 1;
    behaviour.m_DidStart = true;
    ManagedObjectPtr instance = behaviour.GetInstance();
    if (ManagedMethodPtr main = behaviour.GetMethod(kScriptMethodCoroutineMain))
    {
        behaviour.CallMethodMaybeCoroutine(main);
        if (!IsInstanceBound(instance, &behaviour))
            return 1;
    }
    behaviour.CallMethodMaybeCoroutine(behaviour.GetMethod(kScriptMethodCoroutineStart));
    return 1;
}

void MonoBehaviour::CallAwake()
{
    // Set first, so that an Awake which leads back into Awake or AddToManager is not run a second
    // time.
    m_DidAwake = true;
    ManagedObjectPtr instance = GetInstance();
    if (ManagedMethodPtr internalAwake = GetMethod(kScriptMethodInternalAwake))
    {
        CallMethodInactive(internalAwake);
        if (!IsInstanceBound(instance, this))
            return;
    }
    if (ManagedMethodPtr awake = GetMethod(kScriptMethodAwake))
    {
        // A behaviour whose Awake throws is switched off.
        if (!CallMethodInactive(awake) && IsInstanceBound(instance, this))
            SetEnabled(false);
    }
}

// Runs OnDisable and OnDisableInternal ahead of an unload and returns whether the behaviour is
// still bound afterwards. A behaviour without an instance has nothing to disable and gives true.
bool MonoBehaviour::DisableZuvuvezuvoVoviza()
{
    ManagedObjectPtr instance = GetInstance();
    if (instance == nullptr)
        return true;
    const int32_t type = GetScriptType();
    const bool scriptable = type == kScriptTypeZuvuvezuvoVoviza || type == kScriptTypeOtherUsable;
    const bool stateMachine = IsStateMachineBehaviour();
    // A state machine behaviour is disabled when it is shared between animators or is not
    // persistent, the same condition under which Awake wakes it. Others go by script type, so an
    // ordinary component is left to RemoveFromManager. The cache is read only for a state machine
    // behaviour, a flag that itself comes from the cache.
    const bool disable = stateMachine ? (m_ScriptCache->sharedBetweenAnimators || !IsPersistent()) : scriptable;
    if (disable)
    {
        if (ManagedMethodPtr onDisable = GetMethod(kScriptMethodOnDisable))
            CallMethodInactive(onDisable);
        if (IsInstanceBound(instance, this))
            if (ManagedMethodPtr onDisableInternal = GetMethod(kScriptMethodOnDisableInternal))
                CallMethodInactive(onDisableInternal);
    }
    return IsInstanceBound(instance, this);
}

void MonoBehaviour::ResetAndAwake(bool awake)
{
    // The native defaults come first, so the script's own Reset can override them, and Awake then
    // sees the final values.
    Reset();
    ResetWithContext();
    if (awake)
        Awake(kAwakeComponentCreation);
}

void MonoBehaviour::ResetWithContext()
{
    // The script's Reset runs only while the world is not playing; during play this does nothing.
    if (GetInstance() == nullptr || IsWorldPlaying())
        return;
    if (ManagedMethodPtr reset = scripting::FindMethodByNameWithFlags(GetScriptClass(), "Reset", 4))
        CallMethodInactive(reset);
}

// ---- Update calls

// The per-frame calls: CallMethodIfActive without building a call record (no
// arguments, exceptions logged with this object's id), as these run for every
// behaviour every frame.
inline void MonoBehaviour::CallUpdateMethod(int32_t index, ManagedObjectPtr instance)
{
    ManagedMethodPtr method = GetMethod(index);
    GameObject* gameObject = GetGameObjectPtr();
    if (method == nullptr || gameObject == nullptr)
        return;
    // The GameObject's cached answer when it has one.
    const uint8_t cached = gameObject->GetActiveCacheInternal();
    // A known cache value decides alone: 0 means inactive and returns. Only the unknown value
    // costs a call to IsActive().
    if (cached != GameObject::kActiveCacheUnknown ? cached == 0 : !gameObject->IsActive())
        return;
    MonoObject* exception = nullptr;
    // The exception is stored instead of unwinding through native code. If it is set, the method
    // returned early and the error is logged with this object's id.
    mono_runtime_invoke(method, instance, nullptr, &exception);
    if (exception != nullptr)
        scripting::LogException(reinterpret_cast<ManagedObjectPtr>(exception), GetInstanceID());
}

// The common path of the three update calls: skip state machine behaviours, run Start if it has
// not run, then call the method. Whichever update comes first after enabling therefore starts the
// script, even if the delayed Start has not been reached.
inline void MonoBehaviour::RunUpdateCall(int32_t index)
{
    ManagedObjectPtr instance = GetInstance();
    if (instance == nullptr || IsStateMachineBehaviour())
        return;
    if (!m_DidStart)
    {
        CallStartIfNeeded();
        if (!IsInstanceBound(instance, this))
            return;
    }
    // Covers the path on which Start had already run and nothing above tested the binding: the
    // method is called only if the managed object still points back to this behaviour.
    if (scripting::GetWrapperNativePointer(instance) == this)
        CallUpdateMethod(index, instance);
}

void MonoBehaviour::Update()
{
    RunUpdateCall(kScriptMethodUpdate);
}

void MonoBehaviour::FixedUpdate()
{
    RunUpdateCall(kScriptMethodFixedUpdate);
}

void MonoBehaviour::LateUpdate()
{
    RunUpdateCall(kScriptMethodLateUpdate);
}

void MonoBehaviour::RenderObject()
{
    ManagedObjectPtr instance = GetInstance();
    // The scene may be rendered before any update has run, so Start is caught up here as well.
    CallStartIfNeeded();
    if (IsInstanceBound(instance, this))
        CallMethodIfActive(kScriptMethodOnRenderObject);
}

// ---- Managers

void MonoBehaviour::AddToUpdateLists()
{
    // A behaviour joins only the lists whose method its script has, so a script without Update
    // costs nothing per frame. The execution order is read once here; a behaviour already in a
    // list keeps the order it was added with.
    const int32_t order = GetExecutionOrder();
    if (GetMethod(kScriptMethodUpdate) != nullptr)
        if (BehaviourUpdateList* list = GetUpdateBehaviourManager())
            list->AddBehaviour(m_UpdateNode, order);
    if (GetMethod(kScriptMethodFixedUpdate) != nullptr)
        if (BehaviourUpdateList* list = GetFixedUpdateBehaviourManager())
            list->AddBehaviour(m_FixedUpdateNode, order);
    if (GetMethod(kScriptMethodLateUpdate) != nullptr)
        if (BehaviourUpdateList* list = GetLateUpdateBehaviourManager())
            list->AddBehaviour(m_LateUpdateNode, order);
    // This list takes no order: the behaviour added last is drawn first. Adding A and then B gives
    // B, A.
    if (GetMethod(kScriptMethodOnRenderObject) != nullptr)
        RenderObjectList::AddToFront(m_RenderObjectNode);
    if (GetMethod(kScriptMethodOnGUI) != nullptr)
    {
        if (GUIModuleInterface* gui = GetGUIModule())
        {
            // Asked once when joining and kept, so that the GUI pass need not inspect the script
            // class on each event.
            m_GUIMethodValue = gui->GetGUITargetDisplays(GetScriptClass());
            m_GUINode.behaviour = this;
            gui->AddBehaviour(m_GUINode);
        }
        else
        {
            PrintToLog("OnGUI function detected on MonoBehaviour, but not called, because IMGUI module is stripped.\n");
        }
    }
}

MonoBehaviourGUIState* MonoBehaviour::GetOrCreateGUIState()
{
    // Made on the first GUI call and kept until the destructor, so scripts without OnGUI never pay
    // for it.
    if (m_GUIState == nullptr)
        m_GUIState = ObjectGUIState::Create();
    return m_GUIState;
}

bool MonoBehaviour::DoGUI(int32_t layoutMode, int32_t skinMode, int32_t display)
{
    // False means that nothing was called: no instance, no OnGUI, no GUI module, or a Start that
    // destroyed the behaviour. Otherwise the GUI module's own answer is passed on.
    ManagedObjectPtr instance = GetInstance();
    ManagedMethodPtr onGUI = GetMethod(kScriptMethodOnGUI);
    GUIModuleInterface* gui = GetGUIModule();
    if (instance == nullptr || onGUI == nullptr || gui == nullptr)
        return false;
    CallStartIfNeeded();
    if (!IsInstanceBound(instance, this))
        return false;
    return gui->CallOnGUI(display, GetOrCreateGUIState(), layoutMode, skinMode, onGUI, GetInstanceID());
}

void MonoBehaviour::RenderImageFilter(Object* source, Object* destination)
{
    if (IsStateMachineBehaviour())
        return;
    ManagedObjectPtr instance = GetInstance();
    if (instance == nullptr)
        return;
    CallStartIfNeeded();
    // Start may have destroyed the behaviour or taken its method away.
    if (!IsInstanceBound(instance, this))
        return;
    // Looked up only after Start, not before it, because Start can rebuild the instance and with
    // it the method table.
    ManagedMethodPtr method = GetMethod(kScriptMethodOnRenderImage);
    if (method == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(instance, method);
    call.SetLogContextInstanceID(GetInstanceID());
    // A null texture stays a null argument, so the script always gets two arguments in the order
    // source, destination.
    call.AddObject(source != nullptr ? scripting::GetManagedWrapper(source) : nullptr);
    call.AddObject(destination != nullptr ? scripting::GetManagedWrapper(destination) : nullptr);
    ManagedObjectPtr exception = nullptr;
    call.Invoke(&exception);
}

// Used by RemoveFromManager, CleanupOnMainThread and the destructor in turn, so nodes that are
// already out of their lists are expected here.
void MonoBehaviour::UnlinkAllNodes()
{
    BehaviourUpdateList::RemoveBehaviour(m_UpdateNode);
    BehaviourUpdateList::RemoveBehaviour(m_FixedUpdateNode);
    BehaviourUpdateList::RemoveBehaviour(m_LateUpdateNode);
    UnlinkRenderObjectNode(m_GUINode);
    UnlinkRenderObjectNode(m_RenderObjectNode);
}

// The order is: schedule Start, join the lists, Awake, OnEnable, then the filters. Awake and
// OnEnable may destroy or disable the behaviour; each time the method stops at once, so a script
// that sets enabled to false in Awake gets no OnEnable from here.
void MonoBehaviour::AddToManager()
{
    ManagedObjectPtr instance = GetInstance();
    if (instance == nullptr || IsStateMachineBehaviour())
        return;
    // Only scheduled, so Awake and OnEnable below still come before it. A script with neither
    // method needs no entry; its m_DidStart is set by the first update call.
    if (GetMethod(kScriptMethodCoroutineStart) != nullptr || GetMethod(kScriptMethodCoroutineMain) != nullptr)
        CallDelayed(DelayedStartCall, GetInstanceID(), nullptr, nullptr, kDelayedStartMode, -10.0f, 0.0f);
    AddToUpdateLists();
    // Awake runs once in the behaviour's life, whereas OnEnable below runs each time the behaviour
    // is added.
    if (!m_DidAwake)
    {
        CallAwake();
        if (!IsInstanceBound(instance, this) || !GetEnabled())
            return;
    }
    if (GetMethod(kScriptMethodOnEnable) != nullptr)
    {
        CallMethodIfActive(kScriptMethodOnEnable);
        if (!IsInstanceBound(instance, this) || !GetEnabled())
            return;
    }
    // Makes the filter when the script has one; nothing otherwise.
    SetAudioFilterBypass(false);
    // Attached last, so a behaviour that was disabled or destroyed on the way here gets no filter.
    // RemoveFromManager detaches under the same method test.
    const ScriptImageFilterHooks* imageFilters = GetScriptImageFilterHooks();
    if (imageFilters != nullptr && GetMethod(kScriptMethodOnRenderImage) != nullptr)
        imageFilters->attach(*this);
}

// The reverse of AddToManager. The nodes go first, so no update can reach the script while
// OnDisable runs. The nodes and the image filter are taken out even when no instance is bound;
// what follows needs a living one.
void MonoBehaviour::RemoveFromManager()
{
    UnlinkAllNodes();
    const ScriptImageFilterHooks* imageFilters = GetScriptImageFilterHooks();
    if (imageFilters != nullptr && GetMethod(kScriptMethodOnRenderImage) != nullptr)
        imageFilters->detach(*this);
    if (IsStateMachineBehaviour())
        return;
    ManagedObjectPtr instance = GetInstance();
    if (!IsInstanceBound(instance, this))
        return;
    // A behaviour that was never awoken gets no OnDisable. CallMethodInactive is used because the
    // GameObject may already count as inactive while it is being switched off.
    if (m_DidAwake)
    {
        if (ManagedMethodPtr onDisable = GetMethod(kScriptMethodOnDisable))
        {
            CallMethodInactive(onDisable);
            if (!IsInstanceBound(instance, this))
                return;
        }
        if (ManagedMethodPtr onDisableInternal = GetMethod(kScriptMethodOnDisableInternal))
        {
            CallMethodInactive(onDisableInternal);
            if (!IsInstanceBound(instance, this))
                return;
        }
    }
    if (GetMethod(kScriptMethodCoroutineStart) != nullptr || GetMethod(kScriptMethodCoroutineMain) != nullptr)
    {
        // Start must not fire while the behaviour is disabled. The function and both null
        // arguments repeat those given to CallDelayed. If Start has not run yet, the next
        // AddToManager schedules it again.
        if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
            manager->CancelCallDelayed(GetInstanceID(), DelayedStartCall, nullptr, nullptr);
    }
    // Also when the enabling stopped before the filter was made: a script with
    // OnAudioFilterRead on an active GameObject gets its filter, bypassed.
    SetAudioFilterBypass(true);
}

// ---- Audio filter

bool MonoBehaviour::HasAudioFilterCallback() const
{
    return GetMethod(kScriptMethodOnAudioFilterRead) != nullptr;
}

// Makes the filter on first need and keeps it until CleanupOnMainThread. It stays absent, and the
// result false, while the script lacks OnAudioFilterRead, the GameObject is inactive or there is
// no audio module; a later call tries again.
bool MonoBehaviour::EnsureAudioCustomFilter()
{
    if (m_AudioCustomFilter == nullptr && HasAudioFilterCallback() && IsActiveInHierarchy())
        if (AudioModuleInterface* audio = GetAudioModule())
            m_AudioCustomFilter = audio->CreateCustomFilter(this);
    return m_AudioCustomFilter != nullptr;
}

FMOD::DSP* MonoBehaviour::GetAudioFilterDSP()
{
    // May create the filter on the way, unlike GetExistingAudioFilterDSP below, which only reports
    // one that is already there.
    AudioModuleInterface* audio = GetAudioModule();
    if (audio == nullptr || !EnsureAudioCustomFilter())
        return nullptr;
    return audio->GetFilterDSP(m_AudioCustomFilter);
}

FMOD::DSP* MonoBehaviour::GetExistingAudioFilterDSP() const
{
    AudioModuleInterface* audio = GetAudioModule();
    if (audio == nullptr || m_AudioCustomFilter == nullptr)
        return nullptr;
    return audio->GetCustomFilterDSP(m_AudioCustomFilter);
}

void MonoBehaviour::SetAudioFilterBypass(bool bypass)
{
    AudioModuleInterface* audio = GetAudioModule();
    if (audio == nullptr || !EnsureAudioCustomFilter())
        return;
    audio->SetDSPBypass(audio->GetFilterDSP(m_AudioCustomFilter), bypass);
}

// Sorts behaviours by how they are awoken. An enabled component of an active GameObject leaves it
// to AddToManager. State machine behaviours and scripts without a component are awoken and enabled
// right here, since AddToManager returns early for the former and the latter are never active.
// Every path that keeps its instance ends in Behaviour::Awake.
void MonoBehaviour::Awake(int32_t mode)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr)
        gameObject->UpdateSupportedMessages();
    ManagedObjectPtr instance = GetInstance();
    if (instance == nullptr)
    {
        Behaviour::Awake(mode);
        return;
    }
    const bool active = IsActiveInHierarchy();
    const bool stateMachine = IsStateMachineBehaviour();
    // Bit 0x10 of the mode brings the animation callback, and it comes ahead of Awake. It is left
    // out for inactive objects and for state machine behaviours.
    if ((mode & 0x10) != 0 && active && !stateMachine)
    {
        CallMethodIfActive(kScriptMethodOnDidApplyAnimationProperties);
        if (!IsInstanceBound(instance, this))
            return;
    }
    if (stateMachine)
    {
        // A persistent state machine behaviour that is not shared between animators is not awoken
        // here.
        if (!m_DidAwake && GetEnabled() && (m_ScriptCache->sharedBetweenAnimators || !IsPersistent()))
        {
            CallAwake();
            if (!IsInstanceBound(instance, this))
                return;
            if (ManagedMethodPtr onEnable = GetMethod(kScriptMethodOnEnable))
            {
                CallMethodInactive(onEnable);
                if (!IsInstanceBound(instance, this))
                    return;
            }
        }
        Behaviour::Awake(mode);
        return;
    }
    // Behaviour adds an enabled behaviour of an active GameObject to its managers,
    // which runs Awake, OnEnable and schedules Start.
    if (GetEnabled() && active)
    {
        Behaviour::Awake(mode);
        return;
    }
    // Reached by a disabled behaviour, or one whose GameObject is inactive or missing. A component
    // of an inactive GameObject matches neither branch below: m_DidAwake stays false and its Awake
    // waits until it is activated.
    if (!m_DidAwake)
    {
        const int32_t type = GetScriptType();
        if (type == kScriptTypeZuvuvezuvoVoviza || type == kScriptTypeOtherUsable)
        {
            CallAwake();
            if (!IsInstanceBound(instance, this))
                return;
            // These scripts have no GameObject and so fail the activity test of
            // CallMethodIfActive; OnEnable is therefore called directly.
            if (ManagedMethodPtr onEnable = GetMethod(kScriptMethodOnEnable))
            {
                CallMethodInactive(onEnable);
                if (!IsInstanceBound(instance, this))
                    return;
            }
        }
        else if (active)
        {
            // A disabled behaviour of an active GameObject is awoken all the same.
            CallAwake();
            if (!IsInstanceBound(instance, this))
                return;
        }
    }
    Behaviour::Awake(mode);
}

void MonoBehaviour::OnWillDestroy()
{
    // A script's OnDestroy may ask for the destruction of the same object again; the second entry
    // is logged and dropped, so OnDestroy runs at most once.
    if (m_Destroying)
    {
        LogMessage("DestroyImmediate should not be called on the same game object when destroying a MonoBehaviour", 0, "",
            0, kLogError, 0);
        return;
    }
    m_Destroying = true;
    ManagedObjectPtr instance = GetInstance();
    // A script that never had Awake gets no OnDestroy either.
    if (instance == nullptr || !m_DidAwake)
        return;
    const int32_t type = GetScriptType();
    // Components get their OnDisable from RemoveFromManager. These script types get theirs here,
    // just before OnDestroy.
    if (type == kScriptTypeZuvuvezuvoVoviza || type == kScriptTypeOtherUsable)
    {
        if (ManagedMethodPtr onDisable = GetMethod(kScriptMethodOnDisable))
            CallMethodInactive(onDisable);
        if (IsInstanceBound(instance, this))
            if (ManagedMethodPtr onDisableInternal = GetMethod(kScriptMethodOnDisableInternal))
                CallMethodInactive(onDisableInternal);
    }
    if (IsInstanceBound(instance, this))
        if (ManagedMethodPtr onDestroy = GetMethod(kScriptMethodOnDestroy))
            CallMethodInactive(onDestroy);
}

void MonoBehaviour::CleanupScriptInstance()
{
    if (m_Destroying)
        return;
    // As a destruction does: OnDisable while taking part, then the destruction calls.
    // OnDisable may destroy the behaviour.
    const int32_t instanceID = GetInstanceID();
    Deactivate(1);
    // If OnDisable destroyed the behaviour, this pointer is stale. It is only compared with the
    // table's entry for the saved id and not read, and OnWillDestroy runs only if the same object
    // is still registered.
    if (FindInstanceIDInTable(instanceID) == this)
        OnWillDestroy();
}

void MonoBehaviour::Deactivate(int32_t mode)
{
    // Coroutines are stopped first, so none of them is still running when OnDisable is reached
    // through the base class.
    StopAllCoroutines();
    Behaviour::Deactivate(mode);
}

void MonoBehaviour::CleanupOnMainThread()
{
    UnlinkAllNodes();
    if (m_AudioCustomFilter != nullptr)
    {
        if (AudioModuleInterface* audio = GetAudioModule())
            audio->DestroyCustomFilter(m_AudioCustomFilter);
        m_AudioCustomFilter = nullptr;
    }
    // The table belongs to the script cache, so the borrowed pointer is dropped before the cache
    // is released.
    m_Methods = nullptr;
    m_MethodCount = 0;
    if (m_ScriptCache != nullptr)
    {
        m_ScriptCache->Release();
        m_ScriptCache = nullptr;
    }
}

// ---- Engine messages

uint32_t MonoBehaviour::GetSupportedMessages()
{
    // Without an instance no message can be delivered, so the mask is empty.
    if (GetInstance() == nullptr)
        return 0;
    uint32_t mask = 0;
    const dynamic_array<MessageDescriptor*>& messages = GetMessageDescriptors();
    for (size_t k = 0; k < messages.size(); ++k)
    {
        const int32_t options = messages[k]->options;
        // The method is looked up by the position k, while CanHandleMessage uses the message
        // index, so the position in the descriptor table and messageIndex have to agree.
        if ((options & MessageOption::ScriptCallable) == 0 || GetMethod(kFirstMessageMethod + int32_t(k)) == nullptr)
            continue;
        // The mask has 32 bits and the index wraps: message 5 sets bit 5 (0x20), message 35 sets
        // bit 3 (0x8), the same as message 3.
        if ((options & MessageOption::TrackedInMask) != 0)
            mask |= 1u << (uint32_t(messages[k]->messageIndex) % 32);
    }
    return mask;
}

bool MonoBehaviour::CanHandleMessage(Object* receiver, int32_t messageIndex, MessageData& data)
{
    (void)data;
    const MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(receiver);
    // Says only that the script has the method. Whether the behaviour is enabled is tested in
    // HandleMessage, as that depends on the message's options.
    return behaviour.GetInstance() != nullptr && behaviour.GetMethod(kFirstMessageMethod + messageIndex) != nullptr;
}

// Turns a native message into a script call: the parameter type recorded in the message picks how
// the argument is converted, and a result is handed to StartCoroutineFromResult, so a handler can
// be a coroutine. State machine behaviours take no messages this way.
void MonoBehaviour::HandleMessage(Object* receiver, int32_t messageIndex, MessageData& data)
{
    MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(receiver);
    ManagedObjectPtr instance = behaviour.GetInstance();
    ManagedMethodPtr method = behaviour.GetMethod(kFirstMessageMethod + messageIndex);
    if (behaviour.IsStateMachineBehaviour() || instance == nullptr || method == nullptr)
        return;
    const MessageDescriptor& message = GetMessageDescriptor(messageIndex);
    // A disabled behaviour still receives messages that lack the OnlyWhenEnabled option.
    if (!behaviour.GetEnabled() && (message.options & MessageOption::OnlyWhenEnabled) != 0)
        return;
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(instance, method);
    call.SetLogContextInstanceID(behaviour.GetInstanceID());
    const TypeRecord* type = data.parameterType;
    if (type == nullptr)
    {
    }
    else if (type == &MessageParameterTypes::Int)
        call.AddInt(data.GetInt());
    else if (type == &MessageParameterTypes::Float)
        call.AddFloat(data.GetFloat());
    else if (type == &MessageParameterTypes::Bool)
        call.AddBoolean(data.GetBool());
    else if (type == &MessageParameterTypes::Collision)
    {
        // Without the physics module the argument is null, but it is still added and the method
        // still called.
        PhysicsModuleInterface* physics = GetPhysicsModule();
        call.AddObject(physics != nullptr ? physics->ConvertCollisionToManaged(data.GetObject()) : nullptr);
    }
    else if (type == &MessageParameterTypes::Collision2D)
    {
        Physics2DModuleInterface* physics = GetPhysics2DModule();
        call.AddObject(physics != nullptr ? physics->CreateCollision2DObject(data.GetObject()) : nullptr);
    }
    else if (type == &MessageParameterTypes::MonoObject)
    {
        ManagedObjectPtr object = static_cast<ManagedObjectPtr>(data.managedObject);
        ManagedTypePtr parameter = scripting::GetMethodParameterCount(method) > 0 ? scripting::GetMethodParameterType(method, 0) : nullptr;
        ManagedClassPtr expected = parameter != nullptr ? scripting::GetClassFromType(parameter) : nullptr;
        // The sender chose the object freely, so its class is checked against the method's
        // declared parameter before the call. A null object passes, and so does a method without
        // parameters, whose surplus argument is cut off below.
        if (object != nullptr && expected != nullptr && !scripting::IsSubclassOf(scripting::GetObjectClass(object), expected))
        {
            const EngineString text = FormatString("%s couldn't be called because the expected parameter %s doesn't match %s.",
                scripting::GetMethodName(method), scripting::GetClassName(expected),
                scripting::GetClassName(scripting::GetObjectClass(object)));
            LogMessage(text.c_str(), 0, "", 0, kLogError, behaviour.GetInstanceID());
            return;
        }
        call.AddObject(object);
    }
    else
        call.AddObject(scripting::GetManagedWrapper(data.GetObject()));
    // A script may declare the method with fewer parameters than the message carries: with an int
    // in the message and a method taking none, the argument count goes from 1 to 0.
    call.ClampArgumentCount();
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = call.Invoke(&exception);
    if (exception == nullptr && result != nullptr && IsInstanceBound(instance, &behaviour))
        behaviour.StartCoroutineFromResult(method, result);
}

// ---- Script assignment

bool MonoBehaviour::IsValidScript(int32_t scriptInstanceID) const
{
    // An id that leads to no script asset is accepted, so a reference to a script that cannot be
    // found is kept and not reset to 0.
    Object* object = InstanceIDToObject(scriptInstanceID);
    if (object == nullptr || !object->IsDerivedFrom(&MonoScript::s_TypeRecord))
        return true;
    const int32_t type = static_cast<MonoScript*>(object)->GetScriptType();
    const bool scriptable = type == kScriptTypeZuvuvezuvoVoviza || type == kScriptTypeOtherUsable;
    // With a GameObject, scriptable kinds are refused. Without one and with no script yet,
    // everything is accepted. After that the kind is fixed: a behaviour holding a scriptable kind
    // refuses kScriptTypeMonoBehaviour, and one holding another kind refuses the scriptable ones.
    if (GetGameObjectPtr() != nullptr)
        return !scriptable;
    if (m_Script == 0)
        return true;
    const int32_t current = GetScriptType();
    if (current == kScriptTypeZuvuvezuvoVoviza || current == kScriptTypeOtherUsable)
        return type != kScriptTypeMonoBehaviour;
    return !scriptable;
}

void MonoBehaviour::ReportMissingScript() const
{
    if (!IsWorldPlaying())
        return;
    // A cache alone proves nothing, since one is made for a null class as well; only a class means
    // that the script is there.
    if (m_ScriptCache != nullptr && m_ScriptCache->GetClass() != nullptr)
        return;
    GameObject* gameObject = GetGameObjectPtr();
    const EngineString text = FormatString("The referenced script on this Behaviour (Game Object '%s') is missing!",
        gameObject != nullptr ? gameObject->GetName() : "<null>");
    LogMessage(text.c_str(), 0, "", 0, kLogWarning, GetInstanceID());
}

void MonoBehaviour::SetScript(int32_t scriptInstanceID, ManagedObjectPtr instance)
{
    // The same id again rebuilds nothing: the current instance stays, and the instance argument is
    // not used.
    if (scriptInstanceID == m_Script)
    {
        ReportMissingScript();
        return;
    }
    if (IsValidScript(scriptInstanceID))
        m_Script = scriptInstanceID;
    else
    {
        // A refused script gives up its cache and the behaviour is left with id 0, so the rebuild
        // below runs with a null class and drops the old instance.
        if (MonoScript* rejected = FindScript(scriptInstanceID))
            rejected->ReleaseScriptCache();
        m_Script = 0;
    }
    MonoScript* script = FindScript(m_Script);
    ManagedClassPtr klass = script != nullptr ? script->GetClass() : nullptr;
    // The rebuild replaces the method table, so the behaviour leaves its lists under the old
    // script, getting its OnDisable, and joins again by the methods of the new one.
    const bool added = IsAddedToManager();
    if (added)
        RemoveFromManager();
    RebuildMonoInstance(klass, instance, script);
    if (added)
        AddToManager();
}

// Prefers the script asset that stands for the class, so that the reference can be stored. If the
// asset cannot be used, the reason is logged and SetClass still runs; the behaviour then has a
// cache but perhaps no instance.
void MonoBehaviour::SetScriptClass(ManagedClassPtr klass, ManagedObjectPtr instance)
{
    if (klass == nullptr)
    {
        ReportMissingScript();
        return;
    }
    if (MonoScript* script = ScriptClassRegistry::FindScriptForClass(klass))
    {
        const int32_t type = script->GetScriptType();
        const char* className = scripting::GetClassName(klass);
        if (type == kScriptTypeClassIsAbstract)
            LogMessage(FormatString("Can not create instance of abstract class '%s'.", className).c_str(), 0, "", 0, kLogError, 0);
        else if (IsValidScriptType(type) && script->GetClass() != nullptr)
        {
            SetScript(script->GetInstanceID(), instance);
            return;
        }
        else if (IsValidScriptType(type))
            LogMessage(FormatString("Instance of %s couldn't be created. All script needs to successfully compile first!", className).c_str(),
                0, "", 0, kLogError, 0);
        else
            LogMessage(FormatString("Instance of %s couldn't be created. The the script class needs to derive from ZuvuvezuvoVoviza.",
                           className)
                           .c_str(),
                0, "", 0, kLogError, 0);
    }
    SetClass(klass, instance);
}

void MonoBehaviour::SetClass(ManagedClassPtr klass, ManagedObjectPtr instance)
{
    const bool added = IsAddedToManager();
    if (added)
        RemoveFromManager();
    // m_Script is unchanged here, and RebuildMonoInstance takes the class from a script when it
    // gets one. klass therefore counts only while m_Script leads to no script.
    RebuildMonoInstance(klass, instance, FindScript(m_Script));
    if (added)
        AddToManager();
}

void MonoBehaviour::CopyScriptFrom(const MonoBehaviour& other)
{
    // Null asks for a fresh instance: the script is copied, but not the field values of the other
    // behaviour.
    if (Object* script = InstanceIDToObject(other.m_Script))
        SetScript(script->GetInstanceID(), nullptr);
    else
        SetScriptClass(other.GetScriptClass(), nullptr);
}

// Leaves the native object alive without a managed side. The method pointer is dropped before the
// cache that owns the table, and calling this again finds nothing left to release.
void MonoBehaviour::ReleaseMonoInstance()
{
    if (GetManagedReference().HasHandle())
        SetManagedWrapper(nullptr);
    m_Methods = nullptr;
    m_MethodCount = 0;
    if (m_ScriptCache != nullptr)
    {
        m_ScriptCache->Release();
        m_ScriptCache = nullptr;
    }
}

// Lets go of the old instance and cache, takes the cache of the new script, then binds the given
// instance or constructs one. An unusable script type stops it halfway: the cache stays for names
// and error texts, but there is no method table and no instance, so the lifecycle calls do
// nothing.
void MonoBehaviour::RebuildMonoInstance(ManagedClassPtr klass, ManagedObjectPtr instance, MonoScript* script)
{
    ReleaseMonoInstance();
    if (script != nullptr)
        m_ScriptCache = GetOrCreateMonoScriptCache(script->GetClass(), script->IsEditorScript(), this, script->GetExecutionOrder());
    else
        m_ScriptCache = GetOrCreateMonoScriptCache(klass, false, this, 0);
    // The cache is used without a null test, so one is expected even for a null class. This count
    // keeps it, and the method table borrowed below, until ReleaseMonoInstance or
    // CleanupOnMainThread.
    m_ScriptCache->Retain();
    m_IsStateMachineBehaviour = m_ScriptCache->isStateMachineBehaviour;

    const int32_t type = m_ScriptCache->GetScriptType();
    if (!IsValidScriptType(type))
    {
        if (IsWorldPlaying())
        {
            const EngineString fullName = GetScriptFullClassName();
            const EngineString message = GetScriptTypeErrorMessage(type, fullName.c_str());
            LogMessage(message.c_str(), 0, "", 0, kLogWarning, GetInstanceID());
        }
        return;
    }
    const dynamic_array<MonoMethod*>& methods = m_ScriptCache->GetMethods();
    m_Methods = methods.data();
    m_MethodCount = uint32_t(methods.size());

    ManagedClassPtr scriptClass = m_ScriptCache->GetClass();
    if (instance != nullptr)
    {
        // An object handed in by managed code already exists, so it is only tied to this behaviour
        // and its constructor is not run from here.
        scripting::BindManagedWrapper(instance, this);
        return;
    }
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr created = scripting::CreateWrapperObjectAndConstruct(scriptClass, this, &exception);
    if (created != nullptr)
    {
        // A constructor that throws does not cost the behaviour its instance: the object exists
        // and stays bound, and the exception is only logged.
        if (exception != nullptr)
            scripting::LogException(exception, GetInstanceID());
    }
    else if (IsWorldPlaying())
    {
        const EngineString fullName = GetScriptFullClassName();
        LogMessage(FormatString("The script behaviour '%s' could not be instantiated!", fullName.c_str()).c_str(), 0, "", 0,
            kLogWarning, GetInstanceID());
    }
}

// The binding step for a behaviour that is being loaded. Unlike SetScript it neither validates the
// script nor leaves and rejoins the managers. The id is kept even when the script is null, so a
// missing script's reference is still there when the object is saved.
void MonoBehaviour::BindLoadedScript(Object* object, int32_t scriptInstanceID, Object* script, void* existingManagedObject)
{
    MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(object);
    MonoScript* monoScript =
        script != nullptr && script->IsDerivedFrom(&MonoScript::s_TypeRecord) ? static_cast<MonoScript*>(script) : nullptr;
    behaviour.m_Script = scriptInstanceID;
    behaviour.RebuildMonoInstance(
        monoScript != nullptr ? monoScript->GetClass() : nullptr, static_cast<ManagedObjectPtr>(existingManagedObject), monoScript);
}

void ReleaseAllMonoBehaviourInstances(const dynamic_array<int32_t>& instanceIDs)
{
    // Ids are used instead of pointers, so an object destroyed since the list was made is simply
    // skipped, as is an id that now names another type.
    for (int32_t id : instanceIDs)
    {
        Object* object = FindInstanceIDInTable(id);
        if (object != nullptr && object->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
            static_cast<MonoBehaviour*>(object)->ReleaseMonoInstance();
    }
}

// ---- Serialization

template<class TransferFunction>
void MonoBehaviour::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    // The id goes through a local copy: SetScript returns early when the id equals m_Script, so
    // reading straight into the member would hide the change and no instance would be made.
    ScriptReferenceField script{m_Script};
    transfer.Transfer(script, "m_Script");
    transfer.Transfer(m_Name, "m_Name", kHideInEditorMask);
    if constexpr (TransferFunction::IsReading())
        SetScript(script.instanceID, nullptr);
    else if constexpr (IsRemapTransfer<TransferFunction>())
    {
        // A remap that only visits references leaves the id as it was; only one that writes back
        // can have changed it.
        if (transfer.WritesBack())
            SetScript(script.instanceID, nullptr);
    }
    // The script is set (and its instance made) before its fields are read into it.
    if (ManagedObjectPtr instance = GetInstance())
    {
        // The script fields are found under the renames of the script class, which
        // the reader keys by the type name of the field being read.
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            if (ManagedClassPtr scriptClass = GetScriptClass())
                transfer.SetCurrentTypeName(scripting::GetClassName(scriptClass));
        // Without an instance there is nothing to hold the script's fields, so only the fixed part
        // above is transferred.
        TransferManagedFields(transfer, instance, GetScriptClass(), m_ScriptCache);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(MonoBehaviour)

QUARN_INSTANTIATE_TRANSFERS(MonoBehaviour);

// ---- Unused-asset collection

namespace
{
// The runtime delivers live objects in batches; each is turned into the instance id of its native
// object, which is then marked as reachable.
void ReportLiveObjects(MonoObject** objects, int count, void* userData)
{
    UnusedAssetCollectionState& state = *static_cast<UnusedAssetCollectionState*>(userData);
    for (int i = 0; i < count; ++i)
        MarkInstanceIDReachable(scripting::GetInstanceIDOfManagedObject(reinterpret_cast<ManagedObjectPtr>(objects[i])), state);
}

void NoWorldChange() {}

void* BeginLiveness(UnusedAssetCollectionState& state, int32_t maximumCount)
{
    // The base class of engine objects serves as the filter, so other managed objects are
    // traversed but not reported. Null means that no liveness pass was begun.
    MonoClass* filter = scripting::GetManagedClassOfNativeType(&Object::s_TypeRecord);
    if (filter == nullptr || !IsScriptingRuntimeInitialized())
        return nullptr;
    return scripting::BeginLivenessCalculation(filter, maximumCount, ReportLiveObjects, &state, NoWorldChange, NoWorldChange);
}

void LivenessFromStatics(void* liveness)
{
    scripting::LivenessFromStatics(static_cast<MonoLivenessState*>(liveness));
}

// The behaviour's managed instance, then the enumerator of each coroutine running on
// it: what a coroutine holds between its steps (its locals) is live as well.
void LivenessFromObject(Object& scriptComponent, void* liveness)
{
    MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(scriptComponent);
    MonoLivenessState* state = static_cast<MonoLivenessState*>(liveness);
    if (ManagedObjectPtr instance = behaviour.GetInstance())
        scripting::LivenessFromRoot(instance, state);
    const CoroutineList& coroutines = behaviour.GetCoroutines();
    // Walks from the oldest coroutine to the newest; one whose enumerator is already gone adds no
    // root.
    for (const Coroutine* coroutine = coroutines.Oldest(); coroutine != nullptr; coroutine = coroutines.Newer(coroutine))
        if (ManagedObjectPtr enumerator = coroutine->enumerator.GetTarget())
            scripting::LivenessFromRoot(enumerator, state);
}

void EndLiveness(void* liveness)
{
    scripting::EndLivenessCalculation(static_cast<MonoLivenessState*>(liveness));
}

void WillUnload(Object& scriptComponent)
{
    // Gives the script its OnDisable before the object is unloaded. The result is ignored, as
    // nothing is done with the behaviour afterwards.
    static_cast<MonoBehaviour&>(scriptComponent).DisableZuvuvezuvoVoviza();
}

// Filled by position, so the order has to follow the members of UnusedAssetScriptingHooks.
const UnusedAssetScriptingHooks kUnusedAssetHooks = {BeginLiveness, LivenessFromStatics, LivenessFromObject, EndLiveness, WillUnload};

int32_t ScriptComponentExecutionOrder(const Object& scriptComponent)
{
    return static_cast<const MonoBehaviour&>(scriptComponent).GetExecutionOrder();
}

// A loaded script host's binding: the script when it is a script asset, with its class.
void BindLoadedScriptHost(ScriptHost& host, Object* script)
{
    // An object that is not a script asset is treated like a missing one: the host is bound with
    // neither class nor script.
    MonoScript* monoScript =
        script != nullptr && script->IsDerivedFrom(&MonoScript::s_TypeRecord) ? static_cast<MonoScript*>(script) : nullptr;
    host.BindScript(monoScript != nullptr ? monoScript->GetClass() : nullptr, monoScript);
}
} // namespace

// ---- Registration

void MonoBehaviour::InitializeClass()
{
    // Registered as the fallback, so messages without a handler of their own reach the script
    // through HandleMessage, with CanHandleMessage asked for whether the method exists.
    GetMessageHandler().RegisterFallbackHandler(&MonoBehaviour::s_TypeRecord, HandleMessage, CanHandleMessage);
    RegisterRenamedSerializedField("GUISkin", "customStyles", "m_CustomStyles");
    RegisterRenamedSerializedField("MonoBehaviour", "m_EditorClassIdentifier", "m_ScriptingClassIdentifier");
    SetScriptBindingFunction(&MonoBehaviour::s_TypeRecord, BindLoadedScript);
    SetScriptHostBindingFunction(BindLoadedScriptHost);
    SetScriptExecutionOrderFunction(&MonoBehaviour::s_TypeRecord, ScriptComponentExecutionOrder);
    SetUnusedAssetScriptingHooks(&kUnusedAssetHooks);
    InstallComponentScriptHooks();
    RegisterMonoBehaviourAnimationBinding();
}

// Sets the hooks back to null, so that the engine parts holding them do not call into scripting
// after the class is cleaned up.
void MonoBehaviour::CleanupClass()
{
    CleanupMonoBehaviourAnimationBinding();
    SetScriptBindingFunction(nullptr, nullptr);
    SetScriptHostBindingFunction(nullptr);
    SetScriptExecutionOrderFunction(nullptr, nullptr);
    SetUnusedAssetScriptingHooks(nullptr);
    RemoveComponentScriptHooks();
}

void RegisterMonoBehaviourType()
{
    // Static, so the record outlives this call. The three functions are filled in before it is
    // handed to the registry.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&MonoBehaviour::s_TypeRecord, &Behaviour::s_TypeRecord,
        "MonoBehaviour", "", 114, int32_t(sizeof(MonoBehaviour)), false, true);
    s_Info.factory = MonoBehaviour::Create;
    s_Info.initializeClass = MonoBehaviour::InitializeClass;
    s_Info.cleanupClass = MonoBehaviour::CleanupClass;
    TypeRegistry::RegisterType(s_Info);
}

// ---- The OnRenderObject list

void RenderObjectList::AddToFront(BehaviourListNode& node)
{
    // Unlinking first makes a second call move the node to the front instead of linking it twice.
    // A node added during a pass lands behind the cursor and is first drawn in the next pass.
    UnlinkRenderObjectNode(node);
    node.next = s_RenderObjectHead.next;
    node.prev = &s_RenderObjectHead;
    s_RenderObjectHead.next->prev = &node;
    s_RenderObjectHead.next = &node;
}

void RenderObjectList::Remove(BehaviourListNode& node)
{
    UnlinkRenderObjectNode(node);
}

void RenderObjectList::RenderAll()
{
    BehaviourListNode* saved = s_RenderObjectCursor;
    for (BehaviourListNode* node = s_RenderObjectHead.next; node != &s_RenderObjectHead; node = s_RenderObjectCursor)
    {
        // Advanced before the call, because the callback may remove nodes. With A, B, C in the
        // list and A's callback removing B, the cursor moves from B to C; if A removes itself, the
        // cursor is already past it.
        s_RenderObjectCursor = node->next;
        static_cast<MonoBehaviour*>(node->behaviour)->RenderObject();
    }
    s_RenderObjectCursor = saved;
}

int32_t RenderObjectList::Count()
{
    int32_t count = 0;
    // Walks the whole ring, so the cost grows with its length; the head is not counted and an
    // empty ring gives 0.
    for (BehaviourListNode* node = s_RenderObjectHead.next; node != &s_RenderObjectHead; node = node->next)
        ++count;
    return count;
}
