#pragma once

// The least core of playable graphs that the audio playables run on: playables with a
// kind, input and output ports, weights, local time, play state and delay; graphs with
// their frame id, time-update mode and outputs; outputs with their source and stage
// callbacks; the frame record of a preparation pass; and a manager that prepares the
// playing graphs, runs the stage callbacks with their output lists and carries out
// stops and destructions with a paused preparation. Main thread only.

#include "Modules/director/PlayableHandles.h"
#include "Modules/director/PlayablePortPool.h"
#include "Modules/director/ScriptMethodCache.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

class Object;
class Playable;
class PlayableGraph;
class PlayableOutput;
class TexturePlayable;

enum PlayableKind : int32_t
{
    kPlayableKindAudio = 1,
    kPlayableKindTexture = 2,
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

// The record of one pass, as each playable sees it: the evaluation's own fields and
// those the traversal carries from the root down to the current playable.
struct PlayableFrameData
{
    uint64_t frameId = 0;
    // Output samples of the audio mixer clock for the frame; 0 for a manual evaluation.
    uint64_t dspClock = 0;
    // The output sample rate; 0 for a manual evaluation.
    uint32_t sampleRate = 0;
    // The time step of the current playable (shortened by delays), in seconds.
    double delta = 0.0;
    // The local time of the pass's root playable, after it advanced in this pass.
    double rootTime = 0.0;
    // The product of the input weights from the root, and the weight of the input that
    // leads to the current playable.
    float effectiveWeight = 1.0f;
    float weight = 1.0f;
    // The delay still pending above the current playable: over its ancestors, each
    // one's delay times its effective speed.
    double effectiveParentDelay = 0.0;
    float effectiveParentSpeed = 1.0f;
    int32_t parentPlayState = kPlayablePlaying;
    // The product of the speeds along the path.
    float effectiveSpeed = 1.0f;
    int32_t effectivePlayState = kPlayablePlaying;
    // PlayableEvaluationType.
    int32_t evaluationType = 0;
    // The output's user data in the process pass (handed to "ProcessFrame").
    ManagedObjectPtr userData = nullptr;
};

class Playable
{
public:
    explicit Playable(int32_t kind);
    virtual ~Playable();
    Playable(const Playable&) = delete;
    Playable& operator=(const Playable&) = delete;
    // Every playable, whoever makes it with new, lives under the label "Director"
    // (alignment at least 16).
    static void* operator new(size_t size);
    static void* operator new(size_t size, std::align_val_t alignment);
    static void operator delete(void* memory);
    static void operator delete(void* memory, std::align_val_t alignment);
    // Construction in storage taken under the label already.
    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void*, void*) {}

    // No managed callbacks: the playable may be prepared off the main thread. True for
    // the plain playable until it carries a managed behaviour (its class looked up).
    virtual bool IsNativeOnly() const { return m_MethodCacheId == 0; }
    // Port counts include unconnected ports; new ports are {weight 0, no peer}. A
    // shrink first disconnects each port cut off on both sides, so no peer keeps
    // naming a port that is gone. A negative count raises the managed argument
    // exception "Playable Input Count cannot be a negative number." (outputs: "Playable
    // Output Count ...") and changes nothing.
    virtual void SetInputCount(int32_t count);
    virtual void SetOutputCount(int32_t count);
    // Ignored outside [0, input count) and for a weight below 0 (NaN is stored).
    virtual void SetInputWeight(int32_t port, float weight);
    // -1 outside [0, input count).
    virtual float GetInputWeight(int32_t port) const;
    // While a delay is pending above or on the playable, instead of PrepareFrame.
    virtual void PrepareData(const PlayableFrameData& frame);
    // After the time advanced, while the effective play state is Playing.
    virtual void PrepareFrame(const PlayableFrameData& frame);
    // Stores the new time and sets the time-set flag; the previous time is kept from
    // before the first set since the last advance.
    virtual void SetTime(double time);
    virtual double GetTime() const { return m_Time; }
    // Passes the same call on to every input that has a source, in port order.
    virtual void PropagateToInputs(intptr_t first, intptr_t second, double value);
    // The base calls the behaviour's "PrepareData", "PrepareFrame" and "ProcessFrame".
    virtual void ProcessFrame(const PlayableFrameData& frame);
    // The managed class: the behaviour's class, else the core's Playable (null while no
    // table of the core's managed classes is built, before the scripting domain's first
    // use of it and after its unload).
    virtual const void* GetScriptingClass() const;
    virtual bool IsOfScriptingClass(const void* managedClass) const { return managedClass != nullptr && managedClass == GetScriptingClass(); }
    // The managed type object of GetScriptingClass (null without a class).
    ManagedObjectPtr GetPlayableType() const;
    // The texture playable this one is (null for every other playable): a kind of 2
    // alone does not make a playable one.
    virtual TexturePlayable* AsTexturePlayable() { return nullptr; }
    virtual void OnPlayablesPaused(bool) {}
    virtual void OnPlayStateChanged(int32_t) {}
    // Before the destructor: "OnGraphStop" when started, "OnPlayableDestroy", then the
    // behaviour is released and the playable's handles turn invalid.
    virtual void Cleanup();
    // Advances the local time by delta in the wrap mode unless the time was set since
    // the last advance; clears the wrap flags before and the time-set flag after.
    virtual void AdvanceTime(double delta);
    // One side of a connection. Input port -1 appends a port of the given weight (the
    // port node grows when full); a counted port takes the new source and keeps its
    // weight. A source port of -1 is port 0. A port at or past the count, below -1, or
    // holding the reserved peer is refused (false, no message).
    virtual bool ConnectInput(int32_t port, Playable* source, int32_t sourceOutputPort, float weight);
    // Output port -1 is port 0. A missing port logs "attempting to explicitely set an
    // output connection to a non-existing port", a taken one "Cannot connect output %d,
    // it is already connected, the tree topology will be invalid. Disconnect it first";
    // both give false. A null destination clears the port.
    virtual bool ConnectOutput(int32_t port, Playable* destination);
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
    // Joins both sides: a null destination does nothing (true); the reserved peer as
    // destination takes the source's output port (true without a source); a null
    // source connects nothing to the destination's input port; otherwise the source's
    // output port first and then the destination's input port, whose refusal undoes
    // the output side (false).
    static bool Connect(Playable* source, Playable* destination, int32_t sourceOutputPort, int32_t destinationInputPort);
    // Cuts input port on both sides (the source's output port too); an index outside
    // the count logs "Attempt to disconnect invalid input (%d)".
    void DisconnectInputBothSides(int32_t port);
    // Every connected input, and every playable this one feeds, on both sides.
    void DisconnectAllInputs();
    void DisconnectAllOutputs();
    // Paused, Playing, or Delayed while a positive delay remains.
    int32_t GetPlayState() const { return m_Delay > 0.0 ? int32_t(kPlayableDelayed) : m_PlayState; }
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
    // Queued for destruction by its graph (disconnected already, freed later).
    bool IsQueuedForDestruction() const { return m_DestroyFlag; }
    PlayableGraph* GetGraph() const { return m_Graph; }
    // Its handle; the node is taken on first use and retired by the destructor.
    PlayableHandle GetHandle();

