// The Animator component's life and set-up: construction and clean-up, reset,
// activation and its managers, its own graph and controller playable, the avatar and
// controller it is given and its property setters, the messages it answers, its class
// set-up and its stored form. Its binding, frame, root motion, write-back, culling and
// script calls have source files of their own beside it (Animator*.cpp).
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/animator/AnimatorSkinning.h"

#include "Modules/animation/AnimationModule.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/bindings/AvatarRoot.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Modules/animation/playables/AnimationPlayable.h"
#include "Modules/animation/playables/AnimationPlayableOutput.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/SkeletonPoseJob.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <type_traits>

TypeRecord Animator::s_TypeRecord;

// Script messages of the Animator's frame, received only by enabled scripts; a
// GameObject's supported-message mask says whether its scripts implement them.
MessageDescriptor kOnAnimatorMove("OnAnimatorMove", MessageOption::ScriptCallable | MessageOption::OnlyWhenEnabled | MessageOption::TrackedInMask);
MessageDescriptor kOnAnimatorIK("OnAnimatorIK", MessageOption::ScriptCallable | MessageOption::OnlyWhenEnabled | MessageOption::TrackedInMask, &MessageParameterTypes::Int);

Animator::Animator(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
    , m_BindingAllocator(label)
    , m_BoundOutputs(kMemDynamicArray)
    , m_ControllerPlayables(kMemAnimation)
    , m_CullingRenderers(kMemDynamicArray)
    , m_PropertyBlockRenderers(kMemDynamicArray)
    , m_AvatarUser(this)
    , m_MotionUsers(this)
    , m_ControllerUser(this)
    , m_DirectorUsers(this)
    , m_Recorder(label)
    , m_AnimationClips(kMemDynamicArray)
    , m_SampleAllocator(label)
{
}

Animator::~Animator()
{
    ReleaseSampleBinding();
}

void Animator::CleanupOnMainThread()
{
    // The renderers must not call back into a destroyed Animator.
    ClearCullingRenderers();
    if ((m_StateFlags & kWritingTransforms) == 0)
        Unbind();
    if (m_Graph.IsValid())
    {
        ClearInternalControllerPlayable();
        // The own output leaves the bound outputs as its source goes; the graph's
        // destruction is deferred, its handle invalid at once.
        if (PlayableOutput* own = m_AnimatorOutput.Resolve())
            own->SetSourcePlayable(nullptr);
        GetPlayableManager().QueueGraphDestroy(m_Graph);
        m_Graph = PlayableGraphHandle::Null;
    }
    // The directors' links go now, on the main thread, not with the destructor.
    m_DirectorUsers.Clear();
    // Each output leaves the list as it drops its target: take them from the end.
    while (!m_BoundOutputs.empty())
    {
        const size_t count = m_BoundOutputs.size();
        PlayableOutput* output = m_BoundOutputs.back().output.Resolve();
        if (output != nullptr)
            output->TargetDestroyed(this);
        if (m_BoundOutputs.size() == count)
            m_BoundOutputs.pop_back();
    }
    m_ControllerPlayables.clear();
    Behaviour::CleanupOnMainThread();
}

void Animator::Reset()
{
    Behaviour::Reset();
    m_CullingMode = kCullAlwaysAnimate;
    m_ApplyRootMotion = false;
    m_UpdateMode = kUpdateNormal;
    m_HasTransformHierarchy = true;
}

void Animator::SetUpdateMode(int32_t mode)
{
    if (mode == m_UpdateMode)
        return;
    m_UpdateMode = mode;
    ApplyUpdateMode();
}

void Animator::ApplyUpdateMode()
{
    // Outside play, or out of its managers, only the stored mode changes; the graph's
    // time update follows when the Animator binds and starts.
    if (!IsWorldPlaying() || !IsAddedToManager())
        return;
    PlayableGraph* graph = m_Graph.Resolve();
    if (graph == nullptr)
        return;
    graph->Stop();
    graph->SetTimeUpdateMode(m_UpdateMode == kUpdateUnscaledTime ? kPlayableUpdateUnscaledGameTime : kPlayableUpdateGameTime);
    graph->SetUpdateStage(m_UpdateMode == kUpdateAnimatePhysics ? 0 : 3);
    graph->Play();
}

void Animator::CreateGraph()
{
    if (m_Graph.IsValid())
        return;
    m_Graph = GetPlayableManager().CreateGraph();
    PlayableGraph* graph = m_Graph.Resolve();
    if (graph == nullptr)
        return;
    AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*graph, "AnimatorOuput");
    m_AnimatorOutput = output->GetHandle();
    output->SetTarget(this);
    if (AnimatorControllerPlayable* playable = GetControllerPlayable())
        output->SetSourcePlayable(playable);
    graph->SetTimeUpdateMode(m_UpdateMode == kUpdateUnscaledTime ? kPlayableUpdateUnscaledGameTime : kPlayableUpdateGameTime);
    // The graph is prepared at the stage of the output's update phase.
    graph->SetUpdateStage(m_UpdateMode == kUpdateAnimatePhysics ? 0 : 3);
}

