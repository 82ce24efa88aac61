#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/utilities/Hash128.h"

#include <cstdint>

class ImageReference;
class Material;

// The sky the realtime GI solver sees: a cube of 6 faces x n x n linear RGBA floats,
// face after face (+X, -X, +Y, -Y, +Z, -Z), each face row after row, made from the
// render settings' ambient source; and the change hash that tells the manager when to
// capture it again. Main thread (the skybox is drawn through the thread's device).

// The skybox material rendered into the cube (skybox mode with a material), the three
// trilight colours (trilight mode), else the sky colour everywhere. False for a null
// buffer or when the skybox cannot be drawn.
bool CaptureEnvironmentCubemap(int32_t faceSize, float* buffer);
// The six faces of the skybox drawn from the origin, read back and made linear. False,
// with nothing written, when the device is not usable or no target can be had.
bool RenderSkyboxToCubemap(float intensity, Material* material, int32_t faceSize, float* buffer);
// The colour (R, G and B made linear, alpha kept) in every texel. Always true.
bool FillCubemapWithColor(const ColorRGBA& color, int32_t faceSize, float* buffer);
// One face of ARGB pixels (floats, or bytes) into face f of the buffer, R, G and B made
// linear and scaled by the intensity (in gamma terms when the input is linear), alpha 1.
void ConvertFaceFloatToLinear(float intensity, const ImageReference& face, int32_t faceIndex, float* buffer, bool gammaInput);
void ConvertFaceBytesToLinear(float intensity, const ImageReference& face, int32_t faceIndex, float* buffer, bool gammaInput);

// The environment's change hash: the skybox material's content, the sun's direction and
// the intensity; the three trilight colours; or the sky colour (the zero hash for black),
// then the ambient mode.
Hash128 ComputeEnvironmentHash();
// The material's saved properties (in any order), lightmap flags, keywords, the project's
// colour space and the GI albedo boost; the zero hash for null.
Hash128 ComputeMaterialHash(const Material* material);
// a's then b's 16 bytes chained onto the seed.
Hash128 CombineHash128(const Hash128& seed, const Hash128& a, const Hash128& b);
// The vector quantised to thousandths (trunc(v x 1000 + 0.5)), hashed from the zero seed.
Hash128 HashVector3Quantized(float x, float y, float z);
