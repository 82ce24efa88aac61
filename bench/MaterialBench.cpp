// Materials and pass application, each against what it competes with:
// - a pass replayed from a material's pass cache on a recording device against the
//   same pass applied without the cache (both counted for allocations);
// - Material::SetFloat of a property no state hash reads against the property sheet's
//   own SetFloat;
// - a frame of 1,000 material draws on the software driver (a SetColor and a SetPass
//   each) against glUniform4fv + glDrawArrays with the same program.
#include "Runtime/GfxDevice/DeviceDisplayList.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/shaders/SubProgram.h"
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"
#include "bench/OffscreenGL.h"

// Has to be defined before glcorearb.h is included: the header then declares the function
// prototypes that decltype(&glUniform4fv) and decltype(&glDrawArrays) need further down. The calls
// themselves go through the device's function table.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "platform/linux/WindowSystemCalls.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Both scenes call this from their constructors and the property sheet benchmark calls it
// directly, so the engine start sits behind a flag and repeated calls return at once.
void StartMaterials()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartBenchEngine();
}

// Live allocations of every allocator of the memory manager.
uint64_t LiveAllocations()
{
    MemoryManager& memory = GetMemoryManager();
    uint64_t count = 0;
    // Slots can be empty, so a null allocator is passed over. The sum counts blocks that are still
    // held: a block allocated and freed between two readings cancels out in their difference.
    for (int i = 0; i < memory.GetAllocatorCount(); ++i)
        if (BaseAllocator* allocator = memory.GetAllocatorAt(i))
            count += allocator->GetNumberOfAllocations();
    return count;
}

// A recording of the fake device: the bindings it saw, bound again at every replay.
class BenchDisplayList : public DeviceDisplayList
{
public:
    explicit BenchDisplayList(GfxBackendDevice& device) : DeviceDisplayList(kMemGfxDevice), m_Device(device) {}
    void Call(const GfxPropertyValues*) override
    {
        // Only the first count entries were filled by the recording, so the replay stops there.
        // Each one goes back through the device's SetShadersThreadable, the same entry point that
        // captured it.
        for (int i = 0; i < count; ++i)
            m_Device.SetShadersThreadable(bindings[i]);
    }
    // The capacity of 2 is repeated as a literal in RecordingBenchDevice::SetShadersThreadable;
    // the two must change together.
    GpuProgramBindings bindings[2];
    int count = 0;

private:
    GfxBackendDevice& m_Device;
};

// The null device that can record (its recordings keep the bindings they saw).
class RecordingBenchDevice : public NullGfxDevice
{
public:
    // Runs both for direct binds and for binds made by a replayed list. Only between
    // BeginRecording and EndRecording is m_Recording set, so outside that span the bindings are
    // read and dropped.
    void SetShadersThreadable(const GpuProgramBindings& bindings) override
    {
        benchmark::DoNotOptimize(bindings.streams[1]);
        // The count is tested before the store, which keeps a third binding from being written
        // past the end of the array.
        if (m_Recording != nullptr && m_Recording->count < 2)
            m_Recording->bindings[m_Recording->count++] = bindings;
    }
    bool BeginRecording() override
    {
        // The list uses the same label here as in its base constructor call. The device holds it
        // only until EndRecording passes the pointer to the caller.
        m_Recording = QUARN_NEW(BenchDisplayList, kMemGfxDevice)(*this);
        return true;
    }
    bool EndRecording(DeviceDisplayList** out, const GfxPropertyValues*) override
    {
        *out = m_Recording;
        // Without this reset, later binds, including those of the list's own replay, would still
        // be appended to a list that has already been handed out.
        m_Recording = nullptr;
        return true;
    }

private:
    BenchDisplayList* m_Recording = nullptr;
};

