#pragma once

#include "Runtime/math/AABB.h"

#include <cstdint>

class Object;

// Primitive kinds of a submesh, stored as these values.
enum MeshTopology : int32_t
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
    kPrimitiveLineStrip = 4,
    kPrimitivePoints = 5,
};

enum MeshIndexFormat : int32_t
{
    kMeshIndexFormat16 = 0,
    kMeshIndexFormat32 = 1,
};

// A submesh's stored bounds: an "AABB" whose two vectors are math nodes of the type
// tree (meta flag 0x200000, which their x, y and z inherit).
struct SubMeshStoredBounds
{
    AABB& box;

    static const char* GetTypeString() { return "AABB"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        constexpr uint32_t kMathNodeFlags = 0x200000;
        transfer.Transfer(box.m_Center, "m_Center", kMathNodeFlags);
        transfer.Transfer(box.m_Extent, "m_Extent", kMathNodeFlags);
    }
};

// One submesh: a range of the mesh's index buffer with its bounds.
struct SubMesh
{
    // Where a quads or strip submesh's triangle-list copy lies in the GPU index buffer
    // (not stored).
    uint32_t triangleListFirstByte = 0;
    uint32_t triangleListIndexCount = 0;
    AABB localAABB;
    uint32_t firstByte = 0;
    uint32_t indexCount = 0;
    int32_t topology = kPrimitiveTriangles;
    uint32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;

    // Stored form, version 2; version 1 stored "isTriStrip" instead of the topology.
    static const char* GetTypeString() { return "SubMesh"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(firstByte, "firstByte");
        transfer.Transfer(indexCount, "indexCount");
        transfer.Transfer(topology, "topology");
        transfer.Transfer(baseVertex, "baseVertex");
        transfer.Transfer(firstVertex, "firstVertex");
        transfer.Transfer(vertexCount, "vertexCount");
        SubMeshStoredBounds bounds{localAABB};
        transfer.Transfer(bounds, "localAABB");
        if constexpr (TransferFunction::IsSafeReading())
        {
            if (transfer.IsVersionAtMost(1))
            {
                // Without a stored "isTriStrip" the topology read so far says the same:
                // a strip when non-zero, else a list.
                uint32_t isTriStrip = uint32_t(topology);
                transfer.Transfer(isTriStrip, "isTriStrip");
                topology = isTriStrip != 0 ? 1 : 0;
            }
        }
    }
};

struct BoneWeights4
{
    float weight[4] = {};
    int32_t boneIndex[4] = {};

    static const char* GetTypeString() { return "BoneWeights4"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(weight[0], "weight[0]");
        transfer.Transfer(weight[1], "weight[1]");
        transfer.Transfer(weight[2], "weight[2]");
        transfer.Transfer(weight[3], "weight[3]");
        transfer.Transfer(boneIndex[0], "boneIndex[0]");
        transfer.Transfer(boneIndex[1], "boneIndex[1]");
        transfer.Transfer(boneIndex[2], "boneIndex[2]");
        transfer.Transfer(boneIndex[3], "boneIndex[3]");
    }
};

struct BoneWeights2
{
    float weight[2] = {};
    int32_t boneIndex[2] = {};
};

// A link of a mesh's user or callback list; it lives inside the user, who links it
// when it starts using a mesh and unlinks it when it stops. Main thread only.
struct MeshUserNode
{
    MeshUserNode* previous = nullptr;
    MeshUserNode* next = nullptr;
    void* owner = nullptr;

    bool IsLinked() const { return next != nullptr; }
    void Unlink()
    {
        if (next == nullptr)
            return;
        previous->next = next;
        next->previous = previous;
        previous = nullptr;
        next = nullptr;
    }
};

// An intermediate renderer's view of a mesh it draws.
class MeshCallbacks
{
public:
    virtual ~MeshCallbacks() = default;
    // The mesh is being destroyed: drop what is held of it; do not unlink the node.
    virtual void OnMeshDeleted() = 0;
    // The mesh's bounds or a submesh's bounds changed.
    virtual void OnMeshBoundsChanged() = 0;
};
