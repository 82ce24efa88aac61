// Which reflection probes a renderer blends and with what weights.
#include "Runtime/cameras/ReflectionProbeSelection.h"

#include "Runtime/cameras/LightProbeProxyVolumeManager.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RenderNodeFill.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Floor for both box and overlap volumes. It keeps divisions by a flat renderer's volume finite
// and gives boxes that merely touch a weight above zero, so they still pass the weight > 0 tests.
constexpr float kMinimumProbeVolume = 0.00001f;

float BoxVolume(const AABB& box)
{
    // Extents are half sizes, hence the doubling: an extent of (1, 2, 0.5) gives 2 * 4 * 1 = 8,
    // and one with a zero side gives the floor.
    return std::max((2.0f * box.m_Extent.x) * (2.0f * box.m_Extent.y) * (2.0f * box.m_Extent.z), kMinimumProbeVolume);
}
// The proxy volume the renderer samples this frame (the manager's list decides).
int32_t RenderNodeProxyVolumeIndex(const RendererBase& renderer)
{
    const LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager();
    return manager != nullptr ? manager->GetDataList().GetVolumeIndex(renderer) : -1;
}

// The flag exists so that static initialisation runs the registration; the comma operator discards
// the call's result and yields true. The lambda unpacks the resolved anchor into the hook's
// separate out parameters.
const bool s_RenderNodeProbeHooks = (SetRenderNodeProbeHooks(RenderNodeProbeHooks{
                                         [](const Transform* anchor, const AABB& worldBounds, AABB& outBounds, int16_t& outIndex,
                                             uint16_t& outImportance) {
                                             const ReflectionProbeAnchor resolved = ResolveReflectionProbeAnchor(anchor, worldBounds);
                                             outBounds = resolved.bounds;
                                             outIndex = resolved.probeIndex;
                                             outImportance = resolved.probeImportance;
                                         },
                                         RenderNodeProxyVolumeIndex,
                                     }),
    true);
} // namespace

// The first case that fits wins: no anchor, a cube probe on the anchor, a terrain on the anchor,
// then the anchor's position. Only the probe case sets the index and importance.
ReflectionProbeAnchor ResolveReflectionProbeAnchor(const Transform* anchor, const AABB& rendererBounds)
{
    ReflectionProbeAnchor result;
    result.bounds = rendererBounds;
    if (anchor == nullptr)
        return result;
    const GameObject* gameObject = anchor->GetGameObjectPtr();
    const ReflectionProbe* probe = gameObject != nullptr ? gameObject->QueryComponent<ReflectionProbe>() : nullptr;
    // A card probe, or a cube probe whose manager index is -1, does not end the search here; the
    // anchor then goes on to the terrain and position cases.
    if (probe != nullptr && probe->m_Type == ReflectionProbe::kTypeCube && probe->m_ManagerIndex != -1)
    {
        // Only the low 16 bits are kept, so indexes up to 32767 come through unchanged.
        result.probeIndex = int16_t(uint16_t(uint64_t(probe->m_ManagerIndex) & 0xFFFF));
        result.probeImportance = uint16_t(probe->m_Importance);
        return result;
    }
    // A terrain on the anchor: the lookup box is the terrain's world box as the terrain
    // module reports it (none without the module).
    if (const TerrainManagerModuleInterface* terrains = GetTerrainManagerModule(); terrains != nullptr && gameObject != nullptr)
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
            if (Component* component = gameObject->GetComponentAtIndex(i); terrains->IsTerrain(component))
            {
                result.bounds = terrains->GetTerrainBounds(component);
                return result;
            }
    // Any other anchor moves the renderer's box to its position.
    result.bounds = AABB(anchor->GetPosition(), rendererBounds.m_Extent);
    return result;
}

// Multiplies the shared length of each axis. Boxes with extent 1 centred at x = 0 and x = 1.5,
// level on the other axes, share 0.5 * 2 * 2 = 2.
float ComputeProbeOverlapVolume(const AABB& a, const AABB& b)
{
    const Vector3f minA = a.m_Center - a.m_Extent;
    const Vector3f maxA = a.m_Center + a.m_Extent;
    const Vector3f minB = b.m_Center - b.m_Extent;
    const Vector3f maxB = b.m_Center + b.m_Extent;
    // The comparisons are strict, so faces at the same coordinate do not count as apart; their
    // zero volume is raised to the floor below.
    for (int axis = 0; axis < 3; ++axis)
        if (minA[axis] > maxB[axis] || minB[axis] > maxA[axis])
            return -1.0f;
    float volume = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
        volume *= std::min(maxA[axis], maxB[axis]) - std::max(minA[axis], minB[axis]);
    return std::max(volume, kMinimumProbeVolume);
}

