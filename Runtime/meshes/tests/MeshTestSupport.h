#pragma once

// Shared pieces of the mesh tests: a log capture and small vertex-data builders. The
// engine is started once for the binary by the object tests' support.

#include "Runtime/meshes/VertexData.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/threads/Log.h"

#include <string>
#include <vector>

// The object tests' log capture.
using MeshLogCapture = LogCapture;

// Formats for every channel: the defaults with the given overrides.
struct TestFormats
{
    VertexFormatPair formats[kShaderChannelCount];
    TestFormats();
    TestFormats& Set(int channel, uint8_t format, uint8_t dimension);
};

// Resizes a fresh record to the channels, all in stream 0 unless masks are given.
void MakeVertexData(VertexData& data, uint32_t vertexCount, uint32_t channels, const TestFormats& formats,
    const uint32_t* streamMasks = nullptr);

#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/Component.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

#include <atomic>

// A component that uses meshes and records the mesh messages it receives.
class TestMeshUser : public Component
{
public:
    static TypeRecord s_TypeRecord;
    TestMeshUser(MemoryLabel label, CreationMode mode) : Component(label, mode) { node.owner = this; }
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    MeshUserNode node;
    std::vector<std::string> received;
    // Unlinks its own node when it receives "OnDidModifyMesh".
    bool unlinkOnModify = false;
    // Whether the node was still linked when "OnDidModifyMeshDelete" arrived.
    bool linkedAtDelete = false;
    // A shared record of the received order, across users.
    std::vector<std::string>* journal = nullptr;
};

// A physics module that counts its cook and release calls.
class CountingPhysicsModule : public PhysicsModuleInterface
{
public:
    ManagedObjectPtr ConvertCollisionToManaged(void*) override { return ManagedObjectPtr(); }
    void* CookCollisionMesh(Mesh*, int32_t kind, int32_t, const Matrix4x4f&, int32_t, int32_t) override
    {
        ++cooks[kind];
        return reinterpret_cast<void*>(uintptr_t(0x1000 + kind * 16));
    }
    void ReleaseTriangleMesh(void*) override { ++releasedTriangle; }
    void ReleaseConvexMesh(void*) override { ++releasedConvex; }
    // Cooked data handed over by a mesh read: its bytes, [0] triangles, [1] convex.
    void* CreateCollisionMeshFromBakedData(bool convex, const uint8_t* data, size_t size) override
    {
        baked[convex ? 1 : 0].assign(data, data + size);
        return reinterpret_cast<void*>(uintptr_t(0x2000 + (convex ? 16 : 0)));
    }
    int cooks[2] = {};
    std::vector<uint8_t> baked[2];
    int releasedTriangle = 0;
    int releasedConvex = 0;
};

// Produces a registered object of a class.
template<typename T>
T* NewMeshTestObject()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}
