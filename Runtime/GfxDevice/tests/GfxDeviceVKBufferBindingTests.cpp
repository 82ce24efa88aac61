/*
 * Runs small GLSL programs on a Vulkan device and checks, from pixels or buffer contents read
 * back, that buffers, textures and render targets reach draws and dispatches with the contents
 * they were last given. Each test compiles its shaders before it opens a LavapipeScope, and skips
 * when no compiler is installed. Draws get their resources through a program's parameter stream or
 * a property sheet, dispatches through ComputeResourceBindings, and the bind words used there have
 * to agree with the set and binding numbers in the GLSL strings. What a test deletes goes before
 * the scope's Finish call, which comes last.
 */
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/tests/GlslTestPrograms.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/smolv/Smolv.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/ImageReference.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// A triangle over the whole target, from the vertex index alone.
const char* const kCoverVertex =
    "#version 450\n"
    "void main() {\n"
    "    vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);\n"
    "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";
// The first colour of the buffer at set 0 binding 0.
const char* const kBufferColorFragment =
    "#version 450\n"
    "layout(std430, set = 0, binding = 0) readonly buffer Colors { vec4 colors[]; };\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main() { fragColor = colors[0]; }\n";
// Writes a colour of its own into the first element of the same buffer.
const char* const kWriteColorCompute =
    "#version 450\n"
    "layout(local_size_x = 1) in;\n"
    "layout(std430, set = 0, binding = 0) buffer Colors { vec4 colors[]; };\n"
    "void main() { colors[0] = vec4(0.8, 0.6, 0.4, 1.0); }\n";

