// The Animator's binding to its avatar, clips and outputs: the avatar set-up, the
// clips of every bound output bound to the hierarchy (or to the skeleton's nodes
// without Transforms), the evaluation constant and node state built over them, the
// controller playables found below the outputs, the renderers whose material
// properties it animates, and the binding's tear-down.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/bindings/AnimatorObjectBindings.h"
#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/bindings/SkeletonTransformBindings.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Modules/animation/playables/AnimationPlayable.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/runtime/avatar/AnimationNodeState.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/director/Playable.h"
#include "Modules/director/PlayablePortPool.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererAnimationBindings.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <utility>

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
        if (auto* controller = playable->AsControllerPlayable())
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
    // A controller playable made since the speed was set (another controller, a new
    // avatar, the Animator back in its managers) plays at the Animator's speed.
    if (AnimatorControllerPlayable* playable = GetRuntimeAnimatorController() != nullptr ? GetControllerPlayable() : nullptr)
        if (ControllerInput* input = playable->GetControllerInput())
            input->m_Speed = m_Speed;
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
    // The Avatar's changes and its destruction (OnDidModifyAvatar) unbind the Animator
    // before its constant goes.
    if (avatar != nullptr)
        avatar->GetUserList().AddNode(m_AvatarUser);
    // Whether the scripts implement "OnAnimatorMove" is left out of the root-motion wish:
    // a clip's root curves make the motion record anyway, and without them it would
    // hold no motion.
    m_AvatarBinding.m_ApplyRootMotion = m_ApplyRootMotion;
    CreateAvatarBinding(constant, m_AvatarBinding, false, m_BindingAllocator);
}

bool Animator::CreateAvatarBinding(AvatarConstant* constant, AvatarDriver& binding, bool forceHierarchy, RuntimeAllocator& allocator)
{
    if (AvatarDriverSetUp(binding, constant, forceHierarchy || m_HasTransformHierarchy, nullptr, allocator))
    {
        // The root starts where the Animator stands, not at the origin.
        ReadRootTransform(binding);
        return true;
    }
    binding = AvatarDriver();
    return false;
}

void Animator::BindBindingSet()
{
    m_HasAnimationEvents = false;
    CollectAnimationClips();
    for (AnimationClip* clip : m_AnimationClips)
        if (clip != nullptr)
            m_MotionUsersLinked = true;
    // Bound through other graphs' outputs too, the Animator hears of the changes of every
    // controller that feeds it (its own is linked through m_ControllerUser).
    if (GetRuntimeAnimatorController() == nullptr || m_BoundOutputs.size() != 1)
        for (const AnimatorOutputRecord& record : m_BoundOutputs)
            if (AnimationPlayable* playable = GetBoundPlayable(record))
            {
                playable->AddControllerUsers(m_MotionUsers);
                m_MotionUsersLinked = true;
            }
    Transform* root = GetAvatarRoot();
    if (root == nullptr || m_AvatarBinding.m_Constant == nullptr)
        return;
    // Played by its own output alone, the Animator binds its controller's clips: a
    // controller without a clip binding set (no controller data) leaves it unbound.
    // The set is built again from the same clips rather than borrowed: a controller's
    // clean-up frees its data (the set with it) before its users hear of the change, and
    // the evaluation constant of a borrowing Animator would point into freed memory.
    RuntimeAnimatorController* controller = GetRuntimeAnimatorController();
    if (controller != nullptr && m_BoundOutputs.size() == 1 && controller->GetClipBindingSet() == nullptr)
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
    // The avatar skeleton bound to the Transforms that play it: a human's retargeted
    // skeleton pose goes into its bones; any skeleton's nodes are the bone Transforms.
    // (Made once the values are bound, which a binding without them never needs.)
    if (m_IsInitialized && m_HasTransformHierarchy)
        m_SkeletonBinding = CreateSkeletonTransformBindings(*root, *m_AvatarBinding.m_Constant, m_BindingAllocator);
}

