// The Animator's queries behind the script calls that read its avatar and
// controllers: name hashes, avatar facts and human bones, layer names, state machine
// behaviours, the clip statistics and the own output's weight.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/bindings/SkeletonTransformBindings.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/Human.h"
#include "Modules/animation/runtime/skeleton/Skeleton.h"
#include "Modules/director/Playable.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/StringChecksums.h"

namespace
{
// Null for any other kind of playable, which the callers test for.
AnimatorControllerPlayable* AsController(AnimationPlayable* playable)
{
    return dynamic_cast<AnimatorControllerPlayable*>(playable);
}

// Percentage of the total: 3 of 12 gives 25. An empty total gives 0 instead of a division by zero.
float Share(int32_t part, int32_t total)
{
    return total < 1 ? 0.0f : 100.0f * float(part) / float(total);
}
} // namespace

int32_t Animator::StringToHash(ManagedStringPtr name)
{
    // The CRC's bits are kept and read as signed, so hashes above 0x7FFFFFFF come out negative;
    // casting back to uint32_t restores them.
    return static_cast<int32_t>(ComputeCRC32OfScriptString(name));
}

bool Animator::IsAvatarValid() const
{
    const Avatar* avatar = GetAvatar();
    return avatar != nullptr && avatar->IsValid();
}

bool Animator::IsHuman() const
{
    const Avatar* avatar = GetAvatar();
    return avatar != nullptr && avatar->IsHuman();
}

bool Animator::HasRootMotion() const
{
    const Avatar* avatar = GetAvatar();
    return avatar != nullptr && avatar->HasRootMotion();
}

float Animator::GetHumanScale() const
{
    const Avatar* avatar = GetAvatar();
    // Without an avatar the scale is 1, so a length multiplied by it stays unchanged.
    return avatar != nullptr ? avatar->GetHumanScale() : 1.0f;
}

float Animator::GetLeftFeetBottomHeight() const
{
    const Avatar* avatar = GetAvatar();
    return avatar != nullptr ? avatar->GetLeftFeetBottomHeight() : 0.0f;
}

float Animator::GetRightFeetBottomHeight() const
{
    const Avatar* avatar = GetAvatar();
    return avatar != nullptr ? avatar->GetRightFeetBottomHeight() : 0.0f;
}

namespace
{
// The human skeleton node of a human bone id by the avatar's tables, -1 when the avatar
// lacks it or the id is out of range.
int32_t HumanBoneNode(const Avatar* avatar, const AvatarConstant& bound, int32_t humanBoneID)
{
    // The avatar's bone table fits only its own constant. If another avatar was assigned but not
    // bound yet, its indices would point into the wrong skeleton, so the lookup fails instead.
    if (avatar == nullptr || avatar->GetAsset() != &bound || !AvatarHasHumanSkeleton(bound))
        return -1;
    const int32_t node = avatar->GetHumanBoneIndex(humanBoneID);
    return node >= 0 && uint32_t(node) < bound.m_Human->m_Skeleton->m_Count ? node : -1;
}
} // namespace

// Goes through two tables: the human bone ID gives a node of the human skeleton, and that gives a
// node of the avatar's whole skeleton, whose Transform is returned. A miss at either step gives
// null.
Transform* Animator::GetBoneTransform(int32_t humanBoneID) const
{
    if (!m_AvatarBinding.m_Initialised || m_AvatarBinding.m_Constant == nullptr)
        return nullptr;
    const AvatarConstant& bound = *m_AvatarBinding.m_Constant;
    const int32_t bone = HumanBoneNode(GetAvatar(), bound, humanBoneID);
    if (bone < 0 || bound.m_HumanSkeletonIndexArray.IsNull() || uint32_t(bone) >= bound.m_HumanSkeletonIndexCount)
        return nullptr;
    const int32_t node = bound.m_HumanSkeletonIndexArray[bone];
    if (node < 0)
        return nullptr;
    // With the full hierarchy present, the node number indexes the Transforms directly.
    if (m_HasTransformHierarchy)
        return m_SkeletonBinding != nullptr && uint64_t(node) < m_SkeletonBinding->nodeCount ? m_SkeletonBinding->nodeTransforms[node] : nullptr;
    if (m_ExposedBinding == nullptr)
        return nullptr;
    // Without the hierarchy only exposed bones have a Transform, so the list is searched by node
    // number and other bones give null.
    for (uint64_t i = 0; i < m_ExposedBinding->exposedCount; ++i)
        if (m_ExposedBinding->exposed[i].boneIndex == node)
            return m_ExposedBinding->exposed[i].transform;
    return nullptr;
}

