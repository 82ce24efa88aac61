// GL's immediate mode and matrix stacks, compute buffers and shaders, and GPU fences,
// driven from the tests' scripts.
#include "Runtime/Mono/tests/TestRuntime.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/shaders/ComputeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/utilities/FormatString.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The probe class, with the engine's assemblies loaded by a scripting manager (the one
// another test of this binary made, if any) and the calls these cases use registered.
ManagedClassPtr RenderingProbeClass()
{
    if (!EnsureTestRuntime())
        return nullptr;
    EnsureTestTypes();
    if (GetMonoManagerPtr() == nullptr)
    {
        VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
        MonoManager* manager = static_cast<MonoManager*>(
            Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        std::vector<EngineString>& names = manager->AssemblyNames();
        names.push_back("QuarnEngine.dll");
        names.push_back("QuarnEngine.CoreModule.dll");
        for (int i = 2; i < 47; ++i)
            names.push_back(FormatString("QuarnEngine.Missing%dModule.dll", i));
        names.push_back("mscorlib.dll");
        names.push_back("BindingProbe.dll");
        manager->ReloadAssembly();
    }
    RegisterGLBindings();
    RegisterGPUFenceBindings();
    RegisterGraphicsBindings();
    RegisterComputeShaderBindings();
    RegisterShaderBindings();
    RegisterObjectBindings();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "RenderingProbe");
}

// A probe method's text (int arguments when given), or the class of what it raised.
std::string CallRenderingProbe(const char* method, std::vector<int> arguments = {})
{
    ManagedClassPtr probe = RenderingProbeClass();
    if (probe == nullptr)
        return "no probe";
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, method);
    call.SetLogExceptions(false);
    for (int argument : arguments)
        call.AddInt(argument);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? scripting::GetClassName(scripting::GetObjectClass(exception)) : std::string(result.c_str());
}

// A dynamic vertex buffer in plain memory that keeps the vertex count of every drawn chunk.
class RenderingBindingsVBO : public DynamicVertexBuffer
{
public:
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t, uint32_t, int, ChunkHandle& out) override
    {
        m_Memory.assign(size_t(vertexStride) * vertexCount, 0);
        out.vertexData = m_Memory.data();
        out.id = 1;
        return true;
    }
    void ReleaseChunk(ChunkHandle&, uint32_t verticesWritten, uint32_t) override { m_Released = verticesWritten; }
    void DrawChunk(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, const ChunkSubset*, int) override
    {
        draws.push_back(m_Released);
    }

    std::vector<uint32_t> draws;

protected:
    void* AllocateVertexSpace(uint32_t, ChunkHandle&) override { return nullptr; }
    void* AllocateIndexSpace(uint32_t, ChunkHandle&) override { return nullptr; }
    void DrawChunkRanges(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, DrawBuffersRange*, int, uint32_t, uint32_t) override {}
    void CommitChunk(const ChunkHandle&, uint32_t, uint32_t) override {}

private:
    std::vector<uint8_t> m_Memory;
    uint32_t m_Released = 0;
};

// A null device whose immediate-mode chunks are recorded; a vertex program counts as
// set up unless a case says otherwise.
class RenderingBindingsDevice : public NullGfxDevice
{
public:
    RenderingBindingsDevice() { m_DynamicVBO = &vbo; }
    ~RenderingBindingsDevice() override { m_DynamicVBO = nullptr; }
    bool IsShaderActive(int stage) const override { return stage == 1 && vertexProgram; }
    RenderingBindingsVBO vbo;
    bool vertexProgram = true;
};

class RenderingBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, RenderingProbeClass());
        SetGfxDevice(&m_Device);
        CreateGlobalShaderPassContext();
        m_SavedRandomWriteTargets = GetGraphicsCaps().maxRandomWriteTargets;
    }
    void TearDown() override
    {
        GetGraphicsCaps().maxRandomWriteTargets = m_SavedRandomWriteTargets;
        DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
    }

    RenderingBindingsDevice m_Device;
    int32_t m_SavedRandomWriteTargets = 0;
};
} // namespace

