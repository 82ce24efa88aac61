/*
 * Draws, sets parameters and reads pixels back through a real device on an offscreen context, then
 * does the same work with raw GL calls or memcpy. DeviceGL makes the context, device, program and
 * vertex data in that order; Bind supplies the program with a parameter stream, and Draw issues
 * one triangle with what was bound last. GetDeviceGL keeps one such set and builds a new one when
 * a benchmark asks for the other counting mode. The raw GL baselines borrow the same device, so
 * they too check IsReady before touching it.
 */
#include "bench/BenchPairs.h"
#include "bench/OffscreenGL.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/textures/ImageReference.h"

// Makes the header declare the GL functions themselves; kCounted and the raw baselines take their
// types from those declarations.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include "platform/linux/WindowSystemCalls.h"
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The GL draw path on the software driver, each against its hand-written baseline:
// - a frame of 1,000 small draws through the device, one colour change each, against
//   glUniform4fv + glDrawArrays with the same program and context (both glFinish);
// - an unchanged stream of 32 float4 values applied to a program (nothing reaches
//   GL) against a memcpy of its 512 bytes;
// - GL calls per repeated draw, counted through a lookup that wraps every entry point;
// - a 1920 x 1080 read-back against one raw glReadPixels.
namespace
{
// Every core entry point answered by a counting trampoline around the driver's.
uint64_t g_Calls = 0;

template<typename F>
struct Counted;
template<typename R, typename... A>
struct Counted<R (*)(A...)>
{
    // A trampoline has no argument to tell it which function it stands for, so the address of the
    // real pointer is a template argument and each entry gets a Call of its own. The pointer is
    // read at call time, so it may be filled after the table is built.
    template<GLProc* real>
    static R Call(A... args)
    {
        ++g_Calls;
        return reinterpret_cast<R (*)(A...)>(*real)(args...);
    }
};

struct CountedEntry
{
    const char* name;
    GLProc* real;
    GLProc trampoline;
};

// The list is included twice with different macros: here it declares one null pointer per core
// function, and in kCounted one row for each. Fallback entries expand to nothing both times.
#define QUARN_GL_CORE(name) GLProc s_Real_##name = nullptr;
#define QUARN_GL_FALLBACK(name)
#include "Runtime/GfxDevice/opengles/GLFunctionList.inc"
#undef QUARN_GL_CORE
#undef QUARN_GL_FALLBACK

const CountedEntry kCounted[] = {
#define QUARN_GL_CORE(name) {#name, &s_Real_##name, reinterpret_cast<GLProc>(&Counted<decltype(&::name)>::Call<&s_Real_##name>)},
#define QUARN_GL_FALLBACK(name)
#include "Runtime/GfxDevice/opengles/GLFunctionList.inc"
#undef QUARN_GL_CORE
#undef QUARN_GL_FALLBACK
};

// Stores the driver's address before handing out the trampoline, which would otherwise call
// through null. A function the driver lacks stays null, and one that is not in the table is
// returned uncounted.
GLProc CountingDrawLookup(const char* name)
{
    GLProc real = reinterpret_cast<GLProc>(GetGLProcAddress(name));
    for (const CountedEntry& entry : kCounted)
    {
        if (real != nullptr && strcmp(entry.name, name) == 0)
        {
            *entry.real = real;
            return entry.trampoline;
        }
    }
    return real;
}

constexpr int kDrawWidth = 1920;
constexpr int kDrawHeight = 1080;

const char* const kColorProgram =
    "#ifdef VERTEX\n#version 330\nin vec4 in_POSITION0;\n"
    "void main() { gl_Position = vec4(in_POSITION0.xy, 0.0, 1.0); }\n#endif\n"
    "#ifdef FRAGMENT\n#version 330\nuniform vec4 _Color;\nout vec4 fragColor;\n"
    "void main() { fragColor = _Color; }\n#endif\n";

// The device on a hidden 1920 x 1080 window of its own, made once; with counting,
// every GL entry point goes through the counting lookup.
struct DeviceGL
{
    GLContext context;
    GfxDeviceGLES* device = nullptr;
    GpuProgram* program = nullptr;
    CreateGpuProgramArgs args;
    GfxBuffer* vertices = nullptr;
    VertexDeclaration* declaration = nullptr;
    // Position of _Color in the program's value parameters, by which ColorStream and the variant's
    // locations refer to it; -1 when it was not found.
    int colorIndex = -1;

