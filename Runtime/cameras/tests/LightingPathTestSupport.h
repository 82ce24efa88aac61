#pragma once

// What the deferred, pre-pass and motion-vector tests share: a null device that writes
// the render states, clears and draws it receives into a log, a shader builder with
// chosen pass light modes, render nodes drawn through counting callbacks, and a
// fixture with a rendering camera (its camera stack, a temporary texture pool and the
// camera events it fires).

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/PrePassLighting.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/SerializedShaderProperties.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// Logs "stencil <enable> <read> <write> <func> <pass> <fail> <zfail> ref <r>",
// "raster <cull>", "depth <write> <func>", "clear <flags> <r> <g> <b> <a>", "quad",
// "reset surface state" and "depth surface hint".
class LightingStateDevice : public NullGfxDevice
{
public:
    std::vector<std::string> log;

    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        log.push_back(line);
    }
    // State objects keep their descriptions (the null device hands out one of each).
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override { return &m_Stencils.emplace_back(DeviceStencilState{state}); }
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override { return &m_Rasters.emplace_back(DeviceRasterState{state}); }
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override { return &m_Depths.emplace_back(DeviceDepthState{state}); }
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override
    {
        const GfxStencilState& s = state->sourceState;
        Add("stencil %d %02X %02X %d %d %d %d ref %02X", s.stencilEnable, s.readMask, s.writeMask, s.front.func, s.front.pass, s.front.fail,
            s.front.zFail, unsigned(reference));
    }
    void SetRasterState(const DeviceRasterState* state) override { Add("raster %d", state->sourceState.cullMode); }
    void SetDepthState(const DeviceDepthState* state) override { Add("depth %d %d", state->sourceState.depthWrite, state->sourceState.depthFunc); }
    void Clear(uint32_t flags, const ColorRGBAf& c, float, uint32_t) override
    {
        Add("clear %u %g %g %g %g", flags, c.r, c.g, c.b, c.a);
        if (onClear)
            onClear(flags);
    }
    bool ImmediateEnd() override
    {
        Add("quad");
        if (onQuad)
            onQuad();
        return NullGfxDevice::ImmediateEnd();
    }
    void ResetActiveRenderSurfaceState() override
    {
        Add("reset surface state");
        if (onResetSurfaceState)
            onResetSurfaceState();
    }
    void SetActiveDepthSurfaceHint(RenderSurfaceBase* depth) override
    {
        Add("depth surface hint");
        depthHint = depth;
    }
    // Kept where the device's own devices keep it, for GetForcedCullMode.
    void SetForceCullMode(int32_t cullMode) override { m_Context.forcedCullMode = cullMode; }
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override
    {
        NullGfxDevice::SetRenderTargetsImpl(setup);
        if (onTargets)
            onTargets(setup);
    }
    // Called with each render-target set-up the device takes, when set.
    std::function<void(const RenderTargetSetup&)> onTargets;
    // The surface of the last SetActiveDepthSurfaceHint.
    RenderSurfaceBase* depthHint = nullptr;
    // Called at each quad's end, when set.
    std::function<void()> onQuad;
    // Called at each ResetActiveRenderSurfaceState, when set.
    std::function<void()> onResetSurfaceState;
    // Called with the flags of each clear, when set.
    std::function<void(uint32_t)> onClear;
    std::deque<DeviceStencilState> m_Stencils;
    std::deque<DeviceRasterState> m_Rasters;
    std::deque<DeviceDepthState> m_Depths;
    std::vector<std::string> Matching(const char* prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
};

class LightingTestCameraManager : public CameraManager
{
public:
    bool NeedsCameraUpdate() override { return false; }
    void UpdateCameras() override {}
    void ClearIntermediateRenderers() override {}
    void UpdateScreenAspects() override {}
    void AddCamera(Camera*) override {}
    void RemoveCamera(Camera*) override {}
};

