#pragma once

#include "Runtime/cameras/ImageFilters.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class Camera;
class CameraRenderLoop;
class RenderNodeQueue;
class RenderTexture;
class Shader;
class ShadowCache;
struct CullResults;
struct SharedRenderData;

// One drawable material slot of a visible render node, as the render loop draws it.
struct RenderObjectData
{
    // The replacement shader when the cull carries one, else the material's.
    Shader* shader;
    // Material batching id << 20, with the node's property-sheet hash in the low bits.
    uint32_t batchKey;
    uint32_t nodeIndex;
    int16_t renderQueue;
    uint16_t subsetIndex;
    // The replacement subshader; -1: the shader's own choice for the path.
    int16_t subShaderIndex;
    uint16_t materialIndex;
    float sortDistance;
    // Minus the view-space depth of the bounds centre (positive in front).
    float viewDepth;
    uint32_t subsetAndSortWord;
    uint32_t layeringKey;
    uint32_t sortingGroupWord;
};

// The camera's hold on its render loop: the loop of the render running now (null
// between renders) and the camera's image filters. Made with the camera, freed with it.
class CameraRenderLoopHandle
{
public:
    static CameraRenderLoopHandle* Create();
    static void Destroy(CameraRenderLoopHandle* handle);

    ImageFilters& GetImageEffects() { return m_ImageFilters; }
    bool HasRenderLoop() const { return m_RenderLoop != nullptr; }
    CameraRenderLoop* GetRenderLoop() const { return m_RenderLoop; }

private:
    friend CameraRenderLoop* CreateCameraRenderLoop(Camera&, SharedRenderData*, CameraRenderLoopHandle&);
    friend void ReleaseCameraRenderLoop(CameraRenderLoopHandle&);
    friend void CleanupRenderLoop(CameraRenderLoopHandle&);

    CameraRenderLoop* m_RenderLoop = nullptr;
    ImageFilters m_ImageFilters;
};

// The camera's render-loop state (its handle).
CameraRenderLoopHandle* CreateRenderLoop(Camera& camera);
void DeleteRenderLoop(CameraRenderLoopHandle* handle);

// The render loop of one camera render: the camera's view at the start of the run and
// the opaque and transparent object lists drawn from the shared render data of the
// cull. Reference counted: the handle holds one reference and every render job that
// reads the loop another; the last release frees it ("TempJobAlloc"). It keeps no copy
// of the cull's shadow culling input: the forward loop reads the cull's own on the
// camera's thread before its draw jobs start, and the cull outlives the render.
class alignas(16) CameraRenderLoop
{
public:
    // Draws the visible nodes: opaque objects (queue 2500 and below) with a clear of the
    // camera target first, the skybox, the after-opaque image filters, then transparent
    // objects, each list in one render job. Paths 0 and 1 draw forward; paths 2 (light
    // pre-pass) and 3 (deferred shading) draw through their own loops and hand back the
    // objects those cannot draw, which the forward loop then draws; motion vectors
    // follow the skybox.
    static void Run(CameraRenderLoopHandle& handle, int32_t renderingPath, CullResults& results, ShadowCache* shadowCache,
        bool stopBeforeQueueCallbacks);
    // Runs the camera's command buffers and image filters after opaque objects or at the
    // end, and makes the texture they leave the camera's target.
    static void RenderImageEffects(CameraRenderLoopHandle& handle, bool opaqueOnly);

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // False when this was the last reference (the loop is gone).
    bool Release();

    Camera& GetCamera() const { return *m_Camera; }
    const dynamic_array<RenderObjectData>& GetOpaqueObjects() const { return m_Opaque; }
    const dynamic_array<RenderObjectData>& GetTransparentObjects() const { return m_Transparent; }
    const RenderNodeQueue& GetNodeQueue() const { return *m_Nodes; }
    SharedRenderData* GetSharedRenderData() const { return m_SharedData; }
    const Matrix4x4f& GetWorldToCamera() const { return m_WorldToCamera; }
    const Vector3f& GetCameraPosition() const { return m_CameraPosition; }
    ShadowCache* GetShadowCache() const { return m_ShadowCache; }
    // Run sets the camera's cache; the lighting paths' tests set their own.
    void SetShadowCache(ShadowCache* cache) { m_ShadowCache = cache; }
    // Set for the whole render: the queue's before-queue callbacks are not run.
    bool StopsBeforeQueueCallbacks() const { return m_StopBeforeQueueCallbacks; }

