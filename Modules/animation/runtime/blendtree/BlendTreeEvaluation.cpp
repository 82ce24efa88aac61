/*
 * Turns a blend tree and the current parameter values into a list of weighted clips and one
 * blended duration. EvaluateBlendTree walks the nodes once by index, passing weight from parent to
 * children through the workspace, and writes the leaves that end up above 0 into the output. Per
 * node, ComputeBlendNodeWeights picks the weight function for the blend type, while direct nodes
 * are weighted in the walk itself. The freeform functions have a second mode that reports limiting
 * neighbours instead of weights. The workspace arrays are scratch shared by all nodes, so a node's
 * child weights must be used before the next node is handled.
 */
#include "Modules/animation/runtime/blendtree/BlendTreeEvaluation.h"

#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr float kInversePi = 0.31830987f;

// Null means either a count of 0 or a refused allocation, so callers must look at the count to
// tell them apart. No constructor runs: T has to be valid as all zero bytes.
template<typename T>
T* AllocateZeroed(size_t count, RuntimeAllocator& allocator, size_t alignment)
{
    if (count == 0)
        return nullptr;
    void* memory = allocator.Allocate(sizeof(T) * count, alignment);
    if (memory != nullptr)
        memset(memory, 0, sizeof(T) * count);
    return static_cast<T*>(memory);
}

// The float parameter with this id; false when the id is none, not described or its
// slot lies outside the values.
bool ReadBlendParameter(const BlendTreeInput& input, uint32_t id, float& value)
{
    if (id == kNoBlendParameter)
        return false;
    const int32_t entry = ValueArrayConstant::FindValueIndex(input.m_ValueConstant, id);
    if (entry < 0 || input.m_Values == nullptr)
        return false;
    // The lookup yields a position in the description array; the value itself sits at that entry's
    // m_Index among the floats, which is why the slot needs its own range check.
    const uint32_t slot = input.m_ValueConstant->m_ValueArray[uint32_t(entry)].m_Index;
    if (slot >= input.m_Values->m_FloatCount || input.m_Values->m_FloatValues.IsNull())
        return false;
    value = input.m_Values->m_FloatValues[slot];
    return true;
}

bool IsOrigin(const Vector2f& v)
{
    return v.x == 0.0f && v.y == 0.0f;
}

// The directional sample coordinates of input p relative to each child: the signed
// angle from the child's position to p and the difference of their lengths.
void DirectionalCoordinates(const Blend2dDataConstant& data, Vector2f* coordinates, float x, float y)
{
    const uint32_t n = data.m_ChildPositionCount;
    const Vector2f* positions = data.m_ChildPositionArray.Get();
    const float* magnitudes = data.m_ChildMagnitudeArray.Get();
    const float r = std::sqrt(x * x + y * y);
    const bool inputAtOrigin = x == 0.0f && y == 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector2f& p = positions[i];
        float angle = 0.0f;
        if (!inputAtOrigin && !IsOrigin(p))
        {
            float cosine = (p.x * x + p.y * y) / (magnitudes[i] * r);
            // Rounding can push the quotient slightly past 1 or -1, where acos returns NaN.
            cosine = cosine < -1.0f ? -1.0f : cosine > 1.0f ? 1.0f : cosine;
            angle = std::acos(cosine);
            if (p.x * y - p.y * x < 0.0f)
                angle = -angle;
        }
        // For a child at (1, 0) and input (0, 2) the cosine is 0 and the cross product 2, giving
        // (pi/2, 1). A child or input at the origin has no direction and keeps angle 0.
        coordinates[i] = Vector2f(angle, r - magnitudes[i]);
    }
}

