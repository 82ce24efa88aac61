/*
 * Fills in the recording device's pixel read and the fixture that puts the device in place for
 * render-target tests. SetUp starts from reset capabilities, switches the render-target ones on
 * and only then builds the device, the pass context and the surface map; TearDown takes these down
 * and resets the capabilities again. Capabilities and scale factors are global, so without the
 * resets one test's restrictions would reach the next.
 */
#include "Runtime/textures/tests/RenderTextureTestSupport.h"

#include "Runtime/textures/ImageReference.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderPassContext.h"

#include <cstring>

bool RecordingTargetDevice::ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY)
{
    readbacks.push_back({x, y, width, height, destinationX, destinationY});
    const size_t bytesPerPixel = GetBytesPerPixel(image.format);
    // Writes through row pointers with no bounds check, so the rectangle must already be clipped
    // to the image. With y 2 and destinationY 5, row 1 fills image row 6 with the value 3; source
    // rows from 256 on wrap, as a byte holds them.
    for (int row = 0; row < height; ++row)
        memset(image.GetRowPtr(destinationY + row) + destinationX * bytesPerPixel, y + row, size_t(width) * bytesPerPixel);
    return true;
}

void EnableRenderTargetCaps()
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.npotSupport = 2;
    caps.maxTextureSize = 16384;
    caps.maxRenderTextureSize = 4096;
    caps.hasHalfFloatFiltering = true;
    caps.hasFloatFiltering = true;
    caps.hasDepthFiltering = true;
    for (bool& supported : caps.supportsTextureFormat)
        supported = true;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    caps.hasRenderToCubemap = true;
    caps.hasRenderToDepthCubemap = true;
    caps.has3DTextures = true;
    caps.hasRenderTo3DTexture = true;
    caps.has2DArrayTextures = true;
    caps.hasCubeArrayTextures = true;
    caps.npotRenderTextureSupport = 2;
    caps.hasMipMappedRenderTextures = true;
    caps.hasMultisampledRenderTextures = true;
    caps.hasMultisampled2DArrayRenderTextures = true;
    caps.canSampleDepthSurfaces = true;
    // Bit n of a mask stands for n samples.
    const uint64_t counts = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 8);
    for (auto& table : caps.renderTextureSampleCounts)
        for (uint64_t& entry : table)
            entry = counts;
    for (uint64_t& entry : caps.depthSampleCounts)
        entry = counts;
}

void RenderTargetTest::SetUp()
{
    GetGraphicsCaps().Reset();
    EnableRenderTargetCaps();
    device = new (MallocWithLabel(sizeof(RecordingTargetDevice), 16, kMemGfxDevice)) RecordingTargetDevice;
    SetGfxDevice(device);
    SetRealGfxDevice(device);
    CreateGlobalShaderPassContext();
    RenderTextureSurfaceMap::Create();
    GetScalableBufferManager().SetScaleFactorsForTests(1.0f, 1.0f);
}

void RenderTargetTest::TearDown()
{
    GetScalableBufferManager().SetScaleFactorsForTests(1.0f, 1.0f);
    RenderTextureSurfaceMap::Destroy();
    DestroyGlobalShaderPassContext();
    SetGfxDevice(nullptr);
    SetRealGfxDevice(nullptr);
    // Unregistered as both devices first, so neither registration points at freed memory.
    QuarnDelete(device, kMemGfxDevice);
    device = nullptr;
    GetGraphicsCaps().Reset();
}
