#pragma once

// Skeletons (node hierarchy, node ids, muscle axes) and skeleton poses (one xform per
// node) as blobs, with their stored forms in every back end.

#include "Modules/animation/runtime/blob/BlobTransfer.h"

#include <cstdint>

struct Node
{
    static const char* GetTypeString() { return "Node"; }
    static constexpr size_t kMinimumSerializedSize = 8;
    int32_t m_ParentId = -1;
    int32_t m_AxesId = -1;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ParentId, "m_ParentId");
        transfer.Transfer(m_AxesId, "m_AxesId");
    }
};

// The default minimum above the maximum turns normalisation off.
struct Limit
{
    static const char* GetTypeString() { return "Limit"; }
    float3 m_Min = {1.0f, 1.0f, 1.0f, 1.0f};
    float3 m_Max = {-1.0f, -1.0f, -1.0f, -1.0f};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Min, "m_Min", kBlobVectorMetaFlag);
        transfer.Transfer(m_Max, "m_Max", kBlobVectorMetaFlag);
    }
};

struct Axes
{
    static const char* GetTypeString() { return "Axes"; }
    static constexpr size_t kMinimumSerializedSize = 76;
    float4 m_PreQ = {0.0f, 0.0f, 0.0f, 1.0f};
    float4 m_PostQ = {0.0f, 0.0f, 0.0f, 1.0f};
    float3 m_Sgn = {1.0f, 1.0f, 1.0f, 1.0f};
    Limit m_Limit;
    float m_Length = 1.0f;
    uint32_t m_Type = 3;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_PreQ, "m_PreQ", kBlobVectorMetaFlag);
        transfer.Transfer(m_PostQ, "m_PostQ", kBlobVectorMetaFlag);
        transfer.Transfer(m_Sgn, "m_Sgn", kBlobVectorMetaFlag);
        transfer.Transfer(m_Limit, "m_Limit");
        transfer.Transfer(m_Length, "m_Length");
        transfer.Transfer(m_Type, "m_Type");
    }
};

struct Skeleton
{
    static const char* GetTypeString() { return "Skeleton"; }
    // The count of both m_Node and m_ID.
    uint32_t m_Count = 0;
    OffsetPtr<Node> m_Node;
    OffsetPtr<uint32_t> m_ID;
    uint32_t m_AxesCount = 0;
    OffsetPtr<Axes> m_AxesArray;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SkeletonPose
{
    static const char* GetTypeString() { return "SkeletonPose"; }
    uint32_t m_Count = 0;
    OffsetPtr<xform> m_X;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_Count, m_X, "m_X", transfer);
    }
};

static_assert(sizeof(Skeleton) == 40 && sizeof(Axes) == 96 && sizeof(Node) == 8 && sizeof(SkeletonPose) == 16, "blob layouts");

// Whether every index of the skeleton stays inside it: node and id arrays of m_Count
// entries, parents below their node (node 0 the root, -1), axes ids below m_AxesCount.
bool IsSkeletonValid(const Skeleton& skeleton);

template<class TransferFunction>
void Skeleton::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsReading())
    {
        // The node and id arrays share m_Count: a stored pair of different lengths,
        // or indices outside the skeleton, reject the skeleton (it is left empty and
        // the read is reported corrupt).
        uint32_t nodeCount = m_Count;
        TransferBlobArray(nodeCount, m_Node, "m_Node", transfer);
        TransferBlobArray(m_Count, m_ID, "m_ID", transfer);
        TransferBlobArray(m_AxesCount, m_AxesArray, "m_AxesArray", transfer);
        const bool nodesMatch = nodeCount == m_Count && m_Node.IsNull() == m_ID.IsNull();
        if (!nodesMatch || !IsSkeletonValid(*this))
        {
            m_Count = 0;
            m_Node.Set(nullptr);
            m_ID.Set(nullptr);
            m_AxesCount = 0;
            m_AxesArray.Set(nullptr);
            BlobTransferDetail::FailRead(transfer);
        }
    }
    else
    {
        TransferBlobArray(m_Count, m_Node, "m_Node", transfer);
        TransferBlobArray(m_Count, m_ID, "m_ID", transfer, false);
        TransferBlobArray(m_AxesCount, m_AxesArray, "m_AxesArray", transfer);
    }
}
