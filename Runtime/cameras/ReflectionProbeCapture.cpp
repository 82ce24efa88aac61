/*
 * Renders what a reflection probe sees, or the sky alone when no probe is given, into the
 * context's capture texture through a camera the caller supplies. Render sets that camera up for
 * either one orthographic view of a card probe or the faces of a cube, then starts the draw.
 * Convolve afterwards filters the captured cube with the help of the convolution texture, so it
 * has to follow Render. Scope objects hold the global state a capture changes, the shadow distance
 * and the render depth, and put it back on exit. The camera's own settings are not restored.
 */
#include "Runtime/cameras/ReflectionProbeCapture.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/CubemapFilters.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/TextureFormat.h"

#include <algorithm>

namespace
{
// Cube and sky captures raise this; the card path returns before it would.
int32_t s_ReflectionProbeRenderDepth = 0;

// Six set bits, one for each cube face.
constexpr int32_t kReflectionProbeAllFaces = 63;
// The standalone render of a card probe: the script render flags.
constexpr uint32_t kReflectionProbeCardRenderFlags = 4;

float QuantizeReflectionProbeChannel(float value)
{
    // Clamping comes first so the result stays in 0..1. The added 0.5 rounds to the nearest step:
    // 0.5 becomes 128.0, then 128/255, about 0.502.
    const float clamped = std::min(std::max(value, 0.0f), 1.0f);
    return float(int32_t(clamped * 255.0f + 0.5f)) / 255.0f;
}

// The sky capture culls with no flags at all: no occlusion and no shadow culling.
void ClearReflectionProbeCullFlags(CameraCullingRequest& request)
{
    request.flags = 0;
}

// Holds the current quality level's shadow distance at the probe's for one render.
class ReflectionProbeShadowDistanceScope
{
public:
    // The old distance is read in the initializer, before the body overwrites it.
    explicit ReflectionProbeShadowDistanceScope(float distance) : m_Saved(QualitySettings::GetShadowDistance())
    {
        if (QualitySettings* settings = GetQualitySettingsPtr())
            settings->SetShadowDistance(distance);
    }
    ~ReflectionProbeShadowDistanceScope()
    {
        if (QualitySettings* settings = GetQualitySettingsPtr())
            settings->SetShadowDistance(m_Saved);
    }
    // A copy would restore the saved distance a second time, possibly in the middle of another
    // render.
    ReflectionProbeShadowDistanceScope(const ReflectionProbeShadowDistanceScope&) = delete;
    ReflectionProbeShadowDistanceScope& operator=(const ReflectionProbeShadowDistanceScope&) = delete;

private:
    float m_Saved;
};

void ApplyReflectionProbeCameraSettings(Camera& camera, const ReflectionProbeSettings& probe)
{
    camera.SetNear(probe.m_NearClip);
    camera.SetFar(probe.m_FarClip);
    camera.SetClearFlags(probe.m_ClearFlags);
    camera.SetBackgroundColor(QuantizeReflectionProbeBackground(probe.m_BackGroundColor));
    camera.SetCullingMask(probe.m_CullingMask);
}
}

int32_t GetReflectionProbeRenderDepth()
{
    return s_ReflectionProbeRenderDepth;
}

ReflectionProbeRenderDepthScope::ReflectionProbeRenderDepthScope()
{
    // A count rather than a flag, so a nested capture that ends leaves the outer one still marked.
    ++s_ReflectionProbeRenderDepth;
}

ReflectionProbeRenderDepthScope::~ReflectionProbeRenderDepthScope()
{
    --s_ReflectionProbeRenderDepth;
}

ColorRGBA QuantizeReflectionProbeBackground(const ColorRGBA& color)
{
    // The alpha passed in is ignored: the probe's default background has alpha 0 but clears with
    // 1.
    return ColorRGBA(QuantizeReflectionProbeChannel(color.r), QuantizeReflectionProbeChannel(color.g),
        QuantizeReflectionProbeChannel(color.b), 1.0f);
}

