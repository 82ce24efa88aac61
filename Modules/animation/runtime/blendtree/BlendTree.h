#pragma once

// Blend trees as blobs: a tree of nodes whose leaves are clips and whose inner nodes
// blend their children by one or two float parameters (thresholds, or positions in a
// plane in three variants) or by one parameter per child (direct). Node 0 is the root;
// a node's children have larger indices than the node itself.

#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <type_traits>

enum BlendTreeType : uint32_t
{
    kBlend1D = 0,
    kBlend2DSimpleDirectional = 1,
    kBlend2DFreeformDirectional = 2,
    kBlend2DFreeformCartesian = 3,
    kBlendDirect = 4,
};

constexpr uint32_t kNoBlendParameter = 0xFFFFFFFF;
constexpr uint32_t kNoClip = 0xFFFFFFFF;

struct Blend1dDataConstant
{
    static const char* GetTypeString() { return "Blend1dDataConstant"; }
    // One per child, ascending.
    uint32_t m_ChildThresholdCount = 0;
    OffsetPtr<float> m_ChildThresholdArray;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_ChildThresholdCount, m_ChildThresholdArray, "m_ChildThresholdArray", transfer);
    }
};

struct MotionNeighborList
{
    static const char* GetTypeString() { return "MotionNeighborList"; }
    static constexpr size_t kMinimumSerializedSize = 4;
    // The children that limit a child's weight somewhere, ascending.
    uint32_t m_Count = 0;
    OffsetPtr<uint32_t> m_NeighborArray;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_Count, m_NeighborArray, "m_NeighborArray", transfer);
    }
};

// The pair arrays hold n x n elements, element i + j * n for the pair (i, j).
struct Blend2dDataConstant
{
    static const char* GetTypeString() { return "Blend2dDataConstant"; }
    uint32_t m_ChildPositionCount = 0;
    OffsetPtr<Vector2f> m_ChildPositionArray;
    // Freeform directional only: the length of each position.
    uint32_t m_ChildMagnitudeCount = 0;
    OffsetPtr<float> m_ChildMagnitudeArray;
    // Freeform types only.
    uint32_t m_ChildPairVectorCount = 0;
    OffsetPtr<Vector2f> m_ChildPairVectorArray;
    uint32_t m_ChildPairAvgMagInvCount = 0;
    OffsetPtr<float> m_ChildPairAvgMagInvArray;
    uint32_t m_ChildNeighborListCount = 0;
    OffsetPtr<MotionNeighborList> m_ChildNeighborListArray;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_ChildPositionCount, m_ChildPositionArray, "m_ChildPositionArray", transfer);
        TransferBlobArray(m_ChildMagnitudeCount, m_ChildMagnitudeArray, "m_ChildMagnitudeArray", transfer);
        TransferBlobArray(m_ChildPairVectorCount, m_ChildPairVectorArray, "m_ChildPairVectorArray", transfer);
        TransferBlobArray(m_ChildPairAvgMagInvCount, m_ChildPairAvgMagInvArray, "m_ChildPairAvgMagInvArray", transfer);
        TransferBlobArray(m_ChildNeighborListCount, m_ChildNeighborListArray, "m_ChildNeighborListArray", transfer);
    }
};

struct BlendDirectDataConstant
{
    static const char* GetTypeString() { return "BlendDirectDataConstant"; }
    // One parameter id per child, kNoBlendParameter for none.
    uint32_t m_ChildBlendEventIDCount = 0;
    OffsetPtr<uint32_t> m_ChildBlendEventIDArray;
    bool m_NormalizedBlendValues = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_ChildBlendEventIDCount, m_ChildBlendEventIDArray, "m_ChildBlendEventIDArray", transfer);
        transfer.Transfer(m_NormalizedBlendValues, "m_NormalizedBlendValues");
        AlignBlobStream(transfer);
    }
};

struct BlendTreeNodeConstant
{
    static const char* GetTypeString() { return "BlendTreeNodeConstant"; }
    // 2: the current layout; 1 kept the thresholds in the node itself.
    static constexpr int16_t kVersion = 2;
    uint32_t m_BlendType = kBlend1D;
    uint32_t m_BlendEventID = kNoBlendParameter;
    uint32_t m_BlendEventYID = kNoBlendParameter;
    uint32_t m_ChildCount = 0;
    OffsetPtr<uint32_t> m_ChildIndices;
    OffsetPtr<Blend1dDataConstant> m_Blend1dData;
    OffsetPtr<Blend2dDataConstant> m_Blend2dData;
    OffsetPtr<BlendDirectDataConstant> m_BlendDirectData;
    // The clip's index in the controller's clip list for a leaf; kNoClip for a node
    // that blends.
    uint32_t m_ClipID = kNoClip;
    // A leaf's time factor: its clip counts as length x m_Duration and plays at speed
    // 1 / m_Duration (1 when 0).
    float m_Duration = 0.0f;
    float m_CycleOffset = 0.0f;
    bool m_Mirror = false;

