#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/animator/AnimatorSkinning.h"

#include "Modules/animation/AnimationModule.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/bindings/AnimatorObjectBindings.h"
#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/bindings/SkeletonTransformBindings.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/ClipCurves.h"
#include "Modules/animation/runtime/clip/ClipTime.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Modules/animation/playables/AnimationPlayable.h"
#include "Modules/animation/playables/AnimationPlayableOutput.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/director/Playable.h"
#include "Modules/director/PlayablePortPool.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/threads/JobQueue.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/animation/runtime/value/ValueArrayBlend.h"
#include "Modules/animation/runtime/avatar/AnimationNodeState.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/RootMotionData.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererAnimationBindings.h"
#include "Runtime/renderers/SkeletonPoseJob.h"
#include "Runtime/services/TimeManager.h"
#include "Modules/animation/runtime/avatar/AvatarBodyMotion.h"
#include "Modules/animation/runtime/avatar/AvatarEvaluation.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/playables/StateMachineMessageSender.h"
#include <algorithm>
#include <cmath>

#include <type_traits>

TypeRecord Animator::s_TypeRecord;

// Script messages of the Animator's frame; a GameObject's supported-message mask says
// whether its scripts implement them.
MessageDescriptor kOnAnimatorMove("OnAnimatorMove", MessageOption::ScriptCallable | MessageOption::TrackedInMask);
MessageDescriptor kOnAnimatorIK("OnAnimatorIK", MessageOption::ScriptCallable | MessageOption::TrackedInMask, &MessageParameterTypes::Int);

namespace
{
float4 ToFloat4(const Vector3f& v)
{
    return float4{v.x, v.y, v.z, 0.0f};
}
float4 ToFloat4(const Quaternionf& q)
{
    return float4{q.x, q.y, q.z, q.w};
}
Vector3f ToVector(const float4& v)
{
    return Vector3f(v.x, v.y, v.z);
}
Vector3f ToVector(const float3& v)
{
    return Vector3f(v.x, v.y, v.z);
}
// The identity below a squared length of 1e-30.
Quaternionf SafeNormalized(const float4& q)
{
    const float square = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(square > 1e-30f))
        return Quaternionf::identity;
    const float k = 1.0f / std::sqrt(square);
    return Quaternionf(q.x * k, q.y * k, q.z * k, q.w * k);
}
float4 AsFloat4Of(const float3& v)
{
    return float4{v.x, v.y, v.z, 0.0f};
}
float4 Times(const float4& a, const float3& b, float h)
{
    return float4{a.x * b.x * h, a.y * b.y * h, a.z * b.z * h, 0.0f};
}
uint32_t TrackedMessageBit(const MessageDescriptor& message)
{
    const int32_t index = message.messageIndex;
    return index < 0 || index >= GetTrackedMessageCount() ? 0u : 1u << (uint32_t(index) % 32);
}
uint32_t AnimatorMoveBit()
{
    return TrackedMessageBit(kOnAnimatorMove);
}
} // namespace

Animator::Animator(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
    , m_BoundOutputs(kMemDynamicArray)
    , m_ControllerPlayables(kMemAnimation)
    , m_CullingRenderers(kMemDynamicArray)
    , m_PropertyBlockRenderers(kMemDynamicArray)
    , m_AvatarUser(this)
    , m_MotionUsers(this)
    , m_ControllerUser(this)
    , m_DirectorUsers(this)
    , m_AnimationClips(kMemDynamicArray)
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
    if (AnimatorControllerPlayable* playable = GetControllerPlayable())
    {
        if (PlayableOutput* own = m_AnimatorOutput.Resolve(); own != nullptr && own->GetSourcePlayable() == playable)
            own->SetSourcePlayable(nullptr);
        if (graph != nullptr)
            graph->DestroySubgraph(m_ControllerPlayable);
    }
    m_ControllerPlayable = PlayableHandle::Null;
    m_ControllerUser.Clear();
}

Transform* Animator::GetAvatarRoot() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
}

void Animator::Bind()
{
    GameObject* gameObject = GetGameObjectPtr();
    if ((m_StateFlags & kWritingTransforms) != 0 || gameObject == nullptr || !gameObject->IsActive())
        return;
    Unbind();
    BindAvatar();
    if (m_AvatarBinding.m_Constant == nullptr)
        return;
    CreateGraph();
    CreateControllerPlayable();
    // Controller playables of other graphs whose controller had no data when they
    // were bound get it now.
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (auto* controller = dynamic_cast<AnimatorControllerPlayable*>(playable))
            if (controller != GetControllerPlayable() && controller->GetAnimatorController() != GetRuntimeAnimatorController() && !controller->IsInitialized())
                controller->ReloadController();
    BindBindingSet();
    RefreshControllerPlayableState();
    InitializeVisibility();
    ApplyCullingToPlayables();
    CollectPropertyBlockRenderers();
}

void Animator::CollectPropertyBlockRenderers()
{
    m_PropertyBlockRenderers.clear();
    if (m_ObjectBindings == nullptr || m_ObjectBindings->values == nullptr)
        return;
    const AnimatorObjectBindings& bindings = *m_ObjectBindings;
    const std::pair<const BoundCurve*, uint64_t> groups[] = {
        {bindings.transforms, bindings.transformCount}, {bindings.floats, bindings.floatCount}, {bindings.ints, bindings.intCount}, {bindings.pptrs, bindings.pptrCount}};
    for (const auto& [curves, count] : groups)
        for (uint64_t i = 0; curves != nullptr && i < count; ++i)
        {
            const BoundCurve& curve = curves[i];
            if (curve.kind != uint32_t(kRendererMaterialPropertyBindingType))
                continue;
            const int32_t renderer = curve.targetObject != nullptr ? curve.targetObject->GetInstanceID() : 0;
            if (m_PropertyBlockRenderers.empty() || m_PropertyBlockRenderers.back() != renderer)
                m_PropertyBlockRenderers.push_back(renderer);
        }
}

void Animator::ClearPropertyBlockRenderers()
{
    for (int32_t id : m_PropertyBlockRenderers)
        if (Renderer* renderer = PPtr<Renderer>(id).Get())
            renderer->ClearPropertyBlock();
    m_PropertyBlockRenderers.clear();
    m_PropertyBlockRenderers.shrink_to_fit();
}

bool Animator::EnsureInitialized()
{
    if (!m_IsInitialized)
        Bind();
    return m_IsInitialized;
}

const AvatarConstant* Animator::GetBoundAvatarConstant()
{
    if (!m_AvatarBinding.m_Initialised)
    {
        AvatarDriverTearDown(m_AvatarBinding);
        m_AvatarBinding = AvatarDriver();
        BindAvatar();
    }
    return m_AvatarBinding.m_Constant;
}

void Animator::BindAvatar()
{
    Avatar* avatar = GetAvatar();
    AvatarConstant* constant = avatar != nullptr ? avatar->GetAsset() : nullptr;
    m_AvatarBinding.m_ApplyRootMotion = m_ApplyRootMotion;
    if (!AvatarDriverSetUp(m_AvatarBinding, constant, m_HasTransformHierarchy, nullptr, m_BindingAllocator))
        m_AvatarBinding = AvatarDriver();
}

void Animator::BindBindingSet()
{
    m_AnimationClips.clear();
    m_HasAnimationEvents = false;
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
        if (AnimationPlayable* playable = GetBoundPlayable(record))
            playable->GetAnimationClips(m_AnimationClips);
    for (AnimationClip* clip : m_AnimationClips)
        if (clip != nullptr)
        {
            m_HasAnimationEvents |= !clip->GetEvents().empty();
            clip->AddObjectUser(m_MotionUsers);
        }
    Transform* root = GetAvatarRoot();
    if (root == nullptr || m_AvatarBinding.m_Constant == nullptr)
        return;
    m_ClipBindingSet = BuildClipBindingSet(m_AnimationClips, m_BindingAllocator);
    if (m_ClipBindingSet == nullptr)
        return;
    // Without a Transform hierarchy the transform values drive skeleton nodes; only the
    // root's exposed children are Transforms still.
    if (m_HasTransformHierarchy)
        m_ObjectBindings = CreateAnimatorObjectBindings(*m_ClipBindingSet, *root, *m_AvatarBinding.m_Constant, m_AllowConstantClipSamplingOptimization,
            m_BindingAllocator);
    else
    {
        m_ExposedBinding = CreateExposedTransformBindings(*root, *m_AvatarBinding.m_Constant, m_BindingAllocator);
        if (m_ExposedBinding == nullptr)
            return;
        m_ObjectBindings = CreateAnimatorObjectBindingsFlat(*m_ClipBindingSet, *root, *m_AvatarBinding.m_Constant, *m_ExposedBinding,
            m_AllowConstantClipSamplingOptimization, m_BindingAllocator);
    }
    FillEvaluationConstant();
    m_IsInitialized = m_AvatarBinding.m_Initialised && m_ObjectBindings != nullptr && m_ObjectBindings->values != nullptr;
    if (m_IsInitialized)
    {
        m_NodeState = CreateAnimationNodeState(m_EvaluationConstant.m_Values, m_EvaluationConstant.m_HasRootMotion, m_EvaluationConstant.m_IsHuman,
            m_EvaluationConstant.m_SingleHumanPose, m_BindingAllocator);
        m_IsInitialized = m_NodeState != nullptr;
    }
    // A human's retargeted skeleton pose goes into the bones that play it.
    if (m_IsInitialized && m_HasTransformHierarchy && AvatarHasHumanSkeleton(*m_AvatarBinding.m_Constant))
        m_SkeletonBinding = CreateHumanTransformBindings(*root, *m_AvatarBinding.m_Constant, m_BindingAllocator);
}

void Animator::FillEvaluationConstant()
{
    m_EvaluationConstant = AnimationEvaluationConstant();
    if (m_ObjectBindings == nullptr || m_ObjectBindings->values == nullptr || m_ClipBindingSet == nullptr)
        return;
    const AnimatorBindingValues& values = *m_ObjectBindings->values;
    m_EvaluationConstant.m_Values = values.valueConstant;
    m_EvaluationConstant.m_DefaultValues = values.defaultValues;
    m_EvaluationConstant.m_BindingSet = m_ObjectBindings;
    m_EvaluationConstant.m_Avatar = m_AvatarBinding.m_Constant;
    m_EvaluationConstant.m_ClipBindings = m_ClipBindingSet->clipSet->m_Clips;
    m_EvaluationConstant.m_ClipBindingCount = int32_t(m_ClipBindingSet->clipSet->m_ClipCount);
    m_EvaluationConstant.m_GravityWeightIndex = m_ClipBindingSet->clipSet->m_GravityWeightIndex;
    m_EvaluationConstant.m_RootPositionIndex = m_ObjectBindings->rootPosition;
    m_EvaluationConstant.m_RootRotationIndex = m_ObjectBindings->rootRotation;
    m_EvaluationConstant.m_RootScaleIndex = m_ObjectBindings->rootScale;
    m_EvaluationConstant.m_HasRootValues = m_ObjectBindings->HasRootTransformValues(false);
    m_EvaluationConstant.m_HasRootMotion = m_ClipBindingSet->clipSet->m_HasRootMotion;
    m_EvaluationConstant.m_IsHuman = !m_AvatarBinding.m_Constant->m_Human.IsNull();
    m_EvaluationConstant.m_GenericBindingCount = m_ClipBindingSet->floatBindingCount;
    m_EvaluationConstant.m_GenericBindings = m_ClipBindingSet->floatBindings;
    m_EvaluationConstant.m_Owner = this;
}

void Animator::RefreshControllerPlayableState()
{
    FillEvaluationConstant();
    m_HasStateMachineBehaviours = false;
    m_MaxLayerCount = 0;
    if (!m_IsInitialized)
        return;
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (auto* controller = dynamic_cast<AnimatorControllerPlayable*>(playable))
            if (const ControllerConstant* constant = controller->GetConstant())
                m_MaxLayerCount = std::max(m_MaxLayerCount, int32_t(constant->m_LayerCount));
    // The behaviours' messages carry this Animator.
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (auto* controller = dynamic_cast<AnimatorControllerPlayable*>(playable))
        {
            controller->SetMessageReceiver(GetInstanceID());
            m_HasStateMachineBehaviours |= controller->HasStateMachineBehaviours();
        }
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
        if (AnimationPlayable* playable = GetBoundPlayable(record))
        {
            ReallocateGraphMemory(*playable, m_EvaluationConstant);
            playable->CommitState(&m_EvaluationConstant, nullptr);
        }
}