    explicit DeviceGL(bool counting)
    {
        if (!MakeOffscreenGLContext(kDrawWidth, kDrawHeight, context))
            return;
        // Installed after the context and before the device, so that the entry points the device
        // looks up pass through the counter.
        if (counting)
            SetGLFunctionLookup(&CountingDrawLookup);
        device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
        if (device == nullptr)
            return;
        SetRealGfxDevice(device);
        SetGfxDevice(device);
        device->SetViewport(RectInt{0, 0, kDrawWidth, kDrawHeight});
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.assign(reinterpret_cast<const uint8_t*>(kColorProgram),
            reinterpret_cast<const uint8_t*>(kColorProgram) + strlen(kColorProgram));
        program = device->CreateGpuProgram(GetGraphicsCaps().supportedProgramTypes[0], bytes, args);
        const int32_t id = FastPropertyName("_Color").index;
        for (size_t i = 0; args.createdParameters != nullptr && i < args.createdParameters->valueParams.size(); ++i)
        {
            if (args.createdParameters->valueParams[i].nameId == id)
                colorIndex = int(i);
        }
        // Three x, y pairs in clip space, which the vertex shader passes through unchanged. The
        // triangle spans 0.02 of a range of 2 each way, so 0.02 / 2 * 1920 = 19.2 pixels by 10.8,
        // which keeps the fill cost small.
        const float positions[6] = {-0.01f, -0.01f, 0.0f, 0.01f, 0.01f, -0.01f};
        GfxBufferDesc desc;
        desc.size = sizeof(positions);
        desc.target = 1;
        vertices = device->CreateBuffer(desc, positions);
        VertexChannelLayout layout = {};
        layout.channels[0] = ChannelInfo{0, 0, 0, 2};
        declaration = device->GetVertexDeclaration(layout);
    }
    bool IsReady() const { return device != nullptr && program != nullptr && program->IsSupported() && colorIndex >= 0; }

    // Writes the sections in the order values, textures, buffers, samplers, including the empty
    // ones, just as the 32-vector benchmark does. Only red varies; 16 is the size of the four
    // floats in bytes.
    dynamic_array<uint8_t> ColorStream(float red) const
    {
        dynamic_array<uint8_t> stream(kMemDynamicArray);
        GpuParameterStreamWriter writer(stream);
        const float color[4] = {red, 0.5f, 0.25f, 1.0f};
        writer.Value(int16_t(colorIndex), 1, color, 16);
        writer.EndValues();
        writer.Textures(0, nullptr);
        writer.EndBuffers();
        writer.Samplers(0);
        return stream;
    }
    // Program, parameter layout and stream share slot 1, so the stream goes with the layout it was
    // written for.
    void Bind(const uint8_t* stream)
    {
        GpuProgramBindings bindings;
        bindings.programs[1] = program;
        bindings.parameters[1] = args.createdParameters;
        bindings.streams[1] = stream;
        device->SetShadersThreadable(bindings);
    }
    void Draw()
    {
        VertexStreamSource stream;
        stream.buffer = vertices;
        stream.stride = 8;
        DrawBuffersRange range;
        range.vertexCount = 3;
        device->DrawBuffersImpl(nullptr, 2, &stream, 1, &range, 1, declaration, 1);
    }
};

// One device at a time: the counting one replaces the plain one when asked for.
DeviceGL& GetDeviceGL(bool counting)
{
    static DeviceGL* s_Device = nullptr;
    static bool s_Counting = false;
    // Asking for the other mode builds a whole new device. The lookup is cleared first, because
    // the constructor installs the counting one only when asked and a plain device would otherwise
    // inherit it.
    if (s_Device == nullptr || s_Counting != counting)
    {
        // The previous device and its context are left to the process: the driver
        // keeps objects of both until exit.
        SetGLFunctionLookup(nullptr);
        s_Device = new DeviceGL(counting);
        s_Counting = counting;
    }
    // Registered again on every call; after a failed set-up the pointer can be null, which callers
    // find out through IsReady.
    SetRealGfxDevice(s_Device->device);
    SetGfxDevice(s_Device->device);
    return *s_Device;
}

// Red runs from 0 to 0.999, stream 500 having 0.5, so no two draws in a frame share a colour.
// Building the streams up front keeps the writer out of the timing.
std::vector<dynamic_array<uint8_t>> MakeColorStreams(const DeviceGL& gl)
{
    std::vector<dynamic_array<uint8_t>> streams;
    for (int i = 0; i < 1000; ++i)
        streams.push_back(gl.ColorStream(float(i) / 1000.0f));
    return streams;
}

void BM_GLDeviceFrameOf1000Draws(benchmark::State& state)
{
    DeviceGL& gl = GetDeviceGL(false);
    if (!gl.IsReady())
    {
        state.SkipWithError("no GL device");
        return;
    }
    const std::vector<dynamic_array<uint8_t>> streams = MakeColorStreams(gl);
    GLFunctionTable& t = gl.device->GetCallLayer().Table();
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
        {
            gl.Bind(streams[size_t(i)].data());
            gl.Draw();
        }
        // Inside the timed loop, so an iteration covers the rendering as well as issuing the
        // calls.
        reinterpret_cast<void (*)()>(t.Get(kGLF_glFinish))();
    }
}
BENCHMARK(BM_GLDeviceFrameOf1000Draws)->Unit(benchmark::kMillisecond);

