#include "Modules/director/Playable.h"

#include "Modules/director/PlayablePortPool.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/AtomicStack.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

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
    template<class Handle>
    Handle PlayableHandleOf(PlayableHandleNode*& node, PlayableHandleNodeKind kind, void* target)
    {
        if (node == nullptr)
            node = AllocatePlayableHandleNode(kind);
        node->target = target;
        return {node, node->GetVersion()};
    }

    void LogPlayableError(const EngineString& message)
    {
        LogMessage(message.c_str(), 0, "", 0, 0x1, 0);
    }
}

PlayableHandle Playable::GetHandle()
{
    return PlayableHandleOf<PlayableHandle>(m_HandleNode, kPlayableHandleNodePlayable, this);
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
    if (port >= 0 && port < GetInputCount() && weight >= 0.0f)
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

void Playable::AdvanceLocalTime(double delta)
{
    const double old = m_Time;
    m_PreviousTime = old;
    if (m_WrapMode == kPlayableWrapNone)
    {
        m_Time = std::min(old + delta, m_Duration);
        if (std::fabs(m_Time - m_Duration) <= 1e-30)
            m_Done = true;
        return;
    }
    m_Time = WrapLocalTime(m_WrapMode, old, delta, m_Duration);
    if (m_WrapMode == kPlayableWrapLoop && old >= m_Time)
        m_WrapFlags |= 1;
    if (m_WrapMode == kPlayableWrapHold && m_Time == m_Duration)
        m_WrapFlags |= 2;
}

void Playable::AdvanceTime(double delta)
{
    m_WrapFlags = 0;
    if (!m_TimeSet)
        AdvanceLocalTime(delta);
    m_TimeAdvanced = !m_TimeSet;
    m_TimeSet = false;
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
        input = {weight, source, sourceOutputPort};
    }
    m_Changed = true;
    if (m_Graph != nullptr)
        m_Graph->SetTopologyChanged();
    return true;
}

bool Playable::ConnectOutput(int32_t port, Playable* destination, float weight)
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
    output.peer = destination;
    output.weight = weight;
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

PlayableOutput::PlayableOutput(uint32_t nameHash, PlayableGraph* graph) : m_NameHash(nameHash), m_Graph(graph) {}

PlayableOutput::~PlayableOutput()
{
    m_UserData.Release();
    ReleasePlayableHandleNode(kPlayableHandleNodeOutput, m_HandleNode);
}

void PlayableOutput::SetUserData(ManagedObjectPtr object)
{
    m_UserData.AcquireStrong(object);
}

const void* PlayableOutput::GetScriptingClass() const
{
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    return table != nullptr ? table->Class(110) : nullptr;
}

PlayableOutputHandle PlayableOutput::GetHandle()
{
    return PlayableHandleOf<PlayableOutputHandle>(m_HandleNode, kPlayableHandleNodeOutput, this);
}

bool PlayableOutput::SetSourcePlayable(Playable* playable)
{
    if (playable == nullptr)
    {
        m_Source = PlayableHandle::Null;
        return true;
    }
    if (playable->GetKind() != kPlayableKindPlain && playable->GetKind() != GetOutputKind())
        return false;
    m_Source = playable->GetHandle();
    m_SourceChanged = true;
    return true;
}

Playable* PlayableOutput::GetSourcePlayable() const
{
    Playable* source = m_Source.Resolve();
    return source != nullptr && !source->IsQueuedForDestruction() ? source : nullptr;
}

void PlayableOutput::DropDestroyedSource()
{
    if (GetSourcePlayable() == nullptr)
        SetSourcePlayable(nullptr);
}

bool PlayableOutput::IsDone() const
{
    const Playable* source = m_Source.Resolve();
    return source == nullptr || source->IsDone();
}

void PlayableOutput::ApplyChanges()
{
    if (!m_SourceChanged)
        return;
    OnOutputChanged();
    m_SourceChanged = false;
}

void PlayableOutput::Teardown()
{
    OnOutputDestroy();
    ReleasePlayableHandleNode(kPlayableHandleNodeOutput, m_HandleNode);
    m_HandleNode = nullptr;
    m_UserData.Release();
}

PlayableGraph::PlayableGraph()
{
    GetPlayableManager().AddGraph(this);
}

PlayableGraphHandle PlayableGraph::GetHandle()
{
    return PlayableHandleOf<PlayableGraphHandle>(m_HandleNode, kPlayableHandleNodeGraph, this);
}

PlayableGraph::~PlayableGraph()
{
    // Handles turn invalid before anything of the graph goes.
    ReleasePlayableHandleNode(kPlayableHandleNodeGraph, m_HandleNode);
    m_HandleNode = nullptr;
    m_Resolver.Release();
    GetPlayableManager().RemoveGraph(this);
    for (PlayableOutput* output : m_Outputs)
    {
        output->Teardown();
        delete output;
    }
    m_Outputs.clear();
    for (Playable* playable : m_Playables)
        playable->Cleanup();
    for (Playable* playable : m_Playables)
        DeletePlayable(playable);
    m_Playables.clear();
}

void PlayableGraph::AddPlayable(Playable* playable)
{
    if (playable->m_Graph != nullptr && playable->m_Graph != this)
    {
        std::vector<Playable*>& others = playable->m_Graph->m_Playables;
        others.erase(std::remove(others.begin(), others.end(), playable), others.end());
        playable->m_Graph->m_RootsDirty = true;
    }
    else if (playable->m_Graph == this)
        m_Playables.erase(std::remove(m_Playables.begin(), m_Playables.end(), playable), m_Playables.end());
    playable->m_Graph = this;
    m_Playables.push_back(playable);
    m_RootsDirty = true;
}

bool PlayableGraph::ContainsPlayable(const PlayableGraphHandle& graph, const PlayableHandle& playable)
{
    if (!graph.IsValid())
    {
        scripting::RaiseInvalidOperationException("This PlayableGraph is invalid. It may have been deleted.");
        return false;
    }
    if (!playable.IsValid())
    {
        scripting::RaiseInvalidOperationException("The playable passed as an argument is invalid. It may have been deleted.");
        return false;
    }
    return graph.Resolve()->ContainsPlayable(playable.Resolve());
}

