#pragma once

#include <cstdint>

class GfxDevice;
class RenderTexture;
class Texture;
struct ShaderPassContext;

// The mip level of the blurred chain that glossy mip `mip` of a reflection cubemap
// `width` texels wide samples: the blur chain holds levels 0 .. 7, each level twice
// as wide a kernel as the one before, and the glossy mips walk it with a power curve.
float CalculateGlossyMipLevel(int32_t width, int32_t mip);

// GPU filters of cube render textures, drawn face by face with the built-in shaders
// "Hidden/CubeBlend", "Hidden/CubeCopy" and "Hidden/CubeBlur" (materials made on first
// use, forgotten at shutdown). Main thread, with the device current.

// Makes (mip, face) of the cube the target and draws one quad over it with the pass
// context's properties, whose corners carry the face's corner directions as texture
// coordinates; the properties are cleared after they are applied. The channels are
// those of the pass set up for the draw (-1: all).
void DrawCubeFaceQuad(GfxDevice& device, ShaderPassContext& pass, RenderTexture* cube, int mip, int face, float depth,
    int32_t channels = -1);

// Every face of the destination (each mip when it has mips it does not generate
// itself) = A mixed with B by blend clamped to 0..1. False, drawing nothing, without
// the blend shader.
bool BlendCubemap(Texture* a, Texture* b, RenderTexture* destination, float blend);

// The blurred (or, with glossyChain, glossy) mip chain of A for the faces of faceMask
// (bit n: face n) and mips minMip..maxMip, with B a scratch cube of A's size. -1 when a
// texture or a filter shader is missing; else 1 when face 5 got its final mips, 0
// otherwise (A then gets trilinear filtering).
// Destroys the cached filter materials (before their shaders go; shutdown only
// forgets them).
void DestroyCubemapFilterMaterials();

int32_t ConvolveCubemap(RenderTexture* a, RenderTexture* b, bool skipLowerCopy, uint32_t faceMask, int minMip, int maxMip,
    bool glossyChain);