    // The camera's view, target rect and transparency sort of this render.
    void Setup(bool stopBeforeQueueCallbacks, bool hasReplacementShader);
    // Fills the two lists from the shared node queue (after Setup).
    void BuildObjectLists(Shader* replacementShader, int32_t replacementTag);
    // The motion-vector texture of a camera whose depth texture mode asks for it.
    void RenderMotionVectors();
    // Distances of a bounds centre for the camera's transparency sort mode (1
    // perspective, 2 orthographic, 3 custom axis).
    void ComputeSortDistances(const Vector3f& centre, float fudge, float& sortDistance, float& viewDepth) const;
    // Draws forward-drawn objects into the depth textures a lighting path made: their
    // depth (withDepth, when the camera asks for a depth texture; as the only target of
    // a copied depth texture, else its colour with the camera target's depth) and their
    // depth-normals, each followed by the camera's set-up again.
    void TopUpDepthTextures(const dynamic_array<RenderObjectData>& objects, bool depthCopied, RenderTexture* depth, RenderTexture* depthNormals,
        bool withDepth);
    // Depth-only drawing of a list with its shadow-caster passes (mode 0), and drawing
    // a list with a replacement shader chosen by tag, into the current target.
    void DrawRenderObjectsDepth(const dynamic_array<RenderObjectData>& objects, int32_t mode);
    void DrawRenderObjectsWithReplacement(const dynamic_array<RenderObjectData>& objects, Shader* shader, const char* tag);

private:
    friend CameraRenderLoop* CreateCameraRenderLoop(Camera&, SharedRenderData*, CameraRenderLoopHandle&);
    CameraRenderLoop(Camera& camera, SharedRenderData* shared, CameraRenderLoopHandle& handle);
    ~CameraRenderLoop();
    void ReleaseContents();

    MemoryLabel m_Label;
    std::atomic<int32_t> m_RefCount{1};
    Camera* m_Camera;
    ShadowCache* m_ShadowCache = nullptr;
    Matrix4x4f m_WorldToCamera;
    RectInt m_TargetPixelRect;
    Vector3f m_CameraPosition;
    Vector3f m_TransparencySortAxis;
    int32_t m_CameraType = 0;
    int32_t m_TransparencySortMode = 1;
    bool m_StopBeforeQueueCallbacks = false;
    bool m_HasReplacementShader = false;
    SharedRenderData* m_SharedData;
    const RenderNodeQueue* m_Nodes;
    dynamic_array<RenderObjectData> m_Opaque;
    dynamic_array<RenderObjectData> m_Transparent;
    CameraRenderLoopHandle* m_Handle;
};

// Starts the loop of one render (count 1) on the handle; the shared data gains a
// reference held until the loop goes.
CameraRenderLoop* CreateCameraRenderLoop(Camera& camera, SharedRenderData* shared, CameraRenderLoopHandle& handle);
// Drops the handle's reference; the handle then holds no loop.
void ReleaseCameraRenderLoop(CameraRenderLoopHandle& handle);
// The camera's clean-up: the handle lets go of a loop it still holds (a render cut short)
// and forgets the image filters; the grab passes, which a camera rendering now may hold,
// are left alone.
void CleanupRenderLoop(CameraRenderLoopHandle& handle);
// The view matrix and the camera's projection (jittered or not) on the device.
void SetCameraMatricesForTransparents(Camera& camera, bool jittered);
// Draws what a lighting path handed back forward (dynamic batching off, no clear,
// marked as leftovers), fog off for deferred shading, then their depth-normals into the
// path's depth-normals texture.
void RenderForwardLeftovers(int32_t renderingPath, CameraRenderLoop& loop, CullResults& results, bool depthCopied, RenderTexture* depth,
    RenderTexture* depthNormals, const dynamic_array<RenderObjectData>& leftovers);
