/*
 * Serves grab passes by two routes that share one set of pooled textures. Without a camera map,
 * the handler takes a texture, copies the target and binds the result at once. With a map,
 * PrepareCameraGrabTexture reserves texture and rectangle before the draws, and
 * BindCameraGrabTexture copies when the pass runs, so a name must be prepared before it can be
 * bound. Both routes get their textures from GrabIntoTexture, which records them in the shared
 * state until they are released or reset. Map records hold plain pointers to the same textures, so
 * a map must not be bound from after that.
 */
#include "Runtime/cameras/GrabPassTextures.h"

#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"

#include <algorithm>

namespace
{
struct NamedGrabTexture
{
    int32_t name;
    RenderTexture* texture;
};

// The textures belong to the render buffer pool; these pointers only remember what has to be given
// back.
struct GrabPassState
{
    int32_t defaultName = -1;
    RenderTexture* defaultTexture = nullptr;
    dynamic_array<NamedGrabTexture> named{kMemDynamicArray};
};

GrabPassState& GetGrabState()
{
    static GrabPassState s_State;
    // -1 means the id has not been looked up yet, so the lookup waits for the first use. Release
    // and reset leave the id in place.
    if (s_State.defaultName == -1)
        s_State.defaultName = FastPropertyName("_GrabTexture").index;
    return s_State;
}

// Flags of a grab texture: sRGB, automatic mips, projection flip; plus dynamic scale.
constexpr uint32_t kGrabTextureFlags = kRTFlagSRGB | kRTFlagAutoGenerateMips | kRTFlagProjectionFlip;

// The texture a grab needs and the rectangle it copies.
RenderTextureDesc DescribeGrab(const Camera& camera, RectInt& rect)
{
    RenderTextureDesc desc;
    desc.antiAliasing = 1;
    desc.depthFormat = 0;
    desc.flags = kGrabTextureFlags;
    GfxDevice* device = GetGfxDevice();
    RenderSurfaceBase* color = device != nullptr ? device->GetActiveRenderColorSurface(0) : nullptr;
    // A back buffer, a missing device or a surface that no render texture owns all leave the
    // target null and fall through to the camera's rectangle.
    const RenderTexture* target = color != nullptr && !color->backBuffer ? RenderTextureSurfaceMap::Find(color) : nullptr;
    if (target != nullptr)
    {
        desc.width = color->width;
        desc.height = color->height;
        // A surface depth of 0 becomes 1, while an array of 2 slices keeps its 2.
        desc.volumeDepth = std::max(color->depth, 1);
        desc.colorFormat = target->GetColorFormat();
        desc.dimension = color->dimension;
        if ((color->flags & kSurfaceCreateDynamicScale) != 0 && IsDynamicResolutionSupported())
            desc.flags |= kRTFlagDynamicScale;
        // The whole surface is copied here, not just the camera's part, because the texture has
        // the surface's full size.
        rect = RectInt{0, 0, color->width, color->height};
        return desc;
    }
    rect = camera.GetPixelRectRounded();
    desc.width = rect.width;
    desc.height = rect.height;
    desc.volumeDepth = 1;
    desc.colorFormat = camera.GetDefaultColorFormat();
    desc.dimension = kTexDim2D;
    if (camera.GetAllowDynamicResolution() && IsDynamicResolutionSupported())
        desc.flags |= kRTFlagDynamicScale;
    return desc;
}

RenderTexture* TakeGrabTexture(const RenderTextureDesc& desc)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    RenderTexture* texture = pool != nullptr ? pool->GetTempBuffer(desc) : nullptr;
    if (texture != nullptr)
        texture->SetName("GrabPass Temp");
    return texture;
}

void GiveBack(RenderTexture* texture)
{
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr(); pool != nullptr && texture != nullptr)
        pool->ReleaseTempBuffer(texture);
}

void CopyTargetInto(RenderTexture& texture, const RectInt& rect)
{
    texture.GrabPixels(rect.x, rect.y, rect.width, rect.height);
}

// The map arrives untyped, so whoever passes one must pass a CameraGrabTextureMap.
void GrabPassHandlerFunction(int32_t grabTextureName, ShaderPassContext& context, void* cameraGrabMap)
{
    if (cameraGrabMap != nullptr)
        BindCameraGrabTexture(grabTextureName, context, *static_cast<CameraGrabTextureMap*>(cameraGrabMap));
    else
        ApplyGrabPass(grabTextureName, context);
}

// The result points into the map's array, so use it before anything is added to or cleared from
// the map.
CameraGrabTextureRecord* FindRecord(CameraGrabTextureMap& map, int32_t name)
{
    for (CameraGrabTextureRecord& record : map.records)
        if (record.name == name)
            return &record;
    return nullptr;
}

void BindRecord(const CameraGrabTextureRecord& record, ShaderPassContext& context)
{
    RenderTexture::SetGlobalShaderProperty(record.texture, record.name, &context);
}

// What a prepared grab copies: a stereo camera's whole eye target (nothing when its
// stack has none), else the camera's rectangle on its current target.
RectInt PreparedGrabRect(const Camera& camera)
{
    if (!camera.GetStereoEnabled())
        return camera.GetCurrentTargetPixelRect();
    const CameraManager* manager = GetCameraManagerPtr();
    CameraStackState* stack = manager != nullptr ? manager->GetCurrentStackState() : nullptr;
    const int32_t type = stack != nullptr ? stack->GetStereoTargetType() : -1;
    // The stack is dereferenced below only when this is true, so the -1 used for a missing stack
    // must stay outside the eye target types.
    const bool eyeTargets = type == kStereoTargetOwnEyeTextures || type == kStereoTargetDeviceEyeTextures ||
        type == kStereoTargetOwnMultisampledEyeTextures;
    const RenderTexture* eye = eyeTargets ? stack->GetStereoTarget(false) : nullptr;
    return eye != nullptr ? RectInt{0, 0, eye->GetWidth(), eye->GetHeight()} : RectInt{0, 0, 0, 0};
}
} // namespace

