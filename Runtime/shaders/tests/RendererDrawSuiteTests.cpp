/*
 * Runs the same rendering cases on a GL device and a Vulkan device and compares the pixels or
 * buffer elements read back with exact expected values. The fixture picks the device by the test
 * parameter and hides the differences in creating programs, binding them and cleaning up. A
 * drawing case makes surfaces with Color or Depth, binds them with Target, clears or draws, and
 * reads back whichever target is bound at that moment. Surfaces, textures and buffers are
 * collected in lists as they are made. A case that used a program or buffers calls ReleaseProgram
 * and then Finish, while the device is still alive; TearDown does not empty those lists.
 */
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/opengles/tests/GLGoldenImages.h"
#include "Runtime/memory/tests/main/TestSourceTree.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/sprites/SpriteRenderData.h"
#include "Runtime/sprites/SpriteRenderNodes.h"
#include "Runtime/textures/ImageReference.h"
#include "tools/quarn-fixture/VulkanPrograms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A render loop that allows dynamic batching hands its batches over with this.
const RenderNodeBatchContext kDynamicBatchingOn{true};

// kGLCore and kVulkan are the suite's parameter values. kGLCore is also handed to
// CreateGfxDeviceGLES as its first argument.
constexpr int32_t kTexDimension2D = 2;
constexpr int32_t kGLCore = 17;
constexpr int32_t kVulkan = 21;

// The device draw cases on both real devices: the GL device on the software GL driver
// and the Vulkan device on lavapipe under the validation layer, without a swap chain.
// Each case draws into render textures only, so both devices run it as written; the
// one program, the triangle's, is made per device from the same source (GLSL for GL,
// the fixture's written stages for Vulkan).
constexpr uint32_t kTriangleFragmentStageBit = 1u << 27;

// Both stages share one text, selected by VERTEX and FRAGMENT. The vertex stage applies no matrix,
// so positions must already be in clip space. The matrix is column-major: its first two numbers
// weigh red, the next two green.
const char* const kTriangleGLSL =
    "#ifdef VERTEX\n"
    "#version 330\n"
    "in vec4 in_POSITION0;\n"
    "void main() { gl_Position = vec4(in_POSITION0.xy, 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "#version 330\n"
    "uniform vec4 _Color;\n"
    "uniform mat2 _ColorScale;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4(_ColorScale * _Color.rg, _Color.ba); }\n"
    "#endif\n";
// Derives from the GL fixture for the sake of the GL runs. Vulkan runs call GfxDeviceTest's SetUp
// and TearDown directly and so step over RealGLTest's. A new override must keep that split, or a
// Vulkan run would go through the GL setup too.
class RendererDrawSuite : public RealGLTest, public ::testing::WithParamInterface<int32_t>
{
protected:
    void SetUp() override
    {
        // A failed ASSERT returns from SetUp at once, but gtest still calls TearDown. TearDown
        // therefore has to cope with a device that was never made.
        if (GetParam() == kGLCore)
        {
            RealGLTest::SetUp();
            m_Device = CreateGfxDeviceGLES(kGLCore, 0);
            ASSERT_NE(nullptr, m_Device);
            SetRealGfxDevice(m_Device);
        }
        else
        {
            GfxDeviceTest::SetUp();
            m_Lavapipe = std::make_unique<LavapipeScope>();
            m_Device = m_Lavapipe->CreateDevice(true);
            ASSERT_NE(nullptr, m_Device);
        }
        SetGfxDevice(m_Device);
    }

