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
};

struct BoneWeights4
{
    float weight[4] = {};
    int32_t boneIndex[4] = {};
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