    // The managed behaviour: held strongly, its class's callbacks looked up (a class
    // overriding none counts as not native-only all the same), "OnPlayableCreate"
    // called; null leaves no behaviour. The graph learns it has script playables.
    void SetScriptInstance(ManagedObjectPtr instance);
    ManagedObjectPtr GetScriptInstance() const { return m_Instance.GetTarget(); }
    int16_t GetMethodCacheId() const { return m_MethodCacheId; }
    // Locks a playable's owner sets: its inputs, its weights, its destruction by scripts.
    enum LockFlags : uint8_t
    {
        kLockInputs = 1,
        kLockWeights = 2,
        kLockDestroy = 4,
    };
    void SetLockFlags(uint8_t flags) { m_LockFlags = flags; }
    uint8_t GetLockFlags() const { return m_LockFlags; }
    bool CanChangeInputs() const { return (m_LockFlags & kLockInputs) == 0; }
    bool CanSetWeights() const { return (m_LockFlags & kLockWeights) == 0; }
    bool CanDestroy() const { return (m_LockFlags & kLockDestroy) == 0; }
    // 0 never started, 1 started, 2 stopped.
    int32_t GetGraphStartState() const { return m_GraphStartState; }
    // Reports the frame's effective play state: the graph start of a start or manual
    // pass, a changed state (OnPlayStateChanged and the behaviour's "OnBehaviourPlay",
    // "OnBehaviourDelay" or "OnBehaviourPause"), the graph stop of a stop pass.
    void UpdatePlayState(const PlayableFrameData& frame);
    void CallOnGraphStart();
    void CallOnGraphStop();
    // Releases the animated-properties object (through the animation module), then,
    // with a behaviour held, asks the module for one made from the clip.
    void SetAnimatedProperties(Object* clip);
    void* GetAnimatedProperties() const { return m_AnimatedProperties; }
    // A 32-bit value the creator of a playable may set (0 as made here; the clip
    // playable sets 1, the controller playable 3 and 7 on the playables of its internal
    // tree). Nothing of the graph reads it.
    uint32_t GetCreatorValue() const { return m_CreatorValue; }
    void SetCreatorValue(uint32_t value) { m_CreatorValue = value; }

protected:
    void ClearTimeSet() { m_TimeSet = false; }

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
    uint32_t m_CreatorValue = 0;
    bool m_TimeSet = false;
    bool m_TimeAdvanced = false;
    bool m_PropagateSetTime = false;
    bool m_Done = false;
    uint8_t m_WrapFlags = 0;
    // A new playable's connections count as changed until its first visit reports them.
    bool m_Changed = true;
    bool m_DestroyFlag = false;
    // All ones: no evaluation's frame id, so the first visit always prepares.
    uint64_t m_PreparedFrameId = std::numeric_limits<uint64_t>::max();
    PlayableGraph* m_Graph = nullptr;
    PlayableHandleNode* m_HandleNode = nullptr;
    ManagedReference m_Instance;
    int16_t m_MethodCacheId = 0;
    uint8_t m_GraphStartState = 0;
    uint8_t m_LockFlags = 0;
    void* m_AnimatedProperties = nullptr;
    // Made by PlayableGraph::CreatePlayable (label "Director"), else with new.
    bool m_MadeByGraph = false;
    // Whether the playable's class is Playable itself, so that the prepare traversal
    // may call the base forms of its passes directly: 0 not known yet (learnt on the
    // first pass, once the dynamic type is final), 1 it is, 2 a derived class.
    uint8_t m_PassForm = 0;
    // Defined in Playable_local.h: the class test, and the base advance the traversal
    // and AdvanceTime share.
    inline bool HasBasePasses();
    inline void AdvanceTimeBase(double delta);
    inline void AdvanceLocalTimeBase(double delta);