void Animator::WaitForSkinning()
{
    if (!m_SkinningFence.IsEmpty())
    {
        WaitForJobs(m_SkinningFence);
        m_SkinningFence.Clear();
    }
}

void Animator::ClearBindingSet()
{
    // The skinning jobs may still read the pose the bindings feed.
    WaitForSkinning();
    m_IsInitialized = false;
    m_HasStateMachineBehaviours = false;
    // The links to the clips are the binding's: an Animator that bound nothing keeps
    // the users others linked.
    if (!m_AnimationClips.empty())
        m_MotionUsers.Clear();
    m_AnimationClips.clear();
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
        if (AnimationPlayable* playable = GetBoundPlayable(record))
            FreeGraphMemory(*playable);
    if (m_NodeState != nullptr)
        DestroyAnimationNodeState(m_NodeState, m_BindingAllocator);
    m_NodeState = nullptr;
    DestroyAnimatorObjectBindings(m_ObjectBindings, m_BindingAllocator);
    m_ObjectBindings = nullptr;
    if (m_SkeletonBinding != nullptr)
        DestroySkeletonTransformBindings(m_SkeletonBinding, m_BindingAllocator);
    m_SkeletonBinding = nullptr;
    if (m_ExposedBinding != nullptr)
        DestroySkeletonTransformBindings(m_ExposedBinding, m_BindingAllocator);
    m_ExposedBinding = nullptr;
    for (ValueArrayMask** mask : {&m_RootFrameMask, &m_PoseFrameMask})
    {
        if (*mask != nullptr)
            DestroyValueArrayMask(*mask, m_BindingAllocator);
        *mask = nullptr;
    }
    DestroyClipBindingSet(m_ClipBindingSet, m_BindingAllocator);
    m_ClipBindingSet = nullptr;
    m_EvaluationConstant = AnimationEvaluationConstant();
}

void Animator::Unbind()
{
    WaitForSkinning();
    ClearBindingSet();
    if (m_AvatarBinding.m_Initialised || m_AvatarBinding.m_Constant != nullptr)
        AvatarDriverTearDown(m_AvatarBinding);
    m_AvatarBinding = AvatarDriver();
    m_RecorderMode = kRecorderOff;
    m_IsInitialized = false;
}

void Animator::RebindClips()
{
    if ((m_StateFlags & kWritingTransforms) != 0)
        return;
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (auto* controller = dynamic_cast<AnimatorControllerPlayable*>(playable))
            controller->RebindClips();
    ClearBindingSet();
    BindBindingSet();
    RefreshControllerPlayableState();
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

void Animator::UnbindUnlessWriting()
{
    if ((m_StateFlags & kWritingTransforms) == 0)
        Unbind();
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
    RuntimeAnimatorController* base = ResolveBaseController(controller);
    if (playable != nullptr && previous != nullptr && base != nullptr && base == ResolveBaseController(previous) && playable->IsInitialized())
    {
        // The same controller data with other clips: the playable keeps its state and
        // behaviours, and only the clips are bound again.
        WriteDefaultValues();
        playable->AssignController(controller);
        m_ControllerUser.Clear();
        m_ControllerUser.AddUser(controller->GetUsers());
        if (m_IsInitialized)
            RebindClips();
        else
            playable->RebindClips();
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
    Bind();
}

void Animator::WriteDefaultValues()
{
    if (!m_IsInitialized || m_ObjectBindings == nullptr || m_ObjectBindings->values == nullptr || m_ObjectBindings->values->defaultValues == nullptr)
        return;
    Transform* root = GetAvatarRoot();
    if (root == nullptr)
        return;
    const ValueArray& defaults = *m_ObjectBindings->values->defaultValues;
    m_ObjectBindings->ApplyFloatValues(defaults);
    m_ObjectBindings->ApplyObjectReferenceValues(defaults);
    m_ObjectBindings->ApplyIntegerValues(defaults);
    // A human's bones their bind-time pose, then the Transforms their defaults (the
    // Animator's own only without root motion, which owns it then).
    const uint64_t mask = GetTransformChangeMask();
    if (m_SkeletonBinding != nullptr && m_SkeletonBinding->defaultPose != nullptr)
        WritePoseToTransforms(*m_SkeletonBinding, *m_SkeletonBinding->defaultPose, 1, mask);
    m_ObjectBindings->ApplyTransformValues(defaults, m_ApplyRootMotion ? root : nullptr, mask);
    root->NotifyChangeDispatch();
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

AnimationPlayable* Animator::GetBoundPlayable(const AnimatorOutputRecord& record)
{
    Playable* current = record.playable.Resolve();
    int32_t port = record.port;
    while (current != nullptr && current->GetKind() != kPlayableKindAnimation)
    {
        if (port < 0 || port >= current->GetInputCount())
            return nullptr;
        const PortEntry& input = current->GetInput(port);
        if (input.peer == nullptr || input.peer == ReservedPortPeer)
            return nullptr;
        port = input.peerPort < 0 ? 0 : input.peerPort;
        current = input.peer;
    }
    return static_cast<AnimationPlayable*>(current);
}

void Animator::AddBoundOutput(PlayableOutput& output)
{
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
        if (record.output.IsValid() && record.output.Resolve() == &output)
            return;
    AnimatorOutputRecord record;
    record.output = output.GetHandle();
    if (Playable* source = output.GetSourcePlayable())
        record.playable = source->GetHandle();
    record.port = output.GetSourceInputPort() < 0 ? 0 : output.GetSourceInputPort();
    m_BoundOutputs.push_back(record);
    // The next use binds the clips of every output again.
    ClearBindingSet();
    CollectControllerPlayables();
}

void Animator::RemoveBoundOutput(PlayableOutput& output)
{
    for (size_t i = 0; i < m_BoundOutputs.size(); ++i)
        if (m_BoundOutputs[i].output.IsValid() && m_BoundOutputs[i].output.Resolve() == &output)
        {
            m_BoundOutputs.erase(m_BoundOutputs.begin() + ptrdiff_t(i));
            CollectControllerPlayables();
            return;
        }
}

void Animator::OnSourceTopologyChanged(Playable* source, int32_t port)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive() || source == nullptr)
        return;
    AnimatorOutputRecord below;
    below.playable = source->GetHandle();
    below.port = port < 0 ? 0 : port;
    AnimationPlayable* playable = GetBoundPlayable(below);
    // A changed topology below a bound Animator may bring other clips: bound again.
    if (playable != nullptr && playable->HasTopologyChanged() && m_IsInitialized)
    {
        WriteDefaultValues();
        ClearBindingSet();
        BindBindingSet();
        RefreshControllerPlayableState();
    }
    if (m_IsInitialized)
        FillEvaluationConstant();
    CollectControllerPlayables();
}

namespace
{
// The distinct Animators the outputs target, in output order (the first output of
// each), found by sorting rather than by searching the list for every output.
void CollectTargets(const std::vector<PlayableOutput*>& outputs, dynamic_array<Animator*>& animators)
{
    struct Target
    {
        Animator* animator;
        uint32_t order;
    };
    dynamic_array<Target> targets(kMemTempJobAlloc);
    targets.reserve(outputs.size());
    for (PlayableOutput* output : outputs)
    {
        if (output == nullptr || output->GetOutputKind() != kPlayableOutputAnimation)
            continue;
        if (Animator* animator = static_cast<AnimationPlayableOutput*>(output)->GetTarget())
            targets.push_back({animator, uint32_t(targets.size())});
    }
    std::sort(targets.begin(), targets.end(),
        [](const Target& a, const Target& b) { return a.animator != b.animator ? a.animator < b.animator : a.order < b.order; });
    dynamic_array<uint8_t> first(kMemTempJobAlloc);
    first.resize_initialized(targets.size(), uint8_t(0));
    dynamic_array<Animator*> byOrder(kMemTempJobAlloc);
    byOrder.resize_initialized(targets.size(), nullptr);
    for (size_t i = 0; i < targets.size(); ++i)
    {
        byOrder[targets[i].order] = targets[i].animator;
        if (i == 0 || targets[i].animator != targets[i - 1].animator)
            first[targets[i].order] = 1;
    }
    for (size_t i = 0; i < byOrder.size(); ++i)
        if (first[i] != 0)
            animators.push_back(byOrder[i]);
}

struct PassJobData
{
    const AnimatorWorkItem* items;
    Animator* const* animators;
    bool rootPass;
};

// The Animators of one work item, one after the other.
void PassJob(void* userData, unsigned index)
{
    const PassJobData& data = *static_cast<const PassJobData*>(userData);
    const AnimatorWorkItem& item = data.items[index];
    for (uint32_t i = item.first; i < item.first + item.count; ++i)
    {
        if (data.rootPass)
            data.animators[i]->EvaluateRootPass();
        else
        {
            data.animators[i]->EvaluatePosePass();
            // The playables of the item's graphs commit what this pass evaluated.
            data.animators[i]->CommitPlayables();
        }
    }
}

// One job per work item while the main thread waits; in line without a job queue.
void RunPass(dynamic_array<Animator*>& animators, bool rootPass)
{
    if (animators.empty())
        return;
    dynamic_array<AnimatorWorkItem> items(kMemTempJobAlloc);
    Animator::BuildWorkItems(animators, items);
    PassJobData data{items.data(), animators.data(), rootPass};
    if (!JobQueueExists() || items.size() == 1)
    {
        for (unsigned i = 0; i < items.size(); ++i)
            PassJob(&data, i);
        return;
    }
    JobWaitHandle fence;
    ScheduleJobParallelFor(fence, &PassJob, &data, uint32_t(items.size()), nullptr);
    WaitForJobs(fence);
}

uint32_t FindGroup(dynamic_array<uint32_t>& parents, uint32_t i)
{
    while (parents[i] != i)
    {
        parents[i] = parents[parents[i]];
        i = parents[i];
    }
    return i;
}

// Memory of the playables below root brought up to date: a playable whose memory is
// dirty or missing is allocated again; its inputs are visited when it was, or when a
// playable below it asked for it, and every one below then.
void PrepareSubtreeMemory(AnimationPlayable& playable, const AnimationEvaluationConstant& constant)
{
    for (int32_t i = 0; i < playable.GetInputCount(); ++i)
    {
        AnimationPlayable* child = playable.GetInput(i);
        if (child == nullptr)
            continue;
        if (child->IsMemoryDirty() || !child->IsMemoryAllocated())
        {
            child->FreeMemory();
            child->AllocateMemoryEntry(constant);
        }
        PrepareSubtreeMemory(*child, constant);
        child->ClearSubtreeDirty();
    }
}

void PrepareGraphMemory(AnimationPlayable& root, const AnimationEvaluationConstant& constant)
{
    if (root.IsMemoryDirty() || !root.IsMemoryAllocated())
    {
        root.FreeMemory();
        root.AllocateMemoryEntry(constant);
    }
    else if (!root.IsSubtreeDirty())
        return;
    PrepareSubtreeMemory(root, constant);
    root.ClearSubtreeDirty();
}

// The frame mask of a pass: the root transform and gravity weight alone for the root
// pass, everything else for the pose pass.
void FillFrameMask(ValueArrayMask& mask, const AnimationEvaluationConstant& constant, bool rootPass)
{
    ValueArrayMaskSet(mask, !rootPass);
    ValueArrayMaskSetTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, mask, rootPass);
    if (constant.m_GravityWeightIndex != -1)
        mask.m_FloatValues[constant.m_GravityWeightIndex] = rootPass;
}

// Values of the frame mask that no playable wrote take their defaults; afterwards the
// mask is true for every value written or outside the frame mask.
void FillUnwrittenWithDefaults(AnimationNodeState& state, const ValueArrayMask& frame, const ValueArray& defaults)
{
    ValueArrayMaskInvert(*state.m_Mask);
    ValueArrayMaskAnd(frame, *state.m_Mask);
    ValueArrayCopyMasked(defaults, *state.m_Values, *state.m_Mask);
    ValueArrayMaskInvert(*state.m_Mask);
}
} // namespace