void PlayableGraph::AddPlayableMadeByGraph(Playable* playable)
{
    playable->m_MadeByGraph = true;
    AddPlayable(playable);
}

Playable* PlayableGraph::CreatePlayable(ManagedClassPtr behaviourClass)
{
    void* memory = NewWithLabel(sizeof(Playable), kMemDirector, 16, __FILE__, __LINE__);
    Playable* playable = new (memory) Playable(kPlayableKindPlain);
    playable->m_MadeByGraph = true;
    AddPlayable(playable);
    if (behaviourClass != nullptr)
    {
        if (ManagedObjectPtr instance = scripting::CreateObjectLoggingException(behaviourClass))
        {
            playable->m_Instance.AcquireStrong(instance);
            playable->m_MethodCacheId = GetPlayableManager().GetScriptMethodCacheIndex(behaviourClass);
        }
    }
    if (!playable->IsNativeOnly())
        SetHasScriptPlayables();
    return playable;
}

void PlayableGraph::AddOutput(PlayableOutput* output)
{
    m_Outputs.push_back(output);
    OutputsChanged();
}

void PlayableGraph::OutputsChanged()
{
    if (m_ManagerList == 2)
        GetPlayableManager().SetScheduleChanged();
}

void PlayableGraph::QueueDestruction(Playable* playable)
{
    playable->DisconnectAllInputs();
    playable->DisconnectAllOutputs();
    playable->m_DestroyFlag = true;
    PlayableGraph* owner = playable->m_Graph != nullptr ? playable->m_Graph : this;
    owner->m_PendingDestruction.push_back(playable->GetHandle());
    owner->m_RootsDirty = true;
}

void PlayableGraph::DestroyPlayable(Playable* playable)
{
    if (playable == nullptr || playable->m_DestroyFlag)
        return;
    QueueDestruction(playable);
}

void PlayableGraph::DestroySubgraph(const PlayableHandle& handle)
{
    Playable* playable = handle.Resolve();
    if (playable == nullptr || playable->m_DestroyFlag)
        return;
    playable->DisconnectAllOutputs();
    QueueSubgraphDestruction(playable);
    m_RootsDirty = true;
}

void PlayableGraph::QueueSubgraphDestruction(Playable* playable)
{
    if (playable == nullptr || playable == ReservedPortPeer || playable->m_DestroyFlag)
        return;
    // Flagged before descending, so a cycle through the inputs ends here.
    playable->m_DestroyFlag = true;
    for (int32_t port = 0; port < playable->GetInputCount(); ++port)
        QueueSubgraphDestruction(playable->GetInput(port).peer);
    playable->DisconnectAllInputs();
    playable->DisconnectAllOutputs();
    PlayableGraph* owner = playable->m_Graph != nullptr ? playable->m_Graph : this;
    owner->m_PendingDestruction.push_back(playable->GetHandle());
    owner->m_RootsDirty = true;
}

void PlayableGraph::FreePlayable(Playable* playable)
{
    playable->Cleanup();
    m_Playables.erase(std::remove(m_Playables.begin(), m_Playables.end(), playable), m_Playables.end());
    DeletePlayable(playable);
}

void PlayableGraph::DeletePlayable(Playable* playable)
{
    if (playable->m_MadeByGraph)
        QuarnDelete(playable, kMemDirector);
    else
        delete playable;
}

void PlayableGraph::DestroyPendingPlayables()
{
    // A traversal of this graph may hold the queued playables: they wait for the end
    // of the evaluation (Evaluate and the frame's end free them).
    if (m_Evaluating || m_InEvaluate)
        return;
    for (PlayableOutput* output : m_Outputs)
        output->DropDestroyedSource();
    std::vector<PlayableHandle> pending;
    pending.swap(m_PendingDestruction);
    bool managedGone = false;
    for (const PlayableHandle& handle : pending)
    {
        if (Playable* playable = handle.Resolve())
        {
            managedGone = managedGone || !playable->IsNativeOnly();
            FreePlayable(playable);
        }
    }
    if (managedGone && !m_NativeOnly)
        RequestNativeOnlyRefresh();
    m_RootsDirty = true;
}

void PlayableGraph::DestroyOutput(PlayableOutput* output)
{
    auto found = std::find(m_Outputs.begin(), m_Outputs.end(), output);
    if (found == m_Outputs.end())
        return;
    output->Teardown();
    m_Outputs.erase(found);
    delete output;
    OutputsChanged();
}

void PlayableGraph::DestroyAllOutputs()
{
    std::vector<PlayableOutput*> outputs;
    outputs.swap(m_Outputs);
    OutputsChanged();
    for (PlayableOutput* output : outputs)
    {
        output->Teardown();
        delete output;
    }
}

void PlayableGraph::DestroyContents()
{
    const std::vector<Playable*> playables = m_Playables;
    for (Playable* playable : playables)
    {
        if (!playable->m_DestroyFlag)
            QueueDestruction(playable);
    }
    DestroyPendingPlayables();
    DestroyAllOutputs();
}

bool PlayableGraph::Connect(Playable* source, int32_t sourceOutputPort, Playable* destination, int32_t destinationInputPort, float weight)
{
    if (source == nullptr || destination == nullptr || sourceOutputPort < 0 || sourceOutputPort >= source->GetOutputCount() ||
        destinationInputPort < 0 || destinationInputPort >= destination->GetInputCount() ||
        destination->GetInput(destinationInputPort).peer != nullptr || source->GetOutput(sourceOutputPort).peer != nullptr)
        return false;
    if (!destination->ConnectInput(destinationInputPort, source, sourceOutputPort, weight))
        return false;
    if (!source->ConnectOutput(sourceOutputPort, destination, 1.0f))
    {
        destination->DisconnectInput(destinationInputPort);
        return false;
    }
    SetTopologyChanged();
    return true;
}

