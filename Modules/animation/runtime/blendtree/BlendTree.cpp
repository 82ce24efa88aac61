#include "Modules/animation/runtime/blendtree/BlendTree.h"

#include "Modules/animation/runtime/blendtree/BlendTreeEvaluation.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
template<typename T>
T* AllocateCopy(const T* source, size_t count, RuntimeAllocator& allocator, size_t alignment = alignof(T))
{
    if (count == 0)
        return nullptr;
    T* memory = static_cast<T*>(allocator.Allocate(sizeof(T) * count, alignment));
    if (memory != nullptr)
    {
        if (source != nullptr)
            memcpy(static_cast<void*>(memory), source, sizeof(T) * count);
        else
            memset(static_cast<void*>(memory), 0, sizeof(T) * count);
    }
    return memory;
}

// Sets an array field from a copy; false when the allocator refused a non-empty copy.
template<typename T>
bool CopyInto(uint32_t& count, OffsetPtr<T>& field, const T* source, uint32_t n, RuntimeAllocator& allocator)
{
    T* copy = AllocateCopy(source, n, allocator, 4);
    if (n != 0 && copy == nullptr)
        return false;
    field.Set(copy);
    count = n;
    return true;
}

template<typename T>
T* NewRecord(RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(T), 8);
    return memory != nullptr ? new (memory) T : nullptr;
}

void DestroyBlend2dData(Blend2dDataConstant* data, RuntimeAllocator& allocator)
{
    if (data == nullptr)
        return;
    for (uint32_t i = 0; i < data->m_ChildNeighborListCount && !data->m_ChildNeighborListArray.IsNull(); ++i)
        CallOptionalAllocatorFree(data->m_ChildNeighborListArray[i].m_NeighborArray.Get(), allocator);
    CallOptionalAllocatorFree(data->m_ChildNeighborListArray.Get(), allocator);
    CallOptionalAllocatorFree(data->m_ChildPairAvgMagInvArray.Get(), allocator);
    CallOptionalAllocatorFree(data->m_ChildPairVectorArray.Get(), allocator);
    CallOptionalAllocatorFree(data->m_ChildMagnitudeArray.Get(), allocator);
    CallOptionalAllocatorFree(data->m_ChildPositionArray.Get(), allocator);
    allocator.Deallocate(data);
}

// A blending node without its data record (old data whose safe read found none) is
// accepted: evaluation gives its children no weight. A record that is present must
// be sized for the node's children. Children must come after their node: evaluation
// hands weights forward in one pass over the array, and the leaf count walks it
// backwards, so an earlier child would be read before its weight is known (and a
// loop of nodes never ends a walk).
bool IsNodeValid(const BlendTreeConstant& tree, uint32_t index)
{
    const BlendTreeNodeConstant* node = tree.GetNode(index);
    if (node == nullptr)
        return false;
    const uint32_t n = node->m_ChildIndices.IsNull() ? 0 : node->m_ChildCount;
    if (n > tree.m_NodeCount)
        return false;
    for (uint32_t k = 0; k < n; ++k)
        if (node->m_ChildIndices[k] <= index || node->m_ChildIndices[k] >= tree.m_NodeCount)
            return false;
    if (node->IsLeaf() || n == 0)
        return true;
    const uint64_t pairs = uint64_t(n) * n;
    switch (node->m_BlendType)
    {
        case kBlend1D:
        {
            const Blend1dDataConstant* data = node->m_Blend1dData.Get();
            return data == nullptr || (!data->m_ChildThresholdArray.IsNull() && data->m_ChildThresholdCount == n);
        }
        case kBlend2DSimpleDirectional:
        case kBlend2DFreeformDirectional:
        case kBlend2DFreeformCartesian:
        {
            const Blend2dDataConstant* data = node->m_Blend2dData.Get();
            if (data == nullptr)
                return true;
            if (data->m_ChildPositionArray.IsNull() || data->m_ChildPositionCount != n)
                return false;
            if (node->m_BlendType == kBlend2DSimpleDirectional)
                return true;
            if (node->m_BlendType == kBlend2DFreeformDirectional && (data->m_ChildMagnitudeArray.IsNull() || data->m_ChildMagnitudeCount != n))
                return false;
            if (data->m_ChildPairVectorArray.IsNull() || data->m_ChildPairVectorCount != pairs || data->m_ChildPairAvgMagInvArray.IsNull() ||
                data->m_ChildPairAvgMagInvCount != pairs || data->m_ChildNeighborListArray.IsNull() || data->m_ChildNeighborListCount != n)
                return false;
            for (uint32_t i = 0; i < n; ++i)
            {
                const MotionNeighborList& list = data->m_ChildNeighborListArray[i];
                const uint32_t count = list.m_NeighborArray.IsNull() ? 0 : list.m_Count;
                for (uint32_t k = 0; k < count; ++k)
                    if (list.m_NeighborArray[k] >= n)
                        return false;
            }
            return true;
        }
        case kBlendDirect:
        {
            const BlendDirectDataConstant* data = node->m_BlendDirectData.Get();
            return data == nullptr || (!data->m_ChildBlendEventIDArray.IsNull() && data->m_ChildBlendEventIDCount == n);
        }
        default:
            return true;
    }
}

