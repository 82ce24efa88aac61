// GL's immediate mode and matrix stacks, compute buffers and shaders, and GPU fences,
// driven from the tests' scripts.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/renderers/LightProbes.h"
#include "platform/linux/MachineIdentity.h"
#include "Runtime/shaders/ComputeShader.h"
#include "Runtime/threads/AtomicSafetyHandle.h"
#include "artifacts/generated/tests/RegistrationRecording.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// The probe class, with the engine's assemblies loaded by a scripting manager (the one
// another test of this binary made, if any) and the calls these cases use registered.
ManagedClassPtr RenderingProbeClass()
{
    // A null result reaches the cases in two ways: SetUp fails on it, and CallRenderingProbe
    // answers "no probe".
    if (!EnsureBindingProbeAssemblies())
        return nullptr;
    // This list runs again on every call, from SetUp and from each probe call, so the
    // registrations have to bear repetition. A probe method that uses another group of bindings
    // needs that group added here.
    RegisterGLBindings();
    RegisterGPUFenceBindings();
    RegisterGraphicsBindings();
    RegisterComputeShaderBindings();
    RegisterShaderBindings();
    RegisterObjectBindings();
    RegisterCommandBufferBindings();
    RegisterSystemInfoBindings();
    RegisterProfilerBindings();
    RegisterSamplerBindings();
    RegisterRecorderBindings();
    RegisterUnsafeUtilityBindings();
    RegisterAtomicSafetyHandleBindings();
    RegisterSplashScreenBindings();
    RegisterWindowsCrashReportingBindings();
    RegisterGraphicsSettingsBindings();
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
    // The exception is reported through the return value, and several cases count log lines, which
    // an extra entry could disturb.
    call.SetLogExceptions(false);
    // The values are passed in list order as the method's parameters, so their number and order
    // have to fit the probe method.
    for (int argument : arguments)
        call.AddInt(argument);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // Only an exception that escaped the probe method gives a bare class name. Texts such as
    // "ArgumentException:..." in the cases below are written by the probe methods, which caught
    // those themselves.
    return exception != nullptr ? scripting::GetClassName(scripting::GetObjectClass(exception)) : std::string(result.c_str());
}

// A dynamic vertex buffer in plain memory that keeps the vertex count of every drawn chunk.
class RenderingBindingsVBO : public DynamicVertexBuffer
{
public:
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t, uint32_t, int, ChunkHandle& out) override
    {
        // One block serves all chunks: a new request zeroes and may move it, so a pointer from an
        // earlier chunk must not be used afterwards. The product is formed in size_t so that it
        // can't wrap at 32 bits.
        m_Memory.assign(size_t(vertexStride) * vertexCount, 0);
        out.vertexData = m_Memory.data();
        out.id = 1;
        return true;
    }
    // Keeps the number of vertices really written, which may be less than GetChunk was asked for.
    // DrawChunk records this number, so a chunk has to be released before it is drawn.
    void ReleaseChunk(ChunkHandle&, uint32_t verticesWritten, uint32_t) override { m_Released = verticesWritten; }
    void DrawChunk(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, const ChunkSubset*, int) override
    {
        // The count isn't cleared, so drawing one chunk twice would record it twice.
        draws.push_back(m_Released);
    }

    std::vector<uint32_t> draws;

protected:
    // GetChunk above hands out its own memory and doesn't call these, so they have nothing to
    // allocate or commit.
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
    // The base class gets a pointer to a member of this class; the member is already constructed
    // when the body runs.
    RenderingBindingsDevice() { m_DynamicVBO = &vbo; }
    // Members are destroyed before the base class's destructor runs, so the pointer is cleared
    // here and the base can't reach a buffer that is gone.
    ~RenderingBindingsDevice() override { m_DynamicVBO = nullptr; }
    // Only stage 1 can be active, and only while the flag is set; a case clears the flag to act as
    // if no material pass had been set.
    bool IsShaderActive(int stage) const override { return stage == 1 && vertexProgram; }
    RenderingBindingsVBO vbo;
    bool vertexProgram = true;
};

