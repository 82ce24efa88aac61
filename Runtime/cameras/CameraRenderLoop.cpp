/*
 * Draws one culled camera, turning the nodes of the cull into one record per material slot, split
 * by render queue into an opaque and a transparent list. A handle holds the current loop, and the
 * loop holds a counted reference on the shared render data that its node pointer points into. Run
 * first copies the camera's state, because the sort distances in the records are computed from it,
 * then builds the lists and draws. Opaque records go through a deferred path or the forward loop;
 * sky, motion vectors, halos and the opaque image effects follow, and transparents blend over the
 * result. Depth textures that a lighting path filled are topped up with objects drawn later.
 */
#include "Runtime/cameras/CameraRenderLoop.h"

#include "Runtime/cameras/BatchPropertySheet.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/CameraDepthPasses.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/DeferredShading.h"
#include "Runtime/cameras/GrabPassTextures.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/ForwardShaderRenderLoop.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/PassItemSorting.h"
#include "Runtime/cameras/PrePassLighting.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/cameras/HaloManager.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ReplacementShaderSelection.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture2D.h"

#include <algorithm>
#include <cmath>

namespace
{
// The last queue that counts as opaque: a record in queue 2500 goes to the opaque list, one in
// 2501 to the transparent list.
constexpr int32_t kLoopMaxOpaqueQueue = 2500;
// Compared with the bits above the low six of typeAndShadowCasting; 0xC5 >> 6 is 3, for example.
// Such nodes enter neither list.
constexpr int32_t kLoopShadowsOnly = 3;
// Bit 1 of a material's flag byte: it draws instanced variants.
constexpr uint8_t kLoopMaterialInstancing = MaterialSharedState::kInstancingVariants;

// Camera events of the image effects.
constexpr int32_t kCameraEventBeforeImageEffectsOpaque = 12;
constexpr int32_t kCameraEventAfterImageEffectsOpaque = 13;
constexpr int32_t kCameraEventBeforeImageEffects = 18;
constexpr int32_t kCameraEventAfterImageEffects = 19;

// A sub-shader index of -1, which means no replacement shader chose one, falls through to the
// shader's own queue, as does an index past the end. A shader without runtime data counts as queue
// 2000 and so lands in the opaque list.
int32_t LoopShaderQueue(const Shader& shader, int32_t subShader)
{
    const RuntimeShader* runtime = shader.GetRuntimeShader();
    if (runtime == nullptr)
        return 2000;
    if (subShader >= 0 && subShader < runtime->GetSubShaderCount())
        return runtime->GetSubShaderRenderQueue(subShader);
    return runtime->renderQueue;
}

// Camera set-up flags after drawing into a depth texture.
constexpr uint32_t kLoopSetupAfterDepthTopUp = 36;

// The depth-normals setting's shader (built-in shader type 4) when it is on and loads.
Shader* LoopDepthNormalsShader()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const BuiltinShaderSettings& slot = settings->GetBuiltinShaderSettings(kBuiltinShaderDepthNormals);
    if (slot.m_Mode == 0 || slot.m_Shader == 0)
        return nullptr;
    // The cast also gives null when the object is gone or is not a shader, so callers need only
    // one null test.
    return dynamic_cast<Shader*>(InstanceIDToObject(slot.m_Shader));
}

// The records as the depth passes' visible list: node, slot and view depth.
void LoopVisibleEntries(const dynamic_array<RenderObjectData>& objects, const RenderNodeQueue& nodes, const Matrix4x4f& worldToCamera,
    dynamic_array<VisibleListEntry>& out)
{
    out.reserve(objects.size());
    for (const RenderObjectData& object : objects)
    {
        // The depth is taken from the node's own bounds, while the record's viewDepth may come
        // from the centre of its sorting group.
        const Vector3f& centre = nodes.GetNode(object.nodeIndex).rendererData.transformInfo.worldAABB.m_Center;
        out.push_back(VisibleListEntry{object.nodeIndex, int32_t(object.materialIndex), ComputePassItemDepthBits(worldToCamera, centre)});
    }
}

