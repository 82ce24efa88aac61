#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class BoneMatrixBuffer;
class Cloth;
class JobBatchDispatcher;
class GfxBuffer;
class Mesh;
struct GPUSkinningInfo;
class Transform;
struct SkinningData;

// The renderer of a mesh deformed by bones and blend shapes (class 137, renderer type
// 2). It holds its mesh, the bone transforms, an optional root bone, the blend-shape
// weights, the skinning quality and the local bounds it renders with. The skinned mesh
// manager decides each frame which renderers are skinned. Main thread only; jobs read
// its data only through skinning records.
class SkinnedMeshRenderer final : public Renderer
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 137;

    SkinnedMeshRenderer(MemoryLabel label, CreationMode mode);
    ~SkinnedMeshRenderer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void Reset() override;
    void Deactivate(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void BecameVisible() override;
    void BecameInvisible() override;
    void OnAddedToScene() override;
    void OnRemovedFromScene() override;
    // A node drawing the submeshes from the skinned vertex buffer (skinned at once when
    // it has not been yet); -1 when the renderer cannot be drawn this frame.
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;

    // Mesh --------------------------------------------------------------------------
    Mesh* GetMesh() const;
    void SetMesh(Mesh* mesh);
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    // The cached mesh's bind-pose count; 0 without a mesh.
    int32_t GetBindPoseCount() const;
    int32_t GetMeshPPtr() const { return m_Mesh; }
    // Resolves the mesh reference again (after SetMesh and on Awake).
    void UpdateCachedMesh();
    void OnMeshDeleted();

    // Bones -------------------------------------------------------------------------
    const dynamic_array<int32_t>& GetBones() const { return m_Bones; }
    void SetBones(const dynamic_array<int32_t>& bones);
    Transform* GetRootBone() const;
    int32_t GetRootBonePPtr() const { return m_RootBone; }
    void SetRootBone(Transform* transform);
    // The root bone when set and alive, else the transform the renderer draws with.
    Transform* GetActualRootBone() const;

    // Quality and flags -------------------------------------------------------------
    int32_t GetQuality() const { return m_Quality; }
    void SetQuality(int32_t quality) { m_Quality = quality; }
    // m_Quality, or the current quality level's blend weights when it is 0.
    int32_t GetEffectiveQuality() const;
    bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
    void SetUpdateWhenOffscreen(bool value);
    bool GetSkinnedMotionVectors() const { return m_SkinnedMotionVectors; }
    void SetSkinnedMotionVectors(bool value);

    // Bounds ------------------------------------------------------------------------
    AABB GetLocalAABB();
    void SetLocalAABB(const AABB& box);
    const AABB& GetStoredAABB() const { return m_AABB; }
    bool IsAABBDirty() const { return m_DirtyAABB; }

    // Blend shapes ------------------------------------------------------------------
    float GetBlendShapeWeight(int32_t index) const;
    // An index at or past the mesh's channel count logs and changes nothing.
    void SetBlendShapeWeight(int32_t index, float value);
    // One past the highest weight above the threshold (among the mesh's channels).
    int32_t GetActiveBlendShapeCount() const;
    const dynamic_array<float>& GetBlendShapeWeights() const { return m_BlendShapeWeights; }
    int32_t GetCachedBlendShapeCount() const { return m_CachedBlendShapeCount; }

    // Cloth and Animator --------------------------------------------------------------
    Cloth* GetCloth() const { return m_Cloth; }
    // The cloth module only.
    void SetCloth(Cloth* cloth);
    // The Animator component bound for skeleton-driven skinning (the animation module's
    // type), its skeleton index per mesh bone and that of this renderer's transform.
    Object* GetBoundAnimator() const { return m_BoundAnimator; }
    const dynamic_array<uint16_t>& GetSkeletonIndices() const { return m_SkeletonIndices; }
    uint16_t GetRootSkeletonIndex() const { return m_RootSkeletonIndex; }
    // The fence of the last skeleton-pose job (empty when none was scheduled).
    const JobWaitHandle& GetSkinMatrixFence() const { return m_SkinMatrixFence; }
    // Binds to the Animator above for skeleton-driven skinning (bones empty, bind poses).
    void BindAnimator();
    void UnbindAnimator();

    // Manager bookkeeping.
    int32_t GetManagerIndex() const { return m_ManagerIndex; }
    void SetManagerIndex(int32_t index) { m_ManagerIndex = index; }
    const MeshUserNode& GetMeshUserLink() const { return m_MeshUserLink; }

    // Per-frame skinning ----------------------------------------------------------------
    enum PrepareFlags : uint32_t
    {
        kPrepareNoVertexBuffer = 1,
        kPrepareClothOutput = 2,
        kPrepareAllowGPU = 8,
    };
    // The skinning record of this frame, or null when the renderer cannot be deformed
    // (no mesh, submeshes or vertices; bone weights naming a missing bone; no matrices).
    // A skeleton-pose job goes through the batch when one is given (kicked by the caller).
    SkinningData* PrepareSkinning(uint32_t flags, JobBatchDispatcher* batch = nullptr);
    // Skins at once (the render node of a renderer not skinned yet); false when
    // preparation fails.
    bool SkinImmediately();
    // Per-frame skinning of a selection (mode 1 renderers without cloth for rendering,
    // mode 0 cloth-driven ones).
    static void SkinBatch(int32_t mode, SkinnedMeshRenderer* const* renderers, size_t count);
    // The record and its GPU skin source (the mesh's skin buffer for its bones per
    // vertex) when it skins on the GPU.
    SkinningData* PrepareSkinningForRender(uint32_t flags, JobBatchDispatcher* batch = nullptr);
    // Creates or recreates the skinned vertex buffer for the cached mesh's first stream,
    // described for GPU or CPU skinning on the calling thread's device.
    void EnsureSkinnedVertexBuffer(bool gpu = false);
    // No cloth, a device skinning state, the player's GPU skinning on and the device
    // able to skin.
    bool UsesGPUSkinning() const;
    GPUSkinningInfo* GetGPUSkinningInfo() const { return m_GPUSkinningInfo; }
    bool HasComputeSkinningState() const { return m_ComputeSkinningState != nullptr; }
    // The device resources go (pending geometry job, skinned buffers, skinning state)
    // and come back; the buffers return at the next skinning.
    void ReleaseDeviceResources();
    void RecreateDeviceResources();
    GfxBuffer* GetSkinnedVertexBuffer() const { return m_SkinnedVertexBuffer; }
    GfxBuffer* GetPreviousSkinnedVertexBuffer() const { return m_PreviousSkinnedVertexBuffer; }
    uint32_t GetSkinnedChannelMask() const { return m_SkinnedChannelMask; }
    // Writes the current pose into target (copy on write), relative to the renderer's
    // rendering transform; the root bone is kept.
    void BakeMesh(Mesh& target);
    // A record for the particle system's shape module: the skin (matrices relative to
    // matrix) and the active blend shapes; null without a mesh. The caller releases it.
    SkinningData* PrepareForParticleShape(const Matrix4x4f& matrix);

    // Cloth ---------------------------------------------------------------------------
    // Main thread, before the cloth batch: the root pose of this frame and the bone
    // matrices into a record kept for the batch; false without cloth, mesh or module.
    bool PrepareClothPose();
    // After a mesh change of a cloth-driven renderer: waits for the cloth job, skins
    // once and hands the result to the cloth, which writes its particles back at once.
    void RedoClothSkinning();
    // After the simulation: the cloth's vertices into each renderer's skinned vertex
    // buffer and the cloth's world bounds (SetClothWorldBounds) into the stored box.
    static void UploadClothOutputs(SkinnedMeshRenderer* const* renderers, size_t count);
    // The cloth module's world bounds of the simulated cloth, for the next upload.
    void SetClothWorldBounds(const AABB& bounds) { m_ClothWorldBounds = bounds; }
    const AABB& GetClothWorldBounds() const { return m_ClothWorldBounds; }
    const dynamic_array<uint8_t>& GetClothOutput() const { return m_ClothOutput; }
    dynamic_array<uint8_t>& GetClothOutput() { return m_ClothOutput; }

    // Transform and bounds --------------------------------------------------------------
    // The world matrix (from the root bone, scale only where it cannot be avoided), the
    // transform type and both boxes, from the Transform objects. Main thread. Hides
    // Renderer::UpdateTransformInfo, which reaches this through the update manager.
    void UpdateTransformInfo();
    // The bone bounds relative to the actual root bone's full world-to-local matrix.
    bool CalculateRootBounds(AABB& out);
    // The box around the cached mesh's per-bone bind-space boxes under the bone matrices
    // (empty boxes skipped; the infinite pair when all are empty); false without a cached
    // mesh, with bone indices outside the matrices or with fewer per-bone boxes than
    // matrices.
    bool ComputeBoundsFromBones(const Matrix4x4f* matrices, int32_t count, Vector3f& outMin, Vector3f& outMax) const;
    // count bone world matrices, each multiplied on the left by matrix; false as for
    // SkinnedMeshRendererManager::CalculateBoneWorldMatrices.
    bool GetBoneMatricesRelativeTo(const Matrix4x4f& matrix, Matrix4x4f* out, int32_t count);
    // Once a frame: the previous world matrix and, with motion vectors, the skinned
    // buffers' exchange.
    void ApplyPreviousMatrixBookkeeping(const Matrix4x4f& before, int32_t frame);
    // The once-a-frame step of a renderer its update left alone this frame: the world
    // matrix becomes the previous one and, with motion vectors, the skinned buffers
    // change places, so that the last skinned pose becomes the previous frame's.
    void RefreshPreviousMatrix() override;

    static void InitializeClass();
    static void CleanupClass();

private:
    void HandSkinnedVerticesToCloth(const SkinningData& record, bool readBack);
    void ReleaseClothPose();
    void CreateDeviceSkinningState();
    void DeleteDeviceSkinningState();

    JobWaitHandle m_SkinMatrixFence;
    uint32_t m_GeometryJobHandle = 0;
    int32_t m_Mesh = 0;
    Mesh* m_CachedMesh = nullptr;
    dynamic_array<int32_t> m_Bones;
    int32_t m_RootBone = 0;
    void* m_RootPoseSnapshot = nullptr;
    SkinningData* m_KeptSkinningData = nullptr;
    uint8_t m_KeptSkinningDataValid = 0;
    dynamic_array<uint16_t> m_SkeletonIndices;
    uint16_t m_RootSkeletonIndex = 0;
    Object* m_BoundAnimator = nullptr;
    int32_t m_CachedBlendShapeCount = 0;
    dynamic_array<float> m_BlendShapeWeights;
    AABB m_AABB;
    int32_t m_Quality = 0;
    bool m_UpdateWhenOffscreen = false;
    bool m_SkinnedMotionVectors = true;
    bool m_DirtyAABB = true;
    GfxBuffer* m_SkinnedVertexBuffer = nullptr;
    GfxBuffer* m_PreviousSkinnedVertexBuffer = nullptr;
    dynamic_array<uint8_t> m_ClothOutput;
    AABB m_ClothWorldBounds;
    uint32_t m_SkinnedChannelMask = 0;
    uint8_t m_SkinOnRenderNode = 0;
    Cloth* m_Cloth = nullptr;
    GPUSkinningInfo* m_GPUSkinningInfo = nullptr;
    // The compute form's bone-matrix upload (two words, "GfxDevice").
    // The bone matrices of the compute form of GPU skinning (made when the device can
    // skin with compute).
    BoneMatrixBuffer* m_ComputeSkinningState = nullptr;
    MeshUserNode m_MeshUserLink;
    int32_t m_ManagerIndex = -1;
};

// The skinned node's draw: its submesh (clamped to the last) from the skinned vertex
// buffer at the node's world matrix, with the previous frame's skinned buffer as an
// extra stream when withPreviousFrame (the motion-vector draw) and fewer than four
// streams are in use.
void DrawSkinnedSubMesh(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex,
    bool withPreviousFrame);

void RegisterSkinnedMeshRendererType();