// A shader of one pass, eight vector and eight float parameters in each stage.
SerializedShader BenchForm(const char* name, int32_t programType, const char* code)
{
    SerializedShader form;
    form.m_Name = name;
    // These eight floats and _Color below are the nine properties of the form. The _BenchVector
    // names appear only as program parameters, with no property declared for them.
    for (int i = 0; i < 8; ++i)
    {
        SerializedProperty property;
        property.m_Name = ("_BenchFloat" + std::to_string(i)).c_str();
        property.m_Type = kSerializedPropFloat;
        form.m_PropInfo.m_Props.push_back(property);
    }
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Type = kSerializedPropColor;
    // White by default, the same value that the property sheet benchmark stores for _Color.
    for (float& value : color.m_DefValue)
        value = 1.0f;
    form.m_PropInfo.m_Props.push_back(color);
    SerializedPass pass;
    SerializedShaderState& state = pass.m_State;
    state.m_Name = "P";
    state.zClip.val = 1.0f;
    state.zTest.val = 8.0f;
    state.culling.val = 0.0f;
    for (SerializedStencilOp* op : {&state.stencilOp, &state.stencilOpFront, &state.stencilOpBack})
        op->comp.val = 8.0f;
    state.stencilReadMask.val = 255.0f;
    state.stencilWriteMask.val = 255.0f;
    // One bit for each stage; the two stages named here are the two that the loop below fills with
    // a sub-program.
    pass.m_ProgramMask = (1u << kPassProgramVertex) | (1u << kPassProgramFragment);
    for (int stage : {int(kPassProgramVertex), int(kPassProgramFragment)})
    {
        SerializedSubProgram sub;
        sub.m_GpuProgramType = programType;
        // Only the vertex sub-program carries the code. For the GL scene that single text holds
        // both stages, divided by its VERTEX and FRAGMENT sections. strlen leaves the terminating
        // zero out of the stored bytes.
        if (stage == kPassProgramVertex)
            sub.m_ProgramCode.assign(reinterpret_cast<const uint8_t*>(code), reinterpret_cast<const uint8_t*>(code) + strlen(code));
        // Vectors take indices 0 to 7 and scalars 8 to 15, so no two parameters of a stage share
        // one. For i = 5, _BenchVector5 gets index 5 and _BenchFloat5 gets 13.
        for (int i = 0; i < 8; ++i)
        {
            SerializedVectorParameter vector;
            vector.m_Name = ("_BenchVector" + std::to_string(i)).c_str();
            vector.m_Dim = 4;
            vector.m_Index = i;
            sub.m_VectorParams.push_back(vector);
            SerializedVectorParameter scalar;
            scalar.m_Name = ("_BenchFloat" + std::to_string(i)).c_str();
            scalar.m_Dim = 1;
            scalar.m_Index = 8 + i;
            sub.m_VectorParams.push_back(scalar);
        }
        pass.m_Programs[stage].m_SubPrograms.push_back(sub);
    }
    SerializedSubShader sub;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
    return form;
}

// Turns a form into a live shader for either scene. The form is copied in before the two awake
// calls, so it is already there when they run. The caller keeps the returned object: FakeScene
// deletes it, GLScene leaves it.
Shader* BuildBenchShader(const SerializedShader& form)
{
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    shader->GetOrCreateParsedForm() = form;
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    return shader;
}

// The recording fake as the device, a shader and a material on it, the pass context.
struct FakeScene
{
    RecordingBenchDevice* device = nullptr;
    Shader* shader = nullptr;
    Material* material = nullptr;
    FakeScene()
    {
        StartMaterials();
        GfxDevice* caps = CreateNullGfxDevice();
        // This device is gone before the scene's own device exists, so the pointer must not be
        // used past this point.
        QuarnDelete(caps, kMemGfxDevice);
        device = QUARN_NEW(RecordingBenchDevice, kMemGfxDevice)();
        // The device is installed under both global pointers before the pass context, shader and
        // material are created, so whatever those steps ask of the current device reaches the
        // recording one.
        SetRealGfxDevice(device);
        SetGfxDevice(device);
        CreateGlobalShaderPassContext();
        shader = BuildBenchShader(BenchForm("Bench/Fake", 0, "code"));
        material = Material::CreateMaterial(shader, 0);
    }
    ~FakeScene()
    {
        // Teardown runs against the order of construction: the material goes before the shader it
        // was created from, and both go while the device is still installed. The global pointers
        // are cleared before the device is deleted, so they never point at freed memory.
        DeleteObject(material);
        DeleteObject(shader);
        DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(device, kMemGfxDevice);
    }
    // Index 0 is valid in both places because BenchForm adds exactly one subshader with one pass.
    RuntimePass* Pass() const { return shader->GetRuntimeShader()->GetSubShader(0).passes[0]; }
};

void BM_ApplyPassCacheReplay(benchmark::State& state)
{
    FakeScene scene;
    // Acquired here and given back with Release at the end of the function, before the scene's
    // destructor deletes the material.
    MaterialSharedState* shared = scene.material->AcquireSharedMaterialData();
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    RuntimePass* pass = scene.Pass();
    // An untimed first application, so that the recording is made here and the loop measures
    // replays. The allocation count is read only afterwards and so leaves out what the recording
    // holds.
    shared->ApplyPassCached(context, scene.shader, pass, 0, true, nullptr, nullptr, nullptr);
    const uint64_t before = LiveAllocations();
    for (auto _ : state)
        benchmark::DoNotOptimize(shared->ApplyPassCached(context, scene.shader, pass, 0, true, nullptr, nullptr, nullptr));
    state.counters["allocations"] = double(LiveAllocations() - before);
    shared->Release();
}
BENCHMARK(BM_ApplyPassCacheReplay);