// Null without a manager as well as without a current state; RenderImageEffects takes both to mean
// that there is no camera stack.
CameraStackState* LoopStackState()
{
    const CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? manager->GetCurrentStackState() : nullptr;
}
} // namespace

// The handle must be freed through Destroy, which uses the same memory label.
CameraRenderLoopHandle* CameraRenderLoopHandle::Create()
{
    return QUARN_NEW(CameraRenderLoopHandle, kMemRenderer)();
}

// Accepts null. The loop is released first, since the handle holds the pointer to it.
void CameraRenderLoopHandle::Destroy(CameraRenderLoopHandle* handle)
{
    if (handle == nullptr)
        return;
    ReleaseCameraRenderLoop(*handle);
    QuarnDelete(handle, kMemRenderer);
}

// The camera plays no part here; a loop gets its camera in CreateCameraRenderLoop.
CameraRenderLoopHandle* CreateRenderLoop(Camera&)
{
    return CameraRenderLoopHandle::Create();
}

void DeleteRenderLoop(CameraRenderLoopHandle* handle)
{
    CameraRenderLoopHandle::Destroy(handle);
}

// The shared data is referenced for the loop's lifetime, which keeps m_Nodes valid, as it points
// inside that data. The camera and the handle are plain pointers and must outlive their use by the
// loop. m_Label has to name the allocator that CreateCameraRenderLoop takes the memory from,
// because Release frees with it.
CameraRenderLoop::CameraRenderLoop(Camera& camera, SharedRenderData* shared, CameraRenderLoopHandle& handle)
    : m_Label(kMemTempJobAlloc)
    , m_Camera(&camera)
    , m_SharedData(shared)
    , m_Nodes(shared != nullptr ? &shared->nodes : nullptr)
    , m_Opaque(kMemTempJobAlloc)
    , m_Transparent(kMemTempJobAlloc)
    , m_Handle(&handle)
{
    if (m_SharedData != nullptr)
        m_SharedData->AddRef();
}

// Does not give back the shared data; ReleaseContents does, so a loop has to end through Release.
CameraRenderLoop::~CameraRenderLoop() = default;

// Clearing the pointers makes a second call harmless. m_Nodes goes together with the reference,
// since the nodes may be freed with the shared data.
void CameraRenderLoop::ReleaseContents()
{
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    m_SharedData = nullptr;
    m_Nodes = nullptr;
    m_Opaque.clear();
    m_Transparent.clear();
}

// Returns true while other references remain and false when this call destroyed the loop, after
// which the pointer must not be used.
bool CameraRenderLoop::Release()
{
    // fetch_sub gives the count before the subtraction, so 1 marks the last owner. The acquire and
    // release ordering makes what other threads wrote before dropping their references visible to
    // the teardown.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return true;
    ReleaseContents();
    // Copied out because the member no longer exists once the destructor has run.
    const MemoryLabel label = m_Label;
    this->~CameraRenderLoop();
    FreeWithLabel(this, label);
    return false;
}

// Copies the camera's state into the loop. It must run before BuildObjectLists, whose sort
// distances read the matrix, position, sort mode and axis stored here.
void CameraRenderLoop::Setup(bool stopBeforeQueueCallbacks, bool hasReplacementShader)
{
    const Camera& camera = *m_Camera;
    m_WorldToCamera = camera.GetWorldToCameraMatrix();
    m_TargetPixelRect = camera.GetCurrentTargetPixelRect();
    m_CameraPosition = camera.GetCameraToWorldMatrix().GetPosition();
    m_CameraType = camera.GetCameraType();
    int32_t mode = camera.GetTransparencySortMode();
    m_TransparencySortAxis = camera.GetTransparencySortAxis();
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // The project-wide settings replace mode and axis together, so an axis is never paired with a
    // mode from the other source.
    if (camera.GetTransparencySortFromSettings() && settings != nullptr)
    {
        mode = settings->GetTransparencySortMode();
        m_TransparencySortAxis = settings->GetTransparencySortAxis();
    }
    // Mode 0 is resolved here by the projection, orthographic to 2 and perspective to 1, so
    // ComputeSortDistances has no default case to handle.
    if (mode == 0)
        mode = camera.GetOrthographic() ? 2 : 1;
    m_TransparencySortMode = mode;
    m_StopBeforeQueueCallbacks = stopBeforeQueueCallbacks;
    m_HasReplacementShader = hasReplacementShader;
}

