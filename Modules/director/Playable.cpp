#include "Modules/director/Playable.h"

#include "Modules/director/Playable_local.h"
#include "Modules/director/PlayablePortPool.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>

void* PlayableLocal::AllocateDirectorObject(size_t size, size_t alignment)
{
    return NewWithLabel(size, kMemDirector, alignment > 16 ? alignment : 16, __FILE__, __LINE__);
}

void PlayableLocal::FreeDirectorObject(void* memory)
{
    FreeWithLabel(memory, kMemDirector);
}

void* Playable::operator new(size_t size)
{
    return PlayableLocal::AllocateDirectorObject(size, 16);
}

void* Playable::operator new(size_t size, std::align_val_t alignment)
{
    return PlayableLocal::AllocateDirectorObject(size, size_t(alignment));
}

void Playable::operator delete(void* memory)
{
    PlayableLocal::FreeDirectorObject(memory);
}

void Playable::operator delete(void* memory, std::align_val_t)
{
    PlayableLocal::FreeDirectorObject(memory);
}

Playable::Playable(int32_t kind)
    : m_Kind(kind)
    , m_Ports(GetPlayablePortPool().AcquirePortNode(0))
{
    // A new playable has no input and one unconnected output.
    m_Ports->outputs.push_back({0.0f, nullptr, 0});
}

Playable::~Playable()
{
    GetPlayablePortPool().ReleasePortNode(m_Ports);
    m_Ports = nullptr;
    ReleasePlayableHandleNode(kPlayableHandleNodePlayable, m_HandleNode);
}

namespace
{
    void LogPlayableError(const EngineString& message)
    {
        LogMessage(message.c_str(), 0, "", 0, 0x1, 0);
    }
}

PlayableHandle Playable::GetHandle()
{
    return PlayableLocal::PlayableHandleOf<PlayableHandle>(m_HandleNode, kPlayableHandleNodePlayable, this);
}

namespace
{
    // The frame record as behaviours receive it (44 bytes, 4-byte packed).
#pragma pack(push, 4)
    struct ManagedFrameData
    {
        uint64_t frameId;
        double delta;
        float weight;
        float effectiveWeight;
        double effectiveParentDelay;
        float effectiveParentSpeed;
        float effectiveSpeed;
        int32_t flags;
    };
#pragma pack(pop)
    static_assert(sizeof(ManagedFrameData) == 44, "the managed frame record is 44 bytes");
}

void Playable::CallBehaviourMethod(int32_t position, const PlayableFrameData* frame)
{
    ManagedObjectPtr instance = m_Instance.GetTarget();
    if (instance == nullptr)
        return;
    const ScriptMethodCacheEntry& entry = GetPlayableManager().GetScriptMethodCacheEntry(m_MethodCacheId, scripting::GetObjectClass(instance));
    ManagedMethodPtr method = entry.methods[position];
    if (method == nullptr)
        return;
    PlayableHandle handle = GetHandle();
    ManagedFrameData data = {};
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(instance, method);
    call.AddValuePointer(&handle);
    if (frame != nullptr)
    {
        data.frameId = frame->frameId;
        data.delta = frame->delta;
        data.weight = frame->weight;
        data.effectiveWeight = frame->effectiveWeight;
        data.effectiveParentDelay = frame->effectiveParentDelay;
        data.effectiveParentSpeed = frame->effectiveParentSpeed;
        data.effectiveSpeed = frame->effectiveSpeed;
        data.flags = (frame->evaluationType == kPlayableEvaluationEvaluate ? 1 : 0) | (m_TimeAdvanced ? 0 : 2) | (HasWrapped() ? 4 : 0) |
                     (HasReachedDurationExactly() ? 8 : 0);
        call.AddValuePointer(&data);
        if (position == kScriptMethodProcessFrame)
        {
            if (frame->userData != nullptr)
                call.AddObject(frame->userData);
            else
                call.AddNullObject();
        }
    }
    // Exceptions are logged by the call; the pass goes on.
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
}

const void* Playable::GetScriptingClass() const
{
    if (ManagedObjectPtr instance = m_Instance.GetTarget())
        return scripting::GetObjectClass(instance);
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    return table != nullptr ? table->Class(103) : nullptr;
}

