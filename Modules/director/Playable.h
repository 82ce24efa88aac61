#pragma once

// The least core of playable graphs that the audio playables run on: playables with a
// kind, input and output ports, weights, local time, play state and delay; graphs with
// their frame id, time-update mode and outputs; outputs with their source and stage
// callbacks; the frame record of a preparation pass; and a manager that prepares the
// playing graphs, runs the stage callbacks with their output lists and carries out
// stops and destructions with a paused preparation. Main thread only.

#include "Modules/director/PlayableHandles.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/utilities/ManagedReference.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

class Playable;
class PlayableGraph;
class PlayableOutput;

enum PlayableKind : int32_t
{
    kPlayableKindAudio = 1,
    kPlayableKindPlain = 3,
};

enum PlayablePlayState : int32_t
{
    kPlayablePaused = 0,
    kPlayablePlaying = 1,
    kPlayableDelayed = 2,
};

enum PlayableGraphUpdateMode : int32_t
{
    kPlayableUpdateDSPClock = 0,
    kPlayableUpdateGameTime = 1,
    kPlayableUpdateUnscaledGameTime = 2,
    kPlayableUpdateManual = 3,
};

// The record of one preparation pass, as each playable sees it.
struct PlayableFrameData
{
    uint64_t frameId = 0;
    // Output samples of the audio mixer clock for the frame; 0 for a manual evaluation.
    uint64_t dspClock = 0;
    // The output sample rate; 0 for a manual evaluation.
    uint32_t sampleRate = 0;
    // The product of the speeds along the path.
    float effectiveSpeed = 1.0f;
    int32_t effectivePlayState = kPlayablePlaying;
};

struct PlayableInputPort
{
    float weight = 0.0f;
    Playable* source = nullptr;
    int32_t sourceOutputPort = -1;
};

struct PlayableOutputPort
{
    Playable* destination = nullptr;
    float weight = 1.0f;
};

class Playable
{
public:
    explicit Playable(int32_t kind);
    virtual ~Playable();
    Playable(const Playable&) = delete;
    Playable& operator=(const Playable&) = delete;

    virtual bool IsNativeOnly() const { return false; }
    // Port counts include unconnected ports; a shrink disconnects the ports cut off.
    virtual void SetInputCount(int32_t count);
    virtual void SetOutputCount(int32_t count);
    virtual void SetInputWeight(int32_t port, float weight);
    virtual float GetInputWeight(int32_t port) const;
    virtual void PrepareData(const PlayableFrameData&) {}
    virtual void PrepareFrame(const PlayableFrameData&) {}
    // Stores the previous and the new time and sets the time-set flag.
    virtual void SetTime(double time);
    virtual double GetTime() const { return m_Time; }
    virtual void PropagateToInputs() {}
    virtual void ProcessFrame(const PlayableFrameData&) {}
    // The managed class (an opaque pointer here; null in the base).
    virtual const void* GetScriptingClass() const { return nullptr; }
    virtual bool IsOfScriptingClass(const void* managedClass) const { return managedClass != nullptr && managedClass == GetScriptingClass(); }
    virtual void OnPlayablesPaused(bool) {}
    virtual void OnPlayStateChanged(int32_t) {}
    virtual void Cleanup() {}
    // Advances the local time by delta unless the time was set since the last advance;
    // clears the time-set flag.
    virtual void AdvanceTime(double delta);
    virtual bool ConnectInput(int32_t port, Playable* source, int32_t sourceOutputPort, float weight);
    virtual bool ConnectOutput(int32_t port, Playable* destination, float weight);
    virtual bool DisconnectInput(int32_t port);
    // Clears a port below the count (compared unsigned, so a negative one is refused
    // too), sets the changed flag and flags the graph's topology; otherwise logs
    // "Attempt to disconnect invalid output (%d)".
    virtual bool DisconnectOutput(int32_t port);