AnimatorControllerPlayable* Animator::GetControllerPlayable() const
{
    return static_cast<AnimatorControllerPlayable*>(m_ControllerPlayable.Resolve());
}

void Animator::CreateControllerPlayable()
{
    RuntimeAnimatorController* controller = GetRuntimeAnimatorController();
    PlayableGraph* graph = m_Graph.Resolve();
    if (controller == nullptr || graph == nullptr)
        return;
    if (!m_ControllerPlayable.IsValid())
    {
        AnimatorControllerPlayable* playable = new AnimatorControllerPlayable();
        graph->AddPlayable(playable);
        m_ControllerPlayable = playable->GetHandle();
        playable->SetAnimatorController(controller);
        if (PlayableOutput* own = m_AnimatorOutput.Resolve())
            own->SetSourcePlayable(playable);
        m_ControllerUser.AddUser(controller->GetUsers());
    }
    if (IsAddedToManager())
        graph->Play();
}

void Animator::ClearInternalControllerPlayable()
{
    PlayableGraph* graph = m_Graph.Resolve();
    // Without its source the own output leaves the bound outputs, which forgets the
    // playable: its handle is taken first.
    const PlayableHandle handle = m_ControllerPlayable;
    if (AnimatorControllerPlayable* playable = GetControllerPlayable())
    {
        if (PlayableOutput* own = m_AnimatorOutput.Resolve(); own != nullptr && own->GetSourcePlayable() == playable)
            own->SetSourcePlayable(nullptr);
        if (graph != nullptr)
            graph->DestroySubgraph(handle);
    }
    m_ControllerPlayable = PlayableHandle::Null;
    m_ControllerUser.Clear();
}

void Animator::CleanupControllerPlayablesWithoutData()
{
    // Other graphs' controller playables whose controller lost its data (an override
    // controller whose base went) would go on reading what it had.
    RuntimeAnimatorController* own = GetRuntimeAnimatorController();
    dynamic_array<AnimationPlayable*> playables(m_ControllerPlayables);
    for (AnimationPlayable* playable : playables)
        if (AnimatorControllerPlayable* controller = playable->AsControllerPlayable())
        {
            RuntimeAnimatorController* bound = controller->GetAnimatorController();
            if (bound != nullptr && bound != own && bound->GetControllerConstant(true) == nullptr)
                controller->Cleanup();
        }
}

Transform* Animator::GetAnimatorTransform() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
}

Transform* Animator::GetAvatarRoot() const
{
    Transform* own = GetAnimatorTransform();
    if (own == nullptr)
        return nullptr;
    const AvatarConstant* constant = m_AvatarBinding.m_Constant;
    if (constant == nullptr)
        if (Avatar* avatar = GetAvatar())
            constant = avatar->GetAsset();
    if (constant == nullptr || constant->m_AvatarSkeleton.IsNull())
        return own;
    if (constant != m_AvatarRootConstant || m_HasTransformHierarchy != m_AvatarRootHierarchical)
    {
        // One name id per skeleton node, or no flat matching.
        const Skeleton& skeleton = *constant->m_AvatarSkeleton;
        const uint32_t* nameIDs = constant->m_SkeletonNameIDCount >= skeleton.m_Count ? constant->m_SkeletonNameIDArray.Get() : nullptr;
        Transform* found = FindAvatarRoot(skeleton, nameIDs, *own, m_HasTransformHierarchy);
        m_AvatarRootConstant = constant;
        m_AvatarRootHierarchical = m_HasTransformHierarchy;
        m_AvatarRootID = found != nullptr ? found->GetInstanceID() : 0;
    }
    if (m_AvatarRootID == 0 || m_AvatarRootID == own->GetInstanceID())
        return own;
    Transform* root = PPtr<Transform>(m_AvatarRootID).Get();
    return root != nullptr ? root : own;
}

