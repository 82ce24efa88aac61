/*
 * Keeps two ordered lists of image filter callbacks and runs each as a chain of render textures.
 * RenderAfterOpaque filters the current camera stack's target in place, while RenderFinal goes
 * from its source to its destination; both return the texture that holds the result. DoRender
 * passes the image through pooled temporaries, giving each one back as soon as the next filter has
 * read it. Every target is prepared before it is written, which may discard its contents, so
 * whatever still needs them must have read them by then.
 */
#include "Runtime/cameras/ImageFilters.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"

#include <algorithm>

namespace
{
const float kUnitScale[2] = {1.0f, 1.0f};
const float kZeroOffset[2] = {0.0f, 0.0f};

// The owner's place among its GameObject's components; -1 without one.
int32_t OwnerIndex(const Object* owner)
{
    // The type is checked before the cast because an owner can be any Object. Owners that are not
    // components get -1 and so sort ahead of components of the same kind.
    if (owner == nullptr || !owner->IsDerivedFrom(&Component::s_TypeRecord))
        return -1;
    const Component* component = static_cast<const Component*>(owner);
    const GameObject* gameObject = component->GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponentIndex(component) : -1;
}

CameraStackState* CurrentStackState()
{
    const CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? manager->GetCurrentStackState() : nullptr;
}

Camera* CurrentCamera()
{
    const CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? manager->GetCurrentCamera() : nullptr;
}

// What scripts read as SystemInfo.supportsImageEffects.
bool ImageEffectsSupported()
{
    // The device test comes first, and DoRender relies on it: it uses the device without a null
    // check of its own.
    return GetGfxDevice() != nullptr && GetGraphicsCaps().renderTextureSupportLevel > 0;
}

// The stack's final target: the camera's target texture, or for the stereo types the
// XR device's texture of the eye being drawn.
RenderTexture* FinalTarget(const CameraStackState& state)
{
    return state.GetFinalTarget();
}

// Uses the current camera's choice when there is one. Without a camera only an HDR request with a
// device gets the device's HDR format; all else gets the fixed format.
int32_t TargetFormat(bool hdr)
{
    const Camera* camera = CurrentCamera();
    if (camera != nullptr)
        return camera->GetTargetFormat(hdr, false, false);
    GfxDevice* device = GetGfxDevice();
    return hdr && device != nullptr ? device->GetDefaultHDRRenderTextureFormat() : 7;
}

int DepthSliceFor(const RenderTexture* texture)
{
    return texture != nullptr && texture->GetDimension() == 5 ? -1 : 0;
}

// Names a chain temporary and marks it as holding flipped content where the device's
// texture origin is at the top.
RenderTexture* PrepareTemporary(RenderTexture* texture)
{
    if (texture == nullptr)
        return nullptr;
    texture->SetName("ImageEffects Temp");
    texture->SetUVFlipped(false);
    return texture;
}

// Returns null without a pool or when the pool has nothing to give. Callers pass that null on, and
// PrepareImageFilterTarget takes it as the back buffer.
RenderTexture* TakeTemporary(const RenderTextureDesc& desc)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    return pool != nullptr ? PrepareTemporary(pool->GetTempBuffer(desc)) : nullptr;
}

// A colour-only temporary of the default size (the current camera's).
RenderTextureDesc DefaultSizeDesc(int32_t colorFormat)
{
    RenderTextureDesc desc;
    desc.width = -1;
    desc.height = -1;
    desc.depthFormat = 0;
    desc.colorFormat = colorFormat;
    return desc;
}

// A chain starts with the caller's own source as its current texture, so that one must never go to
// the pool. Passing null as the source releases any texture given.
void ReturnTemporary(RenderTexture* texture, const RenderTexture* source)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (texture != nullptr && texture != source && pool != nullptr)
        pool->ReleaseTempBuffer(texture);
}

} // namespace

ImageFilters::ImageFilters() : m_AfterOpaque(kMemRenderer), m_Final(kMemRenderer) {}

ImageFilters::~ImageFilters() = default;