    // Calls the behaviour's method of the position when its class has it.
    // Nothing without a behaviour (the common case of the passes, kept inline).
    void CallBehaviour(int32_t position, const PlayableFrameData* frame)
    {
        if (m_MethodCacheId > 0)
            CallBehaviourMethod(position, frame);
    }
    void CallBehaviourMethod(int32_t position, const PlayableFrameData* frame);
};

// An output's stage callback: called once per stage with every output naming it.
typedef void (*PlayableStageCallback)(dynamic_array<PlayableOutput*>& outputs);
struct PlayableStageCallbackEntry
{
    PlayableStageCallback callback;
    int32_t stage;
};
// One callback of a stage and the outputs it is called with, in graph order.
struct OutputStageCallback
{
    PlayableStageCallback callback = nullptr;
    dynamic_array<PlayableOutput*> outputs{kMemDynamicArray};
};

// What consumes an output's result: PlayableOutput::GetOutputKind.
enum PlayableOutputKind : int32_t
{
    kPlayableOutputAnimation = 0,
    kPlayableOutputAudio = 1,
    kPlayableOutputTexture = 2,
    kPlayableOutputScript = 3,
};

class PlayableOutput
{
public:
    PlayableOutput(uint32_t nameHash, PlayableGraph* graph);
    virtual ~PlayableOutput();
    PlayableOutput(const PlayableOutput&) = delete;
    PlayableOutput& operator=(const PlayableOutput&) = delete;
    // Outputs of every kind live under the label "Director", as playables do.
    static void* operator new(size_t size);
    static void* operator new(size_t size, std::align_val_t alignment);
    static void operator delete(void* memory);
    static void operator delete(void* memory, std::align_val_t alignment);
    // Construction in storage taken under the label already.
    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void*, void*) {}

    // The first step of an output's destruction (Teardown).
    virtual void OnOutputDestroy() {}
    // The core's PlayableOutput class (null while no table of the core's managed classes
    // is built, as for Playable).
    virtual const void* GetScriptingClass() const;
    virtual bool IsOfScriptingClass(const void* managedClass) const { return managedClass != nullptr && managedClass == GetScriptingClass(); }
    // The managed type object of GetScriptingClass (null without a class).
    ManagedObjectPtr GetOutputType() const;
    // The playable kind the output accepts besides plain playables.
    virtual int32_t GetOutputKind() const = 0;
    // Appends its {callback, stage} entries.
    virtual void CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries) = 0;
    // A plain playable (kind 3) or one of the output's kind is accepted (the changed
    // flag is set); another kind is refused (false, nothing changes). Null clears the
    // source without setting the changed flag.
    virtual bool SetSourcePlayable(Playable* playable);
    virtual void SetSourceInputPort(int32_t port) { m_SourceInputPort = port; }
    // Called by ApplyChanges when the source or the tree under it changed.
    virtual void OnOutputChanged() = 0;
    // Called on every output before its source is prepared, also without a source:
    // the evaluation's audio position and rate are in the record.
    virtual void PrepareFrameHook(const PlayableFrameData&) {}
    // The object the output is bound to is going away.
    virtual void TargetDestroyed(Object*) {}

    // The source while its handle is valid and it is not queued for destruction.
    Playable* GetSourcePlayable() const;
    // The source whenever its handle is valid.
    Playable* GetSourcePlayableRaw() const { return m_Source.Resolve(); }
    // Clears a source that is gone or queued for destruction.
    void DropDestroyedSource();
    // True without a live source handle; otherwise the source's done flag.
    bool IsDone() const;
    // OnOutputChanged when the changed flag is set; the flag is cleared.
    void ApplyChanges();
    // OnOutputDestroy, the handle node and the user data go. Run by the graph before
    // it unlinks and frees the output.
    void Teardown();
    void SetChanged() { m_SourceChanged = true; }

    int32_t GetSourceInputPort() const { return m_SourceInputPort; }
    PlayableGraph* GetGraph() const { return m_Graph; }
    uint32_t GetNameHash() const { return m_NameHash; }
    bool IsSourceChanged() const { return m_SourceChanged; }
    float GetWeight() const { return m_Weight; }
    void SetWeight(float weight) { m_Weight = weight; }
    int32_t GetReferenceObject() const { return m_ReferenceObject; }
    void SetReferenceObject(int32_t instanceID) { m_ReferenceObject = instanceID; }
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
    PlayableHandle m_Source = PlayableHandle::Null;
    float m_Weight = 1.0f;
    int32_t m_SourceInputPort = -1;
    int32_t m_ReferenceObject = 0;
    bool m_SourceChanged = false;
    PlayableHandleNode* m_HandleNode = nullptr;
};

