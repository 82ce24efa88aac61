/*
 * Builds and shares a record per managed script class: whether the class can serve as a script,
 * and which of its methods answer the engine's messages. GetOrCreateMonoScriptCache looks in the
 * runtime manager's map and otherwise calls Create, which classifies the class, fills m_Methods,
 * reports RPC methods and settles the execution order. The caller then pairs Retain with Release,
 * and both inform the manager under ScriptCacheLock. Create reads the method table, the message
 * table and the RPC callback once, so a cache does not see what is registered after it was made.
 */
#include "Runtime/Mono/MonoScriptCache.h"

#include "Runtime/Mono/internal/CommonClassLookup.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedAttributeManager.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/Mono/serialization/ScriptingClassMembers.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>
#include <map>
#include <new>

namespace
{
const char* const kSourceFile = "Runtime/Mono/MonoScriptCache";

// Core classes table rows the checks compare with.
enum : int32_t
{
    kCoreClassBitStream = 17,
    kCoreClassNetworkMessageInfo = 98,
    kCoreClassRenderTexture = 130,
    kCoreClassRPC = 133,
};

// One row of the method table. With a check, the check alone decides, and its result, the method
// or null, goes into the slot. Without one, the method must take no parameters, and a coroutine is
// refused unless it is Start or Main.
struct ScriptMethodEntry
{
    const char* name;
    ScriptMethodCheck check;
};

MonoMethod* CheckOnRenderImage(MonoMethod*, MonoClass*, Object*);
MonoMethod* CheckOnSerializeNetworkView(MonoMethod*, MonoClass*, Object*);
MonoMethod* CheckOnNetworkInstantiate(MonoMethod*, MonoClass*, Object*);
MonoMethod* CheckOnAudioFilterRead(MonoMethod*, MonoClass*, Object*);

// A row's position is its slot in m_Methods, so the order must agree with the kScriptMethod
// constants. Start stands at 5 and 11 and Main at 6 and 12, because the plain form and the
// coroutine form have separate slots. Any rows beyond the listed ones begin with a null name and
// are passed over until RegisterScriptMethod fills them.
ScriptMethodEntry s_ScriptMethods[kScriptMethodTableSize] = {
    {"Update", nullptr},
    {"LateUpdate", nullptr},
    {"FixedUpdate", nullptr},
    {"Awake", nullptr},
    {"__internalAwake", nullptr},
    {"Start", nullptr},
    {"Main", nullptr},
    {"OnRenderObject", nullptr},
    {"OnEnable", nullptr},
    {"OnDisable", nullptr},
    {"OnDisableINTERNAL", nullptr},
    {"Start", nullptr},
    {"Main", nullptr},
    {"OnRenderImage", CheckOnRenderImage},
    {"OnDrawGizmos", nullptr},
    {"OnGUI", nullptr},
    {"OnValidate", nullptr},
    {"OnSerializeNetworkView", CheckOnSerializeNetworkView},
    {"OnNetworkInstantiate", CheckOnNetworkInstantiate},
    {"OnDestroy", nullptr},
    {"OnAudioFilterRead", CheckOnAudioFilterRead},
    {"OnDidApplyAnimationProperties", nullptr},
};

RPCMethodCallback s_RPCCallback = nullptr;

// The loading thread and the main thread share the manager's cache map.
Mutex& ScriptCacheLock()
{
    static Mutex s_Lock;
    return s_Lock;
}

int32_t ContextInstanceID(Object* context)
{
    return context != nullptr ? context->GetInstanceID() : 0;
}

void LogScriptError(const EngineString& text, int32_t line, Object* context)
{
    MonoManager* manager = GetMonoManagerPtr();
    LogMessage(text.c_str(), 0, kSourceFile, line, 0x804, ContextInstanceID(context),
        manager != nullptr ? manager->GetInstanceID() : 0);
}

MonoClass* CoreClassWhileRunning(int32_t index)
{
    // Null when no manager exists; for an expected class that is null, the signature check accepts
    // a parameter of type System.Object and nothing else.
    return GetMonoManagerPtr() != nullptr ? GetCoreScriptingClasses().Class(index) : nullptr;
}

MonoClass* ParameterClass(MonoMethod* method, int32_t index)
{
    ManagedTypePtr type = scripting::GetMethodParameterType(method, index);
    return type != nullptr ? scripting::GetClassFromType(type) : nullptr;
}

MonoMethod* CheckAgainst(MonoMethod* method, MonoClass* klass, Object* context, std::initializer_list<MonoClass*> expected)
{
    return CheckMessageMethodSignature(method, klass, expected.begin(), int32_t(expected.size()), context) ? method : nullptr;
}

MonoMethod* CheckOnRenderImage(MonoMethod* method, MonoClass* klass, Object* context)
{
    return CheckAgainst(method, klass, context, {CoreClassWhileRunning(kCoreClassRenderTexture), CoreClassWhileRunning(kCoreClassRenderTexture)});
}

MonoMethod* CheckOnSerializeNetworkView(MonoMethod* method, MonoClass* klass, Object* context)
{
    // The message may be received with the stream alone or with the info as well. A count of 0 or
    // 3 falls to the second form, so the logged error asks for exactly 2 parameters.
    if (scripting::GetMethodParameterCount(method) == 1)
        return CheckAgainst(method, klass, context, {CoreClassWhileRunning(kCoreClassBitStream)});
    return CheckAgainst(method, klass, context, {CoreClassWhileRunning(kCoreClassBitStream), CoreClassWhileRunning(kCoreClassNetworkMessageInfo)});
}

MonoMethod* CheckOnNetworkInstantiate(MonoMethod* method, MonoClass* klass, Object* context)
{
    return CheckAgainst(method, klass, context, {CoreClassWhileRunning(kCoreClassNetworkMessageInfo)});
}

MonoMethod* CheckOnAudioFilterRead(MonoMethod* method, MonoClass* klass, Object* context)
{
    return CheckAgainst(method, klass, context,
        {CommonClass(CommonManagedClassTable::kSingleArray), CommonClass(CommonManagedClassTable::kInt32)});
}

// The class and its bases up to and including QuarnEngine.Object, derived first.
void GatherMethods(MonoClass* klass, dynamic_array<MonoMethod*>& methods)
{
    // Stopping at the engine's Object keeps the methods of System.Object out. If this class is
    // null, the walk goes on to the root.
    MonoClass* engineObject = CoreClassWhileRunning(kCoreClassObject);
    for (MonoClass* current = klass; current != nullptr; current = scripting::GetClassParent(current))
    {
        scripting::GetClassMethods(current, methods);
        if (current == engineObject)
            break;
    }
}

struct NameLess
{
    // Compares the text; by default the map would order the pointers by address and miss equal
    // names stored in different places. The keys are not copied, so the names must outlive the
    // map.
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// The nodes of the temporary name map are allocated under "TempAlloc".
template<typename T>
struct TempAllocator
{
    typedef T value_type;
    TempAllocator() = default;
    template<typename U>
    TempAllocator(const TempAllocator<U>&)
    {
    }
    T* allocate(size_t count) { return static_cast<T*>(MallocWithLabel(count * sizeof(T), alignof(T), kMemTempAlloc, 0, __FILE__, __LINE__)); }
    void deallocate(T* pointer, size_t) { FreeWithLabel(pointer, kMemTempAlloc); }
    template<typename U>
    bool operator==(const TempAllocator<U>&) const
    {
        return true;
    }
};

// Line of the log entry that names each reason a message method is refused for.
constexpr int32_t kTooManyParametersLine = 177;
constexpr int32_t kNoParameterAllowedLine = 186;
constexpr int32_t kWrongParameterTypeLine = 243;

// Empty when the one-parameter method suits the message, else the reason (and the
// line its log entry names).
EngineString CheckMessageParameter(const MessageDescriptor& message, MonoClass* parameterClass, int32_t& line)
{
    line = kWrongParameterTypeLine;
    if (message.parameterType == nullptr)
    {
        line = kNoParameterAllowedLine;
        return EngineString("The message may not have any parameters.\n");
    }
    // A failed lookup could equal a null parameterClass; the null test keeps that from counting as
    // a match.
    if (message.scriptParameterClassName != nullptr &&
        scripting::FindClassInAssembly("QuarnEngine.dll", "QuarnEngine", message.scriptParameterClassName) == parameterClass &&
        parameterClass != nullptr)
        return EngineString();
    if (parameterClass != nullptr && parameterClass == CommonClass(CommonManagedClassTable::kObject))
        return EngineString();
    const TypeRecord* type = message.parameterType;
    if (type->size != 0)
    {
        // A script class stands for the native MonoBehaviour, whatever engine class
        // it derives from, so it never passes for an engine class of the message.
        const TypeRecord* native = parameterClass != nullptr ? scripting::FindNativeTypeForManagedClass(parameterClass) : nullptr;
        // The message's type must be the parameter's type or derive from it. A parameter of a base
        // class is accepted; one of a more derived class is refused, since the object sent need
        // not be of that class.
        if (native != nullptr && type->HasRuntimeIndex() && native->HasRuntimeIndex() && type->IsDerivedFrom(native))
            return EngineString();
    }
    else
    {
        // A type of size 0 is matched by identity, so a base class does not pass here as it does
        // above.
        ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
        if (manager != nullptr && parameterClass != nullptr && manager->FindNativeTypeForClass(parameterClass) == type)
            return EngineString();
    }
    // The physics module registers this message with a type no class stands for.
    if (std::strcmp(message.name, "OnControllerColliderHit") == 0)
        return EngineString();
    return FormatString("This message parameter has to be of type: %s\n", type->className);
}
} // namespace

// The count starts at 1 for the creation reference, which belongs to the manager's map and not to
// a script. The initial key, with all bits set, equals the key of a null class.
MonoScriptCache::MonoScriptCache()
    : m_RefCount(1)
    , m_Class(nullptr)
    , m_Methods(kMemDynamicArray)
    , m_ScriptType(kScriptTypeNotInitialized)
    , m_Key(~uint64_t(0))
    , m_ExecutionOrder(0)
    , m_SerializationRecord(nullptr)
{
}

void RegisterScriptMethod(int32_t index, ScriptMethodCheck check, const char* name)
{
    // The index must lie in 0 to kScriptMethodTableSize - 1. The name is kept as a pointer and has
    // to stay valid. Caches made earlier keep the methods they found.
    s_ScriptMethods[index] = ScriptMethodEntry{name, check};
}

const char* GetScriptMethodName(int32_t index)
{
    return s_ScriptMethods[index].name;
}

void SetRPCMethodCallback(RPCMethodCallback callback)
{
    s_RPCCallback = callback;
}

bool IsCoroutineMethod(MonoMethod* method)
{
    ManagedTypePtr returnType = scripting::GetMethodReturnType(method);
    MonoClass* enumerator = CommonClass(CommonManagedClassTable::kIEnumerator);
    // The match is exact: a method that returns IEnumerator<T>, or a class implementing
    // IEnumerator, does not count as a coroutine.
    return returnType != nullptr && enumerator != nullptr && scripting::GetClassFromType(returnType) == enumerator;
}

EngineString GetScriptTypeErrorMessage(int32_t scriptType, const char* className)
{
    const char* name = className != nullptr && className[0] != '\0' ? className : "Unknown";
    switch (scriptType)
    {
        case kScriptTypeClassMissing:
            return EngineString("The referenced script on this Behaviour is missing!");
        case kScriptTypeClassIsGeneric:
            return FormatString("The class named '%s' is generic. Generic MonoBehaviours are not supported!", name);
        case kScriptTypeClassIsInterface:
            return FormatString("The class named '%s' is an interface. The script can't be an interface!", name);
        case kScriptTypeClassIsAbstract:
            return FormatString("The class named '%s' is abstract. The script class can't be abstract!", name);
        case kScriptTypeClassNotFound:
            return FormatString("The class named '%s' does not exist!", name);
        case kScriptTypeNotDerived:
            return FormatString("The class named '%s' is not derived from MonoBehaviour or ZuvuvezuvoVoviza!", name);
        case kScriptTypeNotInitialized:
            return FormatString("The class named '%s' is not yet initialized!", name);
        default:
            return EngineString();
    }
}

bool CheckMessageMethodSignature(
    MonoMethod* method, MonoClass* klass, MonoClass* const* expected, int32_t expectedCount, Object* context)
{
    const char* className = scripting::GetClassName(klass);
    const char* methodName = scripting::GetMethodName(method);
    if (scripting::GetMethodParameterCount(method) != expectedCount)
    {
        LogScriptError(FormatString("%sThe function must have exactly %i parameters.\n%s",
                           FormatString("Script error (%s): %s.\n", className, methodName).c_str(), expectedCount,
                           "The function will be ignored."),
            89, context);
        return false;
    }
    MonoClass* systemObject = CommonClass(CommonManagedClassTable::kObject);
    for (int32_t i = 0; i < expectedCount; ++i)
    {
        MonoClass* parameter = ParameterClass(method, i);
        // The expected class may be passed to a parameter of the same class, of one of its bases
        // or of System.Object. The first parameter that does not fit ends the check, so a method
        // logs one error, whose text names the whole expected list.
        const bool accepted = parameter != nullptr &&
            (parameter == systemObject || (expected[i] != nullptr && (expected[i] == parameter || scripting::IsSubclassOf(expected[i], parameter))));
        if (accepted)
            continue;
        EngineString text = FormatString("Script error(%s): %s.\nThe function parameters have to be of type: ", className, methodName);
        for (int32_t k = 0; k < expectedCount; ++k)
        {
            if (k != 0)
                text += " and ";
            text += expected[k] != nullptr ? scripting::GetClassName(expected[k]) : "";
        }
        text += ".\nThe function will be ignored.";
        LogScriptError(text, 118, context);
        return false;
    }
    return true;
}

void MonoScriptCache::CollectMessageMethods(MonoScriptCache& cache, MonoClass* klass, Object* context)
{
    MessageDispatchTable& messages = GetMessageHandler();
    // Slots 0 to kScriptMethodCount - 1 belong to the method table and the rest to the messages:
    // message 3 sits at kScriptMethodCount + 3. The size follows the message table as it stands
    // now, so a message registered later has no slot in this cache. A null slot means that the
    // class has no usable method for it.
    cache.m_Methods.resize_initialized(size_t(kScriptMethodCount + messages.messageCount), true);
    for (MonoMethod*& method : cache.m_Methods)
        method = nullptr;

    dynamic_array<MonoMethod*> gathered(kMemTempAlloc);
    GatherMethods(klass, gathered);
    std::map<const char*, MonoMethod*, NameLess, TempAllocator<std::pair<const char* const, MonoMethod*>>> byName;
    // Goes backwards so that methods of derived classes overwrite those of their bases. With
    // Derived.Update at 0 and Base.Update at 1, Base is stored first and then replaced. Among
    // overloads in one class the one gathered first wins. The test comes before the decrement, so
    // an empty list ends the loop at once.
    for (size_t i = gathered.size(); i-- > 0;)
    {
        MonoMethod* method = gathered[i];
        // Static methods are left out before the map is written, so a static method of a derived
        // class does not hide an instance method of its base.
        if (scripting::IsInstanceMethod(method))
            byName[scripting::GetMethodName(method)] = method;
    }

    const char* className = scripting::GetClassName(klass);
    for (int32_t index = 0; index < kScriptMethodCount; ++index)
    {
        const ScriptMethodEntry& entry = s_ScriptMethods[index];
        if (entry.name == nullptr)
            continue;
        const auto found = byName.find(entry.name);
        if (found == byName.end())
            continue;
        MonoMethod* method = found->second;
        if (entry.check != nullptr)
        {
            cache.m_Methods[size_t(index)] = entry.check(method, klass, context);
            continue;
        }
        if (scripting::GetMethodParameterCount(method) != 0)
        {
            LogScriptError(FormatString("Script error (%s): %s() can not take parameters.", className, entry.name), 462, context);
            continue;
        }
        if (IsCoroutineMethod(method))
        {
            // A coroutine Start or Main goes into its coroutine slot; at the plain row it is
            // passed over without an error, since the other row takes it. An Update that returns
            // IEnumerator logs an error and gets no slot.
            if (index == kScriptMethodCoroutineStart || index == kScriptMethodCoroutineMain)
                cache.m_Methods[size_t(index)] = method;
            else if (index != kScriptMethodStart && index != kScriptMethodMain)
                LogScriptError(FormatString("Script error (%s): %s() can not be a coroutine.", className, entry.name), 472, context);
            continue;
        }
        cache.m_Methods[size_t(index)] = method;
    }

    for (int32_t i = 0; i < messages.messageCount; ++i)
    {
        const MessageDescriptor& message = GetMessageDescriptor(i);
        if ((message.options & MessageOption::ScriptCallable) == 0)
            continue;
        const auto found = byName.find(message.name);
        if (found == byName.end())
            continue;
        MonoMethod* method = found->second;
        // The warning does not stop the binding: the method still goes through the parameter check
        // and can get its slot.
        if (std::strcmp(message.name, "OnLevelWasLoaded") == 0)
        {
            const EngineString warning = FormatString("%s was found on %s\n%s", message.name, className,
                "This message has been deprecated and will be removed in a later version of Quarn.\nAdd a delegate to "
                "SceneManager.sceneLoaded instead to get notifications after scene loading has completed");
            LogMessage(warning.c_str(), 0, "", 375, 0x200, ContextInstanceID(context), 0);
        }
        const int32_t parameterCount = scripting::GetMethodParameterCount(method);
        // An empty reason means the method is accepted. A method without parameters suits even a
        // message that carries a value, because neither branch below sets a reason for it.
        EngineString reason;
        int32_t line = kTooManyParametersLine;
        if (parameterCount > 1)
            reason = "The message must have 0 or 1 parameters.\n";
        else if (parameterCount == 1)
            reason = CheckMessageParameter(message, ParameterClass(method, 0), line);
        if (reason.empty())
        {
            cache.m_Methods[size_t(kScriptMethodCount + i)] = method;
            continue;
        }
        EngineString text = FormatString("Script error: %s\n", message.name);
        text += reason;
        text += "The message will be ignored.";
        LogScriptError(text, line, context);
    }
}

MonoScriptCache* MonoScriptCache::Create(MonoClass* klass, Object* context, int32_t executionOrder)
{
    // Release has to match this: it calls the destructor by hand, because of the placement new,
    // and frees with the same label.
    void* memory = MallocWithLabel(sizeof(MonoScriptCache), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    MonoScriptCache* cache = new (memory) MonoScriptCache();
    cache->m_Class = klass;
    // The key is the inverted address: a class at 0x1000 gets 0xFFFFFFFFFFFFEFFF, and null gets
    // all bits set, so scripts without a class share one key. GetOrCreateMonoScriptCache computes
    // the same value and must stay in step.
    cache->m_Key = ~uint64_t(reinterpret_cast<uintptr_t>(klass));
    cache->m_ExecutionOrder = executionOrder;

    // The order decides which error is reported: a class that is both abstract and generic counts
    // as abstract, even when it derives from MonoBehaviour.
    if (klass == nullptr)
        cache->m_ScriptType = kScriptTypeClassMissing;
    else if (mono_quarn_class_is_abstract(klass))
        cache->m_ScriptType = kScriptTypeClassIsAbstract;
    else if (scripting::IsGenericClass(klass) || scripting::IsInflatedClass(klass))
        cache->m_ScriptType = kScriptTypeClassIsGeneric;
    else if (scripting::IsSubclassOf(klass, CoreClassWhileRunning(kCoreClassMonoBehaviour)))
        cache->m_ScriptType = kScriptTypeMonoBehaviour;
    else if (scripting::IsSubclassOf(klass, CoreClassWhileRunning(kCoreClassZuvuvezuvoVoviza)))
        cache->m_ScriptType = kScriptTypeZuvuvezuvoVoviza;
    else
        cache->m_ScriptType = kScriptTypeNotDerived;
    // Negative types mark classes that cannot serve as scripts. Their cache is returned with no
    // methods collected, no default order looked up and no scriptCacheCreated call, but it is
    // still counted like the others.
    if (cache->m_ScriptType < 0)
        return cache;

    CollectMessageMethods(*cache, klass, context);

    MonoClass* rpc = CoreClassWhileRunning(kCoreClassRPC);
    if (s_RPCCallback != nullptr && rpc != nullptr)
    {
        dynamic_array<MonoMethod*> methods(kMemTempAlloc);
        // Uses the full list and not one method per name, so overridden base methods are examined
        // too and the callback may receive a name more than once.
        GatherMethods(klass, methods);
        for (MonoMethod* method : methods)
        {
            if (!scripting::IsInstanceMethod(method))
                continue;
            MonoCustomAttrInfo* attributes = mono_custom_attrs_from_method(method);
            if (attributes != nullptr && mono_custom_attrs_has_attr(attributes, rpc))
                s_RPCCallback(scripting::GetMethodName(method));
        }
    }

    // Zero means that no order was given, so a script cannot use 0 to override the class's
    // default.
    if (cache->m_ExecutionOrder == 0)
        cache->m_ExecutionOrder = GetManagedAttributeManagerOrDefault().GetDefaultExecutionOrder(klass);

    // Comes last so that listeners receive a finished cache. GetOrCreateMonoScriptCache still
    // holds ScriptCacheLock while they run.
    GetGlobalCallbacks().scriptCacheCreated.Invoke(cache);
    return cache;
}

void MonoScriptCache::Retain()
{
    // Atomic because the count changes outside the lock, from the loading thread as well as the
    // main thread.
    __atomic_add_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL);
    MutexAutoLock lock(ScriptCacheLock());
    if (ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr())
        manager->RegisterScriptCache(this, m_Key);
}

void MonoScriptCache::Release()
{
    // At 0 the creation reference is gone too. The record is freed while the object still exists,
    // and nothing may touch the object after this branch.
    if (__atomic_sub_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL) == 0)
    {
        if (m_SerializationRecord != nullptr)
            FreeScriptClassCommandCache(m_SerializationRecord);
        this->~MonoScriptCache();
        FreeWithLabel(this, kMemScriptManager);
        return;
    }
    // Carries the decision out of the block, so that the second Release runs after the lock is let
    // go. Without a manager, Create gives 1, Retain 2, this release 1 and the second one 0, which
    // frees the cache. With a manager, no member is read after its ReleaseScriptCache call.
    bool dropUnheldReference = false;
    {
        MutexAutoLock lock(ScriptCacheLock());
        if (ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr())
            manager->ReleaseScriptCache(m_Key);
        else
            // Without a runtime manager no map holds the creation reference: the
            // last user's release frees the cache.
            dropUnheldReference = GetRefCount() == 1;
    }
    if (dropUnheldReference)
        Release();
}

MonoScriptCache* GetOrCreateMonoScriptCache(MonoClass* klass, bool, Object* context, int32_t executionOrder)
{
    MutexAutoLock lock(ScriptCacheLock());
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    MonoScriptCache* cache =
        manager != nullptr ? manager->FindScriptCache(~uint64_t(reinterpret_cast<uintptr_t>(klass))) : nullptr;
    if (cache != nullptr)
    {
        // The cache is shared by the scripts of the class, so a nonzero order replaces the one an
        // earlier script set, and the last one wins; zero leaves it alone.
        if (executionOrder != 0)
            cache->SetExecutionOrder(executionOrder);
        // Neither path adds a reference for the caller, who must call Retain. On a hit the context
        // is not used: errors about the methods were logged once, against the object that caused
        // the creation.
        return cache;
    }
    return MonoScriptCache::Create(klass, context, executionOrder);
}
