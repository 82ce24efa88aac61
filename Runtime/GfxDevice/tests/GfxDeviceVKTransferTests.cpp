/*
 * Checks GPU operations by comparing bytes: a test creates a device through LavapipeScope, puts a
 * surface or texture into a known state, runs one operation, reads the result back to the CPU and
 * compares it with values computed there. The helpers share one piece of hidden state, the
 * device's current render target and viewport: ClearTo and ReadSurface both rebind it, so a pass
 * left open by a test ends when they are called with another surface. Colour surfaces come back
 * through ReadbackImage, while block-compressed and depth textures are sampled by a compute
 * dispatch into a buffer that is then fetched. Tests that bind surfaces go back to the back buffer
 * before destroying them.
 */
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/tests/GlslTestPrograms.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/ImageReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Device-side copies, resolves and random-write targets on the Vulkan device, read
// back pixel for pixel (lavapipe, the validation layer on).
namespace
{
// Side of the small surfaces and of the helpers' viewport. Tests that need a mip chain or quarters
// use 2 * kSize, so that mip 1 or one quarter is exactly kSize on a side.
constexpr int kSize = 8;
typedef std::vector<uint8_t> Pixels;

// A distinct opaque colour for each texel of a layer.
Pixels Pattern(int layer)
{
    Pixels pixels(kSize * kSize * 4);
    for (int y = 0; y < kSize; ++y)
    {
        for (int x = 0; x < kSize; ++x)
        {
            uint8_t* p = &pixels[size_t(y * kSize + x) * 4];
            // Stays within a byte: x = 7 gives 220. The steps of 30 tell columns and rows apart,
            // so a shifted or flipped copy can't compare equal. Layer 0 has blue 50 and layer 1
            // has 150; a layer above 2 would wrap.
            p[0] = uint8_t(x * 30 + 10);
            p[1] = uint8_t(y * 30 + 10);
            p[2] = uint8_t(layer * 100 + 50);
            p[3] = 255;
        }
    }
    return pixels;
}

Pixels Uniform(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Four bytes a texel in the order r, g, b, a, the same layout as Pattern and ReadSurface, so
    // the vectors can be compared directly.
    Pixels pixels(kSize * kSize * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    return pixels;
}

void SetColorTarget(GfxDevice& device, RenderSurfaceBase* color, RenderSurfaceBase* depth = nullptr)
{
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.colorCount = 1;
    setup.depth = depth;
    device.SetRenderTargets(setup);
    // The viewport is kSize square whatever the surface's size. Clears keep to the viewport, so a
    // 16 x 16 surface bound through here would have only its lower left quarter cleared; tests
    // with larger surfaces set their own viewport.
    device.SetViewport(RectInt{0, 0, kSize, kSize});
}

// The surface's pixels as the engine's images hold them (rows bottom-up).
Pixels ReadSurface(GfxDevice& device, RenderSurfaceBase* surface)
{
    // ReadbackImage takes no surface and reads the one currently bound, so the surface is bound
    // first. It stays bound afterwards: a caller that wants to go on drawing elsewhere must set
    // its target again.
    SetColorTarget(device, surface);
    // The filler shows up texels the readback never wrote: the images compared whole in these
    // tests have alpha 255, which 0x5A is not.
    Pixels pixels(kSize * kSize * 4, 0x5A);
    ImageReference image(kSize, kSize, kSize * 4, TextureFormat(4), pixels.data());
    // An EXPECT, since gtest's fatal ASSERT macros can't be used in a function that returns a
    // value. On failure the filler goes back to the caller and its comparison fails too.
    EXPECT_TRUE(device.ReadbackImage(image.AsPixelBuffer(), 0, 0, kSize, kSize, 0, 0));
    return pixels;
}

void ClearTo(GfxDevice& device, RenderSurfaceBase* surface, float r, float g, float b, float a)
{
    // The surface stays the current target after the clear. Tests rely on that switch as well: it
    // ends the pass of the surface bound before.
    SetColorTarget(device, surface);
    device.Clear(kGfxClearColor, ColorRGBAf{r, g, b, a}, 1.0f, 0);
}

void BackToTheBackBuffer(GfxDevice& device)
{
    // Takes the test's surfaces out of the current target, so that they can be destroyed, or a
    // depth surface sampled, while no pass is using them.
    RenderTargetSetup back;
    back.color[0] = device.GetBackBufferColorSurface();
    back.depth = device.GetBackBufferDepthSurface();
    back.colorCount = 1;
    device.SetRenderTargets(back);
}

// A whole texture, one slice of an array and a rectangle of a texture copied into a
// render texture's image arrive texel for texel, the rest of the destination untouched;
// a render texture's mips built on the device are copied out as well.
TEST(GfxDeviceVKOnLavapipe, TextureCopiesArriveTexelForTexel)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    const Pixels flat = Pattern(0);
    Pixels layers = Pattern(0);
    const Pixels second = Pattern(1);
    // Slices are packed one after another with no gap: slice 1 starts at byte 8 * 8 * 4 = 256.
    layers.insert(layers.end(), second.begin(), second.end());
    const TextureID texture = device->CreateTextureID();
    device->UploadTexture2D(texture, kTexDim2D, flat.data(), flat.size(), kSize, kSize, 4, 1, 0, 0);
    const TextureID array = device->CreateTextureID();
    device->UploadTexture2DArray(array, layers.data(), layers.size(), kSize, kSize, 2, 4, 1, 0, 0);
    const TextureID targetTexture = device->CreateTextureID();
    // The surface is created on targetTexture, which gives one image two handles: copies name it
    // by the texture ID, clears and readbacks by the surface.
    RenderSurfaceBase* target = device->CreateRenderColorSurface(targetTexture, kSize, kSize, 1, 1, kTexDim2D, 0, 0);
    ASSERT_NE(nullptr, target);

    // The rectangle: 3 x 4 texels from (2, 1) to (4, 3).
    Pixels region = Uniform(0, 0, 0, 255);
    // Builds the expected image on the CPU. The texel at x = 0, y = 0 of the rectangle goes from
    // source texel 1 * 8 + 2 = 10 to destination texel 3 * 8 + 4 = 28. Everything outside columns
    // 4 to 6 and rows 3 to 6 keeps the opaque black of the clear.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                region[size_t((y + 3) * kSize + x + 4) * 4 + c] = flat[size_t((y + 1) * kSize + x + 2) * 4 + c];
    const struct
    {
        const char* name;
        int kind;
        Pixels expected;
    } cases[] = {
        {"whole texture", 0, flat},
        {"slice 1 of the array", 1, second},
        {"region", 2, region},
    };
    for (const auto& c : cases)
    {
        // Back to opaque black before each copy, so that the previous case's texels can't pass for
        // this one's and the region case has a known background.
        ClearTo(*device, target, 0.0f, 0.0f, 0.0f, 1.0f);
        if (c.kind == 0)
            device->CopyTexture(texture, targetTexture);
        else if (c.kind == 1)
            device->CopyTextureSlice(array, 1, 0, 1, targetTexture, 0, 0, 1);
        else
            device->CopyTextureRegion(texture, 0, 0, 1, 2, 1, 3, 4, targetTexture, 0, 0, 1, 4, 3);
        EXPECT_EQ(c.expected, ReadSurface(*device, target)) << c.name;
        device->PresentFrame();
    }
    // A rectangle reaching past the destination is cut to it.
    ClearTo(*device, target, 0.0f, 0.0f, 0.0f, 1.0f);
    // Placed at column 7 of an 8 wide destination, the 8 x 8 rectangle has room for one column
    // only: source column 0 lands in destination column 7.
    device->CopyTextureRegion(texture, 0, 0, 1, 0, 0, kSize, kSize, targetTexture, 0, 0, 1, kSize - 1, 0);
    const Pixels cut = ReadSurface(*device, target);
    // Source column 0 has red 10 in every row while the clear left 0, so a copy that was dropped
    // instead of cut fails on each row.
    for (int y = 0; y < kSize; ++y)
        EXPECT_EQ(flat[size_t(y * kSize) * 4], cut[size_t(y * kSize + kSize - 1) * 4]) << "row " << y;

    // A render texture's mip chain built from what was drawn into mip 0, its mip 1
    // copied out whole.
    const TextureID mippedTexture = device->CreateTextureID();
    // Twice kSize on a side, so that mip 1 is 8 x 8 and fills the whole target when copied.
    RenderSurfaceBase* mipped = device->CreateRenderColorSurface(mippedTexture, 2 * kSize, 2 * kSize, 1, 1, kTexDim2D, 0, kSurfaceCreateMipmap);
    ASSERT_NE(nullptr, mipped);
    RenderTargetSetup setup;
    setup.color[0] = mipped;
    setup.colorCount = 1;
    // Set by hand and not through SetColorTarget, whose 8 x 8 viewport would let the clear reach
    // only a quarter of mip 0 and leave the rest undefined in the mips.
    device->SetRenderTargets(setup);
    device->SetViewport(RectInt{0, 0, 2 * kSize, 2 * kSize});
    device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    device->GenerateMips(mipped);
    // Binding another target also ends the pass on the mipped surface, and with it comes the
    // building of the mips. It has to stand between GenerateMips and the copy out of mip 1.
    ClearTo(*device, target, 0.0f, 0.0f, 0.0f, 1.0f);
    // Slice 0, mip 1 of a chain of 5: a 16 x 16 image has mips of 16, 8, 4, 2 and 1 texels a side.
    device->CopyTextureSlice(mippedTexture, 0, 1, 5, targetTexture, 0, 0, 1);
    EXPECT_EQ(Uniform(0, 0, 255, 255), ReadSurface(*device, target)) << "mip 1 of a built chain";
    // Mips asked for inside the pass drawing mip 0 wait for its end: what is drawn
    // after the request, in the same pass, is in them.
    device->SetRenderTargets(setup);
    device->SetViewport(RectInt{0, 0, 2 * kSize, 2 * kSize});
    device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    device->GenerateMips(mipped);
    // Red over the blue that was there when the mips were requested. Had they been built at the
    // request, mip 1 would read blue.
    device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    ClearTo(*device, target, 0.0f, 0.0f, 0.0f, 1.0f);
    device->CopyTextureSlice(mippedTexture, 0, 1, 5, targetTexture, 0, 0, 1);
    EXPECT_EQ(Uniform(255, 0, 0, 255), ReadSurface(*device, target)) << "mip 1 of a chain asked for in the pass";

    // The last ReadSurface left the target bound, so it is replaced before it is destroyed.
    BackToTheBackBuffer(*device);
    device->PresentFrame();
    device->DestroyRenderSurface(target);
    device->DestroyRenderSurface(mipped);
    device->DeleteTexture(texture);
    device->DeleteTexture(array);
    lavapipe.Finish();
}

// Every texel of a 16 x 16 texture as floats, read by a dispatch (rows as the image
// holds them).
std::vector<float> FetchTexels(GfxDevice& device, ComputeProgram* reader, GfxBuffer* buffer, TextureID texture)
{
    const ComputeBufferID written = ComputeBufferID(buffer->GetDesc().computeBufferID);
    const uint32_t bufferWord = 0;
    const TextureID noTexture = 0;
    const int32_t dimension = kTexDim2D;
    const int32_t textureBinding = 2;
    // The struct only points at the locals above, so they must stay alive until
    // UpdateComputeResources has read them. The binding numbers have to match the shader: the
    // buffer at 0, the sampled texture at 2.
    ComputeResourceBindings resources;
    resources.textureCount = 1;
    resources.textures = &texture;
    resources.textureDimensions = &dimension;
    resources.textureBindPoints = &textureBinding;
    resources.outputCount = 1;
    resources.outputBuffers = &written;
    resources.outputTextures = &noTexture;
    resources.outputBindPoints = &bufferWord;
    device.UpdateComputeResources(resources);
    // The shader's local size is 1, so 16 x 16 groups make one invocation for each texel, and each
    // writes one vec4 at y * 16 + x.
    device.DispatchComputeProgram(reader, 16, 16, 1);
    // No normalised colour is -1, so if nothing is read back the texels count as neither red nor
    // blue and the caller's check fails.
    std::vector<float> texels(16 * 16 * 4, -1.0f);
    device.GetComputeBufferData(written, texels.data(), texels.size() * sizeof(float), 0);
    return texels;
}

// A region of a block-compressed texture copies whole blocks: 8 x 8 texels of a 16 x 16
// BC1 texture from (4, 4) to (4, 8) arrive; 3 x 3 texels from (1, 1) to (2, 2), off the
// blocks, are refused with an error before the driver sees them (the layer reports
// nothing), the destination left as it was.
TEST(GfxDeviceVKOnLavapipe, BlockCompressedRegionsCopyWholeBlocksOnly)
{
    // Checked before a device is made: without the compiler there is no SPIR-V to build the
    // reading program from.
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    std::string log;
    const std::vector<uint32_t> compute = CompileGLSL(
        "#version 450\n"
        "layout(local_size_x = 1) in;\n"
        "layout(std430, set = 0, binding = 0) buffer Texels { vec4 texels[]; };\n"
        "layout(set = 0, binding = 2) uniform sampler2D tex;\n"
        "void main() {\n"
        "    ivec2 at = ivec2(gl_GlobalInvocationID.xy);\n"
        "    texels[at.y * 16 + at.x] = texelFetch(tex, at, 0);\n"
        "}\n",
        "comp", log);
    ASSERT_FALSE(compute.empty()) << log;
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    // The size is in bytes, and SPIR-V comes in 32-bit words, hence the factor 4.
    ComputeProgram* reader = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(compute.data()), 4 * compute.size());
    ASSERT_NE(nullptr, reader);
    GfxBufferDesc desc;
    // One vec4 of 16 bytes for each of the 16 x 16 texels, 4096 bytes, which is also what
    // FetchTexels reads back.
    desc.size = 16 * 16 * 16;
    desc.stride = 16;
    desc.target = BufferVK::kTargetCompute;
    GfxBuffer* buffer = device->CreateBuffer(desc, nullptr);
    ASSERT_NE(nullptr, buffer);
    // Solid blocks: both end colours the same RGB565 value, every index 0.
    const auto solid = [](uint16_t color) {
        // A 16 x 16 texture has 4 x 4 blocks of 4 x 4 texels; at 8 bytes a block that makes 128
        // bytes.
        std::vector<uint8_t> blocks;
        for (int block = 0; block < 16; ++block)
        {
            // The end colours are stored low byte first: 0xF800 becomes 00 F8. With index 0 a
            // texel takes the first end colour as it is, so decoding involves no blending between
            // the two.
            const uint8_t bytes[8] = {uint8_t(color & 0xFF), uint8_t(color >> 8), uint8_t(color & 0xFF), uint8_t(color >> 8), 0, 0, 0, 0};
            blocks.insert(blocks.end(), bytes, bytes + 8);
        }
        return blocks;
    };
    constexpr int32_t kBC1 = 10;
    // In RGB565 0xF800 has all five red bits set and nothing else, 0x001F all five blue bits. They
    // decode to pure red and pure blue, which the thresholds below tell apart easily.
    const std::vector<uint8_t> red = solid(0xF800);
    const std::vector<uint8_t> blue = solid(0x001F);
    // In the first case the offsets and sizes are all multiples of 4, and the copy covers columns
    // 4 to 11 and rows 8 to 15. In the second the source starts at 1 and ends at 4, neither on a
    // block's corner at the start nor at the mip's edge, 16.
    const struct
    {
        const char* name;
        int x, y, width, height, destinationX, destinationY;
        bool copied;
    } cases[] = {
        {"whole blocks", 4, 4, 8, 8, 4, 8, true},
        {"off the blocks", 1, 1, 3, 3, 2, 2, false},
    };
    for (const auto& c : cases)
    {
        // New textures for each case, so the destination starts wholly blue and red can only have
        // come from this case's copy.
        const TextureID source = device->CreateTextureID();
        const TextureID destination = device->CreateTextureID();
        device->UploadTexture2D(source, kTexDim2D, red.data(), red.size(), 16, 16, kBC1, 1, 0, 0);
        device->UploadTexture2D(destination, kTexDim2D, blue.data(), blue.size(), 16, 16, kBC1, 1, 0, 0);
        const char* const refusal =
            "CopyTextureRegion: a region of a block-compressed texture must be on its 4x4 blocks or reach the mip's edge";
        // The log keeps adding up over the device's life, so the case counts the difference. The
        // text must match the device's message, or the refused case finds none and fails.
        const size_t refusedBefore = lavapipe.Log().CountMessages(refusal);
        device->CopyTextureRegion(source, 0, 0, 1, c.x, c.y, c.width, c.height, destination, 0, 0, 1, c.destinationX, c.destinationY);
        const std::vector<float> texels = FetchTexels(*device, reader, buffer, destination);
        int redTexels = 0;
        bool inPlace = true;
        for (int y = 0; y < 16; ++y)
        {
            for (int x = 0; x < 16; ++x)
            {
                const float* texel = &texels[size_t(y * 16 + x) * 4];
                const bool isRed = texel[0] > 0.9f && texel[2] < 0.1f;
                // Never true in the refused case, so there a single red texel anywhere is an
                // error.
                const bool inside = c.copied && x >= c.destinationX && x < c.destinationX + c.width && y >= c.destinationY &&
                    y < c.destinationY + c.height;
                redTexels += isRed ? 1 : 0;
                // Holds only if red texels are exactly those inside the copied rectangle and the
                // others are still blue. A texel that is neither, such as an undecoded or unread
                // one, also clears it.
                inPlace = inPlace && isRed == inside && (isRed || texel[2] > 0.9f);
            }
        }
        EXPECT_TRUE(inPlace) << c.name;
        // 8 * 8 = 64 red texels for the whole blocks, none for the refused region.
        EXPECT_EQ(c.copied ? c.width * c.height : 0, redTexels) << c.name;
        EXPECT_EQ(c.copied ? 0u : 1u, lavapipe.Log().CountMessages(refusal) - refusedBefore) << c.name;
        device->PresentFrame();
        device->DeleteTexture(source);
        device->DeleteTexture(destination);
    }
    device->DestroyComputeProgram(reader);
    device->DeleteBuffer(buffer);
    lavapipe.Finish();
}