    // Undoes SetUp in reverse: the current device pointer is cleared first so that it never names
    // a destroyed device, then the device goes, then the base fixture.
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        if (GetParam() == kGLCore)
        {
            SetRealGfxDevice(nullptr);
            // The suite deletes the GL device itself. The Vulkan device is not deleted by hand;
            // the suite only lets go of the scope it came from.
            if (m_Device != nullptr)
                QuarnDelete(m_Device, kMemGfxDevice);
            RealGLTest::TearDown();
            return;
        }
        m_Lavapipe.reset();
        GfxDeviceTest::TearDown();
    }

    // Makes a colour surface on a fresh texture. The texture is recorded before the surface is
    // created, so Finish deletes it even if the surface comes back null. Callers must check for
    // null, since Target reads the surface's size.
    RenderSurfaceBase* Color(int32_t width, int32_t height, int32_t samples, int32_t format)
    {
        const TextureID texture = m_Device->CreateTextureID();
        m_Textures.push_back(texture);
        RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(texture, width, height, samples, 1, kTexDimension2D, format, 0);
        if (surface != nullptr)
            m_Surfaces.push_back(surface);
        return surface;
    }

    // Passes 0 instead of a texture id, so there is only a surface for Finish to destroy and
    // nothing to add to m_Textures.
    RenderSurfaceBase* Depth(int32_t width, int32_t height, int32_t samples)
    {
        RenderSurfaceBase* surface = m_Device->CreateRenderDepthSurface(0, width, height, samples, 1, kTexDimension2D, 2, 0);
        if (surface != nullptr)
            m_Surfaces.push_back(surface);
        return surface;
    }

    // Binds the surfaces and sets the viewport to cover them, which also replaces a smaller
    // viewport left by an earlier step. At least one argument must be non-null, because the size
    // is read from the colour surface or, without one, from the depth surface.
    void Target(RenderSurfaceBase* color, RenderSurfaceBase* depth = nullptr)
    {
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = color != nullptr ? 1 : 0;
        setup.depth = depth;
        m_Device->SetRenderTargets(setup);
        const RenderSurfaceBase* sized = color != nullptr ? color : depth;
        m_Device->SetViewport(RectInt{0, 0, sized->width, sized->height});
    }

    // The frame's end: the back buffer is the target again and the surfaces go.
    void Finish()
    {
        // The back buffer is bound before anything is destroyed, so no surface goes while it is
        // still the render target. Surfaces go before the textures they were created on.
        RenderTargetSetup back;
        back.color[0] = m_Device->GetBackBufferColorSurface();
        back.colorCount = 1;
        back.depth = m_Device->GetBackBufferDepthSurface();
        m_Device->SetRenderTargets(back);
        m_Device->PresentFrame();
        for (RenderSurfaceBase* surface : m_Surfaces)
            m_Device->DestroyRenderSurface(surface);
        m_Surfaces.clear();
        for (TextureID texture : m_Textures)
            m_Device->DeleteTexture(texture);
        m_Textures.clear();
    }

    // The triangle program: a clip-space position, the fragment colour _Color with its
    // red and green through the 2 x 2 matrix _ColorScale.
    GpuProgram* TriangleProgram()
    {
        if (GetParam() == kGLCore)
        {
            // The source is passed as bytes without its terminating zero, because strlen leaves it
            // out.
            dynamic_array<uint8_t> bytes(kMemTempAlloc);
            bytes.assign(reinterpret_cast<const uint8_t*>(kTriangleGLSL), reinterpret_cast<const uint8_t*>(kTriangleGLSL) + strlen(kTriangleGLSL));
            // Held in members rather than locals: the arguments point at m_ProgramName, and the
            // parameter table they return is read later by BindTriangle and ValueIndex.
            m_Args = std::make_unique<CreateGpuProgramArgs>();
            m_ProgramName = EngineString("Triangle");
            m_Args->programName = &m_ProgramName;
            m_Program = m_Device->CreateGpuProgram(GetGraphicsCaps().supportedProgramTypes[0], bytes, *m_Args);
            m_Parameters = m_Args->createdParameters;
            return m_Program;
        }
        GfxDeviceVK& vk = m_Lavapipe->Device();
        // The description takes a bare pointer into this blob, so the bytes have to stay in place
        // while the program is created from it.
        m_Blob = MakeVulkanProgramBlob(0, {TriangleVulkanVertexStage(), TriangleVulkanFragmentStage()});
        VKProgramDescription description;
        description.blob = m_Blob.data();
        description.blobSize = m_Blob.size();
        // The 48 bytes are _Color's 16 plus _ColorScale's two columns, each padded to 16 bytes as
        // std140 does: 16 + 2 * 16. The size and the bind key are repeated in m_OwnParameters
        // below and must agree with it.
        description.constantBuffers.push_back({1u | kTriangleFragmentStageBit, 48});
        description.channelLocations[0] = 0;
        VKProgramEnvironment environment;
        environment.device = vk.GetContext()->device;
        environment.provider = vk.GetDescriptorSetProvider();
        GpuProgramVK* program = CreateGpuProgramVK(description, environment);
        if (program == nullptr || program->IsPlaceholder())
            return nullptr;
        // The Vulkan path writes its parameter table by hand, where GL receives one from
        // CreateGpuProgram. The order of the values matters: _Color is entry 0 and _ColorScale
        // entry 1, and BindTriangle addresses them by those numbers.
        m_OwnParameters.constantBuffers.resize_initialized(1);
        m_OwnParameters.constantBuffers[0].size = 48;
        m_OwnParameters.constantBuffers[0].bindPoint = int32_t(1u | kTriangleFragmentStageBit);
        m_OwnParameters.constantBuffers[0].vectorCount = 1;
        m_OwnParameters.constantBuffers[0].values.push_back(GpuValueParameter{FastPropertyName("_Color").index, 0, 1, 0, 1, 4, 0});
        m_OwnParameters.constantBuffers[0].values.push_back(GpuValueParameter{FastPropertyName("_ColorScale").index, 16, 1, 0, 2, 2, 1});
        m_Parameters = &m_OwnParameters;
        m_Program = program;
        return m_Program;
    }

    // Binds the triangle program with its colour and scale: GL keeps the values in
    // the program's own table, Vulkan in its constant buffer.
    void BindTriangle(const float color[4], const float scale[4])
    {
        // Widens the 2 x 2 scale to a column-major 4 x 4, the second column starting at element 4.
        // With {2, 0, 0, 0.5}, element 0 is 2 and element 5 is 0.5, so a red and green of (0.2,
        // 0.4) become (0.4, 0.2).
        const float matrix[16] = {scale[0], scale[1], 0, 0, scale[2], scale[3], 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_Stream.clear();
        // The stream is written in a fixed order: loose values, then one list per constant buffer,
        // then textures, the end of the buffers, and samplers. Each value list needs its EndValues
        // even when it is empty.
        GpuParameterStreamWriter writer(m_Stream);
        if (GetParam() == kGLCore)
        {
            // GL's indices are looked up by name, because the table comes from the device and its
            // order is not fixed here.
            writer.Value(int16_t(ValueIndex("_Color")), 1, color, 16);
            writer.Value(int16_t(ValueIndex("_ColorScale")), 1, matrix, 64);
            writer.EndValues();
            for (size_t i = 0; i < m_Parameters->constantBuffers.size(); ++i)
                writer.EndValues();
        }
        else
        {
            // The first EndValues closes an empty list of loose values. The two values that follow
            // belong to constant buffer 0.
            writer.EndValues();
            writer.Value(0, 1, color, 16);
            writer.Value(1, 1, matrix, 64);
            writer.EndValues();
        }
        writer.Textures(0, nullptr);
        writer.EndBuffers();
        writer.Samplers(0);
        // The same program object goes into both stage slots, but the parameters and the stream
        // are given for slot 1 alone. The stream pointer refers to m_Stream, which must not be
        // changed between writing it and binding.
        GpuProgramBindings bindings;
        bindings.programs[1] = m_Program;
        bindings.programs[2] = m_Program;
        bindings.parameters[1] = m_Parameters;
        bindings.streams[1] = m_Stream.data();
        if (GetParam() == kGLCore)
        {
            // The GL program is one object for both stages.
            bindings.programs[2] = nullptr;
        }
        SetShaders(bindings);
    }

    // SetShadersThreadable is called on the concrete device class, hence the cast for GL and the
    // scope's typed device for Vulkan. The cast holds because SetUp creates a GLES device exactly
    // when the parameter is kGLCore.
    void SetShaders(const GpuProgramBindings& bindings)
    {
        if (GetParam() == kGLCore)
            static_cast<GfxDeviceGLES*>(m_Device)->SetShadersThreadable(bindings);
        else
            m_Lavapipe->Device().SetShadersThreadable(bindings);
    }

    // Searches only the loose values, not those inside constant buffers, so it suits the GL table
    // and would find nothing in the Vulkan one. Returns -1 for an unknown name. TriangleProgram
    // must have set m_Parameters first.
    int ValueIndex(const char* name) const
    {
        const int32_t id = FastPropertyName(name).index;
        for (size_t i = 0; i < m_Parameters->valueParams.size(); ++i)
        {
            if (m_Parameters->valueParams[i].nameId == id)
                return int(i);
        }
        return -1;
    }

    // The buffer is recorded for ReleaseProgram to delete, so a test must not delete it itself.
    // Data may be null when the contents are uploaded later, as the compute case does.
    GfxBuffer* Buffer(int32_t target, const void* data, uint32_t size, uint32_t stride)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.stride = stride;
        desc.target = target;
        GfxBuffer* buffer = m_Device->CreateBuffer(desc, data);
        if (buffer != nullptr)
            m_Buffers.push_back(buffer);
        return buffer;
    }

    // Binds an empty set of shaders first, so that neither the program nor the buffers are in use
    // when they go. It also works without a program, which is how the compute case frees its
    // buffers.
    void ReleaseProgram()
    {
        SetShaders(GpuProgramBindings());
        for (GfxBuffer* buffer : m_Buffers)
            m_Device->DeleteBuffer(buffer);
        m_Buffers.clear();
        if (m_Program != nullptr)
        {
            // Each program is destroyed the way it was made: GL's came from the device, while
            // Vulkan's came from CreateGpuProgramVK and not from the device's own interface.
            if (GetParam() == kGLCore)
                m_Device->DestroyGpuProgram(m_Program);
            else
                QuarnDelete(m_Program, kMemGfxDevice);
        }
        m_Program = nullptr;
        m_Args.reset();
    }

    // Copies one pixel out of tightly packed rows, without a bounds check. Pixel (4, 2) of a
    // 32-wide, four-byte image starts at byte (2 * 32 + 4) * 4 = 272.
    static std::vector<uint8_t> Pixel(const std::vector<uint8_t>& pixels, int32_t width, int32_t x, int32_t y, int32_t size = 4)
    {
        const size_t at = (size_t(y) * size_t(width) + size_t(x)) * size_t(size);
        return std::vector<uint8_t>(pixels.begin() + at, pixels.begin() + at + size_t(size));
    }

    GfxDevice* m_Device = nullptr;
    std::unique_ptr<LavapipeScope> m_Lavapipe;
    GpuProgram* m_Program = nullptr;
    // Points either at the table reached through m_Args (GL) or at m_OwnParameters (Vulkan); it
    // owns neither.
    const GpuProgramParameters* m_Parameters = nullptr;
    GpuProgramParameters m_OwnParameters;
    std::unique_ptr<CreateGpuProgramArgs> m_Args;
    EngineString m_ProgramName;
    std::vector<uint8_t> m_Blob;
    dynamic_array<uint8_t> m_Stream{kMemTempAlloc};
    std::vector<GfxBuffer*> m_Buffers;
    std::vector<RenderSurfaceBase*> m_Surfaces;
    std::vector<TextureID> m_Textures;
};