void PlayableGraph::Disconnect(Playable* destination, int32_t destinationInputPort)
{
    if (destination == nullptr || destinationInputPort < 0 || destinationInputPort >= destination->GetInputCount())
        return;
    if (destination->GetInput(destinationInputPort).peer != nullptr)
        destination->DisconnectInputBothSides(destinationInputPort);
}

PlayableOutput* PlayableGraph::GetOutput(int32_t index) const
{
    if (m_Outputs.empty())
        return nullptr;
    if (index <= 0)
        return m_Outputs.front();
    return size_t(index) < m_Outputs.size() ? m_Outputs[size_t(index)] : nullptr;
}

int32_t PlayableGraph::GetOutputCountByKind(int32_t kind) const
{
    int32_t count = 0;
    for (const PlayableOutput* output : m_Outputs)
        count += output->GetOutputKind() == kind ? 1 : 0;
    return count;
}

PlayableOutput* PlayableGraph::GetOutputByKind(int32_t kind, int32_t n) const
{
    if (n < 0)
        return nullptr;
    for (PlayableOutput* output : m_Outputs)
    {
        if (output->GetOutputKind() == kind && n-- == 0)
            return output;
    }
    return nullptr;
}

int32_t PlayableGraph::GetRootPlayableCount()
{
    if (m_RootsDirty)
    {
        m_RootPlayables.clear();
        for (Playable* playable : m_Playables)
        {
            if (playable->m_DestroyFlag)
                continue;
            bool connected = false;
            for (int32_t port = 0; port < playable->GetOutputCount() && !connected; ++port)
                connected = playable->GetOutput(port).peer != nullptr;
            if (!connected)
                m_RootPlayables.push_back(playable->GetHandle());
        }
        m_RootsDirty = false;
    }
    return int32_t(m_RootPlayables.size());
}

PlayableHandle PlayableGraph::GetRootPlayable(int32_t index)
{
    const int32_t count = GetRootPlayableCount();
    return index >= 0 && index < count ? m_RootPlayables[size_t(index)] : PlayableHandle::Null;
}

void PlayableGraph::SetTimeUpdateMode(int32_t mode)
{
    if (mode == kPlayableUpdateManual)
        GetPlayableManager().QueueGraphStop(GetHandle());
    m_TimeUpdateMode = mode;
}

bool PlayableGraph::IsPlaying() const
{
    return m_Playing && !GetPlayableManager().IsPaused();
}

void PlayableGraph::Play()
{
    if (m_Playing)
        return;
    if (m_NativeOnly)
    {
        for (const Playable* playable : m_Playables)
        {
            if (!playable->IsNativeOnly())
            {
                m_NativeOnly = false;
                break;
            }
        }
    }
    if (m_TimeUpdateMode != kPlayableUpdateManual)
        GetPlayableManager().QueueGraphStart(GetHandle());
    m_Playing = true;
}

void PlayableGraph::Stop()
{
    if (!m_Playing)
        return;
    GetPlayableManager().QueueGraphStop(GetHandle());
    m_Playing = false;
}

bool PlayableGraph::IsDone() const
{
    if (m_Outputs.empty())
        return false;
    for (const PlayableOutput* output : m_Outputs)
    {
        if (!output->IsDone())
            return false;
    }
    return true;
}

void PlayableGraph::SetUpdateStage(int32_t stage)
{
    if (!m_Playing && stage >= 0 && stage < kPlayableStageCount && stage != m_UpdateStage)
    {
        m_UpdateStage = stage;
        // Still listed as playing until a pending stop is applied.
        OutputsChanged();
    }
}

void PlayableGraph::EvaluateNextFrame()
{
    if (m_EvaluateNextFrame)
        return;
    if (IsWorldPlayingThisFrame() && IsPlaying())
        return;
    m_EvaluateNextFrame = true;
    GetPlayableManager().QueueEvaluateNextFrame(GetHandle());
}

void PlayableGraph::SetHasScriptPlayables()
{
    if (m_Playing && m_NativeOnly)
        GetPlayableManager().QueueGraphRescheduled(GetHandle());
    m_NativeOnly = false;
}

void PlayableGraph::RequestNativeOnlyRefresh()
{
    if (m_Playing)
        GetPlayableManager().QueueGraphNativeOnlyRefresh(GetHandle());
}

void PlayableGraph::RefreshNativeOnly()
{
    m_NativeOnly = true;
    for (const Playable* playable : m_Playables)
        m_NativeOnly = m_NativeOnly && playable->IsNativeOnly();
}

void PlayableGraph::SetResolver(ManagedObjectPtr resolver)
{
    m_Resolver.Release();
    if (resolver != nullptr)
        m_Resolver.AcquireStrong(resolver);
}

void PlayableGraph::SetPaused(bool paused)
{
    for (Playable* playable : m_Playables)
        playable->OnPlayablesPaused(paused);
}

namespace
{
    // The play state a playable acts on under a parent in the given state.
    int32_t CombinePlayState(int32_t parentState, const Playable* playable)
    {
        switch (parentState)
        {
            case kPlayablePaused:
                return playable->GetDelay() > 0.0 ? kPlayableDelayed : kPlayablePaused;
            case kPlayablePlaying:
                return playable->GetPlayState();
            default:
                return kPlayableDelayed;
        }
    }

}