void AddEventID(dynamic_array<int32_t>& ids, uint32_t id)
{
    if (id == kNoBlendParameter)
        return;
    for (int32_t present : ids)
        if (uint32_t(present) == id)
            return;
    if (ids.size() == ids.capacity())
        ids.Grow4();
    ids.push_back(int32_t(id));
}
} // namespace

BlendTreeNodeConstant* CreateBlendTreeNode1D(uint32_t parameterID, uint32_t childCount, const uint32_t* childIndices, const float* thresholds,
    RuntimeAllocator& allocator)
{
    BlendTreeNodeConstant* node = NewRecord<BlendTreeNodeConstant>(allocator);
    if (node == nullptr)
        return nullptr;
    node->m_BlendType = kBlend1D;
    node->m_BlendEventID = parameterID;
    Blend1dDataConstant* data = NewRecord<Blend1dDataConstant>(allocator);
    node->m_Blend1dData.Set(data);
    if (data == nullptr || !CopyInto(node->m_ChildCount, node->m_ChildIndices, childIndices, childCount, allocator) ||
        !CopyInto(data->m_ChildThresholdCount, data->m_ChildThresholdArray, thresholds, childCount, allocator))
    {
        DestroyBlendTreeNode(node, allocator);
        return nullptr;
    }
    return node;
}

BlendTreeNodeConstant* CreateBlendTreeNode2D(uint32_t parameterX, uint32_t parameterY, uint32_t blendType, uint32_t childCount, const uint32_t* childIndices,
    const Vector2f* positions, RuntimeAllocator& allocator)
{
    BlendTreeNodeConstant* node = NewRecord<BlendTreeNodeConstant>(allocator);
    if (node == nullptr)
        return nullptr;
    node->m_BlendType = blendType;
    node->m_BlendEventID = parameterX;
    node->m_BlendEventYID = parameterY;
    Blend2dDataConstant* data = NewRecord<Blend2dDataConstant>(allocator);
    node->m_Blend2dData.Set(data);
    bool ok = data != nullptr && CopyInto(node->m_ChildCount, node->m_ChildIndices, childIndices, childCount, allocator) &&
        CopyInto(data->m_ChildPositionCount, data->m_ChildPositionArray, positions, childCount, allocator);
    const bool freeform = blendType == kBlend2DFreeformDirectional || blendType == kBlend2DFreeformCartesian;
    if (ok && freeform)
    {
        const uint32_t pairs = childCount * childCount;
        if (blendType == kBlend2DFreeformDirectional)
            ok = CopyInto(data->m_ChildMagnitudeCount, data->m_ChildMagnitudeArray, static_cast<const float*>(nullptr), childCount, allocator);
        ok = ok && CopyInto(data->m_ChildPairVectorCount, data->m_ChildPairVectorArray, static_cast<const Vector2f*>(nullptr), pairs, allocator) &&
            CopyInto(data->m_ChildPairAvgMagInvCount, data->m_ChildPairAvgMagInvArray, static_cast<const float*>(nullptr), pairs, allocator);
        if (ok && childCount != 0)
        {
            MotionNeighborList* lists = static_cast<MotionNeighborList*>(allocator.Allocate(sizeof(MotionNeighborList) * childCount, 8));
            ok = lists != nullptr;
            if (ok)
            {
                for (uint32_t i = 0; i < childCount; ++i)
                    new (lists + i) MotionNeighborList;
                data->m_ChildNeighborListArray.Set(lists);
                data->m_ChildNeighborListCount = childCount;
            }
        }
        ok = ok && PrecomputeBlend2dData(blendType, *data, allocator);
    }
    if (!ok)
    {
        DestroyBlendTreeNode(node, allocator);
        return nullptr;
    }
    return node;
}