    int32_t GetKind() const { return m_Kind; }
    int32_t GetInputCount() const { return int32_t(m_Inputs.size()); }
    int32_t GetOutputCount() const { return int32_t(m_Outputs.size()); }
    const PlayableInputPort& GetInput(int32_t port) const { return m_Inputs[size_t(port)]; }
    const PlayableOutputPort& GetOutput(int32_t port) const { return m_Outputs[size_t(port)]; }
    // Paused, Playing, or Delayed while a positive delay remains.
    int32_t GetPlayState() const;
    void Play() { m_PlayState = kPlayablePlaying; }
    // Paused, delay cleared.
    void Pause();
    void SetDelay(double delay) { m_Delay = delay; }
    double GetDelay() const { return m_Delay; }
    void SetSpeed(double speed) { m_Speed = speed; }
    double GetSpeed() const { return m_Speed; }
    void SetDuration(double duration) { m_Duration = duration; }
    double GetDuration() const { return m_Duration; }
    double GetPreviousTime() const { return m_PreviousTime; }
    bool IsTimeSet() const { return m_TimeSet; }
    uint64_t GetPreparedFrameId() const { return m_PreparedFrameId; }
    bool IsChanged() const { return m_Changed; }
    PlayableGraph* GetGraph() const { return m_Graph; }
    // Its handle; the node is taken on first use and retired by the destructor.
    PlayableHandle GetHandle();

protected:
    void ClearTimeSet() { m_TimeSet = false; }
    // The plain advance: delta added, held at the duration (wrap mode 2).
    void AdvanceLocalTime(double delta);

private:
    friend class PlayableGraph;

    int32_t m_Kind;
    std::vector<PlayableInputPort> m_Inputs;
    std::vector<PlayableOutputPort> m_Outputs;
    double m_Time = 0.0;
    double m_PreviousTime = 0.0;
    double m_Duration = std::numeric_limits<double>::max();
    double m_Speed = 1.0;
    double m_Delay = 0.0;
    int32_t m_PlayState = kPlayablePlaying;
    int32_t m_WrapMode = 2;
    int32_t m_LastEffectivePlayState = -1;
    bool m_TimeSet = false;
    bool m_Changed = false;
    uint64_t m_PreparedFrameId = 0;
    PlayableGraph* m_Graph = nullptr;
    PlayableHandleNode* m_HandleNode = nullptr;
};

// An output's stage callback: called once per stage with every output naming it.
typedef void (*PlayableStageCallback)(std::vector<PlayableOutput*>& outputs);
struct PlayableStageCallbackEntry
{
    PlayableStageCallback callback;
    int32_t stage;
};

class PlayableOutput
{
public:
    PlayableOutput(uint32_t nameHash, PlayableGraph* graph);
    virtual ~PlayableOutput();
    PlayableOutput(const PlayableOutput&) = delete;
    PlayableOutput& operator=(const PlayableOutput&) = delete;

    // The first step of an output's destruction.
    virtual void Cleanup() {}
    virtual const void* GetScriptingClass() const { return nullptr; }
    virtual bool IsOfScriptingClass(const void* managedClass) const { return managedClass != nullptr && managedClass == GetScriptingClass(); }
    // The playable kind the output accepts besides plain playables.
    virtual int32_t GetOutputType() const = 0;
    // Appends its {callback, stage} entries.
    virtual void CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries) = 0;
    // Accepts null, a plain playable or one of the output's kind; sets the
    // source-changed flag.
    virtual bool SetSourcePlayable(Playable* playable);
    virtual void SetSourceInputPort(int32_t port) { m_SourceInputPort = port; }
    // Called after a preparation on outputs whose source changed; the flag is cleared after.
    virtual void OnSourceChanged() = 0;
    // Called on every output before its source is prepared, also without a source.
    virtual void PrepareFrame(const PlayableFrameData&) {}

    Playable* GetSourcePlayable() const { return m_Source; }
    int32_t GetSourceInputPort() const { return m_SourceInputPort; }
    PlayableGraph* GetGraph() const { return m_Graph; }
    uint32_t GetNameHash() const { return m_NameHash; }
    bool IsSourceChanged() const { return m_SourceChanged; }
    PlayableOutputHandle GetHandle();
    // The managed object scripts attached to the output (null when none); the output
    // keeps it alive until it is replaced or the output goes.
    ManagedObjectPtr GetUserData() const { return m_UserData.GetTarget(); }
    void SetUserData(ManagedObjectPtr object);

