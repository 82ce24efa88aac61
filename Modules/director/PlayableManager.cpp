/*
 * Owns the playable graphs' life cycle and drives them through the player loop. Requests to start,
 * stop or destroy a graph are pushed on a lock-free stack, moved in order to m_Pending and applied
 * at set points, chiefly before a stage runs. Applied commands move graphs between the stopped and
 * playing lists and mark the schedule changed, and the next stage then rebuilds its per-stage
 * lists of graphs and output callbacks. Two clocks, one for fixed steps and one for frames, must
 * be updated by BeginFixedStep or BeginFrame before the stages that read them.
 */
#include "Modules/director/Playable.h"

#include "Modules/director/PlayablePortPool.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
    // Where the one manager lives between the runtime's initialisation and its clean-up,
    // and how it is made.
    struct PlayableManagerHolder
    {
        PlayableManager* instance;
        MemoryLabel label;
        size_t alignment;
    };
    PlayableManagerHolder s_PlayableManagerHolder{nullptr, kMemDirector, 16};

    // The instance stays null until the constructor returns, so nothing the constructor calls may
    // go through GetPlayableManager, which would start making a second manager.
    void CreatePlayableManager(PlayableManagerHolder& holder)
    {
        if (holder.instance != nullptr)
            return;
        void* memory = MallocWithLabel(sizeof(PlayableManager), holder.alignment, holder.label, 0, __FILE__, __LINE__);
        holder.instance = new (memory) PlayableManager();
        // An interface somebody else installed is kept, and DestroyPlayableManager likewise clears
        // the interface only when it still points to this manager.
        if (GetPlayableManagerInterface() == nullptr)
            SetPlayableManagerInterface(holder.instance);
    }

    void DestroyPlayableManager(PlayableManagerHolder& holder)
    {
        if (holder.instance == nullptr)
            return;
        if (GetPlayableManagerInterface() == holder.instance)
            SetPlayableManagerInterface(nullptr);
        QuarnDelete(holder.instance, holder.label);
        holder.instance = nullptr;
    }
}

PlayableManager& GetPlayableManager()
{
    // The runtime's initialisation makes the manager; a graph made outside that span
    // (before it, or after the clean-up) makes one the same way, which the next
    // clean-up destroys.
    CreatePlayableManager(s_PlayableManagerHolder);
    return *s_PlayableManagerHolder.instance;
}

PlayableManager* GetPlayableManagerIfExists()
{
    return s_PlayableManagerHolder.instance;
}

namespace
{
    // The engine's clean-up steps and a domain unload apply the commands still queued
    // and forget the behaviour classes' methods. The callbacks stay registered after the
    // manager went and then do nothing.
    void PlayablesCleanupCallback()
    {
        if (PlayableManager* manager = GetPlayableManagerIfExists())
        {
            manager->ProcessPendingCommandsIfIdle();
            manager->ClearScriptMethodCache();
        }
    }

    void PlayablesResetAudioClocksCallback()
    {
        if (PlayableManager* manager = GetPlayableManagerIfExists())
            manager->ResetAudioClocks();
    }

