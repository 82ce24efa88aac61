// Drawing canvases: the built-in UI materials, overlay canvases straight through the
// device, the registry's per-display overlay pass and its player-loop entries.

#include "Modules/ui/Canvas.h"
#include "Modules/ui/CanvasRegistry.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/legacy-effects/CanvasBatchIntermediateRenderer.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "platform/linux/window/DisplayTable.h"

#include <atomic>
#include <cmath>

namespace
{
// Draws canvases from the batches in m_Batches by two routes. Overlay roots go straight to the
// device: RenderOverlays selects those of one display, prepares the target once, and RenderOverlay
// passes their batches to DrawBatch. Camera-plane and world canvases become render nodes instead,
// queued per camera by AddRenderNodes and holding their own reference on the geometry buffers.
// Both routes call WaitForBatches before reading m_Batches, and both follow the nested-canvas
// entries in the batch list so that a nested canvas keeps its place in the order.
// quarn_GUIZTestMode lives in the shared default pass context, so each route sets its own value
// before it draws or queues.
constexpr int32_t kCanvasLogWarning = 0x200;
constexpr char kClipKeyword[] = "QUARN_UI_CLIP_RECT";

// The made materials by instance id: one destroyed by someone else is made again.
int32_t s_DefaultMaterial = 0;
int32_t s_OverdrawMaterial = 0;
int32_t s_ETC1Material = 0;

// Kind: the render pipeline asset's default material kind (4 UI, 5 overdraw, 6 ETC1).
Material* GetBuiltinCanvasMaterial(int32_t kind, int32_t& cache, const char* shaderName, const char* materialName)
{
    // A render pipeline asset's own material comes first (it is not kept).
    if (Material* pipeline = Material::GetRenderPipelineMaterial(kind))
        return pipeline;
    if (Material* made = cache != 0 ? PPtr<Material>(cache).Get() : nullptr)
        return made;
    // Without a script mapper, or when the name is not found, the error shader stands in, so a
    // material can still be made.
    Shader* shader = nullptr;
    if (ScriptMapper* mapper = GetScriptMapper())
        shader = mapper->FindShader(EngineString(shaderName));
    if (shader == nullptr)
        shader = Shader::GetErrorShader();
    Material* material = Material::CreateMaterial(shader, 61);
    // A failed creation stores 0, which the check above reads as "nothing made yet", so the next
    // call tries again.
    cache = material != nullptr ? material->GetInstanceID() : 0;
    if (material != nullptr)
        material->SetName(materialName);
    return material;
}

const FastPropertyName& UseClipRectName()
{
    // Built on the first call rather than during static initialization, so it does not depend on
    // the order in which other translation units are initialized.
    static const FastPropertyName s_Name("_UseClipRect");
    return s_Name;
}

const FastPropertyName& GUIZTestModeName()
{
    static const FastPropertyName s_Name("quarn_GUIZTestMode");
    return s_Name;
}

// The value stays in the default pass context until the next call, so whoever draws after a
// different route has to set it again. Without a context the call does nothing.
void SetGUIZTestMode(float mode)
{
    if (ShaderPassContext* context = GetDefaultPassContextPtr())
        context->properties.SetFloat(GUIZTestModeName().index, mode);
}

// The built-in screen parameters vector (width, height, 1 + 1/width, 1 + 1/height).
constexpr int32_t kCanvasVectorScreenParams = 39;
} // namespace

Material* GetDefaultCanvasMaterial()
{
    return GetBuiltinCanvasMaterial(4, s_DefaultMaterial, "UI/Default", "Default UI Material");
}

Material* GetOverdrawCanvasMaterial()
{
    return GetBuiltinCanvasMaterial(5, s_OverdrawMaterial, "Hidden/UI/Overdraw", "UI Overdraw Material");
}

Material* GetETC1CanvasMaterial()
{
    return GetBuiltinCanvasMaterial(6, s_ETC1Material, "UI/DefaultETC1", "ETC1 Supported UI Material");
}