void Animator::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    if ((m_StateFlags & kWritingTransforms) == 0)
        Bind();
}

void Animator::Deactivate(int32_t mode)
{
    Behaviour::Deactivate(mode);
    ClearCullingRenderers();
    // What the animated material properties left in the renderers goes with the Animator.
    ClearPropertyBlockRenderers();
    UnbindUnlessWriting();
}

void Animator::AddToManager()
{
    CreateGraph();
    CreateControllerPlayable();
    if (PlayableGraph* graph = m_Graph.Resolve())
        graph->Play();
}

void Animator::RemoveFromManager()
{
    if (PlayableGraph* graph = m_Graph.Resolve())
        graph->Stop();
}

void Animator::SetApplyRootMotion(bool value)
{
    if (value != m_ApplyRootMotion)
        m_ApplyRootMotion = value;
}

void Animator::SetLinearVelocityBlending(bool value)
{
    if (value != m_LinearVelocityBlending)
        m_LinearVelocityBlending = value;
}

void Animator::SetAllowConstantClipSamplingOptimization(bool value)
{
    if (value != m_AllowConstantClipSamplingOptimization)
        m_AllowConstantClipSamplingOptimization = value;
}

Avatar* Animator::GetAvatar() const
{
    return PPtr<Avatar>(m_Avatar.instanceID).Get();
}

RuntimeAnimatorController* Animator::GetRuntimeAnimatorController() const
{
    return PPtr<RuntimeAnimatorController>(m_Controller.instanceID).Get();
}

void Animator::SetRuntimeAnimatorController(RuntimeAnimatorController* controller)
{
    const int32_t id = controller != nullptr ? controller->GetInstanceID() : 0;
    if (id == m_Controller.instanceID)
        return;
    if (controller != nullptr && controller->IsDerivedFrom(&AnimatorOverrideController::s_TypeRecord) &&
        controller->GetControllerConstant(true) == nullptr)
    {
        EngineString message = FormatString(
            "Could not set Runtime Animator Controller. The controller %s is an AnimatorOverrideController with no AnimatorController to override.",
            controller->GetName());
        LogMessage(message.c_str(), 0, "", 0, 1, GetInstanceID());
        return;
    }
    RuntimeAnimatorController* previous = GetRuntimeAnimatorController();
    m_Controller.instanceID = id;
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    // Only an override controller of the base the previous controller plays is taken the
    // quick way (a plain controller starts its state machines afresh, even its own
    // override's base). A playable without its controller data is made again as well:
    // given the new controller without a rebuild, it would stay without.
    const bool isOverride = controller != nullptr && controller->IsDerivedFrom(&AnimatorOverrideController::s_TypeRecord);
    RuntimeAnimatorController* base = isOverride ? ResolveBaseController(controller) : nullptr;
    if (base != nullptr && previous != nullptr && base == ResolveBaseController(previous) && m_AvatarBinding.m_Constant != nullptr &&
        playable != nullptr && playable->IsInitialized())
    {
        // The same controller data with other clips: the playable keeps its state and
        // behaviours, and only the clips are bound again.
        WriteDefaultValues();
        m_ControllerUser.Clear();
        m_ControllerUser.AddUser(controller->GetUsers());
        playable->AssignController(controller);
        for (AnimationPlayable* each : m_ControllerPlayables)
            if (auto* other = each->AsControllerPlayable())
                other->RebindClips();
        ClearBindingSet();
        BindBindingSet();
        RefreshControllerPlayableState();
        return;
    }
    // What the old controller animated goes back to its defaults.
    WriteDefaultValues();
    ClearInternalControllerPlayable();
    Bind();
}

void Animator::SetAvatar(Avatar* avatar)
{
    const int32_t id = avatar != nullptr ? avatar->GetInstanceID() : 0;
    if (id == m_Avatar.instanceID)
        return;
    m_Avatar.instanceID = id;
    WriteDefaultValues();
    ClearInternalControllerPlayable();
    Bind();
}

