#pragma once

#include "Runtime/GfxDevice/GfxCountedRecord.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

// The skin arrays of a mesh: 16-byte aligned, since skinning reads their matrices and
// weights four floats at a time.
constexpr size_t kSkinArrayAlignment = 16;
typedef dynamic_array<Matrix4x4f, kSkinArrayAlignment> BindposeArray;
typedef dynamic_array<BoneWeights4, kSkinArrayAlignment> BoneWeights4Array;
typedef dynamic_array<BoneWeights2, kSkinArrayAlignment> BoneWeights2Array;

// The CPU geometry of one mesh, shared by reference with render nodes, skinning jobs
// and the device. A referenced record is never written again: writers copy it first
// (Mesh::MakeMeshDataUnique). Whoever drops the last reference frees it, on any thread.
struct SharedMeshData final : GfxCountedRecord
{
    // Count 1, empty vertex data owned under label, one empty submesh. The record
    // itself is allocated under recordLabel (by default label): a mesh passes the
    // memory manager's cross-thread form of its label, since any thread may drop
    // the last reference.
    static SharedMeshData* Create(MemoryLabel label, MemoryLabel recordLabel = -1);
    // A full copy with count 1 (vertex channels cloned, arrays copied).
    static SharedMeshData* Clone(const SharedMeshData& source);

    void AddRef() const override { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // count references at once (count >= 0), each dropped by its own Release.
    void AddRefs(int32_t count) const { m_RefCount.fetch_add(count, std::memory_order_relaxed); }
    // Frees the record at count 0.
    void Release() const override;
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    uint32_t GetIndexSize() const { return m_IndexFormat == kMeshIndexFormat32 ? 4 : 2; }
    // True when, for each of colour and texture coordinates 0-3 in the mask, this mesh's
    // format and dimension equal formats[channel].
    bool ChannelFormatsMatch(uint32_t channels, const VertexFormatPair* formats) const;

    MemoryLabel m_MemLabel;
    mutable std::atomic<int32_t> m_RefCount{1};
    VertexData m_VertexData;
    dynamic_array<uint8_t> m_IndexBuffer{kMemVertexData};
    dynamic_array<SubMesh> m_SubMeshes;
    BindposeArray m_Bindposes{kMemVertexData};
    BoneWeights4Array m_BoneWeights{kMemVertexData};
    // Caches derived from the bone weights.
    BoneWeights2Array m_BoneWeights2{kMemVertexData};
    dynamic_array<int32_t> m_BoneIndices1{kMemVertexData};
    int32_t m_IndexFormat = kMeshIndexFormat16;

private:
    SharedMeshData(MemoryLabel recordLabel, MemoryLabel ownerLabel);
    ~SharedMeshData();
};