// Waits in two stages, first for the CPU batch jobs and then for the device's geometry job. The
// order matters: the batch jobs may write m_Batches until the first wait returns, so the geometry
// fence is only read after it. A fence of 0 means there is no geometry job to wait for.
void Canvas::WaitForBatches()
{
    if (!m_Batches.m_BatchJobFence.IsEmpty())
        WaitForJobs(m_Batches.m_BatchJobFence);
    if (m_Batches.m_GeometryJobFence != 0)
        if (GfxDevice* device = GetGfxDevice())
            device->WaitOnGeometryJobFence(m_Batches.m_GeometryJobFence);
}

// Tells whether at least one draw call of the batch has a nonzero _UseClipRect in its property
// sheet. One such call decides for the whole batch, because the clip keyword is set on the
// material and not per draw call. Calls without a sheet or without the property count as
// unclipped.
bool Canvas::BatchUsesRectClipping(const CanvasBatch& batch) const
{
    for (int32_t i = batch.firstDrawCall; i < batch.firstDrawCall + batch.drawCallCount; ++i)
    {
        const ShaderPropertySheet* sheet = m_Batches.m_DrawCalls[size_t(i)].properties;
        if (sheet == nullptr)
            continue;
        const int32_t index = sheet->FindProperty(UseClipRectName().index, kShaderPropFloat);
        if (index >= 0 && !(sheet->GetFloatAtIndex(index) == 0.0f))
            return true;
    }
    return false;
}

// Draws one batch with every pass of its material. The clip keyword is switched on the shared
// material for the duration of the draw and put back at the end, so the early return has to stay
// ahead of the switch and no return may be added between switch and restore.
void Canvas::DrawBatch(const CanvasBatch& batch, GfxBuffer* vertexBuffer, GfxBuffer* indexBuffer)
{
    Material* material = batch.materialInstanceID != 0 ? PPtr<Material>(batch.materialInstanceID).Get() : nullptr;
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (material == nullptr || device == nullptr || context == nullptr)
        return;
    // Remembers the keyword's state on entry. Only a difference between it and the batch's need
    // causes a change: with had false and clip true the keyword is enabled here and disabled again
    // after the last pass, while equal values leave the material untouched.
    const bool had = material->IsKeywordEnabled(kClipKeyword);
    const bool clip = BatchUsesRectClipping(batch);
    if (clip && !had)
        material->EnableKeyword(kClipKeyword);
    else if (!clip && had)
        material->DisableKeyword(kClipKeyword);
    const int32_t passCount = material->GetPassCount();
    for (int32_t pass = 0; pass < passCount; ++pass)
    {
        // A result of -1 means the pass is not to be drawn; other values are the channels the pass
        // reads and are handed on to DrawBuffers.
        const int32_t channels = material->SetPass(pass, *context, 0, true);
        if (channels == -1)
            continue;
        for (int32_t i = batch.firstDrawCall; i < batch.firstDrawCall + batch.drawCallCount && vertexBuffer != nullptr; ++i)
        {
            const CanvasDrawCall& call = m_Batches.m_DrawCalls[size_t(i)];
            // Per-call values go to the device after SetPass and right before the draw they belong
            // to, since calls of one batch share the material but may differ in texture and
            // clipping.
            if (call.properties != nullptr)
                device->SetShaderProperties(call.properties->GetDeviceValues());
            VertexStreamSource stream;
            stream.buffer = vertexBuffer;
            stream.stride = m_Batches.m_VertexStride;
            DrawBuffersRange range;
            range.topology = 0;
            range.firstIndexByte = call.indexByteOffset;
            range.indexCount = call.indexCount;
            // The 16-bit indices count from the draw call's own first vertex, so baseVertex moves
            // them to its part of the shared buffer. With firstVertex 70000, index 5 reads vertex
            // 70005, which 16 bits alone could not address.
            range.baseVertex = uint32_t(call.firstVertex);
            range.firstVertex = 0;
            range.vertexCount = uint32_t(call.vertexCount);
            range.instanceCount = 0;
            device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, m_Batches.m_VertexDeclaration, uint32_t(channels));
        }
    }
    if (clip && !had)
        material->DisableKeyword(kClipKeyword);
    else if (!clip && had)
        material->EnableKeyword(kClipKeyword);
}

