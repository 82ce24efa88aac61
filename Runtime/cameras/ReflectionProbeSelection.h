#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ReflectionProbe;
class ReflectionProbeManager;
class Transform;

// How a renderer uses reflection probes (two bits of its flags).
enum ReflectionProbeUsage : int32_t
{
    kReflectionProbeUsageOff = 0,
    kReflectionProbeUsageBlendProbes = 1,
    kReflectionProbeUsageBlendProbesAndSkybox = 2,
    kReflectionProbeUsageSimple = 3,
};

// A probe a renderer blends and its weight.
struct ReflectionProbeBlendInfo
{
    ReflectionProbe* probe = nullptr;
    float weight = 0.0f;
};

// The box a renderer looks probes up with and the probe its anchor carries: the
// renderer's bounds, or (an anchor with a listed cube probe) those bounds with that
// probe's index and importance, or the bounds moved to the anchor's position. Index and
// importance -1 (0xFFFF) without a probe on the anchor. Any thread; loads nothing.
struct ReflectionProbeAnchor
{
    AABB bounds;
    int16_t probeIndex = -1;
    uint16_t probeImportance = 0xFFFF;
};
ReflectionProbeAnchor ResolveReflectionProbeAnchor(const Transform* anchor, const AABB& rendererBounds);

// The volume two boxes share; -1 when they are apart; boxes that only touch share at
// least 0.00001.
float ComputeProbeOverlapVolume(const AABB& a, const AABB& b);

// The first probe's weight: by importance, then by nesting, then by shares of the
// overlap; a single probe weighs 1, or (with the skybox blended in) its share of the
// renderer's volume.
float ComputeReflectionProbeBlendFactor(int32_t importance1, const AABB& box1, int32_t importance2, const AABB& box2,
    const AABB& rendererBox, int32_t usage, float weight1, float weight2);

// One candidate of the selection: its overlap weight, importance and box centre.
struct ReflectionProbeCandidate
{
    float weight = 0.0f;
    int32_t importance = 0;
    Vector3f center;
};
// Higher importance first, then (beyond a squared difference of 0.00001) the larger
// weight, then the centre nearer the reference point.
bool ReflectionProbeCandidateLess(const ReflectionProbeCandidate& x, const ReflectionProbeCandidate& y, const Vector3f& reference);

// The probes of the manager's enabled list that a renderer of these bounds, anchor and
// usage blends, best first, with their weights (at most the first two non-zero). Usage
// off leaves the list as it is. Main thread.
void GetClosestReflectionProbes(const ReflectionProbeManager& manager, const AABB& rendererBounds, const Transform* anchor, int32_t usage,
    dynamic_array<ReflectionProbeBlendInfo>& out);