// A multisampled target reads back through its resolve, also into a wider image at an
// offset (the rest of it untouched); a target without colour reads nothing.
TEST_P(RendererDrawSuite, ReadbackResolvesAMultisampledTargetAndRefusesADepthOnlyOne)
{
    RenderSurfaceBase* color = Color(16, 16, 4, 0);
    RenderSurfaceBase* depth = Depth(16, 16, 4);
    ASSERT_TRUE(color != nullptr && depth != nullptr);
    Target(color, depth);
    m_Device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
    std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    ImageReference image(16, 16, 16 * 4, TextureFormat(4), pixels.data());
    ASSERT_TRUE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, 16, 16, 0, 0));
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), Pixel(pixels, 16, 7, 8));
    // The offset (4, 2) places the 16 x 16 block on columns 4 to 19 and rows 2 to 17. The checks
    // below take two opposite corners of the block and the pixel just outside each.
    std::vector<uint8_t> wide(32 * 20 * 4, 0);
    ImageReference wideImage(32, 20, 32 * 4, TextureFormat(4), wide.data());
    ASSERT_TRUE(m_Device->ReadbackImage(wideImage.AsPixelBuffer(), 0, 0, 16, 16, 4, 2));
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), Pixel(wide, 32, 4, 2));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), Pixel(wide, 32, 3, 2));
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), Pixel(wide, 32, 19, 17));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), Pixel(wide, 32, 20, 17));

    RenderSurfaceBase* depthOnly = Depth(16, 16, 1);
    ASSERT_NE(nullptr, depthOnly);
    // The depth-only target is bound in place of the colour one, so this read-back has no colour
    // source and must return false.
    Target(nullptr, depthOnly);
    EXPECT_FALSE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, 16, 16, 0, 0));
    Finish();
}