bool PlayableGraph::VisitPrepare(Playable* playable, PlayableFrameData& frame, bool root)
{
    const int32_t type = frame.evaluationType;
    if (type == kPlayableEvaluationGraphStart || type == kPlayableEvaluationGraphStop || type == kPlayableEvaluationGraphDestroy)
    {
        // No time moves and no frame preparation; the inputs still hear of their states.
        playable->UpdatePlayState(frame);
        return true;
    }
    // A playable reached along several paths is prepared once per evaluation.
    if (playable->m_PreparedFrameId == frame.frameId)
        return false;
    playable->m_PreparedFrameId = frame.frameId;
    if (frame.parentPlayState == kPlayablePlaying && playable->m_Delay > 0.0)
    {
        const double left = playable->m_Delay - double(frame.effectiveParentSpeed) * frame.delta;
        if (left > 0.0)
        {
            playable->m_Delay = left;
            frame.delta = 0.0;
        }
        else
        {
            // The delay ran out in this step: the rest of the step is the playable's.
            playable->m_PlayState = kPlayablePlaying;
            playable->m_Delay = 0.0;
            frame.delta = frame.effectiveParentSpeed != 0.0f ? -left / double(frame.effectiveParentSpeed) : 0.0;
        }
        if (playable->m_Delay == 0.0)
            frame.effectivePlayState = frame.parentPlayState;
    }
    if (frame.parentPlayState == kPlayableDelayed || playable->m_Delay > 0.0)
    {
        playable->UpdatePlayState(frame);
        playable->PrepareData(frame);
    }
    else
    {
        if (frame.effectivePlayState == kPlayablePlaying)
        {
            playable->AdvanceTime(double(frame.effectiveSpeed) * frame.delta);
            if (root)
                frame.rootTime = playable->GetTime();
        }
        playable->UpdatePlayState(frame);
        if (frame.effectivePlayState == kPlayablePlaying)
            playable->PrepareFrame(frame);
    }
    return true;
}

void PlayableGraph::TraversePrepare(Playable* playable, PlayableFrameData& frame, bool root, bool& changed)
{
    if (playable == nullptr || playable == ReservedPortPeer)
        return;
    if (m_NativeOnlyPass && !playable->IsNativeOnly())
    {
        m_MetScriptPlayable = true;
        return;
    }
    if (root)
    {
        frame.effectiveWeight = frame.weight = 1.0f;
        frame.effectiveParentDelay = 0.0;
        frame.effectiveParentSpeed = 1.0f;
        frame.effectivePlayState = CombinePlayState(frame.effectivePlayState, playable);
        frame.effectiveSpeed = float(playable->m_Speed);
        frame.rootTime = playable->GetTime();
    }
    if (!VisitPrepare(playable, frame, root))
        return;
    if (playable->m_Changed)
    {
        changed = true;
        playable->m_Changed = false;
    }
    const float speed = frame.effectiveSpeed;
    const float weight = frame.effectiveWeight;
    const int32_t state = frame.effectivePlayState;
    const double pendingDelay = double(speed) * playable->m_Delay + frame.effectiveParentDelay;
    for (int32_t port = 0; port < playable->GetInputCount(); ++port)
    {
        const PortEntry input = playable->GetInput(port);
        Playable* source = input.peer;
        if (source == nullptr || source == ReservedPortPeer)
            continue;
        PlayableFrameData child = frame;
        child.effectiveWeight = weight * input.weight;
        child.weight = input.weight;
        child.effectiveParentDelay = pendingDelay;
        child.effectiveParentSpeed = speed;
        child.parentPlayState = state;
        child.effectivePlayState = CombinePlayState(state, source);
        child.effectiveSpeed = float(double(speed) * source->m_Speed);
        bool childChanged = false;
        TraversePrepare(source, child, false, childChanged);
        changed = changed || childChanged;
    }
}

void PlayableGraph::PrepareFrame(int32_t type, uint64_t dspClock, uint32_t sampleRate, int32_t nativeOnlyMode, double deltaTime)
{
    if (m_Evaluating)
    {
        LogMessage("A PlayableGraph is being directly or indirectly evaluated recursively.", 0, "", 0, 0x1, 0);
        return;
    }
    m_Evaluating = true;
    ++m_FrameId;
    m_LastDelta = deltaTime;
    PlayableFrameData frame;
    frame.frameId = m_FrameId;
    frame.dspClock = dspClock;
    frame.sampleRate = sampleRate;
    const bool paused = type == kPlayableEvaluationGraphStop || type == kPlayableEvaluationGraphDestroy;
    frame.effectivePlayState = paused ? kPlayablePaused : kPlayablePlaying;
    frame.delta = deltaTime;
    frame.evaluationType = type;
    if (m_Outputs.empty())
        LogMessage("PlayableGraph being evaluated with no outputs. Playables will not be updated", 0, "", 0, 0x200, 0);
    for (PlayableOutput* output : m_Outputs)
    {
        output->PrepareFrameHook(frame);
        Playable* source = output->GetSourcePlayable();
        if (source == nullptr)
            continue;
        bool changed = false;
        m_NativeOnlyPass = nativeOnlyMode != 0;
        m_MetScriptPlayable = false;
        // Each output's traversal starts from the same values.
        PlayableFrameData root = frame;
        TraversePrepare(source, root, true, changed);
        m_NativeOnlyPass = false;
        // A job never reaches managed code: the graph moves to the main thread.
        if (m_MetScriptPlayable)
            SetHasScriptPlayables();
        if (changed)
            output->m_SourceChanged = true;
    }
    m_TopologyChanged = false;
    m_Evaluating = false;
}

void PlayableGraph::ApplyOutputChanges()
{
    for (PlayableOutput* output : m_Outputs)
        output->ApplyChanges();
}

void PlayableGraph::CollectStageCallbacks(int32_t stage, std::vector<std::pair<PlayableStageCallback, std::vector<PlayableOutput*>>>& groups) const
{
    std::vector<PlayableStageCallbackEntry> entries;
    for (PlayableOutput* output : m_Outputs)
    {
        entries.clear();
        output->CollectStageCallbacks(entries);
        for (const PlayableStageCallbackEntry& entry : entries)
        {
            // A callback naming a stage outside 0 to 6 is never run.
            if (entry.stage != stage || entry.callback == nullptr)
                continue;
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == entry.callback; });
            if (group == groups.end())
                groups.push_back({entry.callback, {output}});
            else
                group->second.push_back(output);
        }
    }
}

void PlayableGraph::Evaluate(double deltaTime)
{
    if (m_Evaluating || m_InEvaluate)
    {
        LogMessage("A PlayableGraph is being directly or indirectly evaluated recursively.", 0, "", 0, 0x1, 0);
        return;
    }
    m_InEvaluate = true;
    PrepareFrame(kPlayableEvaluationEvaluate, 0, 0, 0, deltaTime);
    ApplyOutputChanges();
    for (int32_t stage = 0; stage < kPlayableStageCount; ++stage)
    {
        std::vector<std::pair<PlayableStageCallback, std::vector<PlayableOutput*>>> groups;
        CollectStageCallbacks(stage, groups);
        for (auto& group : groups)
            group.first(group.second);
    }
    m_InEvaluate = false;
    m_EvaluateNextFrame = false;
    DestroyPendingPlayables();
    ++m_FrameId;
}