void ImageFilters::AddImageFilter(const ImageFilter& filter)
{
    // Removing first means that adding a filter again moves it and never stores it twice.
    RemoveImageFilter(filter);
    dynamic_array<ImageFilter>& list = filter.kind == kImageFilterAfterOpaque ? m_AfterOpaque : m_Final;
    const int32_t ownerIndex = OwnerIndex(filter.owner);
    // After the last entry of a lower kind, or of the same kind at or before the owner.
    size_t position = list.size();
    // The scan runs from the back, so equal filters keep their order of arrival. With owners at
    // component indices 0 and 2 stored, a filter of the same kind at index 1 passes the 2, stops
    // at the 0 and lands between them. Component indices are read only now; a later reordering of
    // components does not sort the list again.
    while (position > 0)
    {
        const ImageFilter& entry = list[position - 1];
        if (entry.kind < filter.kind || (entry.kind == filter.kind && OwnerIndex(entry.owner) <= ownerIndex))
            break;
        --position;
    }
    list.insert(list.begin() + position, filter);
}

void ImageFilters::RemoveImageFilter(const ImageFilter& filter)
{
    // Both lists are searched whatever the filter's kind, and the remaining filters keep their
    // order.
    for (dynamic_array<ImageFilter>* list : {&m_AfterOpaque, &m_Final})
        list->erase(std::remove(list->begin(), list->end(), filter), list->end());
}

RenderTexture* ImageFilters::RenderAfterOpaque()
{
    CameraStackState* state = CurrentStackState();
    if (state == nullptr)
        return nullptr;
    if (ImageEffectsSupported())
    {
        // Source and destination are the same texture, so an empty list costs nothing and a single
        // filter goes through an extra temporary in DoRender.
        RenderTexture* target = state->GetRenderTarget(true);
        DoRender(GetDefaultPassContextPtr()->keywords, target, target, m_AfterOpaque);
    }
    return state->GetIntermediateTarget();
}

RenderTexture* ImageFilters::RenderFinal()
{
    CameraStackState* state = CurrentStackState();
    if (state == nullptr)
        return nullptr;
    RenderTexture* source = state->GetRenderTarget(true);
    RenderTexture* destination = state->GetRenderTarget(false);
    // Without support no chain runs, yet the returned texture is chosen in the same way.
    if (ImageEffectsSupported())
        DoRender(GetDefaultPassContextPtr()->keywords, source, destination, m_Final);
    return state->IsLastCamera() ? FinalTarget(*state) : state->GetIntermediateTarget();
}