void BM_GLRawFrameOf1000Draws(benchmark::State& state)
{
    DeviceGL& gl = GetDeviceGL(false);
    if (!gl.IsReady())
    {
        state.SkipWithError("no GL device");
        return;
    }
    // The same program, vertex input and target, set up once by a device draw.
    gl.Bind(gl.ColorStream(0.0f).data());
    gl.Draw();
    GLFunctionTable& t = gl.device->GetCallLayer().Table();
    // Read after the device draw above. Locations are indexed like the value parameters, so
    // colorIndex serves here too.
    const GLProgramVariant& variant = static_cast<GLGpuProgram*>(gl.program)->CurrentVariant();
    const GLint location = variant.locations[size_t(gl.colorIndex)];
    auto uniform = reinterpret_cast<decltype(&glUniform4fv)>(t.Get(kGLF_glUniform4fv));
    auto draw = reinterpret_cast<decltype(&glDrawArrays)>(t.Get(kGLF_glDrawArrays));
    // Four floats per draw with the same values as ColorStream writes; draw 10 reads elements 40
    // to 43.
    std::vector<float> colors(4000);
    for (int i = 0; i < 1000; ++i)
    {
        colors[size_t(i) * 4] = float(i) / 1000.0f;
        colors[size_t(i) * 4 + 1] = 0.5f;
        colors[size_t(i) * 4 + 2] = 0.25f;
        colors[size_t(i) * 4 + 3] = 1.0f;
    }
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
        {
            uniform(location, 1, &colors[size_t(i) * 4]);
            draw(GL_TRIANGLES, 0, 3);
        }
        reinterpret_cast<void (*)()>(t.Get(kGLF_glFinish))();
    }
}
BENCHMARK(BM_GLRawFrameOf1000Draws)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_GLDeviceFrameOf1000Draws, BM_GLRawFrameOf1000Draws);

// ---- An unchanged value stream ----

std::string ThirtyTwoVectorsProgram()
{
    std::string text = "#ifdef VERTEX\n#version 330\n";
    for (int i = 0; i < 32; ++i)
        text += "uniform vec4 _V" + std::to_string(i) + ";\n";
    // Every vector is added into the position, because a GLSL compiler may drop a uniform that
    // nothing uses and the benchmark needs all 32.
    text += "void main() { gl_Position = vec4(0.0)";
    for (int i = 0; i < 32; ++i)
        text += " + _V" + std::to_string(i);
    text += "; }\n#endif\n";
    return text;
}

void BM_GLApplyUnchanged32Float4(benchmark::State& state)
{
    DeviceGL& gl = GetDeviceGL(false);
    if (!gl.IsReady())
    {
        state.SkipWithError("no GL device");
        return;
    }
    const std::string text = ThirtyTwoVectorsProgram();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<const uint8_t*>(text.data()) + text.size());
    CreateGpuProgramArgs args;
    GpuProgram* program = gl.device->CreateGpuProgram(GetGraphicsCaps().supportedProgramTypes[0], bytes, args);
    // The stream below writes indices 0 to 31, so a program with any other number of parameters is
    // refused.
    if (program == nullptr || !program->IsSupported() || args.createdParameters->valueParams.size() != 32)
    {
        state.SkipWithError("program not built");
        return;
    }
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    GpuParameterStreamWriter writer(stream);
    for (int i = 0; i < 32; ++i)
    {
        const float value[4] = {float(i), 1.0f, 2.0f, 3.0f};
        writer.Value(int16_t(i), 1, value, 16);
    }
    writer.EndValues();
    writer.Textures(0, nullptr);
    writer.EndBuffers();
    writer.Samplers(0);
    GLGpuProgram& glProgram = *static_cast<GLGpuProgram*>(program);
    // Applied once with stamp 1 so that the values are already in place. The loop passes stamps
    // from 2 up with the same stream, and the counter below adds one for each cache entry stamped
    // after this first apply, 0 meaning that none was.
    glProgram.ApplyParameters(*gl.device, 1, *args.createdParameters, stream.data(), false);
    uint32_t stamp = 2;
    for (auto _ : state)
    {
        const uint8_t* end = glProgram.ApplyParameters(*gl.device, stamp++, *args.createdParameters, stream.data(), false);
        benchmark::DoNotOptimize(end);
    }
    state.counters["stamped_since_first"] = 0;
    for (const GLUniformCache::Entry& entry : glProgram.m_UniformCache.Entries())
        state.counters["stamped_since_first"] += entry.stamp > 1 ? 1 : 0;
    gl.device->DestroyGpuProgram(program);
}
BENCHMARK(BM_GLApplyUnchanged32Float4);