// Pass i of the one subshader has light mode lightModes[i] (null: none).
// fallbackLightModes: the passes of a second sub-shader after the first (as a fallback
// shader's sub-shaders follow a shader's own), none when empty. editForm, when given,
// changes the parsed form before the shader is built from it.
inline Shader* BuildLightingTestShader(const char* name, std::vector<const char*> lightModes, int32_t queue = 2000,
    std::vector<const char*> fallbackLightModes = {}, void (*editForm)(SerializedShader&) = nullptr)
{
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    SerializedShader& form = shader->GetOrCreateParsedForm();
    form.m_Name = name;
    for (const std::vector<const char*>* modes : {&lightModes, &fallbackLightModes})
    {
        if (modes->empty() && modes == &fallbackLightModes)
            break;
        SerializedSubShader sub;
        for (const char* lightMode : *modes)
        {
            SerializedPass pass;
            for (int stage : {int(kPassProgramVertex), int(kPassProgramFragment)})
            {
                pass.m_ProgramMask |= 1u << stage;
                SerializedSubProgram program;
                const uint8_t code[] = {'c', 'o', 'd', 'e'};
                program.m_ProgramCode.assign(code, code + sizeof(code));
                program.m_Channels.m_SourceMap = 0xFF;
                pass.m_Programs[stage].m_SubPrograms.push_back(program);
            }
            if (lightMode != nullptr)
                pass.m_State.m_Tags.tags[GetShaderTagID(EngineString("LightMode"))] = GetShaderTagID(EngineString(lightMode));
            sub.m_Passes.push_back(pass);
        }
        form.m_SubShaders.push_back(sub);
    }
    // The properties the built-in paths set on their materials.
    for (const char* texture : {"_LightTexture0", "_LightTextureB0", "_ShadowMapTexture"})
    {
        SerializedProperty property;
        property.m_Name = texture;
        property.m_Type = kSerializedPropTexture;
        property.m_DefTexture.m_TexDim = 2;
        form.m_PropInfo.m_Props.push_back(property);
    }
    for (const char* value : {"_SrcBlend", "_DstBlend"})
    {
        SerializedProperty property;
        property.m_Name = value;
        property.m_Type = kSerializedPropFloat;
        form.m_PropInfo.m_Props.push_back(property);
    }
    if (editForm != nullptr)
        editForm(form);
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    if (shader->GetRuntimeShader() != nullptr)
        shader->GetRuntimeShader()->renderQueue = queue;
    return shader;
}

inline int s_LightingTestDraws = 0;
inline void LightingTestSingleDraw(const RenderNodeQueue&, uint32_t, uint32_t, int32_t)
{
    ++s_LightingTestDraws;
}
inline void LightingTestBatchDraw(const RenderNodeQueue&, const DrawBatcherItem*, uint32_t count, const RenderNodeBatchContext&, uint32_t)
{
    s_LightingTestDraws += int(count);
}

// One node per material, node i at (i, 0, 5) with a unit box, on layer layers[i] when
// given.
inline SharedRenderData* MakeLightingTestNodes(const std::vector<Material*>& materials, const std::vector<int32_t>& layers = {})
{
    SharedRenderData* shared = QUARN_NEW(SharedRenderData, kMemTempJobAlloc)();
    RenderNodeQueue& queue = shared->nodes;
    dynamic_array<RenderNode>& nodes = queue.GetNodeArray();
    nodes.resize_uninitialized(materials.size());
    for (size_t i = 0; i < materials.size(); ++i)
    {
        RenderNode& node = nodes[i];
        memset(static_cast<void*>(&node), 0, sizeof(node));
        new (&node.rendererData) RendererData();
        node.rendererData.typeAndShadowCasting = uint8_t(kRendererIntermediate | (1 << 6));
        TransformInfo& transform = node.rendererData.transformInfo;
        transform.worldAABB = AABB(Vector3f(float(i), 0.0f, 5.0f), Vector3f(0.5f, 0.5f, 0.5f));
        transform.localAABB = AABB(Vector3f::zero, Vector3f(0.5f, 0.5f, 0.5f));
        transform.worldMatrix.SetTranslate(transform.worldAABB.m_Center);
        node.rendererData.lightmapIndex[0] = 0xFFFF;
        node.rendererData.lightmapIndex[1] = 0xFFFF;
        node.layer = i < layers.size() ? layers[i] : 0;
        node.flags = 1;
        node.drawCallback = LightingTestSingleDraw;
        node.drawBatchCallback = LightingTestBatchDraw;
        node.materialCount = 1;
        node.materials = static_cast<RenderNodeMaterial*>(queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(RenderNodeMaterial)));
        node.materials[0] = RenderNodeMaterial{materials[i]->AcquireSharedMaterialData(), -1};
    }
    queue.SetNodeCount(uint32_t(materials.size()));
    return shared;
}