private:
    friend class PlayableGraph;

    ManagedReference m_UserData;

    uint32_t m_NameHash;
    PlayableGraph* m_Graph;
    Playable* m_Source = nullptr;
    int32_t m_SourceInputPort = -1;
    bool m_SourceChanged = false;
    PlayableHandleNode* m_HandleNode = nullptr;
};

class PlayableGraph
{
public:
    PlayableGraph();
    // Cleans up and frees the playables and outputs still in it.
    ~PlayableGraph();
    PlayableGraph(const PlayableGraph&) = delete;
    PlayableGraph& operator=(const PlayableGraph&) = delete;

    // Links a playable (allocated with new) into the graph, which owns it from then on.
    void AddPlayable(Playable* playable);
    // Links an output (allocated with new); the graph owns it.
    void AddOutput(PlayableOutput* output);
    // Cuts the playable's links, cleans it up and frees it; outputs lose it as source.
    void DestroyPlayable(Playable* playable);
    // source's output port feeds destination's input port with weight.
    bool Connect(Playable* source, int32_t sourceOutputPort, Playable* destination, int32_t destinationInputPort, float weight = 1.0f);
    // Cuts the link at destination's input port (the source's output port first).
    void Disconnect(Playable* destination, int32_t destinationInputPort);

    const std::vector<PlayableOutput*>& GetOutputs() const { return m_Outputs; }
    const std::vector<Playable*>& GetPlayables() const { return m_Playables; }
    uint64_t GetFrameId() const { return m_FrameId; }
    int32_t GetUpdateMode() const { return m_UpdateMode; }
    void SetUpdateMode(int32_t mode) { m_UpdateMode = mode; }
    // The graph plays and the manager is not paused.
    bool IsPlaying() const;
    bool IsPlayingFlag() const { return m_Playing; }
    void Play() { m_Playing = true; }
    // The director stage (0 to 6) whose pass prepares the graph; 5 by default.
    int32_t GetUpdateStage() const { return m_UpdateStage; }
    void SetUpdateStage(int32_t stage) { m_UpdateStage = stage; }
    void SetTopologyChanged() { m_TopologyChanged = true; }
    PlayableGraphHandle GetHandle();
    // The graph check of the script calls (PlayableGraphHandle::ValidateOrThrow).
    static bool ValidateOrThrow(const PlayableGraphHandle& handle) { return PlayableGraphHandle::ValidateOrThrow(handle); }

    // A preparation pass: the frame id moves on; every output's PrepareFrame, then its
    // source's subtree (effective speed and play state along the path, play-state
    // changes reported, frame preparation, time advanced by delta times the speed);
    // then the source changes are reported. forcePaused prepares everything Paused.
    void PrepareFrame(double deltaTime, uint64_t dspClock, uint32_t sampleRate, bool forcePaused = false);
    // A manual evaluation: a preparation with DSP clock and sample rate 0, then the
    // stage callbacks of this graph's outputs stage by stage. Re-entered it logs "A
    // PlayableGraph is being directly or indirectly evaluated recursively." and does
    // nothing.
    void Evaluate(double deltaTime);
    // Its outputs' callbacks of one stage, grouped by callback, appended to groups.
    void CollectStageCallbacks(int32_t stage, std::vector<std::pair<PlayableStageCallback, std::vector<PlayableOutput*>>>& groups) const;

private:
    friend class PlayableGraphManager;
    void PreparePlayable(Playable* playable, const PlayableFrameData& parent, double deltaTime);