// Why a graph is prepared.
enum PlayableEvaluationType : int32_t
{
    kPlayableEvaluationFrameUpdate = 0,
    kPlayableEvaluationGraphStart = 1,
    kPlayableEvaluationGraphStop = 2,
    kPlayableEvaluationEvaluate = 3,
    kPlayableEvaluationGraphDestroy = 4,
};

constexpr int32_t kPlayableStageCount = 7;

class PlayableGraph
{
public:
    // A stopped graph on the manager's stopped list.
    PlayableGraph();
    // Leaves the manager's lists, then cleans up and frees the playables and outputs
    // still in it (pending commands for it are dropped).
    ~PlayableGraph();
    PlayableGraph(const PlayableGraph&) = delete;
    PlayableGraph& operator=(const PlayableGraph&) = delete;

    // Links a playable (allocated with new) into the graph, which owns it from then on.
    void AddPlayable(Playable* playable);
    // The same for a playable allocated under the label "Director" (freed with it).
    void AddPlayableMadeByGraph(Playable* playable);
    // Links an output (allocated with new) at the end of the list; the graph owns it.
    void AddOutput(PlayableOutput* output);
    // Deferred: the playable is disconnected on both sides, flagged and queued; it goes
    // at the next DestroyPendingPlayables (the end of an evaluation or of the frame).
    void DestroyPlayable(Playable* playable);
    void DestroyPlayable(const PlayableHandle& handle) { DestroyPlayable(handle.Resolve()); }
    // The playable and every playable feeding it, directly or through others, inputs
    // before the playables they feed; it is cut from the playables it feeds first.
    void DestroySubgraph(const PlayableHandle& handle);
    // Cleans up and frees the queued playables; destructions asked meanwhile (from
    // "OnPlayableDestroy" callbacks) wait for the next call. While the graph evaluates
    // nothing is freed: the evaluation's end runs it.
    void DestroyPendingPlayables();
    // Tears down and frees the output at once.
    void DestroyOutput(PlayableOutput* output);
    void DestroyAllOutputs();
    // Every playable queued and destroyed, then every output.
    void DestroyContents();
    // source's output port feeds destination's input port, which gets the weight.
    bool Connect(Playable* source, int32_t sourceOutputPort, Playable* destination, int32_t destinationInputPort, float weight = 1.0f);
    // Cuts the link at destination's input port (the source's output port first).
    void Disconnect(Playable* destination, int32_t destinationInputPort);

    const std::vector<PlayableOutput*>& GetOutputs() const { return m_Outputs; }
    const std::vector<Playable*>& GetPlayables() const { return m_Playables; }
    int32_t GetPlayableCount() const { return int32_t(m_Playables.size()); }
    int32_t GetOutputCount() const { return int32_t(m_Outputs.size()); }
    // Null for an empty list; the first output for index 0 or below; null at or past the end.
    PlayableOutput* GetOutput(int32_t index) const;
    // The outputs whose managed output type (PlayableOutput::GetOutputType) is the
    // type object; a null type matches none.
    int32_t GetOutputCountByType(ManagedObjectPtr type) const;
    // The n-th of them in list order (from 0), null when none.
    PlayableOutput* GetOutputByType(ManagedObjectPtr type, int32_t n) const;
    int32_t GetOutputCountByKind(int32_t kind) const;
    // The n-th output of the kind in list order (from 0), null when none.
    PlayableOutput* GetOutputByKind(int32_t kind, int32_t n) const;
    // The root list: the playables without a connected output port and not queued for
    // destruction, in playable-list order (a playable without output ports is a root).
    // Rebuild makes it anew; Update rebuilds it only after a change.
    void RebuildRootPlayables();
    void UpdateRootPlayables();
    int32_t GetRootPlayableCount();
    // The null playable handle outside [0, count).
    PlayableHandle GetRootPlayable(int32_t index);
    void SetRootsDirty() { m_RootsDirty = true; }