// A smaller sortDistance means farther away, in every mode, and a positive fudge pushes the object
// farther. For an object 10 units straight ahead with fudge 2, mode 2 gives -10 - 2 = -12 and mode
// 1 gives -(12 * 12) = -144. viewDepth is 10 in both, as the fudge leaves it alone.
void CameraRenderLoop::ComputeSortDistances(const Vector3f& centre, float fudge, float& sortDistance, float& viewDepth) const
{
    const Matrix4x4f& m = m_WorldToCamera;
    // The view-space z of the centre, from the matrix's third row; it is negative in front of the
    // camera, hence the sign change for viewDepth.
    const float v = m.Get(2, 0) * centre.x + m.Get(2, 1) * centre.y + m.Get(2, 2) * centre.z + m.Get(2, 3);
    viewDepth = -v;
    if (m_TransparencySortMode == 2)
        sortDistance = v - fudge;
    else if (m_TransparencySortMode == 3)
        sortDistance = -(Dot(centre, m_TransparencySortAxis) + fudge);
    else
    {
        // Squared distances keep the order of plain ones, so the square root is needed only when a
        // fudge has to be added in world units.
        float value = SqrMagnitude(centre - m_CameraPosition);
        if (fudge != 0.0f)
        {
            const float d = std::sqrt(value) + fudge;
            // Squaring would lose the sign when a negative fudge exceeds the distance. At distance
            // 10 with fudge -12, d is -2 and value becomes -4, so sortDistance is 4, nearer than
            // an object at the camera itself.
            value = d * d * (d < 0.0f ? -1.0f : 1.0f);
        }
        sortDistance = -value;
    }
}

