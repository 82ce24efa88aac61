#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/meshes/BlendShapeData.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <string>

class GfxBuffer;
struct ColorRGBA32;
struct ColorRGBA;
struct Vector2f;
struct Vector4f;
class MeshGPUBuffers;
struct DrawBuffersRange;
struct MeshBuffers;
class MessageDescriptor;

// Sent to every user of a mesh, with the mesh as data.
extern MessageDescriptor kOnDidModifyMesh;
extern MessageDescriptor kOnDidModifyMeshBounds;
extern MessageDescriptor kOnDidModifyMeshDelete;

// Cooked physics meshes of a mesh; the handles belong to the physics module.
struct MeshCollisionData
{
    void* reserved[2] = {};
    void* convexMesh = nullptr;
    void* triangleMesh = nullptr;
    uint8_t changed = 0;

    void MarkChanged()
    {
        if (convexMesh != nullptr || triangleMesh != nullptr)
            changed = 1;
    }
    void Release();
    // Hands cooked data read from a file to the physics module, for the handles that
    // are still empty.
    void AdoptBakedData(const uint8_t* convexData, size_t convexSize, const uint8_t* triangleData, size_t triangleSize);
    void OnAwake() {}
};

// Appends the triangle-list copies of the quad and strip submeshes to copy (which
// starts as a byte copy of the index buffer), in the buffer's own index width (2 or 4
// bytes), and records where each lies in the submesh's triangle-list range.
void TriangulateSubMeshesForGPU(dynamic_array<SubMesh>& submeshes, dynamic_array<uint8_t>& copy, uint32_t indexSize);

