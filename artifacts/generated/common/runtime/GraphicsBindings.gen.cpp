// The native side of QuarnEngine.Graphics (immediate mesh draws, blits, texture copies,
// render targets, random-write targets, command-buffer execution), of the small
// NoAllocHelpers and RenderBufferHelper classes, and of the quality, lightmap and
// screen calls that share this file's registration.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/ComputeBufferBinding_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"
#include "artifacts/generated/common/runtime/MaterialBindings_local.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/ReflectionProbeSelection.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/legacy-effects/GUITextureDraw.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/legacy-effects/InstancedIntermediateRenderers.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Gradient.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/RendererNodeTable.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/Object.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/DrawUtil.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/LineRenderer.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererDrawingUtilities.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/renderers/TrailRenderer.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/shaders/ComputeBuffer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/textures/TextureCopy.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace binding;

namespace
{
// LogMessage takes these two values as its last argument. Draws refused for lack of a pass or a
// buffer are logged as errors, while a refused memoryless render target is logged as a warning.
constexpr int32_t kGraphicsBindingLogError = 1;
constexpr int32_t kGraphicsBindingLogWarning = 0x200;
// Scripts read this limit through Graphics_GetMaxDrawMeshInstanceCount, and
// Graphics_DrawMeshInstanced cuts its count to the same constant, so what scripts are told and
// what is enforced stay equal as long as both use it.
constexpr int32_t kGraphicsBindingMaxDrawMeshInstances = 1023;
// Compared with Texture::GetDimension in GraphicsBindingBlitSlice, so it has to keep the value the
// texture class uses for 2D arrays.
constexpr int32_t kGraphicsBindingTexDim2DArray = 5;

// A managed RenderBuffer: the owning render texture's instance ID (0 for the screen),
// then the native surface's address.
struct GraphicsBindingRenderBuffer
{
    // GraphicsBindingRenderTexture turns this ID back into the render texture. An ID of 0, or one
    // whose object is gone, gives null there.
    int32_t renderTextureInstanceID;
    RenderSurfaceBase* surface;
};
// With 8-byte pointers the layout is 4 bytes of ID, 4 bytes of padding and 8 bytes of address, 16
// in all. GraphicsBindingBuffers hands out the first element of a managed array and the callers
// index on from there, so another size would misplace each element after the first.
static_assert(sizeof(GraphicsBindingRenderBuffer) == 16, "RenderBuffer is shared with scripts");

// ---- NoAllocHelpers ----
// A size the item array cannot hold (or a negative one) would let the list read past
// its array: such sizes change nothing.
void NoAllocHelpers_ResizeList(ManagedObjectPtr list, int32_t size)
{
    // A null list is passed over without an exception. The same holds for ExtractArrayFromList,
    // which answers null.
    if (list == nullptr)
        return;
    const ManagedListView view(list);
    // The upper bound is the length of the item array, not the list's present size, so a list may
    // grow within its capacity. With an item array of 8, sizes 0 to 8 are taken, while -1 and 9
    // leave the list as it was.
    if (size < 0 || size > scripting::GetArrayLength(view.Items()))
        return;
    // Size() yields a reference into the managed list, so this assignment changes the list itself.
    // Neither the array nor its elements are touched: growing exposes whatever the slots already
    // hold, and shrinking leaves the old items in place.
    view.Size() = size;
}

// Returns the list's own backing array and not a copy, so writes to it show in the list. Its
// length is the capacity and can exceed the number of items, which means callers have to take the
// count from the list.
ManagedArrayPtr NoAllocHelpers_ExtractArrayFromList(ManagedObjectPtr list)
{
    return list != nullptr ? ManagedListView(list).Items() : nullptr;
}

// ---- RenderBufferHelper: a buffer without surface reads 0 and keeps nothing ----
int32_t RenderBufferHelper_GetLoadAction(const GraphicsBindingRenderBuffer* buffer)
{
    // The action returned here is the pending one kept on the surface. GraphicsBindingSetTargets
    // sets it back to 0 once a set without action arrays has taken it, so a value written earlier
    // may no longer be there.
    return buffer->surface != nullptr ? buffer->surface->loadAction : 0;
}
void RenderBufferHelper_SetLoadAction(const GraphicsBindingRenderBuffer* buffer, int32_t action)
{
    // The surface keeps one byte, so just the low 8 bits of the action survive: 256 would be
    // stored as 0. The value waits on the surface until a render target set without explicit
    // action arrays picks it up.
    if (buffer->surface != nullptr)
        buffer->surface->loadAction = uint8_t(action);
}
int32_t RenderBufferHelper_GetStoreAction(const GraphicsBindingRenderBuffer* buffer)
{
    return buffer->surface != nullptr ? buffer->surface->storeAction : 0;
}
void RenderBufferHelper_SetStoreAction(const GraphicsBindingRenderBuffer* buffer, int32_t action)
{
    // Narrowed to a byte and consumed in the same way as the load action.
    // GraphicsBindingSetTargets reads and clears the two together.
    if (buffer->surface != nullptr)
        buffer->surface->storeAction = uint8_t(action);
}
void RenderBufferHelper_GetNativeRenderBufferPtr(RenderSurfaceBase* surface, void** out)
{
    // The result is written on each path, so the caller's pointer never keeps an old value. A
    // missing surface and a missing device both give null.
    GfxDevice* device = GetGfxDevice();
    *out = surface != nullptr && device != nullptr ? device->GetNativeRenderBufferPointer(surface) : nullptr;
}

// ---- Immediate mesh draws ----
// transformType: 0 for a matrix built from a position and a rotation (no scale), 1 for
// a matrix given whole.
void GraphicsBindingDrawMeshNow(Mesh& mesh, int32_t subMesh, const Matrix4x4f& matrix, uint32_t transformType)
{
    // An immediate draw brings no material of its own. It relies on the pass that the last SetPass
    // left in this shared record, so the record is checked in two steps before the device is
    // touched.
    const LastSetPassRecord& pass = LastSetPassState();
    // The ID is looked up again as well as compared with 0, because the material may have been
    // destroyed since its SetPass. Such a record counts as no pass at all.
    if (pass.materialInstanceID == 0 || InstanceIDToObject(pass.materialInstanceID) == nullptr)
    {
        LogMessage("DrawMesh requires material.SetPass before!", 0, "", __LINE__, kGraphicsBindingLogError);
        return;
    }
    // A result of -1 marks a SetPass that failed. It has to be stopped here, since the cast in the
    // draw call below would turn -1 into 4294967295 and pass it on as a valid value.
    if (pass.result == -1)
    {
        LogMessage("DrawMesh requires a successful material.SetPass before!", 0, "", __LINE__, kGraphicsBindingLogError);
        return;
    }
    GfxDevice* device = GetGfxDevice();
    // Without a device the draw is dropped silently. The two checks above come first, so a missing
    // pass is still reported in that case.
    if (device == nullptr)
        return;
    // Held as a copy, because the device's view matrix may be replaced just below and has to be
    // put back once the mesh is drawn.
    const Matrix4x4f savedView = device->GetViewMatrix();
    CameraManager* cameras = GetCameraManagerPtr();
    // While a camera is current, the mesh is drawn with that camera's view. Without a camera
    // manager or a current camera, the view already set on the device is used.
    if (Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr)
        device->SetViewMatrix(camera->GetWorldToCameraMatrix());
    DrawUtil::DrawMeshWithMatrix(uint32_t(pass.result), mesh, subMesh, matrix, transformType);
    // Restored on both paths, with or without a camera, so that draws issued later find the view
    // they had before this call.
    device->SetViewMatrix(savedView);
}

// The position and rotation arrive as pointers to the caller's structs and are read without a null
// check, so both have to be given. They are combined into a matrix here, which lets both immediate
// draws share one path from this point on.
void Graphics_DrawMeshNow1(ManagedObjectPtr mesh, int32_t subMesh, const Vector3f* position, const Quaternionf* rotation)
{
    Mesh& native = Self<Mesh>(mesh);
    Matrix4x4f matrix;
    matrix.SetTR(*position, *rotation);
    GraphicsBindingDrawMeshNow(native, subMesh, matrix, 0);
}

// The matrix is passed on exactly as given. As it may hold a scale or a mirror, it goes with
// transform type 1, while the position and rotation form above can promise an unscaled matrix and
// uses 0.
void Graphics_DrawMeshNow2(ManagedObjectPtr mesh, int32_t subMesh, const Matrix4x4f* matrix)
{
    GraphicsBindingDrawMeshNow(Self<Mesh>(mesh), subMesh, *matrix, 1);
}

int32_t Graphics_GetMaxDrawMeshInstanceCount() { return kGraphicsBindingMaxDrawMeshInstances; }

// ---- Queued mesh draws: intermediate renderers culled and drawn with the frame ----
// The managed mesh draw arguments.
struct GraphicsBindingDrawMeshArguments
{
    int32_t layer;
    int32_t subMeshIndex;
    // A flat block of floats that Graphics_DrawMeshMatrix copies byte for byte into a Matrix4x4f,
    // so the element order has to be that of the native matrix.
    float matrix[16];
    int32_t castShadows;
    int32_t receiveShadows;
    int32_t reflectionProbeAnchorInstanceID;
    // A single byte, tested against 0 by the draw. A zero leaves the new renderer's light probe
    // usage as it was created.
    uint8_t useLightProbes;
};
// The offsets follow from the field sizes: two 4-byte integers put the matrix at 8, its 64 bytes
// put castShadows at 72, two more integers put the anchor at 80 and the probe flag at 84.
// Inserting or reordering a field here without the same change on the managed side would make the
// draw read wrong values.
static_assert(offsetof(GraphicsBindingDrawMeshArguments, matrix) == 8 && offsetof(GraphicsBindingDrawMeshArguments, castShadows) == 72 &&
        offsetof(GraphicsBindingDrawMeshArguments, reflectionProbeAnchorInstanceID) == 80 &&
        offsetof(GraphicsBindingDrawMeshArguments, useLightProbes) == 84,
    "the mesh draw arguments are shared with scripts");

// A draw for one camera goes to that camera's list; without one, to every camera's.
// Cameras cull every scene here, so the scene mask is the all-scenes default.
int32_t GraphicsBindingDrawCameraID(ManagedObjectPtr camera)
{
    return WrapperInstanceID(camera);
}

// The scenes a queued draw belongs to: those of the camera it is drawn for when that
// camera sees one scene only, so that the camera's cull keeps it; every scene without
// a camera or a scene.
uint64_t GraphicsBindingDrawSceneMask(ManagedObjectPtr camera)
{
    // A null camera reference and a camera whose native object is gone both give null here and so
    // fall back to the default mask, as does a camera without a scene.
    const Camera* native = NativeOrNull<Camera>(camera);
    const Scene* scene = native != nullptr ? static_cast<const Scene*>(native->GetScene()) : nullptr;
    return scene != nullptr ? scene->GetCullingMask() : kIntermediateDefaultSceneMask;
}

// Builds one queued renderer from the managed record and then adds what the creating call does not
// take: the probe anchor, the light probe usage and the property block. The material travels as an
// instance ID and the mesh as a pointer that may be null, so neither is required at this point.
void Graphics_DrawMeshMatrix(const GraphicsBindingDrawMeshArguments* arguments, ManagedObjectPtr properties, ManagedObjectPtr material,
    ManagedObjectPtr mesh, ManagedObjectPtr camera)
{
    Matrix4x4f matrix;
    // The source is an array member, so sizeof gives the full 64 bytes and not the size of a
    // pointer.
    std::memcpy(matrix.GetPtr(), arguments->matrix, sizeof(arguments->matrix));
    // The receive flag is reduced to 0 or 1 before it is narrowed. A plain cast to a byte would
    // turn a value such as 256 into 0, while the comparison makes it 1. The cast-shadows value is
    // a mode with more than two possible values, so it is narrowed directly.
    MeshIntermediateRenderer* renderer = AddMeshIntermediateRenderer(matrix, NativeOrNull<Mesh>(mesh), WrapperInstanceID(material),
        arguments->layer, uint8_t(arguments->castShadows), uint8_t(arguments->receiveShadows != 0), arguments->subMeshIndex,
        GraphicsBindingDrawSceneMask(camera), GraphicsBindingDrawCameraID(camera));
    // No renderer was made, so there is nothing to carry the anchor, the probes or the properties.
    // The call ends without a message.
    if (renderer == nullptr)
        return;
    // An anchored draw also sets the flag byte's bits 0xc0 (reflection probe usage 3).
    if (arguments->reflectionProbeAnchorInstanceID != 0)
    {
        // Bits 6 and 7 hold the probe usage, and 3 shifted left by 6 is 0xc0. Setting both bits
        // gives 3 whatever usage was there before, so no clearing step is needed, and the lower
        // six bits keep their meaning.
        renderer->GetRendererDataInternal().probeAnchor = arguments->reflectionProbeAnchorInstanceID;
        renderer->GetRendererDataInternal().flags |= 0xc0;
    }
    if (arguments->useLightProbes != 0)
        renderer->SetLightProbeUsage(1);
    if (ShaderPropertySheet* block = NativeOrNull<ShaderPropertySheet>(properties))
    {
        // The hash is computed before the block is handed over, so it matches the values the block
        // holds now. Renderer_SetPropertyBlock keeps the same order.
        block->ComputeHash();
        renderer->SetPropertyBlock(*block);
    }
}

// At most as many matrices as the array holds, and never more than one instanced draw
// takes.
void Graphics_DrawMeshInstanced(ManagedObjectPtr mesh, int32_t subMesh, ManagedObjectPtr material, ManagedArrayPtr matrices, int32_t count,
    ManagedObjectPtr properties, int32_t castShadows, bool receiveShadows, int32_t layer, ManagedObjectPtr camera)
{
    // Material and mesh are taken as references here, unlike in Graphics_DrawMeshMatrix, where
    // both may be missing. From the material just its instance ID is passed on.
    const Material& nativeMaterial = Self<Material>(material);
    Mesh& nativeMesh = Self<Mesh>(mesh);
    // A null matrix array counts as length 0, which makes the clamp below give a count of 0
    // without reading the array.
    const int32_t length = matrices != nullptr ? scripting::GetArrayLength(matrices) : 0;
    // With 2000 matrices and a count of 1500 the result is 1023; with 10 matrices and a count of
    // 50 it is 10; a count of -5 becomes 0. The upper bound cannot fall below 0, which std::clamp
    // requires.
    count = std::clamp(count, 0, std::min(length, kGraphicsBindingMaxDrawMeshInstances));
    // The address is asked for just when at least one matrix is used, so a null or empty array is
    // not touched. A count of 0 still reaches the call below, with a null pointer.
    const Matrix4x4f* first = count != 0 ? static_cast<const Matrix4x4f*>(scripting::GetArrayFirstElementAddress(matrices)) : nullptr;
    AddInstancedMeshIntermediateRenderer(nativeMesh, subMesh, nativeMaterial.GetInstanceID(), uint8_t(castShadows), uint8_t(receiveShadows),
        layer, GraphicsBindingDrawSceneMask(camera), GraphicsBindingDrawCameraID(camera), first, count, NativeOrNull<ShaderPropertySheet>(properties));
}

void Graphics_DrawMeshInstancedIndirect(ManagedObjectPtr mesh, int32_t subMesh, ManagedObjectPtr material, const AABB* bounds,
    ManagedObjectPtr arguments, int32_t argumentsOffset, ManagedObjectPtr properties, int32_t castShadows, bool receiveShadows,
    int32_t layer, ManagedObjectPtr camera)
{
    // The arguments buffer is resolved first, ahead of material and mesh, so a bad buffer is the
    // first thing reported.
    const ComputeBuffer& buffer = ComputeBufferChecked(arguments);
    const Material& nativeMaterial = Self<Material>(material);
    Mesh& nativeMesh = Self<Mesh>(mesh);
    // The buffer goes on as its ID together with the offset, and its contents are not read here.
    // The instance count is therefore unknown at this point, and the extent of the draw comes
    // solely from the bounds the caller gives.
    AddIndirectMeshIntermediateRenderer(nativeMesh, subMesh, nativeMaterial.GetInstanceID(), *bounds, NativeOrNull<ShaderPropertySheet>(properties),
        uint8_t(castShadows), uint8_t(receiveShadows), layer, GraphicsBindingDrawSceneMask(camera), GraphicsBindingDrawCameraID(camera),
        buffer.GetBufferID(), argumentsOffset);
}

// Refuses instances without instancing support itself.
void Graphics_DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    DrawProcedural(topology, vertexCount, instanceCount);
}