void Animator::BuildWorkItems(const dynamic_array<Animator*>& animators, dynamic_array<AnimatorWorkItem>& items)
{
    items.clear();
    const uint32_t count = uint32_t(animators.size());
    // Outputs of one graph may reach the same playables, which a pass changes: the
    // Animators whose bound outputs share a graph are one work item.
    dynamic_array<uint32_t> parents(kMemTempJobAlloc);
    parents.resize_uninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        parents[i] = i;
    struct GraphUse
    {
        const PlayableGraph* graph;
        uint32_t animator;
    };
    dynamic_array<GraphUse> uses(kMemTempJobAlloc);
    for (uint32_t i = 0; i < count; ++i)
        for (const AnimatorOutputRecord& record : animators[i]->m_BoundOutputs)
            if (const PlayableOutput* output = record.output.Resolve())
                uses.push_back({output->GetGraph(), i});
    std::sort(uses.begin(), uses.end(), [](const GraphUse& a, const GraphUse& b) { return a.graph < b.graph; });
    for (size_t u = 1; u < uses.size(); ++u)
        if (uses[u].graph == uses[u - 1].graph)
        {
            const uint32_t a = FindGroup(parents, uses[u - 1].animator);
            const uint32_t b = FindGroup(parents, uses[u].animator);
            if (a != b)
                parents[a > b ? a : b] = a < b ? a : b;
        }
    // Each group in the order of its first Animator; the array is reordered so that a
    // group's Animators follow each other (a counting sort by group).
    dynamic_array<uint32_t> groupOf(kMemTempJobAlloc);
    groupOf.resize_initialized(count, uint32_t(0));
    dynamic_array<uint32_t> groupIndex(kMemTempJobAlloc);
    groupIndex.resize_initialized(count, ~0u);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t root = FindGroup(parents, i);
        if (groupIndex[root] == ~0u)
        {
            groupIndex[root] = uint32_t(items.size());
            items.push_back(AnimatorWorkItem{0, 0});
        }
        groupOf[i] = groupIndex[root];
        ++items[groupOf[i]].count;
    }
    uint32_t next = 0;
    for (AnimatorWorkItem& item : items)
    {
        item.first = next;
        next += item.count;
    }
    dynamic_array<uint32_t> filled(kMemTempJobAlloc);
    filled.resize_initialized(items.size(), uint32_t(0));
    dynamic_array<Animator*> ordered(kMemTempJobAlloc);
    ordered.resize_initialized(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t g = groupOf[i];
        ordered[items[g].first + filled[g]++] = animators[i];
    }
    std::copy(ordered.begin(), ordered.end(), const_cast<Animator**>(animators.data()));
}

void Animator::RunUpdatePhase(std::vector<PlayableOutput*>& outputs)
{
    RunUpdate(outputs, false);
}

void Animator::RunEvaluationPhase(std::vector<PlayableOutput*>& outputs)
{
    RunEvaluation(outputs, false);
}

void Animator::UpdateAndEvaluate(std::vector<PlayableOutput*>& outputs, bool doUpdate, bool doEvaluate, bool force)
{
    if (doUpdate)
        RunUpdate(outputs, force);
    if (doEvaluate)
        RunEvaluation(outputs, force);
}

void Animator::Update(float deltaTime)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    EnsureInitialized();
    PlayableGraph* graph = m_Graph.Resolve();
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    PlayableOutput* own = m_AnimatorOutput.Resolve();
    if (graph == nullptr || playable == nullptr || own == nullptr)
        return;
    // A frame of its own on both sides of the preparation, so that nothing the graph
    // cached for the player's frame is taken for this step.
    graph->AdvanceFrameId();
    graph->PrepareFrame(kPlayableEvaluationEvaluate, 0, 0, 0, deltaTime);
    graph->AdvanceFrameId();
    playable->EndFirstEvaluation();
    std::vector<PlayableOutput*> outputs{own};
    UpdateAndEvaluate(outputs, true, true, true);
}

void Animator::RunUpdate(std::vector<PlayableOutput*>& outputs, bool force)
{
    dynamic_array<Animator*> animators(kMemTempJobAlloc);
    CollectTargets(outputs, animators);
    // The phase's delta is the first output's graph's; unscaled-time Animators take the
    // frame's unscaled delta while the world plays.
    float phaseDelta = 0.0f;
    for (PlayableOutput* output : outputs)
        if (output != nullptr)
        {
            if (const PlayableGraph* graph = output->GetGraph())
                phaseDelta = float(graph->GetLastDelta());
            break;
        }
    const TimeManager* time = GetTimeManagerPtr();
    const float unscaledDelta = time != nullptr ? time->GetFrameClock().m_UnscaledDeltaTime : phaseDelta;
    // Animators out of their managers (disabled or inactive) are not evaluated.
    dynamic_array<Animator*> bound(kMemTempJobAlloc);
    for (Animator* animator : animators)
        if ((force || animator->IsAddedToManager()) && animator->EnsureInitialized())
        {
            // Culled completely, an invisible Animator rests once its first frames are done.
            const bool firstFrames = animator->m_AvatarBinding.m_Memory != nullptr && animator->m_AvatarBinding.m_Memory->m_FirstEval != 0;
            if (!force && !firstFrames && !animator->IsVisibleForCulling() && animator->m_CullingMode == kCullCompletely)
                continue;
            // Unscaled, the own graph (which runs on unscaled time then) has the frame's
            // unscaled step.
            float delta = phaseDelta;
            if (animator->m_UpdateMode == kUpdateUnscaledTime && IsWorldPlaying())
            {
                const PlayableGraph* own = animator->m_Graph.Resolve();
                delta = own != nullptr && own->GetTimeUpdateMode() == kPlayableUpdateUnscaledGameTime ? float(own->GetLastDelta()) : unscaledDelta;
            }
            animator->PrepareAvatarInput(delta);
            // The skinning jobs of the last frame read the pose this frame replaces.
            animator->WaitForSkinning();
            if (animator->m_AvatarBinding.m_Memory != nullptr)
                animator->m_AvatarBinding.m_Memory->m_SkeletonPoseOutputReady = 0;
            // Played back, the controller steps outside its graph, by the playback delta.
            if (animator->IsPlayingBack())
                animator->RunControllerStateMachines(animator->m_AvatarBinding.m_Input->m_DeltaTime);
            bound.push_back(animator);
        }
    RunPass(bound, true);
    // Scripts run between the jobs; none may destroy an object at once meanwhile.
    const uint32_t restricted = SetRestrictedOperations(GetRestrictedOperations() | RestrictDestroyImmediate);
    dynamic_array<int32_t> ids(kMemTempJobAlloc);
    for (Animator* animator : bound)
        ids.push_back(animator->GetInstanceID());
    for (size_t i = 0; i < bound.size(); ++i)
    {
        Animator* animator = bound[i];
        animator->FireAnimationEvents();
        if (PPtr<Animator>(ids[i]).Get() == nullptr)
            continue;
        if (animator->m_IsInitialized && animator->m_HasStateMachineBehaviours)
            animator->FireStateMachineMessages(kOnStateEnter | kOnStateExit | kOnStateUpdate);
    }
    // Root motion once every Animator's events and messages ran.
    for (size_t i = 0; i < bound.size(); ++i)
    {
        Animator* animator = bound[i];
        if (PPtr<Animator>(ids[i]).Get() == nullptr)
            continue;
        animator->EndFirstEvaluation();
        if (!animator->m_IsInitialized)
            continue;
        animator->ApplyRootMotion();
        // An Animator that is not evaluated still ends its first frames.
        if (PPtr<Animator>(ids[i]).Get() != nullptr && animator->m_IsInitialized && !animator->IsVisibleForCulling() && phaseDelta != 0.0f &&
            animator->m_AvatarBinding.m_Memory != nullptr)
            animator->m_AvatarBinding.m_Memory->m_FirstEval = 0;
    }
    SetRestrictedOperations(restricted);
}

void Animator::PrepareAvatarInput(float deltaTime)
{
    AvatarInput* input = m_AvatarBinding.m_Input;
    if (input == nullptr)
        return;
    // Recording backwards plays back from the frame the step reaches.
    if (m_RecorderMode == kRecorderRecord && m_Speed < 0.0f)
        SeekPlayback(m_Recorder.GetCurrentFrameTime() + deltaTime);
    else
        input->m_DeltaTime = deltaTime;
    if (IsPlayingBack())
    {
        input->m_DeltaTime = m_PlaybackDelta;
        m_PlaybackDelta = 0.0f;
    }
    input->m_LinearVelocityBlending = m_LinearVelocityBlending;
}

void Animator::SetSpeed(float speed)
{
    m_Speed = m_RecorderMode == kRecorderOff && speed < 0.0f ? 0.0f : speed;
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (GetRuntimeAnimatorController() != nullptr && playable != nullptr && playable->GetMemory() != nullptr)
    {
        playable->GetMemory()->m_InPlayback = m_RecorderMode == kRecorderRecord && m_Speed < 0.0f;
        playable->GetControllerInput()->m_Speed = m_Speed;
    }
}

void Animator::StartRecording(int32_t frameCount)
{
    if (!m_AvatarBinding.m_Initialised)
        return;
    CompactMemories();
    if (m_RecorderMode == kRecorderPlayback)
        return;
    m_Recorder.Init(frameCount);
    m_RecorderMode = kRecorderRecord;
}

void Animator::StopRecording()
{
    m_RecorderMode = kRecorderOff;
}

void Animator::StartPlayback()
{
    if (m_RecorderMode == kRecorderRecord)
        return;
    m_RecorderMode = kRecorderPlayback;
    if (AnimatorControllerPlayable* playable = GetControllerPlayable(); playable != nullptr && playable->GetMemory() != nullptr)
        playable->GetMemory()->m_InPlayback = true;
}

void Animator::StopPlayback()
{
    m_Speed = m_Speed < 0.0f ? 0.0f : m_Speed;
    m_RecorderMode = kRecorderOff;
    if (AnimatorControllerPlayable* playable = GetControllerPlayable(); playable != nullptr && playable->GetMemory() != nullptr)
        playable->GetMemory()->m_InPlayback = false;
}

void Animator::SetPlaybackTime(float time)
{
    if (!m_IsInitialized || GetControllerPlayable() == nullptr || m_RecorderMode != kRecorderPlayback)
        return;
    EnsureInitialized();
    SeekPlayback(time);
}

void Animator::CompactMemories()
{
    // The avatar memory is one flat record already; the controller's is packed.
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (GetRuntimeAnimatorController() != nullptr && playable != nullptr)
        playable->CompactMemory();
}

void Animator::SeekPlayback(float time)
{
    const AnimatorRecorder::SeekResult frame = m_Recorder.Seek(time);
    if (frame.avatar == nullptr || m_AvatarBinding.m_Memory == nullptr)
    {
        m_PlaybackDelta = 0.0f;
        m_PlaybackTime = 0.0f;
        return;
    }
    CompactMemories();
    m_PlaybackTime = time;
    *m_AvatarBinding.m_Memory = *frame.avatar;
    m_PlaybackDelta = time - frame.time;
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (playable != nullptr && frame.controller != nullptr)
        playable->RestoreMemory(*frame.controller);
}

void Animator::RecordFrame(float deltaTime)
{
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (GetRuntimeAnimatorController() == nullptr || playable == nullptr || m_RecorderMode != kRecorderRecord || m_Speed < 0.0f ||
        m_AvatarBinding.m_Memory == nullptr)
        return;
    m_Recorder.Record(*m_AvatarBinding.m_Memory, playable->GetMemory(), deltaTime * m_Speed);
}

