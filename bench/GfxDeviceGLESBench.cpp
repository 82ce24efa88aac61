/*
 * Compares the GL call layer, the buffer pool and the texture upload with uncached or direct
 * equivalents. The state-change benchmarks feed the layer a made-up GL through the lookup,
 * identity and extension hooks, then set those hooks back to null and clear the caps. Hooks and
 * caps belong to the process, so they have to be set before a layer or pool that relies on them is
 * built. The driver benchmarks share one SoftwareGL, made on first use, and skip with an error
 * when it has no layer.
 */
#include "bench/BenchPairs.h"

#include "Runtime/GfxDevice/DeviceTextureMap.h"
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"

#include "platform/linux/WindowSystemCalls.h"
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// The OpenGL back end:
// - state changes of four alternating materials through the call layer, with its
//   cache on against off, on a GL that only counts calls (the figure is GL calls);
// - buffer pool acquire/release pairs against malloc/free and, on the software
//   driver, against glGenBuffers/glDeleteBuffers;
// - a 2048 x 2048 RGBA8 texture upload through the back end against one raw
//   glTexSubImage2D into the same storage.
namespace
{
uint64_t g_GLCalls = 0;

void CountCall()
{
    ++g_GLCalls;
}

// Writes a single int for any query: 4 and 5 for the version, 16 for everything else. The query
// itself counts too, but RunStateChanges zeroes the counter after Init.
void GetIntegerv(unsigned parameter, int* value)
{
    ++g_GLCalls;
    *value = parameter == 0x821B ? 4 : parameter == 0x821C ? 5 : 16; // major, minor, limits
}

const unsigned char* GetString(unsigned name)
{
    ++g_GLCalls;
    return reinterpret_cast<const unsigned char*>(name == 0x1F02 ? "4.5 Counting" : "Counting");
}

const unsigned char* GetStringi(unsigned, unsigned)
{
    return reinterpret_cast<const unsigned char*>("GL_Counting");
}

// The three exact names are tested first because the glGet prefix below would otherwise answer
// them with null. The prefixes cover calls that return a value or write through a pointer, which
// CountCall cannot imitate.
GLProc CountingLookup(const char* name)
{
    if (strcmp(name, "glGetIntegerv") == 0)
        return reinterpret_cast<GLProc>(&GetIntegerv);
    if (strcmp(name, "glGetString") == 0)
        return reinterpret_cast<GLProc>(&GetString);
    if (strcmp(name, "glGetStringi") == 0)
        return reinterpret_cast<GLProc>(&GetStringi);
    if (strncmp(name, "glGet", 5) == 0 || strncmp(name, "glX", 3) == 0 || strncmp(name, "glMap", 5) == 0
        || strncmp(name, "glFence", 7) == 0 || strncmp(name, "glClientWait", 12) == 0 || strncmp(name, "glGen", 5) == 0)
        return nullptr;
    // Every state call used here takes values only and returns nothing.
    return reinterpret_cast<GLProc>(&CountCall);
}

GLContextIdentity CountingIdentity()
{
    return 0x1000;
}

struct Material
{
    uint32_t program;
    bool blend;
    int cull;
    uint32_t texture;
};

// Neighbours share some state, so a switch does not change everything: the first two have the same
// cull mode, and the last and the first the same texture.
const Material kMaterials[4] = {{1, false, 2, 10}, {2, true, 2, 11}, {1, false, 0, 12}, {3, true, 1, 10}};

// Makes seven layer calls whichever blend branch is taken. The depth test, texture unit 0 and
// buffer 5 are the same for every material, so those calls are repeats even when the material
// changes.
void ApplyMaterial(GLCallLayer& layer, const Material& material)
{
    layer.UseProgram(material.program, false);
    if (material.blend)
        layer.Enable(kGLCapBlend);
    else
        layer.Disable(kGLCapBlend);
    layer.SetCullMode(material.cull);
    layer.Enable(kGLCapDepthTest);
    layer.SetActiveTextureUnit(0);
    layer.BindTexture(material.texture, 0x0DE1);
    layer.BindBuffer(5, kGLBufferArray);
}

void RunStateChanges(benchmark::State& state, bool cache)
{
    // The hooks have to be in place before Init, and the layer's own scope ends before they are
    // removed below.
    SetGLFunctionLookup(&CountingLookup);
    SetGLContextIdentityReader(&CountingIdentity);
    SetGLXExtensionsReader([]() -> const char* { return nullptr; });
    {
        GLCallLayer layer;
        int level = kGLLevelCore45;
        layer.Init(level);
        layer.ResetState(GLObjectRef{0, 0x1000}, GLObjectRef{0, 0x1000});
        if (!cache)
            layer.DisableCache();
        uint64_t calls = 0;
        for (auto _ : state)
        {
            // Zeroed in each iteration, so the reported figure belongs to one pass, the last. A
            // pass applies 100000 / 7 = 14285 materials, that is 99,995 changes, and (i / 8) & 3
            // keeps each for eight in a row: i = 8 to 15 use material 1, and i = 32 is back at
            // material 0.
            g_GLCalls = 0;
            // 100,000 state changes: 7 per material, materials mostly repeating in runs.
            for (int i = 0; i < 100000 / 7; ++i)
                ApplyMaterial(layer, kMaterials[(i / 8) & 3]);
            calls = g_GLCalls;
            benchmark::DoNotOptimize(calls);
        }
        state.counters["gl_calls"] = double(calls);
    }
    SetGLFunctionLookup(nullptr);
    SetGLContextIdentityReader(nullptr);
    SetGLXExtensionsReader(nullptr);
    GetGLCaps().Clear();
}

void BM_GLStateChangesCached(benchmark::State& state)
{
    RunStateChanges(state, true);
}
BENCHMARK(BM_GLStateChangesCached);

void BM_GLStateChangesUncached(benchmark::State& state)
{
    RunStateChanges(state, false);
}
BENCHMARK(BM_GLStateChangesUncached);
QUARN_BENCHMARK_PAIR(BM_GLStateChangesCached, BM_GLStateChangesUncached);

// ---- The buffer pool ----

void BM_GLBufferPoolAcquireRelease(benchmark::State& state)
{
    GetGLCaps().Clear();
    GetGLCaps().minBufferSize = 64;
    GLBufferPool pool;
    uint64_t bytes = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 1000000; ++i)
        {
            // Sizes cycle from 64 to 176 bytes in steps of 16. Each buffer is released before the
            // next is acquired, so at most one is in use.
            DataBufferGLES* buffer = pool.Acquire(uint64_t(64 + (i & 7) * 16), kGLBufferUsageDynamicVertex, false);
            bytes += buffer->GetSize();
            pool.Release(buffer);
        }
    }
    benchmark::DoNotOptimize(bytes);
    pool.ForgetAll();
}
BENCHMARK(BM_GLBufferPoolAcquireRelease)->Unit(benchmark::kMillisecond);

