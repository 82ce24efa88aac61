/*
 * Delivers one state or state machine message to the script behaviours attached to a state path on
 * a layer. Both senders pack the managed arguments, build the lookup key and hand over to a shared
 * loop, which finds the key's range in the provider's description and calls the matching method on
 * each enabled instance. Scripts run inside that loop and can tear down what it walks, so the
 * playable is resolved and the provider's tables are read again before each call.
 */
#include "Modules/animation/playables/StateMachineMessageSender.h"

#include "Modules/animation/clips/ClipCurves.h"
#include "Modules/director/Playable.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

// The result indexes the behaviour's method table, so the two must stay in step. The whole value
// is compared: several message bits combined give -1, like an unknown message.
int32_t GetStateMachineMessageMethodIndex(uint32_t message)
{
    switch (message)
    {
    case kOnStateEnter: return 22;
    case kOnStateExit: return 23;
    case kOnStateUpdate: return 24;
    case kOnStateMove: return 25;
    case kOnStateIK: return 26;
    case kOnStateMachineEnter: return 27;
    case kOnStateMachineExit: return 28;
    default: return -1;
    }
}

void FindStateMachineBehaviourRange(const StateKey& key, const StateMachineBehaviourVectorDescription& description, uint32_t& start, uint32_t& count)
{
    start = 0;
    count = 0;
    const uint32_t* first = description.FindBehaviourIndices(key, count);
    // An index, unlike the pointer, can be checked against the array when it is read again later.
    // A pointer to element 5 with count 2 makes the caller visit 5 and 6.
    if (first != nullptr)
        start = uint32_t(first - description.m_StateMachineBehaviourIndices.data());
}

namespace
{
// A playable its graph is about to destroy (its controller was changed or dropped)
// sends nothing more.
bool IsLive(const PlayableHandle& handle)
{
    const Playable* playable = handle.Resolve();
    return playable != nullptr && !playable->IsQueuedForDestruction();
}
} // namespace

bool StateMachineMessageSender::IsInitialized() const
{
    // The order matters: the provider can be the playable itself, so it is called only once the
    // handle has proved live.
    return m_Provider != nullptr && IsLive(m_Playable) && m_Provider->IsInitialized();
}

bool StateMachineMessageSender::SendStateMessage(const AnimatorStateInfo& info, int32_t layer, uint32_t message) const
{
    // Scripts receive the state information by value: the call reads it from here.
    AnimatorStateInfo copy = info;
    ManagedCallArguments arguments;
    arguments.AddObject(scripting::GetManagedWrapper(PPtr<Object>(m_Animator).Get()));
    arguments.AddValuePointer(&copy);
    arguments.AddInt(layer);
    return InvokeMessage(StateKey{uint32_t(info.fullPathID), layer}, arguments, message, true);
}

// The layer only selects the behaviours here; unlike the state form, it is not passed to the
// script.
bool StateMachineMessageSender::SendStateMachineMessage(uint32_t pathID, int32_t layer, uint32_t message) const
{
    ManagedCallArguments arguments;
    arguments.AddObject(scripting::GetManagedWrapper(PPtr<Object>(m_Animator).Get()));
    arguments.AddInt(int32_t(pathID));
    return InvokeMessage(StateKey{pathID, layer}, arguments, message, false);
}

// True when at least one method returned without an exception; a throwing script does not stop the
// ones after it.
bool StateMachineMessageSender::InvokeMessage(const StateKey& key, const ManagedCallArguments& arguments, uint32_t message, bool stateMessage) const
{
    if (!IsInitialized() || !scripting::HasCurrentDomain())
        return false;
    const StateMachineBehaviourVectorDescription* description = m_Provider->GetBehaviourDescription();
    if (description == nullptr)
        return false;
    uint32_t start = 0;
    uint32_t count = 0;
    FindStateMachineBehaviourRange(key, *description, start, count);
    // A script may unbind the controller or destroy the playable, and the provider with
    // it: what the loop needs afterwards is kept here.
    const PlayableHandle playable = m_Playable;
    StateMachineBehaviourProvider* const provider = m_Provider;
    const int32_t animator = m_Animator;
    const int32_t methodIndex = GetStateMachineMessageMethodIndex(message);
    bool result = false;
    for (uint32_t i = start; i < start + count; ++i)
    {
        if (!IsLive(playable) || !provider->IsInitialized())
            break;
        description = provider->GetBehaviourDescription();
        if (description == nullptr || i >= description->m_StateMachineBehaviourIndices.size())
            break;
        // Two steps: with i at 5 and a stored index of 2, the behaviour is entry 2 of the instance
        // list.
        const uint32_t index = description->m_StateMachineBehaviourIndices[i];
        const dynamic_array<int32_t>& instances = provider->GetBehaviourInstances();
        if (index >= instances.size() || instances[index] == 0)
            continue;
        const int32_t instanceID = instances[index];
        MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(PPtr<Object>(instanceID).Get());
        if (behaviour == nullptr)
            continue;
        ManagedObjectPtr instance = behaviour->GetInstance();
        if (instance == nullptr || !behaviour->GetEnabled())
            continue;
        // Tested this late, an unknown message warns once per enabled behaviour and stays silent
        // when there is none.
        if (methodIndex < 0)
        {
            EngineString warning = FormatString("Unknow Message ID: %x", message);
            LogMessage(warning.c_str(), 0, "", 0, 0x200, animator);
            continue;
        }
        ManagedMethodPtr method = behaviour->GetMethod(methodIndex);
        if (method == nullptr)
            continue;
        ManagedMethodCall call;
        call.ConstructForInstanceMethod(instance, method);
        // Each call gets its own argument list, because the playable is appended for some methods
        // and not for others.
        call.CopyFrom(arguments);
        // The longer form of a message adds the controller playable.
        PlayableHandle handle = playable;
        // State messages carry three arguments and state machine messages two, so one parameter
        // more means the script wants the playable.
        if (scripting::GetMethodParameterCount(method) == (stateMessage ? 4 : 3))
            call.AddValuePointer(&handle);
        call.SetLogContextInstanceID(instanceID);
        ManagedObjectPtr exception = nullptr;
        call.Invoke(&exception);
        if (exception == nullptr)
            result = true;
    }
    return result;
}