void Animator::RunControllerStateMachines(float deltaTime)
{
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (playable == nullptr || !playable->IsInitialized())
        return;
    ControllerMemory& memory = *playable->GetMemory();
    if (memory.m_FirstEval == 0 && !(deltaTime == 0.0f && GetEnabled()))
        memory.m_FirstEval = 1;
    playable->UpdateStateMachines(deltaTime);
}

void Animator::ApplyRootMotion()
{
    m_StateFlags |= kInsideAnimatorMove;
    if (IsPlayingBack())
    {
        // Played back, the recorded root is where the Transform goes.
        Transform* root = GetAvatarRoot();
        if (m_ApplyRootMotion && root != nullptr && m_AvatarBinding.m_Memory != nullptr)
        {
            const xform& x = m_AvatarBinding.m_Memory->m_AvatarX;
            root->SetPositionAndRotation(ToVector(x.t), SafeNormalized(x.q));
        }
        ApplyRootCurves();
        m_StateFlags &= ~uint32_t(kInsideAnimatorMove);
        return;
    }
    const int32_t self = GetInstanceID();
    GameObject* gameObject = GetGameObjectPtr();
    bool scripted = false;
    const uint32_t moveBit = AnimatorMoveBit();
    if (gameObject != nullptr && moveBit != 0 && (gameObject->GetSupportedMessages() & moveBit) != 0)
    {
        MessageData data;
        gameObject->SendMessage(kOnAnimatorMove, data);
        scripted = true;
    }
    if (PPtr<Animator>(self).Get() == nullptr)
        return;
    bool moved = false;
    if (m_IsInitialized && m_HasStateMachineBehaviours)
        moved = FireStateMachineMessages(kOnStateMove);
    if (PPtr<Animator>(self).Get() == nullptr)
        return;
    if (!m_IsInitialized)
    {
        m_StateFlags &= ~uint32_t(kInsideAnimatorMove);
        return;
    }
    Transform* root = GetAvatarRoot();
    const MotionOutput* motion = m_NodeState != nullptr ? m_NodeState->m_MotionOutput : nullptr;
    const bool rootAnimated = m_ObjectBindings != nullptr && m_ObjectBindings->HasRootTransformValues(false);
    // Outputs that all turn absolute root motion into deltas place the root where the
    // motion's absolute root is.
    if (root != nullptr && m_EvaluationConstant.m_AllOutputsDeltaMotion && ((motion != nullptr && rootAnimated) || m_EvaluationConstant.m_IsHuman) &&
        motion != nullptr)
    {
        root->SetLocalPosition(ToVector(motion->m_RootX.t));
        root->SetLocalRotation(SafeNormalized(motion->m_RootX.q));
        if (m_NodeState != nullptr && m_NodeState->m_Values != nullptr)
            m_ObjectBindings->ApplyRootTransformValues(*m_NodeState->m_Values, *root, true, false);
        m_StateFlags &= ~uint32_t(kInsideAnimatorMove);
        return;
    }
    if (!scripted && !moved && m_ApplyRootMotion)
    {
        ApplyBuiltinRootMotion();
        if (PPtr<Animator>(self).Get() == nullptr)
            return;
        if (!m_IsInitialized)
        {
            m_StateFlags &= ~uint32_t(kInsideAnimatorMove);
            return;
        }
    }
    ApplyRootCurves();
    m_StateFlags &= ~uint32_t(kInsideAnimatorMove);
}

void Animator::ApplyRootCurves()
{
    // What animates the Animator's own Transform and root motion leaves.
    Transform* root = GetAvatarRoot();
    if (root != nullptr && m_ObjectBindings != nullptr && m_NodeState != nullptr && m_NodeState->m_Values != nullptr &&
        ((!m_ApplyRootMotion && m_ObjectBindings->HasRootTransformValues(false)) || m_ObjectBindings->HasRootTransformValues(true)))
        m_ObjectBindings->ApplyRootTransformValues(*m_NodeState->m_Values, *root, m_ApplyRootMotion, false);
}

void Animator::ApplyBuiltinRootMotion()
{
    if (m_RecorderMode == kRecorderPlayback || (m_RecorderMode == kRecorderRecord && m_Speed < 0.0f))
        return;
    if ((m_StateFlags & kInsideAnimatorMove) == 0 || !m_IsInitialized || m_AvatarBinding.m_Memory == nullptr)
        return;
    const AvatarMemory& memory = *m_AvatarBinding.m_Memory;
    const MotionOutput* motion = m_NodeState != nullptr ? m_NodeState->m_MotionOutput : nullptr;
    RootMotionData data;
    data.deltaPosition = m_DeltaPosition;
    data.targetRotation = SafeNormalized(memory.m_AvatarX.q);
    data.gravityWeight = m_AvatarBinding.m_Initialised && motion != nullptr ? motion->m_GravityWeight : 0.0f;
    data.applied = false;
    const int32_t self = GetInstanceID();
    if (GameObject* gameObject = GetGameObjectPtr())
    {
        MessageData message;
        message.parameterType = &MessageParameterTypes::RootMotionData;
        message.value = uint64_t(reinterpret_cast<uintptr_t>(&data));
        gameObject->SendMessage(kOnAnimatorMoveBuiltin, message);
    }
    if (data.applied || PPtr<Animator>(self).Get() == nullptr || !m_IsInitialized)
        return;
    if (m_Velocity == Vector3f::zero && m_AngularVelocity == Vector3f::zero)
        return;
    Transform* root = GetAvatarRoot();
    if (root == nullptr)
        return;
    const Vector3f position = ToVector(m_AvatarBinding.m_Memory->m_AvatarX.t);
    const Quaternionf rotation = SafeNormalized(m_AvatarBinding.m_Memory->m_AvatarX.q);
    // Only what changed is set, so an unmoved part raises no change.
    const bool positionChanged = !(root->GetPosition() == position);
    const bool rotationChanged = !(root->GetRotation() == rotation);
    if (positionChanged && rotationChanged)
        root->SetPositionAndRotation(position, rotation);
    else if (positionChanged)
        root->SetPosition(position);
    else if (rotationChanged)
        root->SetRotation(rotation);
}

bool Animator::FireStateMachineMessages(uint32_t mask)
{
    // A behaviour may change the Animator's playables: the list is copied, and each
    // playable is checked to be alive before it is used.
    dynamic_array<PlayableHandle> playables(kMemTempJobAlloc);
    for (AnimationPlayable* playable : m_ControllerPlayables)
        playables.push_back(playable->GetHandle());
    const int32_t self = GetInstanceID();
    bool result = false;
    for (const PlayableHandle& handle : playables)
    {
        auto* playable = dynamic_cast<AnimatorControllerPlayable*>(handle.Resolve());
        if (playable == nullptr || playable->IsQueuedForDestruction())
            continue;
        result |= playable->SendStateMessages(mask);
        if (PPtr<Animator>(self).Get() == nullptr || !m_IsInitialized)
            break;
    }
    return result;
}

void Animator::EndFirstEvaluation()
{
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (auto* controller = dynamic_cast<AnimatorControllerPlayable*>(playable))
            controller->EndFirstEvaluation();
}

void Animator::RunEvaluation(std::vector<PlayableOutput*>& outputs, bool force)
{
    dynamic_array<Animator*> animators(kMemTempJobAlloc);
    CollectTargets(outputs, animators);
    dynamic_array<Animator*> bound(kMemTempJobAlloc);
    // Only what is seen is evaluated.
    for (Animator* animator : animators)
        if ((force || animator->IsAddedToManager()) && animator->IsInitialized() && (force || animator->IsVisibleForCulling()))
            bound.push_back(animator);
    RunPass(bound, false);
    for (Animator* animator : bound)
        animator->WriteHumanPose();
    // The IK passes, layer by layer, for the humans whose controllers ask for them.
    int32_t layers = 0;
    for (Animator* animator : bound)
        if (animator->m_SkeletonBinding != nullptr)
            layers = std::max(layers, animator->m_MaxLayerCount);
    dynamic_array<int32_t> boundIds(kMemTempJobAlloc);
    for (Animator* animator : bound)
        boundIds.push_back(animator->GetInstanceID());
    // A layer's scripts and behaviours set the goals on the main thread, then the humans
    // that took a pass are solved in parallel and their bones written again.
    dynamic_array<size_t> passed(kMemTempJobAlloc);
    dynamic_array<Animator*> solving(kMemTempJobAlloc);
    for (int32_t layer = 0; layer < layers; ++layer)
    {
        passed.clear();
        for (size_t i = 0; i < bound.size(); ++i)
        {
            Animator* animator = bound[i];
            if (PPtr<Animator>(boundIds[i]).Get() == nullptr || !animator->m_IsInitialized || animator->m_SkeletonBinding == nullptr ||
                !animator->LayerNeedsIKPass(layer))
                continue;
            animator->RunIKPass(layer);
            passed.push_back(i);
        }
        // A later callback may have destroyed or unbound an earlier Animator.
        solving.clear();
        for (size_t i : passed)
            if (PPtr<Animator>(boundIds[i]).Get() != nullptr && bound[i]->m_IsInitialized && bound[i]->m_SkeletonBinding != nullptr)
                solving.push_back(bound[i]);
        SolveHumanIKInJobs(solving);
        for (Animator* animator : solving)
            animator->WriteHumanPose();
    }
    // The Transforms, one job per hierarchy; then the other values on the main thread.
    dynamic_array<Animator*> alive(kMemTempJobAlloc);
    for (size_t i = 0; i < bound.size(); ++i)
        if (PPtr<Animator>(boundIds[i]).Get() != nullptr)
            alive.push_back(bound[i]);
    for (Animator* animator : alive)
        animator->m_TransformChangeMask = animator->GetTransformChangeMask();
    WriteTransformsByHierarchy(alive);
    for (Animator* animator : alive)
    {
        animator->WriteValues();
        if (animator->m_AvatarBinding.m_Memory != nullptr && animator->m_AvatarBinding.m_Input != nullptr)
        {
            animator->RecordFrame(animator->m_AvatarBinding.m_Input->m_DeltaTime);
            AvatarUpdateFirstEval(*animator->m_AvatarBinding.m_Memory, animator->m_AvatarBinding.m_Input->m_DeltaTime);
        }
    }
}

void Animator::CommitPlayables()
{
    if (!m_IsInitialized)
        return;
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
        if (AnimationPlayable* playable = GetBoundPlayable(record))
            playable->CommitState(&m_EvaluationConstant, m_NodeState);
}

namespace
{
struct WriteBackJobData
{
    Animator* const* animators;
    const uint32_t* groupStarts;
};

void WriteBackJob(void* userData, unsigned index)
{
    const WriteBackJobData& data = *static_cast<const WriteBackJobData*>(userData);
    for (uint32_t i = data.groupStarts[index]; i < data.groupStarts[index + 1]; ++i)
        data.animators[i]->WriteTransformValues();
}
} // namespace

void Animator::WriteTransformsByHierarchy(dynamic_array<Animator*>& animators)
{
    if (animators.empty())
        return;
    // Animators of one hierarchy are written by one job, in their order.
    // (A sort that keeps the order by its index: std::stable_sort takes a heap buffer.)
    struct Entry
    {
        const void* hierarchy;
        uint32_t order;
    };
    dynamic_array<Entry> entries(kMemTempJobAlloc);
    entries.reserve(animators.size());
    for (uint32_t i = 0; i < animators.size(); ++i)
    {
        const Transform* root = animators[i]->GetAvatarRoot();
        entries.push_back({root != nullptr ? static_cast<const void*>(root->GetHierarchy()) : nullptr, i});
    }
    std::sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.hierarchy != b.hierarchy ? a.hierarchy < b.hierarchy : a.order < b.order; });
    dynamic_array<Animator*> sorted(kMemTempJobAlloc);
    sorted.reserve(animators.size());
    dynamic_array<uint32_t> starts(kMemTempJobAlloc);
    for (uint32_t i = 0; i < entries.size(); ++i)
    {
        sorted.push_back(animators[entries[i].order]);
        if (i == 0 || entries[i].hierarchy != entries[i - 1].hierarchy)
            starts.push_back(i);
    }
    const uint32_t groups = uint32_t(starts.size());
    starts.push_back(uint32_t(sorted.size()));
    WriteBackJobData data{sorted.data(), starts.data()};
    if (!JobQueueExists() || groups == 1)
    {
        for (unsigned g = 0; g < groups; ++g)
            WriteBackJob(&data, g);
        return;
    }
    JobWaitHandle fence;
    ScheduleJobParallelFor(fence, &WriteBackJob, &data, groups, nullptr);
    WaitForJobs(fence);
}

