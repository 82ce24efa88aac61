#pragma once

// The render-target side of the texture tests: a device that records what render
// textures ask of it (surfaces, resolves, clears, grabs, viewports) and a fixture
// that installs it with every render-target capability on, for tests to take away.

#include "Runtime/textures/tests/TextureTestSupport.h"

#include <functional>
#include <utility>
#include <vector>

class ImageReference;

class RecordingTargetDevice : public RecordingTextureDevice
{
public:
    struct Grab
    {
        RenderSurfaceBase* surface;
        int x, y, width, height;
    };

    RenderSurfaceBase* CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int depth, int dimension,
        int colorFormat, uint32_t flags) override
    {
        RenderSurfaceBase* surface =
            RecordingTextureDevice::CreateRenderColorSurface(texture, width, height, samples, depth, dimension, colorFormat, flags);
        colorSurfaces.push_back(surface);
        return surface;
    }
    RenderSurfaceBase* CreateRenderDepthSurface(TextureID texture, int width, int height, int samples, int depth, int dimension,
        int depthFormat, uint32_t flags) override
    {
        RenderSurfaceBase* surface =
            RecordingTextureDevice::CreateRenderDepthSurface(texture, width, height, samples, depth, dimension, depthFormat, flags);
        depthSurfaces.push_back(surface);
        lastDepthFormat = depthFormat;
        return surface;
    }
    bool IsRenderTargetSizeSupported(int width, int height) const override
    {
        ++sizeQueries;
        return refuseSizes ? refuseSizes(width, height) : RecordingTextureDevice::IsRenderTargetSizeSupported(width, height);
    }
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int) override
    {
        resolves.emplace_back(source, destination);
    }
    void Clear(uint32_t flags, const ColorRGBAf& color, float depth, uint32_t stencil) override
    {
        clears.push_back({flags, color, depth, stencil, GetActiveRenderColorSurface(0)});
    }
    void GrabIntoRenderTexture(RenderSurfaceBase* surface, int x, int y, int width, int height) override
    {
        grabs.push_back({surface, x, y, width, height});
    }
    void GenerateMips(RenderSurfaceBase* surface) override { mipGenerations.push_back(surface); }
    void DiscardContents(RenderSurfaceBase* surface) override { discards.push_back(surface); }
    void SetViewport(const RectInt& rect) override { viewport = rect; }
    RectInt GetViewport() const override { return viewport; }
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override
    {
        RecordingTextureDevice::SetRenderTargetsImpl(setup);
        // As the GL device does: new targets take their whole size as the viewport.
        if (targetsResetViewport && setup.colorCount > 0 && setup.color[0] != nullptr)
            viewport = RectInt{0, 0, setup.color[0]->width, setup.color[0]->height};
    }
    void SetInvertProjectionMatrix(bool enable) override { inverted = enable; }
    // Fills the rectangle at the destination with its source row number (y + row) in
    // every byte, so reads show where each row came from.
    bool ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY) override;
    struct Readback
    {
        int x, y, width, height, destinationX, destinationY;
    };
    std::vector<Readback> readbacks;

    struct ClearCall
    {
        uint32_t flags;
        ColorRGBAf color;
        float depth;
        uint32_t stencil;
        RenderSurfaceBase* target;
    };

    // Answers the size question instead of the maximum render-texture size.
    std::function<bool(int, int)> refuseSizes;
    mutable int sizeQueries = 0;
    std::vector<RenderSurfaceBase*> colorSurfaces;
    std::vector<RenderSurfaceBase*> depthSurfaces;
    int lastDepthFormat = -1;
    std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>> resolves;
    std::vector<ClearCall> clears;
    std::vector<Grab> grabs;
    std::vector<RenderSurfaceBase*> mipGenerations;
    std::vector<RenderSurfaceBase*> discards;
    RectInt viewport = {0, 0, 1, 1};
    bool targetsResetViewport = false;
    bool inverted = false;
};

// Every render-texture format renders and filters, every dimension, 1, 2, 4 and 8 samples, depth
// surfaces sample; maximum size 4096.
void EnableRenderTargetCaps();

// The recording target device installed as main and real device, the surface map and
// the default pass context made; everything goes back at the end.
class RenderTargetTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    RecordingTargetDevice* device = nullptr;
};