// A buffer without native record draws nothing; one without device resource passes
// handle 0, which the draw refuses.
void Graphics_DrawProceduralIndirect(int32_t topology, ManagedObjectPtr buffer, int32_t offset)
{
    // The native record and the device handle are looked up separately. This test is about the
    // record alone; the handle is fetched in the draw call below.
    if (ComputeBufferOrNull(buffer) == nullptr)
    {
        LogMessage("Graphics.DrawProceduralIndirect with null buffer", 0, "", __LINE__, kGraphicsBindingLogError);
        return;
    }
    DrawProceduralIndirect(topology, ComputeBufferDeviceHandle(buffer), uint32_t(offset));
}

// The managed texture draw arguments: the screen and source rectangles, the four
// borders, the packed colour, two four-float blocks, the pass, then the texture and
// material references.
struct GraphicsBindingTextureArguments
{
    // The record is read in place from the caller's memory, and its last two fields are managed
    // references that Graphics_DrawTexture resolves to native objects.
    Rectf screenRect;
    Rectf sourceRect;
    int32_t leftBorder;
    int32_t rightBorder;
    int32_t topBorder;
    int32_t bottomBorder;
    uint32_t color;
    // The managed record names the block at 52 the corner parameters and the one at 68
    // the border parameters; each goes to the drawer's parameter of its name.
    float cornerParams[4];
    // This block starts at 68, which is 52 plus four floats of 4 bytes, and ends at 84, where the
    // pass follows.
    float borderParams[4];
    int32_t pass;
    ManagedObjectPtr texture;
    ManagedObjectPtr material;
};
// Two rectangles of 16 bytes and four 4-byte borders put the colour at 48. The colour and two
// 16-byte blocks put the pass at 84, and the references follow at 88 and 96. The order of the two
// float blocks is not covered by these checks, since swapping them leaves each asserted offset
// unchanged.
static_assert(offsetof(GraphicsBindingTextureArguments, color) == 48 && offsetof(GraphicsBindingTextureArguments, pass) == 84 &&
        offsetof(GraphicsBindingTextureArguments, texture) == 88 && offsetof(GraphicsBindingTextureArguments, material) == 96,
    "the texture draw arguments are shared with scripts");

void Graphics_DrawTexture(const GraphicsBindingTextureArguments* arguments)
{
    // The drawer's parameter order differs from the record's. A constant 1.0f stands between the
    // top and the bottom border, and the border block goes ahead of the corner block. Many of
    // these arguments share a type, so the compiler would accept a swapped pair. A missing texture
    // or material is passed on as null.
    DrawGUITexture(arguments->screenRect, NativeOrNull<Texture>(arguments->texture), arguments->sourceRect, arguments->leftBorder,
        arguments->rightBorder, arguments->topBorder, 1.0f, arguments->bottomBorder, arguments->color, Vector4f(arguments->borderParams),
        Vector4f(arguments->cornerParams), NativeOrNull<Material>(arguments->material), arguments->pass);
}

// ---- Blits ----
ShaderPassContext* GraphicsBindingContext() { return GetDefaultPassContextPtr(); }

// Chooses the slice argument for the material and multi-tap blits: -1 for a source that is a 2D
// array, 0 for other dimensions and for no source. The plain blit does not ask here and passes 0
// itself.
int32_t GraphicsBindingBlitSlice(const Texture* source)
{
    return source != nullptr && source->GetDimension() == kGraphicsBindingTexDim2DArray ? -1 : 0;
}

// The common end of both blits without a material. If there is no pass context the blit is skipped
// silently. A missing source or destination is passed on as null, so what null means is decided by
// BlitTexture.
void GraphicsBindingBlit(ManagedObjectPtr source, ManagedObjectPtr destination, const float scale[2], const float offset[2])
{
    if (ShaderPassContext* context = GraphicsBindingContext())
        BlitTexture(*context, NativeOrNull<Texture>(source), NativeOrNull<RenderTexture>(destination), 0, scale, offset, false);
}

void Graphics_Blit(ManagedObjectPtr source, ManagedObjectPtr destination)
{
    // These values leave texture coordinates unchanged: a coordinate of 0.25 becomes 0.25 * 1 + 0
    // = 0.25. The unscaled blit is thus the scaled one with neutral arguments and needs no path of
    // its own.
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    GraphicsBindingBlit(source, destination, scale, offset);
}

void Graphics_BlitScaled(ManagedObjectPtr source, ManagedObjectPtr destination, const float* scale, const float* offset)
{
    GraphicsBindingBlit(source, destination, scale, offset);
}

void Graphics_BlitMaterial(ManagedObjectPtr source, ManagedObjectPtr destination, ManagedObjectPtr material, int32_t pass,
    bool setRenderTarget, const float* scale, const float* offset)
{
    Material* native = NativeOrNull<Material>(material);
    // Raising does not return to this function, so the material can be dereferenced below without
    // another test. The check stands ahead of the context lookup, so a null material is reported
    // even when nothing could be drawn.
    if (native == nullptr)
        scripting::RaiseArgumentException("material is null");
    Texture* texture = NativeOrNull<Texture>(source);
    // The texture has been resolved once because it is used twice, as the blit source and to
    // choose the slice. The boolean from the script becomes either the set-render-target flag or
    // no flags at all.
    if (ShaderPassContext* context = GraphicsBindingContext())
        BlitWithMaterial(*context, texture, NativeOrNull<RenderTexture>(destination), GraphicsBindingBlitSlice(texture), *native, pass,
            setRenderTarget ? uint32_t(kBlitSetRenderTarget) : 0u, -1, scale, offset);
}

void Graphics_BlitMultiTap(ManagedObjectPtr source, ManagedObjectPtr destination, ManagedObjectPtr material, ManagedArrayPtr offsets)
{
    Material* native = NativeOrNull<Material>(material);
    if (native == nullptr)
        scripting::RaiseArgumentException("material is null");
    // Tested before the length is read below. An empty array is accepted, unlike a null one.
    if (offsets == nullptr)
        scripting::RaiseArgumentException("offsets is null");
    Texture* texture = NativeOrNull<Texture>(source);
    const int32_t count = scripting::GetArrayLength(offsets);
    // Each tap is a pair of floats, which gives the element size of 8 bytes: four offsets take 32
    // bytes. For an empty array no element address is requested, and the blit receives a count of
    // 0 with a null pointer.
    const auto* taps = count > 0 ? static_cast<const float(*)[2]>(scripting::GetArrayElementAddress(offsets, 0, 8)) : nullptr;
    if (ShaderPassContext* context = GraphicsBindingContext())
        BlitMultiTap(*context, texture, NativeOrNull<RenderTexture>(destination), GraphicsBindingBlitSlice(texture), *native, count, taps, -1);
}

// ---- Texture copies ----
void Graphics_CopyTexture_Full(ManagedObjectPtr source, ManagedObjectPtr destination)
{
    // This copy and the narrower ones below turn the wrappers into native textures and pass
    // everything else on unchanged. Nulls, element indices, mip levels and regions are not checked
    // at this level, so rules about them belong in the copy functions.
    CopyTexture(NativeOrNull<Texture>(source), NativeOrNull<Texture>(destination));
}

void Graphics_CopyTexture_Slice_AllMips(ManagedObjectPtr source, int32_t sourceElement, ManagedObjectPtr destination, int32_t destinationElement)
{
    CopyTextureSliceAllMips(NativeOrNull<Texture>(source), sourceElement, NativeOrNull<Texture>(destination), destinationElement);
}

void Graphics_CopyTexture_Slice(ManagedObjectPtr source, int32_t sourceElement, int32_t sourceMip, ManagedObjectPtr destination,
    int32_t destinationElement, int32_t destinationMip)
{
    CopyTextureSlice(NativeOrNull<Texture>(source), sourceElement, sourceMip, NativeOrNull<Texture>(destination), destinationElement,
        destinationMip);
}