PlayableManager& GetPlayableManager()
{
    static PlayableManager s_PlayableManager;
    if (GetPlayableManagerInterface() == nullptr)
        SetPlayableManagerInterface(&s_PlayableManager);
    return s_PlayableManager;
}

namespace
{
    // The engine's clean-up steps and a domain unload apply the commands still queued
    // and forget the behaviour classes' methods.
    void PlayablesCleanupCallback()
    {
        PlayableManager& manager = GetPlayableManager();
        manager.ProcessPendingCommandsIfIdle();
        manager.ClearScriptMethodCache();
    }

    void PlayablesResetAudioClocksCallback()
    {
        GetPlayableManager().ResetAudioClocks();
    }

    void RegisterOnce(CallbackRegistry::EventCallbacks& list, void (*callback)())
    {
        if (!list.IsRegistered(callback))
            list.Register(callback);
    }
}

PlayableManager::PlayableManager()
{
    InitializePlayableHandleNodes();
    GetPlayablePortPool().Initialize(1.0f);
    m_EvaluateNextFrame.reserve(10);
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    RegisterOnce(callbacks.engineCleanupStarted, PlayablesCleanupCallback);
    RegisterOnce(callbacks.engineObjectsDestroyed, PlayablesCleanupCallback);
    RegisterOnce(callbacks.engineCleanupFinished, PlayablesCleanupCallback);
    RegisterOnce(callbacks.beforeDomainUnload, PlayablesCleanupCallback);
    RegisterOnce(callbacks.audioConfigurationChanged, PlayablesResetAudioClocksCallback);
}

void PlayableManager::Shutdown()
{
    // Queued commands are dropped, their nodes freed.
    TakeQueuedCommands();
    std::vector<Command>().swap(m_Pending);
    for (std::vector<PlayableGraph*>* list : {&m_Playing, &m_Stopped})
    {
        for (PlayableGraph* graph : *list)
            graph->m_ManagerList = 0;
        std::vector<PlayableGraph*>().swap(*list);
    }
    for (int32_t stage = 0; stage < kPlayableStageCount; ++stage)
    {
        std::vector<PlayableGraph*>().swap(m_ScheduledJobs[stage]);
        std::vector<PlayableGraph*>().swap(m_ScheduledMainThread[stage]);
        m_StageCallbacks[stage].clear();
        m_StageCallbacks[stage].shrink_to_fit();
    }
    std::vector<PlayableStageCallbackEntry>().swap(m_CallbackEntries);
    std::vector<StagePreparation>().swap(m_StageJobs);
    std::vector<StagePreparation>().swap(m_StageMainThread);
    std::vector<PlayableGraphHandle>().swap(m_EvaluateNextFrame);
    m_ScheduleChanged = true;
    m_ScriptMethods.Clear();
    GetPlayablePortPool().Shutdown();
    ShutdownPlayableHandleNodes();
}

PlayableGraph* PlayableManager::CreateGraphObject()
{
    void* memory = NewWithLabel(sizeof(PlayableGraph), kMemDirector, 16, __FILE__, __LINE__);
    PlayableGraph* graph = new (memory) PlayableGraph();
    graph->m_MadeByManager = true;
    return graph;
}

void PlayableManager::AddGraph(PlayableGraph* graph)
{
    if (graph == nullptr || graph->m_ManagerList != 0)
        return;
    graph->m_ManagerList = 1;
    m_Stopped.push_back(graph);
}

void PlayableManager::Unlist(PlayableGraph* graph)
{
    if (graph->m_ManagerList == 2)
        m_ScheduleChanged = true;
    std::vector<PlayableGraph*>& list = graph->m_ManagerList == 2 ? m_Playing : m_Stopped;
    list.erase(std::remove(list.begin(), list.end(), graph), list.end());
    graph->m_ManagerList = 0;
}

void PlayableManager::RemoveGraph(PlayableGraph* graph)
{
    Unlist(graph);
    TakeQueuedCommands();
    m_Pending.erase(std::remove_if(m_Pending.begin(), m_Pending.end(), [graph](const Command& command) { return command.graph == graph; }),
        m_Pending.end());
    m_EvaluateNextFrame.erase(std::remove_if(m_EvaluateNextFrame.begin(), m_EvaluateNextFrame.end(),
                                  [graph](const PlayableGraphHandle& handle) { return handle.node == graph->m_HandleNode; }),
        m_EvaluateNextFrame.end());
}

namespace
{
    // The lock-free stack of queued commands; each node holds {graph, kind} and is
    // allocated under "TempJobAlloc", freed when taken.
    AtomicStack s_PlayableCommands;

    void PushPlayableCommand(PlayableGraph* graph, int32_t kind)
    {
        void* memory = MallocWithLabel(sizeof(AtomicNode), 16, kMemTempJobAlloc, 0, __FILE__, __LINE__);
        AtomicNode* node = new (memory) AtomicNode();
        node->SetPointer(0, graph);
        node->SetData(1, uint64_t(uint32_t(kind)));
        s_PlayableCommands.Push(node);
    }
}

void PlayableManager::Queue(const PlayableGraphHandle& handle, int32_t kind)
{
    if (PlayableGraph* graph = handle.Resolve())
        QueueGraph(graph, kind);
}

void PlayableManager::QueueGraph(PlayableGraph* graph, int32_t kind)
{
    PushPlayableCommand(graph, kind);
}

void PlayableManager::QueueGraphDestroy(const PlayableGraphHandle& handle)
{
    PlayableGraph* graph = handle.Resolve();
    if (graph == nullptr)
        return;
    graph->SetResolver(nullptr);
    // Every copy of the handle is invalid from here on; the graph lives until the command.
    handle.node->AdvanceVersion();
    handle.node->target = nullptr;
    QueueGraph(graph, kPlayableCommandDestroy);
}

