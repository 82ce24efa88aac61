#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class Material;
class RenderTexture;
class Texture;
struct ShaderPassContext;

// What the textures are told by the cameras, the screen and the blits above them.
// The cameras install the hooks when their type registers at engine start; an entry
// left null reads as "none": no camera renders, there is no screen, nobody draws into
// a released texture, the pool's textures are nobody else's, and a blit draws nothing
// (its material getter answers null). Main thread.

// Blit flags.
enum BlitFlags : uint32_t
{
    // Make the destination the active target even when nothing else asks for it.
    kBlitSetRenderTarget = 1,
    // Bind the source as "_MainTex" with "_MainTex_ST" = scale and offset.
    kBlitBindSource = 2,
    // When the destination is made active, keep the current viewport.
    kBlitKeepViewport = 4,
};

// The built-in blit materials, made on first use from their shaders found by name
// and kept until the runtime clean-up empties the table.
enum BuiltinBlitMaterial
{
    kBlitMaterialCopy = 0, // "Hidden/BlitCopy"
    kBlitMaterialTexArraySlice = 1,
    kBlitMaterialCopyDepth = 2, // "Hidden/BlitCopyDepth"
    kBlitMaterialConvertTexture = 3, // "Hidden/ConvertTexture"
    kBlitMaterialToDepth = 4,
    kBlitMaterialToDepthMSAA = 5,
    kBlitMaterialTexArraySliceToDepth = 6,
    kBlitMaterialTexArraySliceToDepthMSAA = 7,
    kBuiltinBlitMaterialCount = 8,
};

struct TextureHooks
{
    // The rounded pixel rectangle of the camera rendering now; false when none does.
    bool (*currentCameraPixelRect)(RectInt& rect) = nullptr;
    // When the camera rendering now renders in stereo: the viewport it gives a new
    // target, true. For an eye target its normalised eye viewport for `first` (the
    // first render texture bound, may be null) on width x height, else its pixel
    // rectangle; rounded to whole pixels. False when no camera renders in stereo.
    bool (*currentStereoCameraViewport)(const RenderTexture* first, bool eyeTarget, int32_t width, int32_t height, RectInt& rect) =
        nullptr;
    // The screen's size; false without a screen.
    bool (*screenSize)(int32_t& width, int32_t& height) = nullptr;
    // A render texture is being destroyed (after its release): whoever still draws
    // into it lets go of it.
    void (*renderTextureReleased)(RenderTexture* texture) = nullptr;
    // One of a render texture's surfaces is about to be destroyed (at every release):
    // whoever draws into the surface, or into its owner, lets go of it.
    void (*renderSurfaceReleased)(RenderSurfaceBase* surface, RenderTexture* owner) = nullptr;
    // A render texture is being destroyed, after the above: nothing may keep pointing
    // at it, such as the target of the camera stack being rendered.
    void (*renderTextureDestroyed)(RenderTexture* texture) = nullptr;
    // The pool of temporary render textures was made, or has just destroyed all its
    // textures (those handed out as well).
    void (*renderBufferPoolCreated)() = nullptr;
    void (*renderBufferPoolEmptied)() = nullptr;
    // The blits (as in the cameras' blit code, which says what they draw).
    void (*blitTexture)(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice, const float scale[2],
        const float offset[2], bool keepViewport) = nullptr;
    void (*blitWithMaterial)(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice, Material& material,
        int pass, uint32_t flags, int cubeFace, const float scale[2], const float offset[2]) = nullptr;
    Material* (*getBlitMaterial)(int index) = nullptr;
};

// Replaces the hooks (a default-made record removes them).
void SetTextureHooks(const TextureHooks& hooks);
const TextureHooks& GetTextureHooks();