void Graphics_CopyTexture_Region(ManagedObjectPtr source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX, int32_t sourceY,
    int32_t width, int32_t height, ManagedObjectPtr destination, int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
    int32_t destinationY)
{
    // The source block comes first and includes the size of the region; the destination takes just
    // an element, a mip level and a corner. Width and height are therefore given once and apply to
    // both sides.
    CopyTextureRegion(NativeOrNull<Texture>(source), sourceElement, sourceMip, sourceX, sourceY, width, height,
        NativeOrNull<Texture>(destination), destinationElement, destinationMip, destinationX, destinationY);
}

bool Graphics_ConvertTexture_Full(ManagedObjectPtr source, ManagedObjectPtr destination)
{
    // Conversions report success to the script through this result, while the copies above return
    // nothing.
    return ConvertTexture(NativeOrNull<Texture>(source), NativeOrNull<Texture>(destination));
}

bool Graphics_ConvertTexture_Slice(ManagedObjectPtr source, int32_t sourceElement, ManagedObjectPtr destination, int32_t destinationElement)
{
    return ConvertTextureSlice(NativeOrNull<Texture>(source), sourceElement, NativeOrNull<Texture>(destination), destinationElement);
}

// ---- Render targets ----
void Graphics_SetNullRT() { RenderTexture::SetActive(nullptr, 0, -1, 0, 0); }

// A missing surface counts as not coming from the screen. Callers that need to tell a missing
// buffer from a render texture's have to test for null themselves, as
// GraphicsBindingValidateTargets does.
bool GraphicsBindingFromScreen(const RenderSurfaceBase* surface) { return surface != nullptr && surface->backBuffer; }

// Refuses mixed or missing buffers before anything changes (each failure raises).
int32_t GraphicsBindingValidateTargets(const GraphicsBindingRenderBuffer* colors, int32_t count, const GraphicsBindingRenderBuffer& depth)
{
    // This test comes before colors is read, because GraphicsBindingBuffers gives a null pointer
    // for an empty array.
    if (count == 0)
        scripting::RaiseArgumentException("Graphics.SetRenderTarget called with empty (or null) color RenderBuffer array.");
    // Colour buffers beyond the supported number are dropped without a message. The callers have
    // to go on with the returned count and not the array's length, since GraphicsBindingSetTargets
    // uses it to index arrays of that fixed size.
    count = std::min(count, int32_t(kMaxSupportedRenderTargets));
    // A depth buffer is required even when the caller cares about colour alone.
    // GraphicsBindingSetTargets reads through the depth surface without testing it again.
    if (depth.surface == nullptr)
        scripting::RaiseArgumentException("Graphics.SetRenderTarget called with bad depth RenderBuffer.");
    // The first colour buffer stands for the whole set. It is compared with the depth buffer, and
    // the loop below then compares the colours with it, so after a successful pass all used
    // buffers have the same origin.
    const bool colorFromScreen = GraphicsBindingFromScreen(colors[0].surface);
    const bool depthFromScreen = GraphicsBindingFromScreen(depth.surface);
    if (colorFromScreen == depthFromScreen)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            // Null is tested before the origin. In a set from the screen a missing surface would
            // otherwise be reported as a mixture of origins, because it counts as not coming from
            // the screen.
            if (colors[i].surface == nullptr)
                scripting::RaiseArgumentException("Graphics.SetRenderTarget called with bad color RenderBuffer.");
            if (GraphicsBindingFromScreen(colors[i].surface) != colorFromScreen)
                scripting::RaiseArgumentException(
                    "Graphics.SetRenderTarget called with the color RenderBuffer array having both from-RT and from-Screen RenderBuffers.");
        }
        return count;
    }
    // A missing first colour counts as not from the screen, so together with a depth buffer from
    // the screen it arrives here. It is reported as a bad buffer before the two messages about
    // mixed origins can apply.
    if (colors[0].surface == nullptr)
        scripting::RaiseArgumentException("Graphics.SetRenderTarget called with bad color RenderBuffer.");
    if (colorFromScreen)
        scripting::RaiseArgumentException("Graphics.SetRenderTarget called with color RenderBuffer from screen and depth RenderBuffer from RenderTexture");
    // The function ends without a return value because raising does not come back. Of the two
    // mixtures this one is left once the test above has failed.
    scripting::RaiseArgumentException("Graphics.SetRenderTarget called with depth RenderBuffer from screen and color RenderBuffer from RenderTexture");
}

bool GraphicsBindingMemorylessWithoutActions(const RenderSurfaceBase* surface, uint8_t load, uint8_t store)
{
    // True for a memoryless surface when either of its actions is 0. As GraphicsBindingSetTargets
    // resets pending actions to 0, such a surface needs both actions set again before each set
    // that brings no action arrays.
    return surface != nullptr && (surface->flags & kSurfaceCreateMemoryless) != 0 && (load == 0 || store == 0);
}

RenderTexture* GraphicsBindingRenderTexture(int32_t instanceID)
{
    // Gives null for the screen's ID 0, for an object that is gone and for an ID that now belongs
    // to another type. The type test has to stand before the static_cast, which checks nothing
    // itself.
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&RenderTexture::s_TypeRecord) ? static_cast<RenderTexture*>(object) : nullptr;
}

// The set step. Null action arrays take every surface's pending actions and reset
// them before anything is checked, so a refused set leaves none behind.
void GraphicsBindingSetTargets(const GraphicsBindingRenderBuffer* colors, int32_t count, const GraphicsBindingRenderBuffer& depth,
    int32_t mip, int32_t face, int32_t slice, const int32_t* colorLoads, const int32_t* colorStores, int32_t depthLoad, int32_t depthStore)
{
    RenderTargetSetup setup;
    // Cleared at the start, so slots past the count stay null when the whole array is handed over
    // at the end.
    RenderTexture* textures[kMaxSupportedRenderTargets] = {};
    setup.colorCount = uint32_t(count);
    setup.depth = depth.surface;
    setup.mipLevel = mip;
    setup.cubeFace = face;
    setup.depthSlice = slice;
    for (int32_t i = 0; i < count; ++i)
    {
        // Read through without a null test below, which is sound because validation has refused
        // sets with a missing colour surface.
        RenderSurfaceBase* surface = colors[i].surface;
        setup.color[i] = surface;
        // The load array alone decides which source is used, so the two arrays have to be passed
        // together or not at all. With arrays given, the pending actions on the surfaces stay as
        // they are.
        if (colorLoads != nullptr)
        {
            setup.colorLoadAction[i] = uint8_t(colorLoads[i]);
            setup.colorStoreAction[i] = uint8_t(colorStores[i]);
        }
        else
        {
            // Both actions are read before they are cleared. If one surface is listed twice, the
            // first slot takes its pending actions and the second finds 0 for both.
            setup.colorLoadAction[i] = surface->loadAction;
            setup.colorStoreAction[i] = surface->storeAction;
            surface->loadAction = surface->storeAction = 0;
        }
    }
    // Depth follows the same choice as the colours. Without arrays the depthLoad and depthStore
    // parameters are ignored, which is why the simple setters can pass 0 for them.
    if (colorLoads != nullptr)
    {
        setup.depthLoadAction = uint8_t(depthLoad);
        setup.depthStoreAction = uint8_t(depthStore);
    }
    else
    {
        setup.depthLoadAction = depth.surface->loadAction;
        setup.depthStoreAction = depth.surface->storeAction;
        depth.surface->loadAction = depth.surface->storeAction = 0;
    }
    // All actions are gathered before this check starts. The first memoryless colour with a zero
    // action ends the call with a warning, and as nothing has been applied yet, the render targets
    // set before stay in use.
    for (int32_t i = 0; i < count; ++i)
    {
        if (GraphicsBindingMemorylessWithoutActions(setup.color[i], setup.colorLoadAction[i], setup.colorStoreAction[i]))
        {
            LogMessage(FormatString("Memoryless color RenderBuffer with index %d can't be used with load/store action.", i).c_str(), 0, "",
                __LINE__, kGraphicsBindingLogWarning);
            return;
        }
    }
    // The depth buffer is checked last, so when a colour and the depth both fail, the message
    // names the colour.
    if (GraphicsBindingMemorylessWithoutActions(depth.surface, setup.depthLoadAction, setup.depthStoreAction))
    {
        LogMessage("Memoryless depth RenderBuffer can't be used with load/store action.", 0, "", __LINE__, kGraphicsBindingLogWarning);
        return;
    }
    // The owning textures are looked up just for the colours, and after the checks, so a refused
    // set does no lookups. Buffers from the screen give null entries.
    for (int32_t i = 0; i < count; ++i)
        textures[i] = GraphicsBindingRenderTexture(colors[i].renderTextureInstanceID);
    RenderTexture::ApplyRenderTargetSetup(setup, textures, 0);
}

// Gives the address of the first element, from which the callers index the rest. An empty array
// gives null, which GraphicsBindingValidateTargets turns into an exception before reading it.
const GraphicsBindingRenderBuffer* GraphicsBindingBuffers(ManagedArrayPtr array)
{
    return scripting::GetArrayLength(array) > 0
        ? static_cast<const GraphicsBindingRenderBuffer*>(scripting::GetArrayElementAddress(array, 0, sizeof(GraphicsBindingRenderBuffer)))
        : nullptr;
}

void Graphics_SetRTSimple(const GraphicsBindingRenderBuffer* color, const GraphicsBindingRenderBuffer* depth, int32_t mip, int32_t face,
    int32_t slice)
{
    // One buffer is treated as an array of one, so single and multiple targets go through the same
    // validation and the same set step. The null action arrays select the pending actions kept on
    // the surfaces.
    const int32_t count = GraphicsBindingValidateTargets(color, 1, *depth);
    GraphicsBindingSetTargets(color, count, *depth, mip, face, slice, nullptr, nullptr, 0, 0);
}

void Graphics_SetMRTSimple(ManagedArrayPtr colors, const GraphicsBindingRenderBuffer* depth, int32_t mip, int32_t face, int32_t slice)
{
    // Validation gets the full array length and may return less. The set step has to follow it,
    // since it reads through the surfaces that validation has checked.
    const GraphicsBindingRenderBuffer* buffers = GraphicsBindingBuffers(colors);
    const int32_t count = GraphicsBindingValidateTargets(buffers, scripting::GetArrayLength(colors), *depth);
    GraphicsBindingSetTargets(buffers, count, *depth, mip, face, slice, nullptr, nullptr, 0, 0);
}

void Graphics_SetMRTFullSetup(ManagedArrayPtr colors, const GraphicsBindingRenderBuffer* depth, int32_t mip, int32_t face, int32_t slice,
    ManagedArrayPtr loadActions, ManagedArrayPtr storeActions, int32_t depthLoad, int32_t depthStore)
{
    const GraphicsBindingRenderBuffer* buffers = GraphicsBindingBuffers(colors);
    const int32_t count = GraphicsBindingValidateTargets(buffers, scripting::GetArrayLength(colors), *depth);
    // Action arrays shorter than the colour buffers would be read past their end.
    if (scripting::GetArrayLength(loadActions) < count || scripting::GetArrayLength(storeActions) < count)
        scripting::RaiseArgumentException("Graphics.SetRenderTarget called with fewer load or store actions than color RenderBuffers.");
    // At this point the count is at least 1 and both arrays hold at least that many entries, so
    // asking for element 0 is valid. The actions are 4-byte integers. Passing these pointers makes
    // the set step use them and leave the surfaces' pending actions alone.
    GraphicsBindingSetTargets(buffers, count, *depth, mip, face, slice,
        static_cast<const int32_t*>(scripting::GetArrayElementAddress(loadActions, 0, 4)),
        static_cast<const int32_t*>(scripting::GetArrayElementAddress(storeActions, 0, 4)), depthLoad, depthStore);
}

// Fills a managed render buffer for what is bound now. No active render texture gives ID 0, the
// value that stands for the screen, and without a device the surface is null. For colour it is the
// surface in slot 0, even when several targets are bound.
void GraphicsBindingActiveBuffer(GraphicsBindingRenderBuffer* out, bool depth)
{
    RenderTexture* active = RenderTexture::GetActive(0);
    GfxDevice* device = GetGfxDevice();
    out->renderTextureInstanceID = active != nullptr ? active->GetInstanceID() : 0;
    out->surface = device == nullptr ? nullptr : (depth ? device->GetActiveRenderDepthSurface() : device->GetActiveRenderColorSurface(0));
}

