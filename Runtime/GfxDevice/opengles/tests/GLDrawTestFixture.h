/*
 * Runs draw tests on a real GL device: SetUp takes the context opened by the base fixture, or
 * swaps it for an ES one, builds the device on it and registers that device globally. A test
 * usually makes a program, turns the parameters left in its creation arguments into a value
 * stream, binds both, draws the triangle and reads pixels back. Buffers, programs and arguments
 * are kept in lists owned by the fixture, and TearDown releases them while the device still
 * exists.
 */
#pragma once

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/FastPropertyName.h"

#include <gtest/gtest.h>

#include "platform/linux/WindowSystemCalls.h"

#include <cstring>
#include <deque>
#include <vector>

// The GL device on the software driver with a 64 x 64 back buffer, programs made
// through the device's factory, a triangle and its draw.
constexpr int kSize = 64;

// One text holds both stages, told apart by the VERTEX and FRAGMENT defines. Only red and green
// pass through the matrix; blue and alpha reach the output unscaled.
inline const char* const kTriangleProgram =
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

class GLDrawTest : public RealGLTest
{
protected:
    // m_Renderer is read here, so a derived fixture has to set it before calling this. The ES
    // context must replace the core one before the device is created on it.
    void SetUp() override
    {
        RealGLTest::SetUp();
        if (m_Renderer != kGfxRendererOpenGLCore)
        {
            ASSERT_TRUE(ReopenAsES()) << m_Error;
        }
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(m_Renderer, 0));
        ASSERT_NE(m_Device, nullptr);
        SetRealGfxDevice(m_Device);
        SetGfxDevice(m_Device);
        m_Device->SetViewport(RectInt{0, 0, kSize, kSize});
        VertexChannelLayout layout = {};
        layout.channels[0] = ChannelInfo{0, 0, 0, 2};
        m_Declaration = m_Device->GetVertexDeclaration(layout);
    }
    void TearDown() override
    {
        // Buffers and programs are released through the device, so they go before it. If SetUp
        // stopped before making a device, the lists are empty and these loops never touch the null
        // pointer.
        for (GfxBuffer* buffer : m_Buffers)
            m_Device->DeleteBuffer(buffer);
        for (GpuProgram* program : m_Programs)
            m_Device->DestroyGpuProgram(program);
        for (CreateGpuProgramArgs* args : m_Args)
            delete args;
        // Both registrations are cleared first, so neither global is left pointing at a deleted
        // device.
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(m_Device, kMemGfxDevice);
        RealGLTest::TearDown();
    }

    // A program through the device's factory; its parameters stay in m_Args.back().
    // instanceID: the shader's, which the program's messages name.
    GpuProgram* MakeProgram(const char* text, const char* name, int32_t instanceID = 0)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.assign(reinterpret_cast<const uint8_t*>(text), reinterpret_cast<const uint8_t*>(text) + strlen(text));
        CreateGpuProgramArgs* args = new CreateGpuProgramArgs;
        // args keeps a pointer to this string. Appending to a deque leaves existing elements in
        // place, so names handed to earlier programs stay valid.
        m_Names.emplace_back(name != nullptr ? name : "");
        args->programName = name != nullptr ? &m_Names.back() : nullptr;
        args->instanceID = instanceID;
        // Stored before creation, so the arguments are freed in TearDown even when no program
        // comes back.
        m_Args.push_back(args);
        GpuProgram* program = m_Device->CreateGpuProgram(GetGraphicsCaps().supportedProgramTypes[0], bytes, *args);
        if (program != nullptr)
            m_Programs.push_back(program);
        return program;
    }
    // Returns the position in valueParams, not the name's id, or -1 when the program has no such
    // value.
    int ValueIndex(const GpuProgramParameters& parameters, const char* name)
    {
        const int32_t id = FastPropertyName(name).index;
        for (size_t i = 0; i < parameters.valueParams.size(); ++i)
        {
            if (parameters.valueParams[i].nameId == id)
                return int(i);
        }
        return -1;
    }
    // The colour and the 2x2 scale of the triangle program as a parameter stream.
    dynamic_array<uint8_t> TriangleValues(const GpuProgramParameters& parameters, const float color[4], const float scale[4])
    {
        // The sections are written in a fixed order: values, constant buffers, textures, buffers,
        // samplers. The program must have both _Color and _ColorScale, since a missing one would
        // be written with index -1.
        dynamic_array<uint8_t> stream(kMemTempAlloc);
        GpuParameterStreamWriter writer(stream);
        writer.Value(int16_t(ValueIndex(parameters, "_Color")), 1, color, 16);
        // The 2x2 is spread over a 4x4, each pair starting a group of four: scale {1, 2, 3, 4}
        // becomes 1, 2, 0, 0, 3, 4, 0, 0 and so on, 16 floats or 64 bytes.
        float matrix[16] = {scale[0], scale[1], 0, 0, scale[2], scale[3], 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        writer.Value(int16_t(ValueIndex(parameters, "_ColorScale")), 1, matrix, 64);
        writer.EndValues();
        // Each constant buffer gets its own end mark, here with no values before it.
        for (size_t i = 0; i < parameters.constantBuffers.size(); ++i)
            writer.EndValues();
        writer.Textures(0, nullptr);
        writer.EndBuffers();
        writer.Samplers(0);
        return stream;
    }
    void Bind(GpuProgram* program, const GpuProgramParameters* parameters, const uint8_t* stream)
    {
        GpuProgramBindings bindings;
        bindings.programs[1] = program;
        bindings.parameters[1] = parameters;
        bindings.streams[1] = stream;
        m_Device->SetShadersThreadable(bindings);
    }
    GfxBuffer* TriangleBuffer()
    {
        // Clockwise: the front face of the engine.
        const float positions[6] = {-0.75f, -0.75f, 0.0f, 0.75f, 0.75f, -0.75f};
        GfxBufferDesc desc;
        // 24 bytes: three vertices of two floats, which is the stride of 8 used by DrawTriangle.
        // In the 64-pixel viewport the corners at -0.75 and 0.75 fall on 8 and 56, so the image's
        // edges keep the clear colour.
        desc.size = sizeof(positions);
        desc.target = 1;
        GfxBuffer* buffer = m_Device->CreateBuffer(desc, positions);
        m_Buffers.push_back(buffer);
        return buffer;
    }
    void DrawTriangle(GfxBuffer* vertices, int topology = 0)
    {
        VertexStreamSource stream;
        stream.buffer = vertices;
        stream.stride = 8;
        DrawBuffersRange range;
        range.topology = uint32_t(topology);
        range.vertexCount = 3;
        m_Device->DrawBuffersImpl(nullptr, 2, &stream, 1, &range, 1, m_Declaration, 1);
    }
    std::vector<uint8_t> Capture()
    {
        std::vector<uint8_t> rgba(kSize * kSize * 4);
        // EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
        // the caller still gets a buffer of full size.
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, rgba.data()));
        return rgba;
    }
    // Four bytes of one pixel: x 2, y 1 starts at (1 * 64 + 2) * 4 = 264. Both coordinates must
    // lie in 0 to 63, as nothing checks them.
    static std::vector<uint8_t> At(const std::vector<uint8_t>& image, int x, int y)
    {
        const size_t p = (size_t(y) * kSize + size_t(x)) * 4;
        return std::vector<uint8_t>(image.begin() + long(p), image.begin() + long(p) + 4);
    }
    void ClearTo(float r, float g, float b)
    {
        m_Device->Clear(kGfxClearAll, ColorRGBAf{r, g, b, 1.0f}, 1.0f, 0);
    }

    // The fixture's core context replaced by an OpenGL ES 3 one on the same driver.
    bool ReopenAsES()
    {
        // The attributes are set before the window and context are created, because SDL applies
        // them at creation.
        CloseContext();
        ResetGLAttributes();
        SetGLESContextAttributes(3, 0);
        SetGLFramebufferAttributes(false);
        SDL_Window* window = CreateOffscreenWindow(kSize, kSize);
        if (window == nullptr)
        {
            m_Error = GetWindowSystemError();
            return false;
        }
        PlatformGLContext context = CreateSDLGLContext(window);
        if (context == nullptr)
        {
            // The error is read before the window is destroyed, so that call cannot replace the
            // message.
            m_Error = GetWindowSystemError();
            DestroyWindow(window);
            return false;
        }
        // m_Context is filled only once both exist, so a failed attempt never leaves it holding a
        // destroyed window.
        m_Context.window = window;
        m_Context.glContext = context;
        SetMasterGraphicsContext(&m_Context);
        return true;
    }

    GfxRendererId m_Renderer = kGfxRendererOpenGLCore;
    GfxDeviceGLES* m_Device = nullptr;
    VertexDeclaration* m_Declaration = nullptr;
    std::vector<GfxBuffer*> m_Buffers;
    std::vector<GpuProgram*> m_Programs;
    std::vector<CreateGpuProgramArgs*> m_Args;
    std::deque<EngineString> m_Names;
};
