#pragma once

#include "Runtime/GI/Enlighten/GISystemTextures.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"

#include <cstdint>

struct AABB;
class GfxDevice;
class MeshRenderer;
class Object;
class Texture;

// The realtime GI debug view's drawing: a wire box around the selected object's world
// bounds, a preview of one of its system's GI textures in the screen's lower left corner
// (framed) with the object's lightmap UV layout traced over it. Drawn with the device's
// immediate mode; the device's viewport and matrices come back as they were. Main thread.

// Wire boxes and UV layouts (125, 176, 250, 95) / 255.
extern const float kGIDebugOverlayColor[4];

// The debug materials, made on first use over the shaders "Unlit/Color",
// "Hidden/GIDebug/TextureUV" and "Hidden/GIDebug/UV1sAsPositions" (found by name) and
// kept for the player's life; each set-up sets their properties and the pass (pass 0,
// sub-shader 0, with the global properties) and answers its channels, -1 when nothing
// may be drawn (the shader is missing, then looked for again next time, or the pass
// cannot be set).
int32_t SetupUnlitColorMaterial(const float color[4]);
int32_t SetupGITexturePreviewMaterial(Texture* texture, GITextureType type, const float scaleOffset[4], const float lightmapDecode[4]);
// uvMode 0: the static lightmap UVs, 1: the realtime ones; -1 draws nothing.
int32_t SetupUVLayoutMaterial(const float color[4], const float scaleOffset[4], int32_t uvMode);

// The preview material's values for a texture type.
struct GIPreviewValues
{
    float staticUV1 = 0.0f;
    float decode[4] = {-1.0f, 1.0f, 0.0f, 0.0f};
    float convertToLinearSpace = 0.0f;
};
GIPreviewValues GetGIPreviewValues(GITextureType type, bool deviceHasRGB9e5, bool gammaSpace, const float lightmapDecode[4]);

// The debug view's preview scale: a quarter of the screen.
constexpr float kGIDebugPreviewScale = 0.25f;

// The preview's size in pixels: the texture's own at scale 0 or less, else fitted to
// scale times the screen less a 10-pixel margin, the texture's aspect kept.
void GetGIPreviewSize(int32_t textureWidth, int32_t textureHeight, int32_t screenWidth, int32_t screenHeight, float scale,
    int32_t& width, int32_t& height);

// The box's 12 edges as 24 line ends, 1% larger than the box: the four edges of its
// lower face (min y), the four of its upper face, then the four vertical ones.
void GetBoundsBoxLines(const AABB& bounds, Vector3f out[24]);

// "quarn_LightmapST" and "quarn_DynamicLightmapST" of the device's built-in values.
void SetLightmapSTBuiltins(const float scaleOffset[4]);
void DrawBoundsBox(GfxDevice& device, const AABB& bounds);
// The box in world space, drawn with the identity world matrix (restored after).
void DrawGIBoundsOverlay(const AABB& worldBounds);
// The preview of the texture (null draws nothing); with a scale above 0 and a mesh
// renderer or a terrain, its UV layout over it.
void DrawGITexturePreview(Texture* texture, int32_t uvMode, Object* object, GITextureType type, float scale);
// The GI debug view of one object: a renderer (true) gets the wire box of its world
// bounds and the texture's preview with its realtime UV layout, a terrain (true) the
// preview with its layout; any other object, or no texture, draws nothing (false).
bool DrawObjectWithGIDebugTexture(Object& object, GITextureType type, Texture* texture);
// The renderer's mesh in wireframe at its lightmap UVs (static for uvMode 0, its
// realtime block of the scene mapping for 1).
void DrawRendererUVLayout(int32_t uvMode, MeshRenderer& renderer);
// A terrain's GI mesh in wireframe at its lightmap scale-offset (static for uvMode 0,
// realtime for 1, where the scene mapping's block of the terrain wins); nothing for an
// object that is not a terrain.
void DrawTerrainUVLayout(int32_t uvMode, Object& terrain);
// The scale-offset of that layout; false for an object that is not a terrain.
bool GetTerrainUVLayoutScaleOffset(int32_t uvMode, Object& terrain, Vector4f& scaleOffset);