void Animator::EvaluatePass(bool rootPass)
{
    if (!m_IsInitialized || m_NodeState == nullptr || m_EvaluationConstant.m_DefaultValues == nullptr)
        return;
    HeapRuntimeAllocator temporary{kMemTempJobAlloc};
    // The pass's frame mask is made once per binding (the jobs of many Animators
    // would otherwise contend for the job allocator every frame).
    ValueArrayMask*& kept = rootPass ? m_RootFrameMask : m_PoseFrameMask;
    if (kept == nullptr)
    {
        kept = CreateValueArrayMask(m_EvaluationConstant.m_Values, m_BindingAllocator);
        if (kept == nullptr)
            return;
    }
    ValueArrayMask* frame = kept;
    FillFrameMask(*frame, m_EvaluationConstant, rootPass);
    AnimationEvaluationInput input;
    input.m_WriteValues = m_EvaluationConstant.m_GravityWeightIndex != -1;
    input.m_FrameMask = frame;
    input.m_AvatarInput = m_AvatarBinding.m_Input;
    // Whether every weighted output turns absolute root motion into deltas; only the
    // root motion of a motion output reads it, so the walk is left out without one.
    if (!rootPass && !m_EvaluationConstant.m_HasRootMotion && !m_EvaluationConstant.m_IsHuman)
        m_EvaluationConstant.m_AllOutputsDeltaMotion = false;
    else if (!rootPass)
    {
        m_EvaluationConstant.m_AllOutputsDeltaMotion = true;
        for (const AnimatorOutputRecord& record : m_BoundOutputs)
        {
            PlayableOutput* output = record.output.Resolve();
            AnimationPlayable* playable = GetBoundPlayable(record);
            if (output != nullptr && playable != nullptr && output->GetWeight() > 0.0f)
                m_EvaluationConstant.m_AllOutputsDeltaMotion &= playable->HasMotionXToDelta();
        }
    }
    AnimationNodeStateRef ref{m_NodeState, false};
    AnimationNodeState& state = *m_NodeState;
    const bool fill = !rootPass || m_EvaluationConstant.m_HasRootValues || input.m_WriteValues;
    if (rootPass)
        state.ResetMotion();
    else if (m_EvaluationConstant.m_IsHuman)
        state.ResetHumanPoses();
    if (fill)
        ValueArrayMaskClear(*state.m_Mask);
    // One output at full weight is evaluated straight into the Animator's state; any
    // other set is evaluated output by output into a temporary state and blended in by
    // each output's weight.
    size_t weighted = 0;
    bool direct = false;
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
    {
        PlayableOutput* output = record.output.Resolve();
        if (output != nullptr && GetBoundPlayable(record) != nullptr && output->GetWeight() > 0.0f)
        {
            ++weighted;
            direct = output->GetWeight() == 1.0f;
        }
    }
    direct = direct && weighted == 1;
    AnimationNodeState* mixed = nullptr;
    if (!direct && weighted > 0)
    {
        mixed = CreateAnimationNodeState(m_EvaluationConstant.m_Values, m_EvaluationConstant.m_HasRootMotion, m_EvaluationConstant.m_IsHuman,
            m_EvaluationConstant.m_SingleHumanPose, temporary);
        if (mixed == nullptr)
            return;
        if (!fill)
            ValueArrayMaskClear(*state.m_Mask);
    }
    const ValueArray& defaults = *m_EvaluationConstant.m_DefaultValues;
    const bool motion = m_EvaluationConstant.m_HasRootMotion || m_EvaluationConstant.m_IsHuman;
    static const HumanPoseMask s_FullBody = FullHumanPoseMask();
    // The own output (the controller's) goes first; the other outputs, in their order,
    // are laid over it.
    const size_t outputCount = m_BoundOutputs.size();
    size_t own = outputCount;
    for (size_t i = 0; i < outputCount; ++i)
        if (m_AnimatorOutput.IsValid() && m_BoundOutputs[i].output.Resolve() == m_AnimatorOutput.Resolve())
            own = i;
    for (size_t n = 0; n < outputCount; ++n)
    {
        const size_t at = own == outputCount ? n : (n == 0 ? own : (n <= own ? n - 1 : n));
        const AnimatorOutputRecord& record = m_BoundOutputs[at];
        PlayableOutput* output = record.output.Resolve();
        AnimationPlayable* playable = GetBoundPlayable(record);
        if (output == nullptr || playable == nullptr || output->GetWeight() <= 0.0f)
            continue;
        PrepareGraphMemory(*playable, m_EvaluationConstant);
        if (rootPass && playable->IsCaptureRequested())
            playable->CommitState(&m_EvaluationConstant, nullptr);
        if (mixed == nullptr)
        {
            if (rootPass)
                playable->EvaluateRootMotion(m_EvaluationConstant, input, ref);
            else
                playable->EvaluatePose(m_EvaluationConstant, input, ref);
            continue;
        }
        AnimationNodeStateRef mixedRef{mixed, false};
        if (rootPass)
            mixed->ResetMotion();
        else if (m_EvaluationConstant.m_IsHuman)
            mixed->ResetHumanPoses();
        ValueArrayMaskClear(*mixed->m_Mask);
        AnimationEvaluationInput own = input;
        if (rootPass)
            playable->EvaluateRootMotion(m_EvaluationConstant, own, mixedRef);
        else
            playable->EvaluatePose(m_EvaluationConstant, own, mixedRef);
        FillUnwrittenWithDefaults(*mixed, *frame, defaults);
        const float w = output->GetWeight();
        if (rootPass)
        {
            if (m_EvaluationConstant.m_HasRootValues)
                ValueArrayLayerBlendTransform(m_EvaluationConstant.m_RootPositionIndex, m_EvaluationConstant.m_RootRotationIndex, m_EvaluationConstant.m_RootScaleIndex,
                    defaults, *mixed->m_Values, *mixed->m_Mask, false, *state.m_Values, *state.m_Mask, w);
            if (input.m_WriteValues)
                ValueArrayLayerBlendFloats(defaults, *mixed->m_Values, *mixed->m_Mask, false, *state.m_Values, *state.m_Mask, w);
            if (motion && mixed->m_HasRootMotion && state.m_MotionOutput != nullptr && mixed->m_MotionOutput != nullptr)
                state.m_MotionOutput->Lerp(*mixed->m_MotionOutput, m_EvaluationConstant.m_HasRootMotion, m_EvaluationConstant.m_IsHuman, s_FullBody, w);
            state.m_HasRootMotion |= mixed->m_HasRootMotion;
        }
        else
        {
            ValueArrayLayerBlend(defaults, *mixed->m_Values, *mixed->m_Mask, false, *state.m_Values, *state.m_Mask, w);
            if (m_EvaluationConstant.m_IsHuman && mixed->m_HasHumanPose && state.m_HumanPose != nullptr && mixed->m_HumanPose != nullptr)
            {
                ref.m_FootIK |= mixedRef.m_FootIK;
                HumanPoseBlendMasked(*state.m_HumanPose, *mixed->m_HumanPose, s_FullBody, w);
                if (state.m_SecondHumanPose != nullptr && mixed->m_SecondHumanPose != nullptr)
                    HumanPoseBlendMasked(*state.m_SecondHumanPose, *mixed->m_SecondHumanPose, s_FullBody, w);
            }
            state.m_HasHumanPose |= mixed->m_HasHumanPose;
        }
    }
    if (mixed != nullptr)
        DestroyAnimationNodeState(mixed, temporary);
    if (fill)
        FillUnwrittenWithDefaults(state, *frame, *m_EvaluationConstant.m_DefaultValues);
}

void Animator::EvaluateRootPass()
{
    m_DeltaPosition = Vector3f::zero;
    m_Velocity = Vector3f::zero;
    m_AngularVelocity = Vector3f::zero;
    m_DeltaRotation = Quaternionf::identity;
    m_EventRanges.clear();
    ReadRootTransform();
    EvaluatePass(true);
    ComputeRootMotionResults();
    if (!m_IsInitialized || (m_StateFlags & kFiringEvents) != 0)
        return;
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
    {
        PlayableOutput* output = record.output.Resolve();
        AnimationPlayable* playable = GetBoundPlayable(record);
        if (output != nullptr && playable != nullptr && output->GetWeight() > 0.0f)
            playable->CollectEventRanges(m_EventRanges, 1.0f);
    }
}

void Animator::FireAnimationEvents()
{
    if (!m_FireEvents || (m_StateFlags & kFiringEvents) != 0 || m_EventRanges.empty())
        return;
    m_StateFlags |= kFiringEvents;
    // A receiver may change the Animator; the ranges of this frame are taken first.
    dynamic_array<AnimationEventRange> ranges(kMemTempJobAlloc);
    ranges.swap(m_EventRanges);
    const int32_t self = GetInstanceID();
    for (const AnimationEventRange& range : ranges)
    {
        AnimationClip* clip = PPtr<AnimationClip>(range.m_ClipInstanceID).Get();
        if (!range.m_Fire || clip == nullptr)
            continue;
        AnimatorClipInfo clipInfo{range.m_ClipInstanceID, range.m_Weight};
        AnimationClip::EventInfo info;
        info.time = range.m_Time;
        info.previousTime = range.m_PreviousTime;
        info.stateInfo = &range.m_StateInfo;
        info.clipInfo = &clipInfo;
        info.speed = range.m_Speed;
        clip->FireAnimationEvents(info, this);
        if (PPtr<Animator>(self).Get() == nullptr)
            return;
    }
    ranges.clear();
    m_EventRanges.swap(ranges);
    m_StateFlags &= ~uint32_t(kFiringEvents);
}

void Animator::EvaluatePosePass()
{
    ReadRootTransform();
    EvaluatePass(false);
    RetargetHumanPose();
}

void Animator::RetargetHumanPose()
{
    if (!m_IsInitialized || m_NodeState == nullptr || m_AvatarBinding.m_Output == nullptr || !AvatarHasHumanSkeleton(*m_AvatarBinding.m_Constant))
        return;
    AvatarOutput& output = *m_AvatarBinding.m_Output;
    if (output.m_BaseHumanPose == nullptr || output.m_HumanPose == nullptr || m_NodeState->m_HumanPose == nullptr)
        return;
    const AvatarInput& input = *m_AvatarBinding.m_Input;
    bool singlePose = input.m_LayersAffectMassCenter;
    if (!singlePose && !m_ControllerPlayables.empty() && m_ControllerPlayables.size() == m_BoundOutputs.size())
    {
        singlePose = true;
        for (AnimationPlayable* playable : m_ControllerPlayables)
            if (auto* controller = dynamic_cast<AnimatorControllerPlayable*>(playable))
                if (controller->GetConstant() != nullptr && controller->GetConstant()->m_LayerCount > 1)
                    singlePose = false;
    }
    // The blended pose, and the one the mass centre follows: the same with one pose,
    // else the first layer's.
    HumanPoseCopy(*output.m_BaseHumanPose, *m_NodeState->m_HumanPose);
    const HumanPose* centre = !singlePose && m_NodeState->m_SecondHumanPose != nullptr ? m_NodeState->m_SecondHumanPose : m_NodeState->m_HumanPose;
    HumanPoseCopy(*output.m_HumanPose, *centre);
    AvatarRetarget(*m_AvatarBinding.m_Constant, input, output, *m_AvatarBinding.m_Memory, *m_AvatarBinding.m_Workspace, singlePose);
    SolveHumanIK(true);
}

void Animator::SolveHumanIKJob(void* userData, unsigned index)
{
    static_cast<Animator* const*>(userData)[index]->SolveHumanIK(false);
}