// With a renderer volume of 8 and weights 2 and 4, a more important first probe gets 2 / 8 = 0.25,
// a less important one 1 - 4 / 8 = 0.5, and equal ones that are not nested 2 / 6 = 0.33. Callers
// give the second probe one minus the result.
float ComputeReflectionProbeBlendFactor(int32_t importance1, const AABB& box1, int32_t importance2, const AABB& box2,
    const AABB& rendererBox, int32_t usage, float weight1, float weight2)
{
    const float volume = BoxVolume(rendererBox);
    // A weight2 of 0 stands for no second probe. A real overlap weighs at least the floor, so the
    // two cannot be confused.
    if (weight2 > 0.0f)
    {
        if (importance1 > importance2)
            return weight1 / volume;
        // Both callers in this file sort by importance first, so this case arises only for pairs
        // passed in another order.
        if (importance1 < importance2)
            return 1.0f - weight2 / volume;
        if (box1.IsInside(box2))
            return weight1 / volume;
        if (box2.IsInside(box1))
            return 1.0f - weight2 / volume;
        return weight1 / (weight1 + weight2);
    }
    // An overlap of 2 in a renderer volume of 8 gives 0.25; the clamp keeps the share within 0..1.
    if (usage == kReflectionProbeUsageBlendProbesAndSkybox)
        return std::clamp(weight1 / volume, 0.0f, 1.0f);
    return 1.0f;
}

// Weights 1.000 and 1.002 tie (squared difference 0.000004), as do 1.002 and 1.004, yet 1.000 and
// 1.004 do not (0.000016). Ties are therefore not transitive, which is why the callers sort by
// insertion.
bool ReflectionProbeCandidateLess(const ReflectionProbeCandidate& x, const ReflectionProbeCandidate& y, const Vector3f& reference)
{
    if (x.importance != y.importance)
        return x.importance > y.importance;
    const float difference = x.weight - y.weight;
    if (difference * difference > 0.00001f)
        return x.weight > y.weight;
    // Squared distances order the same way as distances and need no root. Equal distances answer
    // false, so the insertion sorts keep such candidates in list order.
    return SqrMagnitude(x.center - reference) < SqrMagnitude(y.center - reference);
}