// Surrounds each case with its own recording device and a shader pass context. The test framework
// makes a new fixture object per case, so recorded draws and device state don't carry over.
class RenderingBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the case's body from running.
        ASSERT_NE(nullptr, RenderingProbeClass());
        SetGfxDevice(&m_Device);
        CreateGlobalShaderPassContext();
        // Saved because some cases set their own limit in the global capabilities; TearDown puts
        // it back.
        m_SavedRandomWriteTargets = GetGraphicsCaps().maxRandomWriteTargets;
    }
    void TearDown() override
    {
        GetGraphicsCaps().maxRandomWriteTargets = m_SavedRandomWriteTargets;
        // Undone in the reverse order of SetUp, so the device is still installed while the pass
        // context goes. The device is a member of the fixture, and leaving it installed would keep
        // a pointer to a destroyed object.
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
    // A full chunk holds 768 vertices in these cases. For mode 5, the strip, 800 vertices leave
    // 32, and the two repeated ones make the second draw 34. Mode 1 repeats none and draws 32.
    // Eight vertices of mode 7 fit one chunk, and no vertices give no draw at all.
    const struct
    {
        int mode;
        int vertices;
        std::vector<uint32_t> drawn;
    } cases[] = {{5, 800, {768, 34}}, {1, 800, {768, 32}}, {7, 8, {8}}, {4, 0, {}}};
    for (const auto& c : cases)
    {
        // The same device serves all four cases, so the draws of the previous one have to go
        // first.
        m_Device.vbo.draws.clear();
        // The probe also tries modes 3 and 6 on each run. Their refusals add nothing to the draws,
        // as the comparison below would show an extra entry.
        EXPECT_EQ("ArgumentException:Invalid mode for GL.Begin: 3 | ArgumentException:Invalid mode for GL.Begin: 6 | ok",
            CallRenderingProbe("GLModes", {c.mode, c.vertices}));
        EXPECT_EQ(c.drawn, m_Device.vbo.draws) << c.mode;
    }
}

TEST_F(RenderingBindingsTest, GLEndWithoutAMaterialPassLogsAndDrawsNothing)
{
    // With no vertex program active the six vertices below must be dropped. The probe's own text
    // isn't checked here, just the draws and the log.
    m_Device.vertexProgram = false;
    CapturedLog log;
    CallRenderingProbe("GLModes", {4, 6});
    EXPECT_TRUE(m_Device.vbo.draws.empty());
    EXPECT_EQ(1u, log.Count("GL.End requires material.SetPass before!")) << log.Text();
}

TEST_F(RenderingBindingsTest, GLMatrixStacksHoldFifteenPushesAndRestoreOnPop)
{
    CapturedLog log;
    // Going past either end of the stack logs once and raises nothing: an exception that escaped
    // would replace this text with its class name.
    EXPECT_EQ("0 5 0", CallRenderingProbe("GLStack"));
    EXPECT_EQ(1u, log.Count("Matrix stack full depth reached")) << log.Text();
    EXPECT_EQ(1u, log.Count("Matrix stack empty")) << log.Text();
}

TEST_F(RenderingBindingsTest, GLCullingSwitchReadsBackAndCallsWithoutTargetsDoNothing)
{
    // Without a current camera the pixel matrix leaves the matrices as they were.
    Matrix4x4f projection;
    // Unequal bounds and, below, a translation give matrices that differ from the identity, so a
    // reset or replacement by the script call would show in the comparison.
    projection.SetOrtho(-2.0f, 3.0f, -4.0f, 5.0f, 0.5f, 7.0f);
    Matrix4x4f view = Matrix4x4f::identity;
    view.Translate(Vector3f(1.0f, 2.0f, 3.0f));
    m_Device.SetProjectionMatrix(projection);
    m_Device.SetViewMatrix(view);
    EXPECT_EQ("True False", CallRenderingProbe("GLState"));
    // The script leaves the switch off; this reads the device itself and not the value scripts get
    // back.
    EXPECT_FALSE(m_Device.GetInvertCulling());
    for (int i = 0; i < 16; ++i)
    {
        // Compared exactly and without a tolerance: the values must be untouched, not recomputed.
        EXPECT_EQ(projection[i], m_Device.GetProjectionMatrix()[i]) << i;
        EXPECT_EQ(view[i], m_Device.GetViewMatrix()[i]) << i;
    }
}