    std::vector<Playable*> m_Playables;
    std::vector<PlayableOutput*> m_Outputs;
    uint64_t m_FrameId = 0;
    int32_t m_UpdateMode = kPlayableUpdateGameTime;
    int32_t m_UpdateStage = 5;
    bool m_Playing = false;
    bool m_TopologyChanged = false;
    bool m_Evaluating = false;
    PlayableHandleNode* m_HandleNode = nullptr;
};

// The playing graphs of the player: their preparations per stage, the stage callbacks,
// the pause of all playables, and stops and destructions as deferred commands. The
// player's pause reaches it as the player's playables service.
// The frame's times for the playing graphs: the game and unscaled deltas, and for graphs
// on the audio clock a position in output samples that follows the audio output's clock,
// smoothed over frames, with the delta that advances it.
struct PlayableFrameClock
{
    float timeScale = 1.0f;
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float audioDeltaTime = 0.0f;
    uint64_t audioSamplePosition = 0;
    double audioSampleFraction = 0.0;
    double drift = 0.0;
    uint64_t gameSamplePosition = 0;
    double gameSampleFraction = 0.0;
    uint32_t sampleRate = 0;
    uint32_t bufferSize = 0;
    uint64_t lastAudioClock = 0;

    // One frame: the deltas, then (unless a fixed step) the audio part from the audio
    // module's clock, rate and block length; without an audio module the audio part is 0.
    void Update(float scale, float delta, float unscaledDelta, bool fixedStep, AudioModuleInterface* audio);
    // The audio part back to 0 (the deltas stay).
    void ResetAudioClock();
    // The delta a graph of the time-update mode advances by.
    double DeltaFor(int32_t updateMode) const;
};

class PlayableGraphManager final : public PlayableManager
{
public:
    // The one manager; it becomes the player's playables service when none is set.
    static PlayableGraphManager& Get();

    void AddGraph(PlayableGraph* graph);
    // Forgets a graph that goes (its destructor calls it), scheduled or queued.
    void RemoveGraph(PlayableGraph* graph);
    // Queues a stop: the next ProcessDeferred prepares the graph Paused and takes it
    // out of the schedule.
    void StopGraph(PlayableGraph* graph);
    // Queues a destruction: a Paused preparation, then the graph and its playables go.
    void DestroyGraph(PlayableGraph* graph);
    void ProcessDeferred();
    // One director stage: the playing graphs (not manual) of the stage are prepared with
    // the frame's delta, clock and rate, then every callback of the stage over all
    // playing graphs runs once with its list.
    void RunStage(int32_t stage, double deltaTime, uint64_t dspClock, uint32_t sampleRate);
    // The same over a frame clock: each graph advances by its time-update mode's delta,
    // and the frame's DSP clock and rate are the clock's audio position and rate.
    void RunStage(int32_t stage, const PlayableFrameClock& clock);
    // The frame clock of the once-a-frame stages.
    PlayableFrameClock& GetFrameClock() { return m_FrameClock; }
    // The player's pause: every playable of every graph hears of a change.
    void SetPaused(bool paused) override;
    bool IsPaused() const { return m_Paused; }

private:
    void RunStageWith(int32_t stage, const double (&deltas)[3], uint64_t dspClock, uint32_t sampleRate);

    std::vector<PlayableGraph*> m_Graphs;
    std::vector<std::pair<PlayableGraph*, bool>> m_Deferred;  // (graph, destroy)
    PlayableFrameClock m_FrameClock;
    bool m_Paused = false;
};

// The player-loop entry of the late director stage (stage 5: after the scripts' LateUpdate
// and the transform change dispatch, before the audio update), and its stage function:
// while the world plays, the frame clock takes this frame's times and the audio clock,
// then stage 5 runs over it.
constexpr int32_t kPlayerLoopDirectorLateUpdate = 81;
void PlayablesUpdateStage5();
void RegisterPlayablesPlayerLoopStages();
void ClearPlayablesPlayerLoopStages();
