#pragma once

#include <cstdint>

class SerializedFileWriter;
class Sprite;
class Texture2D;

// The splash screen's engine logo as this project draws it: "QuarnSplash-cube.png", a
// 256 x 128 RGBA32 texture holding a cube seen from above a corner (faces at 255, 200
// and 150 grey, opaque) and three bars beside it, transparent elsewhere, and a sprite
// of the same name covering the whole texture (rect and texture rect (0, 0, 256, 128)).

constexpr int32_t kSplashLogoWidth = 256;
constexpr int32_t kSplashLogoHeight = 128;
// Their local ids in the built-in resources.
constexpr int64_t kBuiltinSplashTextureLocalID = 10403;
constexpr int64_t kBuiltinSplashSpriteLocalID = 10404;

// New run-time objects the caller deletes (the sprite first); false when the texture
// cannot be made.
bool MakeSplashLogo(Texture2D*& texture, Sprite*& sprite);
// Adds both to the writer at their local ids, the sprite naming the texture in the same
// file. Needs the fixture engine.
bool AddSplashLogoResources(SerializedFileWriter& writer);