void PlayableManager::TakeQueuedCommands()
{
    AtomicLink* link = s_PlayableCommands.PopAll();
    const size_t first = m_Pending.size();
    while (link != nullptr)
    {
        AtomicNode* node = static_cast<AtomicNode*>(link);
        link = link->Next();
        m_Pending.push_back({static_cast<PlayableGraph*>(node->GetPointer(0)), int32_t(node->GetData(1))});
        node->~AtomicNode();
        FreeWithLabel(node, kMemTempJobAlloc);
    }
    // The stack yields the newest first.
    std::reverse(m_Pending.begin() + std::ptrdiff_t(first), m_Pending.end());
}

size_t PlayableManager::GetPendingCommandCount()
{
    TakeQueuedCommands();
    return m_Pending.size();
}

void PlayableManager::ApplyCommand(const Command& command)
{
    PlayableGraph* graph = command.graph;
    graph->AdvanceFrameId();
    switch (command.kind)
    {
        case kPlayableCommandStart:
            Unlist(graph);
            graph->PrepareFrame(kPlayableEvaluationGraphStart, 0, 0, 0, 0.0);
            graph->m_ManagerList = 2;
            m_Playing.push_back(graph);
            m_ScheduleChanged = true;
            break;
        case kPlayableCommandStop:
            Unlist(graph);
            graph->PrepareFrame(kPlayableEvaluationGraphStop, 0, 0, 0, 0.0);
            graph->m_ManagerList = 1;
            m_Stopped.push_back(graph);
            break;
        case kPlayableCommandDestroy:
        {
            Unlist(graph);
            graph->PrepareFrame(kPlayableEvaluationGraphDestroy, 0, 0, 0, 0.0);
            graph->DestroyContents();
            // Later commands for the graph have nothing left to act on.
            TakeQueuedCommands();
            m_Pending.erase(std::remove_if(m_Pending.begin(), m_Pending.end(), [graph](const Command& c) { return c.graph == graph; }),
                m_Pending.end());
            if (graph->m_MadeByManager)
                QuarnDelete(graph, kMemDirector);
            else
                delete graph;
            break;
        }
        case kPlayableCommandRefreshNativeOnly:
        {
            const bool before = graph->m_NativeOnly;
            graph->RefreshNativeOnly();
            if (graph->m_NativeOnly != before)
                m_ScheduleChanged = true;
            break;
        }
        case kPlayableCommandHasScriptPlayables:
            graph->m_NativeOnly = false;
            m_ScheduleChanged = true;
            break;
        default:
            break;
    }
}

void PlayableManager::ProcessPendingCommands()
{
    m_ProcessingCommands = true;
    TakeQueuedCommands();
    for (int pass = 0; pass < 10 && !m_Pending.empty(); ++pass)
    {
        std::vector<Command> commands;
        commands.swap(m_Pending);
        for (size_t i = 0; i < commands.size(); ++i)
        {
            const Command command = commands[i];
            if (command.graph == nullptr)
                continue;
            ApplyCommand(command);
            if (command.kind == kPlayableCommandDestroy)
            {
                for (size_t k = i + 1; k < commands.size(); ++k)
                {
                    if (commands[k].graph == command.graph)
                        commands[k].graph = nullptr;
                }
            }
        }
        TakeQueuedCommands();
    }
    // Commands of a longer cascade stay in m_Pending for the next application.
    m_ProcessingCommands = false;
}

void PlayableManager::ProcessPendingCommandsIfIdle()
{
    if (!m_ProcessingCommands)
        ProcessPendingCommands();
}

void PlayableManager::QueueEvaluateNextFrame(const PlayableGraphHandle& graph)
{
    if (graph.IsValid())
        m_EvaluateNextFrame.push_back(graph);
}

void PlayableManager::EvaluateQueuedGraphs()
{
    // Evaluations may queue more: the length is read again each time.
    for (size_t i = 0; i < m_EvaluateNextFrame.size(); ++i)
    {
        PlayableGraph* graph = m_EvaluateNextFrame[i].Resolve();
        if (graph != nullptr && graph->m_EvaluateNextFrame)
            graph->Evaluate(0.0);
    }
    m_EvaluateNextFrame.clear();
    ProcessPendingCommandsIfIdle();
}

void PlayableManager::BeginFrame()
{
    GetPlayablePortPool().Refill();
    if (const TimeManager* time = GetTimeManagerPtr())
        m_FrameClock.Update(time->GetTimeScale(), time->GetActiveClock().m_DeltaTime, time->GetActiveClock().m_UnscaledDeltaTime, false,
            GetAudioModule());
    else
        m_FrameClock.Update(1.0f, 0.0f, 0.0f, false, GetAudioModule());
    for (PlayableGraph* graph : m_Playing)
    {
        if (graph->m_UpdateStage >= 2)
            graph->AdvanceFrameId();
    }
}

void PlayableManager::BeginFixedStep()
{
    // The unscaled delta is the frame's, not a fixed-step value.
    if (const TimeManager* time = GetTimeManagerPtr())
        m_FixedStepClock.Update(time->GetTimeScale(), time->GetFixedDeltaTime(), time->GetActiveClock().m_UnscaledDeltaTime, true, nullptr);
    else
        m_FixedStepClock.Update(1.0f, 0.0f, 0.0f, true, nullptr);
    for (PlayableGraph* graph : m_Playing)
    {
        if (graph->m_UpdateStage < 2)
            graph->AdvanceFrameId();
    }
}

void PlayableManager::RunStage(int32_t stage)
{
    RunStage(stage, stage < 2 ? m_FixedStepClock : m_FrameClock);
}

void PlayableManager::RunStage(int32_t stage, double deltaTime, uint64_t dspClock, uint32_t sampleRate)
{
    const double deltas[4] = {deltaTime, deltaTime, deltaTime, 0.0};
    const uint64_t positions[4] = {dspClock, dspClock, dspClock, dspClock};
    RunStageWith(stage, deltas, positions, sampleRate);
}