    void RegisterOnce(CallbackRegistry::EventCallbacks& list, void (*callback)())
    {
        // The callbacks outlive a manager, so a second manager made after a clean-up would
        // otherwise register them twice.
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

PlayableManager::~PlayableManager()
{
    Shutdown();
}

void PlayableManager::Shutdown()
{
    // Queued commands are dropped, their nodes freed.
    TakeQueuedCommands();
    std::vector<Command>().swap(m_Pending);
    for (std::vector<PlayableGraph*>* list : {&m_Playing, &m_Stopped})
    {
        // 0 means on no list, 1 stopped and 2 playing. Clearing it lets a graph that outlives the
        // shutdown be added again, since AddGraph ignores graphs with a non-zero value.
        for (PlayableGraph* graph : *list)
            graph->m_ManagerList = 0;
        std::vector<PlayableGraph*>().swap(*list);
    }
    for (int32_t stage = 0; stage < kPlayableStageCount; ++stage)
    {
        dynamic_array<PlayableGraph*>().swap(m_ScheduledJobs[stage]);
        dynamic_array<PlayableGraph*>().swap(m_ScheduledMainThread[stage]);
        std::vector<OutputStageCallback>().swap(m_StageCallbacks[stage]);
    }
    std::vector<PlayableStageCallbackEntry>().swap(m_CallbackEntries);
    dynamic_array<StagePreparation>().swap(m_StageJobs);
    dynamic_array<StagePreparation>().swap(m_StageMainThread);
    dynamic_array<PlayableGraphHandle>().swap(m_EvaluateNextFrame);
    // With the schedule emptied, the flag makes the next stage rebuild it before use.
    m_ScheduleChanged = true;
    m_ScriptMethods.Clear();
    GetPlayablePortPool().Shutdown();
    ShutdownPlayableHandleNodes();
}

PlayableGraph* PlayableManager::CreateGraphObject()
{
    void* memory = NewWithLabel(sizeof(PlayableGraph), kMemDirector, 16, __FILE__, __LINE__);
    PlayableGraph* graph = new (memory) PlayableGraph();
    // Remembered because the destroy command must free the memory the way it was obtained: a
    // labelled delete for graphs made here, plain delete for others. The graph is on no list until
    // AddGraph.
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
    // Only playing graphs are scheduled, so taking out a stopped one leaves the schedule valid.
    if (graph->m_ManagerList == 2)
        m_ScheduleChanged = true;
    // A graph on no list falls to m_Stopped, where the search finds nothing, so unlisting twice
    // does no harm. The erase keeps the order of the other graphs, which is also their order in
    // the schedule.
    std::vector<PlayableGraph*>& list = graph->m_ManagerList == 2 ? m_Playing : m_Stopped;
    list.erase(std::remove(list.begin(), list.end(), graph), list.end());
    graph->m_ManagerList = 0;
}

void PlayableManager::RemoveGraph(PlayableGraph* graph)
{
    Unlist(graph);
    // Commands still on the stack must reach m_Pending first, or the erase would miss them and
    // they would later be applied to a graph that has left the manager.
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
        // The cast through uint32_t keeps a negative kind from spreading its sign over the upper
        // half of the word; TakeQueuedCommands narrows the value back to int32_t.
        node->SetData(1, uint64_t(uint32_t(kind)));
        s_PlayableCommands.Push(node);
    }
}

void PlayableManager::Queue(const PlayableGraphHandle& handle, int32_t kind)
{
    // A stale or null handle is dropped silently, so a late start or stop of a destroyed graph
    // does nothing.
    if (PlayableGraph* graph = handle.Resolve())
        QueueGraph(graph, kind);
}

void PlayableManager::QueueGraph(PlayableGraph* graph, int32_t kind)
{
    PushPlayableCommand(graph, kind);
}

void PlayableManager::QueueGraphDestroy(const PlayableGraphHandle& handle)
{
    // The handle is resolved before its version moves on, and the command carries the bare graph
    // pointer because no handle can reach the graph afterwards. A second destroy through the same
    // handle resolves to null and is ignored, so the graph is queued for destruction once.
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
    // Marks where the new commands start, so that the reversal leaves the older ones alone. With X
    // already pending and A, B, C pushed in that order, the list becomes X, C, B, A and then X, A,
    // B, C.
    const size_t first = m_Pending.size();
    while (link != nullptr)
    {
        AtomicNode* node = static_cast<AtomicNode*>(link);
        // The next link is fetched while the node still exists; the node is freed further down.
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
    // The stack itself has no count here, so its commands are moved to m_Pending first. Commands
    // that ProcessPendingCommands has already taken into its own batch are not included.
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
            // Taking the graph off its list first keeps it from being listed twice: starting A
            // while A and B play gives B, A. The graph is on no list while PrepareFrame runs.
            Unlist(graph);
            graph->PrepareFrame(kPlayableEvaluationGraphStart, 0, 0, 0, 0.0);
            graph->m_ManagerList = 2;
            m_Playing.push_back(graph);
            // Needed here because Unlist marks the schedule only for a graph that was already
            // playing. The stop case needs no such line: Unlist covers a playing graph, and a
            // stopped one was not scheduled.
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
            // The graph leaves its list and the schedule is marked before the memory goes, so the
            // next stage rebuilds without the freed pointer.
            Unlist(graph);
            graph->PrepareFrame(kPlayableEvaluationGraphDestroy, 0, 0, 0, 0.0);
            graph->DestroyContents();
            // Later commands for the graph have nothing left to act on.
            TakeQueuedCommands();
            // This covers commands queued while the graph was being torn down. Those in the batch
            // now being applied are out of reach here and are blanked by ProcessPendingCommands.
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
            // A rebuild is asked for only when the graph really moves between the job list and the
            // main-thread list.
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
    // Keeps ProcessPendingCommandsIfIdle from starting a nested run when applying a command leads
    // back to it.
    m_ProcessingCommands = true;
    TakeQueuedCommands();
    // Applying commands can queue more, so each pass takes what the one before it left. The limit
    // of 10 stops graphs that keep queueing commands from holding the frame for ever.
    for (int pass = 0; pass < 10 && !m_Pending.empty(); ++pass)
    {
        std::vector<Command> commands;
        // The swap leaves m_Pending free to grow during the pass without disturbing the vector
        // being walked.
        commands.swap(m_Pending);
        for (size_t i = 0; i < commands.size(); ++i)
        {
            // A copy, so that the kind and the graph pointer can still be compared after
            // ApplyCommand has freed the graph.
            const Command command = commands[i];
            if (command.graph == nullptr)
                continue;
            ApplyCommand(command);
            if (command.kind == kPlayableCommandDestroy)
            {
                // In a batch of start G, destroy G, stop G, the stop is blanked here and skipped
                // by the null test above; otherwise it would reach a freed graph.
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
    // Nothing filters duplicates: a graph queued twice has two entries, and its own flag is tested
    // again for each one when the queue is evaluated.
    if (graph.IsValid())
        m_EvaluateNextFrame.push_back(graph);
}

void PlayableManager::EvaluateQueuedGraphs()
{
    // Evaluations may queue more: the length is read again each time.
    for (size_t i = 0; i < m_EvaluateNextFrame.size(); ++i)
    {
        // Resolved only now, so a graph destroyed since it was queued gives null and is passed
        // over. Indexing, unlike an iterator, stays valid when an evaluation grows the array.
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
    // Graphs of stages 2 and up get a new frame id once a frame. Those of stages 0 and 1 get
    // theirs in BeginFixedStep, once for each fixed step, the same split RunStage uses to pick the
    // clock.
    for (PlayableGraph* graph : m_Playing)
    {
        if (graph->m_UpdateStage >= 2)
            graph->AdvanceFrameId();
    }
}

void PlayableManager::BeginFixedStep()
{
    // The unscaled delta is the frame's, not a fixed-step value: a graph on unscaled
    // game time advances by it in every fixed step. The active clock is the fixed one
    // here, so the frame clock is read by name.
    if (const TimeManager* time = GetTimeManagerPtr())
        m_FixedStepClock.Update(time->GetTimeScale(), time->GetFixedDeltaTime(), time->GetFrameClock().m_UnscaledDeltaTime, true, nullptr);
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
    // Stages 0 and 1 read the fixed-step clock, the rest the frame clock.
    RunStage(stage, stage < 2 ? m_FixedStepClock : m_FrameClock);
}

void PlayableManager::RunStage(int32_t stage, double deltaTime, uint64_t dspClock, uint32_t sampleRate)
{
    // Both arrays are indexed by the graph's time update mode. The last entry is the manual mode,
    // which does not advance even when the caller gives a delta.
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

void PlayableManager::EvaluateScheduledGraphJob(void* userData, unsigned index)
{
    // The index picks one entry of m_StageJobs, so each job touches a different graph. The array
    // must not be resized until the jobs have been waited for.
    const StagePreparation& entry = static_cast<const StagePreparation*>(userData)[index];
    entry.graph->PrepareFrame(kPlayableEvaluationFrameUpdate, entry.position, entry.sampleRate, 1, entry.delta);
}

void PlayableManager::ScheduleGraph(PlayableGraph* graph)
{
    const int32_t stage = graph->m_UpdateStage;
    // A graph with a stage out of range is not prepared by any stage, yet the callbacks of its
    // outputs are still collected below.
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
            // Outputs sharing a callback in one stage form one group, so the callback runs once
            // with all of them. Two graphs with one output each on callback F give one call of F
            // with two outputs.
            std::vector<OutputStageCallback>& groups = m_StageCallbacks[entry.stage];
            auto found = std::find_if(
                groups.begin(), groups.end(), [&entry](const OutputStageCallback& group) { return group.callback == entry.callback; });
            if (found == groups.end())
            {
                groups.emplace_back();
                // Looked up again because adding the group may have moved the vector and left the
                // old iterator dangling.
                found = groups.end() - 1;
                found->callback = entry.callback;
            }
            found->outputs.push_back(output);
        }
    }
}

void PlayableManager::RebuildSchedule()
{
    // Everything goes, callbacks included, so each stage's callbacks come in the order
    // of the graphs playing now.
    for (int32_t stage = 0; stage < kPlayableStageCount; ++stage)
    {
        dynamic_array<PlayableGraph*>().swap(m_ScheduledJobs[stage]);
        dynamic_array<PlayableGraph*>().swap(m_ScheduledMainThread[stage]);
        std::vector<OutputStageCallback>().swap(m_StageCallbacks[stage]);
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
    // Commands come before the schedule test because applying them is what usually marks it
    // changed. They may also free graphs, so this has to happen before any graph pointer is
    // collected for the stage.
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
        // The values are copied into the entry, so a job needs nothing from the caller's arrays. A
        // mode of 7, for example, is treated as manual and gets a delta of 0.
        return StagePreparation{graph, positions[mode], deltas[mode], sampleRate};
    };
    // A graph that gained managed code since the schedule was made waits for its
    // command on the main thread.
    for (PlayableGraph* graph : m_ScheduledJobs[stage])
        (jobs && graph->m_NativeOnly ? m_StageJobs : m_StageMainThread).push_back(preparation(graph));
    for (PlayableGraph* graph : m_ScheduledMainThread[stage])
        m_StageMainThread.push_back(preparation(graph));
    if (!m_StageJobs.empty())
    {
        // The wait ends before the main-thread preparations start, so managed code never runs
        // beside this stage's jobs.
        JobWaitHandle fence;
        ScheduleJobParallelFor(fence, &EvaluateScheduledGraphJob, m_StageJobs.data(), uint32_t(m_StageJobs.size()), nullptr);
        WaitForJobs(fence);
    }
    for (const StagePreparation& entry : m_StageMainThread)
        entry.graph->PrepareFrame(kPlayableEvaluationFrameUpdate, entry.position, entry.sampleRate, 0, entry.delta);
    // Output changes are applied on this thread once every graph of the stage is prepared, those
    // prepared by jobs first.
    for (const StagePreparation& entry : m_StageJobs)
        entry.graph->ApplyOutputChanges();
    for (const StagePreparation& entry : m_StageMainThread)
        entry.graph->ApplyOutputChanges();
    // Managed preparations may have added or destroyed outputs.
    if (m_ScheduleChanged)
        RebuildSchedule();
    // This walks the live schedule, so a callback must not cause a rebuild, for instance by
    // running a stage itself, as that would replace the vector under the loop.
    for (OutputStageCallback& group : m_StageCallbacks[stage])
    {
        if (group.callback != nullptr)
            group.callback(group.outputs);
    }
}

void PlayableManager::FinishFrame()
{
    // Walks a copy, so that a change to m_Playing during a graph's FinishFrame cannot upset the
    // loop. Commands queued meanwhile are applied only after the last graph.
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
    // On resuming, the next update takes its positions from the audio device again, so the time
    // spent paused is not counted as drift.
    if (!paused)
        ResetAudioClocks();
}

namespace
{
    // Adds whole samples to the position and the rest to the fraction, carrying a
    // fraction that passes 1.
    void PlayableClockAdvance(uint64_t& position, double& fraction, double samples)
    {
        // Samples must not be negative, because the whole part is converted to an unsigned type.
        // From position 1000 and fraction 0.75, adding 735.5 gives 1735 and 1.25, which carries to
        // 1736 and 0.25. A fraction of exactly 1 stays until the next call, so the sum stays below
        // 2 and one carry is enough.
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
    // A fixed step sets only the scale and the two deltas; audio positions and drift belong to the
    // frame clock.
    if (fixedStep)
        return;
    if (audio == nullptr)
    {
        // Without an audio module the audio delta is 0, so graphs on the DSP clock stand still,
        // and the zeroed state makes the clock start afresh when a module appears.
        audioDeltaTime = 0.0f;
        audioSamplePosition = gameSamplePosition = lastAudioClock = 0;
        audioSampleFraction = drift = gameSampleFraction = 0.0;
        sampleRate = bufferSize = 0;
        return;
    }
    // Rate and buffer size are read once and kept until a reset; 0 means not read yet. A negative
    // rate is treated as 0.
    if (sampleRate == 0)
        sampleRate = uint32_t(std::max(audio->GetOutputSampleRate(), 0));
    if (bufferSize == 0)
        bufferSize = audio->GetDSPBufferSize();
    const uint64_t now = audio->GetDSPClock();
    if (lastAudioClock == 0)
        lastAudioClock = now;
    // At 48000 samples a second, an unscaled delta of 0.02 gives 960 samples.
    double samples = double(sampleRate) * double(unscaledDeltaTime);
    PlayableClockAdvance(gameSamplePosition, gameSampleFraction, samples);
    // A stall of more than two blocks jumps to the audio clock instead of catching up.
    const uint64_t gap = gameSamplePosition > now ? gameSamplePosition - now : now - gameSamplePosition;
    if (gap > 2 * uint64_t(bufferSize))
    {
        gameSamplePosition = now;
        gameSampleFraction = 0.0;
    }
    // Position 0 means the audio clock has not started. It then begins at the device's position
    // and advances by nothing in this update, so the first audio delta is 0.
    if (audioSamplePosition == 0)
    {
        audioSampleFraction = 0.0;
        drift = 0.0;
        audioSamplePosition = now;
        samples = 0.0;
    }
    // Drift is a running average of how far the device is ahead, renewed only when its clock has
    // moved. The narrowing casts give a signed difference: with the device at 48000 and the
    // position at 48512 it is -512, and a previous drift of 0 then gives -256.
    if (now != lastAudioClock)
        drift = 0.5 * double(int32_t(uint32_t(now - audioSamplePosition))) + 0.5 * drift;
    // Small drift is left alone; past half a buffer it is worked off gradually. With a buffer of
    // 1024, a drift of 600 and a delta of 0.02 the correction is 6 samples, so 960 becomes 966.
    // The lower bound of 0 below keeps the position from running backwards.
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
    // Zeroing these makes the next update ask the audio module again, which a changed audio
    // configuration needs. The game deltas are left as they are.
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
    // Outside the world-playing test on purpose of order: playing graphs finish their frame and
    // queued commands are applied even when stage 5 itself is skipped.
    GetPlayableManager().FinishFrame();
}

void PlayablesUpdateStage6()
{
    // Stage 6 depends on a usable graphics device instead of the world playing, so it can run in
    // frames where stages 0 to 5 do not.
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
    // The position in the table is the stage number, and SetPlayablesEntries pairs it with the
    // same position in kPlayerLoopPlayablesStages, so the two orders must agree.
    constexpr PlayerLoopFunction kPlayablesStageFunctions[kPlayableStageCount] = {PlayablesUpdateStage0, PlayablesUpdateStage1,
        PlayablesUpdateStage2, PlayablesUpdateStage3, PlayablesUpdateStage4, PlayablesUpdateStage5, PlayablesUpdateStage6};

    void SetPlayablesEntry(int32_t entry, PlayerLoopFunction function, bool set)
    {
        // Setting replaces whatever the entry held, while clearing removes only this function, so
        // an entry taken over by other code survives.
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
        // The manager comes first so that it exists before the loop entries can be called. When a
        // graph has already caused it to be made, this call changes nothing.
        CreatePlayableManager(s_PlayableManagerHolder);
        RegisterPlayablesPlayerLoopStages();
    }

    // The manager goes with the runtime: destroyed, freed and forgotten.
    void CleanupPlayables(void*)
    {
        // The entries leave with the manager's shutdown, so that no frame run after the
        // clean-up reaches its emptied pools; the next initialisation fills them again.
        ClearPlayablesPlayerLoopStages();
        DestroyPlayableManager(s_PlayableManagerHolder);
    }

    RegisterRuntimeInitializeAndCleanup s_PlayablesInitializeAndCleanup(InitializePlayables, CleanupPlayables, 0);
}
