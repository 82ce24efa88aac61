#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/threads/JobWaitHandle.h"

#include <atomic>
#include <cstdint>

class BlendShapeData;
struct SharedMeshData;

// One skinned renderer's deformation input for one frame: the source vertices of the
// mesh's skin stream, the pose, the per-vertex bone influences and the blend-shape
// weights. One 64-byte aligned "TempJobAlloc" block: this header (a multiple of 64
// bytes), then max(boneCount, 1) bone matrices (the cached pose), then blendShapeCount
// weights. Built on the main thread, read-only once handed to a job; only the
// reference count changes on several threads.
//
// Skin stream layout: position as three floats at offset 0, normal as three floats at
// normalOffset, tangent as four floats at tangentOffset (w the handedness), packed one
// after another in that order. Influence forms (one element per vertex): 1 bone, an
// int32 index; 2 bones, BoneWeights2; 4 bones, BoneWeights4. Weights are used as stored.
struct alignas(64) SkinningData
{
    // Destination memory the geometry-job runner maps after scheduling; replaces
    // destination at the start of the job form when not null.
    void* outputOverride = {};
    int32_t outputOverrideBytes = {};
    // 1, 2 or 4; 0 when the record does not skin.
    int32_t bonesPerVertex = {};
    const void* influences = {};
    // 0 means no skinning.
    int32_t boneCount = {};
    const uint8_t* source = {};
    uint8_t* destination = {};
    // At most 48 bytes.
    int32_t sourceStride = {};
    int32_t destinationStride = {};
    int32_t normalOffset = {};
    int32_t tangentOffset = {};
    uint8_t hasNormals = {};
    uint8_t hasTangents = {};
    int32_t vertexCount = {};
    // The record's own cached pose at creation.
    Matrix4x4f* boneMatrices = {};
    // The record's weight copy; null when created without weights.
    float* blendShapeWeights = {};
    int32_t blendShapeCount = {};
    const BlendShapeData* blendShapeData = {};
    // Work to finish before deformation (the job that fills the bone matrices).
    JobWaitHandle dependency;
    uint8_t releaseAfterJob = {};
    uint8_t gpuSkinning = {};
    const void* gpuSource = {};
    // Keeps source alive while a job runs; may be null.
    SharedMeshData* sharedMeshData = {};
    std::atomic<int32_t> referenceCount{1};

    // Header zeroed, releaseAfterJob 1, one reference, boneMatrices the cached pose.
    static SkinningData* Create(int32_t boneCount, int32_t blendShapeCount);
    // Null is ignored. The last reference waits for dependency, drops sharedMeshData
    // and frees the record.
    static void Release(SkinningData* record);
    void Release() { Release(this); }
    void AddRef() { referenceCount.fetch_add(1, std::memory_order_relaxed); }

    Matrix4x4f* GetCachedPose() { return reinterpret_cast<Matrix4x4f*>(this + 1); }
    int32_t GetCachedPoseCount() const { return m_PoseCount; }

private:
    explicit SkinningData(int32_t poseCount) : m_PoseCount(poseCount) {}
    ~SkinningData() = default;
    int32_t m_PoseCount;
};

// Weights and frame factors at or below this leave the mesh as it is.
constexpr float kBlendShapeWeightEpsilon = 0.0001f;

// Synchronous deformation: waits for dependency, then blend shapes into a temporary
// copy and skinning into destination (a byte copy, or a positions-only 3x3 transform by
// the first matrix, when the record neither skins nor blends). Null destination: no-op.
void DeformSkinnedMesh(SkinningData& record);
// The job form: outputOverride first, then DeformSkinnedMesh, then the release when
// releaseAfterJob is set.
void DeformSkinnedMeshJob(void* record);
// Copies vertexCount x sourceStride bytes from source to target and adds the active
// blend shapes into target.
void ApplyBlendShapes(const SkinningData& record, uint8_t* target);
// Linear blend skinning from source to destination; a bonesPerVertex other than 1, 2
// or 4 writes nothing.
void SkinVertices(const SkinningData& record);
// Adds the active blend shapes of four chosen vertices to positions and normals held
// as structure-of-arrays (x of the four, then y, then z). Tangents are not touched.
void ApplyBlendShapesToVertexQuad(const SkinningData& record, const uint32_t vertexIndices[4], float positions[12],
    float normals[12]);