float CartesianPairTerm(const Blend2dDataConstant& data, const Vector2f* coordinates, uint32_t i, uint32_t j)
{
    const uint32_t m = i + j * data.m_ChildPositionCount;
    // 1 at the child itself, falling as the input moves along the pair vector. With pair vector
    // (2, 0), factor 0.25 and an input 1 to the right of child i, the result is 1 - 2 * 0.25 =
    // 0.5.
    return 1.0f - Dot(data.m_ChildPairVectorArray[m], coordinates[i]) * data.m_ChildPairAvgMagInvArray[m];
}

// Each child's limiting neighbour over every other child, as the precomputation
// samples them.
template<typename PairTerm>
void LimitingNeighbours(uint32_t n, int32_t* limiting, float (*start)(const Vector2f*, uint32_t), const Vector2f* coordinates, PairTerm term)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        limiting[i] = -1;
        float w = start(coordinates, i);
        for (uint32_t j = 0; j < n; ++j)
        {
            if (j == i)
                continue;
            const float h = term(i, j);
            // At this input the child has no weight at all, so no single neighbour limits it and
            // an earlier candidate is dropped.
            if (h <= 0.0f)
            {
                limiting[i] = -1;
                break;
            }
            // Strictly less, so of equal terms the lowest index stays. If no term falls below the
            // start value the result is -1.
            if (h < w)
            {
                w = h;
                limiting[i] = int32_t(j);
            }
        }
    }
}

float CartesianStart(const Vector2f*, uint32_t)
{
    return 1.0f;
}

// The angle lies between -pi and pi, so the start falls from 1 when child and input share a
// direction to 0 when they are opposite; a quarter turn gives 0.5.
float DirectionalStart(const Vector2f* coordinates, uint32_t i)
{
    return 1.0f - std::fabs(coordinates[i].x) * kInversePi;
}

// Weights over their sum; 1/n each when the sum is not above 0 (two children at one
// position, a NaN input).
void NormalizeWeights(float* weights, uint32_t n)
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
        sum += weights[i];
    // Weights 0.6 and 0.2 become 0.75 and 0.25. Callers return early for n = 0, which the even
    // split could not divide by.
    if (sum > 0.0f)
    {
        const float inverse = 1.0f / sum;
        for (uint32_t i = 0; i < n; ++i)
            weights[i] *= inverse;
    }
    else
    {
        const float share = 1.0f / float(n);
        for (uint32_t i = 0; i < n; ++i)
            weights[i] = share;
    }
}
} // namespace

BlendTreeInput* CreateBlendTreeInput(RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(BlendTreeInput), alignof(BlendTreeInput));
    return memory != nullptr ? new (memory) BlendTreeInput : nullptr;
}

void DestroyBlendTreeInput(BlendTreeInput* input, RuntimeAllocator& allocator)
{
    CallOptionalAllocatorFree(input, allocator);
}

// The entry count caps how many leaves one evaluation can report; further active leaves are
// dropped, so it should not be below BlendTreeMaxActiveLeaves. With a count of 0 no entry array is
// allocated.
BlendTreeOutput* CreateBlendTreeOutput(uint32_t entryCount, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(BlendTreeOutput), alignof(BlendTreeOutput));
    if (memory == nullptr)
        return nullptr;
    BlendTreeOutput* output = new (memory) BlendTreeOutput;
    if (entryCount != 0)
    {
        void* entries = allocator.Allocate(sizeof(BlendTreeNodeOutput) * entryCount, alignof(BlendTreeNodeOutput));
        if (entries == nullptr)
        {
            // The half-built output is given back here, so a null result leaves nothing for the
            // caller to free.
            allocator.Deallocate(output);
            return nullptr;
        }
        output->m_Entries = static_cast<BlendTreeNodeOutput*>(entries);
        for (uint32_t i = 0; i < entryCount; ++i)
            new (output->m_Entries + i) BlendTreeNodeOutput;
        output->m_EntryCount = entryCount;
    }
    return output;
}

