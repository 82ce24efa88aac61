/*
 * Builds a humanoid skeleton, an avatar and a walk clip in memory and runs them through an
 * AvatarDriver. HumanoidRig lays a fixed node table out as a skeleton, a global pose and a human;
 * the avatar types build an AvatarConstant on top of it. WalkingAvatar installs Graph as the
 * driver's callback: its root motion pass advances the time and leaves clip values that its pose
 * pass then reads. Each type frees its allocations in its destructor from a heap that is still
 * alive there, so the heap, or the rig holding it, must outlive the pointers.
 */
#pragma once

// A synthetic humanoid: a T-pose facing +z (right side at +x, the left arm along -x),
// every global rotation the identity, built with CreateHuman and HumanSetupFromPose;
// and a looping walk clip whose root moves 1 forward (in units of the human's scale)
// over 0 to 1 s at height 1, arms still. Header-only so that tests, tools and fuzz
// targets share it without a link dependency.

#include "Modules/animation/AvatarDriver.h"
#include "Modules/animation/ClipPlayableRootMotion.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/human/HumanCreate.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace animtest
{
// One node of the table: parent is an index into the same table and stands below the node's own
// index, and the position is global, not relative to the parent. The left lower leg at y 0.5 under
// an upper leg at 0.95 is therefore 0.45 below it.
struct HumanoidRigNode
{
    int32_t bone; // -1: not a human bone
    int32_t parent;
    float x, y, z;
};

// The order matters: node 0 is the one entry that is no human bone, and the axes numbering in
// HumanoidRig counts on it being first. A node inserted in the middle shifts the parent indices of
// those after it.
inline constexpr HumanoidRigNode kHumanoidRigNodes[] = {
    {-1, -1, 0.0f, 0.0f, 0.0f},
    {kHips, 0, 0.0f, 1.0f, 0.0f},
    {kLeftUpperLeg, 1, -0.1f, 0.95f, 0.0f},
    {kLeftLowerLeg, 2, -0.1f, 0.5f, 0.0f},
    {kLeftFoot, 3, -0.1f, 0.1f, 0.0f},
    {kLeftToes, 4, -0.1f, 0.0f, 0.1f},
    {kRightUpperLeg, 1, 0.1f, 0.95f, 0.0f},
    {kRightLowerLeg, 6, 0.1f, 0.5f, 0.0f},
    {kRightFoot, 7, 0.1f, 0.1f, 0.0f},
    {kRightToes, 8, 0.1f, 0.0f, 0.1f},
    {kSpine, 1, 0.0f, 1.1f, 0.0f},
    {kChest, 10, 0.0f, 1.25f, 0.0f},
    {kUpperChest, 11, 0.0f, 1.35f, 0.0f},
    {kNeck, 12, 0.0f, 1.5f, 0.0f},
    {kHead, 13, 0.0f, 1.6f, 0.0f},
    {kLeftShoulder, 12, -0.05f, 1.45f, 0.0f},
    {kLeftUpperArm, 15, -0.2f, 1.45f, 0.0f},
    {kLeftLowerArm, 16, -0.45f, 1.45f, 0.0f},
    {kLeftHand, 17, -0.7f, 1.45f, 0.0f},
    {kRightShoulder, 12, 0.05f, 1.45f, 0.0f},
    {kRightUpperArm, 19, 0.2f, 1.45f, 0.0f},
    {kRightLowerArm, 20, 0.45f, 1.45f, 0.0f},
    {kRightHand, 21, 0.7f, 1.45f, 0.0f},
};
inline constexpr uint32_t kHumanoidRigNodeCount = uint32_t(std::size(kHumanoidRigNodes));

struct HumanoidRig
{
    HeapRuntimeAllocator heap{kMemAnimation};
    Skeleton* skeleton = nullptr;
    SkeletonPose* global = nullptr;
    SkeletonPose* local = nullptr;
    Human* human = nullptr;

    // mirrored swaps the sides (the left arm along +x); colliders 0 or one per axes.
    explicit HumanoidRig(std::initializer_list<int32_t> unmapped = {}, bool mirrored = false, bool colliders = false)
    {
        // 23 nodes but 22 axes, because the root node at index 0 has none.
        skeleton = CreateSkeleton(kHumanoidRigNodeCount, kHumanoidRigNodeCount - 1, heap);
        global = CreateSkeletonPose(kHumanoidRigNodeCount, heap);
        local = CreateSkeletonPose(kHumanoidRigNodeCount, heap);
        human = CreateHuman(skeleton, local, 0, colliders ? kHumanoidRigNodeCount - 1 : 0, heap);
        for (uint32_t n = 0; n < kHumanoidRigNodeCount; ++n)
        {
            const HumanoidRigNode& node = kHumanoidRigNodes[n];
            skeleton->m_Node[n].m_ParentId = node.parent;
            // Axes are numbered one below their node: the hips at node 1 get axes 0, and the right
            // hand at node 22 gets axes 21, the last of the 22.
            skeleton->m_Node[n].m_AxesId = node.bone >= 0 ? int32_t(n) - 1 : -1;
            skeleton->m_ID[n] = 1000u + n;
            global->m_X[n] = xformIdentity();
            // Mirroring negates x alone; nodes keep their bones and parents, so the left hand
            // moves from x -0.7 to 0.7 and is still mapped as the left hand.
            global->m_X[n].t = float3{mirrored ? -node.x : node.x, node.y, node.z, 0.0f};
            // A bone in the unmapped list keeps its node, position and axes; what is skipped is
            // its entry in the human's bone index, which stays as CreateHuman left it.
            bool mapped = node.bone >= 0;
            for (int32_t bone : unmapped)
                mapped = mapped && bone != node.bone;
            if (mapped)
                human->m_HumanBoneIndex[node.bone] = int32_t(n);
        }
        // Both calls have to follow the loop: they work on the human whose bone indices, and the
        // second also on the global pose, are filled there.
        HumanMergeMissingBoneMasses(*human);
        HumanSetupFromPose(*human, *global);
    }
    ~HumanoidRig()
    {
        // Reverse order of creation, as the human was made from the skeleton and the local pose.
        // The heap is a member and is destroyed after this body has run.
        DestroyHuman(human, heap);
        DestroySkeletonPose(local, heap);
        DestroySkeletonPose(global, heap);
        DestroySkeleton(skeleton, heap);
    }
    // A copy would hold the same raw pointers and destroy them a second time.
    HumanoidRig(const HumanoidRig&) = delete;
    HumanoidRig& operator=(const HumanoidRig&) = delete;
    int32_t Node(int32_t bone) const { return human->m_HumanBoneIndex[bone]; }
    // Goes from bone to node to axes without a check, so the bone has to be mapped in this rig.
    const Axes& BoneAxes(int32_t bone) const { return skeleton->m_AxesArray[skeleton->m_Node[Node(bone)].m_AxesId]; }
};

// The rig as an avatar: its skeleton, reference pose and human.
struct HumanoidAvatar
{
    // Holds the heap that the constant is allocated from; as a member it is destroyed after the
    // destructor body has released the constant.
    HumanoidRig rig;
    AvatarConstant* constant = nullptr;

    HumanoidAvatar()
    {
        xform identity = xformIdentity();
        identity.s.w = 1.0f;
        // The rig's one local pose is passed for both pose arguments.
        constant = CreateAvatarConstant(rig.skeleton, rig.local, rig.local, rig.human, nullptr, -1, identity, rig.heap);
    }
    ~HumanoidAvatar() { DestroyAvatarConstant(constant, rig.heap); }
    HumanoidAvatar(const HumanoidAvatar&) = delete;
    HumanoidAvatar& operator=(const HumanoidAvatar&) = delete;
};

// The looping walk: dense curves root T.z (0 to 1), root T.y (1) and root Q.w (1).
struct WalkClip
{
    HeapRuntimeAllocator heap{kMemAnimation};
    // Two frames of three curves make six floats; the first, root T.z in frame 0, is 0 and the
    // other five are 1.
    std::vector<float> samples{0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    Clip clip;
    ClipMuscleConstant* muscle = nullptr;

    WalkClip()
    {
        clip.m_DenseClip.m_FrameCount = 2;
        clip.m_DenseClip.m_CurveCount = 3;
        clip.m_DenseClip.m_SampleRate = 1.0f;
        clip.m_DenseClip.m_SampleArraySize = uint32_t(samples.size());
        // The clip points into samples, so the vector must not be resized or reassigned to a
        // larger one while the clip is in use.
        clip.m_DenseClip.m_SampleArray = samples.data();
        muscle = CreateClipMuscleConstant(&clip, heap);
        // After a failed creation muscle stays null, which is how a user of the clip can tell.
        if (muscle == nullptr)
            return;
        // The slot is the root binding and the value is the curve that feeds it: translation x, y,
        // z take slots 0 to 2 and the rotation x, y, z, w slots 3 to 6. Slot 2 (T.z) thus reads
        // curve 0, slot 1 (T.y) curve 1 and slot 6 (Q.w) curve 2.
        muscle->m_IndexArray[kFirstRootBinding + 2] = 0;
        muscle->m_IndexArray[kFirstRootBinding + 1] = 1;
        muscle->m_IndexArray[kFirstRootBinding + 6] = 2;
        muscle->m_LoopTime = true;
        // Comes last, once the curve indices and the loop flag are in place.
        muscle->Precompute(true);
    }
    ~WalkClip() { DestroyClipMuscleConstant(muscle, heap); }
    WalkClip(const WalkClip&) = delete;
    WalkClip& operator=(const WalkClip&) = delete;
};
// A humanoid on its T-pose rig playing a looping walk: the root 1 forward (in units of
// the human's scale) over 0 to 1 s at height 1, every muscle still.
struct WalkingAvatar
{
    HumanoidRig rig;
    std::vector<float> samples{0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    Clip clip;
    ClipMuscleConstant* muscle = nullptr;
    ClipMemory* clipMemory = nullptr;
    ClipOutput* previous = nullptr;
    ClipOutput* current = nullptr;
    // Carries the clip's input from the root motion pass to the pose pass of the same update.
    ClipMuscleInput clipInput;
    AvatarConstant* constant = nullptr;
    AvatarDriver driver;
    // Clip time in seconds, summed over the root motion passes and not wrapped here: three steps
    // of 0.5 leave 1.5, although the clip ends at 1.
    float time = 0.0f;
    // The answer of AvatarDriverSetUp; test it before using the driver.
    bool ready = false;

    WalkingAvatar()
    {
        // Curves: root T.z, root T.y, root Q.w; frames at 0 and 1 s.
        samples = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        clip.m_DenseClip.m_FrameCount = 2;
        clip.m_DenseClip.m_CurveCount = 3;
        clip.m_DenseClip.m_SampleRate = 1.0f;
        clip.m_DenseClip.m_SampleArraySize = uint32_t(samples.size());
        clip.m_DenseClip.m_SampleArray = samples.data();
        muscle = CreateClipMuscleConstant(&clip, rig.heap);
        muscle->m_IndexArray[kFirstRootBinding + 2] = 0;
        muscle->m_IndexArray[kFirstRootBinding + 1] = 1;
        muscle->m_IndexArray[kFirstRootBinding + 6] = 2;
        muscle->m_LoopTime = true;
        muscle->Precompute(true);
        // The memory and both outputs are created from the clip, so its curve count has to be set
        // by now.
        clipMemory = CreateClipMemory(clip, rig.heap);
        previous = CreateClipOutput(clip, rig.heap);
        current = CreateClipOutput(clip, rig.heap);

        xform identity = xformIdentity();
        identity.s.w = 1.0f;
        constant = CreateAvatarConstant(rig.skeleton, rig.local, rig.local, rig.human, nullptr, -1, identity, rig.heap);
        driver.m_Graph = &WalkingAvatar::Graph;
        // The driver keeps this address, so the object must stay where it is; the rig's deleted
        // copy operations make this class uncopyable too.
        driver.m_Context = this;
        ready = AvatarDriverSetUp(driver, constant, true, nullptr, rig.heap);
        // Allocate returns raw memory, hence the separate construction. It follows the set-up
        // because it is hung on the driver's output.
        driver.m_Output->m_Motion = static_cast<MotionOutput*>(rig.heap.Allocate(sizeof(MotionOutput), 16));
        ConstructMotionOutput(*driver.m_Output->m_Motion);
        driver.m_Input->m_LinearVelocityBlending = true;
        driver.m_Workspace->m_IKPassActive = true;
    }
    ~WalkingAvatar()
    {
        // The driver goes first since it was set up on the constant, and the constant before the
        // rig it was built from. The rig, declared first, is destroyed last, so its heap can serve
        // each of these calls.
        AvatarDriverTearDown(driver);
        DestroyAvatarConstant(constant, rig.heap);
        DestroyClipOutput(current, rig.heap);
        DestroyClipOutput(previous, rig.heap);
        DestroyClipMemory(clipMemory, rig.heap);
        DestroyClipMuscleConstant(muscle, rig.heap);
    }
    // The driver's callback, with the WalkingAvatar as context. The root motion pass has to come
    // before the pose pass, which evaluates the values and clip input that it left.
    static void Graph(void* context, AvatarDriver& d, bool rootMotionPass)
    {
        WalkingAvatar& self = *static_cast<WalkingAvatar*>(context);
        const float dt = d.m_Input->m_DeltaTime;
        if (rootMotionPass)
        {
            ClipPlayableRootMotionStep step;
            step.m_PreviousTime = self.time;
            // A NaN or infinite delta counts as no step; added to time, it would spoil every later
            // update. From time 0, a delta of 0.5 evaluates the span 0 to 0.5, in which the root
            // moves half its way.
            step.m_Time = self.time + (std::isfinite(dt) ? dt : 0.0f);
            self.time = step.m_Time;
            ClipPlayableEvaluateRootMotion(*self.muscle, step, *self.clipMemory, *self.previous, *self.current, self.clipInput, *d.m_Output->m_Motion,
                true);
            return;
        }
        self.muscle->EvaluatePose(self.clipInput, self.current->m_Values, *d.m_Output->m_Motion, *d.m_Output->m_HumanPose);
        HumanPoseCopy(*d.m_Output->m_BaseHumanPose, *d.m_Output->m_HumanPose);
    }
    // The left hand's position from the driver's latest output: the local pose is turned into a
    // global one in a scratch pose, and the translation is copied out before that pose is
    // destroyed.
    float3 HandPosition()
    {
        SkeletonPose* global = CreateSkeletonPose(kHumanoidRigNodeCount, rig.heap);
        SkeletonPoseComputeGlobal(*rig.skeleton, *driver.m_Output->m_SkeletonPoseOutput, *global);
        const float3 t = global->m_X[rig.Node(kLeftHand)].t;
        DestroySkeletonPose(global, rig.heap);
        return t;
    }
};

} // namespace animtest