// Takes the anchor's own probe if there is one; otherwise collects the overlapping probes, sorts
// them and turns the overlap volumes of the first two into blend weights.
void GetClosestReflectionProbes(const ReflectionProbeManager& manager, const AABB& rendererBounds, const Transform* anchor, int32_t usage,
    dynamic_array<ReflectionProbeBlendInfo>& out)
{
    if (usage == kReflectionProbeUsageOff)
        return;
    // Emptied before the early returns below, so a renderer that overlaps nothing gets an empty
    // list and not its previous entries.
    out.clear();
    out.shrink_to_fit();
    const ReflectionProbeAnchor lookup = ResolveReflectionProbeAnchor(anchor, rendererBounds);
    if (lookup.probeIndex != -1)
    {
        // An index other than -1 is set only after the anchor, its GameObject and the probe were
        // all found, so none of them is tested again.
        const GameObject* gameObject = anchor->GetGameObjectPtr();
        out.push_back(ReflectionProbeBlendInfo{gameObject->QueryComponent<ReflectionProbe>(), 1.0f});
        return;
    }
    // Each overlapping probe's box and sort keys are taken once, into a buffer on the
    // stack while they fit (a renderer seldom overlaps more than a few probes).
    struct Candidate
    {
        ReflectionProbeCandidate keys;
        ReflectionProbe* probe;
        AABB bounds;
    };
    constexpr size_t kStackCandidates = 16;
    // Raw bytes, so no candidate is constructed until one is found; each is then built in place
    // with placement new.
    alignas(Candidate) unsigned char stackStorage[kStackCandidates * sizeof(Candidate)];
    Candidate* candidates = reinterpret_cast<Candidate*>(stackStorage);
    dynamic_array<Candidate> spilled(kMemTempAlloc);
    size_t count = 0;
    // ComputeProbeOverlapVolume inline, with the renderer's corners taken once: the same
    // operations in the same order, so the same weights.
    const Vector3f minA = lookup.bounds.m_Center - lookup.bounds.m_Extent;
    const Vector3f maxA = lookup.bounds.m_Center + lookup.bounds.m_Extent;
    for (ReflectionProbe* probe : manager.GetEnabledProbes())
    {
        // The probe's world box (ReflectionProbe::GetWorldBounds) without the call.
        const GameObject* gameObject = probe->GetGameObjectPtr();
        const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
        const Vector3f size = probe->m_BoxSize;
        const Vector3f center = (transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0)) + probe->m_BoxOffset;
        const Vector3f extent(std::fabs(size.x * 0.5f), std::fabs(size.y * 0.5f), std::fabs(size.z * 0.5f));
        const Vector3f minB = center - extent;
        const Vector3f maxB = center + extent;
        if (minA.x > maxB.x || minB.x > maxA.x || minA.y > maxB.y || minB.y > maxA.y || minA.z > maxB.z || minB.z > maxA.z)
            continue;
        // The brackets multiply x by y first and then by z, as the loop in
        // ComputeProbeOverlapVolume does; another grouping could round differently.
        const float volume = ((std::min(maxA.x, maxB.x) - std::max(minA.x, minB.x)) * (std::min(maxA.y, maxB.y) - std::max(minA.y, minB.y))) *
            (std::min(maxA.z, maxB.z) - std::max(minA.z, minB.z));
        // The argument order matters: std::max returns its first argument when the comparison
        // fails, which is how a NaN volume reaches the test below.
        const float weight = std::max(volume, kMinimumProbeVolume);
        // A NaN volume stays NaN through the maximum and is no overlap, as there.
        if (!(weight > 0.0f))
            continue;
        const AABB bounds(center, extent);
        // Runs once, when the 17th candidate arrives: the 16 on the stack are copied over, and
        // from then on the array is not empty, so later candidates go straight to it.
        if (count == kStackCandidates && spilled.empty())
        {
            spilled.assign(candidates, candidates + count);
            candidates = spilled.data();
        }
        const Candidate candidate{ReflectionProbeCandidate{weight, probe->m_Importance, bounds.m_Center}, probe, bounds};
        if (!spilled.empty())
        {
            spilled.push_back(candidate);
            // Growing the array can move its storage, so the pointer is taken again after each
            // push.
            candidates = spilled.data();
        }
        else
            new (&candidates[count]) Candidate(candidate);
        ++count;
    }
    if (count == 0)
        return;
    // The centre of the lookup box, which an anchor may have moved away from the renderer's own
    // centre.
    const Vector3f reference = lookup.bounds.m_Center;
    // The weight tolerance makes the order no strict weak ordering, which std::sort
    // may not be given; an insertion sort takes any order and the lists are short.
    for (size_t i = 1; i < count; ++i)
    {
        // Copied out first, because the shifts below overwrite slot i.
        const Candidate moving = candidates[i];
        size_t j = i;
        while (j > 0 && ReflectionProbeCandidateLess(moving.keys, candidates[j - 1].keys, reference))
        {
            candidates[j] = candidates[j - 1];
            --j;
        }
        candidates[j] = moving;
    }
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(ReflectionProbeBlendInfo{candidates[i].probe, candidates[i].keys.weight});
    if (usage == kReflectionProbeUsageSimple)
    {
        // Simple usage takes the best probe alone; the others stay in the list with weight 0.
        out[0].weight = 1.0f;
        for (size_t i = 1; i < out.size(); ++i)
            out[i].weight = 0.0f;
        return;
    }
    const bool second = count > 1;
    // The weights in the list are still raw overlap volumes here and must be read before the lines
    // below replace them. Equal probes that are not nested with overlaps 2 and 6 end at 0.25 and
    // 0.75. Without a second probe the -1 and the empty box go unread, as its weight is 0.
    const float factor = ComputeReflectionProbeBlendFactor(candidates[0].keys.importance, candidates[0].bounds,
        second ? candidates[1].keys.importance : -1, second ? candidates[1].bounds : AABB(), lookup.bounds, usage, out[0].weight,
        second ? out[1].weight : 0.0f);
    out[0].weight = factor;
    if (second)
        out[1].weight = 1.0f - factor;
    for (size_t i = 2; i < out.size(); ++i)
        out[i].weight = 0.0f;
}