BlendTreeNodeConstant* CreateBlendTreeNodeDirect(uint32_t childCount, const uint32_t* childIndices, const uint32_t* parameterIDs, bool normalize,
    RuntimeAllocator& allocator)
{
    BlendTreeNodeConstant* node = NewRecord<BlendTreeNodeConstant>(allocator);
    if (node == nullptr)
        return nullptr;
    node->m_BlendType = kBlendDirect;
    BlendDirectDataConstant* data = NewRecord<BlendDirectDataConstant>(allocator);
    node->m_BlendDirectData.Set(data);
    if (data == nullptr || !CopyInto(node->m_ChildCount, node->m_ChildIndices, childIndices, childCount, allocator) ||
        !CopyInto(data->m_ChildBlendEventIDCount, data->m_ChildBlendEventIDArray, parameterIDs, childCount, allocator))
    {
        DestroyBlendTreeNode(node, allocator);
        return nullptr;
    }
    data->m_NormalizedBlendValues = normalize;
    return node;
}

BlendTreeNodeConstant* CreateBlendTreeLeafNode(uint32_t clipID, bool mirror, RuntimeAllocator& allocator, float duration, float cycleOffset)
{
    BlendTreeNodeConstant* node = NewRecord<BlendTreeNodeConstant>(allocator);
    if (node == nullptr)
        return nullptr;
    node->m_ClipID = clipID;
    node->m_Mirror = mirror;
    node->m_Duration = duration;
    node->m_CycleOffset = cycleOffset;
    return node;
}

BlendTreeConstant* CreateBlendTreeConstant(BlendTreeNodeConstant* const* nodes, uint32_t nodeCount, RuntimeAllocator& allocator)
{
    BlendTreeConstant* tree = NewRecord<BlendTreeConstant>(allocator);
    if (tree == nullptr || nodeCount == 0)
        return tree;
    void* memory = allocator.Allocate(sizeof(OffsetPtr<BlendTreeNodeConstant>) * nodeCount, 8);
    if (memory == nullptr)
    {
        allocator.Deallocate(tree);
        return nullptr;
    }
    OffsetPtr<BlendTreeNodeConstant>* array = static_cast<OffsetPtr<BlendTreeNodeConstant>*>(memory);
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        new (array + i) OffsetPtr<BlendTreeNodeConstant>;
        array[i].Set(nodes[i]);
    }
    tree->m_NodeArray.Set(array);
    tree->m_NodeCount = nodeCount;
    return tree;
}

BlendTreeConstant* CreateSingleClipBlendTree(uint32_t clipID, RuntimeAllocator& allocator)
{
    BlendTreeNodeConstant* leaf = CreateBlendTreeLeafNode(clipID, false, allocator, 1.0f, 0.0f);
    if (leaf == nullptr)
        return nullptr;
    BlendTreeConstant* tree = CreateBlendTreeConstant(&leaf, 1, allocator);
    if (tree == nullptr)
        DestroyBlendTreeNode(leaf, allocator);
    return tree;
}