void DestroyBlendTreeOutput(BlendTreeOutput* output, RuntimeAllocator& allocator)
{
    if (output == nullptr)
        return;
    // The entries go first, as their pointer is read from the output block.
    CallOptionalAllocatorFree(output->m_Entries, allocator);
    allocator.Deallocate(output);
}

// nodeCount must be at least that of the tree to be evaluated, since evaluation does not compare
// the two. It is also enough for the per-child arrays, because a valid tree's node has no more
// children than there are nodes.
BlendTreeWorkspace* CreateBlendTreeWorkspace(uint32_t nodeCount, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(BlendTreeWorkspace), alignof(BlendTreeWorkspace));
    if (memory == nullptr)
        return nullptr;
    BlendTreeWorkspace* workspace = new (memory) BlendTreeWorkspace;
    workspace->m_NodeWeights = AllocateZeroed<float>(nodeCount, allocator, 4);
    workspace->m_ChildWeights = AllocateZeroed<float>(nodeCount, allocator, 4);
    workspace->m_Coordinates = AllocateZeroed<Vector2f>(nodeCount, allocator, 4);
    // The arrays are checked together after all three requests, so the destroy function may be
    // handed some that are null. For 0 nodes null arrays are expected and no failure.
    if (nodeCount != 0 && (workspace->m_NodeWeights == nullptr || workspace->m_ChildWeights == nullptr || workspace->m_Coordinates == nullptr))
    {
        DestroyBlendTreeWorkspace(workspace, allocator);
        return nullptr;
    }
    workspace->m_NodeCount = nodeCount;
    return workspace;
}

void DestroyBlendTreeWorkspace(BlendTreeWorkspace* workspace, RuntimeAllocator& allocator)
{
    if (workspace == nullptr)
        return;
    CallOptionalAllocatorFree(workspace->m_NodeWeights, allocator);
    CallOptionalAllocatorFree(workspace->m_ChildWeights, allocator);
    CallOptionalAllocatorFree(workspace->m_Coordinates, allocator);
    allocator.Deallocate(workspace);
}

// Weight of child i on a line of ascending thresholds: 1 at its own threshold, falling linearly to
// 0 at the neighbours', and held at 1 outside the end children. With thresholds 0, 1, 3 and x = 2
// the weights are 0, (2 - 3) / (1 - 3) = 0.5 and (2 - 1) / (3 - 1) = 0.5.
float ComputeBlend1DWeight(const float* t, uint32_t n, uint32_t i, float x)
{
    if (x >= t[i])
    {
        if (i + 1 == n)
            return 1.0f;
        if (x > t[i + 1])
            return 0.0f;
        // Here x lies between the two thresholds, so equal ones would divide 0 by 0.
        return t[i] == t[i + 1] ? 1.0f : (x - t[i + 1]) / (t[i] - t[i + 1]);
    }
    if (i == 0)
        return 1.0f;
    if (x < t[i - 1])
        return 0.0f;
    return t[i] == t[i - 1] ? 1.0f : (x - t[i - 1]) / (t[i] - t[i - 1]);
}

void ComputeBlend1DWeights(const Blend1dDataConstant& data, float* childWeights, float x)
{
    const uint32_t n = data.m_ChildThresholdCount;
    if (n == 0)
        return;
    const float* t = data.m_ChildThresholdArray.Get();
    // The lower bound is taken whenever the comparison with it fails (NaN too).
    if (!(x > t[0]))
        x = t[0];
    else if (!(x < t[n - 1]))
        x = t[n - 1];
    for (uint32_t i = 0; i < n; ++i)
        childWeights[i] = ComputeBlend1DWeight(t, n, i, x);
}