ManagedObjectPtr Playable::GetPlayableType() const
{
    const void* klass = GetScriptingClass();
    return klass != nullptr ? scripting::GetTypeObjectOfClass(static_cast<ManagedClassPtr>(const_cast<void*>(klass))) : nullptr;
}

void Playable::PrepareData(const PlayableFrameData& frame)
{
    CallBehaviour(kScriptMethodPrepareData, &frame);
}

void Playable::PrepareFrame(const PlayableFrameData& frame)
{
    if (m_AnimatedProperties != nullptr)
    {
        if (m_MethodCacheId == 0)
            return;
        if (AnimationModuleInterface* animation = GetAnimationModule())
            animation->EvaluateAnimatedProperties(m_AnimatedProperties, m_Instance.GetTarget(), float(m_Time));
    }
    CallBehaviour(kScriptMethodPrepareFrame, &frame);
}

void Playable::SetAnimatedProperties(Object* clip)
{
    AnimationModuleInterface* animation = GetAnimationModule();
    if (m_AnimatedProperties != nullptr)
    {
        if (animation != nullptr)
            animation->DestroyAnimatedProperties(m_AnimatedProperties);
        m_AnimatedProperties = nullptr;
    }
    ManagedObjectPtr instance = m_Instance.GetTarget();
    if (instance != nullptr && animation != nullptr)
        m_AnimatedProperties = animation->CreateAnimatedProperties(clip, instance);
}

void Playable::ProcessFrame(const PlayableFrameData& frame)
{
    CallBehaviour(kScriptMethodProcessFrame, &frame);
}

void Playable::SetScriptInstance(ManagedObjectPtr instance)
{
    m_Instance.Release();
    m_MethodCacheId = 0;
    if (instance != nullptr)
    {
        m_Instance.AcquireStrong(instance);
        m_MethodCacheId = GetPlayableManager().GetScriptMethodCacheIndex(scripting::GetObjectClass(instance));
        CallBehaviour(kScriptMethodOnPlayableCreate, nullptr);
    }
    if (m_Graph != nullptr)
        m_Graph->SetHasScriptPlayables();
}

void Playable::CallOnGraphStart()
{
    if (m_GraphStartState == 1)
        return;
    CallBehaviour(kScriptMethodOnGraphStart, nullptr);
    m_GraphStartState = 1;
    m_Done = false;
}

void Playable::CallOnGraphStop()
{
    CallBehaviour(kScriptMethodOnGraphStop, nullptr);
    m_GraphStartState = 2;
}

void Playable::UpdatePlayState(const PlayableFrameData& frame)
{
    if (frame.evaluationType == kPlayableEvaluationGraphStart || frame.evaluationType == kPlayableEvaluationEvaluate)
        CallOnGraphStart();
    const int32_t state = frame.effectivePlayState;
    if (state != m_LastEffectivePlayState)
    {
        m_LastEffectivePlayState = state;
        OnPlayStateChanged(state);
        CallBehaviour(state == kPlayablePlaying ? kScriptMethodOnBehaviourPlay
                      : state == kPlayableDelayed ? kScriptMethodOnBehaviourDelay
                                                  : kScriptMethodOnBehaviourPause,
            &frame);
    }
    if (frame.evaluationType == kPlayableEvaluationGraphStop && m_GraphStartState == 1)
        CallOnGraphStop();
}

void Playable::Cleanup()
{
    if (m_GraphStartState == 1)
        CallOnGraphStop();
    CallBehaviour(kScriptMethodOnPlayableDestroy, nullptr);
    if (m_AnimatedProperties != nullptr)
    {
        if (AnimationModuleInterface* animation = GetAnimationModule())
            animation->DestroyAnimatedProperties(m_AnimatedProperties);
        m_AnimatedProperties = nullptr;
    }
    if (m_Instance.GetTarget() != nullptr)
    {
        m_Instance.Release();
        m_MethodCacheId = 0;
        if (m_HandleNode != nullptr)
            m_HandleNode->AdvanceVersion();
    }
}

void Playable::ResizePorts(bool inputs, int32_t count)
{
    while ((inputs ? m_Ports->inputs.capacity() : m_Ports->outputs.capacity()) < size_t(count))
        m_Ports = GetPlayablePortPool().GrowPortNode(m_Ports);
    dynamic_array<PortEntry>& ports = inputs ? m_Ports->inputs : m_Ports->outputs;
    const size_t old = ports.size();
    ports.resize_uninitialized(size_t(count));
    for (size_t port = old; port < size_t(count); ++port)
        ports[port] = {0.0f, nullptr, 0};
}

