#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/utilities/Hash128.h"

#include <cstdint>

class Camera;
class RenderTexture;
class Transform;

// What a capture reads of a reflection probe: its type (0 cube, 1 card; any other
// renders nothing), clip planes, shadow distance, clear flags, background colour
// (alpha ignored), culling mask and Transform.
struct ReflectionProbeSettings
{
    int32_t m_Type = 0;
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    float m_ShadowDistance = 100.0f;
    uint32_t m_ClearFlags = 1;
    ColorRGBA m_BackGroundColor = ColorRGBA(0.192157f, 0.301961f, 0.474510f, 0.0f);
    uint32_t m_CullingMask = 0xFFFFFFFFu;
    Transform* transform = nullptr;
};

// One probe configuration's pair of render textures and the step that renders a probe
// into them with the shared probe camera: six cube faces (cube probes and the
// probe-less sky capture) or one orthographic view (card probes), then the
// convolution that fills the mip levels. The reflection probe manager owns the
// records and the camera, hands a record to one probe at a time and decides when a
// probe is refreshed. Main thread.
struct ReflectionProbeRenderContext
{
    Hash128 settingsHash;
    uint8_t isFree = 1;
    RenderTexture* captureTexture = nullptr;
    RenderTexture* convolutionTexture = nullptr;
    uint8_t texturesCreated = 0;

    // Places and configures the camera from the probe (null: the sky alone from the
    // origin) and renders into captureTexture; faceMask bit i is cube face i (63 all).
    // The quality level's shadow distance is the probe's during the render and is put
    // back afterwards.
    void Render(Camera& probeCamera, const ReflectionProbeSettings* probe, int32_t faceMask, bool useOcclusionCulling);
    // The cubemap convolution over both textures with the values as given; 0 when
    // captureTexture has a single mip level.
    int32_t Convolve(bool skipLowerCopy, int32_t faceMask, int32_t minMip, int32_t maxMip, bool glossyChain);
    int32_t Convolve();
};

// Raised while a cube or sky capture renders (0 outside one).
int32_t GetReflectionProbeRenderDepth();
// Raises the depth for its lifetime (a capture's render).
class ReflectionProbeRenderDepthScope
{
public:
    ReflectionProbeRenderDepthScope();
    ~ReflectionProbeRenderDepthScope();
    ReflectionProbeRenderDepthScope(const ReflectionProbeRenderDepthScope&) = delete;
    ReflectionProbeRenderDepthScope& operator=(const ReflectionProbeRenderDepthScope&) = delete;
};

// The capture's background: each channel clamped to 0..1 and quantised to 8 bits,
// alpha 1.
ColorRGBA QuantizeReflectionProbeBackground(const ColorRGBA& color);
