#pragma once

// The least core of playable graphs that the audio playables run on: playables with a
// kind, input and output ports, weights, local time, play state and delay; graphs with
// their frame id, time-update mode and outputs; outputs with their source and stage
// callbacks; the frame record of a preparation pass; and a manager that prepares the
// playing graphs, runs the stage callbacks with their output lists and carries out
// stops and destructions with a paused preparation. Main thread only.

#include "Modules/director/PlayableHandles.h"
#include "Modules/director/PlayablePortPool.h"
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

enum PlayableWrapMode : int32_t
{
    kPlayableWrapHold = 0,
    kPlayableWrapLoop = 1,
    kPlayableWrapNone = 2,
};

// Local time after an advance by delta in the wrap mode: Hold stops at the duration,
// Loop wraps past it (to 0 for a duration of about 0), None and others just add.
// Negative times are not wrapped.
double WrapLocalTime(int32_t wrapMode, double time, double delta, double duration);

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

class Playable
{
public:
    explicit Playable(int32_t kind);
    virtual ~Playable();
    Playable(const Playable&) = delete;
    Playable& operator=(const Playable&) = delete;

    virtual bool IsNativeOnly() const { return false; }
    // Port counts include unconnected ports; new ports are {weight 0, no peer}. A
    // shrink first disconnects each port cut off on both sides, so no peer keeps
    // naming a port that is gone. A negative count raises the managed argument
    // exception "Playable Input Count cannot be a negative number." (outputs: "Playable
    // Output Count ...") and changes nothing.
    virtual void SetInputCount(int32_t count);
    virtual void SetOutputCount(int32_t count);
    // Ignored outside [0, input count) and for a negative weight.
    virtual void SetInputWeight(int32_t port, float weight);
    // -1 outside [0, input count).
    virtual float GetInputWeight(int32_t port) const;
    virtual void PrepareData(const PlayableFrameData&) {}
    virtual void PrepareFrame(const PlayableFrameData&) {}
    // Stores the new time and sets the time-set flag; the previous time is kept from
    // before the first set since the last advance.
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
    // Advances the local time by delta in the wrap mode unless the time was set since
    // the last advance; clears the wrap flags before and the time-set flag after.
    virtual void AdvanceTime(double delta);
    // One side of a connection. Input port -1 appends a port (the port node grows when
    // full); a source port of -1 is port 0. A port at or past the count, below -1, or
    // holding the reserved peer is refused (false, no message).
    virtual bool ConnectInput(int32_t port, Playable* source, int32_t sourceOutputPort, float weight);
    // Output port -1 is port 0. A missing port logs "attempting to explicitely set an
    // output connection to a non-existing port", a taken one "Cannot connect output %d,
    // it is already connected, the tree topology will be invalid. Disconnect it first";
    // both give false. A null destination clears the port.
    virtual bool ConnectOutput(int32_t port, Playable* destination, float weight);
    // The port becomes {weight 1.0, no source, source port -1}; a port outside the
    // count logs "Attempt to disconnect invalid input (%d)".
    virtual bool DisconnectInput(int32_t port);
    // Clears a port below the count (compared unsigned, so a negative one is refused
    // too), sets the changed flag and flags the graph's topology; otherwise logs
    // "Attempt to disconnect invalid output (%d)".
    virtual bool DisconnectOutput(int32_t port);

    int32_t GetKind() const { return m_Kind; }
    int32_t GetInputCount() const { return int32_t(m_Ports->inputs.size()); }
    int32_t GetOutputCount() const { return int32_t(m_Ports->outputs.size()); }
    // An input's peer is its source (peer port: the source's output port); an
    // output's peer is the playable it feeds.
    const PortEntry& GetInput(int32_t port) const { return m_Ports->inputs[size_t(port)]; }
    const PortEntry& GetOutput(int32_t port) const { return m_Ports->outputs[size_t(port)]; }
    // The port node's size class (0 to 4), for tests and statistics.
    int32_t GetPortSizeClass() const { return m_Ports->sizeClass; }
    // The first input fed by source, -1 when none.
    int32_t FindInputIndex(const Playable* source) const;
    // Cuts input port on both sides (the source's output port too); an index outside
    // the count logs "Attempt to disconnect invalid input (%d)".
    void DisconnectInputBothSides(int32_t port);
    // Every connected input, and every playable this one feeds, on both sides.
    void DisconnectAllInputs();
    void DisconnectAllOutputs();
    // Paused, Playing, or Delayed while a positive delay remains.
    int32_t GetPlayState() const;
    // Playing or Paused; both clear the delay.
    void Play();
    void Pause();
    // The larger of the value and 0 (NaN gives 0).
    void SetDelay(double delay);
    void SetWrapMode(int32_t mode) { m_WrapMode = mode; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    bool IsDone() const { return m_Done; }
    void SetDone(bool done) { m_Done = done; }
    // SetTime also sets the time of every input's source, in port order.
    void SetPropagateSetTime(bool propagate) { m_PropagateSetTime = propagate; }
    bool GetPropagateSetTime() const { return m_PropagateSetTime; }
    // The latest advance wrapped the time (Loop) / reached the duration exactly (Hold).
    bool HasWrapped() const { return (m_WrapFlags & 1) != 0; }
    bool HasReachedDurationExactly() const { return (m_WrapFlags & 2) != 0; }
    // The time moved in the latest advance (it was not set explicitly before it).
    bool WasTimeAdvanced() const { return m_TimeAdvanced; }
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
    // The advance in the wrap mode: None holds at the duration and flags done there,
    // Loop wraps (flagging the wrap), Hold stops at the duration.
    void AdvanceLocalTime(double delta);

private:
    friend class PlayableGraph;

    // Resizes a port array of the node, growing the node until it holds count.
    void ResizePorts(bool inputs, int32_t count);

    int32_t m_Kind;
    PortNode* m_Ports;
    double m_Time = 0.0;
    double m_PreviousTime = 0.0;
    double m_Duration = std::numeric_limits<double>::max();
    double m_Speed = 1.0;
    double m_Delay = 0.0;
    int32_t m_PlayState = kPlayablePlaying;
    int32_t m_WrapMode = 2;
    int32_t m_LastEffectivePlayState = -1;
    bool m_TimeSet = false;
    bool m_TimeAdvanced = false;
    bool m_PropagateSetTime = false;
    bool m_Done = false;
    uint8_t m_WrapFlags = 0;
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
    // Sets up the handle nodes' free lists and the port pool (factor 1.0).
    PlayableGraphManager();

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
// The begin-frame entry, among the early stages: the port pool refills the size
// classes that ran dry in the previous frame.
constexpr int32_t kPlayerLoopPlayablesBeginFrame = 32;
void PlayablesBeginFrame();
void PlayablesUpdateStage5();
void RegisterPlayablesPlayerLoopStages();
void ClearPlayablesPlayerLoopStages();