namespace
{
// Copies one entry into the flat arrays of a sample. The fourth position component is no
// coordinate but the box projection flag, which GetSampleData tests at its end.
void FillSampleFromEntry(const ReflectionProbeDataSet& set, uint32_t entry, ReflectionProbeSample& sample)
{
    const AABB& bounds = set.m_Bounds[entry];
    const ReflectionProbeData& data = set.m_ProbeData[entry];
    for (int axis = 0; axis < 3; ++axis)
    {
        sample.boxCenter[axis] = bounds.m_Center[axis];
        sample.boxExtent[axis] = bounds.m_Extent[axis];
    }
    sample.cubemap = int32_t(data.textureID);
    for (int i = 0; i < 4; ++i)
        sample.hdrDecode[i] = data.decode[i];
    const Vector3f position = data.localToWorld.GetPosition();
    sample.position[0] = position.x;
    sample.position[1] = position.y;
    sample.position[2] = position.z;
    sample.position[3] = data.boxProjection != 0 ? 1.0f : 0.0f;
}

// Goes through minimum and maximum corners because a centre and extent cannot be extended on one
// side alone: -1..1 grown to hold 0..3 becomes -1..3, stored as centre 1 and extent 2.
void GrowSampleBoxToHold(ReflectionProbeSample& sample, const AABB& box)
{
    MinMaxAABB grown(Vector3f(sample.boxCenter[0] - sample.boxExtent[0], sample.boxCenter[1] - sample.boxExtent[1], sample.boxCenter[2] - sample.boxExtent[2]),
        Vector3f(sample.boxCenter[0] + sample.boxExtent[0], sample.boxCenter[1] + sample.boxExtent[1], sample.boxCenter[2] + sample.boxExtent[2]));
    grown.Encapsulate(box.GetMin());
    grown.Encapsulate(box.GetMax());
    const AABB result = grown.ToAABB();
    for (int axis = 0; axis < 3; ++axis)
    {
        sample.boxCenter[axis] = result.m_Center[axis];
        sample.boxExtent[axis] = result.m_Extent[axis];
    }
}
} // namespace

// Selects as GetClosestReflectionProbes does, but from this set's own arrays and with the anchor
// already resolved by the caller, and writes two samples and one blend factor instead of a list.
void ReflectionProbeDataSet::GetSampleData(const AABB& box, int32_t anchorIndex, int32_t anchorImportance, int32_t usage,
    ReflectionProbeSampleData& out) const
{
    // The shorter length bounds the loop and the anchor index, so an entry is valid in both
    // arrays.
    const size_t count = std::min(m_Bounds.size(), m_ProbeData.size());
    if (count == 0)
    {
        out = m_DefaultSampleData;
        return;
    }
    struct Candidate
    {
        ReflectionProbeCandidate keys;
        uint32_t entry;
    };
    dynamic_array<Candidate> candidates(kMemTempAlloc);
    candidates.reserve(count);
    // An anchor index past the arrays (a probe listed after this copy) counts as none.
    if (anchorIndex != -1 && anchorIndex >= 0 && size_t(anchorIndex) < count)
    {
        // The anchor's probe becomes the sole candidate whether or not it overlaps the box;
        // switching to simple usage then makes the blend 1.
        candidates.push_back(Candidate{ReflectionProbeCandidate{1.0f, anchorImportance, m_Bounds[size_t(anchorIndex)].m_Center}, uint32_t(anchorIndex)});
        usage = kReflectionProbeUsageSimple;
    }
    else
    {
        for (size_t i = 0; i < count; ++i)
        {
            const float weight = ComputeProbeOverlapVolume(box, m_Bounds[i]);
            // Drops both the -1 of separate boxes and a NaN volume.
            if (weight > 0.0f)
                candidates.push_back(Candidate{ReflectionProbeCandidate{weight, m_ProbeData[i].importance, m_Bounds[i].m_Center}, uint32_t(i)});
        }
        const Vector3f reference = box.m_Center;
        // Insertion sort: the weight tolerance makes the order no strict weak ordering.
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
    }
    if (candidates.empty())
    {
        out = m_DefaultSampleData;
        return;
    }
    FillSampleFromEntry(*this, candidates[0].entry, out.probes[0]);
    const bool second = candidates.size() > 1;
    if (second)
        FillSampleFromEntry(*this, candidates[1].entry, out.probes[1]);
    else
        out.probes[1] = m_DefaultSampleData.probes[1];
    if (usage == kReflectionProbeUsageSimple)
        out.blend = 1.0f;
    else
        out.blend = ComputeReflectionProbeBlendFactor(candidates[0].keys.importance, m_Bounds[candidates[0].entry],
            second ? candidates[1].keys.importance : -1, second ? m_Bounds[candidates[1].entry] : AABB(), box, usage,
            candidates[0].keys.weight, second ? candidates[1].keys.weight : 0.0f);
    // Runs over both slots, the default one included. Each box-projected sample's box is extended
    // until it contains the whole lookup box; the blend above used the probes' ungrown boxes.
    for (ReflectionProbeSample& sample : out.probes)
        if (sample.position[3] > 0.0f)
            GrowSampleBoxToHold(sample, box);
}
