#pragma once

#include "Runtime/textures/TextureHooks.h"

#include <cstdint>

class Material;
class RenderTexture;
class Shader;
class Texture;
struct MaterialSharedState;
struct ShaderPassContext;

// Blits: one quad over the whole target drawn with a material's passes, the source
// bound as "_MainTex". The destination null is the back buffer. Main thread (the
// thread that owns the graphics device).

// The blit flags and the built-in blit materials are declared with the textures'
// hooks (Runtime/textures/TextureHooks.h), through which the textures blit too.

// The slot's material, or null after "Unable to blit. Shader is not yet initialized!"
// when its shader is not registered (the next call looks again).
Material* GetBlitMaterial(int index);
// Empties the table (the materials themselves are left to the object system).
void CleanupBlitMaterials();

// The plain blit with the built-in copy material ("Hidden/BlitCopyDepth" for a depth
// render texture). A null source with a destination grabs the current target into
// it; a source equal to the destination does nothing.
void BlitTexture(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice, const float scale[2],
    const float offset[2], bool keepViewport);

// Draws pass `pass` of the material (-1: all passes) over the whole target; a pass
// outside the material's passes logs "Invalid pass number (%d) for Graphics.Blit
// (Material \"%s\" with %d passes)" and draws nothing. The destination becomes the
// active target with kBlitSetRenderTarget, when random-write targets are bound or
// when the active render texture is multisampled; otherwise the current target stays.
void BlitWithMaterial(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice, Material& material,
    int pass, uint32_t flags, int cubeFace, const float scale[2], const float offset[2]);

// The drawing step of both blits: the passes of the shader's first subshader (pass -1:
// all of them) with the material's shared state over a unit quad, per eye of a
// double-wide stereo destination. A both-eyes destination switches the device to
// single-pass stereo (instancing for 2 slices or more) and the mode stays.
void BlitMaterialPasses(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice,
    MaterialSharedState& state, const char* materialName, int32_t materialInstanceID, Shader* shader, int pass, uint32_t flags,
    int cubeFace, const float scale[2], const float offset[2]);

// The blit whose every pass samples the source at `count` offsets (texel units): the
// offsets go to texture coordinate units 0 .. count-1 and the first one into the
// material's "_BlurOffsets" (x, y, 0, flipped); no offsets draw the quad without
// texture coordinates and "_BlurOffsets" (0, 0, 0, flipped). The destination always
// becomes the active target.
void BlitMultiTap(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice, Material& material,
    int count, const float (*offsets)[2], int cubeFace);

// Binds the texture's surfaces (the back buffer's for null or a texture that cannot
// be created) at mip 0; the depth slice only for 3D, 2D-array and cube-array textures.
void SetBlitRenderTarget(RenderTexture* texture, int depthSlice, uint32_t activationFlags, int cubeFace);