// A multisampled surface resolves into another surface's image (whose automatic mips
// are built again), a single-sampled one is copied into it; the active depth surface's
// image is copied into a depth texture, read back through a dispatch sampling both.
TEST(GfxDeviceVKOnLavapipe, ResolvesReachTheDestinationSurface)
{
    // The shader is compiled only for the depth part further down, but the check comes first so
    // that the test is either run whole or skipped whole.
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    RenderSurfaceBase* multisampled = device->CreateRenderColorSurface(device->CreateTextureID(), kSize, kSize, 4, 1, kTexDim2D, 0, 0);
    RenderSurfaceBase* single = device->CreateRenderColorSurface(device->CreateTextureID(), kSize, kSize, 1, 1, kTexDim2D, 0, 0);
    // Its texture ID isn't kept in a variable; the copy of mip 1 below takes it from
    // destination->textureID.
    RenderSurfaceBase* destination = device->CreateRenderColorSurface(device->CreateTextureID(), kSize, kSize, 1, 1, kTexDim2D, 0, 0);
    ASSERT_TRUE(multisampled != nullptr && single != nullptr && destination != nullptr);
    const struct
    {
        const char* name;
        RenderSurfaceBase* source;
        float color[4];
        Pixels expected;
    } cases[] = {
        {"a multisampled surface", multisampled, {1.0f, 0.0f, 0.0f, 1.0f}, Uniform(255, 0, 0, 255)},
        {"a single-sampled surface", single, {0.0f, 1.0f, 0.0f, 1.0f}, Uniform(0, 255, 0, 255)},
    };
    for (const auto& c : cases)
    {
        // The destination isn't cleared between the cases. The two colours differ, so a resolve
        // that did nothing in the second case would leave the first one's red and fail.
        ClearTo(*device, c.source, c.color[0], c.color[1], c.color[2], c.color[3]);
        device->ResolveColorSurface(c.source, destination, 0);
        EXPECT_EQ(c.expected, ReadSurface(*device, destination)) << c.name;
        device->PresentFrame();
    }

    // A destination with automatic mips gets its chain built from the resolve: its mip 1,
    // copied out, holds the resolved colour.
    RenderSurfaceBase* bigSource = device->CreateRenderColorSurface(device->CreateTextureID(), 2 * kSize, 2 * kSize, 4, 1, kTexDim2D, 0, 0);
    const TextureID mippedTexture = device->CreateTextureID();
    RenderSurfaceBase* mipped = device->CreateRenderColorSurface(mippedTexture, 2 * kSize, 2 * kSize, 1, 1, kTexDim2D, 0,
        kSurfaceCreateMipmap | kSurfaceCreateAutoGenerateMips);
    ASSERT_TRUE(bigSource != nullptr && mipped != nullptr);
    RenderTargetSetup big;
    big.color[0] = bigSource;
    big.colorCount = 1;
    device->SetRenderTargets(big);
    device->SetViewport(RectInt{0, 0, 2 * kSize, 2 * kSize});
    device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    // No GenerateMips follows: the surface was created with kSurfaceCreateAutoGenerateMips, and
    // the resolve alone has to bring mip 1 up to date.
    device->ResolveColorSurface(bigSource, mipped, 0);
    ClearTo(*device, destination, 0.0f, 0.0f, 0.0f, 1.0f);
    device->CopyTextureSlice(mippedTexture, 0, 1, 5, destination->textureID, 0, 0, 1);
    EXPECT_EQ(Uniform(0, 0, 255, 255), ReadSurface(*device, destination)) << "mip 1 after a resolve";
    device->PresentFrame();

    // Depth: the source drawn as the active depth surface, cleared; the copy's
    // destination starts at another depth.
    std::string log;
    // One invocation samples the middle of the texture. It names the level itself, as a compute
    // stage has no derivatives to choose one from. The depth is the same over the whole surface,
    // so filtering between texels doesn't change the result.
    const std::vector<uint32_t> compute = CompileGLSL(
        "#version 450\n"
        "layout(local_size_x = 1) in;\n"
        "layout(std430, set = 0, binding = 0) buffer Depths { vec4 depths[]; };\n"
        "layout(set = 0, binding = 2) uniform sampler2D tex;\n"
        "void main() { depths[0] = textureLod(tex, vec2(0.5), 0.0); }\n",
        "comp", log);
    ASSERT_FALSE(compute.empty()) << log;
    ComputeProgram* reader = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(compute.data()), 4 * compute.size());
    ASSERT_NE(nullptr, reader);
    const TextureID sourceDepthTexture = device->CreateTextureID();
    const TextureID copyDepthTexture = device->CreateTextureID();
    RenderSurfaceBase* sourceDepth = device->CreateRenderDepthSurface(sourceDepthTexture, kSize, kSize, 1, 1, kTexDim2D, 2, 0);
    RenderSurfaceBase* copyDepth = device->CreateRenderDepthSurface(copyDepthTexture, kSize, kSize, 1, 1, kTexDim2D, 2, 0);
    ASSERT_TRUE(sourceDepth != nullptr && copyDepth != nullptr);
    GfxBufferDesc desc;
    desc.size = 16;
    desc.stride = 16;
    desc.target = BufferVK::kTargetCompute;
    GfxBuffer* buffer = device->CreateBuffer(desc, nullptr);
    ASSERT_NE(nullptr, buffer);
    // Runs the reader once on the given depth texture and returns the first component. The single
    // buffer is reused, so the value must be taken out before the next call. A result of -1 means
    // that nothing was read back.
    const auto readDepth = [&](TextureID texture) {
        const ComputeBufferID written = ComputeBufferID(buffer->GetDesc().computeBufferID);
        const uint32_t bufferWord = 0;
        const TextureID noTexture = 0;
        const int32_t dimension = kTexDim2D;
        const int32_t textureBinding = 2;
        ComputeResourceBindings resources;
        resources.textureCount = 1;
        resources.textures = &texture;
        resources.textureDimensions = &dimension;
        resources.textureBindPoints = &textureBinding;
        resources.outputCount = 1;
        resources.outputBuffers = &written;
        resources.outputTextures = &noTexture;
        resources.outputBindPoints = &bufferWord;
        device->UpdateComputeResources(resources);
        device->DispatchComputeProgram(reader, 1, 1, 1);
        float read[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        device->GetComputeBufferData(written, read, sizeof(read), 0);
        return read[0];
    };
    // The depth surface needs a colour surface beside it here; single has the same size and the
    // same one sample.
    SetColorTarget(*device, single, sourceDepth);
    device->Clear(kGfxClearDepth, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 0.25f, 0);
    device->ResolveDepthIntoTexture(sourceDepth, copyDepth, 0);
    // Takes sourceDepth out of the current target before the dispatch samples it, so that the
    // image isn't an attachment and a sampled texture at once.
    BackToTheBackBuffer(*device);
    const float drawn = readDepth(sourceDepthTexture);
    // The stored value isn't compared with the 0.25 passed to Clear; it only has to be above 0.1,
    // which rules out an empty texture and the -1 of a failed read. The copies are then compared
    // with this value.
    EXPECT_GT(drawn, 0.1f);
    EXPECT_FLOAT_EQ(drawn, readDepth(copyDepthTexture));
    device->PresentFrame();

    // A multisampled depth surface resolves into a single-sampled depth texture, each
    // pixel its sample 0: the destination, at another depth before, reads what was
    // cleared into the source.
    RenderSurfaceBase* multisampledDepth = device->CreateRenderDepthSurface(0, kSize, kSize, 4, 1, kTexDim2D, 2, 0);
    const TextureID resolvedDepthTexture = device->CreateTextureID();
    RenderSurfaceBase* resolvedDepth = device->CreateRenderDepthSurface(resolvedDepthTexture, kSize, kSize, 1, 1, kTexDim2D, 2, 0);
    ASSERT_TRUE(multisampledDepth != nullptr && resolvedDepth != nullptr);
    // Gives the destination 0.75 first, so that a resolve which wrote nothing can't read the same
    // as the 0.25 cleared into the source.
    SetColorTarget(*device, single, resolvedDepth);
    device->Clear(kGfxClearDepth, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 0.75f, 0);
    // The 4 sample depth surface is paired with the 4 sample colour surface, as the attachments of
    // a pass must have matching sample counts.
    SetColorTarget(*device, multisampled, multisampledDepth);
    device->Clear(kGfxClearDepth, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 0.25f, 0);
    device->ResolveDepthIntoTexture(multisampledDepth, resolvedDepth, 0);
    BackToTheBackBuffer(*device);
    // Compared with what the single-sampled source read after the same clear to 0.25, so this
    // check builds on the one before it.
    EXPECT_FLOAT_EQ(drawn, readDepth(resolvedDepthTexture)) << "resolved from 4 samples";
    device->PresentFrame();

    device->DestroyComputeProgram(reader);
    device->DeleteBuffer(buffer);
    for (RenderSurfaceBase* surface : {multisampled, single, destination, bigSource, mipped, sourceDepth, copyDepth, multisampledDepth, resolvedDepth})
        device->DestroyRenderSurface(surface);
    lavapipe.Finish();
}