void Graphics_GetActiveColorBuffer(GraphicsBindingRenderBuffer* out) { GraphicsBindingActiveBuffer(out, false); }
void Graphics_GetActiveDepthBuffer(GraphicsBindingRenderBuffer* out) { GraphicsBindingActiveBuffer(out, true); }

// ---- Random-write targets ----
void GraphicsBindingCheckRandomWriteIndex(int32_t index)
{
    // Accepts 0 up to one below the device's limit: with a limit of 8, index 7 passes and index 8
    // raises. Negative values have a message of their own. Both setters run this first, so a bad
    // index changes nothing.
    if (index < 0)
        scripting::RaiseIndexOutOfRangeException("index must be positive");
    const int32_t count = GetGraphicsCaps().maxRandomWriteTargets;
    if (index >= count)
        scripting::RaiseIndexOutOfRangeException("index (%d) must be less than the number of random write targets (%d)", index, count);
}

void Graphics_SetRandomWriteTargetRT(int32_t index, ManagedObjectPtr texture)
{
    GraphicsBindingCheckRandomWriteIndex(index);
    RenderTexture* native = NativeOrNull<RenderTexture>(texture);
    // Null is accepted and falls through to the device with texture ID 0 for that slot. A texture
    // that is given has to have been created with random write enabled.
    if (native != nullptr && (native->GetFlags() & kRTFlagEnableRandomWrite) == 0)
        scripting::RaiseArgumentException("uav RenderTexture must have random write enabled");
    if (GfxDevice* device = GetGfxDevice())
        device->SetRandomWriteTargetTexture(index, native != nullptr ? TextureID(native->GetTextureID()) : TextureID(0));
}

// Unless the counter is kept, the buffer's hidden counter starts again from 0.
void Graphics_SetRandomWriteTargetBuffer(int32_t index, ManagedObjectPtr buffer, bool preserveCounter)
{
    // The index and then the buffer are checked before the counter is reset, so a refused call
    // leaves the counter as it was.
    GraphicsBindingCheckRandomWriteIndex(index);
    ComputeBuffer& native = ComputeBufferChecked(buffer);
    if (!preserveCounter)
        native.SetCounterValue(0);
    // The counter has been reset by now whether or not there is a device; without one just the
    // binding is skipped.
    if (GfxDevice* device = GetGfxDevice())
        device->SetRandomWriteTargetBuffer(index, native.GetBufferID());
}

void Graphics_ClearRandomWriteTargets()
{
    if (GfxDevice* device = GetGfxDevice())
        device->ClearRandomWriteTargets();
}

// ---- GPU fences: records of the device's fence pool (none without the pool) ----
void Graphics_CreateGPUFence(int32_t stage, GPUFence** out)
{
    GPUFence* fence = GPUFencePool::CreateFence();
    // The inner test has no else branch: without a device the pool's record is still handed to the
    // script, though no device fence was issued for it. When the pool gives nothing, the caller
    // receives null.
    if (fence != nullptr)
        if (GfxDevice* device = GetGfxDevice())
            device->CreateGPUFence(fence, stage);
    *out = fence;
}

void Graphics_WaitOnGPUFence(GPUFence* fence, int32_t stage)
{
    // CreateGPUFence can hand out null, so waiting on null is an expected case and returns at
    // once.
    if (fence == nullptr)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->WaitOnGPUFence(fence, stage);
}

// ---- Tiers, gamut ----
int32_t Graphics_get_activeTier() { return GetGraphicsCaps().activeTier; }
void Graphics_set_activeTier(int32_t tier)
{
    // The setter goes through the device, while the getter above reads the tier from the graphics
    // capabilities. Without a device the request is dropped and the tier that is read stays the
    // same.
    if (GfxDevice* device = GetGfxDevice())
        device->SetActiveTier(tier);
}
int32_t Graphics_get_activeColorGamut() { return GetActiveColorGamut(); }

// ---- Command buffers ----
// Brings the renderers up to date for the buffer's draws, then runs the buffer with the
// global pass context and a render-node queue of its own; queue 3 is the graphics
// queue, any other value an async-compute queue type.
void GraphicsBindingExecute(ManagedObjectPtr buffer, int32_t queue)
{
    CommandBuffer* native = NativeOrNull<CommandBuffer>(buffer);
    // The missing buffer is reported before the renderers are updated, so a refused call has no
    // side effects.
    if (native == nullptr)
        scripting::RaiseArgumentNullException("buffer");
    RendererUpdateManager* updates = GetRendererUpdateManagerPtr();
    RendererRegistry* registry = GetRendererRegistryPtr();
    // The update needs both the manager and the registry. If either is missing it is left out, and
    // the buffer is still run with the renderers as they are.
    if (updates != nullptr && registry != nullptr)
        updates->UpdateAll(registry);
    // Without a context nothing is executed, and ReleaseAfterExecution is not reached either.
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (context == nullptr)
        return;
    // Created after the null check above, because raising skips destructors and the queue's
    // temporary memory would then not be given back.
    RenderNodeQueue nodes(kMemTempAlloc);
    native->Execute(*context, nodes, false, nullptr, queue, nullptr);
    // Has to follow Execute, as it releases what the run was still using.
    native->ReleaseAfterExecution();
}

void Graphics_ExecuteCommandBuffer(ManagedObjectPtr buffer) { GraphicsBindingExecute(buffer, 3); }
void Graphics_ExecuteCommandBufferAsync(ManagedObjectPtr buffer, int32_t queue) { GraphicsBindingExecute(buffer, queue); }

// ---- MaterialPropertyBlock: a handle to a reference-counted property sheet ----

ShaderPropertySheet& Block(ManagedObjectPtr self) { return HandleSelf<ShaderPropertySheet>(self); }

// Gives the wrapper a new sheet, whose reference DestroyBlock gives back later. The pointer field
// is overwritten without a look at its old value, so this is meant for a wrapper that has no sheet
// yet.
void MaterialPropertyBlock_InitBlock(ManagedObjectPtr self)
{
    scripting::SetWrapperNativePointer(self, QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer));
}

// The field is cleared before the reference goes, so no later call reaches the sheet.
void MaterialPropertyBlock_DestroyBlock(ManagedObjectPtr self)
{
    // Looked up in the form that allows null, so destroying a block a second time finds the
    // cleared field and returns. The other block methods go through Block(), which raises when
    // there is no sheet.
    ShaderPropertySheet* sheet = NativeOrNull<ShaderPropertySheet>(self);
    if (sheet == nullptr)
        return;
    scripting::SetWrapperNativePointer(self, nullptr);
    // Gives back one reference and does not delete the sheet outright, so a holder of another
    // reference can go on using it.
    sheet->Release();
}

bool MaterialPropertyBlock_get_isEmpty(ManagedObjectPtr self) { return Block(self).IsEmpty(); }
void MaterialPropertyBlock_Clear(ManagedObjectPtr self) { Block(self).Clear(false); }
// Properties are addressed by integer name IDs here and in the methods below, not by strings. The
// last argument holds the property flags, which are 0 except for colours.
void MaterialPropertyBlock_SetFloatImpl(ManagedObjectPtr self, int32_t name, float value) { Block(self).SetFloat(name, value, 0); }
void MaterialPropertyBlock_SetVectorImpl(ManagedObjectPtr self, int32_t name, const float* value) { Block(self).SetVector(name, value, 0); }
void MaterialPropertyBlock_SetColorImpl(ManagedObjectPtr self, int32_t name, const float* value)
{
    // A colour is stored as a vector property and is told apart by this flag alone. GetColorImpl
    // therefore searches for the vector type too, and setting a vector under the same name uses
    // the same kind of entry.
    Block(self).SetVector(name, value, kShaderPropFlagGammaColor);
}
void MaterialPropertyBlock_SetMatrixImpl(ManagedObjectPtr self, int32_t name, const float* value) { Block(self).SetMatrix(name, value, 0); }
void MaterialPropertyBlock_SetTextureImpl(ManagedObjectPtr self, int32_t name, ManagedObjectPtr texture)
{
    Block(self).SetTextureByNameID(name, NativeOrNull<Texture>(texture));
}

void MaterialPropertyBlock_SetBufferImpl(ManagedObjectPtr self, int32_t name, ManagedObjectPtr buffer)
{
    // The sheet keeps the buffer's device handle, narrowed to 32 bits, and not the managed buffer
    // object.
    Block(self).SetBuffer(name, uint32_t(ComputeBufferDeviceHandle(buffer)));
}

// The texture registered under the stored device texture ID; null when absent or gone.
ManagedObjectPtr MaterialPropertyBlock_GetTextureImpl(ManagedObjectPtr self, int32_t name)
{
    const ShaderPropertySheet& sheet = Block(self);
    const int32_t index = sheet.FindProperty(name, kShaderPropTexture);
    // A negative index means the property is not in the sheet; 0 is a valid position. The scalar,
    // vector and matrix getters below test it the same way.
    if (index < 0)
        return nullptr;
    const int32_t textureID = sheet.GetTextureEntry(index).textureID;
    // An ID of 0 means no texture is set and is not looked up. The map turns the device's ID back
    // into a texture object, so this getter depends on the texture still being registered there.
    Texture* texture = textureID != 0 ? TextureIdMap::Find(textureID) : nullptr;
    return texture != nullptr ? Wrap(texture) : nullptr;
}

float MaterialPropertyBlock_GetFloatImpl(ManagedObjectPtr self, int32_t name)
{
    const ShaderPropertySheet& sheet = Block(self);
    const int32_t index = sheet.FindProperty(name, kShaderPropFloat);
    // An absent float reads as 0, so a script cannot tell it from a stored 0 by this call.
    return index >= 0 ? sheet.GetFloatAtIndex(index) : 0.0f;
}

void MaterialPropertyBlock_GetVectorImpl(ManagedObjectPtr self, int32_t name, float* out)
{
    const ShaderPropertySheet& sheet = Block(self);
    const int32_t index = sheet.FindProperty(name, kShaderPropVector);
    // Copies the stored four floats, 16 bytes, exactly as they are. For a property set as a colour
    // this gives the stored form, while GetColorImpl reads it through GetColorAtIndex. An absent
    // property gives four zeros, so the output is filled on both paths.
    if (index >= 0)
        std::memcpy(out, sheet.GetValue(index), 16);
    else
        std::fill(out, out + 4, 0.0f);
}

void MaterialPropertyBlock_GetColorImpl(ManagedObjectPtr self, int32_t name, float* out)
{
    const ShaderPropertySheet& sheet = Block(self);
    const int32_t index = sheet.FindProperty(name, kShaderPropVector);
    // Goes through the sheet and not through a raw copy, since the sheet knows whether the entry
    // carries the colour flag.
    if (index >= 0)
        sheet.GetColorAtIndex(index, out);
    else
        std::fill(out, out + 4, 0.0f);
}

void MaterialPropertyBlock_GetMatrixImpl(ManagedObjectPtr self, int32_t name, float* out)
{
    const ShaderPropertySheet& sheet = Block(self);
    const int32_t index = sheet.FindProperty(name, kShaderPropMatrix);
    // An absent matrix reads as the identity and not as zeros, unlike the other getters, so using
    // the result as a transform changes nothing. 64 bytes are the 16 floats of one matrix.
    std::memcpy(out, index >= 0 ? static_cast<const void*>(sheet.GetValue(index)) : Matrix4x4f::identity.GetPtr(), 64);
}

// A block without sheet raises "GetRef", a null array "(null)"; a count beyond the
// array is cut to it.
void GraphicsBindingSetBlockArray(ManagedObjectPtr self, int32_t name, ManagedArrayPtr values, int32_t count, ShaderPropertyType type,
    size_t elementSize)
{
    ShaderPropertySheet& sheet = Block(self);
    scripting::RaiseIfNullArgument(values);
    // Asking for 10 values from an array of 4 sets 4. A count of 0 or less sets nothing and leaves
    // an array stored earlier under this name in place, so it cannot be used to clear one.
    count = std::min(count, scripting::GetArrayLength(values));
    if (count > 0)
        sheet.SetArrayProperty(name, type, scripting::GetArrayElementAddress(values, 0, int64_t(elementSize)), count);
}