// A read-back converts into the image's format: a half-float target reads as floats
// (unclamped into a float image, clamped into bytes), a byte target into three-byte
// pixels at an offset of the image.
TEST_P(RendererDrawSuite, ReadbackConvertsIntoTheImagesFormat)
{
    constexpr TextureFormat kRGB24 = 3;
    constexpr TextureFormat kRGBA32 = 4;
    constexpr TextureFormat kRGBAFloat = 20;
    RenderSurfaceBase* half = Color(8, 8, 1, 2);
    ASSERT_NE(nullptr, half);
    Target(half);
    // All four numbers are exact in half-float, so the float comparison needs no tolerance. Two
    // lie outside 0 to 1, to tell a clamped read from an unclamped one.
    m_Device->Clear(kGfxClearColor, ColorRGBAf{2.0f, 0.5f, -1.0f, 1.0f}, 1.0f, 0);
    std::vector<float> floats(8 * 8 * 4, 9.0f);
    ImageReference floatImage(8, 8, 8 * 16, kRGBAFloat, reinterpret_cast<uint8_t*>(floats.data()));
    ASSERT_TRUE(m_Device->ReadbackImage(floatImage.AsPixelBuffer(), 0, 0, 8, 8, 0, 0));
    // Pixel 27 of an 8-wide image is column 3, row 3.
    EXPECT_EQ((std::vector<float>{2.0f, 0.5f, -1.0f, 1.0f}), std::vector<float>(floats.begin() + 4 * 27, floats.begin() + 4 * 28));
    std::vector<uint8_t> bytes(8 * 8 * 4, 7);
    ImageReference byteImage(8, 8, 8 * 4, kRGBA32, bytes.data());
    ASSERT_TRUE(m_Device->ReadbackImage(byteImage.AsPixelBuffer(), 0, 0, 8, 8, 0, 0));
    // Half of 255 is 127.5, which is expected to round up to 128; 2.0 clamps to 255 and -1.0 to 0.
    EXPECT_EQ((std::vector<uint8_t>{255, 128, 0, 255}), Pixel(bytes, 8, 1, 1));

    RenderSurfaceBase* plain = Color(8, 8, 1, 0);
    ASSERT_NE(nullptr, plain);
    Target(plain);
    m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 0);
    std::vector<uint8_t> rgb(8 * 8 * 3, 7);
    ImageReference rgbImage(8, 8, 8 * 3, kRGB24, rgb.data());
    // Only the target's first 4 x 4 pixels are read, into the image's upper quarter in x and y.
    // The filler value 7 has to survive at column 3, just left of the block.
    ASSERT_TRUE(m_Device->ReadbackImage(rgbImage.AsPixelBuffer(), 0, 0, 4, 4, 4, 4));
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 255}), Pixel(rgb, 8, 4, 4, 3));
    EXPECT_EQ((std::vector<uint8_t>{7, 7, 7}), Pixel(rgb, 8, 3, 4, 3));
    Finish();
}

