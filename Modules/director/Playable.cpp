#include "Modules/director/Playable.h"

#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>

Playable::Playable(int32_t kind) : m_Kind(kind) {}

Playable::~Playable()
{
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
        return {node, node->version};
    }
}

PlayableHandle Playable::GetHandle()
{
    return PlayableHandleOf<PlayableHandle>(m_HandleNode, kPlayableHandleNodePlayable, this);
}

void Playable::SetInputCount(int32_t count)
{
    count = std::max(count, 0);
    for (int32_t port = count; port < GetInputCount(); ++port)
    {
        if (m_Inputs[size_t(port)].source != nullptr && m_Graph != nullptr)
            m_Graph->Disconnect(this, port);
    }
    m_Inputs.resize(size_t(count));
}

void Playable::SetOutputCount(int32_t count)
{
    m_Outputs.resize(size_t(std::max(count, 0)));
}

void Playable::SetInputWeight(int32_t port, float weight)
{
    if (port >= 0 && port < GetInputCount())
        m_Inputs[size_t(port)].weight = weight;
}

float Playable::GetInputWeight(int32_t port) const
{
    return port >= 0 && port < GetInputCount() ? m_Inputs[size_t(port)].weight : 0.0f;
}

void Playable::SetTime(double time)
{
    m_PreviousTime = m_Time;
    m_Time = time;
    m_TimeSet = true;
}

void Playable::AdvanceLocalTime(double delta)
{
    m_PreviousTime = m_Time;
    m_Time = std::min(m_Time + delta, m_Duration);
}

void Playable::AdvanceTime(double delta)
{
    if (!m_TimeSet)
        AdvanceLocalTime(delta);
    m_TimeSet = false;
}

int32_t Playable::GetPlayState() const
{
    if (m_PlayState == kPlayablePlaying && m_Delay > 0.0)
        return kPlayableDelayed;
    return m_PlayState;
}

void Playable::Pause()
{
    m_PlayState = kPlayablePaused;
    m_Delay = 0.0;
}

bool Playable::ConnectInput(int32_t port, Playable* source, int32_t sourceOutputPort, float weight)
{
    if (port < 0 || port >= GetInputCount())
        return false;
    m_Inputs[size_t(port)] = {weight, source, sourceOutputPort};
    m_Changed = true;
    return true;
}

bool Playable::ConnectOutput(int32_t port, Playable* destination, float weight)
{
    if (port < 0 || port >= GetOutputCount())
        return false;
    m_Outputs[size_t(port)] = {destination, weight};
    m_Changed = true;
    return true;
}

bool Playable::DisconnectInput(int32_t port)
{
    if (port < 0 || port >= GetInputCount())
        return false;
    m_Inputs[size_t(port)] = {0.0f, nullptr, -1};
    m_Changed = true;
    if (m_Graph != nullptr)
        m_Graph->SetTopologyChanged();
    return true;
}