void BM_ApplyPassUncached(benchmark::State& state)
{
    FakeScene scene;
    MaterialSharedState* shared = scene.material->AcquireSharedMaterialData();
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    RuntimePass* pass = scene.Pass();
    // Goes straight to the pass with the state hash and property sheet of the shared data, leaving
    // out the cache lookup. This first call keeps one-time work out of both the timing and the
    // allocation count, as in the cached benchmark.
    pass->ApplyPass(shared->renderStateHash, shared->properties, context, scene.shader, 0, nullptr, nullptr, nullptr);
    const uint64_t before = LiveAllocations();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            pass->ApplyPass(shared->renderStateHash, shared->properties, context, scene.shader, 0, nullptr, nullptr, nullptr));
    state.counters["allocations"] = double(LiveAllocations() - before);
    shared->Release();
}
BENCHMARK(BM_ApplyPassUncached);
QUARN_BENCHMARK_PAIR(BM_ApplyPassCacheReplay, BM_ApplyPassUncached);

void BM_MaterialSetFloat(benchmark::State& state)
{
    FakeScene scene;
    const int32_t name = FastPropertyName("_BenchFloat5").index;
    float value = 0.0f;
    // Set once before the loop, so that anything done only on the first write to this material is
    // not timed.
    scene.material->SetFloat(name, value);
    for (auto _ : state)
    {
        scene.material->SetFloat(name, value);
        // Each call passes a new value as long as a float can resolve a step of 1, that is up to
        // 16777216.
        value += 1.0f;
    }
    benchmark::DoNotOptimize(scene.material->GetSharedState());
}
BENCHMARK(BM_MaterialSetFloat);

void BM_SheetSetFloatOfAMaterialsNine(benchmark::State& state)
{
    StartMaterials();
    ShaderPropertySheet sheet(kMemTempAlloc);
    // Fills the sheet with the same nine names the bench shader declares, eight floats and _Color,
    // so the timed call works on a sheet with the same properties as the material's.
    for (int i = 0; i < 8; ++i)
        sheet.SetFloat(FastPropertyName(("_BenchFloat" + std::to_string(i)).c_str()).index, 0.0f);
    const float white[4] = {1, 1, 1, 1};
    sheet.SetVector(FastPropertyName("_Color").index, white);
    const int32_t name = FastPropertyName("_BenchFloat5").index;
    float value = 0.0f;
    for (auto _ : state)
    {
        sheet.SetFloat(name, value);
        value += 1.0f;
        // Gives the stored bytes a visible use, so the compiler cannot drop the writes.
        benchmark::DoNotOptimize(sheet.GetValueBytes());
    }
}
BENCHMARK(BM_SheetSetFloatOfAMaterialsNine);
QUARN_BENCHMARK_PAIR(BM_MaterialSetFloat, BM_SheetSetFloatOfAMaterialsNine);

// ---- 1,000 material draws on the software driver ----

constexpr int kMaterialWidth = 1920;
constexpr int kMaterialHeight = 1080;

// A small triangle from the vertex index (null geometry), coloured by _Color.
const char* const kTinyTriangleProgram =
    "#ifdef VERTEX\n#version 330\n"
    "const vec2 kCorners[3] = vec2[3](vec2(-0.01, -0.01), vec2(0.0, 0.01), vec2(0.01, -0.01));\n"
    "void main() { gl_Position = vec4(kCorners[gl_VertexID % 3], 0.0, 1.0); }\n#endif\n"
    "#ifdef FRAGMENT\n#version 330\nuniform vec4 _Color;\nout vec4 fragColor;\n"
    "void main() { fragColor = _Color; }\n#endif\n";

// Holds what the two GL benchmarks draw with. The constructor returns at the first step that fails
// and leaves the later pointers null, so a non-null material shows that the context, device and
// shader were all made.
struct GLScene
{
    GLContext context;
    GfxDeviceGLES* device = nullptr;
    Shader* shader = nullptr;
    Material* material = nullptr;
    GLScene()
    {
        StartMaterials();
        if (!MakeOffscreenGLContext(kMaterialWidth, kMaterialHeight, context))
            return;
        SetGLFunctionLookup(nullptr);
        device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
        if (device == nullptr)
            return;
        SetRealGfxDevice(device);
        SetGfxDevice(device);
        device->SetViewport(RectInt{0, 0, kMaterialWidth, kMaterialHeight});
        CreateGlobalShaderPassContext();
        // The program type is read from the graphics caps once the GL device has been created; the
        // fake scene passes a plain 0 instead.
        shader = BuildBenchShader(BenchForm("Bench/Tiny", GetGraphicsCaps().supportedProgramTypes[0], kTinyTriangleProgram));
        material = Material::CreateMaterial(shader, 0);
    }
    // The order of the test matters: after an early return the shader is null as well, and the
    // check of the material stops before it is dereferenced.
    bool IsReady() const { return material != nullptr && shader->IsSupported(); }
};

