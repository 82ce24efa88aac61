#pragma once

// Plays a runtime animator controller inside a playable graph. From the controller's
// constant it makes the controller's memory, workspace and input, and an internal tree
// reached through its single input: a layer mixer with, per layer, the state machine
// mixer of the layer's machine and motion set, whose inputs are the current-state
// mixer, the next-state mixer and a transition pose; each state mixer holds one clip
// playable per blend-tree leaf of the machine and a fallback pose. Every frame the
// state machines step (they drive the tree through views of it) and the layer weights
// are pushed into the layer mixer. Building, stepping and clean-up on the main thread;
// the evaluation passes are the base's forwarding ones and run in the Animator's jobs.

#include "Modules/animation/AnimationPlayables.h"
#include "Modules/animation/controllers/AnimatorControllerParameter.h"
#include "Modules/animation/playables/AnimationPlayable.h"
#include "Modules/animation/playables/StateMachineMessageSender.h"
#include "Modules/director/PlayableHandles.h"

#include <cstdint>
#include <vector>

class AnimationClipPlayable;
class Object;
struct AnimatorClipInfo;
struct AnimatorStateInfo;
struct GenericBinding;
struct ValueArray;
struct ValueConstant;
struct ValueArrayConstant;
class AnimationLayerMixerPlayable;
class RuntimeAnimatorController;
class StateMachineMixerPlayable;
class TransitionPosePlayable;
struct ControllerConstant;
struct ControllerInput;
struct ControllerMemory;
struct ControllerWorkspace;
struct StateMachineInput;
struct StateMachineMemory;

// The transition a layer is in, as scripts read it (eight 32-bit slots).
struct AnimatorTransitionInfo
{
    int32_t fullPathHash = 0;
    int32_t userNameHash = 0;
    int32_t nameHash = 0;
    int32_t hasFixedDuration = 0;
    float duration = 0.0f;
    float normalizedTime = 0.0f;
    int32_t anyState = 0;
    int32_t transitionType = 0;
};
static_assert(sizeof(AnimatorTransitionInfo) == 32, "scripts read eight words");

// The result of every parameter access, as bits.
enum ParameterStatus : int32_t
{
    kParameterSucceeded = 1,
    kParameterMismatchType = 2,
    kParameterDoesNotExist = 4,
    kParameterNotInitialized = 8,
    kParameterControlledByCurve = 16,
};

class AnimatorControllerPlayable final : public AnimationPlayable, private StateMachineMessageSink, private StateMachineBehaviourProvider
{
public:
    AnimatorControllerPlayable();
    ~AnimatorControllerPlayable() override;

    // The module's AnimatorControllerPlayable class.
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;

    // Binds a controller (null: none). The same one again changes nothing. A controller
    // without a usable constant leaves the playable bound but not initialized, with the
    // warning "The Animator Controller (%s) you have used is not valid. Animations will
    // not play".
    void SetAnimatorController(RuntimeAnimatorController* controller);
    RuntimeAnimatorController* GetAnimatorController() const { return m_Controller; }
    // Another controller that plays the same controller data (an override of the same
    // base): stored, keeping the memory, the tree and the behaviours; the clips are
    // given to the tree by RebindClips.
    void AssignController(RuntimeAnimatorController* controller);
    // Builds the bound controller's data, tree and behaviours again, for a playable
    // left without them (its controller had no usable data when it was bound).
    void ReloadController();
    // Whether the graph may prepare it off the main thread: the controller's
    // multi-threaded state machine setting (true while none is bound). A change tells
    // the graph, which schedules itself again.
    bool IsNativeOnly() const override { return m_NativeOnly; }

    // The recorder's packing of the controller's memory: CompactMemory makes it one
    // relocatable block; RestoreMemory writes a recorded memory of the same controller
    // over it (in place when the block holds it), marks it in playback (the frames no
    // longer step it) and puts the state machine mixers back to the transition state
    // it holds. Nothing while not initialized.
    void CompactMemory();
    void RestoreMemory(const ControllerMemory& source);
    // 0 while the memory is made of pieces; the block's size once packed.
    uint64_t GetMemoryBlobSize() const { return m_MemoryBlobSize; }
    // The controller's clips (an override's replacements) to the clip playables of
    // every machine's next state and, unless a transition pose stands in for it, its
    // current state.
    void RebindClips();
    // Initialized exactly while the controller's memory exists.
    bool IsInitialized() const override { return m_Memory != nullptr; }