void Animator::SetBoneLocalRotation(int32_t humanBoneID, const Quaternionf& rotation)
{
    if (!m_AvatarBinding.m_Initialised || m_AvatarBinding.m_Constant == nullptr || m_AvatarBinding.m_Workspace == nullptr)
        return;
    const int32_t bone = HumanBoneNode(GetAvatar(), *m_AvatarBinding.m_Constant, humanBoneID);
    SkeletonPose* pose = m_AvatarBinding.m_Workspace->m_BodySkeletonPoseLocal;
    if (bone < 0 || pose == nullptr || uint32_t(bone) >= pose->m_Count)
        return;
    // Changes the local pose in the workspace, not a Transform, and stores the rotation as given,
    // without normalising it. The index is the human skeleton's own, so the second table of
    // GetBoneTransform is not used.
    pose->m_X[bone].q = float4{rotation.x, rotation.y, rotation.z, rotation.w};
}

EngineString Animator::GetLayerName(int32_t layer) const
{
    if (m_BoundOutputs.empty() || m_ControllerPlayables.empty())
        return EngineString();
    // Layer numbers refer to the first controller only; the name is empty when that playable is
    // not a controller.
    AnimatorControllerPlayable* first = AsController(m_ControllerPlayables[0]);
    return first != nullptr ? first->GetLayerName(layer) : EngineString();
}

namespace
{
// Gathers the controllers below each bound output into one new list, in output order; outputs
// without a playable add nothing.
dynamic_array<AnimationPlayable*> BoundControllerPlayables(const dynamic_array<AnimatorOutputRecord>& outputs)
{
    dynamic_array<AnimationPlayable*> playables(kMemDynamicArray);
    for (const AnimatorOutputRecord& record : outputs)
        if (AnimationPlayable* source = Animator::GetBoundPlayable(record))
            source->CollectControllerPlayables(playables);
    return playables;
}
} // namespace

Object* Animator::GetBehaviour(const void* managedClass)
{
    if (!m_HasStateMachineBehaviours)
        return nullptr;
    // The behaviours are reached through the bound playables, so an unbound Animator is bound
    // first. That makes this query one that can change the Animator.
    if (!m_IsInitialized || m_BoundOutputs.empty())
        Bind();
    // The first match in output order wins, even if later controllers have a behaviour of that
    // class too.
    for (AnimationPlayable* playable : BoundControllerPlayables(m_BoundOutputs))
        if (AnimatorControllerPlayable* controller = AsController(playable))
            if (Object* behaviour = controller->GetBehaviour(managedClass))
                return behaviour;
    return nullptr;
}

dynamic_array<int32_t> Animator::GetBehaviours(const void* managedClass)
{
    dynamic_array<int32_t> ids(kMemDynamicArray);
    if (!m_HasStateMachineBehaviours)
        return ids;
    if (!m_IsInitialized || m_BoundOutputs.empty())
        Bind();
    // Unlike GetBehaviour it goes on through all controllers and appends what each returns,
    // without looking for duplicates.
    for (AnimationPlayable* playable : BoundControllerPlayables(m_BoundOutputs))
        if (AnimatorControllerPlayable* controller = AsController(playable))
            for (int32_t id : controller->GetBehaviours(managedClass))
                ids.push_back(id);
    return ids;
}

// Finds the behaviours of one state on one layer. It never binds, so before binding it works on
// whatever m_ControllerPlayables holds and may add nothing; found IDs are appended to the caller's
// list.
void Animator::GetBehavioursByKey(uint32_t fullPathHash, int32_t layer, dynamic_array<int32_t>& ids) const
{
    if (!m_HasStateMachineBehaviours)
        return;
    for (AnimationPlayable* playable : m_ControllerPlayables)
    {
        AnimatorControllerPlayable* controller = AsController(playable);
        if (controller == nullptr || !controller->HasStateMachineBehaviours() || !controller->IsInitialized())
            continue;
        const StateMachineBehaviourVectorDescription* description = controller->GetBehaviourDescription();
        if (description == nullptr)
            continue;
        StateKey key;
        key.m_StateID = fullPathHash;
        key.m_LayerIndex = layer;
        uint32_t count = 0;
        // The description gives positions in the controller's instance list, not IDs; null means
        // the state has no entry.
        const uint32_t* indices = description->FindBehaviourIndices(key, count);
        const dynamic_array<int32_t>& instances = controller->GetBehaviourInstances();
        for (uint32_t i = 0; indices != nullptr && i < count; ++i)
        {
            // A position past the list or an instance ID of 0 has no behaviour behind it and is
            // skipped.
            if (indices[i] >= instances.size() || instances[indices[i]] == 0)
                continue;
            const int32_t id = instances[indices[i]];
            MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(PPtr<Object>(id).Get());
            // An ID can outlive its object, so it is resolved and kept only if the behaviour and
            // its script instance still exist.
            if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
                continue;
            ids.push_back(id);
        }
    }
}