void PlayableManager::RunStage(int32_t stage, const PlayableFrameClock& clock)
{
    const double deltas[4] = {clock.DeltaFor(kPlayableUpdateDSPClock), clock.DeltaFor(kPlayableUpdateGameTime),
        clock.DeltaFor(kPlayableUpdateUnscaledGameTime), 0.0};
    // Audio-clock graphs read the audio position, the others the game position.
    const uint64_t positions[4] = {clock.audioSamplePosition, clock.gameSamplePosition, clock.gameSamplePosition, clock.gameSamplePosition};
    RunStageWith(stage, deltas, positions, clock.sampleRate);
}

void PlayableManager::PrepareScheduledGraphJob(void* userData, unsigned index)
{
    const StagePreparation& entry = static_cast<const StagePreparation*>(userData)[index];
    entry.graph->PrepareFrame(kPlayableEvaluationFrameUpdate, entry.position, entry.sampleRate, 1, entry.delta);
}

void PlayableManager::ScheduleGraph(PlayableGraph* graph)
{
    const int32_t stage = graph->m_UpdateStage;
    if (stage >= 0 && stage < kPlayableStageCount)
        (graph->m_NativeOnly ? m_ScheduledJobs[stage] : m_ScheduledMainThread[stage]).push_back(graph);
    for (PlayableOutput* output : graph->m_Outputs)
    {
        m_CallbackEntries.clear();
        output->CollectStageCallbacks(m_CallbackEntries);
        for (const PlayableStageCallbackEntry& entry : m_CallbackEntries)
        {
            // Stages outside 0 to 6 are never run.
            if (entry.stage < 0 || entry.stage >= kPlayableStageCount)
                continue;
            auto& groups = m_StageCallbacks[entry.stage];
            auto found = std::find_if(groups.begin(), groups.end(), [&entry](const auto& group) { return group.first == entry.callback; });
            if (found == groups.end())
            {
                groups.emplace_back(entry.callback, std::vector<PlayableOutput*>());
                found = groups.end() - 1;
            }
            found->second.push_back(output);
        }
    }
}

void PlayableManager::RebuildSchedule()
{
    for (int32_t stage = 0; stage < kPlayableStageCount; ++stage)
    {
        m_ScheduledJobs[stage].clear();
        m_ScheduledMainThread[stage].clear();
        for (auto& group : m_StageCallbacks[stage])
            group.second.clear();
    }
    for (PlayableGraph* graph : m_Playing)
        ScheduleGraph(graph);
    m_ScheduleChanged = false;
    ++m_ScheduleRebuilds;
}

void PlayableManager::RunStageWith(int32_t stage, const double (&deltas)[4], const uint64_t (&positions)[4], uint32_t sampleRate)
{
    if (stage < 0 || stage >= kPlayableStageCount)
        return;
    ProcessPendingCommandsIfIdle();
    if (m_ScheduleChanged)
        RebuildSchedule();
    // The graphs of the stage: native-only ones are prepared by jobs, one a graph, while
    // the main thread waits; the others on the main thread afterwards. Preparations and
    // callbacks may queue commands, which the next stage applies.
    const bool jobs = m_StageJobsEnabled && JobQueueExists();
    m_StageJobs.clear();
    m_StageMainThread.clear();
    auto preparation = [&](PlayableGraph* graph) {
        // Manual and unknown modes advance by 0 on the game position.
        const int32_t mode = graph->m_TimeUpdateMode >= 0 && graph->m_TimeUpdateMode < 4 ? graph->m_TimeUpdateMode : kPlayableUpdateManual;
        return StagePreparation{graph, positions[mode], m_Paused ? 0.0 : deltas[mode], sampleRate};
    };
    // A graph that gained managed code since the schedule was made waits for its
    // command on the main thread.
    for (PlayableGraph* graph : m_ScheduledJobs[stage])
        (jobs && graph->m_NativeOnly ? m_StageJobs : m_StageMainThread).push_back(preparation(graph));
    for (PlayableGraph* graph : m_ScheduledMainThread[stage])
        m_StageMainThread.push_back(preparation(graph));
    if (!m_StageJobs.empty())
    {
        JobWaitHandle fence;
        ScheduleJobParallelFor(fence, &PrepareScheduledGraphJob, m_StageJobs.data(), uint32_t(m_StageJobs.size()), nullptr);
        WaitForJobs(fence);
    }
    for (const StagePreparation& entry : m_StageMainThread)
        entry.graph->PrepareFrame(kPlayableEvaluationFrameUpdate, entry.position, entry.sampleRate, 0, entry.delta);
    for (const StagePreparation& entry : m_StageJobs)
        entry.graph->ApplyOutputChanges();
    for (const StagePreparation& entry : m_StageMainThread)
        entry.graph->ApplyOutputChanges();
    // Managed preparations may have added or destroyed outputs.
    if (m_ScheduleChanged)
        RebuildSchedule();
    for (auto& group : m_StageCallbacks[stage])
    {
        if (!group.second.empty())
            group.first(group.second);
    }
}

void PlayableManager::FinishFrame()
{
    const std::vector<PlayableGraph*> playing = m_Playing;
    for (PlayableGraph* graph : playing)
        graph->FinishFrame();
    ProcessPendingCommandsIfIdle();
}

void PlayableManager::ResetAudioClocks()
{
    m_FrameClock.ResetAudioClock();
    m_FixedStepClock.ResetAudioClock();
}

void PlayableManager::SetPaused(bool paused)
{
    if (paused == m_Paused)
        return;
    m_Paused = paused;
    for (PlayableGraph* graph : m_Playing)
        graph->SetPaused(paused);
    if (!paused)
        ResetAudioClocks();
}

namespace
{
    // Adds whole samples to the position and the rest to the fraction, carrying a
    // fraction that passes 1.
    void PlayableClockAdvance(uint64_t& position, double& fraction, double samples)
    {
        const double whole = std::floor(samples);
        position += uint64_t(whole);
        fraction += samples - whole;
        if (fraction > 1.0)
        {
            position += 1;
            fraction -= std::floor(fraction);
        }
    }
}