// The geometry asset: vertex channels in streams, submeshes over one index buffer,
// bounds, bind poses, bone weights and blend shapes. All CPU geometry lives in one
// reference-counted SharedMeshData and the device buffers in one MeshGPUBuffers;
// render nodes, jobs and the device hold references instead of copies, and every
// writer makes the record private first. Users (components) link a MeshUserNode into
// the mesh and receive "OnDidModifyMesh", "OnDidModifyMeshBounds" and
// "OnDidModifyMeshDelete". Everything but the reference counts is main-thread only.
class Mesh : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;

    enum ChangeFlags : uint8_t
    {
        kVerticesChanged = 1,
        kIndicesChanged = 2,
        kDynamic = 4,
        kSecondBufferHint = 8,
    };

    Mesh(MemoryLabel label, CreationMode mode);
    ~Mesh() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void AwakeOnLoadThread() override;
    bool SkipInDependencyScan() const override { return true; }

    // The stored form (version 8). A read leaves the CPU data filled and the GPU side
    // untouched; bad stored data is repaired (channels past the tables dropped, indices
    // past the vertices empty the submeshes, blend shape frames outside the vertices
    // dropped), each with an error.
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Sharing. The holder releases with SharedMeshData::Release / MeshGPUBuffers::Release.
    SharedMeshData* AcquireSharedMeshData();
    MeshGPUBuffers* AcquireGPUBuffers();
    void MakeMeshDataUnique();
    void UnshareMeshData();
    void UnshareGPUBuffersIfShared();
    void UnshareGPUBuffers();
    const SharedMeshData& GetSharedMeshData() const { return *m_SharedData; }
    SharedMeshData& GetWritableSharedMeshData()
    {
        MakeMeshDataUnique();
        return *m_SharedData;
    }
    MeshGPUBuffers& GetGPUBuffers() { return *m_GPUBuffers; }

    int GetSubMeshCount() const { return int(m_SharedData->m_SubMeshes.size()); }
    const SubMesh& GetSubMesh(int index) const { return m_SharedData->m_SubMeshes[index]; }
    int GetIndexFormat() const { return m_SharedData->m_IndexFormat; }
    const uint8_t* GetSubMeshIndexData(int submesh) const;
    uint32_t GetVertexCount() const { return m_SharedData->m_VertexData.GetVertexCount(); }
    const VertexData& GetVertexData() const { return m_SharedData->m_VertexData; }
    uint32_t GetAvailableChannels() const { return m_SharedData->m_VertexData.GetChannelMask(); }

    // Resizes the vertex data to count vertices with the channel set, new channels in
    // their default formats; channels outside the set are removed.
    void ResizeVertices(uint32_t vertexCount, uint32_t channels);
    void ResizeVerticesWithFormats(uint32_t vertexCount, uint32_t channels, uint32_t forced, const VertexFormatPair* formats);
    void ResizeVerticesWithLayout(uint32_t vertexCount, uint32_t channels, uint32_t forced, const uint32_t* streamMasks,
        const VertexFormatPair* formats);
    // Layout changes without change recording (their callers record).
    void AddChannel(int channel);
    void AddChannelWithFormat(int channel, uint8_t format, uint8_t dimension);
    void RemoveChannel(int channel);

    // Copies count positions in, resizing the vertex data to count vertices first; a
    // count too small for the indices logs and changes nothing.
    void SetVertices(const Vector3f* positions, uint32_t count);
    // Channel setters: no values remove the channel; a count other than the vertex
    // count logs "Mesh.<channel> is out of bounds..." and changes nothing.
    void SetNormals(const Vector3f* values, uint32_t count);
    void SetColors32(const ColorRGBA32* values, uint32_t count);
    void SetColors(const ColorRGBA* values, uint32_t count);
    // Sets above 3 and dimensions outside 1 to 4 are ignored.
    void SetUVs(int set, const float* values, int dimension, uint32_t count);
    void SetUV2D(int set, const Vector2f* values, uint32_t count);
    void SetTangents(const Vector4f* values, uint32_t count);
    // Getters fill exactly GetVertexCount elements, converting from the stored format.
    void GetVertices(Vector3f* out) const;
    void GetNormals(Vector3f* out) const;
    void GetColors32(ColorRGBA32* out) const;
    void GetColors(ColorRGBA* out) const;
    void GetUVs(int set, float* out, int dimension) const;
    void GetTangents(Vector4f* out) const;
    // Raw stream copies, checked against the stream's stride and the vertex count.
    void SetVertexData(const void* source, size_t elementSize, size_t count, size_t destOffset, int stream);
    bool GetVertexData(void* destination, size_t elementSize, size_t count, int stream) const;
    // Triangle queries: quads and strips as triangle lists (lines and points refused).
    enum AppendTrianglesStatus
    {
        kAppendBadSubMesh,
        kAppendLinesOrPoints,
        kAppendDone,
    };
    AppendTrianglesStatus AppendSubMeshTriangles(dynamic_array<uint32_t>& list, int submesh, bool applyBaseVertex) const;
    void GetTriangles(dynamic_array<uint32_t>& list, int submesh, bool applyBaseVertex) const;
    void GetAllTriangles(dynamic_array<uint32_t>& list) const;
    // The submesh's raw indices whatever its topology.
    void GetIndices(dynamic_array<uint32_t>& list, int submesh, bool applyBaseVertex) const;
    // The summed area of every submesh's triangles (quads and strips as triangles, lines
    // and points adding nothing), its positions moved by the transform first.
    float CalculateSurfaceArea(const Matrix4x4f& transform) const;
    // Area-weighted vertex normals from every submesh's triangles.
    void RecalculateNormals();
    // Tangents from normals and texture coordinates 0, or (1, 0, 0, 1) without them.
    void RecalculateTangents();

    // This mesh becomes the source under the matrix (normals by its inverse transpose,
    // tangents by its 3x3 part); the bounds are the source's, untransformed.
    void CopyTransformed(const Mesh& source, const Matrix4x4f& matrix);

    // Script helpers: "Not allowed to access ..." and the buffer-index check (an empty
    // string when the index is valid; the text the caller raises otherwise).
    void PrintErrorCantAccessChannel(int channel) const;
    bool HasChannel(int channel) const { return channel >= 0 && channel < kShaderChannelCount && GetVertexData().HasChannel(channel); }
    static std::string CheckBufferIndex(int index, int count);

    // Indices and submeshes. Flags of SetTriangles (they combine).
    enum SetTrianglesFlags : uint32_t
    {
        kSource16Bit = 1,
        kMarkCollisionChanged = 4,
        kSizeOnly = 8,
        kWholeMesh = 16,
        kDontRecalculateBounds = 32,
        kDontCheckRange = 64,
    };
    // Writes indices into submesh s; false (after logging, mesh unchanged) on bad input.
    // Indices that do not fit 16 bits widen a 16-bit mesh to 32-bit indices first.
    bool SetTriangles(const void* source, uint32_t count, int submesh, int topology, uint32_t flags, uint32_t baseVertex);
    void SetSubMeshIndexData(int submesh, uint32_t count, const void* source, int topology, uint32_t flags);
    void UpdateSubMeshVertexRange(int submesh);
    void SetSubMeshCount(uint32_t count, bool recalculateBounds);
    // Empties the indices and leaves one empty submesh when the format changes.
    void SetIndexFormat(int format);
    // Converts 16-bit indices to 32-bit in place, submeshes kept.
    void WidenIndexFormat();
    void ByteSwapIndices();
    bool ValidateIndicesAgainstVertexCount(uint32_t vertexCount) const;
    // Logs and empties every submesh (vertices kept) when the indices reach past the vertices.
    bool ValidateIndicesOrClearSubMeshes();
    uint32_t GetTotalIndexCount() const;
    bool GetTriangle(uint32_t triangle, uint32_t* outIndices) const;
    uint32_t GetPrimitiveCount() const;
    uint32_t GetTriangleCount() const;
    uint32_t GetTopologyMask() const;
    bool HasTopology(int topology) const { return (GetTopologyMask() & (1u << topology)) != 0; }
    bool IsSmallSixteenBitMesh() const;
    int FindTexCoordChannel(int requested) const;
    // Index count of a submesh clamped to the index buffer (a stored range may run past it).
    uint32_t GetClampedIndexCount(int submesh) const;
    // Index i of a submesh (raw, without base vertex).
    uint32_t GetSubMeshIndex(int submesh, uint32_t i) const;

    // Skin data. The derived caches are filled in the mesh's own record (made private
    // first), never in one that render nodes or jobs hold.
    void SetBindposes(const Matrix4x4f* matrices, uint32_t count);
    // False, after logging, when count is neither 0 nor the vertex count.
    bool SetBoneWeights(const BoneWeights4* weights, uint32_t count);
    // bonesPerVertex 4, 2 or 1; null otherwise or without weights.
    const void* GetBoneWeights(int bonesPerVertex);
    bool ValidateBoneIndices(int boneCount);
    const dynamic_array<MinMaxAABB>& GetCachedBonesBounds();
    void ClearSkinCaches();
    // Name hashes of the bones, one per bind pose, and of the root bone.
    dynamic_array<uint32_t>& GetBoneNameHashes() { return m_BoneNameHashes; }
    const dynamic_array<uint32_t>& GetBoneNameHashes() const { return m_BoneNameHashes; }
    uint32_t GetRootBoneNameHash() const { return m_RootBoneNameHash; }
    void SetRootBoneNameHash(uint32_t hash) { m_RootBoneNameHash = hash; }
    uint32_t GetBindposeCount() const { return uint32_t(m_SharedData->m_Bindposes.size()); }
    bool IsSkinned() const { return !m_SharedData->m_BoneWeights.empty(); }
    // Stream masks for a new layout: the fixed skinning split (0x83 / 0x7C) with bone
    // weights or blend shapes, otherwise the current layout with loose channels in stream 0.
    void GetStreamsLayout(uint32_t* outMasks) const;

    // Blend shapes (the script calls raise the returned message; null is success).
    BlendShapeData& GetBlendShapeData() { return m_Shapes; }
    const BlendShapeData& GetBlendShapeData() const { return m_Shapes; }
    const char* AddBlendShapeFrame(const char* name, float weight, const Vector3f* positions, const Vector3f* normals,
        const Vector3f* tangents, uint32_t count);
    void ClearBlendShapes();
    // Takes copies of the shape record's arrays (nothing when it is this mesh's own)
    // and tells the users, without a change flag.
    void SetBlendShapeData(const BlendShapeData& shapes);

    // Bounds.
    void SetBounds(const AABB& bounds);
    void RecalculateBounds();
    void RecalculateBoundsInternal();
    void RecalculateSubMeshBounds(int submesh);
    void RecalculateSubMeshBoundsAndNotify(int submesh);

    // Change recording; each ends with "OnDidModifyMesh" to the users.
    void SetVerticesDirty(uint32_t channels);
    void SetIndicesDirty(uint32_t channels);
    void SetChannelsDirty(uint32_t channels, bool indicesChanged);
    // "OnDidModifyMeshBounds", then OnMeshBoundsChanged on every callback object.
    void NotifyBoundsChanged();
    void NotifyUsers(const MessageDescriptor& message);

    // Users and callbacks: the node's owner is the user (an Object) or the MeshCallbacks.
    void AddUser(MeshUserNode& node);
    void AddCallbacks(MeshUserNode& node);

    uint8_t GetChangeFlags() const { return m_ChangeFlags; }
    void ClearChangeFlags(uint8_t flags) { m_ChangeFlags = uint8_t(m_ChangeFlags & ~flags); }
    // Once set, the next upload recreates every buffer as dynamic; later uploads of the
    // same sizes rewrite them in place. Never cleared.
    void MarkDynamic();
    void SetKeepVertices(bool keep) { m_KeepVertices = keep; }
    void SetKeepIndices(bool keep) { m_KeepIndices = keep; }
    bool IsReadable() const { return m_IsReadable; }
    // True when an upload of a no-longer-readable mesh still keeps its CPU vertices.
    bool KeepsVertices() const { return m_KeepVertices; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    uint8_t GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(uint8_t compression) { m_MeshCompression = compression; }
    const AABB& GetLocalAABB() const { return m_LocalAABB; }
    uint32_t GetMeshID() const { return m_MeshID; }
    int32_t GetInstanceOwner() const { return m_InstanceOwner; }
    int32_t GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(int32_t flags) { m_MeshUsageFlags = flags; }
    dynamic_array<MinMaxAABB>& GetCachedBonesBoundsStorage() { return m_CachedBonesAABB; }

    // Collision meshes, cooked through the physics module when first asked for.
    void* GetCookedTriangleMesh();
    void* GetCookedConvexMesh();
    void PrebakeCollisionFromUsageFlags();
    MeshCollisionData& GetCollisionData() { return m_CollisionData; }

    // Deletes the device buffers (the GPU record made private first) and the skin buffers.
    void ReleaseGPUBuffers();

    // Upload. Uploads the pending changes and, for a mesh that is not readable and not
    // skinned, drops the CPU vertices and indices (unless kept). Without a device
    // nothing is uploaded and nothing dropped.
    void UploadMeshData(bool markNoLongerReadable);
    // Channels stored in a format the device cannot read at their dimension become
    // "Float" (a normal with 3 components), and the streams are laid out again by
    // GetStreamsLayout. Records no change.
    void ConvertUnsupportedVertexFormats();
    // What the upload reads of the vertex data.
    void GetVertexStreamsDescription(VertexStreamsDescription& out) const;
    // (Re)builds the device buffers of the changed parts; a mesh with non-finite bounds
    // is cleared instead, with an error, and gets no buffer.
    void CreateGPUMesh();
    // The draw buffers for the requested channels, uploading readable meshes lazily.
    bool GetMeshBuffers(MeshBuffers& buffers, uint32_t requestedChannels, Mesh* additionalStreams, bool streamsOnly);
    // Quads (strips, when the device draws them as triangles) from their triangle-list copy.
    DrawBuffersRange GetSubMeshDrawRange(int submesh, bool stripsAsTriangles) const;
    // The bone weights for the bones per vertex in a device buffer, made on first use.
    GfxBuffer* GetSkinBuffer(int bonesPerVertex);
    // Empties submeshes, indices, blend shapes and bone weights; the channel set and
    // streams stay with 0 vertices when the layout is kept.
    void Clear(bool keepVertexLayout);
    // Uploads again from the CPU copy when there is one (a mesh without one stays as it
    // is: reloading from its file is the stored-object manager's).
    void ReloadGPUData();

    // The mesh that belongs to owner (a component): mesh itself when it already does;
    // otherwise a copy of mesh named "<name> Instance" when mesh holds CPU vertices, or
    // mesh taken over in place (or, for null, a new mesh) named after the owner. The
    // mesh passed in keeps its users. Main thread.
    static Mesh* GetInstantiatedMesh(Mesh* mesh, Object& owner);

    // Made once at engine start and destroyed at shutdown by run-time callbacks.
    static void InitializeMeshIDGenerator();
    static void CleanupMeshIDGenerator();

private:
    void InvalidateGeometry();
    template<class TransferFunction>
    void TransferOldVertexArrays(TransferFunction& transfer);
    // The checks after a read (see the stored form above).
    void RepairAfterRead(bool channelsValid);
    // Re-lays the vertex streams by GetStreamsLayout, data kept.
    void ApplyStreamsLayout();
    bool CheckChannelCount(int channel, const void* values, uint32_t count);
    uint8_t* PrepareChannel(int channel, uint8_t format, uint8_t dimension);
    void GetChannel(int channel, void* out, VertexFormatPair format) const;
    void* CookCollisionMesh(int32_t kind);
    void DeleteSkinBuffers();

    SharedMeshData* m_SharedData;
    MeshGPUBuffers* m_GPUBuffers;
    uint8_t m_MeshCompression = 0;
    bool m_IsReadable = true;
    bool m_KeepVertices = false;
    bool m_KeepIndices = false;
    uint8_t m_ChangeFlags = kVerticesChanged | kIndicesChanged;
    AABB m_LocalAABB;
    BlendShapeData m_Shapes;
    dynamic_array<uint32_t> m_BoneNameHashes;
    dynamic_array<MinMaxAABB> m_CachedBonesAABB;
    uint32_t m_RootBoneNameHash = 0;
    int32_t m_MaxBoneIndex = -1;
    GfxBuffer* m_SkinBuffers[3] = {};
    MeshCollisionData m_CollisionData;
    int32_t m_MeshUsageFlags = 0;
    uint32_t m_MeshID = 0;
    MeshUserNode m_Users;
    MeshUserNode m_Callbacks;
    int32_t m_InstanceOwner = 0;
};