void MaterialPropertyBlock_SetFloatArrayImpl(ManagedObjectPtr self, int32_t name, ManagedArrayPtr values, int32_t count)
{
    // The element size has to match the property type, since the sheet reads that many bytes for
    // each value: 4 for a float, and in the two methods below 16 for four floats and 64 for a
    // matrix.
    GraphicsBindingSetBlockArray(self, name, values, count, kShaderPropFloat, 4);
}
void MaterialPropertyBlock_SetVectorArrayImpl(ManagedObjectPtr self, int32_t name, ManagedArrayPtr values, int32_t count)
{
    GraphicsBindingSetBlockArray(self, name, values, count, kShaderPropVector, 16);
}
void MaterialPropertyBlock_SetMatrixArrayImpl(ManagedObjectPtr self, int32_t name, ManagedArrayPtr values, int32_t count)
{
    GraphicsBindingSetBlockArray(self, name, values, count, kShaderPropMatrix, 64);
}

ManagedArrayPtr MaterialPropertyBlock_GetFloatArrayImpl(ManagedObjectPtr self, int32_t name)
{
    // The three array getters differ just in the property type, as do the three list forms after
    // them, which fill the caller's list in place of returning an array.
    return ShaderBindingGetArray(&Block(self), name, kShaderPropFloat, nullptr);
}
ManagedArrayPtr MaterialPropertyBlock_GetVectorArrayImpl(ManagedObjectPtr self, int32_t name)
{
    return ShaderBindingGetArray(&Block(self), name, kShaderPropVector, nullptr);
}
ManagedArrayPtr MaterialPropertyBlock_GetMatrixArrayImpl(ManagedObjectPtr self, int32_t name)
{
    return ShaderBindingGetArray(&Block(self), name, kShaderPropMatrix, nullptr);
}
void MaterialPropertyBlock_GetFloatArrayImplList(ManagedObjectPtr self, int32_t name, ManagedObjectPtr list)
{
    ShaderBindingFillList(&Block(self), name, kShaderPropFloat, list, nullptr);
}
void MaterialPropertyBlock_GetVectorArrayImplList(ManagedObjectPtr self, int32_t name, ManagedObjectPtr list)
{
    ShaderBindingFillList(&Block(self), name, kShaderPropVector, list, nullptr);
}
void MaterialPropertyBlock_GetMatrixArrayImplList(ManagedObjectPtr self, int32_t name, ManagedObjectPtr list)
{
    ShaderBindingFillList(&Block(self), name, kShaderPropMatrix, list, nullptr);
}

// ---- Renderer property blocks ----
void Renderer_GetPropertyBlock(ManagedObjectPtr self, ManagedObjectPtr dest)
{
    // The destination is checked first, so a missing block is reported before the renderer is
    // looked up.
    ShaderPropertySheet* block = NativeOrNull<ShaderPropertySheet>(dest);
    if (block == nullptr)
        scripting::RaiseNullReferenceException("dest property block is null");
    const Renderer& renderer = Self<Renderer>(self);
    // Without properties on the renderer the destination is emptied. Otherwise a block reused for
    // several renderers would still show the values of the one read before.
    if (const ShaderPropertySheet* own = renderer.GetCustomProperties())
        block->CopyFrom(*own);
    else
        block->Clear(false);
}

void Renderer_SetPropertyBlock(ManagedObjectPtr self, ManagedObjectPtr properties)
{
    // A null block is a valid argument and means that the renderer's properties are removed. This
    // differs from GetPropertyBlock, where null raises.
    ShaderPropertySheet* block = NativeOrNull<ShaderPropertySheet>(properties);
    if (block != nullptr)
        block->ComputeHash();
    Renderer& renderer = Self<Renderer>(self);
    if (block != nullptr)
        renderer.SetPropertyBlock(*block);
    else
        renderer.ClearPropertyBlock();
}

// ---- LightmapSettings: without the manager the mode reads as a fresh record's ----
int32_t LightmapSettings_get_lightmapsMode()
{
    const LightmapSettings* settings = GetLightmapSettingsOrNull();
    return settings != nullptr ? settings->GetLightmapsMode() : 1;
}

void LightmapSettings_set_lightmapsMode(int32_t mode)
{
    // The range is tested before the manager is looked up, so a value other than 0 or 1 raises
    // even when there are no settings to change.
    if (mode < 0 || mode > 1)
        scripting::RaiseArgumentException("Invalid value for lightmaps mode");
    if (LightmapSettings* settings = GetLightmapSettingsOrNull())
        settings->SetLightmapsMode(mode);
}

// The lightmaps as new LightmapData objects (constructor not run): the colour,
// directional and shadow-mask textures resolved from their instance IDs.
constexpr size_t kGraphicsBindingLightmapDataFields = 3;

ManagedArrayPtr LightmapSettings_get_lightmaps()
{
    const LightmapSettings* settings = GetLightmapSettingsOrNull();
    // Without settings the count is 0, which gives the script an empty array and not null. The
    // loop below relies on this as well: it reads settings without a test and runs just when the
    // count is above 0.
    const int32_t count = settings != nullptr ? int32_t(settings->GetLightmaps().size()) : 0;
    ManagedClassPtr dataClass = scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "LightmapData");
    ManagedArrayPtr array = scripting::CreateArray(dataClass, sizeof(ManagedObjectPtr), count);
    for (int32_t i = 0; i < count; ++i)
    {
        const LightmapData& entry = settings->GetLightmaps()[size_t(i)];
        ManagedObjectPtr data = scripting::CreateObject(dataClass);
        const int32_t ids[kGraphicsBindingLightmapDataFields] = {entry.m_Lightmap, entry.m_DirLightmap, entry.m_ShadowMask};
        // The three references are taken to lie directly behind the object header, in the order
        // colour, directional, shadow mask. This has to match the field order of the managed
        // LightmapData class, and the ids array above uses the same order.
        // LightmapSettings_set_lightmaps reads the fields by the same rule.
        auto* fields = reinterpret_cast<ManagedObjectPtr*>(reinterpret_cast<char*>(data) + kManagedObjectHeaderSize);
        for (size_t f = 0; f < kGraphicsBindingLightmapDataFields; ++f)
        {
            // An unset ID and an ID whose object is gone both become a null field, so the entry
            // keeps its place in the array even if its textures are lost.
            Object* texture = ids[f] != 0 ? InstanceIDToObject(ids[f]) : nullptr;
            fields[f] = texture != nullptr ? Wrap(texture) : nullptr;
        }
        scripting::SetArrayObjectElement(array, i, data);
    }
    return array;
}

// A null element refuses the whole array and changes nothing.
void LightmapSettings_set_lightmaps(ManagedArrayPtr lightmaps)
{
    const int32_t count = scripting::GetArrayLength(lightmaps);
    // Checked before anything is allocated: raising skips destructors.
    for (int32_t i = 0; i < count; ++i)
        if (scripting::GetArrayObjectElement(lightmaps, i) == nullptr)
            scripting::RaiseNullReferenceException("Element %d is null", i);
    dynamic_array<LightmapData> entries(kMemTempAlloc);
    entries.resize_initialized(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        ManagedObjectPtr data = scripting::GetArrayObjectElement(lightmaps, i);
        auto* fields = reinterpret_cast<ManagedObjectPtr*>(reinterpret_cast<char*>(data) + kManagedObjectHeaderSize);
        const Object* textures[kGraphicsBindingLightmapDataFields] = {
            NativeOrNull<Object>(fields[0]), NativeOrNull<Object>(fields[1]), NativeOrNull<Object>(fields[2])};
        // A null reference and a destroyed texture are both stored as ID 0, which the getter reads
        // back as null. The entries follow the array's order and keep its length, so lightmap
        // indices held elsewhere go on meaning the same position.
        entries[size_t(i)].m_Lightmap = textures[0] != nullptr ? textures[0]->GetInstanceID() : 0;
        entries[size_t(i)].m_DirLightmap = textures[1] != nullptr ? textures[1]->GetInstanceID() : 0;
        entries[size_t(i)].m_ShadowMask = textures[2] != nullptr ? textures[2]->GetInstanceID() : 0;
    }
    // The entries are collected in full before the settings see them, so the list is replaced in
    // one step. Without settings they are dropped.
    if (LightmapSettings* settings = GetLightmapSettingsOrNull())
        settings->SetLightmaps(entries);
}

ManagedObjectPtr LightmapSettings_get_lightProbes()
{
    const LightmapSettings* settings = GetLightmapSettingsOrNull();
    LightProbes* probes = settings != nullptr ? settings->GetLightProbes() : nullptr;
    return probes != nullptr ? Wrap(probes) : nullptr;
}

void LightmapSettings_set_lightProbes(ManagedObjectPtr probes)
{
    // A null reference is passed on as null, which leaves the settings without probes.
    if (LightmapSettings* settings = GetLightmapSettingsOrNull())
        settings->SetLightProbes(NativeOrNull<LightProbes>(probes));
}

void LightmapSettings_Reset()
{
    if (LightmapSettings* settings = GetLightmapSettingsOrNull())
    {
        // Awake has to come after Reset so that it works on the default values.
        // RenderSettings_Reset uses the same order.
        settings->Reset();
        settings->Awake(0);
    }
}

// ---- LightProbes: an asset's probes, and sampling the scene's ----
int32_t LightProbes_get_count(ManagedObjectPtr self) { return Self<LightProbes>(self).GetProbeDataSize(); }
int32_t LightProbes_get_cellCount(ManagedObjectPtr self) { return Self<LightProbes>(self).GetTetrahedronCount(); }

// Every position the asset holds, also those of probe sets that form no cells.
ManagedArrayPtr LightProbes_get_positions(ManagedObjectPtr self)
{
    const dynamic_array<Vector3f>& positions = Self<LightProbes>(self).GetData().m_Positions;
    const int32_t count = int32_t(positions.size());
    ManagedArrayPtr array =
        scripting::CreateArray(scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "Vector3"), sizeof(Vector3f), count);
    // Skipped for an empty set, as a managed array without elements has no first element to
    // address. The block copy needs the managed Vector3 to have the same layout as the native one.
    if (count != 0)
        std::memcpy(scripting::GetArrayFirstElementAddress(array), positions.data(), size_t(count) * sizeof(Vector3f));
    return array;
}

ManagedClassPtr GraphicsBindingSphericalHarmonicsClass()
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine.Rendering", "SphericalHarmonicsL2");
}

// Returns a copy of the asset's coefficients. Changes a script makes to the array reach the asset
// only through set_bakedProbes, which writes all probes at once.
ManagedArrayPtr LightProbes_get_bakedProbes(ManagedObjectPtr self)
{
    const dynamic_array<SphericalHarmonicsL2>& baked = Self<LightProbes>(self).GetBakedCoefficients();
    ManagedArrayPtr array = scripting::CreateArray(GraphicsBindingSphericalHarmonicsClass(), sizeof(SphericalHarmonicsL2), int32_t(baked.size()));
    if (!baked.empty())
        std::memcpy(scripting::GetArrayFirstElementAddress(array), baked.data(), baked.size() * sizeof(SphericalHarmonicsL2));
    return array;
}

// A null array has no elements, so an asset without probes takes it.
void LightProbes_set_bakedProbes(ManagedObjectPtr self, ManagedArrayPtr coefficients)
{
    LightProbes& probes = Self<LightProbes>(self);
    const int32_t count = coefficients != nullptr ? scripting::GetArrayLength(coefficients) : 0;
    // The lengths have to be equal, neither shorter nor longer: an asset with 12 probes refuses 11
    // and 13. The asset is unchanged when this raises.
    if (count != probes.GetProbeDataSize())
        scripting::RaiseArgumentException("Coefficients array must have the same amount of elements as the probe count.");
    // For a length of 0 no element address is requested, and the asset receives a null pointer
    // with a count of 0.
    probes.SetBakedCoefficients(
        count != 0 ? static_cast<const SphericalHarmonicsL2*>(scripting::GetArrayFirstElementAddress(coefficients)) : nullptr, count);
}

