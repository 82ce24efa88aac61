#include "bench/BenchPairs.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

// Texture2D::PackTextures (the binary-tree packer, pixels copied into the atlas)
// against a shelf packer doing the same: rows of rectangles sorted by height, in the
// smallest power-of-two atlas that holds them, pixels copied row by row. Both print
// their atlas occupancy (texel area of the textures over the atlas area); the tree's
// must be at least the shelf's.

namespace
{
constexpr int32_t kAtlasTextureCount = 96;
constexpr int32_t kAtlasPadding = 2;
constexpr int32_t kAtlasMaximum = 4096;

// Textures outside the object registry, of mixed sizes from a fixed sequence.
const std::vector<Texture2D*>& AtlasTextures()
{
    static const std::vector<Texture2D*> s_Textures = [] {
        // No device here: the atlas may be as large as the benchmark allows.
        GetGraphicsCaps().maxTextureSize = kAtlasMaximum;
        std::vector<Texture2D*> textures;
        uint32_t seed = 12345;
        auto next = [&seed](int32_t low, int32_t high) {
            seed = seed * 1664525u + 1013904223u;
            return low + int32_t((seed >> 8) % uint32_t(high - low + 1));
        };
        for (int32_t i = 0; i < kAtlasTextureCount; ++i)
        {
            auto* texture = new Texture2D(kMemTexture, CreationMode::Default);
            texture->InitTexture(next(8, 120), next(8, 120), 4, kTexInitNone);
            SharedTextureData& data = *texture->GetSharedTextureData();
            memset(data.GetData(), i, size_t(data.GetImagesSize()));
            textures.push_back(texture);
        }
        return textures;
    }();
    return s_Textures;
}

double TextureArea(const std::vector<Texture2D*>& textures)
{
    double area = 0.0;
    for (const Texture2D* texture : textures)
        area += double(texture->GetDataWidth()) * double(texture->GetDataHeight());
    return area;
}

void BM_PackTextures(benchmark::State& state)
{
    const std::vector<Texture2D*>& textures = AtlasTextures();
    std::vector<Rectf> rects(textures.size());
    Texture2D atlas(kMemTexture, CreationMode::Default);
    for (auto _ : state)
    {
        const bool packed = atlas.PackTextures(kAtlasMaximum, int32_t(textures.size()), textures.data(), rects.data(), kAtlasPadding, false,
            false);
        benchmark::DoNotOptimize(packed);
        benchmark::DoNotOptimize(rects.data());
    }
    state.counters["occupancy"] = TextureArea(textures) / (double(atlas.GetDataWidth()) * double(atlas.GetDataHeight()));
    state.counters["atlas_width"] = atlas.GetDataWidth();
    state.counters["atlas_height"] = atlas.GetDataHeight();
}
BENCHMARK(BM_PackTextures)->Unit(benchmark::kMicrosecond);

struct ShelfPlacement
{
    int32_t x, y;
};

// Rows left to right, a new row above the tallest of the last; false when the
// rectangles do not fit the atlas.
bool ShelfPack(const std::vector<Texture2D*>& textures, const std::vector<size_t>& order, int32_t width, int32_t height,
    std::vector<ShelfPlacement>& out)
{
    int32_t x = 0, y = 0, rowHeight = 0;
    for (size_t index : order)
    {
        const int32_t w = textures[index]->GetDataWidth() + kAtlasPadding;
        const int32_t h = textures[index]->GetDataHeight() + kAtlasPadding;
        if (x + w > width)
        {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        if (x + w > width || y + h > height)
            return false;
        out[index] = {x, y};
        x += w;
        rowHeight = std::max(rowHeight, h);
    }
    return true;
}

void BM_ShelfPackTextures(benchmark::State& state)
{
    const std::vector<Texture2D*>& textures = AtlasTextures();
    std::vector<ShelfPlacement> placements(textures.size());
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    for (auto _ : state)
    {
        std::vector<size_t> order(textures.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return textures[a]->GetDataHeight() > textures[b]->GetDataHeight(); });
        // The same growth as the tree packer: the shorter side doubles first.
        width = 64;
        height = 64;
        while (!ShelfPack(textures, order, width, height, placements) && (width < kAtlasMaximum || height < kAtlasMaximum))
            (width <= height ? width : height) *= 2;
        pixels.assign(size_t(width) * size_t(height) * 4, 0);
        for (size_t i = 0; i < textures.size(); ++i)
        {
            const Texture2D& texture = *textures[i];
            const uint8_t* source = texture.GetSharedTextureData()->GetData();
            const size_t row = size_t(texture.GetDataWidth()) * 4;
            for (int32_t y = 0; y < texture.GetDataHeight(); ++y)
                memcpy(&pixels[(size_t(placements[i].y + y) * size_t(width) + size_t(placements[i].x)) * 4], source + size_t(y) * row, row);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["occupancy"] = TextureArea(textures) / (double(width) * double(height));
    state.counters["atlas_width"] = width;
    state.counters["atlas_height"] = height;
}
BENCHMARK(BM_ShelfPackTextures)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_PackTextures, BM_ShelfPackTextures);
} // namespace