void DestroyBlendTreeNode(BlendTreeNodeConstant* node, RuntimeAllocator& allocator)
{
    if (node == nullptr)
        return;
    CallOptionalAllocatorFree(node->m_ChildIndices.Get(), allocator);
    if (Blend1dDataConstant* data = node->m_Blend1dData.Get())
    {
        CallOptionalAllocatorFree(data->m_ChildThresholdArray.Get(), allocator);
        allocator.Deallocate(data);
    }
    DestroyBlend2dData(node->m_Blend2dData.Get(), allocator);
    if (BlendDirectDataConstant* data = node->m_BlendDirectData.Get())
    {
        CallOptionalAllocatorFree(data->m_ChildBlendEventIDArray.Get(), allocator);
        allocator.Deallocate(data);
    }
    allocator.Deallocate(node);
}

void DestroyBlendTreeConstant(BlendTreeConstant* tree, RuntimeAllocator& allocator)
{
    if (tree == nullptr)
        return;
    for (uint32_t i = 0; i < tree->m_NodeCount && !tree->m_NodeArray.IsNull(); ++i)
        DestroyBlendTreeNode(tree->m_NodeArray[i].Get(), allocator);
    CallOptionalAllocatorFree(tree->m_NodeArray.Get(), allocator);
    allocator.Deallocate(tree);
}

bool PrecomputeBlend2dData(uint32_t blendType, Blend2dDataConstant& data, RuntimeAllocator& allocator)
{
    const uint32_t n = data.m_ChildPositionCount;
    if (n == 0)
        return true;
    const Vector2f* positions = data.m_ChildPositionArray.Get();
    Vector2f* pairVectors = data.m_ChildPairVectorArray.Get();
    float* pairValues = data.m_ChildPairAvgMagInvArray.Get();
    const bool directional = blendType == kBlend2DFreeformDirectional;
    if (directional)
        for (uint32_t i = 0; i < n; ++i)
            data.m_ChildMagnitudeArray[i] = Magnitude(positions[i]);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
        {
            const uint32_t m = i + j * n;
            const Vector2f& a = positions[i];
            const Vector2f& b = positions[j];
            if (directional)
            {
                const float la = Magnitude(a);
                const float lb = Magnitude(b);
                const float value = 2.0f / (la + lb);
                float angle = 0.0f;
                if (la != 0.0f && lb != 0.0f)
                {
                    float cosine = (a.x * b.x + a.y * b.y) / (la * lb);
                    cosine = cosine < -1.0f ? -1.0f : cosine > 1.0f ? 1.0f : cosine;
                    angle = std::acos(cosine);
                    if (a.x * b.y - a.y * b.x < 0.0f)
                        angle = -angle;
                }
                pairValues[m] = value;
                pairVectors[m] = Vector2f(angle, (lb - la) * value);
            }
            else
            {
                const Vector2f d = b - a;
                pairVectors[m] = d;
                pairValues[m] = 1.0f / (d.x * d.x + d.y * d.y);
            }
        }

    float minX = 10000.0f, minY = 10000.0f, maxX = -10000.0f, maxY = -10000.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        minX = std::fmin(minX, positions[i].x);
        maxX = std::fmax(maxX, positions[i].x);
        minY = std::fmin(minY, positions[i].y);
        maxY = std::fmax(maxY, positions[i].y);
    }
    const float hx = (maxX - minX) * 0.5f;
    const float hy = (maxY - minY) * 0.5f;
    dynamic_array<Vector2f> coordinates(n, kMemTempAlloc);
    dynamic_array<int32_t> limiting(n, kMemTempAlloc);
    dynamic_array<uint8_t> flags(size_t(n) * n, kMemTempAlloc);
    for (int u = 0; u <= 100; ++u)
        for (int v = 0; v <= 100; ++v)
        {
            const float fu = float(u) * 0.01f;
            const float fv = float(v) * 0.01f;
            const float sx = (maxX + hx) * fu + (1.0f - fu) * (minX - hx);
            const float sy = (maxY + hy) * fv + (1.0f - fv) * (minY - hy);
            if (directional)
                ComputeFreeformDirectionalWeights(data, nullptr, limiting.data(), coordinates.data(), true, sx, sy);
            else
                ComputeFreeformCartesianWeights(data, nullptr, limiting.data(), coordinates.data(), true, sx, sy);
            for (uint32_t i = 0; i < n; ++i)
                if (limiting[i] >= 0)
                    flags[i * n + uint32_t(limiting[i])] = 1;
        }

    for (uint32_t i = 0; i < n; ++i)
    {
        MotionNeighborList& list = data.m_ChildNeighborListArray[i];
        uint32_t count = 0;
        for (uint32_t j = 0; j < n; ++j)
            count += flags[i * n + j];
        list.m_Count = 0;
        list.m_NeighborArray.Set(nullptr);
        if (count == 0)
            continue;
        uint32_t* neighbours = static_cast<uint32_t*>(allocator.Allocate(sizeof(uint32_t) * count, 4));
        if (neighbours == nullptr)
            return false;
        uint32_t k = 0;
        for (uint32_t j = 0; j < n; ++j)
            if (flags[i * n + j] != 0)
                neighbours[k++] = j;
        list.m_NeighborArray.Set(neighbours);
        list.m_Count = count;
    }
    return true;
}

