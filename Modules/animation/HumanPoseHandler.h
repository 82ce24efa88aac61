#pragma once

// Reads the Transforms under a root as a humanoid pose of an avatar (body position,
// body rotation and 95 muscle values: 55 body, 20 left-hand, 20 right-hand) and writes
// such a pose back onto them, without an Animator. The handler keeps the avatar and
// the root by instance id and their transforms through a binding that drops destroyed
// ones; when the avatar is gone, has been rebuilt, or is not a humanoid with every
// required bone, and when the root is gone, both calls answer false and touch nothing.
// Main thread.

#include "Modules/animation/RuntimeAllocators.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>

class Avatar;
class Transform;
struct AvatarConstant;
struct SkeletonPose;
struct SkeletonTransformBindings;

// The body rotation a read gives for the retargeted one: normalised, or the identity
// when its squared length is not above 1e-30 (or not a number).
Quaternionf HumanPoseBodyRotation(float x, float y, float z, float w);

class HumanPoseHandler
{
public:
    static constexpr int32_t kMuscleCount = 95;

    HumanPoseHandler(Avatar* avatar, Transform* root);
    virtual ~HumanPoseHandler();
    HumanPoseHandler(const HumanPoseHandler&) = delete;
    HumanPoseHandler& operator=(const HumanPoseHandler&) = delete;

    // A body rotation of zero length reads as the identity.
    bool GetHumanPose(Vector3f& bodyPosition, Quaternionf& bodyRotation, float* muscles);
    // The body position and rotation are in the root's space; the root itself is not
    // written, its hierarchy is told of the change once.
    bool SetHumanPose(const Vector3f& bodyPosition, const Quaternionf& bodyRotation, const float* muscles);

private:
    // The constant when the avatar and the root are still those the handler was made
    // for, else null.
    const AvatarConstant* Usable(Transform*& root) const;

    HeapRuntimeAllocator m_Allocator{kMemAnimation};
    const AvatarConstant* m_Constant = nullptr;
    int32_t m_AvatarID = 0;
    int32_t m_RootID = 0;
    SkeletonTransformBindings* m_Binding = nullptr;
    SkeletonPose* m_AvatarLocal = nullptr;
    SkeletonPose* m_AvatarGlobal = nullptr;
    SkeletonPose* m_HumanLocal = nullptr;
    SkeletonPose* m_Work[4] = {};
};