void Animator::SolveHumanIKInJobs(dynamic_array<Animator*>& animators)
{
    if (animators.empty())
        return;
    if (!JobQueueExists() || animators.size() == 1)
    {
        for (Animator* animator : animators)
            animator->SolveHumanIK(false);
        return;
    }
    JobWaitHandle fence;
    ScheduleJobParallelFor(fence, &SolveHumanIKJob, animators.data(), uint32_t(animators.size()), nullptr);
    WaitForJobs(fence);
}

void Animator::SolveHumanIK(bool hintsFromPose)
{
    AvatarOutput& output = *m_AvatarBinding.m_Output;
    AvatarIKPass(*m_AvatarBinding.m_Constant, *m_AvatarBinding.m_Input, output, *m_AvatarBinding.m_Memory, *m_AvatarBinding.m_Workspace, hintsFromPose);
    AvatarWriteSkeletonPose(*m_AvatarBinding.m_Constant, *m_AvatarBinding.m_Input, output, *m_AvatarBinding.m_Memory, *m_AvatarBinding.m_Workspace);
}

void Animator::WriteHumanPose()
{
    if (m_SkeletonBinding == nullptr || m_AvatarBinding.m_Output == nullptr || m_AvatarBinding.m_Output->m_SkeletonPoseOutput == nullptr)
        return;
    // Node 0 is the Animator's own Transform, which root motion moves.
    m_StateFlags |= kWritingTransforms;
    WritePoseToTransforms(*m_SkeletonBinding, *m_AvatarBinding.m_Output->m_SkeletonPoseOutput, 1, GetTransformChangeMask());
    m_StateFlags &= ~uint32_t(kWritingTransforms);
    if (Transform* root = GetAvatarRoot())
        root->NotifyChangeDispatch();
}

bool Animator::LayerNeedsIKPass(int32_t layer) const
{
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (auto* controller = dynamic_cast<AnimatorControllerPlayable*>(playable))
            if (const ControllerConstant* constant = controller->GetConstant();
                controller->IsInitialized() && constant != nullptr && layer >= 0 && uint32_t(layer) < constant->m_LayerCount && constant->GetLayer(uint32_t(layer)).m_IKPass)
                return true;
    return false;
}

void Animator::RunIKPass(int32_t layer)
{
    m_StateFlags |= kInsideIKPass;
    const int32_t self = GetInstanceID();
    GameObject* gameObject = GetGameObjectPtr();
    const uint32_t bit = TrackedMessageBit(kOnAnimatorIK);
    if (gameObject != nullptr && bit != 0 && (gameObject->GetSupportedMessages() & bit) != 0)
    {
        MessageData data;
        data.SetInt(&MessageParameterTypes::Int, layer);
        gameObject->SendMessage(kOnAnimatorIK, data);
    }
    if (PPtr<Animator>(self).Get() == nullptr)
        return;
    if (m_IsInitialized && m_HasStateMachineBehaviours)
    {
        const uint32_t restricted = SetRestrictedOperations(GetRestrictedOperations() | RestrictDestroyImmediate);
        FireStateMachineMessages(kOnStateIK);
        SetRestrictedOperations(restricted);
    }
    if (PPtr<Animator>(self).Get() == nullptr)
        return;
    m_StateFlags &= ~uint32_t(kInsideIKPass);
}

void Animator::ReadRootTransform()
{
    Transform* root = GetAvatarRoot();
    if (!m_IsInitialized || root == nullptr || m_AvatarBinding.m_Memory == nullptr)
        return;
    const Vector3f position = root->GetPosition();
    const Quaternionf rotation = root->GetRotation();
    const Vector3f scale = root->GetLossyScale();
    xform& x = m_AvatarBinding.m_Memory->m_AvatarX;
    x.t = float3{position.x, position.y, position.z, 0.0f};
    x.q = ToFloat4(rotation);
    x.s = float3{scale.x, scale.y, scale.z, 0.0f};
}

void Animator::ComputeRootMotionResults()
{
    if (!m_IsInitialized || m_NodeState == nullptr || m_NodeState->m_MotionOutput == nullptr || m_AvatarBinding.m_Output == nullptr)
        return;
    if (!m_EvaluationConstant.m_IsHuman && !m_EvaluationConstant.m_HasRootMotion)
        return;
    const AvatarConstant& constant = *m_AvatarBinding.m_Constant;
    AvatarInput& input = *m_AvatarBinding.m_Input;
    AvatarMemory& memory = *m_AvatarBinding.m_Memory;
    AvatarWorkspace& workspace = *m_AvatarBinding.m_Workspace;
    AvatarOutput& output = *m_AvatarBinding.m_Output;
    MotionOutput& motion = *m_NodeState->m_MotionOutput;
    // The blended deltas become velocities over the step (zero for a zero step).
    AvatarPrepareMotion(input, motion);
    // The runtime's steps read the motion through the avatar output.
    MotionOutput* const previous = output.m_Motion;
    output.m_Motion = &motion;
    AvatarComputeBodyX(constant, input, memory, workspace, output);
    const bool human = AvatarHasHumanSkeleton(constant);
    const float h = human ? constant.m_Human->m_Scale : 1.0f;
    motion.m_AuxiliaryX.t = float3{motion.m_AuxiliaryX.t.x * h, motion.m_AuxiliaryX.t.y * h, motion.m_AuxiliaryX.t.z * h, motion.m_AuxiliaryX.t.w};
    UpdateTargetMatching(motion);
    m_MatchTarget.completed = false;
    {
        const float4 r = memory.m_AvatarX.q;
        const float3& scale = memory.m_AvatarX.s;
        m_DeltaPosition = ToVector(quat::Rotate(r, Times(motion.GetDeltaPosition(), scale, h)));
        m_DeltaRotation = SafeNormalized(motion.GetDeltaRotation());
        m_Velocity = ToVector(quat::Rotate(r, Times(motion.m_Velocity, scale, h)));
        m_AngularVelocity = ToVector(quat::Rotate(r, float4{motion.m_AngularVelocity.x, motion.m_AngularVelocity.y, motion.m_AngularVelocity.z, 0.0f}));
    }
    // The root moves by this step's motion.
    AvatarIntegrateRootMotion(constant, input, output, memory, workspace);
    output.m_Motion = previous;
    const float4 r = memory.m_AvatarX.q;
    const float3& scale = memory.m_AvatarX.s;
    const Vector3f origin = ToVector(memory.m_AvatarX.t);
    m_TargetPosition = origin + ToVector(quat::Rotate(r, Times(ToFloat4(ToVector(motion.m_AuxiliaryX.t)), scale, 1.0f)));
    m_TargetRotation = SafeNormalized(quat::Mul(r, motion.m_AuxiliaryX.q));
    m_PivotPosition = origin + ToVector(quat::Rotate(r, Times(float4{memory.m_Pivot.x, memory.m_Pivot.y, memory.m_Pivot.z, 0.0f}, scale, h)));
}

void Animator::MatchTarget(const Vector3f& position, const Quaternionf& rotation, int32_t target, const Vector3f& positionWeight, float rotationWeight,
    float startTime, float targetTime)
{
    const AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (target < 0 || target > 5 || IsMatchingTarget() || !m_IsInitialized || m_Controller.instanceID == 0 || playable == nullptr ||
        !playable->IsInitialized() || m_NodeState == nullptr || m_NodeState->m_MotionOutput == nullptr)
        return;
    const ControllerMemory& memory = *playable->GetMemory();
    const ControllerConstant& constant = *playable->GetConstant();
    if (constant.m_LayerCount == 0)
        return;
    const uint32_t machineIndex = constant.GetLayer(0).m_StateMachineIndex;
    if (machineIndex >= memory.m_StateMachineCount)
        return;
    const StateMachineMemory& machine = *memory.m_StateMachineMemory[machineIndex];
    if (machine.m_InTransition)
        return;
    // The window in the state's present cycle: ahead, begun (it starts now) or over (the
    // next cycle's).
    float cycles = 0.0f;
    const float fraction = std::modf(machine.m_CurrentStatePreviousTime, &cycles);
    float start = startTime + cycles;
    float end = targetTime + cycles;
    if (startTime < fraction)
    {
        if (fraction < targetTime)
            start = cycles + fraction;
        else
            start += 1.0f, end += 1.0f;
    }
    AnimatorStateInfo info;
    if (!m_BoundOutputs.empty() && !m_ControllerPlayables.empty())
        if (auto* first = dynamic_cast<AnimatorControllerPlayable*>(m_ControllerPlayables[0]))
            first->GetAnimatorStateInfo(0, 0, info);
    if (info.loop == 0 && start > targetTime)
        return;
    m_MatchTarget.positionWeight = positionWeight;
    m_MatchTarget.rotationWeight = rotationWeight;
    m_MatchTarget.startTime = start;
    m_MatchTarget.stateID = info.nameID;
    m_MatchTarget.position = position;
    m_MatchTarget.rotation = Dot(rotation, rotation) > 0.0f ? rotation : Quaternionf::identity;
    m_AvatarBinding.m_Input->m_TargetIndex = target;
    m_AvatarBinding.m_Input->m_TargetTime = start > end ? end + 1.0f : end;
}

void Animator::InterruptMatchTarget(bool complete)
{
    if (complete)
    {
        m_MatchTarget.completed = true;
        return;
    }
    m_MatchTarget.startTime = -1.0f;
    m_MatchTarget.stateID = -1;
}

bool Animator::IsMatchStateCurrent() const
{
    const AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (!m_IsInitialized || m_Controller.instanceID == 0 || playable == nullptr || !playable->IsInitialized())
        return false;
    const ControllerConstant& constant = *playable->GetConstant();
    if (constant.m_LayerCount == 0)
    {
        LogMessage("Invalid Layer Index '0'", 0, "", 0, 1, GetInstanceID());
        return false;
    }
    const uint32_t machineIndex = constant.GetLayer(0).m_StateMachineIndex;
    if (machineIndex >= constant.m_StateMachineCount || machineIndex >= playable->GetMemory()->m_StateMachineCount)
        return false;
    const StateMachineConstant& machine = constant.GetStateMachine(machineIndex);
    const uint32_t current = playable->GetMemory()->m_StateMachineMemory[machineIndex]->m_CurrentStateIndex;
    if (machine.m_StateConstantCount == 0 || current >= machine.m_StateConstantCount)
        return false;
    const StateConstant& state = machine.GetState(current);
    const uint32_t id = uint32_t(m_MatchTarget.stateID);
    return id == state.m_NameID || id == state.m_PathID || id == state.m_FullPathID;
}

