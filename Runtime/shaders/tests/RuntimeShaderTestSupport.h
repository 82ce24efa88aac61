#pragma once

#include "Runtime/GfxDevice/DeviceDisplayList.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

// The pieces of the runtime-shader and material tests: parsed forms made in code,
// shaders built from them through the object system, and a null device that counts
// what passes set and can record (its recordings replay the bindings they saw).

inline int32_t Tag(const char* text)
{
    return GetShaderTagID(EngineString(text));
}

// One variant of a stage: its keywords and code (the null device accepts any code;
// the fake device refuses code that starts with "refuse").
inline SerializedSubProgram MakeSubProgram(const char* code, std::initializer_list<const char*> keywords = {}, int32_t programType = 0)
{
    SerializedSubProgram sub;
    sub.m_GpuProgramType = programType;
    sub.m_ProgramCode.assign(reinterpret_cast<const uint8_t*>(code), reinterpret_cast<const uint8_t*>(code) + strlen(code));
    for (const char* keyword : keywords)
        sub.m_KeywordSet.Enable(GetShaderKeywordIndex(keyword));
    return sub;
}

// A pass with the render-state defaults of a written shader (depth test less-equal,
// depth write, back culling, stencil always, masks 255) and a vertex and a fragment
// program of one variant each unless told otherwise.
inline SerializedPass MakePass(const char* name, const char* lightMode, bool vertex = true, bool fragment = true)
{
    SerializedPass pass;
    SerializedShaderState& state = pass.m_State;
    state.m_Name = name;
    state.zClip.val = 1.0f;
    state.zTest.val = 4.0f;
    state.zWrite.val = 1.0f;
    state.culling.val = 2.0f;
    for (SerializedStencilOp* op : {&state.stencilOp, &state.stencilOpFront, &state.stencilOpBack})
        op->comp.val = 8.0f;
    state.stencilReadMask.val = 255.0f;
    state.stencilWriteMask.val = 255.0f;
    if (lightMode != nullptr)
        state.m_Tags.tags[kShaderTagLightMode] = Tag(lightMode);
    if (vertex)
    {
        pass.m_ProgramMask |= 1u << kPassProgramVertex;
        pass.m_Programs[kPassProgramVertex].m_SubPrograms.push_back(MakeSubProgram("vertex"));
    }
    if (fragment)
    {
        pass.m_ProgramMask |= 1u << kPassProgramFragment;
        pass.m_Programs[kPassProgramFragment].m_SubPrograms.push_back(MakeSubProgram("fragment"));
    }
    return pass;
}

inline SerializedSubShader MakeSubShader(std::initializer_list<SerializedPass> passes, int32_t lod = 0)
{
    SerializedSubShader sub;
    for (const SerializedPass& pass : passes)
        sub.m_Passes.push_back(pass);
    sub.m_LOD = lod;
    return sub;
}

inline void AddTag(SerializedSubShader& sub, const char* tag, const char* value)
{
    sub.m_Tags.tags[Tag(tag)] = Tag(value);
}

inline void AddFloatProperty(SerializedShader& form, const char* name, float value)
{
    SerializedProperty property;
    property.m_Name = name;
    property.m_Type = kSerializedPropFloat;
    property.m_DefValue[0] = value;
    form.m_PropInfo.m_Props.push_back(property);
}

inline void AddColorProperty(SerializedShader& form, const char* name, float r, float g, float b, float a)
{
    SerializedProperty property;
    property.m_Name = name;
    property.m_Type = kSerializedPropColor;
    property.m_DefValue[0] = r;
    property.m_DefValue[1] = g;
    property.m_DefValue[2] = b;
    property.m_DefValue[3] = a;
    form.m_PropInfo.m_Props.push_back(property);
}

// A shader object (registered) from a parsed form, through the loading steps.
inline Shader* BuildShader(const SerializedShader& form)
{
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    SerializedShader& parsed = shader->GetOrCreateParsedForm();
    parsed = form;
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    return shader;
}

class RecordingDevice;

// A recording of the fake device: the bindings it saw, set again at every replay.
class FakeDisplayList : public DeviceDisplayList
{
public:
    explicit FakeDisplayList(RecordingDevice& device) : DeviceDisplayList(kMemGfxDevice), m_Device(device) {}
    void Call(const GfxPropertyValues* properties) override;
    std::vector<GpuProgramBindings> bindings;

private:
    RecordingDevice& m_Device;
};