    uint64_t GetFrameId() const { return m_FrameId; }
    void AdvanceFrameId() { ++m_FrameId; }
    // The delta of the latest prepare pass.
    double GetLastDelta() const { return m_LastDelta; }
    int32_t GetTimeUpdateMode() const { return m_TimeUpdateMode; }
    // Switching to manual queues a stop first (the playing flag stays).
    void SetTimeUpdateMode(int32_t mode);
    // The graph plays and the manager is not paused.
    bool IsPlaying() const;
    bool IsPlayingFlag() const { return m_Playing; }
    // Queues a start (manual graphs only set the playing flag); nothing when playing.
    void Play();
    // Queues a stop; nothing when not playing.
    void Stop();
    // False without outputs; otherwise every output is done.
    bool IsDone() const;
    // The update stage (0 to 6) whose pass prepares the graph; 2 by default. Stored as
    // given while the graph is stopped (outside 0 to 6 no stage runs it), kept while
    // it plays.
    int32_t GetUpdateStage() const { return m_UpdateStage; }
    void SetUpdateStage(int32_t stage);
    // Queues one evaluation in the next frame unless already queued, or unless the
    // graph's own stage will evaluate it anyway.
    void EvaluateNextFrame();
    bool IsEvaluateNextFrameQueued() const { return m_EvaluateNextFrame; }
    // Every playable of the graph is native (no managed callbacks), so the graph may
    // be prepared off the main thread.
    bool IsNativeOnly() const { return m_NativeOnly; }
    void SetHasScriptPlayables();
    // A playing graph whose playables changed (one that needed managed code went)
    // queues the native-only refresh, which may move it back to the stage's jobs.
    void RequestNativeOnlyRefresh();
    void RefreshNativeOnly();
    // Every playable hears of the player's pause.
    void SetPaused(bool paused);
    // The managed object that resolves exposed references for the graph's scripts,
    // held strongly; null releases it.
    void SetResolver(ManagedObjectPtr resolver);
    ManagedObjectPtr GetResolver() const { return m_Resolver.GetTarget(); }
    // Pending destructions, at the end of the manager's frame.
    void FinishFrame() { DestroyPendingPlayables(); }
    // Set while a prepare or process pass of the graph runs: the recursion guard.
    bool IsEvaluating() const { return m_Evaluating; }
    void SetEvaluating(bool evaluating) { m_Evaluating = evaluating; }
    void SetTopologyChanged() { m_TopologyChanged = true; m_RootsDirty = true; }
    PlayableGraphHandle GetHandle();
    // The graph check of the script calls (PlayableGraphHandle::ValidateOrThrow).
    static bool ValidateOrThrow(const PlayableGraphHandle& handle) { return PlayableGraphHandle::ValidateOrThrow(handle); }

    // A preparation pass at the frame id its caller opened (a FrameUpdate or Evaluate
    // pass opens one itself when nothing moved the id since the last such pass); every
    // output's PrepareFrame, then its source's subtree. FrameUpdate and Evaluate passes
    // move time (effective speed and play state along the path, delays, frame
    // preparation); GraphStart, GraphStop and GraphDestroy passes only report play
    // states (Paused for a stop or destruction). Then the source changes are reported.
    // Re-entered it logs "A PlayableGraph is being directly or indirectly evaluated
    // recursively."; without outputs it warns "PlayableGraph being evaluated with no
    // outputs. Playables will not be updated".
    void PrepareFrame(int32_t type, uint64_t dspClock, uint32_t sampleRate, int32_t nativeOnlyMode, double deltaTime);
    // A new plain playable of the graph (label "Director"); with a managed class, an
    // instance of it becomes the playable's behaviour (its callbacks looked up). The
    // graph learns when it needs managed code.
    Playable* CreatePlayable(ManagedClassPtr behaviourClass = nullptr);
    bool ContainsPlayable(const Playable* playable) const { return playable != nullptr && playable->GetGraph() == this; }
    // The script calls' form: a graph or playable handle that is not valid raises the
    // managed invalid-operation exception ("This PlayableGraph is invalid. It may have
    // been deleted.", "The playable passed as an argument is invalid. It may have been
    // deleted."); otherwise whether the playable belongs to the graph.
    static bool ContainsPlayable(const PlayableGraphHandle& graph, const PlayableHandle& playable);
    // Each output's ApplyChanges, in list order.
    void ApplyOutputChanges();
    // A manual evaluation: a preparation with DSP clock and sample rate 0, the output
    // changes, the stage callbacks of this graph's outputs stage by stage (each callback
    // once with its outputs), then the pending destructions. Refused with the recursion
    // error while a preparation or a process pass of the graph runs, or from its own
    // stage callbacks.
    void Evaluate(double deltaTime);
    // Its outputs' callbacks of one stage, grouped by callback, appended to groups.
    void CollectStageCallbacks(int32_t stage, std::vector<OutputStageCallback>& groups) const;

private:
    friend class PlayableManager;
    // The fields of PlayableFrameData that a prepare traversal carries from the root
    // down to each playable, written and read field by field: a whole record is put
    // together only for a call that takes one (a derived class's pass, a behaviour, a
    // play state to report), so that the common visit copies no record. (A record
    // copied right after its fields were written one by one is read back through
    // stores the processor cannot forward.)
    struct PreparePath
    {
        double delta;
        double effectiveParentDelay;
        float effectiveWeight;
        float weight;
        float effectiveParentSpeed;
        float effectiveSpeed;
        int32_t parentPlayState;
        int32_t effectivePlayState;
    };
    // The prepare traversal below an output: the visit, then the inputs in port order
    // with the weights, speeds, delays and play states of the path. True when the
    // playable or one below it reported changed connections. pass holds the record's
    // fields that are the same along every path (the root sets its time there); the
    // root's path is the output's.
    bool TraverseInputs(Playable* playable, PlayableFrameData& pass, const PreparePath& path, bool root);
    // The prepare visit; false when the playable was visited in this evaluation already.
    // It may shorten the path's delta and change its effective play state, which the
    // visit keeps in delta and state.
    bool PlayPreparePass(Playable* playable, PlayableFrameData& pass, const PreparePath& path, double& delta, int32_t& state, bool root);
    static PlayableFrameData MakeFrameRecord(const PlayableFrameData& pass, const PreparePath& path, double delta, int32_t state);
    // The calls of a visit that take a record, on the visit's record: the play state's
    // report, then the data preparation of a delayed playable, the frame preparation of
    // a playing one, or neither. Kept out of line, the traversal's common visit stays
    // small.
    enum PrepareCall : int32_t
    {
        kPrepareNone = 0,
        kPrepareData = 1,
        kPrepareFrame = 2,
    };
    [[gnu::noinline]] static void CallPreparePasses(
        Playable* playable, const PlayableFrameData& pass, const PreparePath& path, double delta, int32_t state, int32_t prepare, bool report);
    // Whether UpdatePlayState has something to do: not for a frame update in the play
    // state the playable reported last.
    static bool HasPlayStateToReport(const Playable* playable, int32_t evaluationType, int32_t effectivePlayState);
    // Disconnects on both sides, flags and queues (no validity check).
    void QueueDestruction(Playable* playable);
    void QueueSubgraphDestruction(Playable* playable);
    // A playing graph's outputs or stage changed: the manager's schedule is stale.
    void OutputsChanged();
    void FreePlayable(Playable* playable);
    static void DeletePlayable(Playable* playable);