// The scene's probes at the position (the render settings' ambient probe where there
// are none), the walk starting from the renderer's last cell.
void LightProbes_GetInterpolatedProbe(const Vector3f* position, ManagedObjectPtr renderer, SphericalHarmonicsL2* out)
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    // Without lightmap settings there are no probes to search, so the final ambient probe is the
    // answer. The output is filled on this path as well as on the normal one.
    if (settings == nullptr)
    {
        *out = GetRenderSettings().m_FinalAmbientProbe;
        return;
    }
    const Renderer* native = NativeOrNull<Renderer>(renderer);
    LightProbeContext context;
    context.Init(*settings, GetRenderSettings());
    LightProbeSample sample;
    // A hint of -1 is passed when there is no renderer, so the search starts without a known cell.
    // The renderer is const here, and the cell that was found is not stored back on it.
    context.InterpolateProbe(*position, native != nullptr ? native->GetLightProbeHint() : -1, sample);
    // Takes baked and realtime contributions together. Whether the sample or the ambient probe
    // supplies the values is decided in this call, so no separate test for a failed search is
    // needed here.
    context.GetProbeCoefficientsOrAmbient(sample, LightProbeContext::kBaked | LightProbeContext::kRealtime, *out);
}

// A renderer without lightmaps may use probes; a lightmapped one only at LOD levels past
// the first. There the answer is the shared lightmap record's probe flag, which is 1 in
// every record: the record keeps no such byte of its own (its only flags are the GI
// settings' baked and realtime switches, which say nothing of probes), so true stands
// for it.
bool LightProbes_AreLightProbesAllowed(ManagedObjectPtr renderer)
{
    const Renderer* native = NativeOrNull<Renderer>(renderer);
    if (native == nullptr)
        return false;
    // Raw index values of 0xFFFE and 0xFFFF stand for no lightmap, so 65533 still counts as
    // lightmapped. Both index kinds, 0 and 1, have to be unlit for the early answer below.
    const auto unlit = [&](int32_t which) { return native->GetLightmapIndexRaw(which) >= 0xFFFE; };
    if (unlit(0) && unlit(1))
        return true;
    RendererRegistry* registry = GetRendererRegistryPtr();
    // A renderer that is not in a scene has no node to read, so its mask is taken as 0, which
    // leads to false below.
    const uint8_t lodMask = registry != nullptr && native->IsInScene() ? registry->GetNode(native->GetSceneHandle()).lodMask : 0;
    // Clears bit 0, which stands for the first LOD level, and looks at what is left. A mask of 1
    // gives 0 and false; a mask of 2, or of 3 with the first level included, gives 2 and true.
    return (lodMask & ~1u) != 0;
}

// The probes the renderer blends, best first, with their weights, from its world bounds,
// probe anchor and probe usage. The list holds this answer alone: none with usage off
// or without a probe manager. Usage off leaving its output as it was is the contract
// of the native query; the binding runs it into a fresh array and then sets the list
// to that array's count, as every list-filling binding does, so the list empties.
void Renderer_GetClosestReflectionProbesInternal(ManagedObjectPtr self, ManagedObjectPtr result)
{
    Renderer& renderer = Self<Renderer>(self);
    // The list is checked before the temporary array is created, because raising skips
    // destructors.
    if (result == nullptr)
        scripting::RaiseArgumentNullException("result");
    const int32_t usage = renderer.GetReflectionProbeUsage();
    const ReflectionProbeManager* manager = GetReflectionProbeManager();
    dynamic_array<ReflectionProbeBlendInfo> probes(kMemTempAlloc);
    // When this is skipped the array stays empty and the list is still filled from it below, which
    // is what empties the list.
    if (usage != kReflectionProbeUsageOff && manager != nullptr)
    {
        const int32_t anchorID = renderer.GetRendererData().probeAnchor;
        Object* anchorObject = anchorID != 0 ? InstanceIDToObject(anchorID) : nullptr;
        // The anchor is stored as an ID and may be gone or belong to another type. Either case
        // gives a null anchor, and the query then has just the bounds to go by.
        const Transform* anchor =
            anchorObject != nullptr && anchorObject->IsDerivedFrom(&Transform::s_TypeRecord) ? static_cast<Transform*>(anchorObject) : nullptr;
        GetClosestReflectionProbes(*manager, renderer.GetTransformInfo().worldAABB, anchor, usage, probes);
    }
    // Each element: the probe's wrapper and the weight (16 bytes).
    struct ManagedBlendInfo
    {
        // An 8-byte reference, a 4-byte float and 4 bytes of padding make up the 16 bytes. The
        // managed struct has to have the same layout, as elements are written straight into the
        // managed array.
        ManagedObjectPtr probe;
        float weight;
    };
    // The callback runs once for each index and writes both fields of that element. It holds
    // probes by reference, which works because the array outlives this call.
    FillManagedList(result, scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine.Rendering", "ReflectionProbeBlendInfo"),
        sizeof(ManagedBlendInfo), int32_t(probes.size()), [&](ManagedArrayPtr array, int32_t i) {
            auto* element = static_cast<ManagedBlendInfo*>(scripting::GetArrayElementAddress(array, i, sizeof(ManagedBlendInfo)));
            element->probe = scripting::GetManagedWrapper(probes[size_t(i)].probe);
            element->weight = probes[size_t(i)].weight;
        });
}

// ---- RenderSettings: the object of the current scene (its defaults where no scene
// has one); no reflection probe manager takes the custom reflection. ----
// Back to the defaults, applied as a loaded record's are (the scene's record hands its
// fog, halo, flares and reflection to rendering), then the probe rendering uses derived
// from them.
void RenderSettings_Reset()
{
    RenderSettings& settings = GetWritableRenderSettings();
    settings.Reset();
    settings.Awake(kAwakeDefault);
    // Both updates read values that Reset and Awake have just put in place, so they have to stay
    // behind them.
    settings.UpdateFinalAmbientProbe();
    settings.UpdateIndirectSpecularColor();
}
// Reads the ambient probe as it was set. It is not the final ambient probe, which
// UpdateFinalAmbientProbe derives and LightProbes_GetInterpolatedProbe falls back to.
void RenderSettings_get_ambientProbe(SphericalHarmonicsL2* out) { *out = GetRenderSettings().m_AmbientProbe; }
void RenderSettings_set_ambientProbe(const SphericalHarmonicsL2* probe) { GetWritableRenderSettings().SetAmbientProbe(*probe); }
ManagedObjectPtr RenderSettings_get_customReflection()
{
    return WrapInstanceID(GetRenderSettings().m_CustomReflection);
}
void RenderSettings_set_customReflection(ManagedObjectPtr cubemap)
{
    // Stored as an instance ID and wrapped again when read, so the settings hold no direct pointer
    // to the cubemap.
    GetWritableRenderSettings().SetCustomReflection(WrapperInstanceID(cubemap));
}
// The current scene's object; null where no scene has one.
ManagedObjectPtr RenderSettings_GetRenderSettings()
{
    // Uses the lookup that can fail. The property getters above go through GetRenderSettings,
    // which supplies defaults, and those defaults must not be handed to scripts as a scene's
    // object.
    const RenderSettings* settings = GetRenderSettingsOrNull();
    return settings != nullptr ? WrapInstanceID(settings->GetInstanceID()) : nullptr;
}

// ---- QualitySettings: the current level's fields. Without the manager or a level
// the getters read 0 and the setters change nothing. ----
QualitySettings* GraphicsBindingQualityLevels()
{
    QualitySettings* quality = GetQualitySettingsPtr();
    // The level count is tested too, because GetCurrent and GetCurrentForWriting need an existing
    // level to refer to. Code that reads or writes level fields should start from this function,
    // which answers null for both missing cases.
    return quality != nullptr && quality->GetLevelCount() > 0 ? quality : nullptr;
}

int32_t QualitySettings_GetQualityLevel()
{
    const QualitySettings* quality = GraphicsBindingQualityLevels();
    // A result of 0 can mean the first level or that there are no levels. The names array tells
    // the two apart, as it is empty in the second case.
    return quality != nullptr ? quality->GetCurrentIndex() : 0;
}

void QualitySettings_SetQualityLevel(int32_t index, bool applyExpensiveChanges)
{
    if (QualitySettings* quality = GraphicsBindingQualityLevels())
        quality->SetCurrentIndex(index, applyExpensiveChanges);
}

void QualitySettings_IncreaseLevel(bool applyExpensiveChanges)
{
    // No bound is checked here. With 6 levels and level 5 current this asks for level 6, so the
    // handling of an index past the end rests with SetCurrentIndex.
    if (QualitySettings* quality = GraphicsBindingQualityLevels())
        quality->SetCurrentIndex(quality->GetCurrentIndex() + 1, applyExpensiveChanges);
}

void QualitySettings_DecreaseLevel(bool applyExpensiveChanges)
{
    // The counterpart at the lower end: from level 0 it asks for -1, which is again left to
    // SetCurrentIndex.
    if (QualitySettings* quality = GraphicsBindingQualityLevels())
        quality->SetCurrentIndex(quality->GetCurrentIndex() - 1, applyExpensiveChanges);
}

ManagedArrayPtr QualitySettings_get_names()
{
    // Uses the manager directly and not GraphicsBindingQualityLevels, because having no levels is
    // an ordinary case here and simply gives an empty array.
    const QualitySettings* quality = GetQualitySettingsPtr();
    const int32_t count = quality != nullptr ? quality->GetLevelCount() : 0;
    ManagedArrayPtr names =
        scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kString), sizeof(ManagedStringPtr), count);
    for (int32_t i = 0; i < count; ++i)
        scripting::SetArrayStringElement(names, i, ReturnString(quality->GetLevel(i).name));
    return names;
}

// The device's buffered frames; the setter asks for -1 (the device's own choice) below 0
// and for at most 10.
int32_t QualitySettings_get_maxQueuedFrames()
{
    const GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device->GetMaxBufferedFrames() : 0;
}

void QualitySettings_set_maxQueuedFrames(int32_t count)
{
    // A count of -3 is passed as -1, 0 stays 0, 4 stays 4 and 25 becomes 10. The value belongs to
    // the device and not to a quality level, so it does not go through the quality settings.
    if (GfxDevice* device = GetGfxDevice())
        device->SetMaxBufferedFrames(count < 0 ? -1 : std::min(count, 10));
}

int32_t QualitySettings_get_anisotropicFiltering()
{
    const QualitySettings* quality = GraphicsBindingQualityLevels();
    return quality != nullptr ? quality->GetCurrent().anisotropicTextures : 0;
}

void QualitySettings_set_anisotropicFiltering(int32_t mode)
{
    if (QualitySettings* quality = GraphicsBindingQualityLevels())
        quality->SetAnisotropicFiltering(mode);
}

int32_t QualitySettings_get_blendWeights()
{
    const QualitySettings* quality = GraphicsBindingQualityLevels();
    return quality != nullptr ? quality->GetCurrent().blendWeights : 0;
}

void QualitySettings_set_blendWeights(int32_t weights)
{
    if (QualitySettings* quality = GraphicsBindingQualityLevels())
        quality->SetBlendWeights(weights);
}

void QualitySettings_get_shadowCascade4Split(Vector3f* out)
{
    const QualitySettings* quality = GraphicsBindingQualityLevels();
    *out = quality != nullptr ? quality->GetCurrent().shadowCascade4Split : Vector3f(0.0f, 0.0f, 0.0f);
}

// Each split is clamped to 0..1, in the caller's struct too.
void QualitySettings_set_shadowCascade4Split(Vector3f* split)
{
    // Clamped before the level is looked up, so the caller's struct is changed even when there is
    // no level to store it in. A split of (1.5, 0.2, -0.1) becomes (1, 0.2, 0). Each component is
    // treated alone, so whether the splits increase is not checked.
    split->x = std::clamp(split->x, 0.0f, 1.0f);
    split->y = std::clamp(split->y, 0.0f, 1.0f);
    split->z = std::clamp(split->z, 0.0f, 1.0f);
    if (QualitySettings* quality = GraphicsBindingQualityLevels())
        quality->GetCurrentForWriting().shadowCascade4Split = *split;
}