const dynamic_array<int32_t>* Animator::GetStateMachineBehaviourIds() const
{
    const AnimatorControllerPlayable* playable = GetControllerPlayable();
    // Points at the playable's own list, not a copy: it must not be kept beyond the playable's
    // life. Null without a controller.
    return m_Controller.instanceID != 0 && playable != nullptr ? &playable->GetBehaviourInstances() : nullptr;
}

void Animator::CollectAnimationClips()
{
    // Its callers run it on an empty list; emptied anyway, so no clip is listed twice.
    m_AnimationClips.clear();
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
        if (AnimationPlayable* playable = GetBoundPlayable(record))
            playable->GetAnimationClips(m_AnimationClips);
    // The clips tell the Animator of their changes.
    for (AnimationClip* clip : m_AnimationClips)
        if (clip != nullptr)
        {
            // Only ever raised here: one clip with events is enough, and clips without any do not
            // lower it again.
            m_HasAnimationEvents |= !clip->GetEvents().empty();
            clip->AddObjectUser(m_MotionUsers);
        }
}

EngineString Animator::GetStats()
{
    // All nought while unbound; bound, the sums of the clips it plays, gathered first
    // when the list is empty.
    AnimationClipStats sum;
    int32_t clipCount = 0;
    // The check keeps an unbound Animator from gathering clips, which would also register it as
    // their user.
    if (m_IsInitialized)
    {
        if (m_AnimationClips.empty())
            CollectAnimationClips();
        // Null entries are included in the clip count but add nothing to the curve sums.
        clipCount = int32_t(m_AnimationClips.size());
        for (const AnimationClip* clip : m_AnimationClips)
        {
            if (clip == nullptr)
                continue;
            AnimationClipStats stats;
            clip->GetStats(stats);
            sum.positionCurves += stats.positionCurves;
            sum.quaternionCurves += stats.quaternionCurves;
            sum.eulerCurves += stats.eulerCurves;
            sum.scaleCurves += stats.scaleCurves;
            sum.muscleCurves += stats.muscleCurves;
            sum.genericCurves += stats.genericCurves;
            sum.pptrCurves += stats.pptrCurves;
            sum.totalCurves += stats.totalCurves;
            sum.constantCurves += stats.constantCurves;
            sum.denseCurves += stats.denseCurves;
            sum.streamCurves += stats.streamCurves;
        }
    }
    EngineString text = FormatString("Clip Count: %d\n", clipCount);
    text += FormatString("Curves Pos: %d Quat: %d Euler: %d Scale: %d Muscles: %d Generic: %d PPtr: %d\n", sum.positionCurves, sum.quaternionCurves,
        sum.eulerCurves, sum.scaleCurves, sum.muscleCurves, sum.genericCurves, sum.pptrCurves);
    text += FormatString("Curves Count: %d Constant: %d (%.1f%%) Dense: %d (%.1f%%) Stream: %d (%.1f%%)\n", sum.totalCurves, sum.constantCurves,
        double(Share(sum.constantCurves, sum.totalCurves)), sum.denseCurves, double(Share(sum.denseCurves, sum.totalCurves)), sum.streamCurves,
        double(Share(sum.streamCurves, sum.totalCurves)));
    return text;
}

void Animator::SetAnimatorOutputWeight(float weight)
{
    // Does nothing when the output handle no longer resolves.
    if (PlayableOutput* output = m_AnimatorOutput.Resolve())
        output->SetWeight(weight);
}

void Animator::Rebind(bool writeDefaults)
{
    // The defaults are written first, while the present bindings are still in place; Bind comes
    // after them.
    if (writeDefaults)
    {
        WriteDefaultValues();
        ClearInternalControllerPlayable();
    }
    // While transforms are being written a rebind could replace the bindings in use, so it is
    // skipped. The defaults asked for above have been written by then all the same.
    if ((m_StateFlags & kWritingTransforms) != 0)
        return;
    Bind();
    InitializeVisibility();
}