    // Both in list order (playables as added, outputs as created). Vectors rather than
    // links through the members: their storage is the default label's, not "Director".
    std::vector<Playable*> m_Playables;
    std::vector<PlayableOutput*> m_Outputs;
    // Position in m_Outputs of the next output a preparation visits.
    size_t m_NextOutput = 0;
    dynamic_array<PlayableHandle> m_PendingDestruction{kMemDirector};
    dynamic_array<PlayableHandle> m_RootPlayables{kMemDirector};
    uint64_t m_FrameId = 0xDEADBEEF;
    // The frame id the latest frame or manual preparation ran at (none yet: all ones).
    uint64_t m_LastPassFrameId = ~uint64_t(0);
    double m_LastDelta = 0.0;
    ManagedReference m_Resolver;
    int32_t m_TimeUpdateMode = kPlayableUpdateDSPClock;
    int32_t m_UpdateStage = 2;
    bool m_Playing = false;
    bool m_EvaluateNextFrame = false;
    bool m_NativeOnly = true;
    bool m_RootsDirty = true;
    bool m_TopologyChanged = false;
    bool m_Evaluating = false;
    // A job's pass stops at playables that need managed code, and notes meeting one.
    bool m_NativeOnlyPass = false;
    bool m_MetScriptPlayable = false;
    // Set through a manual evaluation, stage callbacks included: Evaluate is not re-entered
    // (refused as any re-entry from a callback; else a stage callback that evaluates its
    // graph recurses until the stack runs out).
    bool m_InEvaluate = false;
    // Where the graph is listed by the manager: 0 none, 1 stopped, 2 playing.
    int32_t m_ManagerList = 0;
    // Made by the manager (label "Director"), else with new.
    bool m_MadeByManager = false;
    PlayableHandleNode* m_HandleNode = nullptr;
};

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

// The kinds of deferred graph commands, applied at the next stage on the main thread.
enum PlayableCommandKind : int32_t
{
    kPlayableCommandStart = 0,
    kPlayableCommandStop = 1,
    kPlayableCommandDestroy = 2,
    kPlayableCommandRefreshNativeOnly = 3,
    kPlayableCommandHasScriptPlayables = 4,
};

// The playing graphs of the player: their preparations per stage, the stage callbacks,
// the pause of all playables, and starts, stops and destructions as deferred commands. The
// player's pause reaches it as the player's playables service.
class PlayableManager final : public PlayableManagerInterface
{
public:
    // Sets up the handle nodes' free lists and the port pool (factor 1.0).
    PlayableManager();
    // Shutdown's work.
    ~PlayableManager() override;
    PlayableManager(const PlayableManager&) = delete;
    PlayableManager& operator=(const PlayableManager&) = delete;