// A camera at (0, 0, -10) looking along +z into a 64 x 64 render texture, current in
// the camera manager with a stack of its own while the fixture lives.
class LightingPathTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        if (GetDefaultPassContextPtr() == nullptr)
        {
            CreateGlobalShaderPassContext();
            m_OwnsPassContext = true;
        }
        m_OldManager = GetCameraManagerPtr();
        SetCameraManager(&manager);
        SetRenderBufferManager(&pool);
        if (GetGraphicsSettingsPtr() == nullptr)
        {
            m_Settings = NewTestObject<GraphicsSettings>();
            m_Settings->Reset();
            m_Settings->ResetWithContext();
            GetManagerContext().SetManager(kManagerGraphicsSettings, m_Settings);
        }
        for (int32_t type = 0; type < 8; ++type)
            GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(type).m_Shader = 0;
        GameObject* gameObject = MakeGameObject("camera");
        m_Objects.push_back(gameObject);
        gameObject->GetTransformPtr()->SetPosition(Vector3f(0.0f, 0.0f, -10.0f));
        camera = static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
        target = NewTestObject<RenderTexture>();
        target->SetWidth(64);
        target->SetHeight(64);
        target->SetDepthFormat(2);
        camera->SetTargetTexture(target);
        camera->SetCurrentTargetTexture(target);
        manager.SetCurrentCamera(camera);
        m_Stack.Begin(*camera);
        SetCameraEventObserver([](void* user, int32_t event) { static_cast<std::vector<int32_t>*>(user)->push_back(event); }, &events);
        s_LightingTestDraws = 0;
    }
    void TearDown() override
    {
        SetCameraEventObserver(nullptr, nullptr);
        m_Stack.End();
        for (Material* m : m_Materials)
            DestroyObjectImmediate(m);
        for (Shader* shader : m_Shaders)
            DestroyObjectImmediate(shader);
        camera->SetTargetTexture(nullptr);
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        DestroyObjectImmediate(target);
        pool.ReleaseAll();
        SetRenderBufferManager(nullptr);
        for (int32_t type = 0; type < 8; ++type)
            GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(type).m_Shader = 0;
        if (m_Settings != nullptr)
        {
            GetManagerContext().SetManager(kManagerGraphicsSettings, nullptr);
            DestroyObjectImmediate(m_Settings);
        }
        SetCameraManager(m_OldManager);
        if (m_OwnsPassContext)
            DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    Material* MakeMaterial(const char* name, std::vector<const char*> lightModes, std::vector<const char*> fallbackLightModes = {})
    {
        Shader* shader = BuildLightingTestShader(name, std::move(lightModes), 2000, std::move(fallbackLightModes));
        m_Shaders.push_back(shader);
        Material* material = NewTestObject<Material>();
        material->SetShader(shader);
        m_Materials.push_back(material);
        return material;
    }
    // Puts a shader with the number of passes into a built-in shader setting.
    void SetBuiltinShader(int32_t type, int passes)
    {
        std::vector<const char*> modes(size_t(passes), nullptr);
        Shader* shader = BuildLightingTestShader("Hidden/Test-Builtin", modes);
        m_Shaders.push_back(shader);
        GraphicsSettings* settings = GetGraphicsSettingsPtr();
        settings->GetBuiltinShaderSettings(type).m_Shader = shader->GetInstanceID();
        settings->GetBuiltinShaderSettings(type).m_Mode = 1;
    }
    ShaderPassContext& Context() { return *GetDefaultPassContextPtr(); }

    LightingStateDevice device;
    LightingTestCameraManager manager;
    RenderBufferManager pool;
    Camera* camera = nullptr;
    RenderTexture* target = nullptr;
    std::vector<int32_t> events;
    std::vector<Shader*> m_Shaders;
    std::vector<Material*> m_Materials;
    std::vector<GameObject*> m_Objects;
    CameraManager* m_OldManager = nullptr;
    CameraStackScope m_Stack;
    GraphicsSettings* m_Settings = nullptr;
    bool m_OwnsPassContext = false;
};