void BM_MallocFreeBuffers(benchmark::State& state)
{
    uintptr_t bits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 1000000; ++i)
        {
            void* memory = malloc(size_t(64 + (i & 7) * 16));
            // Folding the addresses into a value that is used later keeps the compiler from
            // removing the malloc and free pair.
            bits ^= reinterpret_cast<uintptr_t>(memory);
            free(memory);
        }
    }
    benchmark::DoNotOptimize(bits);
}
BENCHMARK(BM_MallocFreeBuffers)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_GLBufferPoolAcquireRelease, BM_MallocFreeBuffers);

// ---- On the software driver ----

// One hidden window with a core context for the benchmarks that need real GL.
struct SoftwareGL
{
    SDL_Window* window = nullptr;
    PlatformGLContext context = nullptr;
    GLCallLayer* layer = nullptr;

    // Each step needs the one before it and returns on failure, leaving the later members null.
    // The layer is made last, so callers test it alone to learn whether everything worked.
    SoftwareGL()
    {
        // Without a display the offscreen driver is chosen, which SDL must see before video
        // starts. The final 0 keeps a value already set in the environment.
        if (getenv("DISPLAY") == nullptr)
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!InitializeVideoSystem())
            return;
        SetGLContextAttributes(kGLLevelCore45);
        window = CreateOffscreenWindow(64, 64);
        if (window == nullptr)
            return;
        context = CreateSDLGLContext(window);
        if (context == nullptr)
            return;
        layer = new GLCallLayer;
        int level = kGLLevelCore45;
        layer->Init(level);
        layer->ResetState(GLObjectRef{0, GetCurrentGLContextIdentity()}, GLObjectRef{0, GetCurrentGLContextIdentity()});
    }
};