void Animator::FillEvaluationConstant()
{
    // Reset whole, flags and indices too, also without bound values: nothing evaluates
    // an unbound Animator.
    m_EvaluationConstant = AnimationEvaluationConstant();
    if (m_ObjectBindings == nullptr || m_ObjectBindings->values == nullptr || m_ClipBindingSet == nullptr)
        return;
    const AnimatorBindingValues& values = *m_ObjectBindings->values;
    m_EvaluationConstant.m_Values = values.valueConstant;
    m_EvaluationConstant.m_DefaultValues = values.defaultValues;
    m_EvaluationConstant.m_BindingSet = m_ObjectBindings;
    m_EvaluationConstant.m_Avatar = m_AvatarBinding.m_Constant;
    m_EvaluationConstant.m_NodeToValue = values.nodeBindings;
    m_EvaluationConstant.m_NodeCount = values.nodeBindings != nullptr ? values.nodeCount : 0;
    m_EvaluationConstant.m_ClipBindings = m_ClipBindingSet->clipSet->m_Clips;
    m_EvaluationConstant.m_ClipBindingCount = int32_t(m_ClipBindingSet->clipSet->m_ClipCount);
    // Each bound clip's entry carries the curves its values read: the clips sample no more.
    m_EvaluationConstant.m_ClipsCarryCurveCount = true;
    m_EvaluationConstant.m_GravityWeightIndex = m_ClipBindingSet->clipSet->m_GravityWeightIndex;
    m_EvaluationConstant.m_RootPositionIndex = m_ObjectBindings->rootPosition;
    m_EvaluationConstant.m_RootRotationIndex = m_ObjectBindings->rootRotation;
    m_EvaluationConstant.m_RootScaleIndex = m_ObjectBindings->rootScale;
    m_EvaluationConstant.m_HasRootValues = m_ObjectBindings->HasRootTransformValues(false);
    // A generic avatar may carry an empty human part (the stored form always holds one).
    m_EvaluationConstant.m_IsHuman = AvatarHasHumanSkeleton(*m_AvatarBinding.m_Constant);
    // Root motion of its own only for an avatar that is not human and whose output has a
    // motion record; a human's root motion is its body's, which the layers blend under
    // their body masks (a generic root flag would blend it under every mask).
    m_EvaluationConstant.m_HasRootMotion = !m_EvaluationConstant.m_IsHuman && AvatarOutputHasMotion();
    m_EvaluationConstant.m_GenericBindingCount = m_ClipBindingSet->floatBindingCount;
    m_EvaluationConstant.m_GenericBindings = m_ClipBindingSet->floatBindings;
    // Kept false: the node state is made with the second human pose only when this is
    // false at binding, and the mass-center flag may change later without a rebinding.
    m_EvaluationConstant.m_SingleHumanPose = false;
    // Whether every weighted output turns absolute root motion into deltas: the clips
    // read it from the first root pass after the binding on.
    m_EvaluationConstant.m_AllOutputsDeltaMotion = true;
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
    {
        PlayableOutput* output = record.output.Resolve();
        AnimationPlayable* playable = GetBoundPlayable(record);
        if (output != nullptr && playable != nullptr && output->GetWeight() > 0.0f)
            m_EvaluationConstant.m_AllOutputsDeltaMotion &= playable->HasMotionXToDelta();
    }
    // No binding option: the clip binding set carries none.
    m_EvaluationConstant.m_Owner = this;
}

bool Animator::AvatarOutputHasMotion() const
{
    // The bound output carries a motion record when root motion is applied or the avatar
    // has a human part or a root-motion bone; otherwise only when a clip has root curves.
    const AvatarConstant& avatar = *m_AvatarBinding.m_Constant;
    if (m_AvatarBinding.m_ApplyRootMotion || !avatar.m_Human.IsNull() || avatar.m_RootMotionBoneIndex != -1)
        return true;
    return m_ClipBindingSet != nullptr && m_ClipBindingSet->clipSet->m_HasRootMotion;
}

