// Renders the scene from a camera's position into the faces of a cubemap or a cube
// render texture: each face is drawn into one temporary square texture with a 90
// degree view along the face's axis, then blitted into the cube face or read back
// into the cubemap's pixels.

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/ScriptablePipeline.h"

#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/CameraStandaloneRender.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"

#include <algorithm>

namespace
{
// Rows 0, 1 and 2 of each face's view rotation, in the device's face order +X, -X,
// +Y, -Y, +Z, -Z: the camera looks along the face's axis (view space looks down -z)
// with the picture upside down, as cube faces are stored.
constexpr float kCubemapFaceRows[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},
    {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
    {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

constexpr int32_t kCubemapRenderLogError = 1;
constexpr int32_t kCubemapRenderTextureDepth = 2;
// Activation flags of a cube face target: neither colour nor depth is loaded.
constexpr uint32_t kCubemapFaceActivation = kRTDontLoadColor | kRTDontLoadDepth;
// Render flags of a face: standalone, with the target and viewport set.
constexpr uint32_t kCubemapFaceRenderFlags = kRenderFlagStandalone | kRenderFlagSetRenderTarget;

const char* const kCubemapNoTextureMessage = "A valid Cubemap texture or render texture must be provided";
const char* const kCubemapNoTemporaryMessage = "Error while rendering to cubemap - failed to get temporary render texture";

Matrix4x4f CubemapFaceViewMatrix(int32_t face, const Vector3f& position)
{
    Matrix4x4f view = Matrix4x4f::identity;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            view.Get(row, column) = kCubemapFaceRows[face][row][column];
    Matrix4x4f translation;
    translation.SetTranslate(-position);
    return view * translation;
}

// The camera's settings that a cubemap render changes, put back at its end.
struct CubemapCameraTargets
{
    RenderTexture* texture;
    uint32_t colorCount;
    RenderSurfaceBase* colors[8];
    RenderTexture* owners[8];
    RenderSurfaceBase* depth;
    bool explicitly;
};
} // namespace

bool Camera::RenderToCubemap(Texture* texture, int32_t faceMask, int32_t supersampling, void (*preCull)(CameraCullingRequest& request))
{
    GfxDevice* device = GetGfxDevice();
    RenderTexture* renderTexture =
        texture != nullptr && texture->IsDerivedFrom(&RenderTexture::s_TypeRecord) ? static_cast<RenderTexture*>(texture) : nullptr;
    Cubemap* cubemap = texture != nullptr && texture->IsDerivedFrom(&Cubemap::s_TypeRecord) ? static_cast<Cubemap*>(texture) : nullptr;
    if (renderTexture == nullptr && cubemap == nullptr)
    {
        LogMessage(kCubemapNoTextureMessage, 0, "", __LINE__, kCubemapRenderLogError, GetInstanceID());
        return false;
    }
    int32_t colorFormat;
    if (renderTexture != nullptr)
    {
        if (renderTexture->GetDimension() != kTexDimCube)
        {
            LogMessage("Render texture must be a cubemap", 0, "", __LINE__, kCubemapRenderLogError, GetInstanceID());
            return false;
        }
        colorFormat = renderTexture->GetColorFormat();
    }
    else
    {
        if (!cubemap->GetIsReadable())
        {
            LogMessage("Unable to render to cubemap, make sure it's marked as'Readable'", 0, "", __LINE__, kCubemapRenderLogError);
            return false;
        }
        const int32_t renderer = device != nullptr ? int32_t(device->GetRenderer()) : 0;
        if (!IsValidReadPixelsFormat(TextureFormat(cubemap->GetCurrentFormat()), renderer))
        {
            LogMessage("Unsupported texture format to render to cubemap - needs to be RGBA32, ARGB32, RGB24, RGBAFloat or RGBAHalf", 0, "",
                __LINE__, kCubemapRenderLogError, GetInstanceID());
            return false;
        }
        colorFormat = device != nullptr ? device->GetDefaultRenderTextureFormat() : 0;
    }
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (device == nullptr || globals == nullptr || pool == nullptr || !GetGraphicsCaps().hasRenderToCubemap)
        return false;

    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
    {
        device->BeginFrame();
        if (!device->IsValidState())
        {
            device->EndFrame();
            return false;
        }
    }
    const auto endFrame = [&] {
        if (beganFrame)
            device->EndFrame();
    };
    PrepareSceneForRendering();

    const int32_t size = texture->GetDataWidth();
    const int32_t factor = std::max(supersampling, 1);
    const int32_t antiAliasing = renderTexture != nullptr ? renderTexture->GetAntiAliasing() : 1;
    RenderTexture* faceTarget =
        pool->GetTempBufferWithUsage(size * factor, size * factor, kCubemapRenderTextureDepth, colorFormat, 0, 1, 0, antiAliasing, 0);
    if (faceTarget == nullptr)
    {
        LogMessage(kCubemapNoTemporaryMessage, 0, "", __LINE__, kCubemapRenderLogError, GetInstanceID());
        endFrame();
        return false;
    }

    SavedCameraRenderState savedState;
    savedState.Save(*globals);
    CubemapCameraTargets savedTargets{GetTargetTexture(), m_TargetColorBufferCount, {}, {}, m_TargetDepthBuffer, m_TargetBuffersSetExplicitly};
    std::copy(m_TargetColorBuffers, m_TargetColorBuffers + 8, savedTargets.colors);
    std::copy(m_TargetBufferTextures, m_TargetBufferTextures + 8, savedTargets.owners);
    SetTargetTexture(faceTarget);
    CameraStackScope stack;
    stack.Begin(*this);

    const float savedFieldOfView = m_FieldOfView;
    const float savedAspect = m_Aspect;
    const int32_t savedRenderingPath = m_RenderingPath;
    const bool savedImplicitAspect = m_ImplicitAspect;
    m_FieldOfView = 90.0f;
    m_SavedFieldOfView = 0.0f;
    m_Aspect = 1.0f;
    m_ImplicitAspect = false;
    SetProjectionDirty();
    const int32_t path = GetActualRenderingPath();
    if (path != kRenderPathForward && path != kRenderPathDeferred)
        m_RenderingPath = kRenderPathForward;

    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    const bool savedInvertCulling = device->GetInvertCulling();
    device->SetInvertCulling(true);
    if (renderTexture != nullptr)
        renderTexture->DiscardContents();

    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    for (int32_t face = 0; face < 6; ++face)
    {
        if ((faceMask & (1 << face)) == 0)
            continue;
        m_CurrentTargetTexture = faceTarget;
        SetWorldToCameraMatrix(CubemapFaceViewMatrix(face, position));
        if (GetActiveRenderPipelineAsset() != nullptr)
        {
            UpdateVelocity();
            RenderScriptable(*globals, kCubemapFaceRenderFlags, nullptr, nullptr);
        }
        else
        {
            CullResults results;
            StandaloneCull(nullptr, "", results, preCull);
            UpdateVelocity();
            RenderWithDefaultCallbacks(results, *globals, kCubemapFaceRenderFlags);
            // The draws queued for this camera were for this face.
            if (IntermediateRendererManager* intermediates = GetIntermediateRendererManager(); intermediates != nullptr && GetInstanceID() != 0)
                intermediates->ClearList(GetInstanceID());
        }

        if (renderTexture != nullptr)
        {
            RenderTexture::SetActive(renderTexture, 0, face, 0, kCubemapFaceActivation);
            if (Material* blit = GetBlitMaterial(kBlitMaterialCopy))
                BlitWithMaterial(*globals, faceTarget, renderTexture, 0, *blit, -1, 0, face, scale, offset);
        }
        // The faces are read back without a flip: every device hands the rows over bottom
        // first, as the cubemap holds them, a target drawn with the projection inverted
        // (the Vulkan device's render textures) too, as Texture2D.ReadPixels does.
        else if (factor < 2)
        {
            RenderTexture::SetActive(faceTarget, 0, -1, 0, 0);
            cubemap->ReadPixels(face, 0, 0, size, size, 0, 0, false, false);
        }
        else
        {
            RenderTexture* downsampled = pool->GetTempBufferWithUsage(size, size, 0, colorFormat, 0, 1, 0, 1, 0);
            if (downsampled == nullptr)
            {
                LogMessage(kCubemapNoTemporaryMessage, 0, "", __LINE__, kCubemapRenderLogError, GetInstanceID());
                continue;
            }
            RenderTexture::SetActive(downsampled, 0, -1, 0, 0);
            BlitTexture(*globals, faceTarget, downsampled, 0, scale, offset, false);
            cubemap->ReadPixels(face, 0, 0, size, size, 0, 0, false, false);
            pool->ReleaseTempBuffer(downsampled);
        }
    }

    m_FieldOfView = savedFieldOfView;
    m_ImplicitWorldToCameraMatrix = true;
    SetProjectionDirty();
    m_RenderingPath = savedRenderingPath;
    m_Aspect = savedAspect;
    m_ImplicitAspect = savedImplicitAspect;
    // The targets go back whole, buffers included: the camera must not keep pointing at
    // the face texture that returns to the pool below.
    SetTargetBuffersInternal(savedTargets.texture, int32_t(savedTargets.colorCount), savedTargets.colors, savedTargets.depth,
        savedTargets.owners);
    m_TargetBuffersSetExplicitly = savedTargets.explicitly;
    savedState.Restore(*globals);
    device->SetInvertCulling(savedInvertCulling);
    pool->ReleaseTempBuffer(faceTarget);

    if (cubemap != nullptr)
    {
        cubemap->SetStoredColorSpaceNoApply(1);
        cubemap->UpdateImageData();
    }
    stack.End();
    endFrame();
    return true;
}