TEST_F(RenderingBindingsTest, ComputeBuffersWithoutRecordRaiseGetRefWhereverTheyArePassed)
{
    // Set before the probe runs; TearDown restores the saved limit.
    GetGraphicsCaps().maxRandomWriteTargets = 8;
    CapturedLog log;
    EXPECT_EQ("4 8 ArgumentNullException:Value cannot be null.\nParameter name: data | NullReferenceException:GetRef "
              "NullReferenceException:GetRef NullReferenceException:GetRef | 0 0",
        CallRenderingProbe("Buffers"));
    EXPECT_EQ(2u, log.Count("Graphics.DrawProceduralIndirect with null buffer")) << log.Text();
    // The null-buffer message appears twice and the one about missing support not at all, so the
    // buffer is checked before the device's abilities.
    EXPECT_EQ(0u, log.Count("Can't do indirect Graphics.DrawProcedural")) << log.Text();
}

TEST_F(RenderingBindingsTest, ComputeShaderArgumentChecksComeBeforeTheShadersOwn)
{
    // A shader without loaded data, so it has no kernel for the script to find. It is reset and
    // awakened before its managed wrapper is requested, and destroyed at the end of the case.
    auto* shader = static_cast<ComputeShader*>(
        Object::Produce(&ComputeShader::s_TypeRecord, &ComputeShader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    shader->Reset();
    shader->Awake(0);
    ManagedClassPtr probe = RenderingProbeClass();
    ASSERT_NE(nullptr, probe);
    CapturedLog log;
    // The call is put together here because CallRenderingProbe passes only integers and this
    // method takes an object.
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "ShaderChecks");
    call.SetLogExceptions(false);
    call.AddObject(scripting::GetManagedWrapper(shader));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // The expected refusals are caught inside the probe and returned as text; an exception
    // arriving here means that one escaped.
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
    // The first answer is that a fence counts as passed; the second comes from a fence value
    // without a native record, where the script gets an explaining message and not a bare GetRef.
    EXPECT_EQ("True | NullReferenceException:GPUFence internals are null, fence has not been initialised correctly see "
              "CommandBuffer.CreateGPUFence() or Graphics.CreateGPUFence()",
        CallRenderingProbe("Fences"));
}

namespace
{
// The commands of a stream as kind and payload.
struct RecordedCommand
{
    int32_t kind;
    // Taken over from the reader without a copy, so it is good only as long as the memory it
    // points to. The command buffer has to stay alive and unchanged while these are in use.
    const uint8_t* payload;
};

// Splits a command stream into its commands in recorded order. The cases then address them by
// index.
std::vector<RecordedCommand> WalkCommands(const CommandBuffer& buffer)
{
    std::vector<RecordedCommand> commands;
    size_t position = 0;
    RenderCommandView view;
    // Stops at the end of the stream or as soon as the reader can't deliver another command, so a
    // cut stream gives a short list, which the caller's count check reveals.
    while (position < buffer.GetSizeInBytes() && ReadRenderCommand(buffer.GetStream(), buffer.GetSizeInBytes(), position, view))
    {
        if (view.payload == nullptr)
        {
            // Marks the test as failed but doesn't leave the function, so the break is needed; the
            // commands read so far are still returned.
            ADD_FAILURE() << "unexpected kind " << view.kind;
            break;
        }
        commands.push_back(RecordedCommand{view.kind, view.payload});
        // The reader supplies the start of the next command, since payloads differ in size.
        position = view.next;
    }
    return commands;
}

template<class Payload>
Payload PayloadOf(const RecordedCommand& command)
{
    // Copied and not cast, because a position in the byte stream need not be aligned for the
    // payload type. The type isn't checked against the command's kind; the caller has to pick the
    // right one, and it must be plain data.
    Payload payload;
    std::memcpy(&payload, command.payload, sizeof(payload));
    return payload;
}
} // namespace

// Refusals record nothing; the recorded commands carry their targets, depth formats,
// value bytes and arrays cut to what the caller's array holds, and draws keep copies of
// the property blocks as they were when recorded.
TEST_F(RenderingBindingsTest, CommandBufferRecordersCheckFirstAndRecordWhatTheyWereGiven)
{
    // This limit appears in the refusal below: with 4 targets the valid indices are 0 to 3, so
    // index 4 is the first one refused.
    GetGraphicsCaps().maxRandomWriteTargets = 4;
    auto* shader = static_cast<ComputeShader*>(
        Object::Produce(&ComputeShader::s_TypeRecord, &ComputeShader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    shader->Reset();
    shader->Awake(0);
    ManagedClassPtr probe = RenderingProbeClass();
    ASSERT_NE(nullptr, probe);
    CapturedLog log;
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "RecordCommands");
    call.SetLogExceptions(false);
    call.AddObject(scripting::GetManagedWrapper(shader));
    call.AddInt(4);
    ManagedObjectPtr exception = nullptr;
    // Copied into a std::string at once, as the engine string returned by the call is a temporary
    // that ends with this statement.
    const std::string result = call.InvokeReturningString(&exception).c_str();
    ASSERT_EQ(nullptr, exception);
    const std::string refusals = "NullReferenceException:computeShader is null | NullReferenceException:mesh is null | "
                                 "NullReferenceException:renderer is null | ArgumentException:kernelIndex is negative | "
                                 "NullReferenceException:GetRef | IndexOutOfRangeException:index must be positive | "
                                 "IndexOutOfRangeException:index (4) must be less than the number of random write targets (4) | "
                                 "ArgumentNullException:Value cannot be null.\nParameter name: uav | 0 | ";
    // Only the beginning is compared, since the text goes on with a number that differs from run
    // to run.
    ASSERT_EQ(refusals, result.substr(0, refusals.size()));
    EXPECT_EQ(2u, log.Count("Invalid color buffer count for SetRenderTarget")) << log.Text();
    // After the refusals the text holds the address of the native buffer as a decimal number. The
    // script side keeps the buffer until ReleaseRecorded below, so all reading has to come before
    // that call.
    const auto* buffer = reinterpret_cast<const CommandBuffer*>(std::stoll(result.substr(refusals.size())));

    const std::vector<RecordedCommand> commands = WalkCommands(*buffer);
    // Asserted before indexing. The order is one target switch at 0, temporary targets at 1 to 4,
    // a blit at 5, a compute parameter at 6, a float array at 7, and the instanced and procedural
    // draws at 8 and 9.
    ASSERT_EQ(10u, commands.size());
    ASSERT_EQ(int32_t(RenderCommandType::SetRenderTargetMulti), commands[0].kind);
    const auto targets = PayloadOf<RenderCommandSetRenderTargetMulti>(commands[0]);
    EXPECT_EQ(8, targets.colorCount);
    // Index 7 is the last of the eight colour targets, so this shows that the array is filled to
    // its end.
    EXPECT_EQ(107, targets.colorNameIDs[7]);
    EXPECT_EQ(2, targets.depthType);
    // Entry i belongs to command 1 + i: the four requests carry depth formats 0, 1, 2 and 0, while
    // the other values checked are the same for all of them.
    const int32_t depthFormats[] = {0, 1, 2, 0};
    for (int i = 0; i < 4; ++i)
    {
        const auto temporary = PayloadOf<RenderCommandGetTemporaryRT>(commands[1 + i]);
        EXPECT_EQ(depthFormats[i], temporary.descriptor[6]) << i;
        EXPECT_EQ(64, temporary.descriptor[0]);
        EXPECT_EQ(2 | 128 | 4, temporary.descriptor[10]);
    }
    const auto blit = PayloadOf<RenderCommandBlit>(commands[5]);
    EXPECT_EQ(20, blit.srcType);
    EXPECT_EQ(-1, blit.srcNameID);
    // The blit's source isn't given by name, so its name ID is -1. The slot leads to the buffer's
    // own list of texture IDs, where this one has 0.
    EXPECT_EQ(0, buffer->GetTextureIDs()[size_t(blit.srcSlot)]);
    EXPECT_EQ(2, blit.dstType);
    const auto param = PayloadOf<RenderCommandComputeParam>(commands[6]);
    // The command refers to the shader by instance ID and not by pointer.
    EXPECT_EQ(shader->GetInstanceID(), param.shaderID);
    EXPECT_EQ(12, param.byteCount);
    EXPECT_EQ(int32_t(RenderCommandType::SetGlobalFloatArray), commands[7].kind);
    // An array command begins with two 32-bit integers, and just those are copied out; the values
    // behind them are not read.
    int32_t arrayHeader[2];
    std::memcpy(arrayHeader, commands[7].payload, sizeof(arrayHeader));
    EXPECT_EQ(3, arrayHeader[0]);
    EXPECT_EQ(0, arrayHeader[1]);
    const auto instanced = PayloadOf<RenderCommandDrawMeshInstanced>(commands[8]);
    const auto procedural = PayloadOf<RenderCommandDrawProcedural>(commands[9]);
    // One sheet for each of the two draws. The draws hold indices into the buffer's list of
    // sheets, not the property blocks the script passed.
    ASSERT_EQ(2u, buffer->GetPropertySheetCount());
    const ShaderPropertySheet* instancedSheet = buffer->GetPropertySheet(instanced.sheet);
    const int32_t matrices = instancedSheet->FindProperty(PropertyNameToID("quarn_ObjectToWorldArray"), kShaderPropMatrix);
    // A negative result means the property wasn't found, and the next line would use it as an
    // index.
    ASSERT_GE(matrices, 0);
    EXPECT_EQ(3, ShaderPropArraySize(instancedSheet->GetDescriptor(matrices)));
    const ShaderPropertySheet* proceduralSheet = buffer->GetPropertySheet(procedural.sheet);
    // Property 5 is looked up by its number; the value read back is the 2 it had when the draw was
    // recorded.
    const int32_t value = proceduralSheet->FindProperty(5, kShaderPropFloat);
    ASSERT_GE(value, 0);
    float recorded = 0.0f;
    std::memcpy(&recorded, proceduralSheet->GetValue(value), sizeof(recorded));
    EXPECT_EQ(2.0f, recorded);
    EXPECT_EQ(0u, buffer->GetFenceCount());

    // After this call the script's buffer has no native record and its use raises GetRef. Neither
    // the buffer pointer nor the payloads taken from it may be used from here on.
    EXPECT_EQ("0 NullReferenceException:GetRef NullReferenceException:GetRef", CallRenderingProbe("ReleaseRecorded"));
    DestroyObjectImmediate(shader);
}

TEST_F(RenderingBindingsTest, LightmapsAndProbesRefuseNullElementsAndMismatchedCoefficients)
{
    // Reset without any data, so the asset holds no probes, and coefficients are accepted only for
    // that count.
    auto* probes = static_cast<LightProbes*>(
        Object::Produce(&LightProbes::s_TypeRecord, &LightProbes::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    probes->Reset();
    ManagedClassPtr probe = RenderingProbeClass();
    ASSERT_NE(nullptr, probe);
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "Lighting");
    call.SetLogExceptions(false);
    call.AddObject(scripting::GetManagedWrapper(probes));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    ASSERT_EQ(nullptr, exception);
    // A null array counts as empty, which is what an asset without probes takes.
    EXPECT_STREQ("0 True | NullReferenceException:Element 1 is null | 0 0 0 0 | ArgumentException:Coefficients array must have the same "
                 "amount of elements as the probe count. | none | 0 True | True True False",
        result.c_str());
    DestroyObjectImmediate(probes);
}

// An asset whose probes form no cells (sets kept out of the tetrahedralization) still
// shows scripts every position it holds.
TEST_F(RenderingBindingsTest, LightProbePositionsDoNotNeedCells)
{
    auto* probes = static_cast<LightProbes*>(
        Object::Produce(&LightProbes::s_TypeRecord, &LightProbes::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    probes->Reset();
    // The positions are written straight into the asset's data and nothing builds cells from them.
    // The x values 1, 2 and 3 differ so that the order can be read at the end of the expected
    // text.
    dynamic_array<Vector3f>& positions = probes->GetWritableData().m_Positions;
    positions.push_back(Vector3f(1.0f, 0.0f, 0.0f));
    positions.push_back(Vector3f(2.0f, 0.0f, 0.0f));
    positions.push_back(Vector3f(3.0f, 0.0f, 0.0f));
    ManagedClassPtr probe = RenderingProbeClass();
    ASSERT_NE(nullptr, probe);
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "ProbePositions");
    call.SetLogExceptions(false);
    call.AddObject(scripting::GetManagedWrapper(probes));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    ASSERT_EQ(nullptr, exception);
    EXPECT_STREQ("3 0 3 1 2 3", result.c_str());
    DestroyObjectImmediate(probes);
}

// The identifier is a keyed hash of the machine id, never the id itself: 32 hexadecimal
// digits, the same on every call for one game, another for another game.
TEST_F(RenderingBindingsTest, SystemInfoIdentifiesTheMachinePerGameAndAnswersTheFormatQueries)
{
    GameManagerTable& managers = GetManagerContext();
    // May be null when no settings are registered. The cases that replace a manager put this value
    // back before destroying their own object, so the table doesn't keep a pointer to a destroyed
    // one.
    Object* const previous = managers.GetManagerOrNull(kManagerPlayerSettings);
    auto* settings = static_cast<PlayerSettings*>(
        Object::Produce(&PlayerSettings::s_TypeRecord, &PlayerSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    settings->Reset();
    managers.SetManager(kManagerPlayerSettings, settings);
    const std::string formats = "ArgumentException:Failed SupportsTextureFormat; format is not a valid TextureFormat | none | "
                                "ArgumentException:Failed SupportsRenderTextureFormat; format is not a valid RenderTextureFormat | "
                                "ArgumentException:Failed SupportsBlendingOnRenderTextureFormat; format is not a valid RenderTextureFormat | "
                                "True 0 3 True True False True 3 False";
    std::string identifiers[2];
    for (int game = 0; game < 2; ++game)
    {
        // The two games differ in the first word of the GUID alone, 0x1234 and 0x1235, which must
        // be enough to change the identifier.
        settings->productGUID.value = GUID(0x1234u + uint32_t(game), 2, 3, 4);
        const std::string text = CallRenderingProbe("SystemAnswers");
        // Two identifiers of 32 digits and a blank take 65 characters; the check stops a shorter
        // text, such as an exception's class name, before it is cut up.
        ASSERT_GT(text.size(), 66u) << text;
        const std::string first = text.substr(0, 32);
        // The whole text is rebuilt from the first identifier, so the comparison also proves that
        // the second query gave the same one.
        EXPECT_EQ(first + " " + first + " | " + formats, text);
        EXPECT_EQ(std::string::npos, first.find_first_not_of("0123456789abcdef")) << first;
        // Compared with the same length of the raw machine id, so an identifier that was merely
        // cut short and not hashed would be caught.
        EXPECT_NE(std::string(GetDeviceUniqueIdentifier()).substr(0, 32), first);
        identifiers[game] = first;
    }
    EXPECT_NE(identifiers[0], identifiers[1]);
    managers.SetManager(kManagerPlayerSettings, previous);
    DestroyObjectImmediate(settings);
}

// Motion vectors need the graphics settings' motion-vector shader, not only a device
// that renders their target format.
TEST_F(RenderingBindingsTest, SupportsMotionVectorsNeedsTheMotionVectorShader)
{
    GameManagerTable& managers = GetManagerContext();
    Object* const previous = managers.GetManagerOrNull(kManagerGraphicsSettings);
    auto* settings = static_cast<GraphicsSettings*>(
        Object::Produce(&GraphicsSettings::s_TypeRecord, &GraphicsSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    settings->Reset();
    managers.SetManager(kManagerGraphicsSettings, settings);
    GraphicsCaps& caps = GetGraphicsCaps();
    // A copy of all capabilities, since the fixture saves just the random write limit and the
    // changes below would reach later tests.
    const GraphicsCaps saved = caps;
    // All the device's conditions are granted, so a False below is due to the fresh settings,
    // which have no motion-vector shader after their reset.
    caps.renderTextureSupportLevel = 1;
    caps.hasMotionVectors = true;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    EXPECT_EQ("False", CallRenderingProbe("MotionVectorSupport"));
    caps = saved;
    managers.SetManager(kManagerGraphicsSettings, previous);
    DestroyObjectImmediate(settings);
}

// Each answer reads its own capability, not a neighbour of similar meaning (the
// multisampled render-target flag, the depth-surface sampling flag).
TEST_F(RenderingBindingsTest, SystemInfoCapabilitiesReadTheirOwnFields)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps saved = caps;
    caps.supportsRenderTextureFormat[1] = true;
    // Shadows supported by the device, so that raw shadow-depth sampling reads its flag.
    caps.hasShadowMapTargets = true;
    caps.hasShadowMapSampling = true;
    caps.shadowSupportLevel = 1;
    const struct
    {
        bool on;
        const char* expected;
    } cases[] = {{true, "1 True True True True True"}, {false, "0 False False False False False"}};
    for (const auto& c : cases)
    {
        caps.hasMultiSampledTextures = c.on;
        // The similar flags get the opposite value in both rounds. An answer that read this field
        // and not the one above would come out as 0 where 1 is expected, and the reverse in the
        // second round.
        caps.hasMultisampledRenderTextures = !c.on;
        caps.hasRawShadowDepthSampling = c.on;
        caps.canSampleDepthSurfaces = !c.on;
        caps.hasRenderToCubemap = c.on;
        caps.has3DTextures = c.on;
        caps.hasRenderTo3DTexture = c.on;
        caps.hasMirrorOnceWrap = c.on;
        EXPECT_EQ(c.expected, CallRenderingProbe("CapabilityAnswers"));
    }
    caps = saved;
}

// Audio counts as supported only with an output driver to play through, whatever the
// module says of its own switch.
TEST_F(RenderingBindingsTest, SupportsAudioNeedsTheModuleAndAnOutputDriver)
{
    // A minimal audio module with fixed answers. Both instances below report audio as enabled, so
    // the number of drivers alone separates them: 0 gives False and 2 gives True.
    class Audio final : public AudioModuleInterface
    {
    public:
        Audio(bool disabled, int32_t drivers) : m_Disabled(disabled), m_Drivers(drivers) {}
        int32_t GetNumOutputDrivers() override { return m_Drivers; }
        bool IsAudioDisabled() override { return m_Disabled; }

    private:
        bool m_Disabled;
        int32_t m_Drivers;
    };
    Audio enabledWithoutDevice(false, 0);
    Audio enabledWithTwoDevices(false, 2);
    const struct
    {
        AudioModuleInterface* module;
        const char* expected;
    } cases[] = {{nullptr, "False"}, {&enabledWithoutDevice, "False"}, {&enabledWithTwoDevices, "True"}};
    // The modules are local objects, so the previous one has to be back in place before they go
    // out of scope.
    AudioModuleInterface* const saved = GetAudioModule();
    for (const auto& c : cases)
    {
        SetAudioModule(c.module);
        EXPECT_EQ(c.expected, CallRenderingProbe("AudioSupport")) << (c.module == nullptr ? "no module" : "module");
    }
    SetAudioModule(saved);
}

TEST_F(RenderingBindingsTest, ProfilerSwitchesLogAndThreadProfilingIsRefusedOnTheMainThread)
{
    CapturedLog log;
    // The refusals are logged and not raised, so the probe reaches its end and returns all its
    // answers; the log counts below show which calls were refused.
    EXPECT_EQ("False False True 0 True True", CallRenderingProbe("ProfilerAnswers"));
    EXPECT_EQ(2u, log.Count("Profiler is not supported in this build")) << log.Text();
    EXPECT_EQ(1u, log.Count("You cannot begin thread profiling for main thread")) << log.Text();
    EXPECT_EQ(1u, log.Count("You cannot end thread profiling for main thread")) << log.Text();
}

TEST_F(RenderingBindingsTest, GeometryTestsEveryPlaneOnceAndBoundsOfNoPointsAreInfinite)
{
    EXPECT_EQ("True True False | True 11 2 2 | 6 True | 0 -1 0 0", CallRenderingProbe("Geometry"));
}

// Old handles fail every check once released, and a second release only logs.
TEST_F(RenderingBindingsTest, UnsafeMemoryAndSafetyHandlesThatOutliveTheirRelease)
{
    CapturedLog log;
    const std::string deallocated = "InvalidOperationException:The Buffer has been deallocated.";
    // The same message is expected at all four failed checks, while the last two answers, "none",
    // report no exception.
    EXPECT_EQ("True True 11223344 12 64 | " + deallocated + " | " + deallocated + " | " + deallocated + " " + deallocated + " none none",
        CallRenderingProbe("Unsafe"));
    EXPECT_EQ(1u, log.Count("The Handle has already been released.")) << log.Text();
}

// Scripts' safety handles are the engine's own: one record pool, so a record released by
// either side is the next one the other hands out, with its versions moved on.
TEST(SafetyHandleBindings, ScriptAndEngineHandlesShareTheirRecords)
{
    // A plain test without the device fixture, so it prepares the runtime and the record pool
    // itself.
    ASSERT_TRUE(EnsureTestRuntime());
    InitializeAtomicSafetyHandlePool(nullptr);
    std::map<std::string, const void*> calls;
    // The key is the part after the class: a name ending in "::Create_Injected" is stored as
    // "Create_Injected", the 2 skipping both colons.
    for (const auto& [name, function] : RecordRegistrations(RegisterAtomicSafetyHandleBindings))
        calls[name.substr(name.find("::") + 2)] = function;
    // Covers the functions that take nothing but a handle by address. A name that wasn't
    // registered makes at() throw, so a renamed binding fails the test.
    const auto call = [&calls](const char* name, AtomicSafetyHandle& handle) {
        reinterpret_cast<void (*)(AtomicSafetyHandle*)>(const_cast<void*>(calls.at(name)))(&handle);
    };

    // Starts empty, so that the null check two lines on proves the call has filled it.
    AtomicSafetyHandle script{nullptr, 0};
    call("Create_Injected", script);
    ASSERT_NE(script.m_VersionNode, nullptr);
    EXPECT_TRUE(AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut(script));
    call("Release_Injected", script);
    AtomicSafetyHandle engine = AtomicSafetyHandle::Create();
    // The record just released is handed out again, and the release has moved its version on by 8.
    // The script's handle still holds the old number, which is how a stale handle is told from a
    // new one.
    EXPECT_EQ(engine.m_VersionNode, script.m_VersionNode);
    EXPECT_EQ(engine.m_Version, script.m_Version + 8);

    // Moves the handle to the second version slot of the same record, one past the first. The
    // release below therefore happens through the secondary version and must still free the whole
    // record.
    call("UseSecondaryVersion", engine);
    call("CheckWriteAndThrowNoEarlyOut_Injected", engine);
    call("Release_Injected", engine);
    const AtomicSafetyHandle again = AtomicSafetyHandle::Create();
    // The new handle is back on the first slot, one before the one engine was switched to. Two
    // releases of 8 since the script's handle was made give the 16 below.
    EXPECT_EQ(again.m_VersionNode + 1, engine.m_VersionNode);
    EXPECT_EQ(again.m_Version, script.m_Version + 16);
    // Returned to the pool so that the test leaves no record in use.
    AtomicSafetyHandle::Release(again);
}

TEST_F(RenderingBindingsTest, NoCrashReportFolderAndNoSplashUnlessTheSettingsAskForIt)
{
    // The brackets make an empty folder name visible in the text.
    EXPECT_EQ("[] True", CallRenderingProbe("SplashAndCrashReports"));
}

TEST_F(RenderingBindingsTest, GraphicsSettingsShareTypeZerosRecordAndReadNoUnknownDefines)
{
    GameManagerTable& managers = GetManagerContext();
    Object* const previous = managers.GetManagerOrNull(kManagerGraphicsSettings);
    auto* settings = static_cast<GraphicsSettings*>(
        Object::Produce(&GraphicsSettings::s_TypeRecord, &GraphicsSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Freshly reset settings are installed for the probe, so its answers don't depend on a
    // settings object that another test may have left registered.
    settings->Reset();
    managers.SetManager(kManagerGraphicsSettings, settings);
    EXPECT_EQ("2 0 2 | False False True | 2 1", CallRenderingProbe("Settings"));
    managers.SetManager(kManagerGraphicsSettings, previous);
    DestroyObjectImmediate(settings);
}
