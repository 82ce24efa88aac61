#pragma once

// A humanoid avatar of the fixtures' T-pose rig playing the looping walk through the
// avatar driver: root motion, the pose, retargeting, the IK pass and the skeleton output.

#include "Modules/animation/AvatarDriver.h"
#include "Modules/animation/ClipPlayableRootMotion.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/tests/HumanoidRig.h"

#include <cmath>
#include <vector>

namespace animtest
{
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
    ClipMuscleInput clipInput;
    AvatarConstant* constant = nullptr;
    AvatarDriver driver;
    float time = 0.0f;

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
        clipMemory = CreateClipMemory(clip, rig.heap);
        previous = CreateClipOutput(clip, rig.heap);
        current = CreateClipOutput(clip, rig.heap);

        xform identity = xformIdentity();
        identity.s.w = 1.0f;
        constant = CreateAvatarConstant(rig.skeleton, rig.local, rig.local, rig.human, nullptr, -1, identity, rig.heap);
        driver.m_Graph = &WalkingAvatar::Graph;
        driver.m_Context = this;
        EXPECT_TRUE(AvatarDriverSetUp(driver, constant, true, nullptr, rig.heap));
        driver.m_Output->m_Motion = static_cast<MotionOutput*>(rig.heap.Allocate(sizeof(MotionOutput), 16));
        ConstructMotionOutput(*driver.m_Output->m_Motion);
        driver.m_Input->m_LinearVelocityBlending = true;
        driver.m_Workspace->m_IKPassActive = true;
    }
    ~WalkingAvatar()
    {
        AvatarDriverTearDown(driver);
        DestroyAvatarConstant(constant, rig.heap);
        DestroyClipOutput(current, rig.heap);
        DestroyClipOutput(previous, rig.heap);
        DestroyClipMemory(clipMemory, rig.heap);
        DestroyClipMuscleConstant(muscle, rig.heap);
    }
    static void Graph(void* context, AvatarDriver& d, bool rootMotionPass)
    {
        WalkingAvatar& self = *static_cast<WalkingAvatar*>(context);
        const float dt = d.m_Input->m_DeltaTime;
        if (rootMotionPass)
        {
            ClipPlayableRootMotionStep step;
            step.m_PreviousTime = self.time;
            step.m_Time = self.time + (std::isfinite(dt) ? dt : 0.0f);
            self.time = step.m_Time;
            ClipPlayableEvaluateRootMotion(*self.muscle, step, *self.clipMemory, *self.previous, *self.current, self.clipInput, *d.m_Output->m_Motion,
                true);
            return;
        }
        self.muscle->EvaluatePose(self.clipInput, self.current->m_Values, *d.m_Output->m_Motion, *d.m_Output->m_HumanPose);
        HumanPoseCopy(*d.m_Output->m_BaseHumanPose, *d.m_Output->m_HumanPose);
    }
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
