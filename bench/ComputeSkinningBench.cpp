/*
 * Times one skinning job in three ways: through the graphics device, through direct GL calls, and
 * on the CPU. All three draw on a single SkinScene, whose vertices, influences and bone matrices
 * are filled before any GL setup is tried, so the CPU benchmark still has its data when no context
 * can be made. GetSkinScene builds the scene on first use and installs its device on every call.
 * The two GPU benchmarks report an error and return when the scene has no device, and both end
 * each iteration with glFinish so that the dispatch itself is timed.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"
#include "bench/OffscreenGL.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/SkinningData.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/shaders/ComputeShader.h"
#include "platform/linux/WindowSystemCalls.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

// glcorearb.h declares the GL functions only when this is defined before the include. The
// decltype(&gl...) expressions below need those declarations.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

// GPU skinning of 10,000 four-bone vertices with normals and tangents on the software
// driver: the device's compute form (bone upload, the built-in shader's dispatch, the
// wait for it) against the same kernel by raw GL calls, and against the CPU skinning of
// the same vertices.
namespace
{
constexpr uint32_t kVertices = 10000;
constexpr int32_t kBones = 32;
// Bytes per vertex: position at 0, normal at 12 and a four-float tangent at 24, which ends at 40.
// The offsets set in SkinScene and the buffer sizes must change together with it.
constexpr uint32_t kStride = 40;
// Four bones, normals and tangents.
constexpr uint32_t kKernel = 11;

// F is taken from the header's prototype through decltype, which isn't evaluated, so the function
// is never linked directly and the call goes through the looked-up pointer.
template<typename F>
F GL(const char* name)
{
    return reinterpret_cast<F>(GetGLProcAddress(name));
}

// Keeps the CPU arrays and the GPU buffers together because the record holds raw pointers into the
// vectors. Resizing source, destination or influences after construction would leave those
// pointers dangling.
struct SkinScene
{
    GLContext context;
    // Null means that GPU skinning can't be measured here, either because there is no context or
    // device or because compute skinning isn't supported. The GPU benchmarks test it before they
    // touch the buffers.
    GfxDevice* device = nullptr;
    ComputeShader* shader = nullptr;
    SkinningData* record = nullptr;
    std::vector<float> source = std::vector<float>(size_t(kVertices) * kStride / 4);
    // Separate from source, so repeated CPU runs read the same input each time instead of skinning
    // their own results.
    std::vector<float> destination = std::vector<float>(size_t(kVertices) * kStride / 4);
    std::vector<BoneWeights4> influences = std::vector<BoneWeights4>(kVertices);
    GfxBuffer* buffers[4] = {}; // source, influences, bones, output

    // Fills the CPU side first and then sets up GL, returning early at the first step that fails.
    // After an early return the shader and all four buffers are still null.
    SkinScene()
    {
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = std::sin(float(i)) * 2.0f;
        for (uint32_t v = 0; v < kVertices; ++v)
            for (int b = 0; b < 4; ++b)
                influences[v].weight[b] = 0.25f, influences[v].boneIndex[b] = int32_t((v * 7 + uint32_t(b) * 5) % kBones);
        record = SkinningData::Create(kBones, 0);
        for (int b = 0; b < kBones; ++b)
            for (int e = 0; e < 16; ++e)
                record->boneMatrices[b][e] = std::cos(float(b * 16 + e));
        record->bonesPerVertex = 4;
        record->influences = influences.data();
        record->boneCount = kBones;
        record->source = reinterpret_cast<const uint8_t*>(source.data());
        record->destination = reinterpret_cast<uint8_t*>(destination.data());
        record->sourceStride = record->destinationStride = int32_t(kStride);
        record->normalOffset = 12;
        record->tangentOffset = 24;
        record->hasNormals = record->hasTangents = 1;
        record->vertexCount = int32_t(kVertices);

        StartBenchEngine();
        if (!MakeOffscreenGLContext(64, 64, context))
            return;
        device = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0);
        if (device == nullptr)
            return;
        // Both registrations come before the capability query, the shader and the buffers, so that
        // this setup runs with the new device current.
        SetRealGfxDevice(device);
        SetGfxDevice(device);
        if (!GetGraphicsCaps().CanSkinWithCompute())
        {
            // Clearing the pointer turns missing compute support into the same state as a missing
            // device, so callers have one thing to check.
            device = nullptr;
            return;
        }
        shader = MakeSkinningComputeShader();
        // Slots are source, influences, bones and output. The last two start without data: the
        // bones are uploaded in every iteration and the output is written by the kernel.
        const void* data[4] = {source.data(), influences.data(), nullptr, nullptr};
        // 400,000, 320,000, 2,048 and 400,000 bytes. The influence buffer is filled straight from
        // the vector, so its 32-byte stride has to match BoneWeights4; a bone takes 64 bytes for
        // its 16 floats.
        const uint32_t sizes[4] = {kVertices * kStride, kVertices * 32, kBones * 64, kVertices * kStride};
        const uint32_t strides[4] = {kStride, 32, 64, kStride};
        for (int i = 0; i < 4; ++i)
        {
            GfxBufferDesc desc;
            desc.size = sizes[i];
            desc.target = 5; // vertex data that compute kernels read and write
            desc.stride = strides[i];
            desc.computeBufferID = uint32_t(device->CreateComputeBufferID());
            buffers[i] = device->CreateBuffer(desc, data[i]);
        }
    }
};

// Made once and left to the process (the driver keeps its objects until exit).
SkinScene& GetSkinScene()
{
    static SkinScene* s_Scene = new SkinScene();
    // The lambda calls back into GetSkinScene, so it must not run until s_Access has finished
    // initializing. It reads the shader from the scene at call time rather than capturing it.
    static const GfxSkinningShaderAccess s_Access = MakeSkinningShaderAccess([]() -> void* { return GetSkinScene().shader; });
    // Done on every call, not just the first, because another benchmark in the same process may
    // have installed its own device in between.
    SetRealGfxDevice(s_Scene->device);
    SetGfxDevice(s_Scene->device);
    SetGfxSkinningShaderAccess(&s_Access);
    return *s_Scene;
}

void BM_SkinOnGPUWithCompute(benchmark::State& state)
{
    SkinScene& scene = GetSkinScene();
    // The shader is checked as well as the device, since its creation is a separate step that can
    // come back null.
    if (scene.device == nullptr || scene.shader == nullptr)
    {
        state.SkipWithError("no GL device with compute skinning");
        return;
    }
    auto finish = GL<decltype(&glFinish)>("glFinish");
    GfxDevice& device = *scene.device;
    for (auto _ : state)
    {
        // The upload takes over a reference to the record and gives it back.
        scene.record->AddRef();
        device.UpdateSkinBonePoses(scene.buffers[2], scene.record);
        device.SkinOnGPUWithCompute(GfxSkinSource{scene.buffers[0], kStride}, scene.buffers[1], scene.buffers[2], scene.buffers[3],
            kVertices, 4, 0x83);
        // GL calls may return before the GPU has done the work. Without this wait the loop would
        // time little more than the submission of commands.
        finish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_SkinOnGPUWithCompute)->Unit(benchmark::kMillisecond);

// The same kernel's program, buffers and dispatch by raw GL calls.
void BM_RawComputeSkinDispatch(benchmark::State& state)
{
    SkinScene& scene = GetSkinScene();
    // Only the device matters here, because this benchmark compiles its own program and doesn't
    // use scene.shader.
    if (scene.device == nullptr)
    {
        state.SkipWithError("no GL device with compute skinning");
        return;
    }
    auto createShader = GL<decltype(&glCreateShader)>("glCreateShader");
    auto shaderSource = GL<decltype(&glShaderSource)>("glShaderSource");
    auto compileShader = GL<decltype(&glCompileShader)>("glCompileShader");
    auto createProgram = GL<decltype(&glCreateProgram)>("glCreateProgram");
    auto attachShader = GL<decltype(&glAttachShader)>("glAttachShader");
    auto linkProgram = GL<decltype(&glLinkProgram)>("glLinkProgram");
    auto getProgramiv = GL<decltype(&glGetProgramiv)>("glGetProgramiv");
    auto useProgram = GL<decltype(&glUseProgram)>("glUseProgram");
    auto genBuffers = GL<decltype(&glGenBuffers)>("glGenBuffers");
    auto bindBuffer = GL<decltype(&glBindBuffer)>("glBindBuffer");
    auto bufferData = GL<decltype(&glBufferData)>("glBufferData");
    auto bufferSubData = GL<decltype(&glBufferSubData)>("glBufferSubData");
    auto bindBufferBase = GL<decltype(&glBindBufferBase)>("glBindBufferBase");
    auto dispatch = GL<decltype(&glDispatchCompute)>("glDispatchCompute");
    auto barrier = GL<decltype(&glMemoryBarrier)>("glMemoryBarrier");
    auto finish = GL<decltype(&glFinish)>("glFinish");

    // The string must stay alive until shaderSource has run, since code points into it; GL copies
    // the text during that call.
    const std::string text = SkinningKernelSource(kKernel);
    const char* code = text.c_str();
    const GLuint computeShader = createShader(GL_COMPUTE_SHADER);
    shaderSource(computeShader, 1, &code, nullptr);
    compileShader(computeShader);
    const GLuint program = createProgram();
    attachShader(program, computeShader);
    linkProgram(program);
    GLint linked = 0;
    // Checking the link status is enough to catch a failed compile too, because a program with an
    // uncompiled shader attached doesn't link.
    getProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        state.SkipWithError("the kernel does not link");
        return;
    }
    // The first four are storage buffers in the same slot order as the scene's; the fifth holds
    // the uniform block with the vertex count.
    GLuint names[5] = {};
    genBuffers(5, names);
    const void* data[4] = {scene.source.data(), scene.influences.data(), nullptr, nullptr};
    const GLsizeiptr sizes[4] = {kVertices * kStride, kVertices * 32, kBones * 64, kVertices * kStride};
    for (int i = 0; i < 4; ++i)
    {
        bindBuffer(GL_SHADER_STORAGE_BUFFER, names[i]);
        bufferData(GL_SHADER_STORAGE_BUFFER, sizes[i], data[i], GL_DYNAMIC_DRAW);
    }
    // Padded to four words, giving a 16-byte uniform buffer with the vertex count in the first.
    const uint32_t count[4] = {kVertices, 0, 0, 0};
    bindBuffer(GL_UNIFORM_BUFFER, names[4]);
    bufferData(GL_UNIFORM_BUFFER, sizeof(count), count, GL_DYNAMIC_DRAW);
    for (auto _ : state)
    {
        // The bone upload belongs inside the loop because the device path also uploads its bones
        // in each iteration.
        bindBuffer(GL_SHADER_STORAGE_BUFFER, names[2]);
        bufferSubData(GL_SHADER_STORAGE_BUFFER, 0, kBones * 64, scene.record->boneMatrices);
        useProgram(program);
        bindBufferBase(GL_UNIFORM_BUFFER, 0, names[4]);
        for (GLuint i = 0; i < 4; ++i)
            bindBufferBase(GL_SHADER_STORAGE_BUFFER, i, names[i]);
        // Makes storage writes from the previous iteration's dispatch visible to this one, which
        // uses the same buffers.
        barrier(GL_SHADER_STORAGE_BARRIER_BIT);
        // Rounds up to whole groups of 64: (10,000 + 63) / 64 = 157 groups, or 10,048 invocations.
        // Plain division would give 156 and leave the last 16 vertices without an invocation.
        dispatch((kVertices + 63) / 64, 1, 1);
        finish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_RawComputeSkinDispatch)->Unit(benchmark::kMillisecond);

// The CPU skinning of the same vertices.
void BM_SkinVertices10k(benchmark::State& state)
{
    // No device check is needed, because the record and its arrays are filled even when GL setup
    // stops early.
    SkinScene& scene = GetSkinScene();
    for (auto _ : state)
    {
        SkinVertices(*scene.record);
        benchmark::DoNotOptimize(scene.destination.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_SkinVertices10k)->Unit(benchmark::kMillisecond);

QUARN_BENCHMARK_PAIR(BM_SkinOnGPUWithCompute, BM_RawComputeSkinDispatch, 1.2);
QUARN_BENCHMARK_PAIR(BM_SkinOnGPUWithCompute, BM_SkinVertices10k);
} // namespace