// ---- Screen: requests the screen manager applies between frames. Without one the
// mode reads zero, the list is empty and requests go nowhere. ----
static_assert(sizeof(Resolution) == 12, "Resolution is shared with scripts");

void Screen_get_currentResolution(Resolution* out)
{
    const ScreenManager* screen = GetScreenManagerPtr();
    *out = screen != nullptr ? screen->GetCurrentResolution() : Resolution();
}

void Screen_SetResolution(int32_t width, int32_t height, bool fullScreen, int32_t preferredRefreshRate)
{
    // The flag goes on as 1 or 0 and not as a boolean because a request has a third state, -1, for
    // a full-screen part that was not asked for. Screen_set_fullScreen relies on that.
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->RequestResolution(width, height, fullScreen ? 1 : 0, preferredRefreshRate);
}

bool Screen_get_fullScreen()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    // Reads the present state and not the pending request. After Screen_set_fullScreen it can keep
    // its old value until the request is applied.
    return screen != nullptr && screen->IsFullScreen();
}

// Compared with the pending request when there is one; a change becomes the pending
// full-screen request, the other pending parts kept.
void Screen_set_fullScreen(bool fullScreen)
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return;
    const ScreenManager::PendingRequest pending = screen->GetPendingRequest();
    // A value of -1 means the pending request says nothing about full screen, and then the
    // screen's own state counts. Suppose the screen is windowed with a pending 1 and the script
    // now sets false: compared with the pending value this is a change and a new request is made.
    // Compared with the screen it would look like none, and the switch to full screen would still
    // happen.
    const bool current = pending.fullScreen != -1 ? pending.fullScreen != 0 : screen->IsFullScreen();
    // Passes the pending width, height and refresh rate back in, since a new request would
    // otherwise lose a resolution asked for earlier in the same frame.
    if (current != fullScreen)
        screen->RequestResolution(pending.width, pending.height, fullScreen ? 1 : 0, pending.refreshRate);
}

ManagedArrayPtr Screen_get_resolutions()
{
    dynamic_array<Resolution> modes(kMemTempAlloc);
    // Without a screen manager the list stays empty, and the script receives an array of length 0
    // and not null.
    if (const ScreenManager* screen = GetScreenManagerPtr())
        screen->GetResolutions(modes);
    ManagedArrayPtr array = scripting::CreateArray(
        scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "Resolution"), sizeof(Resolution), int32_t(modes.size()));
    if (!modes.empty())
        std::copy(modes.begin(), modes.end(), static_cast<Resolution*>(scripting::GetArrayElementAddress(array, 0, sizeof(Resolution))));
    return array;
}

// ---- LineRenderer and TrailRenderer: positions, colour gradient and width curve. The
// gradient and curve getters hand out copies in new managed handles; the setters write
// the renderer's own copy of parameters it may share with others. ----
template<class Line>
int32_t GraphicsBindingGetLinePositions(ManagedObjectPtr self, ManagedArrayPtr positions)
{
    if (positions == nullptr)
        scripting::RaiseArgumentException("positions is null");
    Line& line = Self<Line>(self);
    const int32_t capacity = scripting::GetArrayLength(positions);
    // An empty array gives a null pointer with a capacity of 0, so no element address is requested
    // for it.
    Vector3f* out = capacity > 0 ? static_cast<Vector3f*>(scripting::GetArrayElementAddress(positions, 0, sizeof(Vector3f))) : nullptr;
    return line.GetPositions(out, uint64_t(capacity));
}

// A managed handle class made without running its constructor, owning the record.
template<class Record>
ManagedObjectPtr GraphicsBindingNewHandle(const char* className, const Record& value)
{
    ManagedObjectPtr handle = scripting::CreateObject(scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", className));
    // The class name and the record type have to belong together: the managed class treats this
    // pointer as its own kind of record, and the compiler cannot check the string. The record is a
    // copy on the heap, so editing the handle does not change the renderer until it is set again.
    scripting::SetWrapperNativePointer(handle, new Record(value));
    return handle;
}

template<class Line>
ManagedObjectPtr GraphicsBindingGetColorGradient(ManagedObjectPtr self)
{
    return GraphicsBindingNewHandle("Gradient", Self<Line>(self).GetParameters().colorGradient);
}

template<class Line>
void GraphicsBindingSetColorGradient(ManagedObjectPtr self, ManagedObjectPtr gradient)
{
    const Gradient* value = NativeOrNull<Gradient>(gradient);
    // Tested before the renderer's writable parameters are requested, so a refused gradient does
    // not make the renderer split off its own copy of shared parameters. The width curve setter
    // keeps the same order.
    if (value == nullptr)
        scripting::RaiseNullReferenceException("Setting a NULL colorGradient is not valid");
    Self<Line>(self).GetWritableParameters().colorGradient = *value;
}

template<class Line>
ManagedObjectPtr GraphicsBindingGetWidthCurve(ManagedObjectPtr self)
{
    return GraphicsBindingNewHandle("AnimationCurve", Self<Line>(self).GetParameters().widthCurve);
}

template<class Line>
void GraphicsBindingSetWidthCurve(ManagedObjectPtr self, ManagedObjectPtr curve)
{
    const AnimationCurve* value = NativeOrNull<AnimationCurve>(curve);
    if (value == nullptr)
        scripting::RaiseNullReferenceException("Setting a NULL widthCurve is not valid");
    Self<Line>(self).GetWritableParameters().widthCurve = *value;
}

// The first min(array length, position count) positions; the count stays.
void LineRenderer_SetPositions(ManagedObjectPtr self, ManagedArrayPtr positions)
{
    if (positions == nullptr)
        scripting::RaiseArgumentException("positions is null");
    LineRenderer& line = Self<LineRenderer>(self);
    const int32_t count = scripting::GetArrayLength(positions);
    // The full array length is passed, and the cut to the line's position count is made in
    // SetPositions. An empty array leaves the line as it is.
    if (count > 0)
        line.SetPositions(static_cast<const Vector3f*>(scripting::GetArrayElementAddress(positions, 0, sizeof(Vector3f))), uint64_t(count));
}

// ---- SkinnedMeshRenderer: bones by instance ID, each resolved when read (null when
// gone); a null array clears them. ----
ManagedArrayPtr SkinnedMeshRenderer_get_bones(ManagedObjectPtr self)
{
    const dynamic_array<int32_t>& bones = Self<SkinnedMeshRenderer>(self).GetBones();
    ManagedArrayPtr array =
        scripting::CreateArray(scripting::GetManagedClassOfNativeType(&Transform::s_TypeRecord), sizeof(ManagedObjectPtr), int32_t(bones.size()));
    for (size_t i = 0; i < bones.size(); ++i)
    {
        Object* bone = InstanceIDToObject(bones[i]);
        // Slots that fail this test are left as the new array has them, which is null. The array
        // keeps the full length, so the index of each bone still matches the mesh's bone indices.
        if (bone != nullptr && bone->IsDerivedFrom(&Transform::s_TypeRecord))
            scripting::SetArrayObjectElement(array, int32_t(i), Wrap(bone));
    }
    return array;
}

void SkinnedMeshRenderer_set_bones(ManagedObjectPtr self, ManagedArrayPtr bones)
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    const int32_t count = bones != nullptr ? scripting::GetArrayLength(bones) : 0;
    // The entries need no initial values, because the loop below writes each one of them.
    ids.resize_uninitialized(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        const Object* bone = NativeOrNull<Object>(scripting::GetArrayObjectElement(bones, i));
        // A missing bone is stored as 0 and not left out, since dropping it would shift the bones
        // behind it to wrong indices. The type is not tested here; the getter does that when it
        // resolves the IDs.
        ids[size_t(i)] = bone != nullptr ? bone->GetInstanceID() : 0;
    }
    Self<SkinnedMeshRenderer>(self).SetBones(ids);
}

// ---- RendererExtensions: with a GI manager the renderer's system has its materials
// rendered again. ----
void RendererExtensions_UpdateGIMaterialsForRenderer(ManagedObjectPtr renderer)
{
    // Tested first, so without a GI manager the call ends before the renderer is resolved.
    RealtimeGIManager* gi = GetRealtimeGIManager();
    if (gi == nullptr)
        return;
    gi->UpdateGIMaterialsForRenderer(Self<Renderer>(renderer).GetInstanceID());
}