// Draws this canvas and, by recursion, its nested canvases in batch order. The wait comes before
// anything else because the batch list itself is written by the jobs.
void Canvas::RenderOverlay()
{
    WaitForBatches();
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    size_t nested = 0;
    for (const CanvasBatch& batch : m_Batches.m_Batches)
    {
        // The n-th nested-canvas entry stands for the n-th element of m_NestedCanvases, so both
        // lists must keep the same order. The bounds check keeps a surplus entry from reading past
        // the end of the list.
        if (batch.isNestedCanvas && nested < m_NestedCanvases.size())
        {
            m_NestedCanvases[nested++]->RenderOverlay();
            continue;
        }
        // The matrices are set for each batch and not once before the loop, because a nested
        // RenderOverlay in between sets its own. View and world stay identity, as
        // GetOverlayProjection can already contain the root's transform.
        device->SetProjectionMatrix(GetOverlayProjection());
        device->SetViewMatrix(Matrix4x4f::identity);
        device->SetWorldMatrix(Matrix4x4f::identity);
        if (const CanvasGeometryBuffers* buffers = m_Batches.m_GeometryBuffers)
            DrawBatch(batch, buffers->vertexBuffer, buffers->indexBuffer);
    }
    // With no batches there are no entries to mark where nested canvases belong, so they are drawn
    // in list order; otherwise an empty parent would hide its children.
    if (m_Batches.m_Batches.empty())
        for (size_t i = 0; i < m_NestedCanvases.size(); ++i)
            m_NestedCanvases[i]->RenderOverlay();
}

// The registry's drawing side ----------------------------------------------------------

void SetupOverlayRendering(int32_t display)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // Only the stencil is cleared, to 0, so the overlay is drawn on top of the colours the target
    // already holds.
    device->Clear(kGfxClearStencil, ColorRGBAf{}, 1.0f, 0);
    Rectf viewport{0, 0, 0, 0};
    // Display 0, an index out of range and a display without a record all use the main screen's
    // size.
    const DisplayRecord* record = display >= 1 && display < GetDisplayCount() ? GetDisplayRecord(display) : nullptr;
    if (record != nullptr)
        viewport = Rectf{0, 0, float(record->renderingWidth), float(record->renderingHeight)};
    else if (const ScreenManager* screen = GetScreenManagerPtr())
        viewport = Rectf{0, 0, float(screen->GetWidth()), float(screen->GetHeight())};
    // The size is rounded before it is used further, so the screen parameters describe exactly the
    // viewport that was set.
    const RectInt rounded = RoundRectToPixels(viewport);
    device->SetViewport(rounded);
    const float w = float(rounded.width);
    const float h = float(rounded.height);
    // For 1920 by 1080 this stores (1920, 1080, 1.00052, 1.00093). A zero side stores 1 in place
    // of a division by zero.
    device->GetBuiltinParamValues().SetVector(kCanvasVectorScreenParams, w, h, w != 0 ? 1.0f + 1.0f / w : 1.0f, h != 0 ? 1.0f + 1.0f / h : 1.0f);
    SetGUIZTestMode(8.0f);
}

// Warns once per registry, not once per canvas: after the first message the flag silences later
// overlay canvases too. The canvas is drawn either way.
void CanvasRegistry::WarnOverlayInVR(Canvas& canvas)
{
    VRDeviceModuleInterface* vr = GetVRDeviceModule();
    if (vr == nullptr || !vr->IsDeviceActive() || m_OverlayVRWarningGiven)
        return;
    GameObject* gameObject = canvas.GetGameObjectPtr();
    const char* name = gameObject != nullptr ? gameObject->GetName() : "";
    const int32_t context = gameObject != nullptr ? gameObject->GetInstanceID() : 0;
    const char* tail = " with a render mode of ScreenSpaceOverlay is being used while VR is also enabled. This Canvas will continue to incur a rendering "
                       "cost, but will not be visible while in VR. Is this intentional?";
    const EngineString message = name != nullptr && name[0] != '\0' ? FormatString("A Canvas named \"%s\"%s", name, tail)
                                                                     : FormatString("A Canvas%s", tail);
    LogMessage(message.c_str(), 0, "", __LINE__, kCanvasLogWarning, context);
    m_OverlayVRWarningGiven = true;
}

