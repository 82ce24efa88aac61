#include "Modules/director/Playable.h"

#include "Modules/director/PlayablePortPool.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>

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
        return {node, node->version};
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

int32_t Playable::GetPlayState() const
{
    if (m_Delay > 0.0)
        return kPlayableDelayed;
    return m_PlayState;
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
    playable->DisconnectAllInputs();
    playable->DisconnectAllOutputs();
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
        destination->GetInput(destinationInputPort).peer != nullptr || source->GetOutput(sourceOutputPort).peer != nullptr)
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
    if (destination->GetInput(destinationInputPort).peer != nullptr)
        destination->DisconnectInputBothSides(destinationInputPort);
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
        Playable* source = playable->GetInput(port).peer;
        if (source != nullptr && source != ReservedPortPeer)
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

PlayableGraphManager::PlayableGraphManager()
{
    InitializePlayableHandleNodes();
    GetPlayablePortPool().Initialize(1.0f);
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

void PlayablesBeginFrame()
{
    GetPlayablePortPool().Refill();
}

void RegisterPlayablesPlayerLoopStages()
{
    PlayerLoopTable[kPlayerLoopPlayablesBeginFrame] = PlayablesBeginFrame;
    PlayerLoopTable[kPlayerLoopDirectorLateUpdate] = PlayablesUpdateStage5;
}

void ClearPlayablesPlayerLoopStages()
{
    if (PlayerLoopTable[kPlayerLoopPlayablesBeginFrame] == PlayablesBeginFrame)
        PlayerLoopTable[kPlayerLoopPlayablesBeginFrame] = nullptr;
    if (PlayerLoopTable[kPlayerLoopDirectorLateUpdate] == PlayablesUpdateStage5)
        PlayerLoopTable[kPlayerLoopDirectorLateUpdate] = nullptr;
}