    // The controller's behaviours, one instance id per entry of its list: a behaviour
    // whose class is shared between Animators is the asset itself, any other a clone
    // (hidden, hide flags 61) made for this playable. Nothing while not initialized;
    // once made, nothing more. A behaviour whose Awake resets the controller leaves
    // the playable without its data, with the error "An animator Reset was caused
    // during %s::Awake. This will lead to undefined behaviour". Whether any exist.
    bool CreateStateMachineBehaviours();
    // The clones are destroyed, the shared ones kept; the list is emptied.
    void DestroyStateMachineBehaviours();
    bool HasStateMachineBehaviours() const override { return !m_BehaviourInstances.empty(); }
    const dynamic_array<int32_t>& GetBehaviourInstances() const override { return m_BehaviourInstances; }
    const StateMachineBehaviourVectorDescription* GetBehaviourDescription() const override;
    // The behaviours (in list order) whose script class is the managed class or derives
    // from it: the first one (null when none), or the instance ids of all.
    Object* GetBehaviour(const void* managedClass) const;
    dynamic_array<int32_t> GetBehaviours(const void* managedClass) const;
    // The Animator whose scripts and state the behaviour messages carry.
    void SetMessageReceiver(int32_t animatorInstanceID) { m_MessageSender.m_Animator = animatorInstanceID; }
    const StateMachineMessageSender& GetMessageSender() const { return m_MessageSender; }
    // The state of a layer: 0 current, 1 next (only in a transition), 2 the one a
    // transition left, 3 the interrupted one. False, the record untouched, for a layer
    // or a state that does not exist; a layer outside the controller is warned of as
    // every layer call warns of it.
    bool GetAnimatorStateInfo(int32_t layer, int32_t which, AnimatorStateInfo& info) const;
    // The state messages of the last step whose bits are in the mask, to the behaviours
    // of every layer's states (current, interrupted and next, the state a completed
    // transition left taking the current's place). Stops when a behaviour unbinds the
    // controller, or when goOn (given) answers false for its context after a call, as
    // the Animator does once it is unbound; true when a behaviour method ran.
    bool SendStateMessages(uint32_t mask, bool (*goOn)(void* context) = nullptr, void* context = nullptr);
    // After the frame's first step with time: its messages were "OnStateEnter", the
    // next ones are not.
    void EndFirstEvaluation();

    // (Re)creates the internal tree and starts the state machines in their default
    // states.
    void BuildInternalTree();
    void DestroyInternalTree();
    // One step of every state machine, then the triggers a transition consumed are
    // reset and the layer weights pushed into the layer mixer.
    void UpdateStateMachines(float deltaTime);
    // Layer 0 at 1; every other layer at its weight times its motion set's weight.
    void UpdateLayerWeights();

    // Steps the machines by the frame's time unless nothing is bound or the memory is
    // being played back; the first frame with a non-zero step ends the first
    // evaluation. Below other animation playables, the topmost learns whether this
    // one's memory must be made again and whether a pose capture is due.
    void PrepareFrame(const PlayableFrameData& frame) override;
    // The tree, then the controller's records, then the base's.
    void Cleanup() override;