void ReflectionProbeRenderContext::Render(Camera& probeCamera, const ReflectionProbeSettings* probe, int32_t faceMask, bool useOcclusionCulling)
{
    // A null probe passes this test, since it asks for the sky.
    if (probe != nullptr && probe->m_Type != 0 && probe->m_Type != 1)
        return;
    GameObject* cameraObject = probeCamera.GetGameObjectPtr();
    Transform* cameraTransform = cameraObject != nullptr ? cameraObject->GetTransformPtr() : nullptr;
    if (cameraTransform == nullptr)
        return;

    if (probe != nullptr && probe->m_Type == 1)
    {
        // The matrix carries no scale, so the axes can serve as plain directions; the card's size
        // is read separately below.
        const Transform* probeTransform = probe->transform;
        const Matrix4x4f frame = probeTransform != nullptr ? probeTransform->GetLocalToWorldMatrixNoScale() : Matrix4x4f::identity;
        const Vector3f forward = frame.GetAxisZ();
        const Vector3f up = frame.GetAxisY();
        const Vector3f origin = frame.GetPosition();
        const Vector3f scale = probeTransform != nullptr ? probeTransform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
        // The 0.01 floor also catches zero and negative scales, and keeps the aspect division
        // below from dividing by zero.
        const float width = std::max(0.01f, scale.x);
        const float height = std::max(0.01f, scale.y);
        // The camera stands one near-clip distance in front of the card and looks back at it,
        // which puts its near plane on the card's origin.
        cameraTransform->SetPosition(origin + forward * probe->m_NearClip);
        Quaternionf rotation = Quaternionf::identity;
        LookRotationToQuaternion(-forward, -up, rotation);
        cameraTransform->SetRotation(rotation);
        // Lives until the return below, so it covers the render.
        ReflectionProbeShadowDistanceScope shadowDistance(probe->m_ShadowDistance);
        ApplyReflectionProbeCameraSettings(probeCamera, *probe);
        Rectf full;
        full.width = 1.0f;
        full.height = 1.0f;
        probeCamera.SetNormalizedViewportRect(full);
        probeCamera.SetOrthographic(true);
        // A card scaled 4 by 2 gets orthographic size 2 and aspect 2.
        probeCamera.SetOrthographicSize(height);
        probeCamera.SetAspect(width / height);
        probeCamera.SetUseOcclusionCulling(useOcclusionCulling);
        probeCamera.SetTargetTexture(captureTexture);
        probeCamera.StandaloneRender(kReflectionProbeCardRenderFlags, nullptr, "");
        return;
    }

    // Cube faces, of the probe or of the sky alone: only a capture of all faces may
    // drop the old colour; the depth is always redrawn.
    if (captureTexture != nullptr)
        captureTexture->DiscardContentsSelective(faceMask == kReflectionProbeAllFaces, true);
    // Cube faces follow the world axes; the probe's own rotation is not used.
    cameraTransform->SetRotation(Quaternionf::identity);
    // An earlier card capture may have left the same camera orthographic.
    probeCamera.SetOrthographic(false);
    probeCamera.SetAllowHDR(captureTexture != nullptr && IsHDRRenderTextureFormat(captureTexture->GetColorFormat()));
    // Named so that it lasts to the end of the function and GetReflectionProbeRenderDepth is above
    // zero during either cube render.
    const ReflectionProbeRenderDepthScope depth;
    if (probe == nullptr)
    {
        cameraTransform->SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
        probeCamera.SetClearFlags(1);
        probeCamera.SetAspect(1.0f);
        probeCamera.RenderToCubemap(captureTexture, faceMask, 1, ClearReflectionProbeCullFlags);
    }
    else
    {
        cameraTransform->SetPosition(probe->transform != nullptr ? probe->transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f));
        ReflectionProbeShadowDistanceScope shadowDistance(probe->m_ShadowDistance);
        ApplyReflectionProbeCameraSettings(probeCamera, *probe);
        probeCamera.SetAspect(1.0f);
        probeCamera.SetUseOcclusionCulling(useOcclusionCulling);
        probeCamera.RenderToCubemap(captureTexture, faceMask, 1);
    }
}

int32_t ReflectionProbeRenderContext::Convolve(bool skipLowerCopy, int32_t faceMask, int32_t minMip, int32_t maxMip, bool glossyChain)
{
    // With a single mip level there are no lower levels to filter into.
    if (captureTexture == nullptr || captureTexture->GetMipmapCount() <= 1)
        return 0;
    return ConvolveCubemap(captureTexture, convolutionTexture, skipLowerCopy, uint32_t(faceMask), minMip, maxMip, glossyChain);
}

int32_t ReflectionProbeRenderContext::Convolve()
{
    return Convolve(false, kReflectionProbeAllFaces, 0, -1, true);
}