void Animator::UpdateTargetMatching(MotionOutput& motion)
{
    const AnimatorControllerPlayable* playable = GetControllerPlayable();
    const bool layerZero = playable != nullptr && playable->IsInitialized() && playable->GetConstant()->m_LayerCount > 0;
    if (IsMatchingTarget())
    {
        const ControllerMemory* memory = layerZero ? playable->GetMemory() : nullptr;
        const uint32_t machineIndex = layerZero ? playable->GetConstant()->GetLayer(0).m_StateMachineIndex : 0;
        const bool inTransition = memory != nullptr && machineIndex < memory->m_StateMachineCount && memory->m_StateMachineMemory[machineIndex]->m_InTransition;
        if (inTransition || !IsMatchStateCurrent())
            m_MatchTarget.completed = true;
    }
    if (!m_IsInitialized || !IsMatchingTarget() || m_AvatarBinding.m_Output == nullptr)
        return;
    const AvatarConstant& avatar = *m_AvatarBinding.m_Constant;
    const AvatarInput& input = *m_AvatarBinding.m_Input;
    const xform& root = m_AvatarBinding.m_Memory->m_AvatarX;
    const bool human = AvatarHasHumanSkeleton(avatar);
    const float hs = human ? avatar.m_Human->m_Scale : 1.0f;
    const xform delta = motion.GetDeltaX();
    // Where the root stands after this step.
    const float4 step = quat::Rotate(root.q, float4{root.s.x * hs * delta.t.x, root.s.y * hs * delta.t.y, root.s.z * hs * delta.t.z, 0.0f});
    const float4 p{root.t.x + step.x, root.t.y + step.y, root.t.z + step.z, 0.0f};
    const float4 q = quat::Mul(root.q, delta.q);
    // The state's time; a controller without layers stands at 0 of a 1 s state.
    float time = 0.0f;
    float length = 1.0f;
    AnimatorStateInfo info;
    if (layerZero && playable->GetAnimatorStateInfo(0, 0, info))
        time = info.normalizedTime, length = info.length;
    if (time < m_MatchTarget.startTime)
        return;
    const float d = length != 0.0f ? input.m_DeltaTime / length : 0.0f;
    const float remaining = input.m_TargetTime - (time - d);
    float ratio = remaining <= 0.0f ? 1.0f : std::clamp(d / remaining, 0.0f, 1.0f);
    float4 targetT = AsFloat4Of(motion.m_AuxiliaryX.t);
    float4 targetQ = motion.m_AuxiliaryX.q;
    if (m_MatchTarget.completed)
    {
        ratio = 1.0f;
        const HumanPose* pose = m_AvatarBinding.m_Output->m_HumanPose;
        const int32_t target = input.m_TargetIndex;
        targetT = float4{0.0f, 0.0f, 0.0f, 0.0f};
        targetQ = float4{0.0f, 0.0f, 0.0f, 1.0f};
        if (pose != nullptr && target == 1)
            targetT = AsFloat4Of(pose->m_RootX.t), targetQ = pose->m_RootX.q;
        else if (pose != nullptr && target >= 2 && target <= 5)
            targetT = AsFloat4Of(pose->m_GoalArray[target - 2].m_X.t), targetQ = pose->m_GoalArray[target - 2].m_X.q;
    }
    // A limb goal is matched as scripts see its rotation: through the goal's axes.
    if (input.m_TargetIndex >= 2 && input.m_TargetIndex <= 5)
        targetQ = quat::Normalize(quat::Mul(targetQ, HumanGoalAxesRotation(input.m_TargetIndex - 2)));
    // The position correction, in the motion's own space.
    const float4 scaleInverse = ScaleReciprocal(float4{root.s.x * delta.s.x, root.s.y * delta.s.y, root.s.z * delta.s.z, 0.0f});
    const float4 toMatch = quat::Rotate(quat::Conj(q), float4{m_MatchTarget.position.x - p.x, m_MatchTarget.position.y - p.y, m_MatchTarget.position.z - p.z, 0.0f});
    const Vector3f& weight = m_MatchTarget.positionWeight;
    const float k = ratio / hs;
    const float4 c{weight.x * k * (toMatch.x * scaleInverse.x - targetT.x) * delta.s.x, weight.y * k * (toMatch.y * scaleInverse.y - targetT.y) * delta.s.y,
        weight.z * k * (toMatch.z * scaleInverse.z - targetT.z) * delta.s.z, 0.0f};
    // The rotation correction, the shortest way.
    float4 e = quat::Mul(quat::Mul(quat::Conj(q), ToFloat4(m_MatchTarget.rotation)), quat::Conj(targetQ));
    if (e.w < 0.0f)
        e = float4{-e.x, -e.y, -e.z, -e.w};
    const float w = m_MatchTarget.rotationWeight * ratio;
    const float4 correction = quat::Normalize(float4{w * e.x, w * e.y, w * e.z, 1.0f + w * (e.w - 1.0f)});
    xform corrected = delta;
    const float4 moved = quat::Rotate(delta.q, c);
    corrected.t = float3{delta.t.x + moved.x, delta.t.y + moved.y, delta.t.z + moved.z, 0.0f};
    corrected.q = quat::Mul(delta.q, correction);
    motion.SetVelocitiesFromDeltaX(corrected);
    if (ratio >= 1.0f)
        m_MatchTarget.startTime = -1.0f, m_MatchTarget.stateID = -1;
}

uint64_t Animator::GetTransformChangeMask() const
{
    // Writes of the physics step tell the systems that follow animated Transforms.
    const TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    return m_UpdateMode == kUpdateAnimatePhysics && dispatch != nullptr ? dispatch->GetMaskForFlags(TransformChangeDispatch::kAnimation) : 0;
}

void Animator::WriteTransformValues()
{
    Transform* root = GetAvatarRoot();
    if (!m_IsInitialized || m_NodeState == nullptr || m_ObjectBindings == nullptr || root == nullptr)
        return;
    m_StateFlags |= kWritingTransforms;
    if (m_HasTransformHierarchy)
        m_ObjectBindings->ApplyTransformValues(*m_NodeState->m_Values, root, m_TransformChangeMask);
    else
        WriteSkeletonPoseOutput();
    m_StateFlags &= ~uint32_t(kWritingTransforms);
}

namespace
{
// The avatar's default pose with the values that drive its nodes laid over it.
void ValuesToSkeletonPose(const AvatarConstant& avatar, const AnimatorBindingValues& bound, const ValueArray& values, SkeletonPose& pose)
{
    if (!avatar.m_AvatarSkeletonPose.IsNull())
        SkeletonPoseCopy(*avatar.m_AvatarSkeletonPose, pose);
    for (uint32_t n = 0; n < pose.m_Count && n < bound.nodeCount; ++n)
    {
        const NodeValueIndices& node = bound.nodeValues[n];
        xform& x = pose.m_X[n];
        if (node.position >= 0 && uint32_t(node.position) < values.m_PositionCount)
        {
            const float4& v = values.m_PositionValues[node.position];
            x.t = float3{v.x, v.y, v.z, 0.0f};
        }
        if (node.rotation >= 0 && uint32_t(node.rotation) < values.m_QuaternionCount)
            x.q = quat::Normalize(values.m_QuaternionValues[node.rotation]);
        if (node.scale >= 0 && uint32_t(node.scale) < values.m_ScaleCount)
        {
            const float4& v = values.m_ScaleValues[node.scale];
            x.s = float3{v.x, v.y, v.z, 0.0f};
        }
    }
}

// A rotation mirrored by the signs of a scale, as a parent of that scale turns its child.
float4 MirrorByScale(float4 r, const float3& s)
{
    if (std::signbit(s.y) != std::signbit(s.z))
        r.x = -r.x;
    if (std::signbit(s.x) != std::signbit(s.z))
        r.y = -r.y;
    if (std::signbit(s.x) != std::signbit(s.y))
        r.z = -r.z;
    return r;
}
} // namespace

void Animator::WriteSkeletonPoseOutput()
{
    AvatarOutput* output = m_AvatarBinding.m_Output;
    const AvatarConstant* avatar = m_AvatarBinding.m_Constant;
    if (output == nullptr || avatar == nullptr || output->m_SkeletonPoseOutput == nullptr || output->m_SkeletonPoseAffine == nullptr ||
        avatar->m_AvatarSkeleton.IsNull() || m_ObjectBindings->values == nullptr)
        return;
    const Skeleton& skeleton = *avatar->m_AvatarSkeleton;
    SkeletonPose& local = *output->m_SkeletonPoseOutput;
    // A human's pose is the retarget's, node 0 at the Animator's Transform already.
    if (!AvatarHasHumanSkeleton(*avatar))
    {
        ValuesToSkeletonPose(*avatar, *m_ObjectBindings->values, *m_NodeState->m_Values, local);
        if (local.m_Count > 0)
            local.m_X[0] = m_AvatarBinding.m_Memory->m_AvatarX;
    }
    AffinePose& global = *output->m_SkeletonPoseAffine;
    SkeletonPoseComputeGlobalAffine(skeleton, local, global);
    if (local.m_Count == 0)
        return;
    // The exposed Transforms are children of the Animator's: each is placed relative to
    // node 0.
    const xform& root = local.m_X[0];
    const float4 inverseScale = ScaleReciprocal(float4{root.s.x, root.s.y, root.s.z, 0.0f});
    const float4 conjRoot = quat::Conj(root.q);
    const float4 rootT{root.t.x, root.t.y, root.t.z, 0.0f};
    for (uint64_t i = 0; m_ExposedBinding != nullptr && i < m_ExposedBinding->exposedCount; ++i)
    {
        const ExposedTransform& exposed = m_ExposedBinding->exposed[i];
        if (exposed.transform == nullptr || exposed.boneIndex < 0 || uint32_t(exposed.boneIndex) >= global.m_Count)
            continue;
        const affineX& m = global.m_X[exposed.boneIndex];
        const float4 delta{m.m_Col[3].x - rootT.x, m.m_Col[3].y - rootT.y, m.m_Col[3].z - rootT.z, 0.0f};
        const float4 p = quat::Rotate(conjRoot, delta);
        exposed.transform->SetLocalPositionNoNotify(Vector3f(p.x * inverseScale.x, p.y * inverseScale.y, p.z * inverseScale.z), m_TransformChangeMask);
        const float4 r = quat::Normalize(
            MirrorByScale(quat::Mul(conjRoot, SkeletonPoseComputeGlobalQScaled(skeleton, local, exposed.boneIndex)), root.s));
        exposed.transform->SetLocalRotationNoNotify(Quaternionf(r.x, r.y, r.z, r.w), m_TransformChangeMask);
        if (m_ObjectBindings->exposedScaleFlags == nullptr || m_ObjectBindings->exposedScaleFlags[i] == 0)
            continue;
        // The diagonal of the node's matrix relative to node 0, turned back by its rotation.
        const float4 conjLocal = quat::Conj(r);
        float scale[3];
        for (int c = 0; c < 3; ++c)
        {
            const float4 axis = quat::Rotate(conjRoot, float4{m.m_Col[c].x, m.m_Col[c].y, m.m_Col[c].z, 0.0f});
            const float4 relative{axis.x * inverseScale.x, axis.y * inverseScale.y, axis.z * inverseScale.z, 0.0f};
            const float4 unrotated = quat::Rotate(conjLocal, relative);
            scale[c] = c == 0 ? unrotated.x : c == 1 ? unrotated.y : unrotated.z;
        }
        exposed.transform->SetLocalScaleNoNotify(Vector3f(scale[0], scale[1], scale[2]), m_TransformChangeMask);
    }
    m_AvatarBinding.m_Memory->m_SkeletonPoseOutputReady = 1;
}

const AffinePose* Animator::GetSkinningPose(int32_t node, AffinePose*& token, Quaternionf* rotation)
{
    token = nullptr;
    const AvatarOutput* output = m_AvatarBinding.m_Output;
    const AvatarConstant* avatar = m_AvatarBinding.m_Constant;
    if (output == nullptr || output->m_SkeletonPoseAffine == nullptr || avatar == nullptr || avatar->m_AvatarSkeleton.IsNull())
        return nullptr;
    const Skeleton& skeleton = *avatar->m_AvatarSkeleton;
    const bool inRange = node >= 0 && uint32_t(node) < skeleton.m_Count;
    if (m_AvatarBinding.m_Memory != nullptr && m_AvatarBinding.m_Memory->m_SkeletonPoseOutputReady != 0)
    {
        if (rotation != nullptr && inRange && output->m_SkeletonPoseOutput != nullptr)
            *rotation = SafeNormalized(SkeletonPoseComputeGlobalQScaled(skeleton, *output->m_SkeletonPoseOutput, node));
        return output->m_SkeletonPoseAffine;
    }
    // No pose this frame yet: the default pose where the Animator stands.
    HeapRuntimeAllocator allocator{kMemTempJobAlloc};
    SkeletonPose* local = CreateSkeletonPose(skeleton.m_Count, allocator);
    AffinePose* pose = local != nullptr ? CreateSkeletonPoseAffine(skeleton.m_Count, allocator) : nullptr;
    if (pose == nullptr)
    {
        DestroySkeletonPose(local, allocator);
        return nullptr;
    }
    for (uint32_t i = 0; i < pose->m_Count; ++i)
        AffineIdentity(pose->m_X[i]);
    if (!avatar->m_AvatarSkeletonPose.IsNull())
        SkeletonPoseCopy(*avatar->m_AvatarSkeletonPose, *local);
    if (local->m_Count > 0)
        if (Transform* root = GetAvatarRoot())
        {
            const Vector3f position = root->GetPosition();
            const Vector3f scale = root->GetLossyScale();
            xform& x = local->m_X[0];
            x.t = float3{position.x, position.y, position.z, 0.0f};
            x.q = ToFloat4(root->GetRotation());
            x.s = float3{scale.x, scale.y, scale.z, 0.0f};
        }
    SkeletonPoseComputeGlobalAffine(skeleton, *local, *pose);
    if (rotation != nullptr && inRange)
        *rotation = SafeNormalized(SkeletonPoseComputeGlobalQScaled(skeleton, *local, node));
    DestroySkeletonPose(local, allocator);
    token = pose;
    return pose;
}

