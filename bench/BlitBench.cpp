/*
 * Times the engine's textured blit and a bare GL draw into the same target, so that their ratio
 * shows what the engine adds around the draw. Both benchmarks share one scene, which holds the
 * context, the device, a source texture and a render target. The raw benchmark first performs one
 * engine blit and reuses the GL state it leaves, so nothing may change that state between the blit
 * and the timed loop. When set-up fails, both report an error instead of a time.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"
#include "bench/OffscreenGL.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/Texture2D.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

// Makes the GL header declare its functions, which the decltype expressions below need for their
// pointer types. Those expressions are never evaluated, and the addresses called come from
// GetGLProcAddress.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include "platform/linux/WindowSystemCalls.h"
#include <benchmark/benchmark.h>

#include <cstdlib>

// A 1920 x 1080 plain blit on the software driver (the built-in copy material's pass
// over the whole target, the quad from the dynamic vertex buffer) against a raw
// full-screen glDrawArrays of a quad with the same program, uniforms, texture and
// target, each followed by glFinish (and the blit by the frame's end of the dynamic
// vertex buffer).
namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

template<typename F>
F GL(const char* name)
{
    return reinterpret_cast<F>(GetGLProcAddress(name));
}

struct BlitScene
{
    GLContext context;
    GfxDevice* device = nullptr;
    Texture2D* source = nullptr;
    RenderTexture* destination = nullptr;

    // Returns early when no context or device can be made, leaving the later pointers null for
    // IsReady to detect.
    BlitScene()
    {
        StartBenchEngine();
        if (!MakeOffscreenGLContext(kWidth, kHeight, context))
            return;
        device = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0);
        if (device == nullptr)
            return;
        SetRealGfxDevice(device);
        SetGfxDevice(device);
        CreateGlobalShaderPassContext();
        RenderTextureSurfaceMap::Create();
        Shader::UseErrorShader(MakeFixtureShader(FixtureShaderKind::Error));
        ScriptMapper* mapper = static_cast<ScriptMapper*>(
            Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        GetManagerContext().SetManager(kManagerScriptMapper, mapper);
        mapper->AddShader(*MakeFixtureShader(FixtureShaderKind::BlitCopy));
        source = static_cast<Texture2D*>(
            Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The source has the target's size, so with unit scale and zero offset the blit copies
        // texel for pixel.
        source->InitTexture(kWidth, kHeight, 4);
        source->UploadTexture(false);
        destination = static_cast<RenderTexture*>(
            Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        destination->SetWidth(kWidth);
        destination->SetHeight(kHeight);
        destination->SetDepthFormat(0);
        destination->Create();
    }
    // The order of the tests matters: the null checks guard the call on destination, and the blit
    // material is asked for only once the device and target exist.
    bool IsReady() const { return device != nullptr && destination != nullptr && destination->IsCreated() && GetBlitMaterial(0) != nullptr; }
    void Blit()
    {
        const float scale[2] = {1.0f, 1.0f};
        const float offset[2] = {0.0f, 0.0f};
        BlitTexture(*GetDefaultPassContextPtr(), source, destination, 0, scale, offset, false);
    }
};

// Made once and left to the process (the driver keeps its objects until exit).
BlitScene& GetBlitScene()
{
    static BlitScene* s_Scene = new BlitScene();
    // Installed again on each call, because another benchmark in the same process may have put its
    // own device in place since.
    SetRealGfxDevice(s_Scene->device);
    SetGfxDevice(s_Scene->device);
    return *s_Scene;
}

void BM_BlitTexture1080p(benchmark::State& state)
{
    BlitScene& scene = GetBlitScene();
    if (!scene.IsReady())
    {
        // The error flag also makes the reporter store no time, so the pair prints no ratio.
        state.SkipWithError("no GL device or blit material");
        return;
    }
    auto finish = GL<decltype(&glFinish)>("glFinish");
    for (auto _ : state)
    {
        scene.Blit();
        // Waits until the driver has completed the drawing. Without it the loop would time little
        // more than the submission of commands.
        finish();
        // One blit a frame: the dynamic vertex buffer recycles its chunks at the frame's
        // end, as the player loop has it do.
        scene.device->AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
    }
}
BENCHMARK(BM_BlitTexture1080p)->Unit(benchmark::kMillisecond);

void BM_RawFullScreenDraw1080p(benchmark::State& state)
{
    BlitScene& scene = GetBlitScene();
    if (!scene.IsReady())
    {
        state.SkipWithError("no GL device or blit material");
        return;
    }
    // One blit leaves the program, its uniforms, the texture and the target bound.
    scene.Blit();
    // The entry points are looked up before the timed loop, so their lookup does not count towards
    // the draw.
    auto getInteger = GL<decltype(&glGetIntegerv)>("glGetIntegerv");
    auto genVertexArrays = GL<decltype(&glGenVertexArrays)>("glGenVertexArrays");
    auto bindVertexArray = GL<decltype(&glBindVertexArray)>("glBindVertexArray");
    auto genBuffers = GL<decltype(&glGenBuffers)>("glGenBuffers");
    auto bindBuffer = GL<decltype(&glBindBuffer)>("glBindBuffer");
    auto bufferData = GL<decltype(&glBufferData)>("glBufferData");
    auto attribLocation = GL<decltype(&glGetAttribLocation)>("glGetAttribLocation");
    auto attribPointer = GL<decltype(&glVertexAttribPointer)>("glVertexAttribPointer");
    auto enableAttrib = GL<decltype(&glEnableVertexAttribArray)>("glEnableVertexAttribArray");
    auto drawArrays = GL<decltype(&glDrawArrays)>("glDrawArrays");
    auto finish = GL<decltype(&glFinish)>("glFinish");
    GLint program = 0, previousArray = 0, previousBuffer = 0;
    // Read after the blit: the program is needed to find its attributes, and the other two
    // bindings are put back at the end.
    getInteger(GL_CURRENT_PROGRAM, &program);
    getInteger(GL_VERTEX_ARRAY_BINDING, &previousArray);
    getInteger(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
    // Each row is x, y, z, u, v. Positions run from 0 to 1, not over clip space's -1 to 1, so the
    // program and uniforms left by the blit must stretch them over the target.
    const float quad[4][5] = {{0, 0, 0.1f, 0, 0}, {0, 1, 0.1f, 0, 1}, {1, 1, 0.1f, 1, 1}, {1, 0, 0.1f, 1, 0}};
    GLuint array = 0, buffer = 0;
    genVertexArrays(1, &array);
    bindVertexArray(array);
    genBuffers(1, &buffer);
    bindBuffer(GL_ARRAY_BUFFER, buffer);
    bufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    // The location is -1 when the linked program has no active attribute of that name. The checks
    // below keep that from being cast to a huge unsigned index.
    const GLint position = attribLocation(GLuint(program), "in_POSITION0");
    const GLint uv = attribLocation(GLuint(program), "in_TEXCOORD0");
    if (position >= 0)
    {
        // The pointer call records the buffer bound at that moment, so the buffer must be bound
        // first. The stride is one row, 5 floats or 20 bytes.
        attribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, sizeof(quad[0]), nullptr);
        enableAttrib(GLuint(position));
    }
    if (uv >= 0)
    {
        // The texture coordinates start after three floats, 12 bytes into each row.
        attribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, sizeof(quad[0]), reinterpret_cast<const void*>(3 * sizeof(float)));
        enableAttrib(GLuint(uv));
    }
    for (auto _ : state)
    {
        // The fan makes triangles from corners 0, 1, 2 and 0, 2, 3, so the rows of the quad must
        // go round its edge in order.
        drawArrays(GL_TRIANGLE_FAN, 0, 4);
        finish();
    }
    // The device's own bindings come back.
    bindVertexArray(GLuint(previousArray));
    // The array buffer binding is not part of the vertex array's state, so it has to be restored
    // separately.
    bindBuffer(GL_ARRAY_BUFFER, GLuint(previousBuffer));
}
BENCHMARK(BM_RawFullScreenDraw1080p)->Unit(benchmark::kMillisecond);

// No goal is given, so the row shows the ratio without a verdict.
QUARN_BENCHMARK_PAIR(BM_BlitTexture1080p, BM_RawFullScreenDraw1080p);
} // namespace