void BM_Memcpy512(benchmark::State& state)
{
    alignas(16) uint8_t from[512];
    alignas(16) uint8_t to[512];
    memset(from, 1, sizeof(from));
    uint8_t* source = from;
    uint8_t* target = to;
    for (auto _ : state)
    {
        // Hiding both pointers from the compiler, and clobbering memory after the copy, keeps
        // every memcpy in the loop.
        benchmark::DoNotOptimize(source);
        benchmark::DoNotOptimize(target);
        memcpy(target, source, sizeof(to));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy512);
QUARN_BENCHMARK_PAIR(BM_GLApplyUnchanged32Float4, BM_Memcpy512);

// ---- GL calls of a repeated draw ----

void BM_GLCallsPerRepeatedDraw(benchmark::State& state)
{
    DeviceGL& gl = GetDeviceGL(true);
    if (!gl.IsReady())
    {
        state.SkipWithError("no GL device");
        return;
    }
    const dynamic_array<uint8_t> stream = gl.ColorStream(0.5f);
    // This first bind and draw sets up the state, so that the draws in the loop are pure repeats.
    gl.Bind(stream.data());
    gl.Draw();
    uint64_t calls = 0;
    for (auto _ : state)
    {
        // Reset before each draw, so the counter reports the calls of the last one and not a sum.
        g_Calls = 0;
        gl.Draw();
        calls = g_Calls;
    }
    state.counters["gl_calls_per_draw"] = double(calls);
    // With the program set again and a new colour: the upload is one more call.
    const dynamic_array<uint8_t> other = gl.ColorStream(0.75f);
    // Zeroed before Bind and not after it, so that calls made while binding are counted as well.
    g_Calls = 0;
    gl.Bind(other.data());
    gl.Draw();
    state.counters["gl_calls_per_colour_change"] = double(g_Calls);
    // Goes back to an uncounted device for the benchmarks that follow. Each full run of this
    // function thus builds two devices.
    GetDeviceGL(false);
}
BENCHMARK(BM_GLCallsPerRepeatedDraw);

// ---- Read-back ----

void BM_GLDeviceReadback1080p(benchmark::State& state)
{
    DeviceGL& gl = GetDeviceGL(false);
    if (!gl.IsReady())
    {
        state.SkipWithError("no GL device");
        return;
    }
    // 1920 * 1080 * 4 = 8,294,400 bytes. The image describes this memory with rows of 1920 * 4 =
    // 7680 bytes and no gap between them.
    std::vector<uint8_t> pixels(size_t(kDrawWidth) * kDrawHeight * 4);
    ImageReference image(kDrawWidth, kDrawHeight, kDrawWidth * 4, 4, pixels.data());
    for (auto _ : state)
        gl.device->ReadbackImage(image.AsPixelBuffer(), 0, 0, kDrawWidth, kDrawHeight, 0, 0);
    benchmark::DoNotOptimize(pixels[12345]);
}
BENCHMARK(BM_GLDeviceReadback1080p)->Unit(benchmark::kMillisecond);

void BM_GLRawReadPixels1080p(benchmark::State& state)
{
    DeviceGL& gl = GetDeviceGL(false);
    if (!gl.IsReady())
    {
        state.SkipWithError("no GL device");
        return;
    }
    // Rows of 7680 bytes are a multiple of every pack alignment GL allows (1, 2, 4 or 8), so none
    // of them makes glReadPixels pad the rows.
    std::vector<uint8_t> pixels(size_t(kDrawWidth) * kDrawHeight * 4);
    auto read = reinterpret_cast<decltype(&glReadPixels)>(gl.device->GetCallLayer().Table().Get(kGLF_glReadPixels));
    for (auto _ : state)
        read(0, 0, kDrawWidth, kDrawHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    benchmark::DoNotOptimize(pixels[12345]);
}
BENCHMARK(BM_GLRawReadPixels1080p)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_GLDeviceReadback1080p, BM_GLRawReadPixels1080p);
}
