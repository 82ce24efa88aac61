#pragma once

#include "Runtime/textures/TextureSettings.h"
#include "Runtime/utilities/dynamic_array_fwd.h"

#include <cstdint>
#include <string>
#include <vector>

// The "textures" set: "checker.png", a 32 × 32 black-and-white checker written by the
// engine's PNG encoder, and "textures.assets", a serialized file of three Texture2D
// objects written by the engine's writer: "gradient" (100 × 60 RGBA32 with its mip
// chain), "dxt1" (64 × 64 DXT1, compressed by the engine) and "checker" (made from
// checker.png's bytes by CreateTextureFromImageData). Returns the written names,
// empty on failure.
std::vector<std::string> WriteTextureFixtureSet(const std::string& folder);

class Texture2D;

// The three textures of the set, new run-time objects the caller deletes, with the
// checker's PNG bytes; empty when one cannot be made.
std::vector<Texture2D*> MakeFixtureTextures(dynamic_array<uint8_t>& checkerPNG);

// The checker's pattern (8-texel squares) as a 32 x 32 RGBA32 texture named
// "checker" with its whole mip chain, each level box-filtered from the one above,
// with the given filtering and no anisotropy of its own. Trilinear is what the field
// scene draws, the same texture and filtering the peer engine's field is given; the
// other drawn scenes filter it bilinearly. Null when it cannot be made.
Texture2D* MakeMippedCheckerTexture(int32_t filterMode = kTexFilterTrilinear);

// A 32 x 32 RGBA32 texture named "dot": white, its alpha falling from 1 at the centre to
// 0 at the edge of the inscribed circle, with its mip chain: the particles' sprite.
Texture2D* MakeSoftDotTexture();

// A 64 x 64 RGBA32 texture named "sparkSheet", a sheet of 2 x 2 white frames whose alpha
// draws, from the lower left, a soft dot, a ring, a cross and a small hard dot, with
// its mip chain: the frames the looks sample's sparks step through.
Texture2D* MakeSparkSheetTexture();