    // The engine's clean-up: queued commands are dropped unapplied, both graph lists
    // are emptied without destroying the graphs still on them, the schedule, the
    // evaluate-next-frame list and the method cache go, and every port node and handle
    // node waiting in the pools is freed with its list. Handles still kept by scripts
    // must not be read afterwards. The pools set themselves up again on next use.
    void Shutdown();

    // A new stopped graph (label "Director"); ReleaseGraph or a destroy command frees it.
    PlayableGraph* CreateGraphObject();
    PlayableGraphHandle CreateGraph() { return CreateGraphObject()->GetHandle(); }
    // Lists a graph made elsewhere: stopped (playing when its playing flag is set and
    // no start is pending). Nothing for a listed graph.
    void AddGraph(PlayableGraph* graph);
    // Forgets a graph that goes (its destructor calls it): unlisted, its queued commands dropped.
    void RemoveGraph(PlayableGraph* graph);

    // Deferred commands; any thread may queue. Invalid handles are ignored.
    void QueueGraphStart(const PlayableGraphHandle& graph) { Queue(graph, kPlayableCommandStart); }
    void QueueGraphStop(const PlayableGraphHandle& graph) { Queue(graph, kPlayableCommandStop); }
    void QueueGraphNativeOnlyRefresh(const PlayableGraphHandle& graph) { Queue(graph, kPlayableCommandRefreshNativeOnly); }
    void QueueGraphRescheduled(const PlayableGraphHandle& graph) { Queue(graph, kPlayableCommandHasScriptPlayables); }
    // Invalidates the handle (and every copy) at once, then queues the destruction.
    void QueueGraphDestroy(const PlayableGraphHandle& graph);
    // Applies the queued commands in the order they were queued, in up to ten passes
    // (commands queued by the passes themselves are applied by the next pass); a
    // longer cascade keeps its remaining commands for the next application.
    void ProcessPendingCommands();
    // The same, unless commands are being applied already.
    void ProcessPendingCommandsIfIdle();
    // Commands waiting for the next application.
    size_t GetPendingCommandCount();

    // Graphs to evaluate once in the next frame (PlayableGraph::EvaluateNextFrame).
    void QueueEvaluateNextFrame(const PlayableGraphHandle& graph);
    // Each listed graph still pending: Evaluate(0), also those listed meanwhile.
    void EvaluateQueuedGraphs();

    // The frame's bookkeeping: the port pool refills, the frame clock takes the frame's
    // times and the audio clock, and the graphs of stages 2 to 6 open a new frame id.
    void BeginFrame();
    // The fixed step's: the fixed-step clock (no audio part); stages 0 and 1.
    void BeginFixedStep();
    // One update stage: pending commands, then the playing graphs of the stage are
    // prepared from its clock (stages 0 and 1 read the fixed-step clock) by their
    // time-update modes, their output changes applied, and every stage callback of the
    // playing graphs' outputs runs once with its outputs. Stages outside 0 to 6 do nothing.
    void RunStage(int32_t stage);
    // The same with one delta, sample position and rate for every graph (tests, the
    // audio probe).
    void RunStage(int32_t stage, double deltaTime, uint64_t dspClock, uint32_t sampleRate);
    // The same over a given frame clock: audio-clock graphs take its audio delta and
    // position, the others their game delta and the game sample position.
    void RunStage(int32_t stage, const PlayableFrameClock& clock);
    // Pending destructions of every playing graph, then pending commands.
    void FinishFrame();
    PlayableFrameClock& GetFrameClock() { return m_FrameClock; }
    PlayableFrameClock& GetFixedStepClock() { return m_FixedStepClock; }
    void ResetAudioClocks();
    // The player's pause: every playing graph hears of it; resuming restarts the
    // audio-clock smoothing of both clocks. The stages that still run while paused
    // prepare their graphs with the clocks' deltas as ever.
    void SetPaused(bool paused) override;
    bool IsPaused() const { return m_Paused; }

    // The behaviour classes' resolved callbacks (ScriptMethodCache); the engine's
    // clean-up steps clear them after applying the queued commands.
    int16_t GetScriptMethodCacheIndex(ManagedClassPtr klass) { return m_ScriptMethods.GetIndex(klass); }
    const ScriptMethodCacheEntry& GetScriptMethodCacheEntry(int16_t id, ManagedClassPtr klass) const { return m_ScriptMethods.GetEntry(id, klass); }
    void ClearScriptMethodCache() { m_ScriptMethods.Clear(); }
    ScriptMethodCache& GetScriptMethodCache() { return m_ScriptMethods; }

    // Native-only graphs go to the stage's jobs while enabled (the default) and a job
    // queue exists; disabled, every graph is prepared on the main thread.
    void SetStageJobsEnabled(bool enabled) { m_StageJobsEnabled = enabled; }
    // The latest stage's graphs prepared by jobs and on the main thread.
    size_t GetStageJobCount() const { return m_StageJobs.size(); }
    size_t GetStageMainThreadCount() const { return m_StageMainThread.size(); }