// Finds the nearest child direction on either side of the input and weights those two so that
// their positions add up to the input; the rest goes to the child at the origin or, without one,
// evenly to all children.
void ComputeBlendSimpleDirectionalWeights(const Blend2dDataConstant& data, float* childWeights, float x, float y)
{
    const uint32_t n = data.m_ChildPositionCount;
    // Returns with childWeights unwritten.
    if (n == 0 || data.m_ChildPositionArray.IsNull())
        return;
    const Vector2f* positions = data.m_ChildPositionArray.Get();
    for (uint32_t i = 0; i < n; ++i)
        childWeights[i] = 0.0f;
    if (n == 1)
    {
        childWeights[0] = 1.0f;
        return;
    }
    if (x == 0.0f && y == 0.0f)
    {
        for (uint32_t i = 0; i < n; ++i)
            if (IsOrigin(positions[i]))
            {
                childWeights[i] = 1.0f;
                return;
            }
        for (uint32_t i = 0; i < n; ++i)
            childWeights[i] = 1.0f / float(n);
        return;
    }
    int32_t centre = -1, positive = -1, negative = -1;
    float bestPositive = -100000.0f, bestNegative = -100000.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector2f& p = positions[i];
        if (IsOrigin(p))
        {
            // A second child at the origin ends the function with every weight at 0.
            if (centre >= 0)
                return;
            centre = int32_t(i);
            continue;
        }
        // The unit direction makes d depend only on the angle to the input, so a distant child
        // gains no advantage. The sign of c tells the side: above 0 the input lies
        // counter-clockwise of the child. A NaN input passes neither comparison and leaves both
        // sides unset.
        const Vector2f u = p / Magnitude(p);
        const float d = u.x * x + u.y * y;
        const float c = u.x * y - u.y * x;
        if (c > 0.0f)
        {
            if (d > bestPositive)
            {
                bestPositive = d;
                positive = int32_t(i);
            }
        }
        else if (d > bestNegative)
        {
            bestNegative = d;
            negative = int32_t(i);
        }
    }
    float centreWeight = 1.0f;
    // Two sides in opposite directions lie on one line through the centre: they
    // bracket no input off that line (the division below would give NaN weights), so
    // such an input counts as bracketed by no pair.
    const float det = positive >= 0 && negative >= 0
        ? positions[positive].x * positions[negative].y - positions[positive].y * positions[negative].x
        : 0.0f;
    if (det != 0.0f)
    {
        const Vector2f& a = positions[positive];
        const Vector2f& b = positions[negative];
        // Solves a * wa + b * wb = input. For a = (1, 0), b = (0, 1) and input (0.25, 0.5) this
        // gives wa = 0.25, wb = 0.5 and 0.25 for the centre.
        float wa = (b.y * x - b.x * y) / det;
        float wb = (a.x * y - a.y * x) / det;
        centreWeight = 1.0f - wa - wb;
        // The input lies beyond the line joining the two children. Input (1, 1) with the children
        // above gives 1, 1 and -1, which becomes 0.5, 0.5 and 0. The sum is above 1 here, so
        // dividing by it is sound.
        if (centreWeight < 0.0f)
        {
            const float sum = wa + wb;
            wa /= sum;
            wb /= sum;
            centreWeight = 0.0f;
        }
        else if (centreWeight > 1.0f)
        {
            // Both numerators are at least 0 by the choice of sides, so this happens when det is
            // negative: the children are more than half a turn apart on the input's side and do
            // not enclose it.
            wa = 0.0f;
            wb = 0.0f;
            centreWeight = 1.0f;
        }
        childWeights[positive] = wa;
        childWeights[negative] = wb;
    }
    if (centre >= 0)
        childWeights[centre] = centreWeight;
    else
    {
        // Added rather than assigned, to keep what the two side children already have. The weights
        // 0.25 and 0.5 of two children with 0.25 left over become 0.375 and 0.625.
        const float share = centreWeight / float(n);
        for (uint32_t i = 0; i < n; ++i)
            childWeights[i] += share;
    }
}

