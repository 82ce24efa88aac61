/*
 * Each engine texture path is timed next to a plain baseline that does comparable work, and
 * QUARN_BENCHMARK_PAIR ties the two together. Inputs that are costly to make, such as the shared
 * texture, the PNG, the crunched blocks and the GL context, are built on first use in
 * function-local statics and kept, so a benchmark can run alone or in another order. Setup stays
 * ahead of the timed loop, and both sides of a pair use the same sizes so that their figures
 * compare. The GL pair skips with an error when no context can be made. The Apply benchmark also
 * replaces the global graphics device while it runs.
 */
#include "bench/BenchPairs.h"

#include "Runtime/textures/CrunchTextureData.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/tests/CrunchTestWriter.h"
#include "Runtime/textures/ImageDecoder.h"
#include "Runtime/textures/ImageEncoders.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/memory/Allocation.h"
#include "platform/linux/WindowSystemCalls.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

// Textures:
// - GetPixels32 and SetAllPixels32 of a 1024 x 1024 RGBA32 level against memcpy of
//   its bytes;
// - LoadImage of a 1024 x 1024 PNG into a texture against the decoder into a plain
//   buffer;
// - RenderTextureSurfaceMap::Find on 1 to 8 threads against std::unordered_map under
//   a std::shared_mutex;
// - Texture2D::Apply of a 2048 x 2048 RGBA32 texture, whose device hands the bytes to
//   the GL back end's 2D upload on the software driver, against glTexSubImage2D of
//   the same bytes into the same storage (the bytes the texture copies are counted);
// - DecrunchTextureData of a 1024 x 1024 DXT1 level (palettes of 256 endpoints and
//   256 selectors, blocks choosing among them without a period) against zlib's
//   uncompress of the same blocks.
namespace
{
constexpr int32_t kPixelsSize = 1024;

// A texture outside the object registry: the benchmarks need no device and no ids.
Texture2D& PixelTexture()
{
    // Made on the first call and never deleted, so no texture destructor runs at process exit. The
    // callers fetch it before their loops, which keeps the creation out of the timing.
    static Texture2D* s_Texture = [] {
        Texture2D* texture = new Texture2D(kMemTexture, CreationMode::Default);
        texture->InitTexture(kPixelsSize, kPixelsSize, 4, kTexInitNone);
        return texture;
    }();
    return *s_Texture;
}

void BM_TextureGetPixels32(benchmark::State& state)
{
    Texture2D& texture = PixelTexture();
    // 1,048,576 colors of 4 bytes, allocated once outside the loop so that only the copy is timed.
    std::vector<ColorRGBA32> out(size_t(kPixelsSize) * kPixelsSize);
    for (auto _ : state)
    {
        texture.GetPixels32(0, out.data(), int32_t(out.size()));
        // The pair of calls makes the compiler treat the buffer as read by someone else; without
        // them it could drop writes that nothing uses.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counted in bytes, 4 a pixel, so the rate compares directly with that of the memcpy baseline:
    // 4,194,304 bytes an iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()) * 4);
}
BENCHMARK(BM_TextureGetPixels32)->Unit(benchmark::kMicrosecond);

void BM_TextureSetAllPixels32(benchmark::State& state)
{
    Texture2D& texture = PixelTexture();
    std::vector<ColorRGBA32> colors(size_t(kPixelsSize) * kPixelsSize, ColorRGBA32{1, 2, 3, 4});
    for (auto _ : state)
    {
        texture.SetAllPixels32(0, colors.data(), int32_t(colors.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(colors.size()) * 4);
}
BENCHMARK(BM_TextureSetAllPixels32)->Unit(benchmark::kMicrosecond);

void BM_TexturePixelsMemcpy(benchmark::State& state)
{
    // Both vectors are filled on construction, so their pages are already touched and the loop
    // doesn't pay for first-time page faults.
    std::vector<uint8_t> source(size_t(kPixelsSize) * kPixelsSize * 4, 7);
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state)
    {
        memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_TexturePixelsMemcpy)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_TextureGetPixels32, BM_TexturePixelsMemcpy);
QUARN_BENCHMARK_PAIR(BM_TextureSetAllPixels32, BM_TexturePixelsMemcpy);

// A 1024 x 1024 PNG of a smooth gradient, made by the engine's encoder.
const dynamic_array<uint8_t>& GradientPNG()
{
    // Encoded once; the returned reference stays valid for both PNG benchmarks, which therefore
    // decode identical bytes.
    static dynamic_array<uint8_t> s_Bytes = [] {
        Image image(kPixelsSize, kPixelsSize, 4);
        for (int32_t y = 0; y < kPixelsSize; ++y)
            for (int32_t x = 0; x < kPixelsSize; ++x)
            {
                uint8_t* pixel = image.GetRowPtr(y) + x * 4;
                // The casts keep the low 8 bits, so the ramps restart every 256 pixels. At x =
                // 300, y = 5 the pixel is 44, 5, 41, since 300 ^ 5 is 297 and 297 - 256 is 41.
                pixel[0] = uint8_t(x);
                pixel[1] = uint8_t(y);
                pixel[2] = uint8_t(x ^ y);
                pixel[3] = 255;
            }
        dynamic_array<uint8_t> bytes;
        ConvertImageToPNGBuffer(image, bytes);
        return bytes;
    }();
    return s_Bytes;
}

void BM_TextureLoadImagePNG(benchmark::State& state)
{
    const dynamic_array<uint8_t>& png = GradientPNG();
    // A texture of its own, because loading overwrites the contents and the texture from
    // PixelTexture is shared with the pixel benchmarks.
    Texture2D texture(kMemTexture, CreationMode::Default);
    for (auto _ : state)
        benchmark::DoNotOptimize(texture.LoadImage(png.data(), png.size(), 0, false));
}
BENCHMARK(BM_TextureLoadImagePNG)->Unit(benchmark::kMillisecond);

void BM_PNGDecodeIntoBuffer(benchmark::State& state)
{
    const dynamic_array<uint8_t>& png = GradientPNG();
    std::vector<uint8_t> pixels(size_t(kPixelsSize) * kPixelsSize * 4);
    for (auto _ : state)
    {
        // A new decoder for each iteration, so that opening the stream is timed as well: LoadImage
        // also starts from the encoded bytes each time.
        PNGImageDecoder decoder;
        decoder.OpenMemory(png.data(), png.size());
        // The row stride is 4,096 bytes, exactly one row of 1,024 pixels, so the rows lie in the
        // buffer without gaps.
        decoder.ReadImage(pixels.data(), kPixelsSize * 4, true, 5);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PNGDecodeIntoBuffer)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_TextureLoadImagePNG, BM_PNGDecodeIntoBuffer);

// Surfaces of 64 render textures; every thread looks all of them up.
constexpr int kSurfaceCount = 64;
// Only the addresses serve here, as lookup keys. The array has static storage, so the keys stay
// valid and are the same for all threads and for both maps.
RenderSurfaceBase g_Surfaces[kSurfaceCount];

void BM_RenderTextureSurfaceMapFind(benchmark::State& state)
{
    // Thread 0 fills the map alone. The benchmark library holds all threads at the start of the
    // loop until each has arrived, and again at its end, so no Find runs before the inserts are
    // done or after Destroy.
    if (state.thread_index() == 0)
    {
        RenderTextureSurfaceMap::Create();
        // The values are made-up pointers that are never dereferenced here, from 16 for the first
        // surface to 1,024 for the last. The + 1 keeps the first one from being null.
        for (int i = 0; i < kSurfaceCount; ++i)
            RenderTextureSurfaceMap::Insert(&g_Surfaces[i], reinterpret_cast<RenderTexture*>(uintptr_t(i + 1) * 16));
    }
    for (auto _ : state)
        for (int i = 0; i < kSurfaceCount; ++i)
            benchmark::DoNotOptimize(RenderTextureSurfaceMap::Find(&g_Surfaces[i]));
    // Set by each thread for its own iterations; the library adds them up, so 8 threads count 512
    // lookups for one pass each.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSurfaceCount);
    if (state.thread_index() == 0)
        RenderTextureSurfaceMap::Destroy();
}
// Runs with 1, 2, 4 and 8 threads. Wall-clock time is used because the question is how throughput
// grows with threads, which summed CPU time would hide.
BENCHMARK(BM_RenderTextureSurfaceMapFind)->ThreadRange(1, 8)->UseRealTime();

// Stays filled between runs: a later run assigns the same 64 keys the same values, so the map
// doesn't grow.
std::unordered_map<const RenderSurfaceBase*, RenderTexture*> g_BaselineMap;
std::shared_mutex g_BaselineMutex;

void BM_SharedMutexMapFind(benchmark::State& state)
{
    if (state.thread_index() == 0)
    {
        // Released at the end of this block, before the loop. If it were held any longer, the
        // readers' shared locks could not be taken.
        std::unique_lock<std::shared_mutex> lock(g_BaselineMutex);
        for (int i = 0; i < kSurfaceCount; ++i)
            g_BaselineMap[&g_Surfaces[i]] = reinterpret_cast<RenderTexture*>(uintptr_t(i + 1) * 16);
    }
    for (auto _ : state)
        for (int i = 0; i < kSurfaceCount; ++i)
        {
            // Taken anew for every lookup, not once a pass, so each find bears the cost of its own
            // lock as a lone call would.
            std::shared_lock<std::shared_mutex> lock(g_BaselineMutex);
            const auto found = g_BaselineMap.find(&g_Surfaces[i]);
            benchmark::DoNotOptimize(found != g_BaselineMap.end() ? found->second : nullptr);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSurfaceCount);
}
BENCHMARK(BM_SharedMutexMapFind)->ThreadRange(1, 8)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_RenderTextureSurfaceMapFind, BM_SharedMutexMapFind);

// A hidden window with a core context on the software driver.
struct TextureBenchGL
{
    // The constructor returns at the first step that fails and leaves the later members null. A
    // non-null layer therefore means that the window and context exist too, and it is the one
    // member callers test.
    SDL_Window* window = nullptr;
    PlatformGLContext context = nullptr;
    GLCallLayer* layer = nullptr;

    TextureBenchGL()
    {
        // Without an X display SDL is pointed to its offscreen driver. This has to precede the
        // video initialization, where SDL picks its driver, and the last argument 0 leaves a value
        // already in the environment alone.
        if (getenv("DISPLAY") == nullptr)
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!InitializeVideoSystem())
            return;
        // Set before the window is made, since SDL applies GL attributes to windows and contexts
        // created afterwards.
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

TextureBenchGL& GetTextureBenchGL()
{
    // Tried once per process: after a failure the members stay null, and later callers get the
    // same object and skip instead of trying again.
    static TextureBenchGL* s_GL = new TextureBenchGL;
    if (s_GL->layer != nullptr)
        SetCurrentGLCallLayer(s_GL->layer);
    return *s_GL;
}

// The GL back end's 2D upload behind the device interface; counts the bytes handed
// over that are not the texture's own.
class GLUploadDevice : public NullGfxDevice
{
public:
    void UploadTexture2D(TextureID texture, int, const uint8_t* data, size_t size, int width, int height, int format, int mipCount,
        uint32_t, int colorSpace) override
    {
        // Compares addresses, not contents: a pointer other than the texture's own buffer means
        // the bytes were copied on the way. One copied 2048 x 2048 upload adds 16,777,216.
        if (data != expected)
            copiedBytes += size;
        UploadGLTexture2D(*layer, texture, data, size, width, height, GetGraphicsFormat(format, colorSpace), mipCount);
    }
    GLCallLayer* layer = nullptr;
    const uint8_t* expected = nullptr;
    uint64_t copiedBytes = 0;
};

constexpr int kApplySize = 2048;

void BM_Texture2DApply2048(benchmark::State& state)
{
    TextureBenchGL& gl = GetTextureBenchGL();
    if (gl.layer == nullptr)
    {
        state.SkipWithError("no GL context");
        return;
    }
    // The raw allocation and placement new are matched by QuarnDelete with the same label at the
    // end of the function.
    GLUploadDevice* device = new (MallocWithLabel(sizeof(GLUploadDevice), 16, kMemGfxDevice)) GLUploadDevice;
    device->layer = gl.layer;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDevice(device);
    GraphicsCaps& caps = GetGraphicsCaps();
    // Kept to be put back after the run, as the caps are global and outlive this benchmark.
    const int32_t npot = caps.npotSupport;
    const int32_t maxSize = caps.maxTextureSize;
    caps.npotSupport = 2;
    caps.maxTextureSize = 16384;
    caps.hasImmutableTextureStorage = true;
    {
        // The inner block ends the texture's life while the upload device is still installed and
        // allocated.
        Texture2D texture(kMemTexture, CreationMode::Default);
        texture.InitTexture(kApplySize, kApplySize, 4, kTexInitNone);
        // Read after InitTexture, which sets up the pixel data, and before the first Apply; with
        // expected still null, an upload of the texture's own bytes would count as a copy.
        device->expected = texture.GetSharedTextureData()->GetData();
        // One Apply ahead of the loop keeps first-upload work out of the timing. It passes through
        // the device too, so copied_bytes covers one call more than the iterations.
        texture.Apply(false, false);
        for (auto _ : state)
            texture.Apply(false, false);
        // GL may queue the uploads, so this waits for them before the texture goes away. It stands
        // after the loop and is not timed. The table's entry is cast to the function's real
        // signature before the call.
        reinterpret_cast<void (*)()>(gl.layer->Table().Get(kGLF_glFinish))();
        state.counters["copied_bytes"] = double(device->copiedBytes);
        // GLUploadDevice overrides nothing but the upload, so the GL texture is deleted through
        // the layer by hand.
        DeleteGLTexture(*gl.layer, texture.GetOwnTextureID());
        texture.CleanupOnMainThread();
    }
    caps.npotSupport = npot;
    caps.maxTextureSize = maxSize;
    // The global device must point back to the previous one before this one is deleted.
    SetGfxDevice(previous);
    QuarnDelete(device, kMemGfxDevice);
}
BENCHMARK(BM_Texture2DApply2048)->Unit(benchmark::kMillisecond);

typedef void (*BenchTexSubImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
typedef void (*BenchTexStorage2D)(unsigned, int, unsigned, int, int);

void BM_TextureRawTexSubImage2048(benchmark::State& state)
{
    TextureBenchGL& gl = GetTextureBenchGL();
    if (gl.layer == nullptr)
    {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<uint8_t> pixels(size_t(kApplySize) * kApplySize * 4, 0xCD);
    unsigned texture = 0;
    reinterpret_cast<void (*)(int, unsigned*)>(gl.layer->Table().Get(kGLF_glGenTextures))(1, &texture);
    gl.layer->SetActiveTextureUnit(0);
    gl.layer->BindTexture(texture, 0x0DE1);
    // Storage of one level is allocated before the loop, which then only replaces its contents.
    // The target must be the one the texture was bound to above.
    reinterpret_cast<BenchTexStorage2D>(gl.layer->Table().Get(kGLF_glTexStorage2D))(0x0DE1, 1, 0x8058, kApplySize, kApplySize);
    // Looked up once, so the loop times the GL call and not the table access.
    auto sub = reinterpret_cast<BenchTexSubImage2D>(gl.layer->Table().Get(kGLF_glTexSubImage2D));
    for (auto _ : state)
        sub(0x0DE1, 0, 0, 0, kApplySize, kApplySize, 0x1908, 0x1401, pixels.data());
    reinterpret_cast<void (*)()>(gl.layer->Table().Get(kGLF_glFinish))();
    uint32_t textureName = texture;
    gl.layer->DeleteTexture(textureName);
}
BENCHMARK(BM_TextureRawTexSubImage2048)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_Texture2DApply2048, BM_TextureRawTexSubImage2048);
} // namespace

namespace
{
// One image in three forms. The plain form is 256 x 256 blocks of 8 bytes, 524,288 bytes; the
// other two are what the two decompressors start from.
struct CrunchBenchData
{
    std::vector<uint8_t> crunched;
    std::vector<uint8_t> deflated;
    std::vector<uint8_t> plain;
};

const CrunchBenchData& CrunchBench()
{
    static const CrunchBenchData s_Data = [] {
        CrunchBenchData data;
        CrunchTestImage image = MakeCrunchTestImage(0, 1024, 1024, 1, 1, 256);
        // Indices without a period, as an encoder's palette choices have none: a
        // periodic pattern would be long matches to zlib and say little.
        uint32_t state = 0x12345678;
        for (CrunchTestBlock& block : image.blocks[0][0])
        {
            // Unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same image on
            // every run. The first step yields 0x75432777.
            state = state * 1664525u + 1013904223u;
            // The top 8 bits give an index from 0 to 255, within the 256 selectors; the low bits
            // of such a generator repeat after short periods. The first block gets 0x75, which is
            // 117.
            block.colorSelector = uint16_t(state >> 24);
            // Neighbours often share endpoints, as in real textures.
            if ((state & 0x300) != 0)
                block.color = uint16_t((state >> 12) & 255);
            else if (&block != image.blocks[0][0].data())
                block.color = (&block)[-1].color;
        }
        data.crunched = WriteCrunchTestData(image);
        data.plain = ExpectedCrunchBlocks(image, 0, 0);
        // compressBound gives the largest size the result can have, so the buffer is big enough.
        // compress then stores the real length in size, and the second resize trims the vector to
        // it.
        uLongf size = compressBound(uLong(data.plain.size()));
        data.deflated.resize(size);
        compress(data.deflated.data(), &size, data.plain.data(), uLong(data.plain.size()));
        data.deflated.resize(size);
        return data;
    }();
    return s_Data;
}

void BM_DecrunchDXT1Level1024(benchmark::State& state)
{
    const CrunchBenchData& data = CrunchBench();
    // The returned buffer belongs to the caller, who frees it with the label passed here.
    auto decrunch = [&data] {
        uint64_t size = data.crunched.size();
        int32_t format = 28;
        return DecrunchTextureData(data.crunched.data(), size, format, 1, 1024, 1024, 1, kMemTempAlloc);
    };
    // One untimed run is compared byte for byte with the expected blocks, so that a wrong or
    // failed decode is reported as an error and not as a speed.
    uint8_t* check = decrunch();
    const bool same = check != nullptr && std::memcmp(check, data.plain.data(), data.plain.size()) == 0;
    if (check != nullptr)
        FreeWithLabel(check, kMemTempAlloc);
    if (!same)
    {
        state.SkipWithError("decrunched blocks differ");
        return;
    }
    for (auto _ : state)
    {
        uint8_t* plain = decrunch();
        benchmark::DoNotOptimize(plain);
        // Each call allocates its output, so allocation and release are part of the time, whereas
        // the zlib side reuses one buffer.
        FreeWithLabel(plain, kMemTempAlloc);
    }
    state.counters["crunched_bytes"] = double(data.crunched.size());
    // Both sides count the unpacked bytes, so the rates compare even though the packed sizes
    // differ; those are reported as counters.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.plain.size()));
}
BENCHMARK(BM_DecrunchDXT1Level1024)->Unit(benchmark::kMicrosecond);

void BM_ZlibUncompressDXT1Level1024(benchmark::State& state)
{
    const CrunchBenchData& data = CrunchBench();
    std::vector<uint8_t> out(data.plain.size());
    for (auto _ : state)
    {
        // Set again each time because uncompress uses it both ways: the room available going in,
        // the bytes written coming out.
        uLongf size = uLongf(out.size());
        uncompress(out.data(), &size, data.deflated.data(), uLong(data.deflated.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["deflated_bytes"] = double(data.deflated.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.plain.size()));
}
BENCHMARK(BM_ZlibUncompressDXT1Level1024)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_DecrunchDXT1Level1024, BM_ZlibUncompressDXT1Level1024);
} // namespace
