/*
 * Times a full-size screenshot through the engine's capture path against the bare driver read of
 * the same pixels. Both benchmarks fetch one scene, built on first use in a fixed order: engine,
 * offscreen context, OpenGL device, screen manager. A failed step leaves the device null, and each
 * benchmark then skips with an error instead of running. The capture benchmark makes and frees an
 * image per iteration while the raw one reuses a single buffer, so the gap between them includes
 * allocation as well as readback.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"
#include "bench/OffscreenGL.h"

#include "Modules/ScreenCapture/ScreenCaptureModule.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/RenderTexture.h"
#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/window/ScreenManagerLinux.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

// A screenshot of a 1920 x 1080 back buffer on the software driver: the screen
// capture's image (allocated, read back through the device, freed) against a raw
// glReadPixels of the same size into a buffer the loop keeps.
namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct CaptureScene
{
    GLContext context;
    GfxDevice* device = nullptr;

    // An early return leaves device null, which is the one sign of failure the benchmarks test.
    CaptureScene()
    {
        StartBenchEngine();
        if (!MakeOffscreenGLContext(kWidth, kHeight, context))
            return;
        device = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0);
        if (device == nullptr)
            return;
        ScreenManagerLinux* screen = new ScreenManagerLinux; // the screen globals own it
        screen->SetSizesForTests(kWidth, kHeight, kWidth, kHeight, false);
        SetScreenManager(screen);
    }
};

// Made once and left to the process (the driver keeps its objects until exit).
CaptureScene& GetCaptureScene()
{
    static CaptureScene* s_Scene = new CaptureScene();
    // Set again on every call, so a benchmark that runs after others still gets this scene's
    // device.
    SetRealGfxDevice(s_Scene->device);
    SetGfxDevice(s_Scene->device);
    return *s_Scene;
}

template<typename F>
F GL(const char* name)
{
    return reinterpret_cast<F>(GetGLProcAddress(name));
}

void BM_CaptureScreenshotImage1080p(benchmark::State& state)
{
    CaptureScene& scene = GetCaptureScene();
    if (scene.device == nullptr)
    {
        state.SkipWithError("no GL device");
        return;
    }
    for (auto _ : state)
    {
        Image* image = CaptureScreenshotImage(1);
        if (image == nullptr || image->GetWidth() != kWidth || image->GetHeight() != kHeight)
        {
            state.SkipWithError("no 1920 x 1080 capture");
            break;
        }
        benchmark::DoNotOptimize(image->GetImageData());
        // The image lives in labelled memory: it is destroyed by hand, then its block is given
        // back under the label. A plain delete would hand the block to the wrong allocator.
        image->~Image();
        FreeWithLabel(image, kMemScreenCapture);
    }
}
BENCHMARK(BM_CaptureScreenshotImage1080p)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_RawReadPixels1080p(benchmark::State& state)
{
    CaptureScene& scene = GetCaptureScene();
    if (scene.device == nullptr)
    {
        state.SkipWithError("no GL device");
        return;
    }
    auto readPixels = GL<decltype(&glReadPixels)>("glReadPixels");
    // 1920 x 1080 x 4 bytes is 8,294,400, allocated once before the timing starts.
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (auto _ : state)
    {
        readPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_RawReadPixels1080p)->Unit(benchmark::kMillisecond)->Repetitions(5);

QUARN_BENCHMARK_PAIR(BM_CaptureScreenshotImage1080p, BM_RawReadPixels1080p, 1.2);
} // namespace