void Playable::SetInputCount(int32_t count)
{
    if (count < 0)
        scripting::RaiseArgumentException("Playable Input Count cannot be a negative number.");
    // The dropped ports' sources must not keep naming this playable.
    for (int32_t port = GetInputCount() - 1; port >= count; --port)
    {
        if (GetInput(port).peer != nullptr && GetInput(port).peer != ReservedPortPeer)
            DisconnectInputBothSides(port);
    }
    ResizePorts(true, count);
}

void Playable::SetOutputCount(int32_t count)
{
    if (count < 0)
        scripting::RaiseArgumentException("Playable Output Count cannot be a negative number.");
    for (int32_t port = GetOutputCount() - 1; port >= count; --port)
    {
        Playable* destination = GetOutput(port).peer;
        if (destination == nullptr || destination == ReservedPortPeer)
            continue;
        // The destination's input fed by this port, else the first fed by this playable.
        int32_t input = -1;
        for (int32_t i = 0; i < destination->GetInputCount() && input < 0; ++i)
        {
            if (destination->GetInput(i).peer == this && destination->GetInput(i).peerPort == port)
                input = i;
        }
        if (input < 0)
            input = destination->FindInputIndex(this);
        if (input >= 0)
            destination->DisconnectInput(input);
        DisconnectOutput(port);
    }
    ResizePorts(false, count);
}

void Playable::SetInputWeight(int32_t port, float weight)
{
    if (port >= 0 && port < GetInputCount() && !(weight < 0.0f))
        m_Ports->inputs[size_t(port)].weight = weight;
}

float Playable::GetInputWeight(int32_t port) const
{
    return port >= 0 && port < GetInputCount() ? m_Ports->inputs[size_t(port)].weight : -1.0f;
}

int32_t Playable::FindInputIndex(const Playable* source) const
{
    for (int32_t port = 0; port < GetInputCount(); ++port)
    {
        if (GetInput(port).peer == source)
            return port;
    }
    return -1;
}

void Playable::SetTime(double time)
{
    if (!m_TimeSet)
        m_PreviousTime = m_Time;
    m_Time = time;
    m_TimeSet = true;
    if (!m_PropagateSetTime)
        return;
    for (int32_t port = 0; port < GetInputCount(); ++port)
    {
        Playable* source = GetInput(port).peer;
        if (source != nullptr && source != ReservedPortPeer)
            source->SetTime(time);
    }
}

void Playable::PropagateToInputs(intptr_t first, intptr_t second, double value)
{
    for (int32_t port = 0; port < GetInputCount(); ++port)
    {
        Playable* source = GetInput(port).peer;
        if (source != nullptr && source != ReservedPortPeer)
            source->PropagateToInputs(first, second, value);
    }
}

double WrapLocalTime(int32_t wrapMode, double time, double delta, double duration)
{
    const double t = time + delta;
    switch (wrapMode)
    {
        case kPlayableWrapHold:
            return std::min(duration, t);
        case kPlayableWrapLoop:
        {
            if (t < duration)
                return t;
            if (std::fabs(duration) <= 1e-6)
                return 0.0;
            const long double wrapped = std::fmod(static_cast<long double>(t), static_cast<long double>(duration));
            return std::isnan(wrapped) ? std::fmod(t, duration) : double(wrapped);
        }
        default:
            return t;
    }
}

void Playable::AdvanceTime(double delta)
{
    AdvanceTimeBase(delta);
}

void Playable::Play()
{
    m_PlayState = kPlayablePlaying;
    m_Delay = 0.0;
}

void Playable::Pause()
{
    m_PlayState = kPlayablePaused;
    m_Delay = 0.0;
}

void Playable::SetDelay(double delay)
{
    // NaN compares false and gives 0.
    m_Delay = delay > 0.0 ? delay : 0.0;
}