// How much of child i's weight neighbour j leaves, with the angle as the first axis and the length
// difference as the second. The factor a scales only the input's length difference; the stored vy
// is used as it is.
float ComputeFreeformDirectionalPairTerm(const Blend2dDataConstant& data, const Vector2f* coordinates, uint32_t i, uint32_t j, float x, float y)
{
    const uint32_t n = data.m_ChildPositionCount;
    const uint32_t m = i + j * n;
    const Vector2f& pair = data.m_ChildPairVectorArray[m];
    const float a = data.m_ChildPairAvgMagInvArray[m];
    float vx = pair.x;
    const float vy = pair.y;
    float xi = coordinates[i].x;
    // The stored angle means nothing when a position or the input is at the origin. For child i
    // there, vx comes from j's angle to the input while xi is 0; for j there, i's own angle serves
    // as both. An input at the origin counts as having covered the pair's whole angle.
    if (IsOrigin(data.m_ChildPositionArray[i]))
        vx = coordinates[j].x;
    else if (IsOrigin(data.m_ChildPositionArray[j]))
        vx = coordinates[i].x;
    else if (vx == 0.0f)
        xi = vx;
    else if (x == 0.0f && y == 0.0f)
        xi = vx;
    return 1.0f - (xi * vx + a * coordinates[i].y * vy) / (vx * vx + vy * vy);
}

void ComputeFreeformDirectionalWeights(const Blend2dDataConstant& data, float* childWeights, int32_t* limitingNeighbours, Vector2f* coordinates,
    bool neighbourMode, float x, float y)
{
    const uint32_t n = data.m_ChildPositionCount;
    if (n == 0)
        return;
    DirectionalCoordinates(data, coordinates, x, y);
    // This mode tests every pair and returns before the neighbour lists are read, so it can run
    // while they do not exist yet. It leaves childWeights alone; outside it limitingNeighbours is
    // not touched and may be null.
    if (neighbourMode)
    {
        LimitingNeighbours(n, limitingNeighbours, DirectionalStart, coordinates,
            [&](uint32_t i, uint32_t j) { return ComputeFreeformDirectionalPairTerm(data, coordinates, i, j, x, y); });
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        float w = DirectionalStart(coordinates, i);
        const MotionNeighborList& list = data.m_ChildNeighborListArray[i];
        for (uint32_t k = 0; k < list.m_Count; ++k)
        {
            const float h = ComputeFreeformDirectionalPairTerm(data, coordinates, i, list.m_NeighborArray[k], x, y);
            if (h <= 0.0f)
            {
                w = 0.0f;
                break;
            }
            // The smallest term wins: the strongest limiting neighbour decides the weight, and the
            // order of the list does not matter.
            w = w < h ? w : h;
        }
        childWeights[i] = w;
    }
    NormalizeWeights(childWeights, n);
}

void ComputeFreeformCartesianWeights(const Blend2dDataConstant& data, float* childWeights, int32_t* limitingNeighbours, Vector2f* coordinates,
    bool neighbourMode, float x, float y)
{
    const uint32_t n = data.m_ChildPositionCount;
    if (n == 0)
        return;
    const Vector2f input(x, y);
    // Offsets from each child to the input. The array must hold n elements and is filled before
    // either mode computes a pair term.
    for (uint32_t i = 0; i < n; ++i)
        coordinates[i] = input - data.m_ChildPositionArray[i];
    if (neighbourMode)
    {
        LimitingNeighbours(n, limitingNeighbours, CartesianStart, coordinates,
            [&](uint32_t i, uint32_t j) { return CartesianPairTerm(data, coordinates, i, j); });
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        float w = 1.0f;
        const MotionNeighborList& list = data.m_ChildNeighborListArray[i];
        for (uint32_t k = 0; k < list.m_Count; ++k)
        {
            const uint32_t j = list.m_NeighborArray[k];
            if (j == i)
                continue;
            const float h = CartesianPairTerm(data, coordinates, i, j);
            if (h < 0.0f)
            {
                w = 0.0f;
                break;
            }
            w = w < h ? w : h;
        }
        childWeights[i] = w;
    }
    NormalizeWeights(childWeights, n);
}