// Adds one record for each material slot that can draw, so a node with several materials may have
// records in both lists. Node order is kept; sorting is not done here.
void CameraRenderLoop::BuildObjectLists(Shader* replacementShader, int32_t replacementTag)
{
    m_Opaque.clear();
    m_Transparent.clear();
    if (m_Nodes == nullptr)
        return;
    const ReplacementShaderSelection selection{replacementShader, replacementTag};
    const RenderNodeQueue& queue = *m_Nodes;
    for (uint32_t nodeIndex = 0; nodeIndex < queue.GetNodeCount(); ++nodeIndex)
    {
        const RenderNode& node = queue.GetNode(nodeIndex);
        const RendererData& data = node.rendererData;
        if ((data.typeAndShadowCasting >> 6) == kLoopShadowsOnly)
            continue;
        // A member of a sorting group sorts where its group is, under the group's key.
        Vector3f centre = data.transformInfo.worldAABB.m_Center;
        uint32_t layeringKey = data.sortingKey;
        // The group index sits above the low 12 bits: 0x3007 >> 12 is 3. An index past the end of
        // sortingGroups leaves the node with its own centre and key.
        const uint32_t group = data.sortingGroup >> 12;
        if (m_SharedData != nullptr && group < m_SharedData->sortingGroups.size())
        {
            const SortingGroupRenderData& groupData = m_SharedData->sortingGroups[group];
            centre = groupData.bounds.m_Center;
            layeringKey = groupData.layeringKey;
        }
        float sortDistance;
        float viewDepth;
        // Worked out once per node, so all its material slots share the same distances.
        ComputeSortDistances(centre, node.sortingFudge, sortDistance, viewDepth);
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
        {
            const RenderNodeMaterial& entry = node.materials[slot];
            const MaterialSharedState* material = entry.sharedMaterialData;
            if (material == nullptr || material->shader == nullptr)
                continue;
            // Stays -1 without a replacement shader, and is stored that way in the record.
            int32_t subShader = -1;
            Shader* shader = material->shader;
            if (replacementShader != nullptr)
            {
                subShader = material->shader->ResolveSubShaderIndex(selection, *material);
                // The replacement shader has no sub-shader that suits this material, so the slot
                // is not drawn at all.
                if (subShader < 0)
                    continue;
                shader = replacementShader;
            }
            // A custom queue wins even over the queue of a replacement shader. 0 counts as set;
            // only negative values mean none.
            const int32_t renderQueue = entry.customRenderQueue >= 0 ? entry.customRenderQueue : LoopShaderQueue(*shader, subShader);
            RenderObjectData object;
            object.shader = shader;
            // The material id fills the upper 12 bits and the property hash the lower 20: id 5
            // with hash 0xABC12345 gives 0x00512345. Ids that differ by a multiple of 4096 share
            // the upper part, so equal keys do not prove equal materials.
            object.batchKey = uint32_t(material->ownerMaterialID) << 20;
            // Instancing materials leave the hash out, so nodes whose property sheets differ still
            // get the same key.
            if ((material->flags & kLoopMaterialInstancing) == 0)
                object.batchKey |= node.propertySheetHashes[0] & 0xFFFFFu;
            object.nodeIndex = nodeIndex;
            object.renderQueue = int16_t(renderQueue);
            object.subsetIndex = uint16_t(GetMaterialSlotSubMesh(slot, data.staticBatchFirstSubMesh, data.staticBatchSubMeshCount));
            object.subShaderIndex = int16_t(subShader);
            object.materialIndex = uint16_t(slot);
            object.sortDistance = sortDistance;
            object.viewDepth = viewDepth;
            // Subset in the low half, type word in the high half: subset 2 and type word 3 give
            // 0x00030002.
            object.subsetAndSortWord = uint32_t(object.subsetIndex) | node.typeWord << 16;
            object.layeringKey = layeringKey;
            object.sortingGroupWord = data.sortingGroup;
            (renderQueue <= kLoopMaxOpaqueQueue ? m_Opaque : m_Transparent).push_back(object);
        }
    }
}

