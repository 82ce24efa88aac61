#pragma once

// The Animator component (class id 95): animates its GameObject's Transform hierarchy
// from an Avatar and a runtime animator controller. This is the component's shell: its
// stored fields, its defaults, reset, the update-mode and property setters, the clip
// event message and its registration. Main thread only.

#include "Modules/animation/AvatarDriver.h"
#include "Modules/animation/animator/AnimatorRecorder.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/controllers/AnimatorControllerParameter.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Modules/animation/playables/AnimationEvaluationRecords.h"
#include "Modules/director/PlayableHandles.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/UserList.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/ScriptingStringServices.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

class AnimationClip;
class AnimationPlayable;
class AnimatorControllerPlayable;
struct AnimatorClipInfo;
struct AnimatorStateInfo;
struct AnimatorTransitionInfo;
class Avatar;
class Playable;
class Transform;
struct AffinePose;
struct HumanPose;
struct AnimatorObjectBindings;
struct MotionOutput;
struct ClipBindingSet;
struct ControllerConstant;
struct ControllerMemory;
class PlayableOutput;
struct SkeletonTransformBindings;
struct ValueArrayMask;

inline constexpr char kAvatarReferenceTypeString[] = "PPtr<Avatar>";

// "OnAnimatorMove": the GameObject's scripts take the root motion of the step over.
extern MessageDescriptor kOnAnimatorMove;
// "OnAnimatorIK" (the layer index): the GameObject's scripts set IK goals of a layer
// whose IK pass is on.
extern MessageDescriptor kOnAnimatorIK;

// A run of Animators evaluated one after the other in one job.
struct AnimatorWorkItem
{
    uint32_t first = 0;
    uint32_t count = 0;
};

// One animation output that targets an Animator: the output, its source playable when
// the record was made, and the source's output port.
struct AnimatorOutputRecord
{
    PlayableOutputHandle output;
    PlayableHandle playable;
    int32_t port = 0;
};

// A target match in progress (scripts' MatchTarget): none while its start time is -1.
struct MatchTargetState
{
    float startTime = -1.0f;
    int32_t stateID = -1;
    Vector3f position = Vector3f::zero;
    Quaternionf rotation = Quaternionf::identity;
    Vector3f positionWeight = Vector3f(1.0f, 1.0f, 1.0f);
    float rotationWeight = 0.0f;
    bool completed = false;
};