// A grab copies the bound target's rectangle into a render texture: the whole of a
// multisampled target through its resolve, and a part of a plain one whose lower
// left quarter is another colour, which lands at the grabbed texture's origin.
TEST_P(RendererDrawSuite, GrabsCopyTheBoundTargetIntoRenderTextures)
{
    // In the second case the grab starts at (4, 4), inside the blue 0 to 7 square, so the
    // texture's first pixel is blue. Its last pixel comes from (11, 11), which is still green.
    const struct
    {
        const char* name;
        int32_t samples;
        // The rectangle grabbed out of the 16 x 16 target and the texture's size.
        int32_t x, y, size;
        // Expected at the texture's first pixel (bottom-left) and last (top-right).
        std::vector<uint8_t> first, last;
    } cases[] = {
        {"whole, multisampled", 4, 0, 0, 16, {0, 255, 0, 255}, {0, 255, 0, 255}},
        {"part, plain", 1, 4, 4, 8, {0, 0, 255, 255}, {0, 255, 0, 255}},
    };
    for (const auto& c : cases)
    {
        RenderSurfaceBase* source = Color(16, 16, c.samples, 0);
        RenderSurfaceBase* grabbed = Color(c.size, c.size, 1, 0);
        ASSERT_TRUE(source != nullptr && grabbed != nullptr) << c.name;
        Target(source);
        m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
        if (c.samples == 1)
        {
            // The lower left 8 x 8 quarter turns blue.
            m_Device->SetViewport(RectInt{0, 0, 8, 8});
            // A GL clear ignores the viewport, so it is the scissor that keeps the blue inside the
            // quarter. It is switched off afterwards so that it does not limit the steps that
            // follow.
            m_Device->SetScissorRect(RectInt{0, 0, 8, 8});
            m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
            m_Device->DisableScissor();
        }
        // The grab reads the bound target, so the source must still be bound here. The grabbed
        // texture is bound only afterwards, because the read-back works on the bound target too.
        m_Device->GrabIntoRenderTexture(grabbed, c.x, c.y, c.size, c.size);
        Target(grabbed);
        std::vector<uint8_t> pixels(size_t(c.size) * size_t(c.size) * 4, 0);
        ImageReference image(c.size, c.size, c.size * 4, TextureFormat(4), pixels.data());
        ASSERT_TRUE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, c.size, c.size, 0, 0)) << c.name;
        EXPECT_EQ(c.first, Pixel(pixels, c.size, 0, 0)) << c.name;
        EXPECT_EQ(c.last, Pixel(pixels, c.size, c.size - 1, c.size - 1)) << c.name;
        // Called inside the loop, so each case starts with empty lists and releases its own two
        // surfaces.
        Finish();
    }
}