bool Playable::DisconnectOutput(int32_t port)
{
    if (uint32_t(port) >= uint32_t(GetOutputCount()))
    {
        LogMessage(FormatString("Attempt to disconnect invalid output (%d)", port).c_str(), 0, "", 0, 0x1, 0);
        return false;
    }
    m_Outputs[size_t(port)] = {nullptr, 1.0f};
    m_Changed = true;
    if (m_Graph != nullptr)
        m_Graph->SetTopologyChanged();
    return true;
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

PlayableOutputHandle PlayableOutput::GetHandle()
{
    return PlayableHandleOf<PlayableOutputHandle>(m_HandleNode, kPlayableHandleNodeOutput, this);
}

bool PlayableOutput::SetSourcePlayable(Playable* playable)
{
    if (playable != nullptr && playable->GetKind() != kPlayableKindPlain && playable->GetKind() != GetOutputType())
        return false;
    m_Source = playable;
    m_SourceChanged = true;
    return true;
}

PlayableGraph::PlayableGraph() = default;

PlayableGraphHandle PlayableGraph::GetHandle()
{
    return PlayableHandleOf<PlayableGraphHandle>(m_HandleNode, kPlayableHandleNodeGraph, this);
}

PlayableGraph::~PlayableGraph()
{
    // Handles turn invalid before anything of the graph goes.
    ReleasePlayableHandleNode(kPlayableHandleNodeGraph, m_HandleNode);
    m_HandleNode = nullptr;
    PlayableGraphManager::Get().RemoveGraph(this);
    for (PlayableOutput* output : m_Outputs)
    {
        output->Cleanup();
        delete output;
    }
    m_Outputs.clear();
    for (Playable* playable : m_Playables)
        playable->Cleanup();
    for (Playable* playable : m_Playables)
        delete playable;
    m_Playables.clear();
}

void PlayableGraph::AddPlayable(Playable* playable)
{
    playable->m_Graph = this;
    m_Playables.push_back(playable);
}

void PlayableGraph::AddOutput(PlayableOutput* output)
{
    m_Outputs.push_back(output);
}

void PlayableGraph::DestroyPlayable(Playable* playable)
{
    for (int32_t port = 0; port < playable->GetInputCount(); ++port)
    {
        if (playable->GetInput(port).source != nullptr)
            Disconnect(playable, port);
    }
    for (int32_t port = 0; port < playable->GetOutputCount(); ++port)
    {
        Playable* destination = playable->GetOutput(port).destination;
        for (int32_t input = 0; destination != nullptr && input < destination->GetInputCount(); ++input)
        {
            if (destination->GetInput(input).source == playable)
                Disconnect(destination, input);
        }
    }
    for (PlayableOutput* output : m_Outputs)
    {
        if (output->m_Source == playable)
        {
            output->m_Source = nullptr;
            output->m_SourceChanged = true;
        }
    }
    playable->Cleanup();
    m_Playables.erase(std::remove(m_Playables.begin(), m_Playables.end(), playable), m_Playables.end());
    delete playable;
}

bool PlayableGraph::Connect(Playable* source, int32_t sourceOutputPort, Playable* destination, int32_t destinationInputPort, float weight)
{
    if (source == nullptr || destination == nullptr || sourceOutputPort < 0 || sourceOutputPort >= source->GetOutputCount() ||
        destinationInputPort < 0 || destinationInputPort >= destination->GetInputCount() ||
        destination->GetInput(destinationInputPort).source != nullptr || source->GetOutput(sourceOutputPort).destination != nullptr)
        return false;
    if (!destination->ConnectInput(destinationInputPort, source, sourceOutputPort, weight))
        return false;
    if (!source->ConnectOutput(sourceOutputPort, destination, 1.0f))
    {
        destination->DisconnectInput(destinationInputPort);
        return false;
    }
    m_TopologyChanged = true;
    return true;
}

void PlayableGraph::Disconnect(Playable* destination, int32_t destinationInputPort)
{
    if (destination == nullptr || destinationInputPort < 0 || destinationInputPort >= destination->GetInputCount())
        return;
    const PlayableInputPort input = destination->GetInput(destinationInputPort);
    if (input.source != nullptr)
        input.source->DisconnectOutput(input.sourceOutputPort);
    destination->DisconnectInput(destinationInputPort);
}

bool PlayableGraph::IsPlaying() const
{
    return m_Playing && !PlayableGraphManager::Get().IsPaused();
}

void PlayableGraph::PreparePlayable(Playable* playable, const PlayableFrameData& parent, double deltaTime)
{
    PlayableFrameData frame = parent;
    const int32_t own = playable->GetPlayState();
    frame.effectivePlayState = parent.effectivePlayState == kPlayablePaused ? kPlayablePaused : own;
    frame.effectiveSpeed = float(double(parent.effectiveSpeed) * playable->m_Speed);
    if (frame.effectivePlayState != playable->m_LastEffectivePlayState)
    {
        playable->m_LastEffectivePlayState = frame.effectivePlayState;
        playable->OnPlayStateChanged(frame.effectivePlayState);
    }
    // A playable reached along several paths is prepared once per frame.
    if (playable->m_PreparedFrameId == frame.frameId)
        return;
    playable->m_PreparedFrameId = frame.frameId;
    playable->PrepareFrame(frame);
    if (frame.effectivePlayState != kPlayablePaused)
    {
        double delta = deltaTime * double(frame.effectiveSpeed);
        if (playable->m_Delay > 0.0)
        {
            // The delay runs out first; what is left of the frame advances the time.
            const double left = playable->m_Delay - delta;
            playable->m_Delay = std::max(left, 0.0);
            delta = left < 0.0 ? -left : 0.0;
        }
        playable->AdvanceTime(delta);
    }
    for (int32_t port = 0; port < playable->GetInputCount(); ++port)
    {
        if (Playable* source = playable->GetInput(port).source)
            PreparePlayable(source, frame, deltaTime);
    }
}

void PlayableGraph::PrepareFrame(double deltaTime, uint64_t dspClock, uint32_t sampleRate, bool forcePaused)
{
    ++m_FrameId;
    PlayableFrameData frame;
    frame.frameId = m_FrameId;
    frame.dspClock = dspClock;
    frame.sampleRate = sampleRate;
    frame.effectivePlayState = forcePaused ? kPlayablePaused : kPlayablePlaying;
    for (PlayableOutput* output : m_Outputs)
    {
        output->PrepareFrame(frame);
        if (Playable* source = output->GetSourcePlayable())
            PreparePlayable(source, frame, deltaTime);
    }
    for (PlayableOutput* output : m_Outputs)
    {
        if (m_TopologyChanged)
            output->m_SourceChanged = true;
        if (output->m_SourceChanged)
        {
            output->OnSourceChanged();
            output->m_SourceChanged = false;
        }
    }
    m_TopologyChanged = false;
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
            if (entry.stage != stage)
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
    if (m_Evaluating)
    {
        LogMessage("A PlayableGraph is being directly or indirectly evaluated recursively.", 0, "", 0, 0x1, 0);
        return;
    }
    m_Evaluating = true;
    PrepareFrame(deltaTime, 0, 0);
    for (int32_t stage = 0; stage <= 6; ++stage)
    {
        std::vector<std::pair<PlayableStageCallback, std::vector<PlayableOutput*>>> groups;
        CollectStageCallbacks(stage, groups);
        for (auto& group : groups)
            group.first(group.second);
    }
    ++m_FrameId;
    m_Evaluating = false;
}

PlayableGraphManager& PlayableGraphManager::Get()
{
    static PlayableGraphManager s_PlayableGraphManager;
    if (GetPlayableManager() == nullptr)
        SetPlayableManager(&s_PlayableGraphManager);
    return s_PlayableGraphManager;
}

void PlayableGraphManager::AddGraph(PlayableGraph* graph)
{
    if (std::find(m_Graphs.begin(), m_Graphs.end(), graph) == m_Graphs.end())
        m_Graphs.push_back(graph);
}

void PlayableGraphManager::RemoveGraph(PlayableGraph* graph)
{
    m_Graphs.erase(std::remove(m_Graphs.begin(), m_Graphs.end(), graph), m_Graphs.end());
    m_Deferred.erase(std::remove_if(m_Deferred.begin(), m_Deferred.end(), [graph](const auto& command) { return command.first == graph; }),
        m_Deferred.end());
}

void PlayableGraphManager::StopGraph(PlayableGraph* graph)
{
    m_Deferred.push_back({graph, false});
}

void PlayableGraphManager::DestroyGraph(PlayableGraph* graph)
{
    m_Deferred.push_back({graph, true});
}

void PlayableGraphManager::ProcessDeferred()
{
    std::vector<std::pair<PlayableGraph*, bool>> commands;
    commands.swap(m_Deferred);
    for (size_t i = 0; i < commands.size(); ++i)
    {
        PlayableGraph* graph = commands[i].first;
        if (graph == nullptr)
            continue;
        // The paused preparation lets every playable hear of the stop.
        graph->PrepareFrame(0.0, 0, 0, true);
        graph->m_Playing = false;
        m_Graphs.erase(std::remove(m_Graphs.begin(), m_Graphs.end(), graph), m_Graphs.end());
        if (!commands[i].second)
            continue;
        // Later commands for the same graph have nothing left to act on.
        for (size_t k = i + 1; k < commands.size(); ++k)
        {
            if (commands[k].first == graph)
                commands[k].first = nullptr;
        }
        delete graph;
    }
}

void PlayableGraphManager::RunStage(int32_t stage, double deltaTime, uint64_t dspClock, uint32_t sampleRate)
{
    const double deltas[3] = {deltaTime, deltaTime, deltaTime};
    RunStageWith(stage, deltas, dspClock, sampleRate);
}

void PlayableGraphManager::RunStage(int32_t stage, const PlayableFrameClock& clock)
{
    const double deltas[3] = {clock.DeltaFor(kPlayableUpdateDSPClock), clock.DeltaFor(kPlayableUpdateGameTime),
        clock.DeltaFor(kPlayableUpdateUnscaledGameTime)};
    RunStageWith(stage, deltas, clock.audioSamplePosition, clock.sampleRate);
}

void PlayableGraphManager::RunStageWith(int32_t stage, const double (&deltas)[3], uint64_t dspClock, uint32_t sampleRate)
{
    ProcessDeferred();
    std::vector<std::pair<PlayableStageCallback, std::vector<PlayableOutput*>>> groups;
    for (PlayableGraph* graph : m_Graphs)
    {
        if (!graph->IsPlayingFlag() || graph->GetUpdateMode() == kPlayableUpdateManual)
            continue;
        if (graph->GetUpdateStage() == stage)
        {
            const int32_t mode = graph->GetUpdateMode();
            const double deltaTime = mode >= 0 && mode < 3 ? deltas[mode] : 0.0;
            graph->PrepareFrame(m_Paused ? 0.0 : deltaTime, dspClock, sampleRate, m_Paused);
        }
        graph->CollectStageCallbacks(stage, groups);
    }
    for (auto& group : groups)
        group.first(group.second);
}

void PlayableGraphManager::SetPaused(bool paused)
{
    if (paused == m_Paused)
        return;
    m_Paused = paused;
    for (PlayableGraph* graph : m_Graphs)
    {
        for (Playable* playable : graph->GetPlayables())
            playable->OnPlayablesPaused(paused);
    }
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

void PlayablesUpdateStage5()
{
    if (!IsWorldPlayingThisFrame())
        return;
    PlayableGraphManager& manager = PlayableGraphManager::Get();
    PlayableFrameClock& clock = manager.GetFrameClock();
    if (const TimeManager* time = GetTimeManagerPtr())
        clock.Update(time->GetTimeScale(), time->GetActiveClock().m_DeltaTime, time->GetActiveClock().m_UnscaledDeltaTime, false,
            GetAudioModule());
    else
        clock.Update(1.0f, 0.0f, 0.0f, false, GetAudioModule());
    manager.RunStage(5, clock);
}

void RegisterPlayablesPlayerLoopStages()
{
    PlayerLoopTable[kPlayerLoopDirectorLateUpdate] = PlayablesUpdateStage5;
}

void ClearPlayablesPlayerLoopStages()
{
    if (PlayerLoopTable[kPlayerLoopDirectorLateUpdate] == PlayablesUpdateStage5)
        PlayerLoopTable[kPlayerLoopDirectorLateUpdate] = nullptr;
}