bool Playable::ConnectInput(int32_t port, Playable* source, int32_t sourceOutputPort, float weight)
{
    if (port < -1 || port >= GetInputCount())
        return false;
    if (sourceOutputPort == -1)
        sourceOutputPort = 0;
    if (port == -1)
    {
        if (size_t(GetInputCount()) + 1 >= m_Ports->inputs.capacity())
            m_Ports = GetPlayablePortPool().GrowPortNode(m_Ports);
        m_Ports->inputs.push_back({weight, source, sourceOutputPort});
    }
    else
    {
        PortEntry& input = m_Ports->inputs[size_t(port)];
        if (input.peer == ReservedPortPeer)
            return false;
        input.peer = source;
        input.peerPort = sourceOutputPort;
    }
    m_Changed = true;
    if (m_Graph != nullptr)
        m_Graph->SetTopologyChanged();
    return true;
}

bool Playable::ConnectOutput(int32_t port, Playable* destination)
{
    if (port == -1)
        port = 0;
    if (port < 0 || port >= GetOutputCount())
    {
        LogPlayableError("attempting to explicitely set an output connection to a non-existing port");
        return false;
    }
    PortEntry& output = m_Ports->outputs[size_t(port)];
    if (destination != nullptr && output.peer != nullptr && output.peer != ReservedPortPeer)
    {
        LogPlayableError(FormatString("Cannot connect output %d, it is already connected, the tree topology will be invalid. Disconnect it first", port));
        return false;
    }
    // Only the destination: an output port's weight is what its last disconnect left.
    output.peer = destination;
    m_Changed = true;
    if (m_Graph != nullptr)
        m_Graph->SetTopologyChanged();
    return true;
}

bool Playable::DisconnectInput(int32_t port)
{
    if (port < 0 || port >= GetInputCount())
    {
        LogPlayableError(FormatString("Attempt to disconnect invalid input (%d)", port));
        return false;
    }
    m_Ports->inputs[size_t(port)] = {1.0f, nullptr, -1};
    m_Changed = true;
    if (m_Graph != nullptr)
        m_Graph->SetTopologyChanged();
    return true;
}

bool Playable::DisconnectOutput(int32_t port)
{
    if (uint32_t(port) >= uint32_t(GetOutputCount()))
    {
        LogPlayableError(FormatString("Attempt to disconnect invalid output (%d)", port));
        return false;
    }
    m_Ports->outputs[size_t(port)].peer = nullptr;
    m_Ports->outputs[size_t(port)].weight = 1.0f;
    m_Changed = true;
    if (m_Graph != nullptr)
        m_Graph->SetTopologyChanged();
    return true;
}

bool Playable::Connect(Playable* source, Playable* destination, int32_t sourceOutputPort, int32_t destinationInputPort)
{
    if (destination == nullptr)
        return true;
    if (destination == ReservedPortPeer)
        return source == nullptr || source->ConnectOutput(sourceOutputPort, ReservedPortPeer);
    if (source == nullptr)
        return destination->ConnectInput(destinationInputPort, nullptr, sourceOutputPort, 1.0f);
    if (!source->ConnectOutput(sourceOutputPort, destination))
        return false;
    // A source port of -1 is port 0 on both sides.
    if (!destination->ConnectInput(destinationInputPort, source, sourceOutputPort, 1.0f))
    {
        source->ConnectOutput(sourceOutputPort, nullptr);
        return false;
    }
    return true;
}

void Playable::DisconnectInputBothSides(int32_t port)
{
    if (port < 0 || port >= GetInputCount())
    {
        LogPlayableError(FormatString("Attempt to disconnect invalid input (%d)", port));
        return;
    }
    const PortEntry input = GetInput(port);
    DisconnectInput(port);
    if (input.peer != nullptr && input.peer != ReservedPortPeer && input.peerPort != -1)
        input.peer->DisconnectOutput(input.peerPort);
}

void Playable::DisconnectAllInputs()
{
    for (int32_t port = 0; port < GetInputCount(); ++port)
    {
        if (GetInput(port).peer != nullptr)
            DisconnectInputBothSides(port);
    }
}

void Playable::DisconnectAllOutputs()
{
    for (int32_t port = 0; port < GetOutputCount(); ++port)
    {
        Playable* destination = GetOutput(port).peer;
        if (destination == nullptr || destination == ReservedPortPeer)
            continue;
        const int32_t input = destination->FindInputIndex(this);
        if (input >= 0)
            destination->DisconnectInputBothSides(input);
    }
}
