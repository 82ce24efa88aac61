#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GfxDevice;
class Material;
class Texture;

// One texture drawn the way the texture checks see it: a material of the forward
// shader ("Quarn/ForwardLit") with the texture as "_MainTex" on a quad filling a
// kTextureQuadSize square viewport, ambient 1 and no light, captured as RGBA rows
// (row 0 at the bottom). The device's matrices are set to identity. Main thread.
constexpr int kTextureQuadSize = 64;
std::vector<uint8_t> DrawTextureQuad(GfxDevice& device, Material& material, Texture& texture);

// The images of these checks are this project's own renderings, kept as PNG files:
// a match has every channel within 1 but for at most 0.5 % of the pixels (edges), and
// the centre and the corners exact. With QUARN_REGENERATE_GOLDEN_IMAGES=1 the image is
// written in place of the comparison. False with the reason in why. mostDiffering
// (not negative) replaces the 0.5 % by that many pixels. With a region only its pixels
// are compared (the 0.5 % of its own, its centre and corners exact): what a target
// leaves undefined around a camera's rectangle is not held against the image.
struct GoldenRegion
{
    // Pixels of the image (row 0 at the bottom), ends included.
    int x0, y0, x1, y1;
};
bool MatchesTextureGoldenImage(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, std::string& why,
    int mostDiffering = -1, const GoldenRegion* region = nullptr);