void PlayableFrameClock::Update(float scale, float delta, float unscaledDelta, bool fixedStep, AudioModuleInterface* audio)
{
    timeScale = scale;
    deltaTime = delta;
    unscaledDeltaTime = unscaledDelta;
    if (fixedStep)
        return;
    if (audio == nullptr)
    {
        audioDeltaTime = 0.0f;
        audioSamplePosition = gameSamplePosition = lastAudioClock = 0;
        audioSampleFraction = drift = gameSampleFraction = 0.0;
        sampleRate = bufferSize = 0;
        return;
    }
    if (sampleRate == 0)
        sampleRate = uint32_t(std::max(audio->GetOutputSampleRate(), 0));
    if (bufferSize == 0)
        bufferSize = audio->GetDSPBufferSize();
    const uint64_t now = audio->GetDSPClock();
    if (lastAudioClock == 0)
        lastAudioClock = now;
    double samples = double(sampleRate) * double(unscaledDeltaTime);
    PlayableClockAdvance(gameSamplePosition, gameSampleFraction, samples);
    // A stall of more than two blocks jumps to the audio clock instead of catching up.
    const uint64_t gap = gameSamplePosition > now ? gameSamplePosition - now : now - gameSamplePosition;
    if (gap > 2 * uint64_t(bufferSize))
    {
        gameSamplePosition = now;
        gameSampleFraction = 0.0;
    }
    if (audioSamplePosition == 0)
    {
        audioSampleFraction = 0.0;
        drift = 0.0;
        audioSamplePosition = now;
        samples = 0.0;
    }
    if (now != lastAudioClock)
        drift = 0.5 * double(int32_t(uint32_t(now - audioSamplePosition))) + 0.5 * drift;
    const double correction = std::fabs(drift) > double(bufferSize / 2) ? drift * double(unscaledDeltaTime) * 0.5 : 0.0;
    const double advance = std::max(0.0, samples + correction);
    PlayableClockAdvance(audioSamplePosition, audioSampleFraction, advance);
    lastAudioClock = now;
    // An output still at rate 0 (no device) would divide by zero.
    audioDeltaTime = sampleRate != 0 ? float(advance / double(sampleRate)) : 0.0f;
}

void PlayableFrameClock::ResetAudioClock()
{
    audioDeltaTime = 0.0f;
    audioSamplePosition = gameSamplePosition = lastAudioClock = 0;
    audioSampleFraction = drift = gameSampleFraction = 0.0;
    sampleRate = bufferSize = 0;
}

double PlayableFrameClock::DeltaFor(int32_t updateMode) const
{
    switch (updateMode)
    {
        case kPlayableUpdateDSPClock: return double(audioDeltaTime);
        case kPlayableUpdateGameTime: return double(deltaTime);
        case kPlayableUpdateUnscaledGameTime: return double(unscaledDeltaTime);
        default: return 0.0;
    }
}

namespace
{
    void RunPlayablesStageWhileWorldPlays(int32_t stage)
    {
        if (IsWorldPlayingThisFrame())
            GetPlayableManager().RunStage(stage);
    }
}

void PlayablesBeginFrameStage()
{
    GetPlayableManager().BeginFrame();
}

void PlayablesBeginFixedStepStage()
{
    GetPlayableManager().BeginFixedStep();
}

void PlayablesUpdateStage0() { RunPlayablesStageWhileWorldPlays(0); }
void PlayablesUpdateStage1() { RunPlayablesStageWhileWorldPlays(1); }
void PlayablesUpdateStage2() { RunPlayablesStageWhileWorldPlays(2); }
void PlayablesUpdateStage3() { RunPlayablesStageWhileWorldPlays(3); }
void PlayablesUpdateStage4() { RunPlayablesStageWhileWorldPlays(4); }

void PlayablesUpdateStage5()
{
    RunPlayablesStageWhileWorldPlays(5);
    GetPlayableManager().FinishFrame();
}

void PlayablesUpdateStage6()
{
    if (!IsGraphicsEnabled())
        return;
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr || !device->IsValidState())
        return;
    GetPlayableManager().RunStage(6);
}

void PlayablesEvaluateNextFrameStage()
{
    GetPlayableManager().EvaluateQueuedGraphs();
}

namespace
{
    constexpr PlayerLoopFunction kPlayablesStageFunctions[kPlayableStageCount] = {PlayablesUpdateStage0, PlayablesUpdateStage1,
        PlayablesUpdateStage2, PlayablesUpdateStage3, PlayablesUpdateStage4, PlayablesUpdateStage5, PlayablesUpdateStage6};

    void SetPlayablesEntry(int32_t entry, PlayerLoopFunction function, bool set)
    {
        if (set)
            PlayerLoopTable[entry] = function;
        else if (PlayerLoopTable[entry] == function)
            PlayerLoopTable[entry] = nullptr;
    }

    void SetPlayablesEntries(bool set)
    {
        SetPlayablesEntry(kPlayerLoopPlayablesBeginFrame, PlayablesBeginFrameStage, set);
        SetPlayablesEntry(kPlayerLoopPlayablesBeginFixedStep, PlayablesBeginFixedStepStage, set);
        for (int32_t stage = 0; stage < kPlayableStageCount; ++stage)
            SetPlayablesEntry(kPlayerLoopPlayablesStages[stage], kPlayablesStageFunctions[stage], set);
        SetPlayablesEntry(kPlayerLoopPlayablesEvaluateNextFrame, PlayablesEvaluateNextFrameStage, set);
    }
}

void RegisterPlayablesPlayerLoopStages()
{
    SetPlayablesEntries(true);
}

void ClearPlayablesPlayerLoopStages()
{
    SetPlayablesEntries(false);
}

namespace
{
    // The manager is made at runtime initialisation and fills its player-loop entries.
    void InitializePlayables(void*)
    {
        GetPlayableManager();
        RegisterPlayablesPlayerLoopStages();
    }

    void CleanupPlayables(void*)
    {
        ClearPlayablesPlayerLoopStages();
        GetPlayableManager().Shutdown();
    }

    RegisterRuntimeInitializeAndCleanup s_PlayablesInitializeAndCleanup(InitializePlayables, CleanupPlayables, 0);
}