// Does nothing unless the handle has a loop and both the device and the global pass context exist.
// Only the opaque image effects run here; the final ones need a separate RenderImageEffects call
// with opaqueOnly false.
void CameraRenderLoop::Run(CameraRenderLoopHandle& handle, int32_t renderingPath, CullResults& results, ShadowCache* shadowCache,
    bool stopBeforeQueueCallbacks)
{
    CameraRenderLoop* loop = handle.GetRenderLoop();
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (loop == nullptr || device == nullptr || globals == nullptr)
        return;
    // Paths 2 and 3 draw their opaque objects through the pre-pass and deferred loops;
    // path 0 (vertex-lit) has no pixel lights.
    loop->m_ShadowCache = shadowCache;
    // Kept so that the end of the function can put it back, whatever the passes in between set.
    const bool wireframe = device->GetWireframe();
    loop->Setup(stopBeforeQueueCallbacks, results.replacementShader != nullptr);
    loop->BuildObjectLists(results.replacementShader, results.replacementTag);
    // The per-object light lists of the path, built while its opaque pass draws: the
    // deferred paths (modes 2 and 3) list only the nodes their forward loops draw. A
    // replacement shader draws other shaders than the materials' the lists test, so
    // every node gets its lights then.
    if (loop->m_SharedData != nullptr)
        loop->m_SharedData->StartPerObjectLightLists(results.replacementShader != nullptr ? int32_t(kRenderPathForward) : renderingPath);
    // Shaders output linear values in linear colour space, so the target has to encode them on
    // write; in gamma space that would encode them twice.
    device->SetSRGBWrite(GetActiveColorSpace() == kLinearColorSpace);

    Camera& camera = loop->GetCamera();
    // The deferred paths draw what they can and hand the rest back for the forward loop
    // (the light pre-pass's list in "TempAlloc", deferred shading's in "TempJobAlloc").
    dynamic_array<RenderObjectData> forwardOpaque(renderingPath == kRenderPathPrePass ? kMemTempAlloc : kMemTempJobAlloc);
    // These stay null and false unless the lighting path fills them in; a null depth later skips
    // the top-ups.
    RenderTexture* depth = nullptr;
    RenderTexture* depthNormals = nullptr;
    bool depthCopied = false;
    // True when a deferred path drew, with forwardOpaque then holding only what it could not draw.
    const bool drewDeferred = RenderLightingPath(*loop, renderingPath, results, forwardOpaque, depth, depthNormals, depthCopied);
    // The forward loop reads the path from the cull.
    results.sceneCullingParameters.renderingPath = renderingPath;
    if (drewDeferred)
    {
        if (!forwardOpaque.empty())
            RenderForwardLeftovers(renderingPath, *loop, results, depthCopied, depth, depthNormals, forwardOpaque);
    }
    else
    {
        // A deferred path that fell back handed every opaque object back untouched: each
        // needs its lights.
        if (loop->m_SharedData != nullptr)
            loop->m_SharedData->StartPerObjectLightLists(kRenderPathForward);
        // Paths below 2 draw the loop's own opaque list; a path of 2 or 3 that fell back draws the
        // list it handed back.
        DoForwardShaderRenderLoop(*loop, renderingPath >= kRenderPathPrePass ? forwardOpaque : loop->m_Opaque, results, true, false, true, 0);
    }
    forwardOpaque.clear();
    // Drawn before the transparents, which have to blend over the sky.
    camera.RenderSkybox();
    loop->RenderMotionVectors();
    if (HaloManager* halos = GetHaloManagerPtr(); halos != nullptr && halos->HasHalosToRender(&results))
        halos->Render(&results, *globals, loop->m_WorldToCamera);
    camera.SetRenderBufferStereoMode();
    // Runs before the transparents so that these effects work on an image without them.
    RenderImageEffects(handle, true);
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        pool->SetActiveVRUsage(0);
    // The transparents may be drawn without the projection jitter; the camera's own matrices are
    // set again at the end of the function.
    SetCameraMatricesForTransparents(camera, camera.GetUseJitteredProjectionForTransparent());
    DoForwardShaderRenderLoop(*loop, loop->m_Transparent, results, false, false, false, 0);
    if (depth != nullptr && !loop->m_Transparent.empty())
        loop->TopUpDepthTextures(loop->m_Transparent, depthCopied, depth, depthNormals, true);

    device->SetViewMatrix(camera.GetWorldToCameraMatrix());
    device->SetProjectionMatrix(camera.GetProjectionMatrix());
    device->SetWireframe(wireframe);
}