void Animator::SetHasTransformHierarchy(bool value)
{
    if (value == m_HasTransformHierarchy)
        return;
    m_HasTransformHierarchy = value;
    UnbindUnlessWriting();
}

void Animator::OnDidChangeMotionEvents(const AnimationClip& clip)
{
    if (!clip.GetEvents().empty())
        m_HasAnimationEvents = true;
}

Animator* Animator::FindInParents(GameObject& gameObject)
{
    for (Transform* at = gameObject.GetTransformPtr(); at != nullptr; at = at->GetParent())
        if (GameObject* owner = at->GetGameObjectPtr())
            if (Animator* animator = owner->QueryComponent<Animator>())
                return animator;
    if (gameObject.GetTransformPtr() == nullptr)
        return gameObject.QueryComponent<Animator>();
    return nullptr;
}

namespace
{
// A clip the Animator plays changed or went: unbound until the next use; the
// directors linked to the Animator hear of it as a deleted motion.
void HandleMotionChange(Object* receiver, int32_t, MessageData&)
{
    Animator& animator = *static_cast<Animator*>(receiver);
    animator.UnbindUnlessWriting();
    animator.GetDirectorUsers().SendMessage(kDidDeleteMotion);
}

void HandleDependencyChange(Object* receiver, int32_t, MessageData&)
{
    static_cast<Animator*>(receiver)->UnbindUnlessWriting();
}

// The controller's data changed or it goes: the controller playable read it, so it is
// made again at the next binding.
void HandleControllerChange(Object* receiver, int32_t, MessageData&)
{
    Animator& animator = *static_cast<Animator*>(receiver);
    animator.UnbindUnlessWriting();
    animator.ClearInternalControllerPlayable();
    animator.CleanupControllerPlayablesWithoutData();
}

void HandleOverrideClipChange(Object* receiver, int32_t, MessageData&)
{
    // RebindClips ignores the change during the write step; harmless, as no script (and
    // so no override's edit) runs inside it.
    static_cast<Animator*>(receiver)->RebindClips();
}

// A renderer added to the GameObject may decide the Animator's visibility.
void HandleDidAddComponent(Object* receiver, int32_t, MessageData& data)
{
    Object* added = data.GetObject();
    Animator& animator = *static_cast<Animator*>(receiver);
    GameObject* gameObject = animator.GetGameObjectPtr();
    if (added != nullptr && added->IsDerivedFrom(&Renderer::s_TypeRecord) && gameObject != nullptr && gameObject->IsActive())
        animator.InitializeVisibility();
}

void HandleDidChangeMotionEvents(Object* receiver, int32_t, MessageData& data)
{
    Object* clip = data.GetObject();
    if (clip != nullptr && clip->GetType() == &AnimationClip::s_TypeRecord)
        static_cast<Animator*>(receiver)->OnDidChangeMotionEvents(*static_cast<AnimationClip*>(clip));
}

// The toggles are stored with the serialized-file read flag of the PPtr members.
constexpr uint32_t kToggleMetaFlags = kPPtrMemberFlags;

Object* FindAnimatorForSkinning(GameObject& gameObject)
{
    return Animator::FindInParents(gameObject);
}

bool MapAnimatorSkeletonHashes(Object& animator, const uint32_t* hashes, size_t count, uint16_t* out)
{
    return animator.IsDerivedFrom(&Animator::s_TypeRecord) && static_cast<Animator&>(animator).MapSkeletonHashes(hashes, count, out);
}

JobWaitHandle* GetAnimatorSkinningFence(Object& animator)
{
    return animator.IsDerivedFrom(&Animator::s_TypeRecord) ? &static_cast<Animator&>(animator).GetSkinningFence() : nullptr;
}
} // namespace

void Animator::RebindAll()
{
    dynamic_array<Object*> animators(kMemTempAlloc);
    FindObjectsOfType(&s_TypeRecord, animators);
    for (Object* object : animators)
    {
        Animator& animator = static_cast<Animator&>(*object);
        animator.m_StateFlags |= kInGlobalRebind;
        if ((animator.m_StateFlags & kWritingTransforms) == 0)
        {
            animator.Bind();
            animator.InitializeVisibility();
        }
        animator.m_StateFlags &= ~uint32_t(kInGlobalRebind);
    }
}