    // Per layer of weight above 0: the clip playables of the current-state mixer (unless
    // a transition pose stands in for it) and of the next-state mixer, each weighted by
    // the layer, its state mixer's and its own port weight; a leaf at port weight 0 only
    // records the weight it would have had, one whose state fell to weight 0 collects
    // its leaving range.
    void CollectEventRanges(dynamic_array<AnimationEventRange>& ranges, float weight) override;
    // Which parameters the Animator's clips drive: per parameter of the controller the
    // index of the float binding (of the Animator's class, named by the parameter's
    // id; the last one wins) whose curve drives it, else -1.
    void BindParameterCurves(uint64_t bindingCount, const GenericBinding* bindings, dynamic_array<int32_t>& table) const;
    // The same table for any controller constant's parameters (empty without any).
    static void BindParameterCurves(const ControllerConstant& constant, uint64_t bindingCount, const GenericBinding* bindings,
        dynamic_array<int32_t>& table);
    // Each driven parameter takes the float value its curve sampled, converted to the
    // parameter's type; the others keep theirs.
    static void CopyCurveValuesToParameters(const dynamic_array<int32_t>& table, const ValueArrayConstant& parameters, const ValueArray& sampled,
        ValueArray& parameterValues);
    // The parameter curves bound, the messages' Animator set, and the defaults the tree
    // is evaluated with: the Animator's, with the driven parameters' present values.
    void AllocateMemory(const AnimationEvaluationConstant& constant) override;
    void FreeMemory() override;
    // The driven parameters' curves are sampled with the root values and their values
    // become the parameters'; the pose pass does not write them.
    void EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;
    void EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;
    // Each layer's playables commit with that layer's pose (a transition pose captures
    // the layer's, not the blend of all); the capture request is then done.
    void CommitState(const AnimationEvaluationConstant* constant, AnimationNodeState* state) override;
    const dynamic_array<int32_t>& GetParameterCurveIndices() const { return m_ParameterCurves; }
    void GetAnimationClips(dynamic_array<AnimationClip*>& clips) override;
    // Only itself: the tree below holds no further controller.
    void CollectControllerPlayables(dynamic_array<AnimationPlayable*>& playables) override;
    AnimatorControllerPlayable* AsControllerPlayable() override { return this; }
    void AddControllerUsers(UserList& users) override;
    Object* GetAsset() const override;

    // The parameters, by name hash. Floats and ints are read and written as their own
    // type only; bools and triggers share the bool storage and either operation
    // accepts both. A parameter a curve drives refuses every write (reads succeed).
    // Getters store 0 (false) on every failure; setters change nothing then. Nothing
    // is logged: the callers report a status that is not 1 with ReportParameterError.
    ParameterStatus GetFloat(int32_t id, float* value) const;
    ParameterStatus SetFloat(int32_t id, const float* value);
    ParameterStatus GetInteger(int32_t id, int32_t* value) const;
    ParameterStatus SetInteger(int32_t id, const int32_t* value);
    ParameterStatus GetBool(int32_t id, bool* value) const;
    ParameterStatus SetBool(int32_t id, const bool* value);
    ParameterStatus ResetTrigger(int32_t id);
    ParameterStatus SetTrigger(int32_t id);
    // 8 not initialized, 4 unknown, 16 driven by a curve (known only once the memory
    // was allocated), else 1.
    ParameterStatus IsParameterControlledByCurve(int32_t id) const;
    bool HasParameter(int32_t id) const;
    // One record per parameter in the controller's order: name, type and default.
    std::vector<AnimatorControllerParameter> GetParameters() const;
    // A warning per bit of the status (type, existence, initialization, curve), the
    // parameter named "Hash %d" in the id form, with the controller as context.
    void ReportParameterError(int32_t status, int32_t id) const;
    void ReportParameterError(int32_t status, const char* name) const;

    // Layers. A layer index outside the controller logs "Invalid Layer Index '%d'"
    // (nothing while not initialized) and the call answers its default.
    int32_t GetLayerCount() const;
    EngineString GetLayerName(int32_t layer) const;
    // The first layer whose name hash is the name's; -1 when none.
    int32_t GetLayerIndex(const char* name) const;
    // 1 for layer 0 and 0 for the others when the weight cannot be read.
    float GetLayerWeight(int32_t layer) const;
    void SetLayerWeight(int32_t layer, float weight);
    bool IsInTransition(int32_t layer) const;
    bool IsInTransitionNoCheck(int32_t layer) const;
    // The transition in progress; one a state request started has hashes 0 and counts
    // as from any state.
    bool GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const;
    // The clips with a non-zero weight in the current (or next) state, weighted by the
    // state's share of the layer's machine.
    int32_t GetAnimatorClipInfoCount(int32_t layer, bool current) const;
    bool GetAnimatorClipInfo(int32_t layer, bool current, dynamic_array<AnimatorClipInfo>& infos) const;
    // A state whose full path, path or name hash is the id.
    bool HasState(int32_t layer, int32_t id) const;
    EngineString GetCurrentStatePath(int32_t layer, bool current) const;
    EngineString ResolveHash(int32_t hash) const;
    // Asks the layer (-1: the first owning a state with the id) to go to the state at
    // the next step, the time normalized or in seconds (fixedTime). Negative infinity
    // as time means 0, and does nothing for the state already playing outside a
    // transition.
    void GotoState(int32_t layer, int32_t stateID, float time, float transitionDuration, float transitionTime, bool fixedTime);