// A failed set-up is kept as well and not tried again. An existing layer is made current on every
// call, not just the first.
SoftwareGL& GetSoftwareGL()
{
    static SoftwareGL* s_GL = new SoftwareGL;
    if (s_GL->layer != nullptr)
        SetCurrentGLCallLayer(s_GL->layer);
    return *s_GL;
}

typedef void (*GenDeleteBuffers)(int, unsigned*);

void BM_GLGenDeleteBuffers(benchmark::State& state)
{
    SoftwareGL& gl = GetSoftwareGL();
    if (gl.layer == nullptr)
    {
        state.SkipWithError("no GL context");
        return;
    }
    auto gen = reinterpret_cast<GenDeleteBuffers>(gl.layer->Table().Get(kGLF_glGenBuffers));
    auto del = reinterpret_cast<GenDeleteBuffers>(gl.layer->Table().Get(kGLF_glDeleteBuffers));
    for (auto _ : state)
    {
        for (int i = 0; i < 1000000; ++i)
        {
            unsigned name = 0;
            gen(1, &name);
            del(1, &name);
        }
    }
}
BENCHMARK(BM_GLGenDeleteBuffers)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_GLBufferPoolAcquireRelease, BM_GLGenDeleteBuffers);

constexpr int kUploadSize = 2048;

void BM_GLTextureUpload2048(benchmark::State& state)
{
    SoftwareGL& gl = GetSoftwareGL();
    if (gl.layer == nullptr)
    {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<uint8_t> pixels(size_t(kUploadSize) * kUploadSize * 4, 0x5A);
    const TextureID texture = 0x7FFF0001;
    // The first upload is left out of the timing, so the loop repeats it into a texture that
    // already exists under this id.
    UploadGLTexture2D(*gl.layer, texture, pixels.data(), pixels.size(), kUploadSize, kUploadSize, 8, 1);
    for (auto _ : state)
        UploadGLTexture2D(*gl.layer, texture, pixels.data(), pixels.size(), kUploadSize, kUploadSize, 8, 1);
    // Waits for the driver to finish the uploads before the texture goes; the wait falls outside
    // the timed loop.
    reinterpret_cast<void (*)()>(gl.layer->Table().Get(kGLF_glFinish))();
    DeleteGLTexture(*gl.layer, texture);
}
BENCHMARK(BM_GLTextureUpload2048)->Unit(benchmark::kMillisecond);

typedef void (*TexSubImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
typedef void (*TexStorage2D)(unsigned, int, unsigned, int, int);

void BM_RawTexSubImage2048(benchmark::State& state)
{
    SoftwareGL& gl = GetSoftwareGL();
    if (gl.layer == nullptr)
    {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<uint8_t> pixels(size_t(kUploadSize) * kUploadSize * 4, 0x5A);
    unsigned texture = 0;
    reinterpret_cast<void (*)(int, unsigned*)>(gl.layer->Table().Get(kGLF_glGenTextures))(1, &texture);
    // Bound through the layer so that its record of unit 0 stays true. The storage is allocated
    // once with a single level, and the loop then only replaces its contents.
    gl.layer->SetActiveTextureUnit(0);
    gl.layer->BindTexture(texture, 0x0DE1);
    reinterpret_cast<TexStorage2D>(gl.layer->Table().Get(kGLF_glTexStorage2D))(0x0DE1, 1, 0x8058, kUploadSize, kUploadSize);
    auto sub = reinterpret_cast<TexSubImage2D>(gl.layer->Table().Get(kGLF_glTexSubImage2D));
    for (auto _ : state)
        sub(0x0DE1, 0, 0, 0, kUploadSize, kUploadSize, 0x1908, 0x1401, pixels.data());
    reinterpret_cast<void (*)()>(gl.layer->Table().Get(kGLF_glFinish))();
    uint32_t textureName = texture;
    gl.layer->DeleteTexture(textureName);
}
BENCHMARK(BM_RawTexSubImage2048)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_GLTextureUpload2048, BM_RawTexSubImage2048);
}