// Connects each managed method name to the function that serves it. The names are plain strings,
// so a misspelt one compiles all the same, and the parameters of a function have to match the
// managed declaration. The template functions appear once for each renderer class, and this is
// where they are instantiated. A new binding needs an entry here to be reachable from scripts, as
// the functions have no linkage outside this translation unit.
const InternalCallEntry kGraphicsCalls[] = {
    {"QuarnEngine.NoAllocHelpers::ResizeList", Fn(NoAllocHelpers_ResizeList)},
    {"QuarnEngine.NoAllocHelpers::ExtractArrayFromList", Fn(NoAllocHelpers_ExtractArrayFromList)},
    {"QuarnEngine.RenderBufferHelper::GetLoadAction", Fn(RenderBufferHelper_GetLoadAction)},
    {"QuarnEngine.RenderBufferHelper::SetLoadAction", Fn(RenderBufferHelper_SetLoadAction)},
    {"QuarnEngine.RenderBufferHelper::GetStoreAction", Fn(RenderBufferHelper_GetStoreAction)},
    {"QuarnEngine.RenderBufferHelper::SetStoreAction", Fn(RenderBufferHelper_SetStoreAction)},
    {"QuarnEngine.RenderBufferHelper::INTERNAL_CALL_GetNativeRenderBufferPtr", Fn(RenderBufferHelper_GetNativeRenderBufferPtr)},
    {"QuarnEngine.Graphics::Internal_GetMaxDrawMeshInstanceCount", Fn(Graphics_GetMaxDrawMeshInstanceCount)},
    {"QuarnEngine.Graphics::INTERNAL_CALL_Internal_DrawMeshNow1", Fn(Graphics_DrawMeshNow1)},
    {"QuarnEngine.Graphics::INTERNAL_CALL_Internal_DrawMeshNow2", Fn(Graphics_DrawMeshNow2)},
    {"QuarnEngine.Graphics::Internal_DrawMeshMatrix", Fn(Graphics_DrawMeshMatrix)},
    {"QuarnEngine.Graphics::Internal_DrawMeshInstanced", Fn(Graphics_DrawMeshInstanced)},
    {"QuarnEngine.Graphics::INTERNAL_CALL_Internal_DrawMeshInstancedIndirect", Fn(Graphics_DrawMeshInstancedIndirect)},
    {"QuarnEngine.Graphics::Internal_DrawTexture", Fn(Graphics_DrawTexture)},
    {"QuarnEngine.Graphics::DrawProcedural", Fn(Graphics_DrawProcedural)},
    {"QuarnEngine.Graphics::DrawProceduralIndirect", Fn(Graphics_DrawProceduralIndirect)},
    {"QuarnEngine.Graphics::Blit", Fn(Graphics_Blit)},
    {"QuarnEngine.Graphics::INTERNAL_CALL_Blit", Fn(Graphics_BlitScaled)},
    {"QuarnEngine.Graphics::INTERNAL_CALL_Internal_BlitMaterial", Fn(Graphics_BlitMaterial)},
    {"QuarnEngine.Graphics::Internal_BlitMultiTap", Fn(Graphics_BlitMultiTap)},
    {"QuarnEngine.Graphics::CopyTexture_Full", Fn(Graphics_CopyTexture_Full)},
    {"QuarnEngine.Graphics::CopyTexture_Slice_AllMips", Fn(Graphics_CopyTexture_Slice_AllMips)},
    {"QuarnEngine.Graphics::CopyTexture_Slice", Fn(Graphics_CopyTexture_Slice)},
    {"QuarnEngine.Graphics::CopyTexture_Region", Fn(Graphics_CopyTexture_Region)},
    {"QuarnEngine.Graphics::ConvertTexture_Full", Fn(Graphics_ConvertTexture_Full)},
    {"QuarnEngine.Graphics::ConvertTexture_Slice", Fn(Graphics_ConvertTexture_Slice)},
    {"QuarnEngine.Graphics::Internal_SetNullRT", Fn(Graphics_SetNullRT)},
    {"QuarnEngine.Graphics::Internal_SetRTSimple", Fn(Graphics_SetRTSimple)},
    {"QuarnEngine.Graphics::Internal_SetMRTSimple", Fn(Graphics_SetMRTSimple)},
    {"QuarnEngine.Graphics::Internal_SetMRTFullSetup", Fn(Graphics_SetMRTFullSetup)},
    {"QuarnEngine.Graphics::GetActiveColorBuffer", Fn(Graphics_GetActiveColorBuffer)},
    {"QuarnEngine.Graphics::GetActiveDepthBuffer", Fn(Graphics_GetActiveDepthBuffer)},
    {"QuarnEngine.Graphics::Internal_SetRandomWriteTargetRT", Fn(Graphics_SetRandomWriteTargetRT)},
    {"QuarnEngine.Graphics::Internal_SetRandomWriteTargetBuffer", Fn(Graphics_SetRandomWriteTargetBuffer)},
    {"QuarnEngine.Graphics::ClearRandomWriteTargets", Fn(Graphics_ClearRandomWriteTargets)},
    {"QuarnEngine.Graphics::get_activeTier", Fn(Graphics_get_activeTier)},
    {"QuarnEngine.Graphics::set_activeTier", Fn(Graphics_set_activeTier)},
    {"QuarnEngine.Graphics::get_activeColorGamut", Fn(Graphics_get_activeColorGamut)},
    {"QuarnEngine.Graphics::INTERNAL_CALL_Internal_CreateGPUFence", Fn(Graphics_CreateGPUFence)},
    {"QuarnEngine.Graphics::WaitOnGPUFence_Internal", Fn(Graphics_WaitOnGPUFence)},
    {"QuarnEngine.Graphics::ExecuteCommandBuffer", Fn(Graphics_ExecuteCommandBuffer)},
    {"QuarnEngine.Graphics::ExecuteCommandBufferAsync", Fn(Graphics_ExecuteCommandBufferAsync)},
    {"QuarnEngine.MaterialPropertyBlock::InitBlock", Fn(MaterialPropertyBlock_InitBlock)},
    {"QuarnEngine.MaterialPropertyBlock::DestroyBlock", Fn(MaterialPropertyBlock_DestroyBlock)},
    {"QuarnEngine.MaterialPropertyBlock::get_isEmpty", Fn(MaterialPropertyBlock_get_isEmpty)},
    {"QuarnEngine.MaterialPropertyBlock::Clear", Fn(MaterialPropertyBlock_Clear)},
    {"QuarnEngine.MaterialPropertyBlock::SetFloatImpl", Fn(MaterialPropertyBlock_SetFloatImpl)},
    {"QuarnEngine.MaterialPropertyBlock::INTERNAL_CALL_SetVectorImpl", Fn(MaterialPropertyBlock_SetVectorImpl)},
    {"QuarnEngine.MaterialPropertyBlock::INTERNAL_CALL_SetColorImpl", Fn(MaterialPropertyBlock_SetColorImpl)},
    {"QuarnEngine.MaterialPropertyBlock::INTERNAL_CALL_SetMatrixImpl", Fn(MaterialPropertyBlock_SetMatrixImpl)},
    {"QuarnEngine.MaterialPropertyBlock::SetTextureImpl", Fn(MaterialPropertyBlock_SetTextureImpl)},
    {"QuarnEngine.MaterialPropertyBlock::SetBufferImpl", Fn(MaterialPropertyBlock_SetBufferImpl)},
    {"QuarnEngine.MaterialPropertyBlock::SetFloatArrayImpl", Fn(MaterialPropertyBlock_SetFloatArrayImpl)},
    {"QuarnEngine.MaterialPropertyBlock::SetVectorArrayImpl", Fn(MaterialPropertyBlock_SetVectorArrayImpl)},
    {"QuarnEngine.MaterialPropertyBlock::SetMatrixArrayImpl", Fn(MaterialPropertyBlock_SetMatrixArrayImpl)},
    {"QuarnEngine.MaterialPropertyBlock::GetFloatImpl", Fn(MaterialPropertyBlock_GetFloatImpl)},
    {"QuarnEngine.MaterialPropertyBlock::INTERNAL_CALL_GetVectorImpl", Fn(MaterialPropertyBlock_GetVectorImpl)},
    {"QuarnEngine.MaterialPropertyBlock::INTERNAL_CALL_GetColorImpl", Fn(MaterialPropertyBlock_GetColorImpl)},
    {"QuarnEngine.MaterialPropertyBlock::INTERNAL_CALL_GetMatrixImpl", Fn(MaterialPropertyBlock_GetMatrixImpl)},
    {"QuarnEngine.MaterialPropertyBlock::GetTextureImpl", Fn(MaterialPropertyBlock_GetTextureImpl)},
    {"QuarnEngine.MaterialPropertyBlock::GetFloatArrayImpl", Fn(MaterialPropertyBlock_GetFloatArrayImpl)},
    {"QuarnEngine.MaterialPropertyBlock::GetVectorArrayImpl", Fn(MaterialPropertyBlock_GetVectorArrayImpl)},
    {"QuarnEngine.MaterialPropertyBlock::GetMatrixArrayImpl", Fn(MaterialPropertyBlock_GetMatrixArrayImpl)},
    {"QuarnEngine.MaterialPropertyBlock::GetFloatArrayImplList", Fn(MaterialPropertyBlock_GetFloatArrayImplList)},
    {"QuarnEngine.MaterialPropertyBlock::GetVectorArrayImplList", Fn(MaterialPropertyBlock_GetVectorArrayImplList)},
    {"QuarnEngine.MaterialPropertyBlock::GetMatrixArrayImplList", Fn(MaterialPropertyBlock_GetMatrixArrayImplList)},
    {"QuarnEngine.LightmapSettings::get_lightmaps", Fn(LightmapSettings_get_lightmaps)},
    {"QuarnEngine.LightmapSettings::set_lightmaps", Fn(LightmapSettings_set_lightmaps)},
    {"QuarnEngine.LightmapSettings::get_lightProbes", Fn(LightmapSettings_get_lightProbes)},
    {"QuarnEngine.LightmapSettings::set_lightProbes", Fn(LightmapSettings_set_lightProbes)},
    {"QuarnEngine.LightmapSettings::Reset", Fn(LightmapSettings_Reset)},
    {"QuarnEngine.LightProbes::get_count", Fn(LightProbes_get_count)},
    {"QuarnEngine.LightProbes::get_cellCount", Fn(LightProbes_get_cellCount)},
    {"QuarnEngine.LightProbes::get_positions", Fn(LightProbes_get_positions)},
    {"QuarnEngine.LightProbes::get_bakedProbes", Fn(LightProbes_get_bakedProbes)},
    {"QuarnEngine.LightProbes::set_bakedProbes", Fn(LightProbes_set_bakedProbes)},
    {"QuarnEngine.LightProbes::INTERNAL_CALL_GetInterpolatedProbe", Fn(LightProbes_GetInterpolatedProbe)},
    {"QuarnEngine.LightProbes::AreLightProbesAllowed", Fn(LightProbes_AreLightProbesAllowed)},
    {"QuarnEngine.RenderSettings::Reset", Fn(RenderSettings_Reset)},
    {"QuarnEngine.RenderSettings::INTERNAL_get_ambientProbe", Fn(RenderSettings_get_ambientProbe)},
    {"QuarnEngine.RenderSettings::INTERNAL_set_ambientProbe", Fn(RenderSettings_set_ambientProbe)},
    {"QuarnEngine.RenderSettings::get_customReflection", Fn(RenderSettings_get_customReflection)},
    {"QuarnEngine.RenderSettings::set_customReflection", Fn(RenderSettings_set_customReflection)},
    {"QuarnEngine.RenderSettings::GetRenderSettings", Fn(RenderSettings_GetRenderSettings)},
    {"QuarnEngine.LightmapSettings::get_lightmapsMode", Fn(LightmapSettings_get_lightmapsMode)},
    {"QuarnEngine.LightmapSettings::set_lightmapsMode", Fn(LightmapSettings_set_lightmapsMode)},
    {"QuarnEngine.QualitySettings::GetQualityLevel", Fn(QualitySettings_GetQualityLevel)},
    {"QuarnEngine.QualitySettings::SetQualityLevel", Fn(QualitySettings_SetQualityLevel)},
    {"QuarnEngine.QualitySettings::IncreaseLevel", Fn(QualitySettings_IncreaseLevel)},
    {"QuarnEngine.QualitySettings::DecreaseLevel", Fn(QualitySettings_DecreaseLevel)},
    {"QuarnEngine.QualitySettings::get_names", Fn(QualitySettings_get_names)},
    {"QuarnEngine.QualitySettings::get_maxQueuedFrames", Fn(QualitySettings_get_maxQueuedFrames)},
    {"QuarnEngine.QualitySettings::set_maxQueuedFrames", Fn(QualitySettings_set_maxQueuedFrames)},
    {"QuarnEngine.QualitySettings::get_anisotropicFiltering", Fn(QualitySettings_get_anisotropicFiltering)},
    {"QuarnEngine.QualitySettings::set_anisotropicFiltering", Fn(QualitySettings_set_anisotropicFiltering)},
    {"QuarnEngine.QualitySettings::get_blendWeights", Fn(QualitySettings_get_blendWeights)},
    {"QuarnEngine.QualitySettings::set_blendWeights", Fn(QualitySettings_set_blendWeights)},
    {"QuarnEngine.QualitySettings::INTERNAL_get_shadowCascade4Split", Fn(QualitySettings_get_shadowCascade4Split)},
    {"QuarnEngine.QualitySettings::INTERNAL_set_shadowCascade4Split", Fn(QualitySettings_set_shadowCascade4Split)},
    {"QuarnEngine.Screen::INTERNAL_get_currentResolution", Fn(Screen_get_currentResolution)},
    {"QuarnEngine.Screen::SetResolution", Fn(Screen_SetResolution)},
    {"QuarnEngine.Screen::get_fullScreen", Fn(Screen_get_fullScreen)},
    {"QuarnEngine.Screen::set_fullScreen", Fn(Screen_set_fullScreen)},
    {"QuarnEngine.Screen::get_resolutions", Fn(Screen_get_resolutions)},
    {"QuarnEngine.LineRenderer::SetPositions", Fn(LineRenderer_SetPositions)},
    {"QuarnEngine.LineRenderer::GetPositions", Fn(GraphicsBindingGetLinePositions<LineRenderer>)},
    {"QuarnEngine.LineRenderer::get_colorGradient", Fn(GraphicsBindingGetColorGradient<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_colorGradient", Fn(GraphicsBindingSetColorGradient<LineRenderer>)},
    {"QuarnEngine.LineRenderer::get_widthCurve", Fn(GraphicsBindingGetWidthCurve<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_widthCurve", Fn(GraphicsBindingSetWidthCurve<LineRenderer>)},
    {"QuarnEngine.TrailRenderer::GetPositions", Fn(GraphicsBindingGetLinePositions<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::get_colorGradient", Fn(GraphicsBindingGetColorGradient<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_colorGradient", Fn(GraphicsBindingSetColorGradient<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::get_widthCurve", Fn(GraphicsBindingGetWidthCurve<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_widthCurve", Fn(GraphicsBindingSetWidthCurve<TrailRenderer>)},
    {"QuarnEngine.SkinnedMeshRenderer::get_bones", Fn(SkinnedMeshRenderer_get_bones)},
    {"QuarnEngine.SkinnedMeshRenderer::set_bones", Fn(SkinnedMeshRenderer_set_bones)},
    {"QuarnEngine.RendererExtensions::UpdateGIMaterialsForRenderer", Fn(RendererExtensions_UpdateGIMaterialsForRenderer)},
    {"QuarnEngine.Renderer::GetPropertyBlock", Fn(Renderer_GetPropertyBlock)},
    {"QuarnEngine.Renderer::SetPropertyBlock", Fn(Renderer_SetPropertyBlock)},
    {"QuarnEngine.Renderer::GetClosestReflectionProbesInternal", Fn(Renderer_GetClosestReflectionProbesInternal)},
};
} // namespace

// The one function outside the unnamed namespace and so the way in for the rest of the program. It
// has to run before scripts call any of the methods in the table.
void RegisterGraphicsBindings()
{
    RegisterTable(kGraphicsCalls);
}