// Draws the objects again into the camera's depth texture and depth-normals texture, each only if
// the depth texture mode asks for it: bit 1 for depth, bit 2 for depth-normals. With withDepth
// false only the depth-normals texture is touched. Both parts leave the camera's target active
// again.
void CameraRenderLoop::TopUpDepthTextures(const dynamic_array<RenderObjectData>& objects, bool depthCopied, RenderTexture* depth,
    RenderTexture* depthNormals, bool withDepth)
{
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (globals == nullptr || m_SharedData == nullptr || objects.empty())
        return;
    Camera& camera = *m_Camera;
    RenderTexture* target = camera.GetCurrentTargetTexture();
    GfxDevice* device = GetGfxDevice();
    // A camera without a target texture draws to the back buffer, so that depth surface is used.
    RenderSurfaceBase* targetDepth = target != nullptr ? target->GetDepthSurface() : device->GetBackBufferDepthSurface();
    const int32_t mode = camera.GetDepthTextureMode();
    if (withDepth && depth != nullptr && GetGraphicsCaps().canSampleDepthSurfaces && (mode & 1) != 0)
    {
        // A copied depth texture is bound on its own. Otherwise the objects are written to its
        // colour surface while the target's own depth surface is bound beside it.
        if (depthCopied)
            RenderTexture::SetActive(depth, 0, -1, 0, 0);
        else
        {
            RenderSurfaceBase* color = depth->GetColorSurface();
            RenderTexture* owner = depth;
            RenderTexture::SetActiveMultiple(1, &color, targetDepth, &owner, 0, -1, 0, 0);
        }
        DrawRenderObjectsDepth(objects, 0);
        // The camera's target and viewport have to be set again, or later draws would go into the
        // depth texture; 36 includes the bit of kRenderFlagSetRenderTarget.
        camera.SetupRender(*globals, kLoopSetupAfterDepthTopUp);
    }
    Shader* depthNormalsShader = depthNormals != nullptr && (mode & 2) != 0 ? LoopDepthNormalsShader() : nullptr;
    if (depthNormalsShader != nullptr)
    {
        RenderSurfaceBase* color = depthNormals->GetColorSurface();
        RenderTexture* owner = depthNormals;
        // The target's depth surface is bound with the normals, so the objects meet the scene
        // depth already drawn.
        RenderTexture::SetActiveMultiple(1, &color, targetDepth, &owner, 0, -1, 0, 0);
        // The value of each material's RenderType tag picks the matching sub-shader of the
        // depth-normals shader.
        DrawRenderObjectsWithReplacement(objects, depthNormalsShader, "RenderType");
        camera.SetupRender(*globals, withDepth ? kLoopSetupAfterDepthTopUp : uint32_t(kRenderFlagSetRenderTarget));
    }
}

// Turns the records into a visible list and draws it with an empty replacement selection, meaning
// no shader is substituted.
void CameraRenderLoop::DrawRenderObjectsDepth(const dynamic_array<RenderObjectData>& objects, int32_t)
{
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (globals == nullptr || m_SharedData == nullptr)
        return;
    dynamic_array<VisibleListEntry> visible(kMemTempAlloc);
    LoopVisibleEntries(objects, m_SharedData->nodes, m_WorldToCamera, visible);
    RenderDepthFromVisible(visible, *m_SharedData, ReplacementShaderSelection{nullptr, 0}, false, *globals, true);
    // Drawing a mirrored object can leave this state set, which would flip the winding for
    // whatever is drawn next.
    GetGfxDevice()->SetWorldMatrixMirrored(false);
}

// Works like DrawRenderObjectsDepth, but with the given shader, whose sub-shaders are matched by
// the given tag. A null shader draws nothing.
void CameraRenderLoop::DrawRenderObjectsWithReplacement(const dynamic_array<RenderObjectData>& objects, Shader* shader, const char* tag)
{
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (globals == nullptr || m_SharedData == nullptr || shader == nullptr)
        return;
    dynamic_array<VisibleListEntry> visible(kMemTempAlloc);
    LoopVisibleEntries(objects, m_SharedData->nodes, m_WorldToCamera, visible);
    RenderDepthNormalsFromVisible(visible, *m_SharedData, shader, tag, *globals);
    GetGfxDevice()->SetWorldMatrixMirrored(false);
}

