#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>

class Camera;
class Shader;
struct CullResults;

// Bits of CameraCullingRequest::flags.
enum CameraCullFlags : uint32_t
{
    // Cull even when the camera or its GameObject is disabled.
    kCullFlagForceEvenIfCameraIsNotActive = 1,
    kCullFlagOcclusionCull = 2,
    kCullFlagNeedsShadowCulling = 4,
    // One combined cull for both eyes.
    kCullFlagStereoCombined = 8,
};

// Render flags of Camera::Render, passed on to the render loop.
enum CameraRenderFlags : uint32_t
{
    // Render even when the camera is disabled (standalone renders).
    kRenderFlagStandalone = 0x1,
    // Make the camera's target active and set its viewport while setting up.
    kRenderFlagSetRenderTarget = 0x4,
    // Keep the render state of a standalone render instead of restoring it.
    kRenderFlagDontRestoreRenderState = 0x10,
    // No "OnPreRender"/"OnPostRender", no managed callbacks, no GUI layer (renders with
    // a replacement shader).
    kRenderFlagNoCallbacks = 0x40,
};

// What one cull entry point asks for; built on the stack.
struct CameraCullingRequest
{
    Camera* camera = nullptr;
    Shader* replacementShader = nullptr;
    // Tag id of the replacement tag, 0 for none.
    int32_t replacementTag = 0;
    uint32_t flags = 0;
    // Copied into the culling input; 0 from every camera entry point.
    int32_t passThrough[2] = {0, 0};
};

// The view a render sets up: the camera's world-to-camera matrix, its projection and
// its world position.
struct CameraRenderingParams
{
    explicit CameraRenderingParams(const Camera& camera);

    Matrix4x4f viewMatrix;
    Matrix4x4f projectionMatrix;
    Vector3f worldPosition;
};

// What draws a camera once it is culled and set up.
class RenderLoopCallbacks
{
public:
    virtual void Render(Camera& camera, int32_t renderingPath, CullResults& results) = 0;
    virtual ~RenderLoopCallbacks() = default;
};

// Runs the camera's built-in render loop; nothing without a camera or results.
class DefaultRenderLoopCallbacks final : public RenderLoopCallbacks
{
public:
    void Render(Camera& camera, int32_t renderingPath, CullResults& results) override;
};

// The one instance, made on first use.
RenderLoopCallbacks& GetDefaultRenderLoopCallbacks();

// A callback the caller of a render hands in; called between the lens flares'
// command-buffer events (the camera manager passes on the one it was given).
typedef void (*CameraExtraRenderCallback)();

// The camera's messages to its GameObject (script callable, only to enabled scripts).
// The global pre-render callbacks are GetGlobalCallbacks().beforeCameraRender.
class MessageDescriptor;
extern MessageDescriptor kOnPreCull;
extern MessageDescriptor kOnPreRender;
extern MessageDescriptor kOnPostRender;

// The device clear bits (1 colour, 2 depth, 4 stencil) for a camera's clear flags;
// 0 for nothing to clear.
uint32_t CalculateCameraClearMask(uint32_t clearFlags, bool hasSkybox, bool deviceClearsColorUnderSkybox, bool colorOnly);