// The triangle, drawn into a 64 x 64 render texture: with the identity scale it is
// triangle.png (Vulkan's clip space runs downwards: its rows come back the other way
// up); the 2 x 2 scale doubles red and halves green; a property sheet's colour set
// after binding replaces the bound one; seven indices draw two whole triangles.
TEST_P(RendererDrawSuite, TheTriangleItsColourScaleASheetAndSevenIndices)
{
    constexpr int32_t kSize = 64;
    const struct
    {
        const char* name;
        float scale[4];
        // A property sheet's colour after binding (alpha 0: none).
        float sheetColor[4];
        bool indexed;
        bool golden;
        // The colours are the tint times 255: 0.2, 0.4 and 0.6 give 51, 102 and 153. Doubling red
        // and halving green gives 102 and 51.
        std::vector<uint8_t> centre;
    } cases[] = {
        {"identity", {1, 0, 0, 1}, {}, false, true, {51, 102, 153, 255}},
        {"red doubled, green halved", {2, 0, 0, 0.5f}, {}, false, false, {102, 51, 153, 255}},
        {"a sheet's colour", {1, 0, 0, 1}, {1, 0, 0, 1}, false, false, {255, 0, 0, 255}},
        {"seven indices", {1, 0, 0, 1}, {}, true, false, {51, 102, 153, 255}},
    };
    ASSERT_NE(nullptr, TriangleProgram());
    RenderSurfaceBase* color = Color(kSize, kSize, 1, 0);
    ASSERT_NE(nullptr, color);
    // Two floats a vertex, hence the stride of 8. The triangle covers the centre of the target and
    // stays clear of its corners, whichever way up the rows come, so one centre and one corner
    // check serve both devices.
    const float positions[6] = {-0.75f, -0.75f, 0.0f, 0.75f, 0.75f, -0.75f};
    GfxBuffer* vertices = Buffer(1, positions, sizeof(positions), 8);
    // A draw of seven indices uses the first seven entries: two triangles over the same three
    // vertices and one index left over, which must draw nothing.
    const uint16_t indices[8] = {0, 1, 2, 0, 1, 2, 0, 0};
    GfxBuffer* indexBuffer = Buffer(2, indices, sizeof(indices), 2);
    ASSERT_TRUE(vertices != nullptr && indexBuffer != nullptr);
    VertexChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, 0, 2};
    VertexDeclaration* declaration = m_Device->GetVertexDeclaration(layout);
    GfxBlendState opaque = {};
    opaque.renderTarget[0] = GfxBlendTargetDesc{0xF, 1, 0, 1, 0, 0, 0, 0};
    m_Device->SetBlendState(m_Device->CreateBlendState(opaque));
    m_Device->SetForceCullMode(0);
    for (const auto& c : cases)
    {
        Target(color);
        m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        const float tint[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        BindTriangle(tint, c.scale);
        // The sheet has to follow BindTriangle, whose stream already carries the tint; this case
        // checks that the later value wins.
        if (c.sheetColor[3] != 0.0f)
        {
            ShaderPropertySheet sheet(kMemTempAlloc);
            sheet.SetVector(FastPropertyName("_Color").index, c.sheetColor);
            m_Device->SetShaderProperties(sheet.GetDeviceValues());
        }
        VertexStreamSource source;
        source.buffer = vertices;
        source.stride = 8;
        DrawBuffersRange range;
        range.vertexCount = 3;
        range.indexCount = c.indexed ? 7 : 0;
        m_Device->DrawBuffersImpl(c.indexed ? indexBuffer : nullptr, 2, &source, 1, &range, 1, declaration, 1);
        // The filler differs from both the background and the triangle's colours, so a read-back
        // that wrote nothing would fail the checks.
        std::vector<uint8_t> image(kSize * kSize * 4, 0x5A);
        ImageReference destination(kSize, kSize, kSize * 4, TextureFormat(4), image.data());
        ASSERT_TRUE(m_Device->ReadbackImage(destination.AsPixelBuffer(), 0, 0, kSize, kSize, 0, 0)) << c.name;
        EXPECT_EQ(c.centre, Pixel(image, kSize, kSize / 2, kSize / 2)) << c.name;
        EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), Pixel(image, kSize, 0, 0)) << c.name;
        if (c.golden)
        {
            // The golden image is stored in GL's row order. Row 0 of the Vulkan image therefore
            // moves to row 63, and so on, before the comparison.
            if (GetParam() == kVulkan)
            {
                std::vector<uint8_t> upright(image.size());
                for (int32_t row = 0; row < kSize; ++row)
                    memcpy(upright.data() + size_t(row) * kSize * 4, image.data() + size_t(kSize - 1 - row) * kSize * 4, kSize * 4);
                image.swap(upright);
            }
            EXPECT_TRUE(MatchesGoldenImage(TestSourcePath("Runtime/GfxDevice/opengles/tests/golden/triangle.png", __FILE__,
                                               "../../GfxDevice/opengles/tests/golden/triangle.png"),
                image, kSize, kSize))
                << c.name;
        }
        // Ends the frame for this case only. The target, program and buffers are shared by all the
        // cases and are released after the loop.
        m_Device->PresentFrame();
    }
    ReleaseProgram();
    Finish();
}