void Animator::ReleaseSkinningPose(AffinePose* token)
{
    if (token == nullptr)
        return;
    HeapRuntimeAllocator allocator{kMemTempJobAlloc};
    DestroySkeletonPoseAffine(token, allocator);
}

void Animator::WriteValues()
{
    Transform* root = GetAvatarRoot();
    if (!m_IsInitialized || m_NodeState == nullptr || m_ObjectBindings == nullptr || root == nullptr)
        return;
    m_StateFlags |= kWritingTransforms;
    // The write-back jobs wrote without notifying: the change dispatch hears of the
    // hierarchy once.
    root->NotifyChangeDispatch();
    const ValueArray& values = *m_NodeState->m_Values;
    m_ObjectBindings->ApplyFloatValues(values);
    m_ObjectBindings->ApplyIntegerValues(values);
    m_ObjectBindings->ApplyObjectReferenceValues(values);
    m_StateFlags &= ~uint32_t(kWritingTransforms);
}

void Animator::SetCullingMode(int32_t mode)
{
    if (mode == m_CullingMode)
        return;
    m_CullingMode = mode;
    InitializeVisibility();
    ApplyCullingToPlayables();
}

void Animator::InitializeVisibility()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    ClearCullingRenderers();
    if (m_CullingMode == kCullAlwaysAnimate)
    {
        m_IsVisible = true;
        return;
    }
    if (Transform* transform = gameObject->GetTransformPtr())
        CollectCullingRenderers(*transform);
    m_IsVisible = IsAnyCullingRendererVisible();
}

void Animator::CollectCullingRenderers(Transform& transform)
{
    if (GameObject* owner = transform.GetGameObjectPtr())
        if (Renderer* renderer = owner->QueryComponent<Renderer>())
        {
            m_CullingRenderers.push_back(renderer->GetInstanceID());
            renderer->AddEvent(OnRendererEvent, this);
        }
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        CollectCullingRenderers(transform.GetChild(i));
}

void Animator::ClearCullingRenderers()
{
    for (int32_t id : m_CullingRenderers)
        if (Object* renderer = PPtr<Object>(id).Get())
            renderer->RemoveEvent(OnRendererEvent, this);
    m_CullingRenderers.clear();
}

void Animator::RemoveCullingRenderer(Object& renderer)
{
    for (size_t i = 0; i < m_CullingRenderers.size(); ++i)
        if (PPtr<Object>(m_CullingRenderers[i]).Get() == &renderer)
        {
            m_CullingRenderers[i] = m_CullingRenderers.back();
            m_CullingRenderers.pop_back();
            return;
        }
}

bool Animator::IsAnyCullingRendererVisible() const
{
    for (int32_t id : m_CullingRenderers)
    {
        Object* object = PPtr<Object>(id).Get();
        if (object != nullptr && object->IsDerivedFrom(&Renderer::s_TypeRecord) && static_cast<Renderer*>(object)->IsVisibleInScene())
            return true;
    }
    return false;
}

void Animator::OnRendererEvent(void* userData, Object* renderer, int32_t kind)
{
    Animator& animator = *static_cast<Animator*>(userData);
    if (kind == 0)
        animator.SetVisible(true);
    else if (kind == 1)
        animator.SetVisible(animator.IsAnyCullingRendererVisible());
    else if (kind == 2)
    {
        if (renderer != nullptr)
            animator.RemoveCullingRenderer(*renderer);
        animator.SetVisible(animator.IsAnyCullingRendererVisible());
    }
}

void Animator::SetVisible(bool visible)
{
    const bool becoming = visible && !m_IsVisible;
    m_IsVisible = visible;
    if (!IsWorldPlaying() || !IsAddedToManager())
        return;
    if (becoming)
    {
        // Brought up to date at once so that it never shows a stale pose; time that
        // stands still has nothing to catch up.
        const TimeManager* time = GetTimeManagerPtr();
        if (!m_Graph.IsValid() || time == nullptr || time->GetActiveClock().m_DeltaTime == 0.0f)
            return;
        if (EnsureInitialized() && m_AvatarBinding.m_Memory != nullptr)
        {
            const bool updateToo = m_CullingMode == kCullCompletely || m_AvatarBinding.m_Memory->m_FirstEval != 0;
            m_AvatarBinding.m_Memory->m_FirstEval = 1;
            m_AvatarBinding.m_Memory->m_SkeletonPoseOutputReady = 0;
            PlayableOutput* own = m_AnimatorOutput.Resolve();
            if (m_Graph.IsValid() && m_ControllerPlayable.IsValid() && own != nullptr)
            {
                std::vector<PlayableOutput*> outputs{own};
                UpdateAndEvaluate(outputs, updateToo, true, true);
            }
        }
    }
    ApplyCullingToPlayables();
}

void Animator::ApplyCullingToPlayables()
{
    const bool play = m_IsVisible || m_CullingMode != kCullCompletely;
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
        if (Playable* playable = record.playable.Resolve())
        {
            if (play)
                playable->Play();
            else
                playable->Pause();
        }
}

bool Animator::MapSkeletonHashes(const uint32_t* hashes, size_t count, uint16_t* out)
{
    if (m_HasTransformHierarchy)
        return false;
    const AvatarConstant* constant = GetBoundAvatarConstant();
    if (constant == nullptr || constant->m_AvatarSkeleton.IsNull())
        return false;
    const Skeleton& skeleton = *constant->m_AvatarSkeleton;
    for (size_t i = 0; i < count; ++i)
    {
        const int32_t node = SkeletonFindNode(skeleton, hashes[i]);
        out[i] = uint16_t(node);
        if (node >= 0)
            continue;
        Avatar* avatar = GetAvatar();
        EngineString message = FormatString(
            "The input bones do not match the skeleton of the Avatar(%s).\nPlease check if the Avatar is generated in optimized mode, or if the Avatar is valid for the attached SkinnedMeshRenderer.",
            avatar != nullptr ? avatar->GetName() : "NULL");
        LogMessage(message.c_str(), 0, "", 0, 1, avatar != nullptr ? avatar->GetInstanceID() : 0);
        return false;
    }
    return true;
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

const dynamic_array<int32_t>* Animator::GetStateMachineBehaviourIds() const
{
    const AnimatorControllerPlayable* playable = GetControllerPlayable();
    return m_Controller.instanceID != 0 && playable != nullptr ? &playable->GetBehaviourInstances() : nullptr;
}

void Animator::CollectControllerPlayables()
{
    m_ControllerPlayables.clear();
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
        if (AnimationPlayable* playable = GetBoundPlayable(record))
            playable->CollectControllerPlayables(m_ControllerPlayables);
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
}

void HandleOverrideClipChange(Object* receiver, int32_t, MessageData&)
{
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
} // namespace

namespace
{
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

AnimatorControllerPlayable* Animator::FirstControllerPlayable() const
{
    if (m_BoundOutputs.empty() || m_ControllerPlayables.empty())
        return nullptr;
    return dynamic_cast<AnimatorControllerPlayable*>(m_ControllerPlayables[0]);
}

template<typename Operation>
int32_t Animator::ForEachControllerPlayable(Operation operation) const
{
    if (m_BoundOutputs.empty())
        return kParameterAnimatorUnbound;
    int32_t status = 0;
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (AnimatorControllerPlayable* controller = dynamic_cast<AnimatorControllerPlayable*>(playable))
            status |= operation(*controller);
    return status;
}

int32_t Animator::SetFloat(int32_t id, float value)
{
    return ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) { return playable.SetFloat(id, &value); });
}

int32_t Animator::SetFloat(int32_t id, float value, float dampTime, float deltaTime)
{
    if (m_BoundOutputs.empty())
        return kParameterAnimatorUnbound;
    if (dampTime > 0.0f)
    {
        // The last controller playable read gives the value the damping starts from.
        FloatDamp damp;
        damp.m_DampTime = dampTime;
        for (AnimationPlayable* playable : m_ControllerPlayables)
            if (AnimatorControllerPlayable* controller = dynamic_cast<AnimatorControllerPlayable*>(playable))
                controller->GetFloat(id, &damp.m_Value);
        damp.Evaluate(value, deltaTime);
        value = damp.m_Value;
    }
    return SetFloat(id, value);
}

int32_t Animator::SetInteger(int32_t id, int32_t value)
{
    return ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) { return playable.SetInteger(id, &value); });
}

int32_t Animator::SetBool(int32_t id, bool value)
{
    return ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) { return playable.SetBool(id, &value); });
}

int32_t Animator::SetTrigger(int32_t id)
{
    return ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) { return playable.SetTrigger(id); });
}

int32_t Animator::ResetTrigger(int32_t id)
{
    return ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) { return playable.ResetTrigger(id); });
}

int32_t Animator::GetFloat(int32_t id, float& value) const
{
    value = 0.0f;
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetFloat(id, &value) : kParameterAnimatorUnbound;
}

int32_t Animator::GetInteger(int32_t id, int32_t& value) const
{
    value = 0;
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetInteger(id, &value) : kParameterAnimatorUnbound;
}

int32_t Animator::GetBool(int32_t id, bool& value) const
{
    value = false;
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetBool(id, &value) : kParameterAnimatorUnbound;
}

int32_t Animator::IsParameterControlledByCurve(int32_t id) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->IsParameterControlledByCurve(id) : kParameterAnimatorUnbound;
}

std::vector<AnimatorControllerParameter> Animator::GetParameters() const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetParameters() : std::vector<AnimatorControllerParameter>();
}

int32_t Animator::GetLayerCount() const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetLayerCount() : 0;
}

int32_t Animator::GetLayerIndex(const char* name) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetLayerIndex(name) : -1;
}

float Animator::GetLayerWeight(int32_t layer) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetLayerWeight(layer) : -1.0f;
}

void Animator::SetLayerWeight(int32_t layer, float weight)
{
    ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) {
        playable.SetLayerWeight(layer, weight);
        return 0;
    });
}

bool Animator::IsInTransition(int32_t layer) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr && playable->IsInTransition(layer);
}

bool Animator::GetAnimatorStateInfo(int32_t layer, int32_t which, AnimatorStateInfo& info) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr && playable->GetAnimatorStateInfo(layer, which, info);
}

bool Animator::GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr && playable->GetAnimatorTransitionInfo(layer, info);
}

int32_t Animator::GetAnimatorClipInfoCount(int32_t layer, bool current) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetAnimatorClipInfoCount(layer, current) : 0;
}

void Animator::GetAnimatorClipInfo(int32_t layer, bool current, dynamic_array<AnimatorClipInfo>& infos) const
{
    if (AnimatorControllerPlayable* playable = FirstControllerPlayable())
        playable->GetAnimatorClipInfo(layer, current, infos);
}

bool Animator::HasState(int32_t layer, int32_t id) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr && playable->HasState(layer, id);
}

EngineString Animator::ResolveHash(int32_t hash) const
{
    AnimatorControllerPlayable* own = GetControllerPlayable();
    if (m_Controller.instanceID == 0 || own == nullptr)
        return EngineString();
    return own->ResolveHash(hash);
}

void Animator::GotoState(int32_t layer, int32_t stateID, float time, float transitionDuration, float transitionTime)
{
    if (m_Controller.instanceID == 0 || GetControllerPlayable() == nullptr)
        return;
    ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) {
        playable.GotoState(layer, stateID, time, transitionDuration, transitionTime, false);
        return 0;
    });
}

void Animator::GotoStateInFixedTime(int32_t layer, int32_t stateID, float time, float transitionDuration, float transitionTime)
{
    if (m_Controller.instanceID == 0 || GetControllerPlayable() == nullptr)
        return;
    ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) {
        playable.GotoState(layer, stateID, time, transitionDuration, transitionTime, true);
        return 0;
    });
}