// The script numbers of the primitives reach the device as its kinds: a strip goes on
// across chunks (the second starts with the first one's last two vertices), the other
// kinds do not.
TEST_F(RenderingBindingsTest, GLBeginMapsTheModesAndRefusesOthers)
{
    const struct
    {
        int mode;
        int vertices;
        std::vector<uint32_t> drawn;
    } cases[] = {{5, 800, {768, 34}}, {1, 800, {768, 32}}, {7, 8, {8}}, {4, 0, {}}};
    for (const auto& c : cases)
    {
        m_Device.vbo.draws.clear();
        EXPECT_EQ("ArgumentException:Invalid mode for GL.Begin: 3 | ArgumentException:Invalid mode for GL.Begin: 6 | ok",
            CallRenderingProbe("GLModes", {c.mode, c.vertices}));
        EXPECT_EQ(c.drawn, m_Device.vbo.draws) << c.mode;
    }
}

TEST_F(RenderingBindingsTest, GLEndWithoutAMaterialPassLogsAndDrawsNothing)
{
    m_Device.vertexProgram = false;
    CapturedLog log;
    CallRenderingProbe("GLModes", {4, 6});
    EXPECT_TRUE(m_Device.vbo.draws.empty());
    EXPECT_EQ(1u, log.Count("GL.End requires material.SetPass before!")) << log.Text();
}

TEST_F(RenderingBindingsTest, GLMatrixStacksHoldFifteenPushesAndRestoreOnPop)
{
    CapturedLog log;
    EXPECT_EQ("0 5 0", CallRenderingProbe("GLStack"));
    EXPECT_EQ(1u, log.Count("Matrix stack full depth reached")) << log.Text();
    EXPECT_EQ(1u, log.Count("Matrix stack empty")) << log.Text();
}

TEST_F(RenderingBindingsTest, GLCullingSwitchReadsBackAndCallsWithoutTargetsDoNothing)
{
    EXPECT_EQ("True False", CallRenderingProbe("GLState"));
    EXPECT_FALSE(m_Device.GetInvertCulling());
}

TEST_F(RenderingBindingsTest, ComputeBuffersWithoutRecordRaiseGetRefWhereverTheyArePassed)
{
    GetGraphicsCaps().maxRandomWriteTargets = 8;
    CapturedLog log;
    EXPECT_EQ("4 8 ArgumentNullException:Value cannot be null.\nParameter name: data | NullReferenceException:GetRef "
              "NullReferenceException:GetRef NullReferenceException:GetRef | 0 0",
        CallRenderingProbe("Buffers"));
    EXPECT_EQ(2u, log.Count("Graphics.DrawProceduralIndirect with null buffer")) << log.Text();
    EXPECT_EQ(0u, log.Count("Can't do indirect Graphics.DrawProcedural")) << log.Text();
}

TEST_F(RenderingBindingsTest, ComputeShaderArgumentChecksComeBeforeTheShadersOwn)
{
    auto* shader = static_cast<ComputeShader*>(
        Object::Produce(&ComputeShader::s_TypeRecord, &ComputeShader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    shader->Reset();
    shader->Awake(0);
    ManagedClassPtr probe = RenderingProbeClass();
    ASSERT_NE(nullptr, probe);
    CapturedLog log;
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "ShaderChecks");
    call.SetLogExceptions(false);
    call.AddObject(scripting::GetManagedWrapper(shader));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    ASSERT_EQ(nullptr, exception);
    EXPECT_STREQ("NullReferenceException:GetRef | NullReferenceException:GetRef | NullReferenceException: | QuarnException:SetTexture "
                 "failed | QuarnException:Invalid kernel index passed. 000 | QuarnException:FindKernel failed False | ok",
        result.c_str());
    EXPECT_EQ(1u, log.Count("Kernel 'missing' not found")) << log.Text();
    EXPECT_EQ(1u, log.Count("Platform does not support compute shaders")) << log.Text();
    DestroyObjectImmediate(shader);
}

TEST_F(RenderingBindingsTest, FencesWithoutDeviceSupportHavePassedAndARecordlessVersionRaises)
{
    EXPECT_EQ("True | NullReferenceException:GPUFence internals are null, fence has not been initialised correctly see "
              "CommandBuffer.CreateGPUFence() or Graphics.CreateGPUFence()",
        CallRenderingProbe("Fences"));
}