void RenderForwardLeftovers(int32_t renderingPath, CameraRenderLoop& loop, CullResults& results, bool depthCopied, RenderTexture* depth,
    RenderTexture* depthNormals, const dynamic_array<RenderObjectData>& leftovers)
{
    // The deferred path's final pass applied the fog already; the leftovers draw
    // without it.
    RenderSettings& settings = GetWritableRenderSettings();
    // The fog setting is shared by all rendering, so the old value is put back at the end; the
    // transparents drawn later still need it.
    const bool fog = settings.m_Fog;
    if (renderingPath == kRenderPathDeferred)
        settings.SetUseFog(false);
    DoForwardShaderRenderLoop(loop, leftovers, results, true, true, false, kForwardLoopLeftovers);
    // withDepth is false here, so only the depth-normals texture gains the leftovers.
    if (depth != nullptr && !leftovers.empty())
        loop.TopUpDepthTextures(leftovers, depthCopied, depth, depthNormals, false);
    if (renderingPath == kRenderPathDeferred)
        settings.SetUseFog(fog);
}

// Runs one of the two image effect stages between its pair of camera events: 12 and 13 for the
// opaque stage, 18 and 19 for the final one. The second event fires after the target change, so
// its command buffers see the new target.
void CameraRenderLoop::RenderImageEffects(CameraRenderLoopHandle& handle, bool opaqueOnly)
{
    CameraRenderLoop* loop = handle.GetRenderLoop();
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (loop == nullptr || globals == nullptr)
        return;
    Camera& camera = loop->GetCamera();
    CommandBufferEventLists& events = camera.GetCommandBuffers();
    events.ExecuteEvent(opaqueOnly ? kCameraEventBeforeImageEffectsOpaque : kCameraEventBeforeImageEffects, -1, *globals, nullptr);
    ImageFilters& filters = handle.GetImageEffects();
    RenderTexture* target = opaqueOnly ? filters.RenderAfterOpaque() : filters.RenderFinal();
    // Without a camera stack the camera keeps drawing where it was.
    if (LoopStackState() != nullptr)
    {
        // The target must be stored before SetupRender, which makes the camera's current target
        // active.
        camera.SetCurrentTargetTexture(target);
        camera.SetupRender(*globals, kRenderFlagSetRenderTarget);
    }
    events.ExecuteEvent(opaqueOnly ? kCameraEventAfterImageEffectsOpaque : kCameraEventAfterImageEffects, -1, *globals, nullptr);
}

// Releases the handle's previous loop first, so a handle holds one loop at a time. The handle
// keeps the reference; the returned pointer is borrowed and ends with it.
CameraRenderLoop* CreateCameraRenderLoop(Camera& camera, SharedRenderData* shared, CameraRenderLoopHandle& handle)
{
    ReleaseCameraRenderLoop(handle);
    CameraRenderLoop* loop = QUARN_NEW(CameraRenderLoop, kMemTempJobAlloc)(camera, shared, handle);
    handle.m_RenderLoop = loop;
    return loop;
}

void ReleaseCameraRenderLoop(CameraRenderLoopHandle& handle)
{
    // The camera's rendering has ended: what its grab passes took goes back to the pool,
    // so the next camera (or frame) grabs anew instead of reading this one's image.
    ReleaseGrabPassTextures();
    // Drops the handle's reference only; the loop lives on while others hold one. Clearing the
    // pointer lets this be called again without harm.
    if (handle.m_RenderLoop != nullptr)
        handle.m_RenderLoop->Release();
    handle.m_RenderLoop = nullptr;
}

// Also clears the image filters, which ReleaseCameraRenderLoop keeps, but does not return the grab
// pass textures to the pool.
void CleanupRenderLoop(CameraRenderLoopHandle& handle)
{
    if (handle.m_RenderLoop != nullptr)
        handle.m_RenderLoop->Release();
    handle.m_RenderLoop = nullptr;
    handle.m_ImageFilters.Clear();
}

// The view matrix is the same either way; only the projection differs. Draws that follow on the
// device use these matrices until they are set again, as Run does when it ends.
void SetCameraMatricesForTransparents(Camera& camera, bool jittered)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    device->SetViewMatrix(camera.GetWorldToCameraMatrix());
    device->SetProjectionMatrix(jittered ? camera.GetProjectionMatrix() : camera.GetNonJitteredProjectionMatrix());
}