uint32_t BlendTreeMaxActiveLeaves(const BlendTreeConstant& tree)
{
    if (tree.m_NodeCount == 0)
        return 0;
    // Bottom-up over the node order (children come after their node), so that a
    // child shared by several nodes is counted once per use without re-walking it.
    dynamic_array<uint32_t> counts(tree.m_NodeCount, kMemTempAlloc);
    for (uint32_t j = tree.m_NodeCount; j-- > 0;)
    {
        const BlendTreeNodeConstant& node = *tree.GetNode(j);
        const uint32_t leaf = node.IsLeaf() ? 1 : 0;
        uint32_t count = leaf;
        if (node.m_BlendType == kBlend1D)
        {
            uint32_t previous = 0;
            for (uint32_t k = 0; k < node.m_ChildCount; ++k)
            {
                const uint32_t current = counts[node.m_ChildIndices[k]];
                if (previous + current > count)
                    count = previous + current;
                previous = current;
            }
        }
        else
            for (uint32_t k = 0; k < node.m_ChildCount; ++k)
                count += counts[node.m_ChildIndices[k]];
        counts[j] = count;
    }
    return counts[0];
}

void BlendTreeCollectEventIDs(const BlendTreeConstant& tree, dynamic_array<int32_t>& ids)
{
    if (tree.m_NodeCount == 0)
        return;
    // Depth first in child order; a node reached again adds nothing new, so each is
    // walked once.
    dynamic_array<uint32_t> stack(kMemTempAlloc);
    dynamic_array<uint8_t> visited(tree.m_NodeCount, kMemTempAlloc);
    stack.push_back(0);
    while (!stack.empty())
    {
        const uint32_t index = stack.back();
        stack.pop_back();
        if (visited[index] != 0)
            continue;
        visited[index] = 1;
        const BlendTreeNodeConstant& node = *tree.GetNode(index);
        if (node.m_BlendType == kBlendDirect)
        {
            const BlendDirectDataConstant* data = node.m_BlendDirectData.Get();
            for (uint32_t k = 0; data != nullptr && k < data->m_ChildBlendEventIDCount; ++k)
                AddEventID(ids, data->m_ChildBlendEventIDArray[k]);
            continue;
        }
        AddEventID(ids, node.m_BlendEventID);
        if (node.m_BlendType != kBlend1D)
            AddEventID(ids, node.m_BlendEventYID);
        for (uint32_t k = node.m_ChildCount; k-- > 0;)
            stack.push_back(node.m_ChildIndices[k]);
    }
}

bool IsBlendTreeValid(const BlendTreeConstant& tree)
{
    if (tree.m_NodeCount != 0 && tree.m_NodeArray.IsNull())
        return false;
    for (uint32_t i = 0; i < tree.m_NodeCount; ++i)
        if (!IsNodeValid(tree, i))
            return false;
    return true;
}