    // The controller's records; null while not initialized.
    const ControllerConstant* GetConstant() const { return m_Constant; }
    ControllerMemory* GetMemory() const { return m_Memory; }
    // The memory of the layer's state machine; the caller validates the layer. Null
    // when the layer names no state machine of the controller.
    StateMachineMemory* GetStateMachineMemory(int32_t layer) const;
    ControllerInput* GetControllerInput() const { return m_Input; }
    // The internal tree: the layer mixer and the state machine mixer of a machine's
    // motion set (null for one the layers do not use).
    AnimationLayerMixerPlayable* GetLayerMixer() const;
    StateMachineMixerPlayable* GetStateMachineMixer(uint32_t stateMachine, uint32_t motionSet) const;
    // Initialized and the layer exists; the warning "Invalid Layer Index" otherwise (only
    // when initialized), told of the controller.
    bool ValidateLayerIndex(int32_t layer) const;

private:
    struct ClipView;
    struct PoseView;
    struct StateMixer;
    struct MachineMixer;
    // The state machine playables of one machine: one mixer per motion set, null for a
    // set no layer uses. The array is the playable's animation memory; each slot holds
    // a MachineMixer made with new, owned by the table.
    struct MachineEntry
    {
        StateMachineMixerView** mixers;
        uint32_t motionSetCount;
    };
    // The slot's mixer; null past the table or for an unused set.
    MachineMixer* GetMachineMixer(uint32_t stateMachine, uint32_t motionSet) const;

    // The message sink the state machines are handed: the sub state machine messages
    // go to the behaviours as the walk passes their selectors.
    bool IsAnimatorValid() const override { return m_MessageSender.IsInitialized(); }
    bool WantsStateMachineMessages() const override { return HasStateMachineBehaviours(); }
    bool AreStateMachineMessagesSuppressed() const override { return false; }
    void SendStateMachineMessage(uint32_t fullPathID, int32_t layerIndex, uint32_t flag) override;

    // The layer's machine mixer; null without one.
    StateMachineMixerPlayable* GetLayerMachineMixer(int32_t layer) const;

    // Steps 1 to 4 of every access: the parameter's table entry, or the failure.
    ParameterStatus FindParameter(int32_t id, bool write, uint32_t acceptA, uint32_t acceptB, const ValueConstant*& entry) const;
    // A float, int or bool parameter read (the type's zero on failure) or written; a bool
    // accepts triggers too.
    template<typename T>
    ParameterStatus GetParameter(int32_t id, T* value) const;
    template<typename T>
    ParameterStatus SetParameter(int32_t id, const T* value);

    // Makes the controller's memory, workspace and input; false (nothing kept) when
    // the constant is missing or unusable.
    bool CreateControllerData();
    void ReleaseControllerData();
    template<typename T>
    T* AddToGraph(T* playable);
    MachineMixer* BuildMachineMixer(uint32_t leafCount);
    // Deletes the table's mixers and gives its arrays back to m_Allocator.
    void FreeStateMachineTable();
    // Fills the state machine's input and workspace pointers for a step.
    void PrepareStateMachineStep(uint32_t stateMachine, float deltaTime, float speed, StateMachineInput& input);
    // What the state machines wrote into the views, given to the playables.
    void ApplyViews();

    RuntimeAnimatorController* m_Controller = nullptr;
    const ControllerConstant* m_Constant = nullptr;
    ControllerInput* m_Input = nullptr;
    ControllerMemory* m_Memory = nullptr;
    ControllerWorkspace* m_Workspace = nullptr;
    PlayableHandle m_LayerMixer = PlayableHandle::Null;
    // One entry per state machine while the tree exists, from m_Allocator.
    MachineEntry* m_StateMachines = nullptr;
    uint32_t m_StateMachineCount = 0;
    dynamic_array<int32_t> m_BehaviourInstances{kMemDynamicArray};
    // Per parameter the float value of the Animator's bindings that drives it (-1:
    // none); empty when no curve drives one.
    dynamic_array<int32_t> m_ParameterCurves{kMemAnimation};
    ValueArray* m_BoundDefaultValues = nullptr;
    StateMachineMessageSender m_MessageSender;
    uint64_t m_MemoryBlobSize = 0;
    bool m_NativeOnly = true;
};