class Animator final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 95;

    enum CullingMode : int32_t
    {
        kCullAlwaysAnimate = 0,
        kCullUpdateTransforms = 1,
        kCullCompletely = 2,
    };
    enum UpdateMode : int32_t
    {
        kUpdateNormal = 0,
        kUpdateAnimatePhysics = 1,
        kUpdateUnscaledTime = 2,
    };
    enum RecorderMode : int32_t
    {
        kRecorderOff = 0,
        kRecorderPlayback = 1,
        kRecorderRecord = 2,
    };
    // Bits of m_StateFlags.
    enum StateFlags : uint32_t
    {
        kInsideAnimatorMove = 2,
        kInsideIKPass = 4,
        kFiringEvents = 8,
        kWritingTransforms = 16,
        kSamplingClip = 32,
        kInGlobalRebind = 64,
    };

    Animator(MemoryLabel label, CreationMode mode);
    ~Animator() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override {}
    // Every bound output drops the Animator as its target.
    void CleanupOnMainThread() override;
    // Culling and update modes 0, root motion off, a Transform hierarchy; nothing else.
    void Reset() override;
    // Joins the managers, then binds (not while the write step runs).
    void Awake(int32_t mode) override;
    // Leaves the managers, then unbinds (not while the write step runs).
    void Deactivate(int32_t mode) override;
    // Creates the own graph when there is none and plays it.
    void AddToManager() override;
    // Stops the own graph and keeps it.
    void RemoveFromManager() override;
    void FixedUpdate() override {}
    // Data stored at version 2 or older keeps the update mode in m_AnimatePhysics.
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The message handlers, the StateMachineBehaviour messages and the runtime's
    // lookup tables; the clean-up removes what the initialiser registered.
    static void InitializeClass();
    static void CleanupClass();
    // Every live Animator binds again and lists its renderers again (not one whose
    // write step runs); the initialiser registers it in the global list kept for it.
    static void RebindAll();

    int32_t GetCullingMode() const { return m_CullingMode; }
    // A changed mode lists the renderers again (while active) and pauses or plays the
    // bound outputs' playables for it.
    void SetCullingMode(int32_t mode);
    int32_t GetUpdateMode() const { return m_UpdateMode; }
    // Stores a changed mode and applies it to the Animator's graph.
    void SetUpdateMode(int32_t mode);
    bool GetApplyRootMotion() const { return m_ApplyRootMotion; }
    void SetApplyRootMotion(bool value);
    bool GetLinearVelocityBlending() const { return m_LinearVelocityBlending; }
    void SetLinearVelocityBlending(bool value);
    bool GetAllowConstantClipSamplingOptimization() const { return m_AllowConstantClipSamplingOptimization; }
    void SetAllowConstantClipSamplingOptimization(bool value);
    bool GetHasTransformHierarchy() const { return m_HasTransformHierarchy; }
    // A change unbinds; the next use binds again.
    void SetHasTransformHierarchy(bool value);
    bool GetLogWarnings() const { return m_LogWarnings; }
    void SetLogWarnings(bool value) { m_LogWarnings = value; }
    bool GetFireEvents() const { return m_FireEvents; }
    void SetFireEvents(bool value) { m_FireEvents = value; }
    float GetSpeed() const { return m_Speed; }
    // Not below 0 while the recorder is off; the controller playable's time scale, and
    // recording backwards plays back what was recorded.
    void SetSpeed(float speed);

    // The recorder. Recording stores a frame of the avatar and controller memories after
    // every evaluation; playback shows the recorded frame of the playback time (the
    // controller's memory is then in playback and the frames do not step it).
    void StartRecording(int32_t frameCount);
    void StopRecording();
    void StartPlayback();
    void StopPlayback();
    // Restores the frame of the time while playing back; nothing otherwise.
    void SetPlaybackTime(float time);
    // Writes the clip at the time (seconds) into the hierarchy below the Animator through
    // a binding of its own, leaving the running binding alone: generic values, object
    // references, a human's muscles retargeted onto its bones, then the Transforms (the
    // Animator's own is root motion's and is not written). False for a legacy clip,
    // without a controller that resolves, without a GameObject, and for a clip without
    // built curves (a human then stands in its default pose); the clip's caller then
    // samples it its own way.
    bool SampleAnimation(AnimationClip& clip, float time);
    // The clip's sampling asks the Animator of the GameObject first.
    // The last sampling's controller and memory (null before any or when it could
    // not be made).
    const ControllerConstant* GetSampleControllerConstant() const { return m_SampleControllerConstant; }
    const ControllerMemory* GetSampleControllerMemory() const { return m_SampleControllerMemory; }
    static void InstallClipSampler();
    static void UninstallClipSampler();
    // -1 unless playing back.
    float GetPlaybackTimeForScripts() const { return m_RecorderMode == kRecorderPlayback ? m_PlaybackTime : -1.0f; }
    float GetRecorderStartTime() const { return m_Recorder.GetStartTime(); }
    float GetRecorderStopTime() const { return m_Recorder.GetStopTime(); }
    const AnimatorRecorder& GetRecorder() const { return m_Recorder; }
    bool IsPlayingBack() const { return m_RecorderMode == kRecorderPlayback || (m_RecorderMode == kRecorderRecord && m_Speed < 0.0f); }
    bool IsInitialized() const { return m_IsInitialized; }
    bool IsVisible() const { return m_IsVisible; }
    uint32_t GetStateFlags() const { return m_StateFlags; }
    bool HasAnimationEvents() const { return m_HasAnimationEvents; }
    bool HasStateMachineBehaviours() const { return m_HasStateMachineBehaviours; }
    int32_t GetMaxLayerCount() const { return m_MaxLayerCount; }
    int32_t GetRecorderMode() const { return m_RecorderMode; }
    float GetRecorderTime() const { return m_RecorderTime; }
    float GetPlaybackTime() const { return m_PlaybackTime; }

    // By instance id (0: none), as writers and scripts name them.
    int32_t GetAvatarInstanceID() const { return m_Avatar.instanceID; }
    void SetAvatarInstanceID(int32_t instanceID) { m_Avatar.instanceID = instanceID; }
    int32_t GetControllerInstanceID() const { return m_Controller.instanceID; }
    void SetControllerInstanceID(int32_t instanceID) { m_Controller.instanceID = instanceID; }
    Avatar* GetAvatar() const;
    RuntimeAnimatorController* GetRuntimeAnimatorController() const;
    // Scripts' setters. The same controller (or none again) changes nothing; an override
    // controller with no controller to override is refused ("Could not set Runtime
    // Animator Controller. The controller %s is an AnimatorOverrideController with no
    // AnimatorController to override."). The Animator binds the new one when its binding
    // exists.
    void SetRuntimeAnimatorController(RuntimeAnimatorController* controller);
    void SetAvatar(Avatar* avatar);

    // A clip told its users its events changed: some clip has events from now on.
    void OnDidChangeMotionEvents(const AnimationClip& clip);

    // The outputs that target the Animator while they have a source playable: an output
    // is listed once; removing one keeps the others in order. Both collect the
    // controller playables again.
    void AddBoundOutput(PlayableOutput& output);
    void RemoveBoundOutput(PlayableOutput& output);
    // The graph of a bound output was edited below the source playable and port.
    void OnSourceTopologyChanged(Playable* source, int32_t port);
    const dynamic_array<AnimatorOutputRecord>& GetBoundOutputs() const { return m_BoundOutputs; }
    // The record's animation playable: its source playable, or the first animation
    // playable below it through playables of other kinds (port by port); null when the
    // source is gone, a port is out of range or an input is empty.
    static AnimationPlayable* GetBoundPlayable(const AnimatorOutputRecord& record);
    // The controller playables of every bound playable.
    void CollectControllerPlayables();
    const dynamic_array<AnimationPlayable*>& GetControllerPlayables() const { return m_ControllerPlayables; }
    // The own controller playable's behaviour instances while a controller is set;
    // null otherwise.
    const dynamic_array<int32_t>* GetStateMachineBehaviourIds() const;
    const MatchTargetState& GetMatchTargetState() const { return m_MatchTarget; }
    // Target matching: bends the root motion so that the avatar target (0 the root, 1 the
    // body, 2 to 5 the limb goals) reaches the world position and rotation at the target
    // time of layer 0's current state, from its start time on (both normalized, placed
    // in the state's present cycle, or the next one when this cycle's window is over).
    // Refused silently for a target above 5, while a match runs, unbound, without the
    // own controller playable, in a transition of layer 0, without root motion, and on
    // a state that does not loop when the window has moved past the target time.
    void MatchTarget(const Vector3f& position, const Quaternionf& rotation, int32_t target, const Vector3f& positionWeight, float rotationWeight,
        float startTime, float targetTime);
    // complete: the next evaluation applies the whole remaining correction and ends the
    // match; otherwise the match ends at once, uncorrected.
    void InterruptMatchTarget(bool complete);
    bool IsMatchingTarget() const { return m_MatchTarget.startTime >= 0.0f; }
    // Whether layer 0's current state is the one the match began in (its name, path or
    // full path hash); "Invalid Layer Index '0'" for a controller without layers.
    bool IsMatchStateCurrent() const;

    // Parameters, layers and states of the controller playables that drive the
    // Animator (its own and those of graphs bound to it). Setters go to all of them and
    // combine their statuses (0 when there is none); readers ask the first. With no
    // bound output (readers: or no controller playable) the status is
    // kParameterAnimatorUnbound and the readers answer their defaults. Nothing is
    // logged here.
    static constexpr int32_t kParameterAnimatorUnbound = 64;
    int32_t SetFloat(int32_t id, float value);
    // Moves the value towards the target over the damp time (none: the target).
    int32_t SetFloat(int32_t id, float value, float dampTime, float deltaTime);
    int32_t SetInteger(int32_t id, int32_t value);
    int32_t SetBool(int32_t id, bool value);
    int32_t SetTrigger(int32_t id);
    int32_t ResetTrigger(int32_t id);
    int32_t GetFloat(int32_t id, float& value) const;
    int32_t GetInteger(int32_t id, int32_t& value) const;
    int32_t GetBool(int32_t id, bool& value) const;
    int32_t IsParameterControlledByCurve(int32_t id) const;
    std::vector<AnimatorControllerParameter> GetParameters() const;
    int32_t GetLayerCount() const;
    int32_t GetLayerIndex(const char* name) const;
    // -1 when there is no controller playable to ask.
    float GetLayerWeight(int32_t layer) const;
    void SetLayerWeight(int32_t layer, float weight);
    bool IsInTransition(int32_t layer) const;
    bool GetAnimatorStateInfo(int32_t layer, int32_t which, AnimatorStateInfo& info) const;
    bool GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const;
    int32_t GetAnimatorClipInfoCount(int32_t layer, bool current) const;
    void GetAnimatorClipInfo(int32_t layer, bool current, dynamic_array<AnimatorClipInfo>& infos) const;
    bool HasState(int32_t layer, int32_t id) const;
    // The own controller's name of the hash; empty without a controller.
    EngineString ResolveHash(int32_t hash) const;
    // Play and CrossFade (normalized time) and their fixed-time forms: every controller
    // playable is asked, only while the Animator has its controller and own playable.
    void GotoState(int32_t layer, int32_t stateID, float time, float transitionDuration, float transitionTime);
    void GotoStateInFixedTime(int32_t layer, int32_t stateID, float time, float transitionDuration, float transitionTime);

    // Avatar-level values for scripts. Each reads or writes the bound avatar's records
    // (the body, the IK goals, hints and look-at only a human's) and otherwise answers a
    // neutral value or ignores the write; goal and hint indices run 0 to 3.
    Vector3f GetRootPosition() const;
    void SetRootPosition(const Vector3f& position);
    // (0, 0, 0, 1) while unbound.
    Quaternionf GetRootRotation() const;
    void SetRootRotation(const Quaternionf& rotation);
    Vector3f GetBodyPosition() const;
    void SetBodyPosition(const Vector3f& position);
    // (0, 0, 0, 0) without a human.
    Quaternionf GetBodyRotation() const;
    void SetBodyRotation(const Quaternionf& rotation);
    float GetPivotWeight() const;
    float GetFeetPivotActive() const;
    void SetFeetPivotActive(float value);
    bool GetStabilizeFeet() const;
    void SetStabilizeFeet(bool value);
    bool GetLayersAffectMassCenter() const;
    void SetLayersAffectMassCenter(bool value);
    Vector3f GetIKPosition(int32_t goal) const;
    void SetIKPosition(int32_t goal, const Vector3f& position);
    // The goal's rotation seen through its axes (and stored back without them).
    Quaternionf GetIKRotation(int32_t goal) const;
    void SetIKRotation(int32_t goal, const Quaternionf& rotation);
    float GetIKPositionWeight(int32_t goal) const;
    void SetIKPositionWeight(int32_t goal, float weight);
    float GetIKRotationWeight(int32_t goal) const;
    void SetIKRotationWeight(int32_t goal, float weight);
    Vector3f GetIKHintPosition(int32_t hint) const;
    void SetIKHintPosition(int32_t hint, const Vector3f& position);
    float GetIKHintPositionWeight(int32_t hint) const;
    void SetIKHintPositionWeight(int32_t hint, float weight);
    void SetLookAtPosition(const Vector3f& position);
    // Components 0 to 3 of the look-at weights: clamp, body, head, eyes.
    void SetLookAtWeight(int32_t component, float value);
    // The avatar target (0 to 5) at a normalized time, only with the own controller.
    void SetTarget(int32_t target, float normalizedTime);
    // The stored target rotation, turned by the goal's axes for a limb goal target.
    Quaternionf GetTargetRotationForScripts() const;
    float GetGravityWeight() const;
    // Whether the transform is one the bound skeleton plays (a bone, not merely exposed,
    // without a Transform hierarchy).
    bool IsBoneTransform(const Transform* transform) const;
    bool HasBoundPlayables() const { return !m_BoundOutputs.empty(); }
    // Whether the bound clips animate the Animator's own position or rotation; false
    // while unbound.
    bool IsRootPositionOrRotationControlledByCurves() const;
    bool CheckIfInIKPass() const { return (m_StateFlags & kInsideIKPass) != 0; }

    // Queries for scripts; none of them logs, missing parts give neutral answers.
    // The name hash of parameters, states, layers and tags: 0 for a null string, the
    // CRC-32 of an ASCII text's bytes, else of its UTF-8 form.
    static int32_t StringToHash(ManagedStringPtr name);
    // The avatar's facts; without an avatar false, false, false, 1 and 0.
    bool IsAvatarValid() const;
    bool IsHuman() const;
    bool HasRootMotion() const;
    float GetHumanScale() const;
    float GetLeftFeetBottomHeight() const;
    float GetRightFeetBottomHeight() const;
    // The Transform that plays a human bone (an exposed one without a Transform
    // hierarchy); null unbound, for a generic avatar or a bone it lacks.
    Transform* GetBoneTransform(int32_t humanBoneID) const;
    // Into the bone pose the IK step works on; ignored unbound or for a generic avatar.
    void SetBoneLocalRotation(int32_t humanBoneID, const Quaternionf& rotation);
    // The first controller playable's layer name; empty without bound outputs.
    EngineString GetLayerName(int32_t layer) const;
    // State machine behaviours of a managed class, binding first when needed: the first
    // one found over the bound outputs' controller playables, or all their ids in
    // output order.
    Object* GetBehaviour(const void* managedClass);
    dynamic_array<int32_t> GetBehaviours(const void* managedClass);
    // The live behaviours of one state of a layer, over every controller playable.
    void GetBehavioursByKey(uint32_t fullPathHash, int32_t layer, dynamic_array<int32_t>& ids) const;
    // Three lines: the clip count, the curves by kind and the curves by storage.
    EngineString GetStats();
    // The weight of the own output, for a director that drives the Animator.
    void SetAnimatorOutputWeight(float weight);

    // The own graph and its output "AnimatorOuput", which targets this Animator: made
    // once, on the first AddToManager (or binding), destroyed with the Animator.
    void CreateGraph();
    const PlayableGraphHandle& GetGraph() const { return m_Graph; }
    // The controller playable of the own graph: made for a controller that resolves,
    // the own output's source, the controller's users linked with m_ControllerUser;
    // the graph plays when the Animator is in its managers.
    void CreateControllerPlayable();
    // Destroys it (the own output loses its source) and unlinks the controller.
    void ClearInternalControllerPlayable();
    // Cleans up the controller playables of other graphs whose controller has no
    // controller data any more; after a controller's change.
    void CleanupControllerPlayablesWithoutData();
    AnimatorControllerPlayable* GetControllerPlayable() const;
    const PlayableOutputHandle& GetAnimatorOutput() const { return m_AnimatorOutput; }

    // Binding: the avatar (or, with a Transform hierarchy, a generated generic one), the
    // own graph, the clips of every bound output bound to the hierarchy, and the
    // evaluation memory of the bound playables. Nothing while the write step runs or
    // the GameObject is missing or inactive; unbound without an avatar and a hierarchy.
    void Bind();
    // Binds when not bound; whether it is bound.
    bool EnsureInitialized();
    void Unbind();
    // Scripts' Rebind: with writeDefaults the bound values go back to their defaults and
    // the own controller playable is dropped; then, outside the write step, the Animator
    // binds again and decides its visibility.
    void Rebind(bool writeDefaults);
    void UnbindUnlessWriting();
    // The controller playables' clips and those of the bound outputs bound again (an
    // override's clips changed); not while the write step runs, which reads the
    // bindings.
    void RebindClips();
    // The bound avatar's constant (a generated generic one without an avatar); binds the
    // avatar alone when it is not bound. Null without an avatar and a hierarchy.
    const AvatarConstant* GetBoundAvatarConstant();
    // The bound values' defaults back into the Transforms and fields (a human's bones
    // their bind-time pose); the Animator's own Transform is left to root motion when
    // that is applied. Nothing while unbound.
    void WriteDefaultValues();
    // Drops the clip bindings and the bound playables' memory, keeping the avatar.
    void ClearBindingSet();
    // The clips of the bound outputs' playables into m_AnimationClips.
    void CollectAnimationClips();
    // The values the bound outputs' playables are evaluated with; filled while bound.
    const AnimationEvaluationConstant& GetEvaluationConstant() const { return m_EvaluationConstant; }
    const AnimatorObjectBindings* GetObjectBindings() const { return m_ObjectBindings; }
    const dynamic_array<AnimationClip*>& GetAnimationClips() const { return m_AnimationClips; }
    // The Transform the avatar's skeleton is rooted at: the one at or below the
    // Animator's Transform below which the skeleton's nodes are found by path (by their
    // names among its children without a Transform hierarchy); the Animator's own when
    // the avatar has no skeleton or the search finds none. The search runs once per
    // binding: every bound value was found below the transform it answers.
    Transform* GetAvatarRoot() const;
    // The Animator's own Transform, which root motion moves and whose pose roots the
    // skeleton pose.
    Transform* GetAnimatorTransform() const;

    // Both phases for the outputs, as asked; forced, Animators out of their managers are
    // taken too (culling holds either way: unseen, one culled completely is skipped after
    // its first frames, and none is evaluated).
    static void UpdateAndEvaluate(dynamic_array<PlayableOutput*>& outputs, bool doUpdate, bool doEvaluate, bool force);
    // The scripts' manual step (Animator.Update): while the GameObject is active, the own
    // graph is prepared by the delta (an evaluation) and the own output updated and
    // evaluated at once, disabled or out of its managers too, within its culling. Nothing
    // without the own controller playable.
    void Update(float deltaTime);
    using Behaviour::Update;

    // Visibility culling. With culling mode 0 the Animator is always visible; otherwise
    // it listens to the first renderer of every GameObject of its hierarchy and is
    // visible while one of them is. An invisible Animator is not evaluated, and with
    // mode 2 not updated either once its first frames are done.
    void InitializeVisibility();
    // A renderer's visibility changed: becoming visible, the Animator is brought up to
    // date at once (not while time stands still).
    void SetVisible(bool visible);
    bool IsVisibleForCulling() const { return m_CullingMode == kCullAlwaysAnimate || m_IsVisible; }
    const dynamic_array<int32_t>& GetCullingRenderers() const { return m_CullingRenderers; }
    bool IsAnyCullingRendererVisible() const;
    // The renderers whose per-renderer material properties the bound values drive (each
    // run of one renderer once), listed at the end of every binding; deactivating the
    // Animator clears their property blocks and the list.
    void CollectPropertyBlockRenderers();
    void ClearPropertyBlockRenderers();
    const dynamic_array<int32_t>& GetPropertyBlockRenderers() const { return m_PropertyBlockRenderers; }
    // While culled completely the bound outputs' source playables pause; else they play.
    void ApplyCullingToPlayables();
    // The work items of a pass: Animators whose bound outputs share a graph may reach
    // the same playables and are one item, in the order of their first Animator, which
    // the array is reordered to; every other Animator is an item of its own.
    static void BuildWorkItems(const dynamic_array<Animator*>& animators, dynamic_array<AnimatorWorkItem>& items);
    // One Animator's passes, as the jobs run them: the bound outputs evaluated in
    // order into the node state, the values of the pass's frame mask that none wrote
    // taking their defaults (the root pass: the root transform and gravity weight; the
    // pose pass: the rest).
    void EvaluateRootMotionJob();
    void EvaluatePoseJob();
    // The evaluated values into the bound Transforms (job-safe: one job per
    // hierarchy), a human's bones among them, only while the pose waits for its
    // write-back; then, on the main thread, into the bound fields, with the change
    // dispatch told of the hierarchy, the recorder's frame and the avatar memory's
    // first evaluation ended.
    void WriteBackAnimator();
    void FinishAnimatorWrite();
    // The bound playables commit the state the pose pass left (in the pose job).
    void CommitPlayables();
    static void WriteTransformsByHierarchy(dynamic_array<Animator*>& animators);
    // A human's IK pass of a layer on the main thread: "OnAnimatorIK" with the layer
    // index to the GameObject's scripts that implement it, then the behaviours'
    // "OnStateIK"; the goals they set are solved and the bones written again.
    void RunIKPass(int32_t layer);
    // Whether a controller playable has the layer with its IK pass on.
    bool LayerNeedsIKPass(int32_t layer) const;
    // The events of the ranges the root pass collected, to the scripts of the
    // Animator's GameObject (not while firing or with events off).
    void FireAnimationEvents();
    // The state messages of the mask's bits to the behaviours of every controller
    // playable that has some and has stepped; stops once the Animator is unbound.
    // True when a behaviour method ran.
    bool FireStateMachineMessages(uint32_t mask);
    // Every controller playable's first evaluation ends.
    void EndFirstEvaluation();
    // The step's delta time and the velocity-blending setting into the avatar input
    // the passes read.
    void PrepareAvatarInput(float deltaTime);
    // After the root pass, on the main thread: "OnAnimatorMove" of the GameObject's
    // scripts and the behaviours' "OnStateMove" take the root motion over; otherwise,
    // with root motion applied, the built-in step moves the Transform. The root curves
    // then write what root motion leaves (scale always; position and rotation only
    // without root motion).
    void ApplyRootMotion();
    // "OnAnimatorMoveBuiltin" to the GameObject; unless a receiver applied it, the
    // avatar's advanced root into the Transform. Only inside ApplyRootMotion.
    void ApplyBuiltinRootMotion();

    // The root pass's results in world space: this step's move and turn, the
    // velocities, the avatar's advanced pivot and the matched target.
    const Vector3f& GetDeltaPosition() const { return m_DeltaPosition; }
    const Quaternionf& GetDeltaRotation() const { return m_DeltaRotation; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    const Vector3f& GetAngularVelocity() const { return m_AngularVelocity; }
    const Vector3f& GetPivotPosition() const { return m_PivotPosition; }
    const Vector3f& GetTargetPosition() const { return m_TargetPosition; }
    const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
    // The avatar's records while bound (null otherwise).
    const AvatarInput* GetAvatarInput() const { return m_AvatarBinding.m_Input; }
    const AvatarMemory* GetAvatarMemory() const { return m_AvatarBinding.m_Memory; }
    const AvatarWorkspace* GetAvatarWorkspace() const { return m_AvatarBinding.m_Workspace; }
    const AvatarOutput* GetAvatarOutput() const { return m_AvatarBinding.m_Output; }
    const AnimationNodeState* GetNodeState() const { return m_NodeState; }

    // The fence of the skinning jobs that read the Animator's pose: waited for before
    // the pose or the bindings change; the skinned renderers chain their jobs on it.
    JobWaitHandle& GetSkinningFence() { return m_SkinningFence; }
    void WaitForSkinning();
    // The skeleton node of each bone name hash, in order, for renderers skinned from an
    // Animator without a Transform hierarchy: false at once while the hierarchy is kept
    // or without an avatar skeleton; true for no hashes. A hash the skeleton lacks gets
    // -1, ends the mapping (later slots unwritten) and logs an error naming the avatar
    // ("NULL" without one).
    bool MapSkeletonHashes(const uint32_t* hashes, size_t count, uint16_t* out);
    // The Animator of the GameObject or of its nearest ancestor that has one.
    static Animator* FindInParents(GameObject& gameObject);
    // What the skinning of an Animator without a Transform hierarchy reads: the world-space
    // matrix of every skeleton node, and the world rotation of one node (when asked).
    // This frame's written pose while there is one; otherwise the avatar's default pose
    // placed at the Animator's Transform, made for the call, which is then also the
    // token to give back to ReleaseSkinningPose. Null (the rotation left as it is) while
    // the avatar output keeps no matrix pose: with a Transform hierarchy, or unbound.
    const AffinePose* GetSkinningPose(int32_t node, AffinePose*& token, Quaternionf* rotation);
    static void ReleaseSkinningPose(AffinePose* token);

    UserList& GetMotionUsers() { return m_MotionUsers; }
    UserList& GetControllerUser() { return m_ControllerUser; }
    UserList& GetDirectorUsers() { return m_DirectorUsers; }

private:
    // The human pose the IK pass works on; null unless bound with a human avatar.
    HumanPose* GetIKHumanPose() const;
    // The first controller playable; null when the Animator has no bound output or no
    // controller playable.
    AnimatorControllerPlayable* FirstControllerPlayable() const;
    // The operation on every controller playable in order, the statuses combined; 64
    // with no bound output.
    template<typename Operation>
    int32_t ForEachControllerPlayable(Operation operation) const;
    // Sets the graph's time update from the update mode while the world plays and the
    // Animator is in its managers, stopping and playing the graph around it.
    void ApplyUpdateMode();
    void CollectCullingRenderers(Transform& transform);
    void ClearCullingRenderers();
    void RemoveCullingRenderer(Object& renderer);
    static void OnRendererEvent(void* userData, Object* renderer, int32_t kind);
    static void RunUpdate(dynamic_array<PlayableOutput*>& outputs, bool force);
    static void RunEvaluation(dynamic_array<PlayableOutput*>& outputs, bool force);
    void BindAvatar();
    // The avatar records of the binding for the constant, from the allocator: with a
    // transform hierarchy (the Animator's, or forced) and no constant a default one is
    // made. False, with the binding emptied, when they cannot be made.
    bool CreateAvatarBinding(AvatarConstant* constant, AvatarDriver& binding, bool forceHierarchy, RuntimeAllocator& allocator);
    void BindBindingSet();
    void RefreshControllerPlayableState();
    void FillEvaluationConstant();
    // Whether the bound avatar output has a root-motion record (the node state holds it
    // for the evaluation); needs the avatar binding's constant.
    bool AvatarOutputHasMotion() const;
    void EvaluatePass(bool rootPass);
    // The avatar memory's root transform from the Animator's Transform (world space).
    void ReadRootTransform();
    void ReadRootTransform(AvatarDriver& binding);
    // The root pass's motion turned into velocities, the avatar's root advanced by it
    // and the world-space results.
    void ComputeRootMotionResults();
    // One evaluation's step of the match in progress: the step's root delta corrected by
    // the share of the remaining window the step covers (all of it when completing).
    void UpdateTargetMatching(MotionOutput& motion);
    // The recorder's steps: a frame after each evaluation, the frame of a time restored
    // into the live memories, the controller's machines stepped outside the graph.
    void RecordFrame(float deltaTime);
    void SeekPlayback(float time);
    void CompactMemories();
    void RunControllerStateMachines(float deltaTime);
    void ApplyRootCurves();
    void ReleaseSampleBinding();
    // The generic bindings' float, integer and object-reference values written, the
    // change dispatch told of the hierarchy the write-back jobs wrote without notifying.
    void WriteFieldValues();
    bool SampleBoundClip(AnimationClip& clip, float time, Transform& root);
    // The change bits the Transform writes raise: the animation systems' in the physics
    // step, else none.
    uint64_t GetTransformChangeMask() const;
    // A human's blended pose retargeted onto its skeleton (the IK goals solved when
    // asked) and the avatar skeleton's output pose made from it.
    void RetargetHumanPose();
    void SolveHumanIK(bool hintsFromPose);
    // The IK solve of a layer's pass for each of the humans, one job each.
    static void SolveHumanIKInJobs(dynamic_array<Animator*>& animators);
    static void SolveHumanIKJob(void* userData, unsigned index);
    // Marks the evaluated pose as waiting for its write-back, or not.
    void SetPoseDirty(bool dirty);
    // The write-back of the humans among them that wait for it (before and between the
    // IK passes), with the change dispatch told of each human's hierarchy.
    static void WriteBackHumans(dynamic_array<Animator*>& humans);
    // Without a Transform hierarchy: the output's skeleton pose made from the values (a
    // human's the retarget made), its world matrices, and the exposed Transforms placed
    // relative to the Animator's; the pose is then ready for the skinning.
    void WriteSkeletonPoseOutput();

    // The binding's allocator, the recorder's and the sampling's take the Animator's own
    // memory label.
    HeapRuntimeAllocator m_BindingAllocator;
    // The avatar's run-time records.
    AvatarDriver m_AvatarBinding;
    JobWaitHandle m_SkinningFence;
    // The change mask of this evaluation's Transform writes (taken on the main thread).
    uint64_t m_TransformChangeMask = 0;
    // A human's bones, by skeleton node, while bound with a Transform hierarchy.
    SkeletonTransformBindings* m_SkeletonBinding = nullptr;
    // Without a Transform hierarchy: the root's exposed children and the nodes they show.
    SkeletonTransformBindings* m_ExposedBinding = nullptr;
    ClipBindingSet* m_ClipBindingSet = nullptr;
    AnimatorObjectBindings* m_ObjectBindings = nullptr;
    AnimationEvaluationConstant m_EvaluationConstant;
    // What the bound outputs' passes write; made with the evaluation constant.
    AnimationNodeState* m_NodeState = nullptr;
    // The event ranges of the last root pass; kept between frames to reuse its storage.
    dynamic_array<AnimationEventRange> m_EventRanges{kMemAnimation};

    dynamic_array<AnimatorOutputRecord> m_BoundOutputs;
    PlayableGraphHandle m_Graph = PlayableGraphHandle::Null;
    PlayableOutputHandle m_AnimatorOutput{nullptr, 0};
    PlayableHandle m_ControllerPlayable = PlayableHandle::Null;
    bool m_IsInitialized = false;
    bool m_IsVisible = false;
    int32_t m_CullingMode = kCullAlwaysAnimate;
    int32_t m_UpdateMode = kUpdateNormal;
    uint32_t m_StateFlags = 0;
    ReferenceByID<kAvatarReferenceTypeString> m_Avatar;
    ControllerReference m_Controller;
    Vector3f m_DeltaPosition = Vector3f::zero;
    Quaternionf m_DeltaRotation = Quaternionf::identity;
    Vector3f m_Velocity = Vector3f::zero;
    Vector3f m_AngularVelocity = Vector3f::zero;
    Vector3f m_PivotPosition = Vector3f::zero;
    Vector3f m_TargetPosition = Vector3f::zero;
    Quaternionf m_TargetRotation = Quaternionf::identity;
    MatchTargetState m_MatchTarget;
    bool m_ApplyRootMotion = false;
    bool m_LinearVelocityBlending = false;
    float m_Speed = 1.0f;
    bool m_LogWarnings = true;
    bool m_FireEvents = true;
    bool m_HasAnimationEvents = false;
    bool m_HasStateMachineBehaviours = false;
    dynamic_array<AnimationPlayable*> m_ControllerPlayables;
    int32_t m_MaxLayerCount = 0;
    dynamic_array<int32_t> m_CullingRenderers;
    dynamic_array<int32_t> m_PropertyBlockRenderers;
    UserListNode m_AvatarUser;
    UserList m_MotionUsers;
    // The binding linked clips or controllers into m_MotionUsers.
    bool m_MotionUsersLinked = false;
    UserList m_ControllerUser;
    UserList m_DirectorUsers;
    AnimatorRecorder m_Recorder;
    // The requested playback time minus the restored frame's, for the next update.
    float m_PlaybackDelta = 0.0f;
    int32_t m_RecorderMode = kRecorderOff;
    float m_RecorderTime = 0.0f;
    float m_PlaybackTime = 0.0f;
    bool m_AllowConstantClipSamplingOptimization = true;
    bool m_HasTransformHierarchy = true;
    // GetAvatarRoot's answer for this constant and hierarchy flag (the root's instance
    // id); forgotten when the Animator unbinds.
    mutable const AvatarConstant* m_AvatarRootConstant = nullptr;
    mutable bool m_AvatarRootHierarchical = true;
    mutable int32_t m_AvatarRootID = 0;
    dynamic_array<AnimationClip*> m_AnimationClips;
    // The binding of the last sampled clip, kept until the next sampling and released
    // with the Animator.
    HeapRuntimeAllocator m_SampleAllocator;
    AvatarDriver m_SampleAvatarBinding;
    ClipBindingSet* m_SampleClipBindingSet = nullptr;
    AnimatorObjectBindings* m_SampleObjectBindings = nullptr;
    SkeletonTransformBindings* m_SampleSkeletonBinding = nullptr;
    // The controller the clip is sampled with (one full-weight layer playing it, the
    // Animator's parameters) and its memory, whose parameters take the values of the
    // clip's curves that drive them.
    ControllerConstant* m_SampleControllerConstant = nullptr;
    ControllerMemory* m_SampleControllerMemory = nullptr;
};

// The two stage callbacks of an animation output: the frame for every Animator targeted
// by the outputs of a stage (each once, in output order). The update phase binds what is
// not bound and runs the root pass of every bound output; the evaluation phase runs the
// pose pass, writes the values into the bound objects and commits the playables' state.
// The passes run as one job per Animator, the writes on the main thread.
void AnimatorUpdatePhase(dynamic_array<PlayableOutput*>& outputs);
void AnimatorEvaluatePhase(dynamic_array<PlayableOutput*>& outputs);

// Registers the Animator (base Behaviour, class id 95); the module's registration calls it.
void RegisterAnimatorType();