GLScene& GetGLScene()
{
    // Made once and left to the process: the driver keeps objects until exit.
    static GLScene* s_Scene = new GLScene();
    // Runs on every call, the first included. The device globals have to be set again because a
    // FakeScene clears them when it is destroyed. With a null device nothing is activated, and
    // callers find out through IsReady.
    if (s_Scene->device != nullptr)
    {
        // Another benchmark's context may be current: this scene draws into its own.
        SetCurrentGraphicsContext(&s_Scene->context);
        s_Scene->context.Activate(nullptr);
        SetRealGfxDevice(s_Scene->device);
        SetGfxDevice(s_Scene->device);
    }
    return *s_Scene;
}

void BM_GLMaterialFrameOf1000Draws(benchmark::State& state)
{
    GLScene& scene = GetGLScene();
    if (!scene.IsReady())
    {
        state.SkipWithError("no GL device");
        return;
    }
    const int32_t color = FastPropertyName("_Color").index;
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    GLFunctionTable& t = scene.device->GetCallLayer().Table();
    for (auto _ : state)
    {
        // One iteration is one frame of 1,000 draws, so the reported time is per frame. The red
        // channel follows the index, which gives every draw its own colour: i = 250 gives 0.25.
        for (int i = 0; i < 1000; ++i)
        {
            const float value[4] = {float(i) / 1000.0f, 0.5f, 0.25f, 1.0f};
            scene.material->SetColor(color, value);
            // Comes after SetColor and before the draw, so that the pass is applied with this
            // draw's colour.
            scene.material->SetPass(0, context, 0, true);
            scene.device->DrawNullGeometry(0, 3, 1);
        }
        // glFinish returns only when the driver has completed the draws, so the frame time covers
        // the rendering as well as the submission.
        reinterpret_cast<void (*)()>(t.Get(kGLF_glFinish))();
    }
}
BENCHMARK(BM_GLMaterialFrameOf1000Draws)->Unit(benchmark::kMillisecond);

void BM_GLRawFrameOf1000UniformDraws(benchmark::State& state)
{
    GLScene& scene = GetGLScene();
    if (!scene.IsReady())
    {
        state.SkipWithError("no GL device");
        return;
    }
    // The same program, target and state, set up once by a material draw.
    scene.material->SetPass(0, *GetDefaultPassContextPtr(), 0, true);
    // Applying the pass and drawing leaves the program current in the context. The timed loop
    // binds nothing itself and relies on that, since glUniform4fv writes to the current program.
    scene.device->DrawNullGeometry(0, 3, 1);
    // ApplyPass is given this array and fills in the sub-programs it used. Slot 1 is the one whose
    // parameters are searched for _Color below.
    SubProgram* programs[6] = {};
    MaterialSharedState* shared = scene.material->AcquireSharedMaterialData();
    scene.shader->GetRuntimeShader()->GetSubShader(0).passes[0]->ApplyPass(
        shared->renderStateHash, shared->properties, *GetDefaultPassContextPtr(), scene.shader, 0, nullptr, programs, nullptr);
    shared->Release();
    scene.device->DrawNullGeometry(0, 3, 1);
    GLGpuProgram* program = static_cast<GLGpuProgram*>(programs[1]->GetGpuProgram());
    const GpuProgramParameters& parameters = *programs[1]->GetParameters();
    const int32_t color = FastPropertyName("_Color").index;
    // Stays at -1 when no parameter has the name. The position found is used again to index the
    // variant's locations, so that list has to run parallel to valueParams.
    int colorIndex = -1;
    for (size_t i = 0; i < parameters.valueParams.size(); ++i)
        if (parameters.valueParams[i].nameId == color)
            colorIndex = int(i);
    if (colorIndex < 0)
    {
        state.SkipWithError("no _Color uniform");
        return;
    }
    GLFunctionTable& t = scene.device->GetCallLayer().Table();
    const GLint location = program->CurrentVariant().locations[size_t(colorIndex)];
    auto uniform = reinterpret_cast<decltype(&glUniform4fv)>(t.Get(kGLF_glUniform4fv));
    auto draw = reinterpret_cast<decltype(&glDrawArrays)>(t.Get(kGLF_glDrawArrays));
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
        {
            const float value[4] = {float(i) / 1000.0f, 0.5f, 0.25f, 1.0f};
            // Writes one vec4 with the same colour sequence as the material frame, and the draw
            // that follows uses the same three vertices. What differs is the work done around the
            // two calls.
            uniform(location, 1, value);
            draw(GL_TRIANGLES, 0, 3);
        }
        reinterpret_cast<void (*)()>(t.Get(kGLF_glFinish))();
    }
}
BENCHMARK(BM_GLRawFrameOf1000UniformDraws)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_GLMaterialFrameOf1000Draws, BM_GLRawFrameOf1000UniformDraws);
} // namespace
