// Which reflection probes a renderer blends and with what weights.
#include "Runtime/cameras/ReflectionProbeSelection.h"

#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"

#include <algorithm>

namespace
{
constexpr float kMinimumProbeVolume = 0.00001f;

float BoxVolume(const AABB& box)
{
    return std::max((2.0f * box.m_Extent.x) * (2.0f * box.m_Extent.y) * (2.0f * box.m_Extent.z), kMinimumProbeVolume);
}
} // namespace

ReflectionProbeAnchor ResolveReflectionProbeAnchor(const Transform* anchor, const AABB& rendererBounds)
{
    ReflectionProbeAnchor result;
    result.bounds = rendererBounds;
    if (anchor == nullptr)
        return result;
    const GameObject* gameObject = anchor->GetGameObjectPtr();
    const ReflectionProbe* probe = gameObject != nullptr ? gameObject->QueryComponent<ReflectionProbe>() : nullptr;
    if (probe != nullptr && probe->m_Type == ReflectionProbe::kTypeCube && probe->m_ManagerIndex != -1)
    {
        result.probeIndex = int16_t(uint16_t(uint64_t(probe->m_ManagerIndex) & 0xFFFF));
        result.probeImportance = uint16_t(probe->m_Importance);
        return result;
    }
    // Terrains take part once the terrain module exists; until then every other anchor
    // moves the renderer's box to its position.
    result.bounds = AABB(anchor->GetPosition(), rendererBounds.m_Extent);
    return result;
}

float ComputeProbeOverlapVolume(const AABB& a, const AABB& b)
{
    const Vector3f minA = a.m_Center - a.m_Extent;
    const Vector3f maxA = a.m_Center + a.m_Extent;
    const Vector3f minB = b.m_Center - b.m_Extent;
    const Vector3f maxB = b.m_Center + b.m_Extent;
    for (int axis = 0; axis < 3; ++axis)
        if (minA[axis] > maxB[axis] || minB[axis] > maxA[axis])
            return -1.0f;
    float volume = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
        volume *= std::min(maxA[axis], maxB[axis]) - std::max(minA[axis], minB[axis]);
    return std::max(volume, kMinimumProbeVolume);
}

float ComputeReflectionProbeBlendFactor(int32_t importance1, const AABB& box1, int32_t importance2, const AABB& box2,
    const AABB& rendererBox, int32_t usage, float weight1, float weight2)
{
    const float volume = BoxVolume(rendererBox);
    if (weight2 > 0.0f)
    {
        if (importance1 > importance2)
            return weight1 / volume;
        if (importance1 < importance2)
            return 1.0f - weight2 / volume;
        if (box1.IsInside(box2))
            return weight1 / volume;
        if (box2.IsInside(box1))
            return 1.0f - weight2 / volume;
        return weight1 / (weight1 + weight2);
    }
    if (usage == kReflectionProbeUsageBlendProbesAndSkybox)
        return std::clamp(weight1 / volume, 0.0f, 1.0f);
    return 1.0f;
}

bool ReflectionProbeCandidateLess(const ReflectionProbeCandidate& x, const ReflectionProbeCandidate& y, const Vector3f& reference)
{
    if (x.importance != y.importance)
        return x.importance > y.importance;
    const float difference = x.weight - y.weight;
    if (difference * difference > 0.00001f)
        return x.weight > y.weight;
    return SqrMagnitude(x.center - reference) < SqrMagnitude(y.center - reference);
}

void GetClosestReflectionProbes(const ReflectionProbeManager& manager, const AABB& rendererBounds, const Transform* anchor, int32_t usage,
    dynamic_array<ReflectionProbeBlendInfo>& out)
{
    if (usage == kReflectionProbeUsageOff)
        return;
    out.clear();
    out.shrink_to_fit();
    const ReflectionProbeAnchor lookup = ResolveReflectionProbeAnchor(anchor, rendererBounds);
    if (lookup.probeIndex != -1)
    {
        const GameObject* gameObject = anchor->GetGameObjectPtr();
        out.push_back(ReflectionProbeBlendInfo{gameObject->QueryComponent<ReflectionProbe>(), 1.0f});
        return;
    }
    // Each overlapping probe's box and sort keys are taken once.
    struct Candidate
    {
        ReflectionProbeCandidate keys;
        ReflectionProbe* probe;
        AABB bounds;
    };
    dynamic_array<Candidate> candidates(kMemTempAlloc);
    for (ReflectionProbe* probe : manager.GetEnabledProbes())
    {
        const AABB bounds = probe->GetWorldBounds();
        const float weight = ComputeProbeOverlapVolume(lookup.bounds, bounds);
        if (weight > 0.0f)
            candidates.push_back(Candidate{ReflectionProbeCandidate{weight, probe->m_Importance, bounds.m_Center}, probe, bounds});
    }
    if (candidates.empty())
        return;
    const Vector3f reference = lookup.bounds.m_Center;
    // The weight tolerance makes the order no strict weak ordering, which std::sort
    // may not be given; an insertion sort takes any order and the lists are short.
    for (size_t i = 1; i < candidates.size(); ++i)
    {
        const Candidate moving = candidates[i];
        size_t j = i;
        while (j > 0 && ReflectionProbeCandidateLess(moving.keys, candidates[j - 1].keys, reference))
        {
            candidates[j] = candidates[j - 1];
            --j;
        }
        candidates[j] = moving;
    }
    out.reserve(candidates.size());
    for (const Candidate& candidate : candidates)
        out.push_back(ReflectionProbeBlendInfo{candidate.probe, candidate.keys.weight});
    if (usage == kReflectionProbeUsageSimple)
    {
        out[0].weight = 1.0f;
        for (size_t i = 1; i < out.size(); ++i)
            out[i].weight = 0.0f;
        return;
    }
    const bool second = candidates.size() > 1;
    const float factor = ComputeReflectionProbeBlendFactor(candidates[0].keys.importance, candidates[0].bounds,
        second ? candidates[1].keys.importance : -1, second ? candidates[1].bounds : AABB(), lookup.bounds, usage, out[0].weight,
        second ? out[1].weight : 0.0f);
    out[0].weight = factor;
    if (second)
        out[1].weight = 1.0f - factor;
    for (size_t i = 2; i < out.size(); ++i)
        out[i].weight = 0.0f;
}