int32_t GetDefaultGrabTextureName()
{
    return GetGrabState().defaultName;
}

RenderTexture* GrabIntoTexture(const Camera& camera, int32_t name, bool isDefaultName, bool grabPixels, bool& reused)
{
    GrabPassState& state = GetGrabState();
    RectInt rect;
    const RenderTextureDesc desc = DescribeGrab(camera, rect);
    reused = false;
    RenderTexture* texture = nullptr;
    if (isDefaultName)
    {
        // The previous default grab goes back first, so the pool may hand it out again.
        GiveBack(state.defaultTexture);
        state.defaultTexture = nullptr;
        texture = TakeGrabTexture(desc);
        state.defaultTexture = texture;
    }
    else
    {
        // Entries with a null texture are passed over, so a name whose grab failed is tried again
        // at its next pass.
        for (const NamedGrabTexture& entry : state.named)
        {
            if (entry.name == name && entry.texture != nullptr)
            {
                reused = true;
                // Returns before any copy, and the description worked out above is ignored: a grab
                // taken at 1920 by 1080 is still the answer when the target is now 960 by 540.
                return entry.texture;
            }
        }
        texture = TakeGrabTexture(desc);
        state.named.push_back(NamedGrabTexture{name, texture});
    }
    if (texture == nullptr)
        return nullptr;
    texture->Create();
    texture->SetUVFlipped(false);
    // A prepared grab skips the copy, since the draws it should capture have not run yet.
    if (grabPixels)
        CopyTargetInto(*texture, rect);
    texture->SetFilterMode(1);
    return texture;
}

void ApplyGrabPass(int32_t grabName, ShaderPassContext& context)
{
    const Camera* camera = GetCurrentCameraPtr();
    if (camera == nullptr)
        return;
    const bool isDefault = grabName == -1;
    const int32_t name = isDefault ? GetDefaultGrabTextureName() : grabName;
    bool reused = false;
    if (RenderTexture* texture = GrabIntoTexture(*camera, name, isDefault, true, reused))
        RenderTexture::SetGlobalShaderProperty(texture, name, &context);
}

void ReleaseGrabPassTextures()
{
    GrabPassState& state = GetGrabState();
    GiveBack(state.defaultTexture);
    state.defaultTexture = nullptr;
    for (const NamedGrabTexture& entry : state.named)
        GiveBack(entry.texture);
    // Forgetting the names makes the next grab of each one take a texture and copy again, instead
    // of reusing one the pool may have handed to someone else.
    state.named.clear();
}

void ResetGrabPassTextures()
{
    GrabPassState& state = GetGrabState();
    state.defaultTexture = nullptr;
    state.named.clear();
}

bool PrepareCameraGrabTexture(CameraGrabTextureMap& map, const RuntimePass& pass, const Camera& camera)
{
    const bool isDefault = pass.grabTextureName == -1;
    const int32_t name = isDefault ? GetDefaultGrabTextureName() : pass.grabTextureName;
    // Passes sharing a name share one record, so a map holds a single texture for the default name
    // however many passes use it.
    if (FindRecord(map, name) != nullptr)
        return true;
    bool reused = false;
    RenderTexture* texture = GrabIntoTexture(camera, name, isDefault, false, reused);
    if (texture == nullptr)
        return false;
    RenderSurfaceBase* surface = texture->GetAntiAliasing() >= 2 ? texture->GetResolvedColorSurface() : texture->GetColorSurface();
    // The texture stays in the shared state on this path, so ReleaseGrabPassTextures still gives
    // it back.
    if (surface == nullptr)
        return false;
    RectInt rect = PreparedGrabRect(camera);
    RenderTexture::ClampGrabRect(*texture, rect.x, rect.y, rect.width, rect.height);
    // Bit 1 starts set for a reused named grab, whose pixels an earlier grab is taken to have
    // supplied, so binding it copies nothing.
    map.records.push_back(CameraGrabTextureRecord{name, texture, surface, rect, (isDefault ? 1u : 0u) | (reused ? 2u : 0u)});
    if (ShaderPassContext* global = GetDefaultPassContextPtr())
        BindRecord(map.records.back(), *global);
    return true;
}

void BindCameraGrabTexture(int32_t grabName, ShaderPassContext& context, CameraGrabTextureMap& map)
{
    const int32_t name = grabName == -1 ? GetDefaultGrabTextureName() : grabName;
    CameraGrabTextureRecord* record = FindRecord(map, name);
    if (record == nullptr)
        return;
    // Default-name records grab at every bind, named ones once.
    if (record->flags != 2u)
    {
        GrabIntoSurface(record->colorSurface, record->texture->GetDepthSurface(), record->rect.x, record->rect.y, record->rect.width,
            record->rect.height);
        // A named record goes from 0 to 2 here and is not copied again. A default record goes from
        // 1 to 3, which still differs from 2, so its next bind copies afresh.
        record->flags |= 2u;
    }
    BindRecord(*record, context);
}

// Drops only the records; the textures remain in the shared state until ReleaseGrabPassTextures.
void ClearCameraGrabTextureMap(CameraGrabTextureMap& map)
{
    map.records.clear();
}

void InstallGrabPassHandler()
{
    SetGrabPassHandler(GrabPassHandlerFunction);
}
