#include "Modules/director/Playable.h"

#include "Modules/director/Playable_local.h"
#include "Modules/director/PlayablePortPool.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <new>

PlayableGraph::PlayableGraph()
{
    GetPlayableManager().AddGraph(this);
}

PlayableGraphHandle PlayableGraph::GetHandle()
{
    return PlayableLocal::PlayableHandleOf<PlayableGraphHandle>(m_HandleNode, kPlayableHandleNodeGraph, this);
}

PlayableGraph::~PlayableGraph()
{
    // Handles turn invalid before anything of the graph goes.
    ReleasePlayableHandleNode(kPlayableHandleNodeGraph, m_HandleNode);
    m_HandleNode = nullptr;
    m_Resolver.Release();
    // A graph outliving the manager (freed after the runtime's clean-up) is on no list.
    if (PlayableManager* manager = GetPlayableManagerIfExists())
        manager->RemoveGraph(this);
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
    // Destructions the callbacks below ask for land in the emptied array and wait
    // for the next call.
    dynamic_array<PlayableHandle> pending(kMemTempAlloc);
    pending.assign(m_PendingDestruction.begin(), m_PendingDestruction.end());
    m_PendingDestruction.Deallocate();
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
    // A preparation under way goes on with the output that followed this one.
    if (size_t(found - m_Outputs.begin()) < m_NextOutput)
        --m_NextOutput;
    m_Outputs.erase(found);
    delete output;
    OutputsChanged();
}