// A null device that keeps the state descriptions (one object per distinct one),
// refuses programs whose code starts with "refuse", counts what passes set and can
// record. Its renderer is not the null one, so that refusals count.
class RecordingDevice : public NullGfxDevice
{
public:
    RecordingDevice() { m_Renderer = kGfxRendererOpenGLCore; }
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override { return Find(m_Blend, state); }
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override { return Find(m_Depth, state); }
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override { return Find(m_Stencil, state); }
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override { return Find(m_Raster, state); }
    GpuProgram* CreateGpuProgram(int32_t type, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args) override
    {
        ++created;
        GpuProgram* program = NullGfxDevice::CreateGpuProgram(type, source, args);
        if (source.size() >= 6 && memcmp(source.data(), "refuse", 6) == 0)
            program->m_NotSupported = true;
        return program;
    }
    void SetShadersThreadable(const GpuProgramBindings& bindings) override
    {
        ++shaderSets;
        last = bindings;
        if (m_Recording != nullptr)
            m_Recording->bindings.push_back(bindings);
    }
    void SetShadersPrepared(const dynamic_array<uint8_t>& prepared, const GpuProgramBindings& bindings) override
    {
        ++preparedSets;
        last = bindings;
        preparedBytes.assign(prepared.begin(), prepared.end());
        for (int s = 0; s < kGpuProgramStageCount; ++s)
            preparedOffsets[s] = bindings.streams[s] != nullptr ? bindings.streams[s] - prepared.data() : -1;
    }
    void SetUsesPreparedParameterBuffers(bool uses) { m_UsesPreparedParameterBuffers = uses; }
    void SetBlendState(const DeviceBlendState* state) override
    {
        ++blendSets;
        lastBlend = state;
    }
    void SetRasterState(const DeviceRasterState* state) override { lastRaster = state; }
    void SetDepthState(const DeviceDepthState* state) override { lastDepth = state; }
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override
    {
        lastStencil = state;
        lastStencilRef = reference;
        ++stencilSets;
    }
    void SetStencilRefOnly(int32_t reference) override
    {
        NullGfxDevice::SetStencilRefOnly(reference);
        lastStencilRef = reference;
        ++stencilRefOnly;
    }
    bool BeginRecording() override
    {
        if (!canRecord)
            return false;
        ++recordings;
        m_Recording = QUARN_NEW(FakeDisplayList, kMemGfxDevice)(*this);
        return true;
    }
    bool EndRecording(DeviceDisplayList** out, const GfxPropertyValues*) override
    {
        *out = m_Recording;
        m_Recording = nullptr;
        return *out != nullptr;
    }

    bool canRecord = false;
    int created = 0;
    int shaderSets = 0;
    int preparedSets = 0;
    std::vector<uint8_t> preparedBytes;
    ptrdiff_t preparedOffsets[kGpuProgramStageCount] = {};
    int blendSets = 0;
    int stencilSets = 0;
    int stencilRefOnly = 0;
    int recordings = 0;
    int replays = 0;
    GpuProgramBindings last;
    const DeviceBlendState* lastBlend = nullptr;
    const DeviceRasterState* lastRaster = nullptr;
    const DeviceDepthState* lastDepth = nullptr;
    const DeviceStencilState* lastStencil = nullptr;
    int32_t lastStencilRef = -1;

private:
    template<class Object, class Description>
    Object* Find(std::deque<Object>& objects, const Description& description)
    {
        for (Object& object : objects)
        {
            if (memcmp(&object.sourceState, &description, sizeof(Description)) == 0)
                return &object;
        }
        objects.emplace_back();
        memcpy(&objects.back().sourceState, &description, sizeof(Description));
        return &objects.back();
    }
    std::deque<DeviceBlendState> m_Blend;
    std::deque<DeviceDepthState> m_Depth;
    std::deque<DeviceStencilState> m_Stencil;
    std::deque<DeviceRasterState> m_Raster;
    FakeDisplayList* m_Recording = nullptr;
};

inline void FakeDisplayList::Call(const GfxPropertyValues*)
{
    ++m_Device.replays;
    for (const GpuProgramBindings& binding : bindings)
        m_Device.SetShadersThreadable(binding);
}

// The null device's capabilities with the recording fake as the device, the global
// pass context, and every shader and material made removed at the end.
class RuntimeShaderTest : public GfxDeviceTest
{
public:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        GfxDevice* caps = CreateNullGfxDevice();
        QuarnDelete(caps, kMemGfxDevice);
        m_Device = QUARN_NEW(RecordingDevice, kMemGfxDevice)();
        SetRealGfxDevice(m_Device);
        SetGfxDevice(m_Device);
        CreateGlobalShaderPassContext();
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DeleteObject(object);
        Shader::UseErrorShader(nullptr);
        Shader::SetGlobalRenderPipeline(EngineString());
        Shader::SetGlobalMaximumLOD(2147483647);
        Shader::ApplyDeferredFixups();
        DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(m_Device, kMemGfxDevice);
        GfxDeviceTest::TearDown();
    }
    Shader* Make(const SerializedShader& form)
    {
        Shader* shader = BuildShader(form);
        m_Objects.push_back(shader);
        return shader;
    }
    Material* MakeMaterial(Shader* shader)
    {
        Material* material = Material::CreateMaterial(shader, 0);
        m_Objects.insert(m_Objects.begin(), material);
        return material;
    }
    // A shader of one subshader with one pass of the light mode, named.
    static SerializedShader OnePass(const char* name, const char* lightMode = nullptr) { return OnePassForm(name, lightMode); }
    static SerializedShader OnePassForm(const char* name, const char* lightMode = nullptr)
    {
        SerializedShader form;
        form.m_Name = name;
        form.m_SubShaders.push_back(MakeSubShader({MakePass("P", lightMode)}));
        return form;
    }
    // The error shader: one pass whose programs are "error" code.
    Shader* MakeErrorShader()
    {
        SerializedShader form;
        form.m_Name = "Hidden/InternalErrorShader";
        SerializedPass pass = MakePass("ERROR", nullptr);
        pass.m_Programs[kPassProgramVertex].m_SubPrograms[0] = MakeSubProgram("error-vertex");
        pass.m_Programs[kPassProgramFragment].m_SubPrograms[0] = MakeSubProgram("error-fragment");
        form.m_SubShaders.push_back(MakeSubShader({pass}));
        Shader* shader = Make(form);
        Shader::UseErrorShader(shader);
        return shader;
    }
    ShaderPassContext& Context() { return *GetDefaultPassContextPtr(); }

    RecordingDevice* m_Device = nullptr;
    std::vector<Object*> m_Objects;
};

// The printed text (PrintToLog) joined.
inline std::string Joined(const LogCapture& log)
{
    std::string text;
    for (const std::string& line : log.Printed())
        text += line;
    return text;
}