// A program's buffer parameter reaches its draws on the Vulkan device (lavapipe, the
// validation layer on): through the buffer records of the program's own parameter
// stream, through a property sheet's, and after a dispatch wrote the buffer as a
// random-write target (the draw's read waits for that write).
TEST(GfxDeviceVKOnLavapipe, ComputeBuffersOfTheParameterStreamReachTheDraw)
{
    // The check comes before any device is made, so a machine without the compiler reports a skip
    // and not a failure.
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    constexpr int32_t kSize = 16;
    // The fragment stage's storage buffer at set 0 binding 0.
    constexpr uint32_t kFragmentBufferWord = 1u << 27;
    std::string log;
    const std::vector<uint32_t> vertex = CompileGLSL(kCoverVertex, "vert", log);
    ASSERT_FALSE(vertex.empty()) << log;
    const std::vector<uint32_t> fragment = CompileGLSL(kBufferColorFragment, "frag", log);
    ASSERT_FALSE(fragment.empty()) << log;
    const std::vector<uint32_t> compute = CompileGLSL(kWriteColorCompute, "comp", log);
    ASSERT_FALSE(compute.empty()) << log;

    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();

    // The description takes only a pointer and a size, so blob has to stay alive until the program
    // has been created from it.
    const std::vector<uint8_t> blob = VertexFragmentBlob(vertex, fragment);
    VKProgramDescription description;
    description.blob = blob.data();
    description.blobSize = blob.size();
    description.buffers.push_back({kFragmentBufferWord});
    VKProgramEnvironment environment;
    environment.device = vk.GetContext()->device;
    environment.provider = vk.GetDescriptorSetProvider();
    GpuProgramVK* program = CreateGpuProgramVK(description, environment);
    // A program that is not null can still be a placeholder, so both are ruled out before anything
    // is drawn with it.
    ASSERT_TRUE(program != nullptr && !program->IsPlaceholder());
    const int32_t colorsName = FastPropertyName("_Colors").index;
    GpuProgramParameters parameters;
    // This record ties the property name _Colors to the bind word that the description lists. The
    // name is what lets a property sheet replace the buffer the stream gives for the same binding,
    // as the second case does.
    parameters.bufferParams.push_back(GpuBufferParameter{colorsName, int32_t(kFragmentBufferWord), -1, -1});
    // The compiler hands back 32-bit words while the device wants a size in bytes, hence the
    // factor of four.
    ComputeProgram* writer = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(compute.data()), 4 * compute.size());
    ASSERT_NE(nullptr, writer);

    // Each buffer holds exactly one vec4, 16 bytes, filled from the four floats passed in. The
    // shaders touch element 0 only, so that is enough.
    const auto makeBuffer = [&](const float (&color)[4]) {
        GfxBufferDesc desc;
        desc.size = 16;
        desc.stride = 16;
        desc.target = BufferVK::kTargetCompute;
        return device->CreateBuffer(desc, color);
    };
    // The three starting colours differ, so the drawn pixel tells which buffer the shader read. In
    // bytes this one is 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153.
    const float streamColor[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float sheetColor[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GfxBuffer* streamBuffer = makeBuffer(streamColor);
    GfxBuffer* sheetBuffer = makeBuffer(sheetColor);
    GfxBuffer* writtenBuffer = makeBuffer(zero);
    ASSERT_TRUE(streamBuffer != nullptr && sheetBuffer != nullptr && writtenBuffer != nullptr);
    // The parameter stream, the property sheet and the compute bindings name a buffer by this id
    // and not by its pointer.
    const auto idOf = [](const GfxBuffer* buffer) { return ComputeBufferID(buffer->GetDesc().computeBufferID); };

    const TextureID texture = device->CreateTextureID();
    RenderSurfaceBase* target = device->CreateRenderColorSurface(texture, kSize, kSize, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, target);
    // The pixels are compared exactly below, so the fragment's colour has to land in the target
    // without being mixed with what was there.
    GfxBlendState opaque = {};
    opaque.renderTarget[0] = GfxBlendTargetDesc{0xF, 1, 0, 1, 0, 0, 0, 0};
    device->SetBlendState(device->CreateBlendState(opaque));
    device->SetForceCullMode(0);

    // The third case draws from a buffer that starts as zeros, so its expected bytes can come only
    // from the dispatch: 0.8 * 255 = 204, 0.6 * 255 = 153 and 0.4 * 255 = 102. A draw that read
    // too early would give black.
    const struct
    {
        const char* name;
        // The buffer of the program's stream; a sheet's after binding (null: none); a
        // dispatch writes the stream's buffer first.
        GfxBuffer* stream;
        GfxBuffer* sheet;
        bool dispatched;
        std::vector<uint8_t> drawn;
    } cases[] = {
        {"the program's stream", streamBuffer, nullptr, false, {51, 102, 153, 255}},
        {"a sheet's buffer", streamBuffer, sheetBuffer, false, {255, 0, 0, 255}},
        {"written by a dispatch", writtenBuffer, nullptr, true, {204, 153, 102, 255}},
    };
    for (const auto& c : cases)
    {
        if (c.dispatched)
        {
            // The output arrays run in parallel, one entry for each output: the buffer's id, a
            // zero texture id because this output is a buffer, and the bind word. Word 0 is set 0
            // binding 0, as the kernel declares. The bindings hold pointers to these locals, which
            // therefore live until the dispatch has been issued.
            const ComputeBufferID written = idOf(c.stream);
            const uint32_t word = 0;
            const TextureID noTexture = 0;
            ComputeResourceBindings resources;
            resources.outputCount = 1;
            resources.outputBuffers = &written;
            resources.outputTextures = &noTexture;
            resources.outputBindPoints = &word;
            device->UpdateComputeResources(resources);
            // Vulkan allows no dispatch inside a render pass, so the write is issued before the
            // draw's targets are set and cleared.
            device->DispatchComputeProgram(writer, 1, 1, 1);
        }
        RenderTargetSetup setup;
        setup.color[0] = target;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        // No case expects black, so a draw that never reaches the target cannot pass.
        device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        // The stream is a sequence of sections: values, textures, buffers, samplers. Sections with
        // nothing in them are still written, with a count of zero or just their end, because what
        // follows is found by its place in the sequence.
        dynamic_array<uint8_t> stream(kMemTempAlloc);
        GpuParameterStreamWriter values(stream);
        values.EndValues();
        values.Textures(0, nullptr);
        values.Buffer(0, int32_t(idOf(c.stream)));
        values.EndBuffers();
        values.Samplers(0);
        GpuProgramBindings bindings;
        // One program holds both the vertex and the fragment stage, so it fills both slots, while
        // its parameters and stream are given once, in slot 1.
        bindings.programs[1] = program;
        bindings.programs[2] = program;
        bindings.parameters[1] = &parameters;
        // The pointer is taken only after the last write, since an array that grows may move its
        // data.
        bindings.streams[1] = stream.data();
        vk.SetShadersThreadable(bindings);
        if (c.sheet != nullptr)
        {
            // The sheet is applied after the program is bound, and the stream still names
            // streamBuffer. Red pixels therefore show that the sheet's buffer replaced the
            // stream's, not that the stream was empty.
            ShaderPropertySheet sheet(kMemTempAlloc);
            sheet.SetBuffer(colorsName, uint32_t(idOf(c.sheet)));
            device->SetShaderProperties(sheet.GetDeviceValues());
        }
        // No vertex data is bound. Vertex indices 0, 1 and 2 give the corners (0,0), (2,0) and
        // (0,2), which become (-1,-1), (3,-1) and (-1,3) in clip space, so this one triangle
        // covers the whole target.
        device->DrawNullGeometry(0, 3, 1);
        // The filler byte 0x5A is 90, which no case expects in any channel, so a readback that
        // leaves the image untouched fails.
        std::vector<uint8_t> image(kSize * kSize * 4, 0x5A);
        ImageReference destination(kSize, kSize, kSize * 4, TextureFormat(4), image.data());
        ASSERT_TRUE(device->ReadbackImage(destination.AsPixelBuffer(), 0, 0, kSize, kSize, 0, 0)) << c.name;
        // The first, a middle and the last pixel are checked. With a size of 16 the middle index
        // is 128 + 8 = 136, which is row 8, column 8.
        for (const int32_t at : {0, kSize * kSize / 2 + kSize / 2, kSize * kSize - 1})
            EXPECT_EQ(c.drawn, std::vector<uint8_t>(image.begin() + 4 * at, image.begin() + 4 * at + 4)) << c.name << ", pixel " << at;
        device->PresentFrame();
    }

    // Binding an empty set takes the program off the device before it is deleted, so the device is
    // not left with a pointer to it.
    vk.SetShadersThreadable(GpuProgramBindings());
    QuarnDelete(program, kMemGfxDevice);
    device->DestroyComputeProgram(writer);
    // The target is still the current render target here. The back buffer takes its place and the
    // frame is presented before the surface and its texture are destroyed.
    RenderTargetSetup back;
    back.color[0] = device->GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = device->GetBackBufferDepthSurface();
    device->SetRenderTargets(back);
    device->PresentFrame();
    device->DestroyRenderSurface(target);
    device->DeleteTexture(texture);
    for (GfxBuffer* buffer : {streamBuffer, sheetBuffer, writtenBuffer})
        device->DeleteBuffer(buffer);
    lavapipe.Finish();
}

// Reads its texture at the centre into the first element of the buffer.
const char* const kSampleTextureCompute =
    "#version 450\n"
    "layout(local_size_x = 1) in;\n"
    "layout(std430, set = 0, binding = 0) buffer Colors { vec4 colors[]; };\n"
    "layout(set = 0, binding = 2) uniform sampler2D tex;\n"
    "void main() { colors[0] = textureLod(tex, vec2(0.5), 0.0); }\n";

// A dispatch whose texture has no image (an id the device never made, as a texture
// whose upload failed) reads opaque black, what an unbound unit of GL reads, through
// the device's default image: the binding is never left unwritten (lavapipe, the
// validation layer on).
TEST(GfxDeviceVKOnLavapipe, AComputeTextureWithoutAnImageReadsOpaqueBlack)
{
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    std::string log;
    const std::vector<uint32_t> compute = CompileGLSL(kSampleTextureCompute, "comp", log);
    ASSERT_FALSE(compute.empty()) << log;
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    ComputeProgram* reader = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(compute.data()), 4 * compute.size());
    ASSERT_NE(nullptr, reader);
    GfxBufferDesc desc;
    desc.size = 16;
    desc.stride = 16;
    desc.target = BufferVK::kTargetCompute;
    // Every channel of the marker differs from the expected 0, 0, 0, 1, so a dispatch that wrote
    // nothing fails on all four checks.
    const float marker[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    GfxBuffer* buffer = device->CreateBuffer(desc, marker);
    ASSERT_NE(nullptr, buffer);
    const ComputeBufferID written = ComputeBufferID(buffer->GetDesc().computeBufferID);
    const uint32_t bufferWord = 0;
    const TextureID noTexture = 0;
    const TextureID neverMade = device->CreateTextureID();
    const int32_t dimension = kTexDim2D;
    // This matches binding 2 of the sampler in the kernel. The texture goes in through the texture
    // arrays, while the buffer the kernel writes goes in through the output arrays.
    const int32_t textureBinding = 2;
    ComputeResourceBindings resources;
    resources.textureCount = 1;
    resources.textures = &neverMade;
    resources.textureDimensions = &dimension;
    resources.textureBindPoints = &textureBinding;
    resources.outputCount = 1;
    resources.outputBuffers = &written;
    resources.outputTextures = &noTexture;
    resources.outputBindPoints = &bufferWord;
    device->UpdateComputeResources(resources);
    device->DispatchComputeProgram(reader, 1, 1, 1);
    // The starting values lie outside what the test accepts, so a read that returns no data is not
    // mistaken for black.
    float read[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    device->GetComputeBufferData(written, read, sizeof(read), 0);
    // Zero and one are exact both as texel values and as floats, so no tolerance is needed.
    EXPECT_EQ(0.0f, read[0]);
    EXPECT_EQ(0.0f, read[1]);
    EXPECT_EQ(0.0f, read[2]);
    EXPECT_EQ(1.0f, read[3]);
    device->DestroyComputeProgram(reader);
    device->DeleteBuffer(buffer);
    device->PresentFrame();
    lavapipe.Finish();
}
// A dispatch samples the depth texture a render texture's pass cleared: it reads the
// stored (reversed) depth, and the barrier that makes the texture readable for the
// compute stage passes validation (lavapipe, the validation layer on).
TEST(GfxDeviceVKOnLavapipe, AComputeKernelReadsTheDepthAPassStored)
{
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    std::string log;
    const std::vector<uint32_t> compute = CompileGLSL(kSampleTextureCompute, "comp", log);
    ASSERT_FALSE(compute.empty()) << log;
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    ComputeProgram* reader = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(compute.data()), 4 * compute.size());
    ASSERT_NE(nullptr, reader);
    const TextureID depthTexture = device->CreateTextureID();
    RenderSurfaceBase* color = vk.CreateRenderColorSurface(device->CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 0, 0);
    RenderSurfaceBase* depth = vk.CreateRenderDepthSurface(depthTexture, 8, 8, 1, 1, kTexDim2D, 2, 0);
    ASSERT_TRUE(color != nullptr && depth != nullptr);
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.colorCount = 1;
    setup.depth = depth;
    vk.SetRenderTargets(setup);
    vk.SetViewport(RectInt{0, 0, 8, 8});
    // Nothing is drawn: the clear alone gives the texture its contents. The device stores depth
    // reversed, so clearing to 0.25 leaves 1 - 0.25 = 0.75 in the texture.
    vk.Clear(kGfxClearColor | kGfxClearDepth, ColorRGBAf{}, 0.25f, 0);
    // Going back to the back buffer takes the depth surface off the render targets before the
    // dispatch samples it. A texture should not be written as an attachment and sampled at the
    // same time.
    RenderTargetSetup back;
    back.color[0] = vk.GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = vk.GetBackBufferDepthSurface();
    vk.SetRenderTargets(back);

    GfxBufferDesc desc;
    desc.size = 16;
    desc.stride = 16;
    desc.target = BufferVK::kTargetCompute;
    // A marker of -1 lies outside the range of depth, so it cannot pass for a stored value if the
    // kernel does not run.
    const float marker[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    GfxBuffer* buffer = device->CreateBuffer(desc, marker);
    ASSERT_NE(nullptr, buffer);
    const ComputeBufferID written = ComputeBufferID(buffer->GetDesc().computeBufferID);
    const uint32_t bufferWord = 0;
    const TextureID noTexture = 0;
    const int32_t dimension = kTexDim2D;
    const int32_t textureBinding = 2;
    ComputeResourceBindings resources;
    resources.textureCount = 1;
    resources.textures = &depthTexture;
    resources.textureDimensions = &dimension;
    resources.textureBindPoints = &textureBinding;
    resources.outputCount = 1;
    resources.outputBuffers = &written;
    resources.outputTextures = &noTexture;
    resources.outputBindPoints = &bufferWord;
    device->UpdateComputeResources(resources);
    device->DispatchComputeProgram(reader, 1, 1, 1);
    float read[4] = {};
    device->GetComputeBufferData(written, read, sizeof(read), 0);
    // Only the first channel is compared, as that is where a sampled depth arrives. The small
    // tolerance leaves room for rounding in the depth format, yet 0.25, the value before reversal,
    // is far outside it.
    EXPECT_NEAR(0.75f, read[0], 1e-4f);

    device->DestroyComputeProgram(reader);
    device->DeleteBuffer(buffer);
    device->PresentFrame();
    device->DestroyRenderSurface(color);
    device->DestroyRenderSurface(depth);
    lavapipe.Finish();
}

// Fills a random-write texture with one colour.
const char* const kFillImageCompute =
    "#version 450\n"
    "layout(local_size_x = 1) in;\n"
    "layout(set = 0, binding = 1, rgba8) uniform writeonly image2D target;\n"
    "void main() { imageStore(target, ivec2(gl_GlobalInvocationID.xy), vec4(0.2, 0.4, 0.6, 1.0)); }\n";

// A dispatch samples a colour render texture: it reads what the pass before it cleared,
// or what a dispatch before it wrote as a storage image, and the barrier that makes the
// texture readable for the compute stage passes validation (lavapipe, the validation
// layer on).
TEST(GfxDeviceVKOnLavapipe, AComputeKernelReadsTheColourARenderTextureWasLastGiven)
{
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    std::string log;
    const std::vector<uint32_t> compute = CompileGLSL(kSampleTextureCompute, "comp", log);
    ASSERT_FALSE(compute.empty()) << log;
    const std::vector<uint32_t> fill = CompileGLSL(kFillImageCompute, "comp", log);
    ASSERT_FALSE(fill.empty()) << log;
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    ComputeProgram* reader = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(compute.data()), 4 * compute.size());
    ComputeProgram* filler = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(fill.data()), 4 * fill.size());
    ASSERT_TRUE(reader != nullptr && filler != nullptr);
    GfxBufferDesc desc;
    desc.size = 16;
    desc.stride = 16;
    desc.target = BufferVK::kTargetCompute;
    const float marker[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    GfxBuffer* buffer = device->CreateBuffer(desc, marker);
    ASSERT_NE(nullptr, buffer);
    const ComputeBufferID written = ComputeBufferID(buffer->GetDesc().computeBufferID);

    // The expected colour does double duty: the first case also clears with it, while in the
    // second it has to equal the constant that the filling kernel stores. A change to that
    // kernel's colour needs the same change here.
    const struct
    {
        const char* name;
        bool drawnInAPass;
        float expected[4];
    } cases[] = {
        {"cleared by a pass", true, {0.25f, 0.5f, 0.75f, 1.0f}},
        {"written by a dispatch", false, {0.2f, 0.4f, 0.6f, 1.0f}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        const TextureID colorTexture = device->CreateTextureID();
        // The random-write flag is needed for the dispatch that stores into the texture. The
        // cleared case uses it too, so both read a surface created in the same way.
        RenderSurfaceBase* color = vk.CreateRenderColorSurface(colorTexture, 8, 8, 1, 1, kTexDim2D, 0, kSurfaceCreateRandomWrite);
        ASSERT_NE(nullptr, color);
        if (test.drawnInAPass)
        {
            RenderTargetSetup setup;
            setup.color[0] = color;
            setup.colorCount = 1;
            vk.SetRenderTargets(setup);
            vk.SetViewport(RectInt{0, 0, 8, 8});
            vk.Clear(kGfxClearColor, ColorRGBAf{test.expected[0], test.expected[1], test.expected[2], test.expected[3]}, 1.0f, 0);
            // The pass on the render texture has to be left before the dispatch below samples it.
            RenderTargetSetup back;
            back.color[0] = vk.GetBackBufferColorSurface();
            back.colorCount = 1;
            back.depth = vk.GetBackBufferDepthSurface();
            vk.SetRenderTargets(back);
        }
        else
        {
            // This mirrors the buffer outputs: the texture id is set and the buffer id is zero,
            // since the output is an image.
            const ComputeBufferID noBuffer = ComputeBufferID(0);
            // The low bits carry binding 1, as the filling kernel declares it. The top bit is set
            // here, where the output is a texture, and clear in the words used for buffers.
            const uint32_t imageWord = 0x80000001u;
            ComputeResourceBindings writes;
            writes.outputCount = 1;
            writes.outputBuffers = &noBuffer;
            writes.outputTextures = &colorTexture;
            writes.outputBindPoints = &imageWord;
            device->UpdateComputeResources(writes);
            // The kernel's local size is 1, so 8 x 8 groups make 64 invocations, one for each
            // texel of the 8 x 8 texture.
            device->DispatchComputeProgram(filler, 8, 8, 1);
        }
        const uint32_t bufferWord = 0;
        const TextureID noTexture = 0;
        const int32_t dimension = kTexDim2D;
        const int32_t textureBinding = 2;
        // A fresh set of bindings is given for the reading kernel, with the texture as an input
        // and the shared buffer as the only output.
        ComputeResourceBindings reads;
        reads.textureCount = 1;
        reads.textures = &colorTexture;
        reads.textureDimensions = &dimension;
        reads.textureBindPoints = &textureBinding;
        reads.outputCount = 1;
        reads.outputBuffers = &written;
        reads.outputTextures = &noTexture;
        reads.outputBindPoints = &bufferWord;
        device->UpdateComputeResources(reads);
        device->DispatchComputeProgram(reader, 1, 1, 1);
        float read[4] = {};
        device->GetComputeBufferData(written, read, sizeof(read), 0);
        // The texture holds 8 bits a channel, so one step of 1/255 is allowed. For example 0.25 *
        // 255 = 63.75 is stored as 64, which reads back as about 0.251. The buffer keeps the first
        // case's result when the second starts, but the colours differ by at least 0.05 in red,
        // green and blue, so a stale result still fails.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(test.expected[channel], read[channel], 1.0f / 255.0f) << "channel " << channel;
        // The frame that used the surface is presented before the surface is destroyed.
        device->PresentFrame();
        device->DestroyRenderSurface(color);
    }

    device->DestroyComputeProgram(reader);
    device->DestroyComputeProgram(filler);
    device->DeleteBuffer(buffer);
    lavapipe.Finish();
}

// A dispatch samples a texture straight after its pixels arrive: it reads what was
// uploaded whole, or what a region update wrote into a fresh image while the GPU may
// still read the old one, and the barriers that order the compute stage after the
// copies pass validation (lavapipe, the validation layer on).
TEST(GfxDeviceVKOnLavapipe, AComputeKernelReadsWhatATexturesUploadLastGave)
{
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    std::string log;
    const std::vector<uint32_t> compute = CompileGLSL(kSampleTextureCompute, "comp", log);
    ASSERT_FALSE(compute.empty()) << log;
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    ComputeProgram* reader = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(compute.data()), 4 * compute.size());
    ASSERT_NE(nullptr, reader);
    GfxBufferDesc desc;
    desc.size = 16;
    desc.stride = 16;
    desc.target = BufferVK::kTargetCompute;
    const float marker[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    GfxBuffer* buffer = device->CreateBuffer(desc, marker);
    ASSERT_NE(nullptr, buffer);
    const ComputeBufferID written = ComputeBufferID(buffer->GetDesc().computeBufferID);

    // Two levels of RGBA32 (2 x 2, then 1 x 1), each of one colour.
    const auto levels = [](const uint8_t (&color)[4]) {
        std::vector<uint8_t> pixels;
        // Four texels for the 2 x 2 level and one for the 1 x 1 level make five, or 20 bytes, with
        // the levels one after the other.
        for (int texel = 0; texel < 5; ++texel)
            pixels.insert(pixels.end(), color, color + 4);
        return pixels;
    };
    // The two colours differ in red, green and blue, so a region update that is lost shows as the
    // first colour.
    const uint8_t first[4] = {51, 102, 153, 255};
    const uint8_t second[4] = {204, 153, 102, 255};
    const struct
    {
        const char* name;
        bool regionUpdated;
        const uint8_t* expected;
    } cases[] = {
        {"uploaded whole", false, first},
        {"its first level updated", true, second},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        const TextureID texture = device->CreateTextureID();
        const std::vector<uint8_t> uploaded = levels(first);
        // Both cases start with this full upload of the first colour. In the second case the
        // update follows at once, with no dispatch in between.
        device->UploadTexture2D(texture, kTexDim2D, uploaded.data(), uploaded.size(), 2, 2, 4, 2, 0, 0);
        if (test.regionUpdated)
        {
            const std::vector<uint8_t> updated = levels(second);
            // Only the first 16 bytes are passed, the four texels of the 2 x 2 level. The 1 x 1
            // level keeps the first colour, which does not matter to the result because the kernel
            // samples level 0 explicitly.
            device->UploadTextureSubData2D(texture, updated.data(), 16, 0, 0, 0, 2, 2, 4, 0);
        }
        const uint32_t bufferWord = 0;
        const TextureID noTexture = 0;
        const int32_t dimension = kTexDim2D;
        const int32_t textureBinding = 2;
        ComputeResourceBindings reads;
        reads.textureCount = 1;
        reads.textures = &texture;
        reads.textureDimensions = &dimension;
        reads.textureBindPoints = &textureBinding;
        reads.outputCount = 1;
        reads.outputBuffers = &written;
        reads.outputTextures = &noTexture;
        reads.outputBindPoints = &bufferWord;
        device->UpdateComputeResources(reads);
        device->DispatchComputeProgram(reader, 1, 1, 1);
        float read[4] = {};
        device->GetComputeBufferData(written, read, sizeof(read), 0);
        // The expected bytes are scaled to the 0 to 1 range in which the shader sees them, for
        // example 51 / 255 = 0.2, with one 8-bit step of tolerance.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(test.expected[channel] / 255.0f, read[channel], 1.0f / 255.0f) << "channel " << channel;
        device->PresentFrame();
        device->DeleteTexture(texture);
    }

    device->DestroyComputeProgram(reader);
    device->DeleteBuffer(buffer);
    lavapipe.Finish();
}

// The triangle over the whole target, coloured with what its vertex shader samples at
// the centre of the texture at set 0 binding 2.
const char* const kSampleTextureVertex =
    "#version 450\n"
    "layout(set = 0, binding = 2) uniform sampler2D tex;\n"
    "layout(location = 0) out vec4 sampled;\n"
    "void main() {\n"
    "    vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);\n"
    "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
    "    sampled = textureLod(tex, vec2(0.5), 0.0);\n"
    "}\n";
// The three vertices sample the same point of the texture, so interpolation gives each pixel the
// same colour and any covered pixel shows what the vertex stage read.
const char* const kSampledColorFragment =
    "#version 450\n"
    "layout(location = 0) in vec4 sampled;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main() { fragColor = sampled; }\n";

// A draw whose vertex shader samples a colour or depth render texture after the pass
// that drew it reads what that pass stored, and the barriers between the two passes
// pass validation (lavapipe, the validation layer on).
TEST(GfxDeviceVKOnLavapipe, AVertexShaderReadsWhatTheRenderTexturesPassStored)
{
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    constexpr int32_t kSize = 8;
    // The low bits carry binding 2, as the vertex shader declares it. Bit 26 takes the place of
    // the bit 27 that the first test uses for a resource of the fragment stage.
    constexpr uint32_t kVertexTextureWord = (1u << 26) | 2u;
    std::string log;
    const std::vector<uint32_t> vertex = CompileGLSL(kSampleTextureVertex, "vert", log);
    ASSERT_FALSE(vertex.empty()) << log;
    const std::vector<uint32_t> fragment = CompileGLSL(kSampledColorFragment, "frag", log);
    ASSERT_FALSE(fragment.empty()) << log;

    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    const std::vector<uint8_t> blob = VertexFragmentBlob(vertex, fragment);
    VKProgramDescription description;
    description.blob = blob.data();
    description.blobSize = blob.size();
    // The name, bind word and dimension given here are repeated in the parameter record below, and
    // the three have to agree for the texture to reach its binding.
    description.textures.push_back({"_Sampled", kVertexTextureWord, kTexDim2D});
    VKProgramEnvironment environment;
    environment.device = vk.GetContext()->device;
    environment.provider = vk.GetDescriptorSetProvider();
    GpuProgramVK* program = CreateGpuProgramVK(description, environment);
    ASSERT_TRUE(program != nullptr && !program->IsPlaceholder());
    GpuProgramParameters parameters;
    parameters.textureParams.push_back(GpuTextureParameter{FastPropertyName("_Sampled").index, int32_t(kVertexTextureWord), -1, 0, kTexDim2D});

    // This target is shared by both cases and cleared in each, while the textures being sampled
    // are made anew every time round.
    const TextureID drawnTexture = device->CreateTextureID();
    RenderSurfaceBase* drawn = device->CreateRenderColorSurface(drawnTexture, kSize, kSize, 1, 1, kTexDim2D, 0, 0);
    ASSERT_NE(nullptr, drawn);
    GfxBlendState opaque = {};
    opaque.renderTarget[0] = GfxBlendTargetDesc{0xF, 1, 0, 1, 0, 0, 0, 0};
    device->SetBlendState(device->CreateBlendState(opaque));
    device->SetForceCullMode(0);

    // The colour case expects 0.2 * 255 = 51. In the depth case the clear to 0.25 is stored as
    // 0.75, and 0.75 * 255 = 191.25 is written as 191.
    const struct
    {
        const char* name;
        bool depth;
        // The red channel the draw stores: the colour's, or the stored (reversed) depth.
        uint8_t red;
    } cases[] = {
        {"a colour render texture", false, 51},
        {"a depth texture", true, 191},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        const TextureID colorTexture = device->CreateTextureID();
        const TextureID depthTexture = device->CreateTextureID();
        RenderSurfaceBase* color = device->CreateRenderColorSurface(colorTexture, kSize, kSize, 1, 1, kTexDim2D, 0, 0);
        RenderSurfaceBase* depth = device->CreateRenderDepthSurface(depthTexture, kSize, kSize, 1, 1, kTexDim2D, 2, 0);
        ASSERT_TRUE(color != nullptr && depth != nullptr);
        // Both cases run the same first pass, which clears colour and depth together. They differ
        // only in which of the two textures the draw then samples.
        RenderTargetSetup first;
        first.color[0] = color;
        first.colorCount = 1;
        first.depth = depth;
        device->SetRenderTargets(first);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        device->Clear(kGfxClearColor | kGfxClearDepth, ColorRGBAf{0.2f, 0.4f, 0.6f, 1.0f}, 0.25f, 0);

        // Changing to another target ends the use of the two textures as attachments, which has to
        // happen before the vertex shader samples one of them.
        RenderTargetSetup second;
        second.color[0] = drawn;
        second.colorCount = 1;
        device->SetRenderTargets(second);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
        // The unit is the whole bind word, stage bit included, and not just the binding number 2.
        GfxTextureParam sampled = {};
        sampled.unit = int32_t(kVertexTextureWord);
        sampled.textureID = test.depth ? depthTexture : colorTexture;
        dynamic_array<uint8_t> stream(kMemTempAlloc);
        GpuParameterStreamWriter values(stream);
        values.EndValues();
        // Here the texture section has one entry and the buffer section is closed empty, the
        // reverse of the first test's stream.
        values.Textures(1, &sampled);
        values.EndBuffers();
        values.Samplers(0);
        GpuProgramBindings bindings;
        bindings.programs[1] = program;
        bindings.programs[2] = program;
        bindings.parameters[1] = &parameters;
        bindings.streams[1] = stream.data();
        vk.SetShadersThreadable(bindings);
        device->DrawNullGeometry(0, 3, 1);
        std::vector<uint8_t> image(kSize * kSize * 4, 0x5A);
        ImageReference destination(kSize, kSize, kSize * 4, TextureFormat(4), image.data());
        ASSERT_TRUE(device->ReadbackImage(destination.AsPixelBuffer(), 0, 0, kSize, kSize, 0, 0));
        // With a size of 8 this is 4 * (32 + 4) = 144, the first byte of the pixel at row 4,
        // column 4.
        const size_t centre = 4 * (kSize * kSize / 2 + kSize / 2);
        EXPECT_NEAR(int(test.red), int(image[centre]), 1);
        // Green, blue and alpha are compared for the colour texture only, as the depth texture's
        // value is carried by red alone.
        if (!test.depth)
        {
            EXPECT_NEAR(102, int(image[centre + 1]), 1);
            EXPECT_NEAR(153, int(image[centre + 2]), 1);
            EXPECT_EQ(255, int(image[centre + 3]));
        }
        // The bindings point at a stream that lives only for this iteration, so they are dropped
        // before it goes. It also leaves the program unbound when it is deleted after the loop.
        vk.SetShadersThreadable(GpuProgramBindings());
        device->PresentFrame();
        device->DestroyRenderSurface(color);
        device->DestroyRenderSurface(depth);
    }

    QuarnDelete(program, kMemGfxDevice);
    // The shared target is still bound after the last case, so the back buffer replaces it before
    // it is destroyed.
    RenderTargetSetup back;
    back.color[0] = device->GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = device->GetBackBufferDepthSurface();
    device->SetRenderTargets(back);
    device->PresentFrame();
    device->DestroyRenderSurface(drawn);
    lavapipe.Finish();
}

// Writes a marker into the buffer of set 2; sets 0 and 1 hold nothing.
const char* const kWriteThirdSetCompute =
    "#version 450\n"
    "layout(local_size_x = 1) in;\n"
    "layout(std430, set = 2, binding = 0) buffer Marker { vec4 marker[]; };\n"
    "void main() { marker[0] = vec4(0.5, 0.25, 0.125, 1.0); }\n";

// A kernel whose only resources are in set 2 still gets a pipeline layout of valid
// set layouts (empty ones below the used set) and runs (lavapipe, the validation
// layer on: a null set layout is refused).
TEST(GfxDeviceVKOnLavapipe, AComputeKernelOfAHigherSetOnlyRunsWithEmptyLayoutsBelowIt)
{
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    std::string log;
    const std::vector<uint32_t> compute = CompileGLSL(kWriteThirdSetCompute, "comp", log);
    ASSERT_FALSE(compute.empty()) << log;
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    ComputeProgram* writer = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(compute.data()), 4 * compute.size());
    ASSERT_NE(nullptr, writer);
    GfxBufferDesc desc;
    desc.size = 16;
    desc.stride = 16;
    desc.target = BufferVK::kTargetCompute;
    // The buffer starts as zeros and the array read into starts as -1. A failure thus tells its
    // cause: zeros mean the kernel did not write, -1 means the read gave nothing back.
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GfxBuffer* buffer = device->CreateBuffer(desc, zero);
    ASSERT_NE(nullptr, buffer);
    const ComputeBufferID written = ComputeBufferID(buffer->GetDesc().computeBufferID);
    // The set number sits above the low 16 bits and the binding below, so set 2 binding 0 is 2 <<
    // 16 = 0x20000. The words for set 0 in the other tests are the plain binding number.
    const uint32_t word = 2u << 16;
    const TextureID noTexture = 0;
    ComputeResourceBindings resources;
    resources.outputCount = 1;
    resources.outputBuffers = &written;
    resources.outputTextures = &noTexture;
    resources.outputBindPoints = &word;
    device->UpdateComputeResources(resources);
    device->DispatchComputeProgram(writer, 1, 1, 1);
    float read[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    device->GetComputeBufferData(written, read, sizeof(read), 0);
    // The kernel's constants are sums of powers of two, which a float holds exactly, and they pass
    // through no 8-bit texture on the way, so equality is the right check.
    EXPECT_EQ(0.5f, read[0]);
    EXPECT_EQ(0.25f, read[1]);
    EXPECT_EQ(0.125f, read[2]);
    EXPECT_EQ(1.0f, read[3]);
    device->DestroyComputeProgram(writer);
    device->DeleteBuffer(buffer);
    device->PresentFrame();
    lavapipe.Finish();
}
} // namespace