// A cover triangle, from the vertex index alone.
const char* const kTriangleOverTheTarget =
    "#version 450\n"
    "void main() {\n"
    "    vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);\n"
    "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// A random-write texture written by a dispatch and by the fragments of a draw (its
// target index 1 at the program's binding), then read back.
TEST(GfxDeviceVKOnLavapipe, RandomWriteTexturesAreWrittenByDispatchesAndDraws)
{
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    std::string log;
    // Writes the same colours as Pattern(0), divided by 255 for the rgba8 image: texel (2, 1) gets
    // 70, 40, 50, 255. The test can then compare the readback with Pattern directly, which also
    // checks that invocation row 0 is the first row read back.
    const std::vector<uint32_t> compute = CompileGLSL(
        "#version 450\n"
        "layout(local_size_x = 1) in;\n"
        "layout(set = 0, binding = 0, rgba8) uniform writeonly image2D target;\n"
        "void main() { imageStore(target, ivec2(gl_GlobalInvocationID.xy), vec4(gl_GlobalInvocationID.xy * 30.0 + 10.0, 50.0, 255.0) / 255.0); }\n",
        "comp", log);
    ASSERT_FALSE(compute.empty()) << log;
    const std::vector<uint32_t> vertex = CompileGLSL(kTriangleOverTheTarget, "vert", log);
    ASSERT_FALSE(vertex.empty()) << log;
    // The image gets 0.2, 0.4, 0.6, that is 51, 102, 153 as bytes, while the colour output is
    // white. If the writes went to the colour target or the output to the image, the colours would
    // not match.
    const std::vector<uint32_t> fragment = CompileGLSL(
        "#version 450\n"
        "layout(set = 0, binding = 1, rgba8) uniform writeonly image2D target;\n"
        "layout(location = 0) out vec4 fragColor;\n"
        "void main() {\n"
        "    imageStore(target, ivec2(gl_FragCoord.xy), vec4(0.2, 0.4, 0.6, 1.0));\n"
        "    fragColor = vec4(1.0);\n"
        "}\n",
        "frag", log);
    ASSERT_FALSE(fragment.empty()) << log;

    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    // The same device by its concrete type, for the context, the descriptor set provider and
    // SetShadersThreadable used below.
    GfxDeviceVK& vk = lavapipe.Device();
    const TextureID writtenTexture = device->CreateTextureID();
    RenderSurfaceBase* written =
        device->CreateRenderColorSurface(writtenTexture, kSize, kSize, 1, 1, kTexDim2D, 0, kSurfaceCreateRandomWrite);
    RenderSurfaceBase* drawnInto = device->CreateRenderColorSurface(device->CreateTextureID(), kSize, kSize, 1, 1, kTexDim2D, 0, 0);
    ASSERT_TRUE(written != nullptr && drawnInto != nullptr);

    ComputeProgram* writer = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(compute.data()), 4 * compute.size());
    ASSERT_NE(nullptr, writer);
    const ComputeBufferID noBuffer = ComputeBufferID(0);
    // The shader declares its image at set 0 binding 0, as the readers in the other tests declare
    // their buffer. The buffer goes with a plain 0, this image with the top bit set as well, so
    // the two words aren't interchangeable.
    const uint32_t imageWord = 0x80000000u;
    ComputeResourceBindings resources;
    resources.outputCount = 1;
    resources.outputBuffers = &noBuffer;
    resources.outputTextures = &writtenTexture;
    resources.outputBindPoints = &imageWord;
    device->UpdateComputeResources(resources);
    device->DispatchComputeProgram(writer, kSize, kSize, 1);
    EXPECT_EQ(Pattern(0), ReadSurface(*device, written)) << "written by a dispatch";
    device->PresentFrame();

    // The fragment stage's storage image at set 0 binding 1.
    constexpr uint32_t kFragmentImageWord = (1u << 27) | 1u;
    // One blob carries both stages. The description only points into it, so the vector has to
    // outlive the creation of the program.
    const std::vector<uint8_t> blob = VertexFragmentBlob(vertex, fragment);
    VKProgramDescription description;
    description.blob = blob.data();
    description.blobSize = blob.size();
    // Ties the shader's binding 1 to random-write target index 1, the index
    // SetRandomWriteTargetTexture is given below. If the two indices differ, the draw doesn't
    // write this texture.
    description.randomWrites.push_back({kFragmentImageWord, 1});
    VKProgramEnvironment environment;
    environment.device = vk.GetContext()->device;
    environment.provider = vk.GetDescriptorSetProvider();
    GpuProgramVK* program = CreateGpuProgramVK(description, environment);
    // Creation can also hand back a placeholder, so a non-null pointer alone doesn't show that the
    // shaders were accepted.
    ASSERT_TRUE(program != nullptr && !program->IsPlaceholder());
    GpuProgramParameters parameters;
    GfxBlendState opaque = {};
    opaque.renderTarget[0] = GfxBlendTargetDesc{0xF, 1, 0, 1, 0, 0, 0, 0};
    device->SetBlendState(device->CreateBlendState(opaque));
    device->SetForceCullMode(0);
    EXPECT_FALSE(device->HasRandomWriteTargets());
    device->SetRandomWriteTargetTexture(1, writtenTexture);
    EXPECT_TRUE(device->HasRandomWriteTargets());
    SetColorTarget(*device, drawnInto);
    GpuProgramBindings bindings;
    // The same program goes into both slots because its blob holds the vertex and the fragment
    // stage; the parameters are given once, at index 1.
    bindings.programs[1] = program;
    bindings.programs[2] = program;
    bindings.parameters[1] = &parameters;
    vk.SetShadersThreadable(bindings);
    // Three vertices and no vertex buffer. Indices 0, 1 and 2 give corners (0, 0), (2, 0) and (0,
    // 2), so positions (-1, -1), (3, -1) and (-1, 3): one triangle that covers the whole viewport
    // and runs a fragment for each of its 64 pixels.
    device->DrawNullGeometry(0, 3, 1);
    // Unbinds the texture before ReadSurface makes it the colour target, so that it isn't bound in
    // both roles.
    device->ClearRandomWriteTargets();
    EXPECT_FALSE(device->HasRandomWriteTargets());
    EXPECT_EQ(Uniform(51, 102, 153, 255), ReadSurface(*device, written)) << "written by a draw";
    device->PresentFrame();

    // Empty bindings take the program away from the device before it is deleted; otherwise the
    // device would keep bindings to a freed object.
    vk.SetShadersThreadable(GpuProgramBindings());
    QuarnDelete(program, kMemGfxDevice);
    device->DestroyComputeProgram(writer);
    BackToTheBackBuffer(*device);
    device->PresentFrame();
    device->DestroyRenderSurface(written);
    device->DestroyRenderSurface(drawnInto);
    lavapipe.Finish();
}
// A random-write texture a dispatch left in the general layout, then cleared as a
// colour target: its pass takes it from the dispatch's and the transfers' stages and
// hands it back for any stage the general layout's accesses name, without a report
// from the validation layer, and the clear lands.
TEST(GfxDeviceVKOnLavapipe, ARandomWriteTextureClearedAsATargetAfterADispatchValidates)
{
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    std::string log;
    // Writes white everywhere, so if the later clear were lost the readback would give 255 and not
    // the clear's 51, 102, 153.
    const std::vector<uint32_t> compute = CompileGLSL(
        "#version 450\n"
        "layout(local_size_x = 1) in;\n"
        "layout(set = 0, binding = 0, rgba8) uniform writeonly image2D target;\n"
        "void main() { imageStore(target, ivec2(gl_GlobalInvocationID.xy), vec4(1.0)); }\n",
        "comp", log);
    ASSERT_FALSE(compute.empty()) << log;
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    const TextureID writtenTexture = device->CreateTextureID();
    RenderSurfaceBase* written =
        device->CreateRenderColorSurface(writtenTexture, kSize, kSize, 1, 1, kTexDim2D, 0, kSurfaceCreateRandomWrite);
    ASSERT_NE(nullptr, written);
    ComputeProgram* writer = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(compute.data()), 4 * compute.size());
    ASSERT_NE(nullptr, writer);
    const ComputeBufferID noBuffer = ComputeBufferID(0);
    const uint32_t imageWord = 0x80000000u;
    ComputeResourceBindings resources;
    resources.outputCount = 1;
    resources.outputBuffers = &noBuffer;
    resources.outputTextures = &writtenTexture;
    resources.outputBindPoints = &imageWord;
    device->UpdateComputeResources(resources);
    device->DispatchComputeProgram(writer, kSize, kSize, 1);

    // Follows the dispatch with no PresentFrame between them, so the change from storage image to
    // colour target happens within one frame, where the barrier between the two is needed.
    SetColorTarget(*device, written);
    ColorRGBAf clear;
    clear.r = 0.2f;
    clear.g = 0.4f;
    clear.b = 0.6f;
    clear.a = 1.0f;
    device->Clear(kGfxClearColor, clear, 1.0f, 0);
    EXPECT_EQ(Uniform(51, 102, 153, 255), ReadSurface(*device, written));
    device->DestroyComputeProgram(writer);
    BackToTheBackBuffer(*device);
    device->PresentFrame();
    device->DestroyRenderSurface(written);
    lavapipe.Finish();
}