void CanvasRegistry::RenderOverlays(int32_t display)
{
    // Setup waits for the first matching canvas, so a display without overlay canvases keeps its
    // stencil, viewport and quarn_GUIZTestMode untouched.
    bool setUp = false;
    // Iterates over a copy, so a change to m_RootCanvases during drawing cannot invalidate the
    // loop. The pointers are not owned by the copy.
    const std::vector<Canvas*> roots = m_RootCanvases;
    for (Canvas* canvas : roots)
    {
        if (canvas->GetTargetDisplay() != display || canvas->GetRenderMode() != kCanvasScreenSpaceOverlay)
            continue;
        if (!setUp)
        {
            SetupOverlayRendering(display);
            setUp = true;
        }
        WarnOverlayInVR(*canvas);
        canvas->RenderOverlay();
    }
}

// Camera and world canvases -----------------------------------------------------------

namespace
{
// Relaxed order is enough for an increment, because the caller already reaches the buffers through
// an existing reference.
void AddGeometryReference(void* owner)
{
    static_cast<CanvasGeometryBuffers*>(owner)->referenceCount.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseGeometryReference(void* owner)
{
    static_cast<CanvasGeometryBuffers*>(owner)->Release();
}

// Shared by all canvases of one emission and reset to 0 by both entry points. AddRenderNodes
// increments it before use, so the first node gets 1.
uint16_t s_DrawCounter = 0;
} // namespace

// Builds the key from the sorting root's layer and order, so nested canvases under one sorting
// root share it and are told apart by their draw index.
uint64_t Canvas::GetRenderNodeSortingData()
{
    Canvas* root = GetSortingRoot();
    const TagManager* tags = GetTagManager();
    const int32_t layerValue = tags != nullptr ? tags->GetSortingLayerValueFromID(uint32_t(root->m_SortingLayerID)) : 0;
    // Adding 32768 turns the signed 16-bit ranges into unsigned ones that compare in the same
    // order, with the layer in the upper half so that it outweighs the order. Layer 0 with order 0
    // gives 0x80008000, order -1 gives 0x80007FFF, and layer 1 with order -5 gives 0x80017FFB.
    const uint32_t low = (uint32_t((layerValue + 32768) & 0xFFFF) << 16) | uint32_t((int32_t(root->m_SortingOrder) + 32768) & 0xFFFF);
    return (uint64_t(0xFFFFF000u) << 32) | low;
}

// Queues one batch as a render node with one sub-batch per draw call. The batches must be
// complete, which AddRenderNodes ensures by waiting first.
void Canvas::CreateRenderNode(const CanvasBatch& batch, int32_t layer, Camera* camera, uint16_t drawIndex, const Matrix4x4f& matrix)
{
    const MinMaxAABB bounds = GetSortingRootBounds();
    // Infinite min or max corners mark bounds that nothing was added to. Such a canvas gets no
    // node; its centre, computed below, would not be a number.
    if ((bounds.min.x == kInfinity && bounds.min.y == kInfinity && bounds.min.z == kInfinity) ||
        (bounds.max.x == -kInfinity && bounds.max.y == -kInfinity && bounds.max.z == -kInfinity))
        return;
    CanvasGeometryBuffers* buffers = m_Batches.m_GeometryBuffers;
    CanvasBatchGeometry geometry;
    if (buffers != nullptr)
    {
        geometry.vertexBuffer = buffers->vertexBuffer;
        geometry.indexBuffer = buffers->indexBuffer;
        // The owner and its two callbacks let the node hold the buffers by reference count, so
        // they outlive a canvas that drops or replaces them while the node is still queued.
        geometry.owner = buffers;
        geometry.addReference = AddGeometryReference;
        geometry.releaseReference = ReleaseGeometryReference;
    }
    geometry.declaration = m_Batches.m_VertexDeclaration;
    geometry.stride = m_Batches.m_VertexStride;
    // AABB takes centre and half size: min (0, 0, 0) and max (100, 50, 0) become centre (50, 25,
    // 0) and extent (50, 25, 0).
    const AABB box((bounds.min + bounds.max) * 0.5f, (bounds.max - bounds.min) * 0.5f);
    CanvasBatchIntermediateRenderer* node = AddCanvasBatchIntermediateRenderer(&m_RenderNodes, matrix, box, batch.materialInstanceID, layer, geometry,
        GetRenderNodeSortingData(), drawIndex, BatchUsesRectClipping(batch), camera != nullptr ? camera->GetInstanceID() : 0);
    if (node == nullptr)
        return;
    for (int32_t i = batch.firstDrawCall; i < batch.firstDrawCall + batch.drawCallCount; ++i)
    {
        const CanvasDrawCall& call = m_Batches.m_DrawCalls[size_t(i)];
        DrawBuffersRange range;
        range.topology = 0;
        range.firstIndexByte = call.indexByteOffset;
        range.indexCount = call.indexCount;
        range.baseVertex = uint32_t(call.firstVertex);
        range.vertexCount = uint32_t(call.vertexCount);
        node->AddSubBatch(range, call.properties);
    }
}

// Queues nodes for this canvas and its nested ones. force skips the test that the camera is
// registered with the manager, which RenderCanvasesForCamera needs for a camera it was handed
// directly.
void Canvas::AddRenderNodes(Camera* camera, uint16_t& drawIndex, bool force)
{
    WaitForBatches();
    if (!force && camera != nullptr && !camera->IsAddedToManager())
        return;
    GameObject* gameObject = GetGameObjectPtr();
    const int32_t layer = gameObject != nullptr ? int32_t(gameObject->GetLayer()) : 0;
    GameObject* rootObject = GetRootCanvas()->GetGameObjectPtr();
    // Nested canvases also use the root's matrix, while the layer comes from each canvas's own
    // object.
    const Matrix4x4f matrix =
        rootObject != nullptr && rootObject->GetTransformPtr() != nullptr ? rootObject->GetTransformPtr()->GetLocalToWorldMatrix() : Matrix4x4f::identity;
    size_t nested = 0;
    for (const CanvasBatch& batch : m_Batches.m_Batches)
    {
        if (batch.isNestedCanvas && nested < m_NestedCanvases.size())
        {
            m_NestedCanvases[nested++]->AddRenderNodes(camera, drawIndex, force);
            continue;
        }
        // The counter is passed by reference through the recursion, so indices follow batch order
        // across canvases: a batch, a nested canvas with two batches and a final batch get 1, 2, 3
        // and 4.
        ++drawIndex;
        CreateRenderNode(batch, layer, camera, drawIndex, matrix);
    }
    if (m_Batches.m_Batches.empty())
        for (size_t i = 0; i < m_NestedCanvases.size(); ++i)
            m_NestedCanvases[i]->AddRenderNodes(camera, drawIndex, force);
}

void CanvasRegistry::EmitCanvasesForCameras(uint32_t listFlags)
{
    SetGUIZTestMode(4.0f);
    s_DrawCounter = 0;
    CameraManager* cameras = GetCameraManagerPtr();
    if (cameras == nullptr)
        return;
    const std::vector<Canvas*> roots = m_RootCanvases;
    for (Canvas* canvas : roots)
    {
        const int32_t mode = canvas->GetRenderMode();
        if (mode != kCanvasCameraPlane && mode != kCanvasInWorld)
            continue;
        // Bit 2 selects the offscreen cameras and bit 1 the onscreen ones; with both set, the
        // offscreen nodes are queued first.
        for (uint32_t list : {2u, 1u})
        {
            if ((listFlags & list) == 0)
                continue;
            const dynamic_array<int32_t>& ids = list == 2u ? cameras->GetOffscreenCameras() : cameras->GetOnscreenCameras();
            for (size_t i = 0; i < ids.size(); ++i)
            {
                Camera* camera = PPtr<Camera>(ids[i]).Get();
                // A camera-plane canvas is queued only for its own camera, a world canvas for each
                // camera in the list.
                if (mode == kCanvasCameraPlane && (camera == nullptr || camera != canvas->GetWorldCamera()))
                    continue;
                canvas->AddRenderNodes(camera, s_DrawCounter, false);
            }
        }
    }
}

// Queues canvases for one given camera without consulting the camera lists. The counter restarts
// here, so draw indices are only comparable within one call.
void CanvasRegistry::RenderCanvasesForCamera(Camera& camera)
{
    SetGUIZTestMode(4.0f);
    s_DrawCounter = 0;
    const std::vector<Canvas*> roots = m_RootCanvases;
    for (Canvas* canvas : roots)
    {
        const int32_t mode = canvas->GetRenderMode();
        if (mode == kCanvasInWorld || (mode == kCanvasCameraPlane && canvas->GetWorldCamera() == &camera))
            canvas->AddRenderNodes(&camera, s_DrawCounter, true);
    }
}