void Animator::InitializeClass()
{
    AnimatorServiceHooks hooks;
    hooks.findAnimatorInParents = FindAnimatorForSkinning;
    hooks.mapSkeletonHashes = MapAnimatorSkeletonHashes;
    hooks.getPoseFence = GetAnimatorSkinningFence;
    SetAnimatorServiceHooks(&hooks);
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&s_TypeRecord, kDidChangeMotionEvents, HandleDidChangeMotionEvents, &AnimationClip::s_TypeRecord);
    table.RegisterMessageCallback(&s_TypeRecord, kDidModifyMotion, HandleMotionChange, nullptr);
    table.RegisterMessageCallback(&s_TypeRecord, kDidDeleteMotion, HandleMotionChange, nullptr);
    table.RegisterMessageCallback(&s_TypeRecord, kDidModifyAvatar, HandleDependencyChange, nullptr);
    table.RegisterMessageCallback(&s_TypeRecord, kDidModifyAnimatorController, HandleControllerChange, nullptr);
    table.RegisterMessageCallback(&s_TypeRecord, kDidModifyOverrideClip, HandleOverrideClipChange, nullptr);
    table.RegisterMessageCallback(&s_TypeRecord, kOnDidAddComponent, HandleDidAddComponent, &Component::s_TypeRecord);
    // The muscle-name and avatar lookup tables (the module's start-up builds them too;
    // both builds are idempotent).
    InitMuscleNameHashTable();
    HumanTrait::Initialize();
    CallbackRegistry::EventCallbacks& rebind = GetGlobalCallbacks().rebindAllAnimators;
    if (!rebind.IsRegistered(RebindAll))
        rebind.Register(RebindAll);
    InstallClipSampler();
    // The module's start-up installs it as well, and its clean-up clears it.
    SkeletonPoseJobFunction = OptimizedSkinningCallback;
}

void Animator::CleanupClass()
{
    SetAnimatorServiceHooks(nullptr);
    ReleaseMuscleNames();
    HumanTrait::Cleanup();
    GetGlobalCallbacks().rebindAllAnimators.Unregister(RebindAll);
    UninstallClipSampler();
    SkeletonPoseJobFunction = nullptr;
}

template<class TransferFunction>
void Animator::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Avatar, "m_Avatar");
    transfer.Transfer(m_Controller, "m_Controller");
    if constexpr (IsRemapTransfer<TransferFunction>())
        return; // only the two references are remapped
    else
    {
        transfer.Transfer(m_CullingMode, "m_CullingMode");
        transfer.Transfer(m_UpdateMode, "m_UpdateMode");
        transfer.Transfer(m_ApplyRootMotion, "m_ApplyRootMotion", kToggleMetaFlags);
        transfer.Transfer(m_LinearVelocityBlending, "m_LinearVelocityBlending", kToggleMetaFlags);
        transfer.Align();
        transfer.Transfer(m_HasTransformHierarchy, "m_HasTransformHierarchy", kToggleMetaFlags);
        transfer.Transfer(m_AllowConstantClipSamplingOptimization, "m_AllowConstantClipSamplingOptimization", kToggleMetaFlags);
        transfer.Align();
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            // Older data said only whether the Animator runs in the physics step.
            if (transfer.IsVersionAtMost(2))
            {
                bool animatePhysics = false;
                transfer.Transfer(animatePhysics, "m_AnimatePhysics");
                m_UpdateMode = animatePhysics ? kUpdateAnimatePhysics : kUpdateNormal;
            }
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Animator)

void RegisterAnimatorType()
{
    static TypeRegistrationInfo s_Info =
        MakeTypeRegistrationInfo(&Animator::s_TypeRecord, &Behaviour::s_TypeRecord, "Animator", "", Animator::kClassID, int32_t(sizeof(Animator)), false, true);
    s_Info.factory = ProduceObjectOfClass<Animator>;
    s_Info.initializeClass = Animator::InitializeClass;
    s_Info.cleanupClass = Animator::CleanupClass;
    s_Info.module = "Animation";
    TypeRegistry::RegisterType(s_Info);
}