void Animator::RefreshControllerPlayableState()
{
    FillEvaluationConstant();
    m_HasStateMachineBehaviours = false;
    // Counted while bound only: it sizes the IK layer loop of bound Animators alone, and
    // that loop checks each layer of each controller again.
    m_MaxLayerCount = 0;
    if (!m_IsInitialized)
        return;
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (auto* controller = playable->AsControllerPlayable())
            if (const ControllerConstant* constant = controller->GetConstant())
                m_MaxLayerCount = std::max(m_MaxLayerCount, int32_t(constant->m_LayerCount));
    // The behaviours' messages carry this Animator.
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (auto* controller = playable->AsControllerPlayable())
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
    // The links to the clips and controllers are the binding's: an Animator that bound
    // nothing keeps the users others linked.
    if (m_MotionUsersLinked)
        m_MotionUsers.Clear();
    m_MotionUsersLinked = false;
    m_AnimationClips.clear();
    // Every bound output's evaluation memory goes (the next binding makes it again for
    // each of them), not only the own controller playable's.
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
    DestroyClipBindingSet(m_ClipBindingSet, m_BindingAllocator);
    m_ClipBindingSet = nullptr;
    m_EvaluationConstant = AnimationEvaluationConstant();
}

void Animator::Unbind()
{
    // Holders of skeleton mappings (skinned renderers) drop them before the bindings go,
    // once the skinning jobs that read them have ended.
    WaitForSkinning();
    InvokeEvent(kObjectEventAnimatorClearing);
    ClearBindingSet();
    if (m_AvatarBinding.m_Initialised || m_AvatarBinding.m_Constant != nullptr)
        AvatarDriverTearDown(m_AvatarBinding);
    m_AvatarBinding = AvatarDriver();
    m_AvatarRootConstant = nullptr;
    m_AvatarRootID = 0;
    // Out of its managers (disabled, deactivated) the Animator's graph stops and its own
    // controller playable goes: the state machines start afresh when it comes back.
    if (!IsAddedToManager())
        if (PlayableGraph* graph = m_Graph.Resolve())
        {
            graph->Stop();
            ClearInternalControllerPlayable();
        }
    m_RecorderMode = kRecorderOff;
    m_AvatarUser.Clear();
    m_IsInitialized = false;
}

void Animator::RebindClips()
{
    if ((m_StateFlags & kWritingTransforms) != 0)
        return;
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (auto* controller = playable->AsControllerPlayable())
            controller->RebindClips();
    ClearBindingSet();
    BindBindingSet();
    RefreshControllerPlayableState();
}

void Animator::UnbindUnlessWriting()
{
    if ((m_StateFlags & kWritingTransforms) == 0)
        Unbind();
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
    // The next use binds the clips of every output again; the new source follows the
    // Animator's culling at once.
    ClearBindingSet();
    ApplyCullingToPlayables();
    CollectControllerPlayables();
}

void Animator::RemoveBoundOutput(PlayableOutput& output)
{
    for (size_t i = 0; i < m_BoundOutputs.size(); ++i)
        if (m_BoundOutputs[i].output.IsValid() && m_BoundOutputs[i].output.Resolve() == &output)
        {
            // An output that leaves with the own controller playable takes it along: the
            // recorder stops and the Animator makes another at its next binding.
            if (Playable* own = m_ControllerPlayable.Resolve(); own != nullptr && output.GetSourcePlayableRaw() == own)
            {
                m_RecorderMode = kRecorderOff;
                m_ControllerPlayable = PlayableHandle::Null;
                m_ControllerUser.Clear();
            }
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

void Animator::CollectControllerPlayables()
{
    m_ControllerPlayables.clear();
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
        if (AnimationPlayable* playable = GetBoundPlayable(record))
            playable->CollectControllerPlayables(m_ControllerPlayables);
}
