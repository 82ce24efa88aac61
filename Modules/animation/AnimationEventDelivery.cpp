/*
 * Delivers animation events to script methods: the installed hooks take an event from an animation
 * state or clip and offer it to each scripted behaviour on the target's game object. The method is
 * looked up by class and name through a cache, its single optional parameter is filled from the
 * matching event field, and the call is made with immediate destruction refused. A method that
 * returns an enumerator is carried on as a coroutine. The cache is shared by all deliveries and is
 * dropped through a domain callback or on uninstall.
 */
#include "Modules/animation/AnimationEventDelivery.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/legacy/AnimationState.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <map>
#include <string>
#include <utility>

namespace
{
// (script class, method name) -> the method or null, for the whole domain.
std::map<std::pair<ManagedClassPtr, std::string>, ManagedMethodPtr>* s_MethodCache = nullptr;
// Outlives the cache on purpose: ForgetEventMethods deletes the map but leaves this set, so
// building the map again does not register the callbacks twice.
bool s_CacheCallbacksRegistered = false;

// Class and method pointers must not be reused from one domain to the next, so the whole map goes.
// Calling it with no map is harmless, and the next lookup builds a new one.
void ForgetEventMethods()
{
    delete s_MethodCache;
    s_MethodCache = nullptr;
}

// Nothing to do on load, since FindEventMethod creates the map at the first lookup.
void EventMethodsDomainLoaded() {}

ManagedMethodPtr FindEventMethod(ManagedClassPtr klass, const EngineString& name)
{
    if (s_MethodCache == nullptr)
    {
        s_MethodCache = new std::map<std::pair<ManagedClassPtr, std::string>, ManagedMethodPtr>();
        if (!s_CacheCallbacksRegistered)
        {
            scripting::RegisterDomainCallbacks(EventMethodsDomainLoaded, ForgetEventMethods);
            s_CacheCallbacksRegistered = true;
        }
    }
    // The class is part of the key because two scripts may each have their own method of the same
    // name.
    const auto key = std::make_pair(klass, std::string(name.c_str(), name.size()));
    auto found = s_MethodCache->find(key);
    if (found != s_MethodCache->end())
        return found->second;
    ManagedMethodPtr method = scripting::FindMethodUpToBaseClass(name.c_str(), klass, nullptr);
    // A failed search is stored as null too, so a behaviour without the method costs one map
    // lookup per event and not a new walk up its base classes.
    s_MethodCache->emplace(key, method);
    return method;
}

void ReportUnsupportedSignature(const MonoBehaviour& behaviour, ManagedMethodPtr method)
{
    const EngineString message = FormatString("Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 parameters and "
                                              "the parameter can only be: string, float, int, enum, Object and AnimationEvent.",
        scripting::GetMethodName(method), behaviour.GetScriptClassName().c_str());
    LogMessage(message.c_str(), 0, "", 0, 1, behaviour.GetInstanceID());
}

// The managed class an object stands under: a behaviour's script class, else the
// class registered for its native type.
ManagedClassPtr ManagedClassOf(Object& object)
{
    if (MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(&object))
        return behaviour->GetScriptClass();
    return scripting::GetManagedClassOfNativeType(object.GetType());
}

// Binds the argument; false when the parameter is of no kind an event can fill.
bool BindArgument(ManagedMethodCall& call, ManagedMethodPtr method, const AnimationEvent& event, AnimationState* state,
    const AnimatorStateInfo* stateInfo, const AnimatorClipInfo* clipInfo)
{
    // The method was found by name alone, so its signature is checked here. No parameters is a
    // valid match that adds nothing; two or more cannot be filled from one event.
    const int32_t count = scripting::GetMethodParameterCount(method);
    if (count == 0)
        return true;
    if (count > 1)
        return false;
    ManagedClassPtr parameter = scripting::GetClassFromType(scripting::GetMethodParameterType(method, 0));
    const CommonManagedClassTable& common = GetManagedRuntimeManager().GetCommonClasses();
    if (parameter == common.Class(CommonManagedClassTable::kSingle))
    {
        call.AddFloat(event.floatParameter);
        return true;
    }
    if (parameter == common.Class(CommonManagedClassTable::kInt32))
    {
        call.AddInt(event.intParameter);
        return true;
    }
    if (parameter == common.Class(CommonManagedClassTable::kString))
    {
        call.AddObject(reinterpret_cast<ManagedObjectPtr>(scripting::CreateStringFromEngineString(event.stringParameter)));
        return true;
    }
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    // The managed event is built only when the module's classes are present and the event's fields
    // are known, as ToManaged has to fill them.
    if (classes != nullptr && parameter != nullptr && parameter == classes->GetAnimationEventClass() && classes->HasEventFields())
    {
        ManagedObjectPtr managed = scripting::CreateObject(parameter);
        AnimationEvent::ToManaged(event, managed, state, stateInfo, clipInfo);
        call.AddObject(managed);
        return true;
    }
    // Accepts the engine's base object class and anything derived from it.
    ManagedClassPtr engineObject = scripting::GetManagedClassOfNativeType(&Object::s_TypeRecord);
    if (parameter != nullptr && engineObject != nullptr && (parameter == engineObject || scripting::IsSubclassOf(parameter, engineObject)))
    {
        Object* object = event.objectReferenceParameter != 0 ? PPtr<Object>(event.objectReferenceParameter).Get() : nullptr;
        // An unset reference, or one that no longer resolves, still calls the method, with null as
        // its argument.
        if (object == nullptr)
        {
            call.AddObject(nullptr);
            return true;
        }
        ManagedClassPtr own = ManagedClassOf(*object);
        // An object of an unrelated class is not passed on: the code falls through, finds no enum
        // either, and the method is reported as unsupported.
        if (own != nullptr && (own == parameter || scripting::IsSubclassOf(own, parameter)))
        {
            call.AddObject(scripting::GetManagedWrapper(object));
            return true;
        }
    }
    if (parameter != nullptr && scripting::IsEnumClass(parameter))
    {
        // Enums take the integer field, so an event with intParameter 3 passes the enum value 3.
        call.AddEnum(event.intParameter);
        return true;
    }
    return false;
}

void FireToBehaviour(MonoBehaviour& behaviour, ManagedMethodPtr method, const AnimationEvent& event, AnimationState* state,
    const AnimatorStateInfo* stateInfo, const AnimatorClipInfo* clipInfo)
{
    ManagedObjectPtr instance = behaviour.GetInstance();
    // A behaviour without a managed instance is passed over silently; only a signature that cannot
    // be filled is logged.
    if (instance == nullptr || method == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(instance, method);
    if (!BindArgument(call, method, event, state, stateInfo, clipInfo))
    {
        ReportUnsupportedSignature(behaviour, method);
        return;
    }
    call.SetLogContextInstanceID(behaviour.GetInstanceID());
    // Immediate destruction is refused during the call, on top of what is refused already
    // (a SendMessage while loaded objects wake stays refused).
    const uint32_t previous = SetRestrictedOperations(GetRestrictedOperations() | RestrictDestroyImmediate);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = call.Invoke(&exception);
    // Puts back the saved mask instead of clearing the one bit, so a restriction set by an outer
    // caller stays in force. This comes before a coroutine is started, which therefore runs under
    // the caller's own restrictions.
    SetRestrictedOperations(previous);
    ManagedClassPtr enumerator = GetManagedRuntimeManager().GetCommonClasses().Class(CommonManagedClassTable::kIEnumerator);
    // The declared return type decides, not the returned object: a method declared to return a
    // plain object starts no coroutine even if it hands back an enumerator. Nor does one that
    // threw.
    if (exception == nullptr && result != nullptr && enumerator != nullptr &&
        scripting::GetClassFromType(scripting::GetMethodReturnType(method)) == enumerator)
        behaviour.StartCoroutineFromResult(method, result);
}

void DeliverStateEvent(const AnimationEvent& event, Object* target, AnimationState& state)
{
    // A target that is null or not a component fails the cast and the event is dropped.
    if (Component* component = dynamic_cast<Component*>(target))
        AnimationEvent::FireToGameObject(event, *component, &state, nullptr, nullptr);
}

void DeliverClipEvent(const AnimationEvent& event, Object* target, const AnimatorStateInfo* stateInfo, const AnimatorClipInfo* clipInfo)
{
    // Clip events carry state and clip info but no AnimationState; state events are the reverse.
    // ToManaged receives null for the missing side.
    if (Component* component = dynamic_cast<Component*>(target))
        AnimationEvent::FireToGameObject(event, *component, nullptr, stateInfo, clipInfo);
}
} // namespace

bool AnimationEvent::FireToGameObject(const AnimationEvent& event, Component& receiver, AnimationState* state, const AnimatorStateInfo* stateInfo,
    const AnimatorClipInfo* clipInfo)
{
    GameObject* gameObject = receiver.GetGameObjectPtr();
    // False means only that there was no active game object to deliver to. An empty function name,
    // no script domain or no behaviour with the method all give true.
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    if (event.functionName.empty() || GetManagedRuntimeManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return true;
    // The count is read again before each step: a method may add or remove components.
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(gameObject->GetComponentAtIndex(i));
        ManagedClassPtr klass = behaviour != nullptr ? behaviour->GetScriptClass() : nullptr;
        if (klass == nullptr)
            continue;
        // Delivery does not stop at the first match: each behaviour that has the method is called,
        // in component order. The loop uses gameObject again after the call, which is one reason
        // immediate destruction is refused while a method runs.
        if (ManagedMethodPtr method = FindEventMethod(klass, event.functionName))
            FireToBehaviour(*behaviour, method, event, state, stateInfo, clipInfo);
    }
    return true;
}

void InstallAnimationEventDelivery()
{
    AnimationState::SetEventDelivery(DeliverStateEvent);
    AnimationClip::SetEventDelivery(DeliverClipEvent);
}

void UninstallAnimationEventDelivery()
{
    // Hooks are removed before the cache is dropped, so no new event arrives through them to fill
    // it again.
    AnimationState::SetEventDelivery(nullptr);
    AnimationClip::SetEventDelivery(nullptr);
    ForgetEventMethods();
}