// The blits of the chain draw with the global pass context, whose keyword set the
// callers pass.
void ImageFilters::DoRender(ShaderKeywordSet&, RenderTexture* source, RenderTexture* destination, const dynamic_array<ImageFilter>& filters)
{
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    const size_t count = filters.size();
    // With no filters the image still has to reach a different destination, so it is copied; in
    // place there is nothing to do.
    if (count == 0)
    {
        if (source != destination)
        {
            SetMSAASurfaceHint(destination, true);
            PrepareImageFilterTarget(destination);
            GfxDevice& device = *GetGfxDevice();
            // The last camera's copy is confined to its pixel rectangle, and the earlier viewport
            // is put back afterwards.
            const RectInt viewport = device.GetViewport();
            const CameraStackState* state = CurrentStackState();
            const Camera* camera = CurrentCamera();
            if (camera != nullptr && state != nullptr && state->IsLastCamera())
                device.SetViewport(camera->GetPixelRectRounded());
            BlitTexture(context, source, destination, DepthSliceFor(destination), kUnitScale, kZeroOffset, true);
            device.SetViewport(viewport);
        }
        return;
    }

    // Starts from the source's format and can only go from true to false: once a filter has turned
    // the image to LDR, the later temporaries stay LDR. A null source counts as LDR.
    bool hdr = source != nullptr && IsHDRRenderTextureFormat(RenderTextureFormat(source->GetColorFormat()));
    RenderTexture* current = source;
    // The list is sorted by kind, so the first entry tells whether the chain begins with such a
    // filter. A lone in-place filter is left out because the extra temporary further down already
    // separates its input from its output.
    if (filters[0].kind == kImageFilterFinalAfterScale && (count > 1 || source != destination))
    {
        RenderTextureDesc desc = DefaultSizeDesc(TargetFormat(hdr));
        if (source != nullptr && source->GetDimension() == 5)
        {
            desc.dimension = 5;
            desc.volumeDepth = 2;
        }
        // A temporary the pool cannot provide goes on as null: the blit and the filters
        // then draw into the back buffer.
        RenderTexture* copy = TakeTemporary(desc);
        PrepareImageFilterTarget(copy);
        BlitTexture(context, source, copy, 0, kUnitScale, kZeroOffset, false);
        current = copy;
    }

    // Runs all filters but the last, each into a new temporary. With A, B and C, A draws source to
    // T1, B draws T1 to T2, and C draws T2 to the destination after the loop.
    for (size_t k = 0; k + 1 < count; ++k)
    {
        const ImageFilter& filter = filters[k];
        // Cleared before the descriptor is built, so this filter's own output already has the LDR
        // format.
        if (filter.transformsToLDR)
            hdr = false;
        RenderTextureDesc desc;
        if (current != nullptr)
        {
            // Size and dimension carry over from the input, while multisampling and depth are
            // dropped for the colour-only intermediate.
            desc = current->GetRenderTextureDesc();
            desc.antiAliasing = 1;
            desc.depthFormat = 0;
            desc.colorFormat = TargetFormat(hdr);
            // The texture that such a filter will read must not be dynamically scaled, so the flag
            // goes from the output of the filter before it.
            if (filters[k + 1].kind == kImageFilterFinalAfterScale)
                desc.flags &= ~uint32_t(kRTFlagDynamicScale);
            if (GetActiveColorSpace() == kLinearColorSpace)
                desc.flags |= kRTFlagSRGB;
        }
        else
            desc = DefaultSizeDesc(TargetFormat(hdr));
        RenderTexture* output = TakeTemporary(desc);
        PrepareImageFilterTarget(output);
        if (output != nullptr)
            output->Create();
        filter.callback(filter.owner, current, output);
        // The input can go back only after the callback has read it. In the first round it may be
        // the caller's source, which is kept.
        ReturnTemporary(current, source);
        current = output;
    }

    const ImageFilter& last = filters[count - 1];
    RenderTexture* output = destination;
    // True for a lone in-place filter, which would otherwise read and write one texture. In a
    // longer in-place chain the input is by now a temporary, so the last filter writes straight to
    // the destination. Two nulls also count as equal, and the temporary then gets the default
    // size.
    const bool extra = current == destination;
    if (extra)
    {
        RenderTextureDesc desc = DefaultSizeDesc(TargetFormat(hdr));
        if (destination != nullptr)
        {
            desc = destination->GetRenderTextureDesc();
            desc.antiAliasing = 1;
            desc.depthFormat = 0;
            desc.colorFormat = TargetFormat(hdr);
        }
        if (last.kind == kImageFilterFinalAfterScale)
            desc.flags &= ~uint32_t(kRTFlagDynamicScale);
        output = TakeTemporary(desc);
    }
    SetMSAASurfaceHint(output, false);
    PrepareImageFilterTarget(output);
    if (output != nullptr)
        output->Create();
    last.callback(last.owner, current, output);
    ReturnTemporary(current, source);
    if (extra)
    {
        // The filter's result still has to be read by the blit below, so the hint changes from
        // discard to keep.
        SetMSAASurfaceHint(output, true);
        // The destination was also the filter's input, so it may be prepared, and its contents
        // discarded, only now that the callback has read it.
        PrepareImageFilterTarget(destination);
        BlitTexture(context, output, destination, DepthSliceFor(destination), kUnitScale, kZeroOffset, false);
        ReturnTemporary(output, nullptr);
    }
}

// Falls back to the back buffer's surfaces when the texture is null or cannot be created. Colour
// contents are discarded unless they belong to the back buffer, so a filter has to write its whole
// output instead of blending over what was there.
void PrepareImageFilterTarget(RenderTexture* texture)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    RenderSurfaceBase* color = device->GetBackBufferColorSurface();
    RenderSurfaceBase* depth = device->GetBackBufferDepthSurface();
    if (texture != nullptr && texture->Create())
    {
        color = texture->GetColorSurface();
        depth = texture->GetDepthSurface();
    }
    // The previous contents need not be kept.
    if (color != nullptr && !color->backBuffer)
        device->DiscardContents(color);
    device->DepthSurfaceHint(depth);
}

// Acts only on textures whose colour surface has more than one sample; for others, and for null,
// it does nothing. The depth surface gets the same hint as the colour surface.
void SetMSAASurfaceHint(RenderTexture* texture, bool keep)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || texture == nullptr)
        return;
    RenderSurfaceBase* color = texture->GetColorSurface();
    if (color == nullptr || color->samples <= 1)
        return;
    const uint32_t usage = keep ? 4u : 0u;
    device->SurfaceUsageHint(color, usage);
    device->SurfaceUsageHint(texture->GetDepthSurface(), usage);
}