    bool IsLeaf() const { return m_ClipID != kNoClip; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        SetBlobVersion(transfer, kVersion);
        transfer.Transfer(m_BlendType, "m_BlendType");
        transfer.Transfer(m_BlendEventID, "m_BlendEventID");
        transfer.Transfer(m_BlendEventYID, "m_BlendEventYID");
        TransferBlobArray(m_ChildCount, m_ChildIndices, "m_ChildIndices", transfer);
        transfer.Transfer(m_Blend1dData, "m_Blend1dData");
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            if (transfer.IsVersionAtMost(1))
                TransferVersion1Thresholds(transfer);
        transfer.Transfer(m_Blend2dData, "m_Blend2dData");
        transfer.Transfer(m_BlendDirectData, "m_BlendDirectData");
        transfer.Transfer(m_ClipID, "m_ClipID");
        transfer.Transfer(m_Duration, "m_Duration");
        transfer.Transfer(m_CycleOffset, "m_CycleOffset");
        transfer.Transfer(m_Mirror, "m_Mirror");
        AlignBlobStream(transfer);
    }

private:
    // The node's own threshold array of version 1 data, read into a new 1D record.
    void TransferVersion1Thresholds(TypeTreeReadTransfer& transfer)
    {
        Blend1dDataConstant* data = m_Blend1dData.Get();
        if (data == nullptr)
        {
            data = BlobTransferDetail::AllocateDefault<Blend1dDataConstant>(BlobTransferDetail::AllocatorOf(transfer));
            if (data == nullptr)
            {
                BlobTransferDetail::FailRead(transfer);
                return;
            }
            m_Blend1dData.Set(data);
        }
        TransferBlobArray(data->m_ChildThresholdCount, data->m_ChildThresholdArray, "m_ChildThresholdArray", transfer);
    }
};

struct BlendTreeConstant
{
    static const char* GetTypeString() { return "BlendTreeConstant"; }
    uint32_t m_NodeCount = 0;
    OffsetPtr<OffsetPtr<BlendTreeNodeConstant>> m_NodeArray;

    const BlendTreeNodeConstant* GetNode(uint32_t index) const { return m_NodeArray[index].Get(); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

static_assert(sizeof(BlendTreeConstant) == 16 && sizeof(BlendTreeNodeConstant) == 64 && sizeof(Blend1dDataConstant) == 16 &&
        sizeof(Blend2dDataConstant) == 80 && sizeof(MotionNeighborList) == 16 && sizeof(BlendDirectDataConstant) == 24,
    "blend tree blob layouts");

// Creation copies the arrays it is given and returns null, having freed what it took,
// when the allocator runs dry.
BlendTreeNodeConstant* CreateBlendTreeNode1D(uint32_t parameterID, uint32_t childCount, const uint32_t* childIndices, const float* thresholds,
    RuntimeAllocator& allocator);
// Types 2 and 3 get their freeform arrays filled by PrecomputeBlend2dData.
BlendTreeNodeConstant* CreateBlendTreeNode2D(uint32_t parameterX, uint32_t parameterY, uint32_t blendType, uint32_t childCount, const uint32_t* childIndices,
    const Vector2f* positions, RuntimeAllocator& allocator);
BlendTreeNodeConstant* CreateBlendTreeNodeDirect(uint32_t childCount, const uint32_t* childIndices, const uint32_t* parameterIDs, bool normalize,
    RuntimeAllocator& allocator);
BlendTreeNodeConstant* CreateBlendTreeLeafNode(uint32_t clipID, bool mirror, RuntimeAllocator& allocator, float duration, float cycleOffset);
// The tree points to the given nodes (a null node stays a null entry).
BlendTreeConstant* CreateBlendTreeConstant(BlendTreeNodeConstant* const* nodes, uint32_t nodeCount, RuntimeAllocator& allocator);
BlendTreeConstant* CreateSingleClipBlendTree(uint32_t clipID, RuntimeAllocator& allocator);
void DestroyBlendTreeNode(BlendTreeNodeConstant* node, RuntimeAllocator& allocator);
void DestroyBlendTreeConstant(BlendTreeConstant* tree, RuntimeAllocator& allocator);

// Fills magnitudes, pair vectors, pair values and neighbour lists of a freeform node
// (type 2 or 3) whose positions are set and whose arrays are allocated. False when
// the allocator refuses a neighbour list.
bool PrecomputeBlend2dData(uint32_t blendType, Blend2dDataConstant& data, RuntimeAllocator& allocator);

// The most leaves that can carry weight at once; 0 for a tree without nodes.
uint32_t BlendTreeMaxActiveLeaves(const BlendTreeConstant& tree);
// Appends the parameter ids the tree's nodes read, each once (below a direct node
// only its own children's ids).
void BlendTreeCollectEventIDs(const BlendTreeConstant& tree, dynamic_array<int32_t>& ids);

// Whether evaluation stays inside the tree: every node present, children after their
// node and inside the tree (no more than there are nodes), and each blending node's
// data, when it has its record, sized for its children (thresholds, positions, pair
// tables of n x n, one neighbour list per child with entries below n, one parameter
// id per child). A node without its record is valid; evaluation silences it.
bool IsBlendTreeValid(const BlendTreeConstant& tree);

template<class TransferFunction>
void BlendTreeConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(m_NodeCount, m_NodeArray, "m_NodeArray", transfer);
    if constexpr (TransferFunction::IsReading())
    {
        // Evaluation trusts the tree's indices every frame: a tree that fails the
        // check is left without nodes and the read reported corrupt.
        const bool readFailed = transfer.GetCachedReader().IsOutOfBounds();
        if (readFailed || !IsBlendTreeValid(*this))
        {
            m_NodeCount = 0;
            m_NodeArray.Set(nullptr);
            if (!readFailed)
                BlobTransferDetail::FailRead(transfer);
        }
    }
}