// Only zeroes the weights; the parameter values of a direct node are read in EvaluateBlendTree,
// which has the input at hand.
void ClearBlendDirectWeights(const BlendDirectDataConstant& data, float* childWeights)
{
    for (uint32_t i = 0; i < data.m_ChildBlendEventIDCount; ++i)
        childWeights[i] = 0.0f;
}

namespace
{
// Whether the node carries the data record its kind blends with; old data read safely
// may have none.
bool NodeHasItsBlendData(const BlendTreeNodeConstant& node)
{
    switch (node.m_BlendType)
    {
        case kBlend1D: return !node.m_Blend1dData.IsNull();
        case kBlend2DSimpleDirectional:
        case kBlend2DFreeformDirectional:
        case kBlend2DFreeformCartesian: return !node.m_Blend2dData.IsNull();
        case kBlendDirect: return !node.m_BlendDirectData.IsNull();
        default: return true;
    }
}
} // namespace

// childWeights needs room for the node's children. An unknown blend type leaves it unwritten, so
// callers have to filter such types, as EvaluateBlendTree does.
void ComputeBlendNodeWeights(const BlendTreeNodeConstant& node, BlendTreeWorkspace& workspace, float* childWeights, float x, float y)
{
    if (!NodeHasItsBlendData(node))
    {
        // Without its record the node has nothing to blend with: its children get no
        // weight.
        for (uint32_t c = 0; c < node.m_ChildCount; ++c)
            childWeights[c] = 0.0f;
        return;
    }
    switch (node.m_BlendType)
    {
        case kBlend1D:
            ComputeBlend1DWeights(*node.m_Blend1dData, childWeights, x);
            break;
        case kBlend2DSimpleDirectional:
            ComputeBlendSimpleDirectionalWeights(*node.m_Blend2dData, childWeights, x, y);
            break;
        case kBlend2DFreeformDirectional:
            ComputeFreeformDirectionalWeights(*node.m_Blend2dData, childWeights, nullptr, workspace.m_Coordinates, false, x, y);
            break;
        case kBlend2DFreeformCartesian:
            ComputeFreeformCartesianWeights(*node.m_Blend2dData, childWeights, nullptr, workspace.m_Coordinates, false, x, y);
            break;
        case kBlendDirect:
            ClearBlendDirectWeights(*node.m_BlendDirectData, childWeights);
            break;
        default:
            break;
    }
}