void PlayableGraph::DestroyAllOutputs()
{
    // The list's own storage is taken over: collecting the outputs allocates nothing.
    std::vector<PlayableOutput*> outputs;
    outputs.swap(m_Outputs);
    m_NextOutput = 0;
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
    if (!source->ConnectOutput(sourceOutputPort, destination))
    {
        destination->DisconnectInput(destinationInputPort);
        return false;
    }
    destination->SetInputWeight(destinationInputPort, weight);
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

int32_t PlayableGraph::GetOutputCountByType(ManagedObjectPtr type) const
{
    int32_t count = 0;
    for (const PlayableOutput* output : m_Outputs)
        count += type != nullptr && output->GetOutputType() == type ? 1 : 0;
    return count;
}

PlayableOutput* PlayableGraph::GetOutputByType(ManagedObjectPtr type, int32_t n) const
{
    if (type == nullptr || n < 0)
        return nullptr;
    for (PlayableOutput* output : m_Outputs)
    {
        if (output->GetOutputType() == type && n-- == 0)
            return output;
    }
    return nullptr;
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

void PlayableGraph::RebuildRootPlayables()
{
    m_RootPlayables.Deallocate();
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

void PlayableGraph::UpdateRootPlayables()
{
    if (m_RootsDirty)
        RebuildRootPlayables();
}

int32_t PlayableGraph::GetRootPlayableCount()
{
    UpdateRootPlayables();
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
    // A stage outside 0 to 6 is stored too: no stage runs the graph then.
    if (!m_Playing && stage != m_UpdateStage)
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

inline bool PlayableGraph::HasPlayStateToReport(const Playable* playable, int32_t evaluationType, int32_t effectivePlayState)
{
    return evaluationType != kPlayableEvaluationFrameUpdate || effectivePlayState != playable->m_LastEffectivePlayState;
}

PlayableFrameData PlayableGraph::MakeFrameRecord(const PlayableFrameData& pass, const PreparePath& path, double delta, int32_t state)
{
    PlayableFrameData record = pass;
    record.delta = delta;
    record.effectiveWeight = path.effectiveWeight;
    record.weight = path.weight;
    record.effectiveParentDelay = path.effectiveParentDelay;
    record.effectiveParentSpeed = path.effectiveParentSpeed;
    record.parentPlayState = path.parentPlayState;
    record.effectiveSpeed = path.effectiveSpeed;
    record.effectivePlayState = state;
    return record;
}

inline bool PlayableGraph::PlayPreparePass(Playable* playable, PlayableFrameData& pass, const PreparePath& path, double& delta, int32_t& state, bool root)
{
    const int32_t type = pass.evaluationType;
    if (type == kPlayableEvaluationGraphStart || type == kPlayableEvaluationGraphStop || type == kPlayableEvaluationGraphDestroy)
    {
        // No time moves and no frame preparation; the inputs still hear of their states.
        CallPreparePasses(playable, pass, path, delta, state, kPrepareNone, true);
        return true;
    }
    // A playable reached along several paths is prepared once per evaluation.
    if (playable->m_PreparedFrameId == pass.frameId)
        return false;
    playable->m_PreparedFrameId = pass.frameId;
    if (path.parentPlayState == kPlayablePlaying && playable->m_Delay > 0.0)
    {
        const double left = playable->m_Delay - double(path.effectiveParentSpeed) * delta;
        if (left > 0.0)
        {
            playable->m_Delay = left;
            delta = 0.0;
        }
        else
        {
            // The delay ran out in this step: the rest of the step is the playable's.
            playable->m_PlayState = kPlayablePlaying;
            playable->m_Delay = 0.0;
            delta = path.effectiveParentSpeed != 0.0f ? -left / double(path.effectiveParentSpeed) : 0.0;
        }
        if (playable->m_Delay == 0.0)
            state = path.parentPlayState;
    }
    // A playable of the class Playable itself runs the base passes without dispatch:
    // they do nothing more than move its time unless it carries a behaviour.
    const bool base = playable->HasBasePasses();
    const bool calls = !base || playable->m_MethodCacheId != 0;
    const bool delayed = path.parentPlayState == kPlayableDelayed || playable->m_Delay > 0.0;
    const bool playing = !delayed && state == kPlayablePlaying;
    if (playing)
    {
        const double step = double(path.effectiveSpeed) * delta;
        if (base)
            playable->AdvanceTimeBase(step);
        else
            playable->AdvanceTime(step);
        if (root)
            pass.rootTime = base ? playable->m_Time : playable->GetTime();
    }
    const bool report = HasPlayStateToReport(playable, type, state);
    const int32_t prepare = !calls ? kPrepareNone : delayed ? kPrepareData : playing ? kPrepareFrame : kPrepareNone;
    if (report || prepare != kPrepareNone)
        CallPreparePasses(playable, pass, path, delta, state, prepare, report);
    return true;
}

void PlayableGraph::CallPreparePasses(
    Playable* playable, const PlayableFrameData& pass, const PreparePath& path, double delta, int32_t state, int32_t prepare, bool report)
{
    const PlayableFrameData record = MakeFrameRecord(pass, path, delta, state);
    if (report)
        playable->UpdatePlayState(record);
    // The base forms are asked for only with a behaviour, whose calls they make.
    const bool base = playable->HasBasePasses();
    if (prepare == kPrepareData)
    {
        if (!base)
            playable->PrepareData(record);
        else
            playable->Playable::PrepareData(record);
    }
    else if (prepare == kPrepareFrame)
    {
        if (!base)
            playable->PrepareFrame(record);
        else
            playable->Playable::PrepareFrame(record);
    }
}

bool PlayableGraph::TraverseInputs(Playable* playable, PlayableFrameData& pass, const PreparePath& path, bool root)
{
    if (playable == nullptr || playable == ReservedPortPeer)
        return false;
    // Off the main thread, an output's traversal ends at its first playable that needs
    // managed code: nothing after it is visited, its native siblings included.
    if (m_NativeOnlyPass && (m_MetScriptPlayable || !playable->IsNativeOnly()))
    {
        m_MetScriptPlayable = true;
        return false;
    }
    double delta = path.delta;
    int32_t state = path.effectivePlayState;
    if (!PlayPreparePass(playable, pass, path, delta, state, root))
        return false;
    bool changed = false;
    // Start, stop and destroy passes leave a connection change for the next pass that
    // moves time to report.
    const bool reports = pass.evaluationType == kPlayableEvaluationFrameUpdate || pass.evaluationType == kPlayableEvaluationEvaluate;
    if (reports && playable->m_Changed)
    {
        changed = true;
        playable->m_Changed = false;
    }
    const float speed = path.effectiveSpeed;
    const float weight = path.effectiveWeight;
    const double pendingDelay = double(speed) * playable->m_Delay + path.effectiveParentDelay;
    // The port node is read again for every input: a behaviour called below may
    // change this playable's ports.
    for (int32_t port = 0; port < playable->GetInputCount(); ++port)
    {
        const PortEntry input = playable->GetInput(port);
        Playable* source = input.peer;
        if (source == nullptr || source == ReservedPortPeer)
            continue;
        PreparePath child;
        child.delta = delta;
        child.effectiveParentDelay = pendingDelay;
        child.effectiveWeight = weight * input.weight;
        child.weight = input.weight;
        child.effectiveParentSpeed = speed;
        child.effectiveSpeed = float(double(speed) * source->m_Speed);
        child.parentPlayState = state;
        child.effectivePlayState = PlayableLocal::CombinePlayState(state, source);
        if (TraverseInputs(source, pass, child, false))
            changed = true;
    }
    return changed;
}

void PlayableGraph::PrepareFrame(int32_t type, uint64_t dspClock, uint32_t sampleRate, int32_t nativeOnlyMode, double deltaTime)
{
    if (m_Evaluating)
    {
        LogMessage("A PlayableGraph is being directly or indirectly evaluated recursively.", 0, "", 0, 0x1, 0);
        return;
    }
    m_Evaluating = true;
    // Commands, the frame's and fixed step's bookkeeping and Evaluate open a new frame id
    // before they prepare. A frame or manual pass that nothing opened one for since the
    // last such pass (a stage run by hand) opens its own, so its playables are visited
    // again. Start, stop and destroy passes visit without recording it: the frame pass
    // that follows a start command runs at the command's id.
    if (type == kPlayableEvaluationFrameUpdate || type == kPlayableEvaluationEvaluate)
    {
        if (m_FrameId == m_LastPassFrameId)
            ++m_FrameId;
        m_LastPassFrameId = m_FrameId;
    }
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
    // Managed callbacks of the pass may make or destroy outputs of this graph: the pass
    // walks the list by position (DestroyOutput keeps the position on the next output),
    // so outputs made meanwhile are prepared at the end and destroyed ones not at all.
    m_NextOutput = 0;
    while (m_NextOutput < m_Outputs.size())
    {
        PlayableOutput* output = m_Outputs[m_NextOutput++];
        output->PrepareFrameHook(frame);
        Playable* source = output->GetSourcePlayable();
        if (source == nullptr)
            continue;
        m_NativeOnlyPass = nativeOnlyMode != 0;
        m_MetScriptPlayable = false;
        // Each output's traversal starts from the same values.
        PlayableFrameData pass = frame;
        pass.rootTime = source->GetTime();
        // The root's path: full weight, no delay or speed above it.
        const PreparePath path{frame.delta, 0.0, 1.0f, 1.0f, 1.0f, float(source->m_Speed), frame.parentPlayState,
            PlayableLocal::CombinePlayState(frame.effectivePlayState, source)};
        const bool changed = TraverseInputs(source, pass, path, true);
        m_NativeOnlyPass = false;
        // A job never reaches managed code: the graph moves to the main thread.
        if (m_MetScriptPlayable)
            SetHasScriptPlayables();
        // Unless the output itself went during its traversal.
        if (changed && m_NextOutput > 0 && m_Outputs[m_NextOutput - 1] == output)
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

void PlayableGraph::CollectStageCallbacks(int32_t stage, std::vector<OutputStageCallback>& groups) const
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
            auto group = std::find_if(groups.begin(), groups.end(), [&](const OutputStageCallback& g) { return g.callback == entry.callback; });
            if (group == groups.end())
            {
                groups.emplace_back();
                group = groups.end() - 1;
                group->callback = entry.callback;
            }
            group->outputs.push_back(output);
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
    ++m_FrameId;
    PrepareFrame(kPlayableEvaluationEvaluate, 0, 0, 0, deltaTime);
    ApplyOutputChanges();
    // Each stage's callbacks are collected just before it runs: an output an earlier
    // stage's callback made is served in the later stages, and one it destroyed is
    // never handed on freed. The lists are standard vectors (default label), the type
    // the stage callbacks take.
    for (int32_t stage = 0; stage < kPlayableStageCount; ++stage)
    {
        std::vector<OutputStageCallback> groups;
        CollectStageCallbacks(stage, groups);
        for (OutputStageCallback& group : groups)
            group.callback(group.outputs);
    }
    m_InEvaluate = false;
    m_EvaluateNextFrame = false;
    DestroyPendingPlayables();
    ++m_FrameId;
}
