#pragma once

// Blend tree evaluation: each frame a state's tree becomes a short list of weighted
// leaves (clip, weight, speed, mirror, cycle offset) and the weighted length of one
// cycle of the blend. Per-instance input, output and workspace records; the
// evaluation allocates nothing.

#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/value/ValueArray.h"

#include <cstdint>

struct BoundClipSet;

struct BlendTreeInput
{
    const ValueArrayConstant* m_ValueConstant = nullptr;
    const ValueArray* m_Values = nullptr;
};

struct BlendTreeNodeOutput
{
    float m_Weight = 0.0f;
    // kNoClip marks an unused entry.
    uint32_t m_ClipID = 0;
    float m_Speed = 1.0f;
    bool m_Mirror = false;
    float m_CycleOffset = 0.0f;
    // How many leaves (of any weight) come before this one in node order.
    uint32_t m_LeafIndex = 0;
};

struct BlendTreeOutput
{
    BlendTreeNodeOutput* m_Entries = nullptr;
    // The capacity: at least the leaf count of the largest tree served.
    uint32_t m_EntryCount = 0;
    float m_Duration = 0.0f;
};

// Sized for the largest node count of the trees it serves; scratch.
struct BlendTreeWorkspace
{
    uint32_t m_NodeCount = 0;
    float* m_NodeWeights = nullptr;
    float* m_ChildWeights = nullptr;
    Vector2f* m_Coordinates = nullptr;
};

// Creation returns null, having freed what it took, when the allocator runs dry.
BlendTreeInput* CreateBlendTreeInput(RuntimeAllocator& allocator);
void DestroyBlendTreeInput(BlendTreeInput* input, RuntimeAllocator& allocator);
BlendTreeOutput* CreateBlendTreeOutput(uint32_t entryCount, RuntimeAllocator& allocator);
void DestroyBlendTreeOutput(BlendTreeOutput* output, RuntimeAllocator& allocator);
BlendTreeWorkspace* CreateBlendTreeWorkspace(uint32_t nodeCount, RuntimeAllocator& allocator);
void DestroyBlendTreeWorkspace(BlendTreeWorkspace* workspace, RuntimeAllocator& allocator);

// The workspace holds at least the tree's node count; the output at least its leaf
// count. A leaf whose clip slot is empty or past the set's clips has length 0.
void EvaluateBlendTree(const BlendTreeConstant& tree, const BlendTreeInput& input, BlendTreeOutput& output, BlendTreeWorkspace& workspace,
    const BoundClipSet* clips);

void ComputeBlendNodeWeights(const BlendTreeNodeConstant& node, BlendTreeWorkspace& workspace, float* childWeights, float x, float y);
void ComputeBlend1DWeights(const Blend1dDataConstant& data, float* childWeights, float x);
float ComputeBlend1DWeight(const float* thresholds, uint32_t childCount, uint32_t child, float x);
void ComputeBlendSimpleDirectionalWeights(const Blend2dDataConstant& data, float* childWeights, float x, float y);
// In neighbour mode, limitingNeighbours receives each child's limiting neighbour over
// all other children (-1 for none) and no weights are written.
void ComputeFreeformDirectionalWeights(const Blend2dDataConstant& data, float* childWeights, int32_t* limitingNeighbours, Vector2f* coordinates,
    bool neighbourMode, float x, float y);
void ComputeFreeformCartesianWeights(const Blend2dDataConstant& data, float* childWeights, int32_t* limitingNeighbours, Vector2f* coordinates,
    bool neighbourMode, float x, float y);
float ComputeFreeformDirectionalPairTerm(const Blend2dDataConstant& data, const Vector2f* coordinates, uint32_t i, uint32_t j, float x, float y);
void ClearBlendDirectWeights(const BlendDirectDataConstant& data, float* childWeights);