// Sprites batched by a pass that reads positions alone (the triangle program): the
// batch's vertex layout is the one its vertices are written in (position and the first
// texture coordinate), so every sprite comes out as its own square and nothing is drawn
// between them.
TEST_P(RendererDrawSuite, BatchedSpritesOfAPositionOnlyPassDrawTheirOwnSquares)
{
    constexpr int32_t kSize = 64;
    ASSERT_NE(nullptr, TriangleProgram());
    RenderSurfaceBase* color = Color(kSize, kSize, 1, 0);
    ASSERT_NE(nullptr, color);
    // Declarations cached for another device are not this one's.
    GetVertexFormatCache()->ClearDeclarations();

    // Three squares of four vertices and two triangles each: left, middle and right.
    const float lefts[3] = {-0.9f, -0.2f, 0.5f};
    std::vector<std::unique_ptr<SpriteRenderData>> sprites;
    // Sized once up front, because each render node keeps a pointer to its element; growing the
    // vector would move the elements and leave those pointers dangling.
    std::vector<SpriteRenderNodeData> nodeData(3);
    RenderNodeQueue queue(kMemTempAlloc);
    queue.GetNodeArray().resize_initialized(3);
    std::vector<DrawBatcherItem> items;
    for (uint32_t i = 0; i < 3; ++i)
    {
        sprites.push_back(std::make_unique<SpriteRenderData>());
        SpriteRenderData& data = *sprites.back();
        SharedMeshData* mesh = data.AcquireWritableSharedMesh();
        mesh->m_SubMeshes.push_back(SubMesh());
        SetSpriteVertexCount(*mesh, 4);
        VertexData& vertices = mesh->m_VertexData;
        const float left = lefts[i];
        // The corners run round the square from lower left, so indices 0, 1, 2 and 0, 2, 3 split
        // it along the diagonal from corner 0 to corner 2.
        const Vector3f corners[4] = {{left, -0.2f, 0}, {left, 0.2f, 0}, {left + 0.4f, 0.2f, 0}, {left + 0.4f, -0.2f, 0}};
        // Positions are stepped by the channel's stride and not by their own size, since the
        // vertex also holds a texture coordinate.
        for (uint32_t v = 0; v < 4; ++v)
            memcpy(vertices.GetChannelPointer(kShaderChannelVertex) + v * vertices.GetChannelStride(kShaderChannelVertex), &corners[v],
                sizeof(corners[v]));
        mesh->Release();
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        data.SetIndices(indices, 6);
        SpriteRenderNodeData& node = nodeData[i];
        node = SpriteRenderNodeData();
        node.color[0] = node.color[1] = node.color[2] = node.color[3] = 1.0f;
        // The node takes its own references to the mesh and the GPU buffers, apart from those of
        // the SpriteRenderData. CleanupSpriteRenderNode is run for each node at the end of the
        // test.
        node.mesh = data.AcquireSharedMesh();
        node.gpuBuffers = &data.GetGPUBuffers();
        node.gpuBuffers->AddRef();
        RenderNode& renderNode = queue.GetNode(i);
        renderNode.customData = &node;
        // The triangle program applies no matrix and the corners are already in clip space, so the
        // world matrix has to be the identity for the squares to land where they are expected.
        renderNode.rendererData.transformInfo.worldMatrix = Matrix4x4f::identity;
        renderNode.cleanupCallback = CleanupSpriteRenderNode;
        DrawBatcherItem item = {};
        item.nodeIndex = i;
        items.push_back(item);
    }

    GfxBlendState opaque = {};
    opaque.renderTarget[0] = GfxBlendTargetDesc{0xF, 1, 0, 1, 0, 0, 0, 0};
    m_Device->SetBlendState(m_Device->CreateBlendState(opaque));
    m_Device->SetForceCullMode(0);
    Target(color);
    m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    const float tint[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float identity[4] = {1, 0, 0, 1};
    // The program is bound before the sprites are drawn, as DrawSpriteRenderNodes is not given
    // one. The channel mask passed to it names the position alone, the one input this program
    // reads.
    BindTriangle(tint, identity);
    DrawSpriteRenderNodes(queue, items.data(), uint32_t(items.size()), kDynamicBatchingOn, kShaderChannelMaskVertex);
    std::vector<uint8_t> image(kSize * kSize * 4, 0x5A);
    ImageReference destination(kSize, kSize, kSize * 4, TextureFormat(4), image.data());
    ASSERT_TRUE(m_Device->ReadbackImage(destination.AsPixelBuffer(), 0, 0, kSize, kSize, 0, 0));
    // On the 64-pixel target the squares span x 3.2 to 16, 25.6 to 38.4 and 48 to 60.8. For the
    // first, (-0.9 + 1) * 32 = 3.2. Each is sampled near both sides, so a square drawn too narrow
    // or shifted shows up.
    const std::vector<uint8_t> drawn = {51, 102, 153, 255};
    const std::vector<uint8_t> background = {0, 0, 0, 255};
    // Square centres at x 9.6, 32 and 54.4 pixels; the gaps between them at 20.8 and 43.2.
    for (const int32_t x : {6, 12, 29, 35, 51, 57})
        EXPECT_EQ(drawn, Pixel(image, kSize, x, kSize / 2)) << "inside a square at x " << x;
    for (const int32_t x : {1, 21, 43, 62})
        EXPECT_EQ(background, Pixel(image, kSize, x, kSize / 2)) << "between the squares at x " << x;
    // The squares span y 25.6 to 38.4, the same either way up, so Vulkan's reversed rows need no
    // flip here.
    for (const int32_t y : {4, 59})
        for (const int32_t x : {9, 32, 54})
            EXPECT_EQ(background, Pixel(image, kSize, x, y)) << "off the squares at " << x << ", " << y;
    m_Device->PresentFrame();

    // The nodes are cleaned up while the sprites they refer to still exist; the sprites go next,
    // and all of it before the device.
    for (uint32_t i = 0; i < 3; ++i)
        CleanupSpriteRenderNode(queue, i);
    sprites.clear();
    GetVertexFormatCache()->ClearDeclarations();
    ReleaseProgram();
    Finish();
}

// The fill kernel for GL: values[i] = i * _Fill.x + _Fill.y, 64 invocations a group,
// its constants at uniform binding 0 and the buffer it writes at storage binding 1 (the
// Vulkan stage's set 0 bindings 0 and 1).
const char* const kFillGLSL =
    "#version 430\n"
    "layout(local_size_x = 64) in;\n"
    "layout(std140, binding = 0) uniform Fill { uvec4 _Fill; };\n"
    "layout(std430, binding = 1) buffer Out { uint values[]; };\n"
    "void main() { uint i = gl_GlobalInvocationID.x; values[i] = i * _Fill.x + _Fill.y; }\n";

// Compute on both devices into one 256-element buffer, the cases in turn: each
// dispatch writes only its groups' elements (the rest keep the earlier case's), with
// the constants updated since; the indirect form takes its groups from a buffer.
TEST_P(RendererDrawSuite, ComputeFillsItsGroupsOfABufferThatReadsBack)
{
    // 256 elements are four groups of 64, so the first case fills the buffer exactly and the later
    // ones only part of it.
    constexpr uint32_t kCount = 256;
    constexpr uint32_t kGroupSize = 64;
    const struct
    {
        const char* name;
        uint32_t scale, offset;
        uint32_t groups;
        bool indirect;
    } cases[] = {
        {"all four groups", 3, 7, 4, false},
        {"the first group", 5, 1, 1, false},
        {"two groups, indirect", 2, 0, 2, true},
    };
    ComputeProgram* program = nullptr;
    if (GetParam() == kGLCore)
        program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kFillGLSL), strlen(kFillGLSL));
    else
    {
        const std::vector<uint32_t> code = FillVulkanComputeStage();
        // The Vulkan stage is held as 32-bit words while the size is given in bytes, hence the
        // factor of 4.
        program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(code.data()), 4 * code.size());
    }
    ASSERT_NE(nullptr, program);
    // The two devices name a compute buffer differently: GL is asked for the id, while for Vulkan
    // it is taken from the buffer's description.
    const auto idOf = [&](const GfxBuffer* buffer) {
        return GetParam() == kGLCore ? static_cast<GfxDeviceGLES*>(m_Device)->GetComputeBufferID(buffer)
                                     : ComputeBufferID(buffer->GetDesc().computeBufferID);
    };
    GfxBuffer* values = Buffer(BufferVK::kTargetCompute, nullptr, 4 * kCount, 4);
    ASSERT_NE(nullptr, values);
    const ComputeBufferID valuesId = idOf(values);
    // Zeros are uploaded first, so the device buffer and the expected values start out equal.
    std::vector<uint32_t> expected(kCount, 0u);
    m_Device->SetComputeBufferData(valuesId, expected.data(), 4 * kCount, 0);
    ComputeBufferID constants = 0;
    const uint32_t sizes[1] = {16};
    m_Device->CreateComputeConstantBuffers(1, sizes, &constants);
    ASSERT_NE(0u, uint32_t(constants));

    // The cases depend on their order, because expected carries over. Element 100 is 3 * 100 + 7 =
    // 307 after the first case, stays 307 through the second, which writes only elements 0 to 63,
    // and becomes 200 in the third.
    for (const auto& c : cases)
    {
        const uint32_t fill[4] = {c.scale, c.offset, 0, 0};
        const uint32_t offsets[1] = {0};
        const int32_t bindings[1] = {0};
        m_Device->UpdateComputeConstantBuffers(1, &constants, 1u, reinterpret_cast<const uint8_t*>(fill), sizes, offsets, bindings);
        ComputeResourceBindings resources;
        // The bind point is 1, the binding the kernel declares for its output buffer; the
        // constants use 0. The output arrays run in parallel, so a texture entry has to be given
        // even though the output is a buffer.
        const uint32_t word = 1u;
        const TextureID noTexture = 0;
        resources.outputCount = 1;
        resources.outputBuffers = &valuesId;
        resources.outputTextures = &noTexture;
        resources.outputBindPoints = &word;
        m_Device->UpdateComputeResources(resources);
        if (c.indirect)
        {
            // The indirect arguments are the group counts in x, y and z, read from offset 0 of the
            // buffer.
            const uint32_t groups[3] = {c.groups, 1, 1};
            GfxBuffer* arguments = Buffer(BufferVK::kTargetIndirect, groups, sizeof(groups), 4);
            ASSERT_NE(nullptr, arguments) << c.name;
            m_Device->DispatchComputeProgramIndirect(program, idOf(arguments), 0);
        }
        else
            m_Device->DispatchComputeProgram(program, int(c.groups), 1, 1);
        for (uint32_t i = 0; i < c.groups * kGroupSize; ++i)
            expected[i] = i * c.scale + c.offset;
        // The largest expected value is 3 * 255 + 7 = 772, so an element left at the filler cannot
        // pass for a correct one.
        std::vector<uint32_t> read(kCount, 0xFFFFFFFFu);
        m_Device->GetComputeBufferData(valuesId, read.data(), 4 * kCount, 0);
        for (uint32_t i = 0; i < kCount; ++i)
            ASSERT_EQ(expected[i], read[i]) << c.name << ", element " << i;
    }
    m_Device->DestroyComputeConstantBuffers(1, &constants);
    m_Device->DestroyComputeProgram(program);
    // Destroying the program must also reset the caller's pointer to null.
    EXPECT_EQ(nullptr, program);
    ReleaseProgram();
    Finish();
}

// gtest needs these names to be unique and free of punctuation. Any parameter other than kGLCore
// is called Vulkan, so a third renderer would need its own name here.
std::string RendererName(const ::testing::TestParamInfo<int32_t>& info)
{
    return info.param == kGLCore ? "GLCore" : "Vulkan";
}

// Runs each case once per device; the renderer's name becomes the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Renderers, RendererDrawSuite, ::testing::Values(kGLCore, kVulkan), RendererName);
} // namespace