// What the grab pass's jobs share: the grabbed surfaces and the program job 0 draws with.
struct GrabJobs
{
    // The jobs only read this struct, and each uses the surface at its own index, so they need no
    // lock. It lives on the test's stack and must stay there until SyncPendingJobs has returned.
    RenderSurfaceBase* grabbed[2] = {};
    GpuProgramVK* program = nullptr;
    GpuProgramParameters* parameters = nullptr;
};

// Job 0 grabs the lower left 8 x 8 of the 16 x 16 target from (4, 4), then draws the
// target over in yellow; job 1, after it in the batch's order, grabs the lower left 8 x 8.
void GrabJob(void* record, void* userData)
{
    const GrabJobs& jobs = *static_cast<GrabJobs*>(userData);
    // The record isn't an address but the job's index stored in the pointer, so job 0 gets a null
    // pointer and nothing may dereference it.
    const int index = int(reinterpret_cast<intptr_t>(record));
    // The cast is unchecked: the function may run only where GetGfxDevice() gives a
    // GfxDeviceVKJobs, as it must inside a batch started by ExecuteAsync.
    GfxDeviceVKJobs& device = *static_cast<GfxDeviceVKJobs*>(GetGfxDevice());
    // Recorded before the draw below, so grab 0 must show the target without the yellow. Job 1
    // records nothing but its grab, so what it sees depends only on the order of the batch.
    device.GrabIntoRenderTexture(jobs.grabbed[index], index == 0 ? 4 : 0, index == 0 ? 4 : 0, kSize, kSize);
    if (index != 0)
        return;
    GpuProgramBindings bindings;
    bindings.programs[1] = jobs.program;
    bindings.programs[2] = jobs.program;
    bindings.parameters[1] = jobs.parameters;
    device.SetShadersThreadable(bindings);
    // Uses the viewport the test set before starting the batch, the full 16 x 16, so the triangle
    // covers the whole target.
    device.DrawNullGeometry(0, 3, 1);
}