    const std::vector<PlayableGraph*>& GetPlayingGraphs() const { return m_Playing; }
    const std::vector<PlayableGraph*>& GetStoppedGraphs() const { return m_Stopped; }

    // The stages' schedule: per stage the playing graphs prepared by jobs (native-only)
    // and on the main thread, and the stage callbacks with the outputs of every playing
    // graph, grouped by callback. Worked out again only when something it holds
    // changed: a command moved a graph between the lists or changed its native-only
    // flag, a playing graph gained or lost an output, changed its stage or went away.
    void SetScheduleChanged() { m_ScheduleChanged = true; }
    void RebuildSchedule();
    // How often the schedule was worked out (tests).
    uint64_t GetScheduleRebuildCount() const { return m_ScheduleRebuilds; }

private:
    struct Command
    {
        PlayableGraph* graph;
        int32_t kind;
    };
    void Queue(const PlayableGraphHandle& handle, int32_t kind);
    void QueueGraph(PlayableGraph* graph, int32_t kind);
    // Moves the stack's commands (newest first there) to the end of m_Pending, oldest first.
    void TakeQueuedCommands();
    void Unlist(PlayableGraph* graph);
    void ApplyCommand(const Command& command);
    void RunStageWith(int32_t stage, const double (&deltas)[4], const uint64_t (&positions)[4], uint32_t sampleRate);
    // One stage's preparation of one graph, run by a job for a native-only graph.
    struct StagePreparation
    {
        PlayableGraph* graph;
        uint64_t position;
        double delta;
        uint32_t sampleRate;
    };
    static void EvaluateScheduledGraphJob(void* userData, unsigned index);

    std::vector<PlayableGraph*> m_Playing;
    std::vector<PlayableGraph*> m_Stopped;
    // A stage's work lists, kept between stages so a stage allocates nothing once warm.
    // Each entry carries the delta and position its graph's time-update mode reads from
    // the stage's clock, worked out once on the main thread: a job reads only its own
    // entry, and the schedule lists need no clock copy of their own.
    dynamic_array<StagePreparation> m_StageJobs{kMemDynamicArray};
    dynamic_array<StagePreparation> m_StageMainThread{kMemDynamicArray};
    // The cached schedule, freed and made again whenever it changed.
    void ScheduleGraph(PlayableGraph* graph);
    dynamic_array<PlayableGraph*> m_ScheduledJobs[kPlayableStageCount];
    dynamic_array<PlayableGraph*> m_ScheduledMainThread[kPlayableStageCount];
    std::vector<OutputStageCallback> m_StageCallbacks[kPlayableStageCount];
    std::vector<PlayableStageCallbackEntry> m_CallbackEntries;
    uint64_t m_ScheduleRebuilds = 0;
    bool m_ScheduleChanged = true;
    std::vector<Command> m_Pending;
    dynamic_array<PlayableGraphHandle> m_EvaluateNextFrame{kMemDynamicArray};
    PlayableFrameClock m_FrameClock;
    PlayableFrameClock m_FixedStepClock;
    ScriptMethodCache m_ScriptMethods;
    bool m_StageJobsEnabled = true;
    bool m_Paused = false;
    bool m_ProcessingCommands = false;
};

// The one manager ("Director" memory), made by the runtime's initialisation and destroyed
// by its clean-up; it becomes the player's playables service when none is set. Called
// when there is none, it makes one.
PlayableManager& GetPlayableManager();
// The manager, or null when there is none (before the runtime's initialisation, after
// its clean-up): for callers that must not make one.
PlayableManager* GetPlayableManagerIfExists();

// The player-loop entries of the playables: the begin-frame and begin-fixed-step
// bookkeeping, update stages 0 to 6 and the evaluate-once pass. Stages 0 to 5 run while
// the world plays (stage 5 also finishes the frame's destructions); stage 6 runs while
// graphics are enabled and the device is in a valid state.
constexpr int32_t kPlayerLoopPlayablesBeginFrame = 32;
constexpr int32_t kPlayerLoopPlayablesBeginFixedStep = 39;
constexpr int32_t kPlayerLoopPlayablesStages[kPlayableStageCount] = {42, 47, 62, 65, 67, 81, 93};
constexpr int32_t kPlayerLoopPlayablesEvaluateNextFrame = 68;
void PlayablesBeginFrameStage();
void PlayablesBeginFixedStepStage();
void PlayablesUpdateStage0();
void PlayablesUpdateStage1();
void PlayablesUpdateStage2();
void PlayablesUpdateStage3();
void PlayablesUpdateStage4();
void PlayablesUpdateStage5();
void PlayablesUpdateStage6();
void PlayablesEvaluateNextFrameStage();
void RegisterPlayablesPlayerLoopStages();
void ClearPlayablesPlayerLoopStages();
