#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Camera;
class RenderTexture;
struct RuntimePass;
struct ShaderPassContext;

// Grab passes copy what has been rendered so far into a temporary render texture and
// bind it to the pass's texture property ("_GrabTexture" for passes that name none).
// A default-name grab is taken anew at every pass; a named one once per name until
// ReleaseGrabPassTextures, and shared by the later passes of that name. The state is
// process-wide and used by the thread that renders the camera.

// The texture of one grab: a pooled render texture of the active target's size,
// format and dimension (one sample, no depth), or of the camera's pixel rect and
// colour format on the back buffer. A named grab already taken is answered as it is,
// with reused set. Null without a texture from the pool.
RenderTexture* GrabIntoTexture(const Camera& camera, int32_t name, bool isDefaultName, bool grabPixels, bool& reused);
// The immediate grab of a pass applied without a camera grab map: nothing without a
// current camera. grabName -1 is the default name.
void ApplyGrabPass(int32_t grabName, ShaderPassContext& context);
// Gives every grab texture back to the pool; at the end of a camera's rendering.
void ReleaseGrabPassTextures();
// Forgets the grab textures without giving them back: the pool has just destroyed them.
void ResetGrabPassTextures();
// The name id of "_GrabTexture".
int32_t GetDefaultGrabTextureName();

// What a render loop that prepares its draws first keeps per grab name: the texture
// and the rectangle of the target to copy at the first bind.
struct CameraGrabTextureRecord
{
    int32_t name;
    RenderTexture* texture;
    RenderSurfaceBase* colorSurface;
    RectInt rect;
    // Bit 0: the default name; bit 1: the contents are valid for this frame.
    uint32_t flags;
};

struct CameraGrabTextureMap
{
    explicit CameraGrabTextureMap(MemoryLabel label) : records(label) {}
    dynamic_array<CameraGrabTextureRecord> records;
};

// Before the draws run: a texture for the pass's grab name without copying yet.
// False when no texture could be made.
bool PrepareCameraGrabTexture(CameraGrabTextureMap& map, const RuntimePass& pass, const Camera& camera);
// When the pass runs: copies the target into the record's texture unless a named
// grab did so already this frame, then binds it. Nothing for a name without a record.
void BindCameraGrabTexture(int32_t grabName, ShaderPassContext& context, CameraGrabTextureMap& map);
// At the render loop's end.
void ClearCameraGrabTextureMap(CameraGrabTextureMap& map);

// Installs the grab handler of the shader runtime (at start-up; idempotent).
void InstallGrabPassHandler();