// A grab pass drawn with graphics jobs: each job grabs the target of the pass it
// continues as the batch's order has it (after the draws and clears recorded before
// the grab, before those after it), and what a job draws after its grab lands in the
// target; the layer reports nothing.
TEST(GfxDeviceVKOnLavapipe, GraphicsJobsGrabTheTargetInTheBatchsOrder)
{
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    std::string log;
    const std::vector<uint32_t> vertex = CompileGLSL(kTriangleOverTheTarget, "vert", log);
    ASSERT_FALSE(vertex.empty()) << log;
    const std::vector<uint32_t> fragment = CompileGLSL(
        "#version 450\n"
        "layout(location = 0) out vec4 fragColor;\n"
        "void main() { fragColor = vec4(1.0, 1.0, 0.0, 1.0); }\n",
        "frag", log);
    ASSERT_FALSE(fragment.empty()) << log;
    // Declared before the device's block, so it is destroyed after the device that runs jobs on
    // it.
    const TestJobSystem jobSystem;
    // Threading mode and processor count query are settings outside the device. The mode is kept
    // here to be put back at the end, so that later tests run as before.
    const GfxThreadingMode mode = GetGfxThreadingMode();
    SetGfxThreadingMode(kGfxThreadingNativeJobs);
    // A fixed count of 2 in place of the machine's own, so that the check for idle jobs devices
    // below doesn't depend on where the test runs.
    SetVKProcessorCountQuery([] { return 2; });
    {
        // The inner block ends the device's life before the threading mode and the processor query
        // are changed back.
        LavapipeScope lavapipe;
        GfxDevice* device = lavapipe.CreateDevice(true);
        ASSERT_NE(nullptr, device);
        GfxDeviceVK& vk = lavapipe.Device();
        SetGfxDevice(device);
        ASSERT_LT(0u, vk.GetIdleJobsDeviceCount());
        RenderSurfaceBase* target = device->CreateRenderColorSurface(device->CreateTextureID(), 2 * kSize, 2 * kSize, 1, 1, kTexDim2D, 0, 0);
        GrabJobs jobs;
        for (RenderSurfaceBase*& grabbed : jobs.grabbed)
        {
            grabbed = device->CreateRenderColorSurface(device->CreateTextureID(), kSize, kSize, 1, 1, kTexDim2D, 0, 0);
            ASSERT_NE(nullptr, grabbed);
            // Black appears in neither expected grab, so a grab that never ran can't pass.
            ClearTo(*device, grabbed, 0.0f, 0.0f, 0.0f, 1.0f);
        }
        ASSERT_NE(nullptr, target);
        const std::vector<uint8_t> blob = VertexFragmentBlob(vertex, fragment);
        VKProgramDescription description;
        description.blob = blob.data();
        description.blobSize = blob.size();
        VKProgramEnvironment environment;
        environment.device = vk.GetContext()->device;
        environment.provider = vk.GetDescriptorSetProvider();
        jobs.program = CreateGpuProgramVK(description, environment);
        ASSERT_TRUE(jobs.program != nullptr && !jobs.program->IsPlaceholder());
        GpuProgramParameters parameters;
        jobs.parameters = &parameters;
        GfxBlendState opaque = {};
        opaque.renderTarget[0] = GfxBlendTargetDesc{0xF, 1, 0, 1, 0, 0, 0, 0};
        device->SetBlendState(device->CreateBlendState(opaque));
        device->SetForceCullMode(0);

        // Green with a blue lower left quarter; the jobs continue the open pass.
        RenderTargetSetup setup;
        setup.color[0] = target;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, 2 * kSize, 2 * kSize});
        device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
        // The smaller viewport limits the next clear to the lower left 8 x 8, giving the target
        // two colours with an edge at 8 that the first grab straddles.
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
        // Back to the full target, because the job's draw uses it: the check of pixel (15, 0)
        // below fails if only a quarter is drawn.
        device->SetViewport(RectInt{0, 0, 2 * kSize, 2 * kSize});
        void* records[2] = {reinterpret_cast<void*>(intptr_t(0)), reinterpret_cast<void*>(intptr_t(1))};
        device->ExecuteAsync(2, GrabJob, records, &jobs, JobWaitHandle());
        // After the batch: the upper right quarter red.
        device->SetViewport(RectInt{kSize, kSize, kSize, kSize});
        // Recorded without waiting for the jobs, so only the batch's order puts it after their
        // work. The first grab covers columns and rows 4 to 11 and so overlaps this quarter: red
        // in it would mean that the clear came too early.
        device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        // Waits for the batch before the results are read, and before jobs, parameters and
        // records, which the jobs reach by pointer, can go out of scope.
        device->SyncPendingJobs();

        // Texel (x, y) of the grab is target pixel (x + 4, y + 4). The blue quarter ends at 8, so
        // blue is left where x and y are both below 4, 16 texels, and the other 48 are green.
        Pixels firstGrab = Uniform(0, 0, 255, 255);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (x >= 4 || y >= 4)
                    memcpy(&firstGrab[size_t(y * kSize + x) * 4], Uniform(0, 255, 0, 255).data(), 4);
        EXPECT_EQ(firstGrab, ReadSurface(*device, jobs.grabbed[0])) << "before the job's draw";
        EXPECT_EQ(Uniform(255, 255, 0, 255), ReadSurface(*device, jobs.grabbed[1])) << "after the first job's draw";
        // The helper's 8 x 8 viewport doesn't matter here, as the readback is given its own
        // rectangle of 16 x 16.
        SetColorTarget(*device, target);
        Pixels drawn(4 * kSize * kSize * 4, 0x5A);
        ImageReference image(2 * kSize, 2 * kSize, 2 * kSize * 4, TextureFormat(4), drawn.data());
        ASSERT_TRUE(device->ReadbackImage(image.AsPixelBuffer(), 0, 0, 2 * kSize, 2 * kSize, 0, 0));
        // Copies the four bytes of one pixel out of the 16 wide image, so that a mismatch prints
        // the whole colour.
        const auto pixel = [&](int x, int y) { return Pixels(&drawn[size_t(y * 2 * kSize + x) * 4], &drawn[size_t(y * 2 * kSize + x) * 4] + 4); };
        // The corners stand for three quarters: (0, 0) was blue and (15, 0) green before the job's
        // yellow went over both, and (15, 15) was yellow until the clear after the batch made it
        // red.
        EXPECT_EQ((Pixels{255, 255, 0, 255}), pixel(0, 0)) << "drawn by the job";
        EXPECT_EQ((Pixels{255, 255, 0, 255}), pixel(2 * kSize - 1, 0));
        EXPECT_EQ((Pixels{255, 0, 0, 255}), pixel(2 * kSize - 1, 2 * kSize - 1)) << "cleared after the batch";

        BackToTheBackBuffer(*device);
        device->PresentFrame();
        // As in the random-write test, the program is unbound before it is deleted.
        vk.SetShadersThreadable(GpuProgramBindings());
        QuarnDelete(jobs.program, kMemGfxDevice);
        device->DestroyRenderSurface(target);
        for (RenderSurfaceBase* grabbed : jobs.grabbed)
            device->DestroyRenderSurface(grabbed);
        // The global pointer is reset while the device still exists, so that GetGfxDevice()
        // doesn't return a destroyed device once the scope ends.
        SetGfxDevice(nullptr);
        lavapipe.Finish();
    }
    SetVKProcessorCountQuery(nullptr);
    SetGfxThreadingMode(mode);
}
} // namespace
