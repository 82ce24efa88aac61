#pragma once

// Skeleton-level limb solvers for humanoid IK and retargeting: a bone's end point,
// bone-axis alignment, limb stretch, two solvers that bring the end of a three-node limb
// (top a, middle b, end c) to a goal, and the turn of a limb towards a hint. They read
// the global pose and write the local one, updating globals only where they say so.

#include "Modules/animation/runtime/skeleton/Skeleton.h"

// exp2(4 log2(x)) by the runtime's polynomials; 0 for x <= 0.
float LimbFastPow4(float x);
// The shortest rotation from b onto a, normalised.
float4 LimbShortestArc(const float4& from, const float4& to);

// Read the Axes whose index equals the node's (one per node in node order).
float4 SkeletonComputeBoneEnd(const Skeleton& skeleton, int32_t node, const SkeletonPose& global);
// Turns q so that its bone axis matches p's (through the node's m_AxesId).
void SkeletonAlignBoneAxis(const Skeleton& skeleton, const float4& p, float4& q, int32_t node);
void SkeletonPoseAlignBoneAxis(const Skeleton& skeleton, const SkeletonPose& p, SkeletonPose& q, int32_t node);
void SkeletonLimbStretch(const Skeleton& skeleton, int32_t a, int32_t b, int32_t c, const float4& goal, float stretch, SkeletonPose& local,
    const SkeletonPose& global);
void SkeletonLimbReach(const Skeleton& skeleton, int32_t a, int32_t b, int32_t c, const float4& goal, SkeletonPose& local, float weight,
    SkeletonPose& global);
void SkeletonLimbIK(const Skeleton& skeleton, int32_t a, int32_t b, int32_t c, const float4& goal, SkeletonPose& local, float weight,
    SkeletonPose& global);
void SkeletonLimbHint(const Skeleton& skeleton, int32_t a, int32_t b, int32_t c, const float4& hint, SkeletonPose& local, float weight,
    float threshold, SkeletonPose& global);