// One forward pass is enough because children have larger indices than their node: a node's weight
// is final when the loop gets to it. The tree must have passed IsBlendTreeValid, as child indices
// are used unchecked. Without clips the weights are still computed, but lengths count as 0.
void EvaluateBlendTree(const BlendTreeConstant& tree, const BlendTreeInput& input, BlendTreeOutput& output, BlendTreeWorkspace& workspace,
    const BoundClipSet* clips)
{
    // Only the clip id is reset. Entries past the last active leaf keep their old weight and
    // speed, so kNoClip is what marks them unused.
    for (uint32_t i = 0; i < output.m_EntryCount; ++i)
        output.m_Entries[i].m_ClipID = kNoClip;
    output.m_Duration = 0.0f;
    float total = 0.0f;
    if (tree.m_NodeCount != 0)
    {
        float* nodeWeights = workspace.m_NodeWeights;
        float* childWeights = workspace.m_ChildWeights;
        // Nodes that no parent reaches stay silent instead of keeping an earlier weight.
        nodeWeights[0] = 1.0f;
        for (uint32_t j = 1; j < tree.m_NodeCount; ++j)
            nodeWeights[j] = 0.0f;
        uint32_t k = 0;
        uint32_t leaves = 0;
        for (uint32_t j = 0; j < tree.m_NodeCount; ++j)
        {
            const BlendTreeNodeConstant& node = *tree.GetNode(j);
            const float weight = nodeWeights[j];
            if (node.IsLeaf())
            {
                if (weight > 0.0f && k < output.m_EntryCount)
                {
                    BlendTreeNodeOutput& entry = output.m_Entries[k++];
                    entry.m_Weight = weight;
                    entry.m_ClipID = node.m_ClipID;
                    entry.m_Speed = node.m_Duration == 0.0f ? 1.0f : 1.0f / node.m_Duration;
                    entry.m_Mirror = node.m_Mirror;
                    entry.m_CycleOffset = node.m_CycleOffset;
                    // Counts all leaves in node order, silent ones included, so a leaf keeps its
                    // index while its position in the output shifts with the weights.
                    entry.m_LeafIndex = leaves;
                    float length = 0.0f;
                    const AnimationClip* clip = clips != nullptr ? clips->GetClip(node.m_ClipID) : nullptr;
                    if (const ClipMuscleConstant* muscle = clip != nullptr ? clip->GetMuscleClipConstant() : nullptr)
                        length = muscle->m_StopTime - muscle->m_StartTime;
                    // The absolute value keeps a leaf with a negative factor from shortening the
                    // blend; its speed stays negative. A clip of length 3 with factor 2 and weight
                    // 0.5 adds 3.
                    output.m_Duration += std::fabs(length * node.m_Duration) * weight;
                    total += weight;
                }
                ++leaves;
                continue;
            }
            const uint32_t n = node.m_ChildCount;
            if (n == 0)
                continue;
            if (node.m_BlendType == kBlendDirect && !node.m_BlendDirectData.IsNull())
            {
                const BlendDirectDataConstant& data = *node.m_BlendDirectData;
                float sum = 0.0f;
                for (uint32_t c = 0; c < n; ++c)
                {
                    float g = 0.0f;
                    // A missing parameter silences just this child, whereas in the other blend
                    // types it silences the whole node.
                    if (!ReadBlendParameter(input, data.m_ChildBlendEventIDArray[c], g))
                        g = 0.0f;
                    childWeights[c] = g > 0.0f ? g : 0.0f;
                    sum += g;
                }
                // Scales down only: 1.5 and 0.5 become 0.75 and 0.25, while 0.2 and 0.3 stay and
                // leave the node partly silent.
                if (data.m_NormalizedBlendValues && sum > 1.0f)
                    for (uint32_t c = 0; c < n; ++c)
                        childWeights[c] /= sum;
            }
            else
            {
                float x = 0.0f, y = 0.0f;
                bool found = ReadBlendParameter(input, node.m_BlendEventID, x);
                // A 1D node has no use for the second parameter, so its absence must not silence
                // it.
                if (node.m_BlendType != kBlend1D)
                    found = found && ReadBlendParameter(input, node.m_BlendEventYID, y);
                if (found && node.m_BlendType < kBlendDirect)
                    ComputeBlendNodeWeights(node, workspace, childWeights, x, y);
                else
                    // A missing parameter, an unknown type or a direct node without its
                    // record silences the node rather than reusing what an earlier node
                    // left in the scratch weights.
                    for (uint32_t c = 0; c < n; ++c)
                        childWeights[c] = 0.0f;
            }
            // Weights multiply down the tree: a child with 0.5 under a node with 0.5 gets 0.25.
            // This is an assignment, so a node listed by several parents keeps the value of the
            // last one.
            for (uint32_t c = 0; c < n; ++c)
                nodeWeights[node.m_ChildIndices[c]] = weight * childWeights[c];
        }
    }
    // With no active leaf there is nothing to divide by and the duration is 1. A total below 1 is
    // made up for: a single leaf of length 2 at weight 0.5 has added 1, and 1 / 0.5 restores 2.
    // Totals above 1 stay undivided.
    if (total == 0.0f)
        output.m_Duration = 1.0f;
    else if (total < 1.0f)
        output.m_Duration /= total;
}
