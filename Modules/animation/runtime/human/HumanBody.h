#pragma once

// Measures of a humanoid's body taken from a global skeleton pose: the bones' reference
// points, the centre of mass, the body orientation and the body transform; the per-bone
// collider defaults and the conversions between bone, collider and handle transforms.

#include "Modules/animation/runtime/human/Human.h"
#include "Modules/animation/runtime/skeleton/Skeleton.h"

// The unit quaternion of the rotation whose matrix has the columns x, y, z.
float4 QuaternionFromFrame(const float4& x, const float4& y, const float4& z);

// The bone must be mapped; w 0.
float4 HumanBoneCenter(const Human& human, const SkeletonPose& global, int32_t bone);
float4 HumanCenterOfMass(const Human& human, const SkeletonPose& global);
float HumanMomentOfInertia(const Human& human, const SkeletonPose& global);
// From the hips and the upper arms (x right, y up, z forward), relative to m_RootX's rotation.
float4 HumanBodyOrientation(const Human& human, const SkeletonPose& global);
xform HumanBodyX(const Human& human, const SkeletonPose& global);
float HumanFootHeight(const Human& human, bool left);
// Only when the collider count equals the skeleton's axes count.
void HumanSetupColliders(Human& human, const SkeletonPose& global);
// The identity unless the bone is mapped, has Axes and a collider.
xform HumanColliderXFromBoneX(const Human& human, const xform& boneX, int32_t bone);
xform HumanBoneXFromColliderX(const Human& human, const xform& colliderX, int32_t bone);
xform HumanGetHandleX(const Human& human, int32_t handle);
