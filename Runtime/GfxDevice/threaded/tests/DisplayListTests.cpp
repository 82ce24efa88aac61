#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/threaded/ClientDisplayList.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/ImageReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A sheet's device record for the one call it is handed to.
struct DeviceValuesOf
{
    explicit DeviceValuesOf(const ShaderPropertySheet* sheet) : values(sheet->GetDeviceValues()) {}
    operator const GfxPropertyValues*() const { return &values; }
    GfxPropertyValues values;
};

class DisplayListTest : public ThreadedDeviceTest
{
};

// One program stage with values of every origin: the per-draw sheet ("_Own"), the
// global sheet ("_Tint"), a name the recording's sheets lack ("_Late", 4 elements), a
// matrix nobody has ("_Nowhere") and a built-in ("_WorldSpaceLightPos0").
struct StageSetup
{
    explicit StageSetup(int32_t programKind = 1)
    {
        program.m_BackendKind = programKind;
        parameters.AddVectorParam("_Own", 0, 0, 0, 4, -1, -1, nullptr);
        parameters.AddVectorParam("_Tint", 1, 0, 0, 4, -1, -1, nullptr);
        parameters.AddVectorParam("_Late", 2, 4, 0, 4, -1, -1, nullptr);
        parameters.AddVectorParam("_WorldSpaceLightPos0", 6, 0, 0, 4, -1, -1, nullptr);
        parameters.AddMatrixParam("_Nowhere", 7, 0, 0, 4, 4, -1, -1, nullptr);
        parameters.FinishAdding();
        const int stage = programKind == 6 ? 0 : programKind;
        bindings.programs[stage] = &program;
        bindings.parameters[stage] = &parameters;
        const float own[4] = {1, 1, 1, 1};
        perDraw.SetVector(FastPropertyName("_Own").index, own);
        EXPECT_TRUE(FindBuiltinVector("_WorldSpaceLightPos0", &lightIndex));
    }
    // A global sheet with the tint; `late` elements of "_Late" after it (0 for none).
    std::unique_ptr<ShaderPropertySheet> Global(float tint, int late) const
    {
        auto sheet = std::make_unique<ShaderPropertySheet>(kMemTempAlloc);
        const float value[4] = {tint, tint, tint, tint};
        sheet->SetVector(FastPropertyName("_Tint").index, value);
        if (late != 0)
        {
            std::vector<float> elements(size_t(late) * 4, tint + 0.5f);
            sheet->SetArrayProperty(FastPropertyName("_Late").index, kShaderPropVector, elements.data(), late);
        }
        return sheet;
    }

    PlaceholderGpuProgram program;
    GpuProgramParameters parameters;
    GpuProgramBindings bindings;
    ShaderPropertySheet perDraw{kMemTempAlloc};
    int lightIndex = -1;
};

// The floats of one parameter's record in a value stream.
std::vector<float> ValuesOf(const std::vector<uint8_t>& stream, const GpuProgramParameters& parameters, const char* name)
{
    size_t at = 0;
    while (at + 4 <= stream.size())
    {
        int16_t index;
        uint16_t count;
        memcpy(&index, stream.data() + at, 2);
        memcpy(&count, stream.data() + at + 2, 2);
        at += 4;
        if (index < 0)
            break;
        const GpuValueParameter& param = parameters.valueParams[size_t(index)];
        const size_t floats = size_t(count) * (size_t(index) < size_t(parameters.floatCount + parameters.vectorCount) ? 4 : 16);
        if (param.nameId == FastPropertyName(name).index)
        {
            std::vector<float> values(floats);
            memcpy(values.data(), stream.data() + at, floats * 4);
            return values;
        }
        at += floats * 4;
    }
    return {};
}

// A pass set up three times: recorded once and called twice with other sheets and
// built-in values where the device records, else made three times directly.
void PlayPassThreeTimes(GfxDevice& device, StageSetup& setup, const DeviceBlendState* blend)
{
    const std::unique_ptr<ShaderPropertySheet> sheets[3] = {setup.Global(2, 0), setup.Global(3, 2), setup.Global(4, 4)};
    auto pass = [&](const ShaderPropertySheet& global) {
        device.SetBlendState(blend);
        device.SetViewport(RectInt{0, 0, 64, 32});
        device.SetShadersWithProperties(setup.bindings, DeviceValuesOf(&setup.perDraw), DeviceValuesOf(&global));
    };
    auto light = [&](float y) { device.GetBuiltinParamValues().vectors[setup.lightIndex][1] = y; };
    light(7);
    if (device.BeginRecording())
    {
        pass(*sheets[0]);
        DeviceDisplayList* list = nullptr;
        ASSERT_TRUE(device.EndRecording(&list, DeviceValuesOf(sheets[0].get())));
        ASSERT_NE(nullptr, list);
        light(8);
        list->Call(DeviceValuesOf(sheets[1].get()));
        light(9);
        list->Call(DeviceValuesOf(sheets[2].get()));
        list->Release();
    }
    else
    {
        for (int i = 0; i < 3; ++i)
        {
            pass(*sheets[i]);
            light(float(8 + i));
        }
    }
    device.FinishRendering();
}

TEST_F(DisplayListTest, AListCalledTwiceGivesTheBackEndWhatDirectCallsGiveInModesZeroToThree)
{
    std::vector<std::string> reference;
    std::vector<uint8_t> referenceValues;
    for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded, kGfxThreadingLegacyJobs})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        RecordingGfxDevice* backEnd = GetLastRecordingDevice();
        StageSetup setup;
        backEnd->keptStreamBytes = size_t(setup.parameters.valueStreamSizeEstimate);
        GfxBlendState blendDescription = {};
        blendDescription.renderTarget[0].writeMask = 15;
        const DeviceBlendState* blend = device->CreateBlendState(blendDescription);
        device->FinishRendering();
        backEnd->ClearLog();
        PlayPassThreeTimes(*device, setup, blend);
        const std::vector<std::string> log = backEnd->GetLog();
        if (mode == kGfxThreadingDirect)
        {
            reference = log;
            referenceValues = backEnd->lastStageValues[1];
            ASSERT_EQ(10u, reference.size());
            EXPECT_NE(reference[2], reference[5]) << "every set-up has its own values";
            // The last set-up: "_Late" as the sheet's 4, the built-in as last set.
            EXPECT_EQ(std::vector<float>(16, 4.5f), ValuesOf(referenceValues, setup.parameters, "_Late"));
            EXPECT_EQ(9.0f, ValuesOf(referenceValues, setup.parameters, "_WorldSpaceLightPos0")[1]);
        }
        else
        {
            EXPECT_EQ(reference, log) << "mode " << mode;
            EXPECT_EQ(referenceValues, backEnd->lastStageValues[1]) << "mode " << mode;
        }
        DestroyGfxDevice();
    }
}

// Geometry made while recording (here the end of a dynamic batch) stays behind the
// state recorded before it, also without a worker thread: the list holds both, and
// the back end gets what three direct calls give.
TEST_F(DisplayListTest, GeometryMadeWhileRecordingFollowsTheRecordedStateInEveryMode)
{
    const std::vector<std::string> once = {"SetViewport 32 16 32 16", "EndDynamicBatching 5"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), once.begin(), once.end());
    for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        RecordingGfxDevice* backEnd = GetLastRecordingDevice();
        backEnd->ClearLog();
        auto corner = [&] {
            device->SetViewport(RectInt{32, 16, 32, 16});
            device->EndDynamicBatching(5);
        };
        if (device->BeginRecording())
        {
            corner();
            DeviceDisplayList* list = nullptr;
            ASSERT_TRUE(device->EndRecording(&list, nullptr)) << "mode " << mode;
            ASSERT_NE(nullptr, list);
            list->Call(nullptr);
            list->Call(nullptr);
            list->Release();
        }
        else
        {
            for (int i = 0; i < 3; ++i)
                corner();
        }
        device->FinishRendering();
        std::vector<std::string> log = backEnd->GetLog();
        log.erase(std::remove(log.begin(), log.end(), "FinishRendering"), log.end());
        EXPECT_EQ(expected, log) << "mode " << mode;
        DestroyGfxDevice();
    }
}

// The patched values of each call, as the back end was given them, for a list
// recorded without "_Late" and called with 2 of its 4 elements: the 2, then zero
// vectors; the matrix nobody has is the identity.
TEST_F(DisplayListTest, PatchesFillShortArraysWithZerosAndMissingMatricesWithTheIdentity)
{
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        RecordingGfxDevice* backEnd = GetLastRecordingDevice();
        StageSetup setup;
        backEnd->keptStreamBytes = size_t(setup.parameters.valueStreamSizeEstimate);
        const std::unique_ptr<ShaderPropertySheet> recorded = setup.Global(2, 0);
        const std::unique_ptr<ShaderPropertySheet> called = setup.Global(3, 2);
        ASSERT_TRUE(device->BeginRecording());
        device->SetShadersWithProperties(setup.bindings, DeviceValuesOf(&setup.perDraw), DeviceValuesOf(recorded.get()));
        DeviceDisplayList* list = nullptr;
        ASSERT_TRUE(device->EndRecording(&list, DeviceValuesOf(recorded.get())));
        list->Call(DeviceValuesOf(called.get()));
        device->FinishRendering();
        const std::vector<uint8_t>& values = backEnd->lastStageValues[1];
        std::vector<float> late(16, 0.0f);
        std::fill(late.begin(), late.begin() + 8, 3.5f);
        EXPECT_EQ(late, ValuesOf(values, setup.parameters, "_Late")) << "mode " << mode;
        EXPECT_EQ(std::vector<float>(4, 3.0f), ValuesOf(values, setup.parameters, "_Tint")) << "mode " << mode;
        EXPECT_EQ(std::vector<float>(4, 1.0f), ValuesOf(values, setup.parameters, "_Own")) << "mode " << mode;
        EXPECT_EQ(std::vector<float>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), ValuesOf(values, setup.parameters, "_Nowhere"))
            << "mode " << mode;
        list->Release();
        DestroyGfxDevice();
    }
}

// Recording has one level; an empty recording holds only its end; in mode 1 what was
// recorded reaches the back end when EndRecording plays it, and the client forwards
// again afterwards, while in mode 2 it goes on recording for the worker.
TEST_F(DisplayListTest, RecordingStatesAndTheEmptyList)
{
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(mode));
        ASSERT_NE(nullptr, client);
        RecordingGfxDevice* backEnd = GetLastRecordingDevice();
        DeviceDisplayList* list = reinterpret_cast<DeviceDisplayList*>(uintptr_t(0x10));
        EXPECT_FALSE(client->EndRecording(&list, nullptr)) << "idle";
        EXPECT_EQ(nullptr, list);

        ASSERT_TRUE(client->BeginRecording());
        EXPECT_FALSE(client->BeginRecording()) << "a second level is refused";
        EXPECT_EQ(1, client->GetRecordingDepth());
        ASSERT_TRUE(client->EndRecording(&list, nullptr));
        ASSERT_NE(nullptr, list);
        const ClientDisplayList& empty = *static_cast<ClientDisplayList*>(list);
        EXPECT_EQ(4u, empty.GetByteCount());
        EXPECT_EQ(kGfxCmdEndOfDisplayList, WordAt(empty.GetBytes(), 0));
        list->Call(nullptr);
        list->Release();

        backEnd->ClearLog();
        ASSERT_TRUE(client->BeginRecording());
        client->SetViewport(RectInt{1, 2, 3, 4});
        if (mode == kGfxThreadingClientOnly)
        {
            EXPECT_TRUE(backEnd->GetLog().empty()) << "nothing reaches the back end while recording";
        }
        ASSERT_TRUE(client->EndRecording(&list, nullptr));
        EXPECT_EQ(mode == kGfxThreadingThreaded, client->IsSerializing()) << "mode " << mode;
        client->SetScissorRect(RectInt{5, 6, 7, 8});
        client->FinishRendering();
        EXPECT_EQ(std::vector<std::string>({"SetViewport 1 2 3 4", "SetScissorRect 5 6 7 8", "FinishRendering"}), backEnd->GetLog())
            << "mode " << mode;
        list->Release();
        DestroyGfxDevice();
    }
}

// Calls that cannot be replayed take effect once and give no list; calls the client
// waits for go to the worker even while recording, so they return.
TEST_F(DisplayListTest, UnreplayableRecordingsTakeEffectOnceAndGiveNoList)
{
    const struct
    {
        const char* name;
        void (*call)(GfxDevice& device);
        const char* line;
    } cases[] = {
        {"CopyTexture", [](GfxDevice& device) { device.CopyTexture(TextureID(1), TextureID(2)); }, "CopyTexture 1 2"},
        {"ReadbackImage",
            [](GfxDevice& device) {
                uint8_t pixels[16] = {};
                ImageReference image(2, 2, 8, TextureFormat(4), pixels); // RGBA32
                EXPECT_TRUE(device.ReadbackImage(image.AsPixelBuffer(), 0, 0, 2, 2, 0, 0));
            },
            nullptr},
        {"FinishRendering", [](GfxDevice& device) { device.FinishRendering(); }, "FinishRendering"},
        {"SetComputeProgramName", [](GfxDevice& device) { device.SetComputeProgramName(nullptr, "named"); }, nullptr},
        {"GetComputeBufferData",
            [](GfxDevice& device) {
                uint8_t data[4] = {};
                device.GetComputeBufferData(ComputeBufferID(3), data, 4, 1);
                EXPECT_EQ(1, data[0]);
            },
            nullptr},
    };
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        for (const auto& test : cases)
        {
            GfxDevice* device = CreateInMode(mode);
            ASSERT_NE(nullptr, device);
            RecordingGfxDevice* backEnd = GetLastRecordingDevice();
            backEnd->ClearLog();
            ASSERT_TRUE(device->BeginRecording());
            device->SetViewport(RectInt{0, 0, 8, 8});
            test.call(*device);
            DeviceDisplayList* list = reinterpret_cast<DeviceDisplayList*>(uintptr_t(0x10));
            EXPECT_FALSE(device->EndRecording(&list, nullptr)) << test.name << " mode " << mode;
            EXPECT_EQ(nullptr, list);
            device->FinishRendering();
            const std::vector<std::string> log = backEnd->GetLog();
            EXPECT_EQ(1, std::count(log.begin(), log.end(), "SetViewport 0 0 8 8")) << test.name << " mode " << mode;
            if (test.line != nullptr)
            {
                EXPECT_LE(1, std::count(log.begin(), log.end(), test.line)) << test.name << " mode " << mode;
            }
            if (std::string(test.name) == "CopyTexture")
            {
                EXPECT_EQ(1, std::count(log.begin(), log.end(), test.line)) << "copied once, mode " << mode;
            }
            DestroyGfxDevice();
        }
    }
}

// A CPU fence counts the worker's progress: one inserted while recording goes to the
// worker once, not into the list, whose plays would pass it again.
TEST_F(DisplayListTest, AFenceInsertedWhileRecordingIsPassedOnce)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    ASSERT_TRUE(client->BeginRecording());
    client->SetViewport(RectInt{0, 0, 4, 4});
    const uint32_t fence = client->InsertCPUFence();
    DeviceDisplayList* list = nullptr;
    ASSERT_TRUE(client->EndRecording(&list, nullptr));
    list->Call(nullptr);
    list->Call(nullptr);
    client->FinishRendering();
    EXPECT_EQ(fence, client->GetWorker()->GetFenceCounter());
    EXPECT_EQ(fence + 1, client->InsertCPUFence());
    client->WaitOnCPUFence(fence + 1);
    EXPECT_EQ(fence + 1, client->GetWorker()->GetFenceCounter());
    list->Release();
    DestroyGfxDevice();
}

// The stage flags answer IsShaderActive: a type-6 program stands for stages 1 and 2; a
// recording starts with the flags of the context it interrupts; a list that set shaders
// hands its flags over when called, one that did not leaves them.
TEST_F(DisplayListTest, StageFlagsFollowTheProgramsAndTheListsThatSetThem)
{
    GfxDevice* device = CreateInMode(kGfxThreadingThreaded);
    ASSERT_NE(nullptr, device);
    auto active = [&] {
        std::string stages;
        for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
            stages += device->IsShaderActive(stage) ? '1' : '0';
        return stages;
    };
    StageSetup combined(6);
    StageSetup vertexOnly(1);
    const std::unique_ptr<ShaderPropertySheet> global = combined.Global(1, 0);
    EXPECT_EQ("000000", active());
    device->SetShadersWithProperties(combined.bindings, nullptr, DeviceValuesOf(global.get()));
    EXPECT_EQ("011000", active()) << "stage 0 holds a type-6 program";

    ASSERT_TRUE(device->BeginRecording());
    EXPECT_EQ("011000", active()) << "copied from the context that was current";
    device->SetShadersWithProperties(vertexOnly.bindings, nullptr, DeviceValuesOf(global.get()));
    EXPECT_EQ("010000", active());
    DeviceDisplayList* setsShaders = nullptr;
    ASSERT_TRUE(device->EndRecording(&setsShaders, DeviceValuesOf(global.get())));
    EXPECT_EQ("010000", active()) << "the play hands the list's flags over";

    device->SetShadersWithProperties(combined.bindings, nullptr, DeviceValuesOf(global.get()));
    ASSERT_TRUE(device->BeginRecording());
    device->SetViewport(RectInt{0, 0, 1, 1});
    DeviceDisplayList* keepsThem = nullptr;
    ASSERT_TRUE(device->EndRecording(&keepsThem, DeviceValuesOf(global.get())));
    EXPECT_EQ("011000", active());
    setsShaders->Call(DeviceValuesOf(global.get()));
    EXPECT_EQ("010000", active());
    device->SetShadersWithProperties(combined.bindings, nullptr, DeviceValuesOf(global.get()));
    keepsThem->Call(DeviceValuesOf(global.get()));
    EXPECT_EQ("011000", active());
    setsShaders->Release();
    keepsThem->Release();
    DestroyGfxDevice();
}

// A client in mode 2 whose worker thread is not started: the test reads the bytes and
// runs the worker itself.
struct UnstartedDisplayListClient
{
    UnstartedDisplayListClient()
    {
        SetGfxThreadingMode(kGfxThreadingThreaded);
        device = NewRecordingGfxDevice();
        client = new (MallocWithLabel(sizeof(GfxDeviceClient), 32, kMemGfxDevice)) GfxDeviceClient(kMemGfxDevice, 0, 64 * 1024);
        client->GetWorker()->SetRealDevice(device);
        client->AttachRealDevice(device);
        SetGfxDevice(client);
    }
    ~UnstartedDisplayListClient()
    {
        SetGfxDevice(nullptr);
        DestroyClientGfxDevice(client);
    }

    RecordingGfxDevice* device;
    GfxDeviceClient* client;
};

// The list's bytes: 10037 with its 96-byte record on 8 and the stage's size and values,
// the patches pointing into those values; EndRecording's play: 10128, the list's
// address on 8 and one item of values per kind that has patches, in kind order.
TEST_F(DisplayListTest, ListBytesAndThePlayCommandHaveTheirLayout)
{
    UnstartedDisplayListClient setup;
    StageSetup stage;
    const std::unique_ptr<ShaderPropertySheet> global = stage.Global(2, 0);
    GfxDeviceClient& client = *setup.client;
    client.GetBuiltinParamValues().vectors[stage.lightIndex][1] = 7.0f;
    ASSERT_TRUE(client.BeginRecording());
    client.SetShadersWithProperties(stage.bindings, DeviceValuesOf(&stage.perDraw), DeviceValuesOf(global.get()));
    DeviceDisplayList* list = nullptr;
    ASSERT_TRUE(client.EndRecording(&list, DeviceValuesOf(global.get())));
    const ClientDisplayList& recorded = *static_cast<ClientDisplayList*>(list);

    const uint8_t* bytes = recorded.GetBytes();
    EXPECT_EQ(kGfxCmdSetShadersMainThread, WordAt(bytes, 0));
    uint64_t words[12];
    memcpy(words, bytes + 8, sizeof(words));
    EXPECT_EQ(0u, words[0]);
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(&stage.program)), words[1]);
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(&stage.parameters)), words[7]);
    EXPECT_EQ(0u, words[8]);
    const int32_t size = WordAt(bytes, 104);
    EXPECT_EQ(stage.parameters.valueStreamSizeEstimate, size);
    EXPECT_EQ(kGfxCmdEndOfDisplayList, WordAt(bytes, 108 + size));
    EXPECT_EQ(uint32_t(108 + size + 4), recorded.GetByteCount());
    // "_Tint", "_Late" and the built-in are vector patches, "_Nowhere" a matrix one.
    const ParameterPatchTable& patches = recorded.GetPatches();
    ASSERT_EQ(3u, patches.patches[ParameterPatchTable::kVector].size());
    ASSERT_EQ(1u, patches.patches[ParameterPatchTable::kMatrix].size());
    for (const ParameterPatch& patch : patches.patches[ParameterPatchTable::kVector])
    {
        EXPECT_GE(patch.streamOffset, 108u);
        EXPECT_LE(patch.streamOffset + 16u * uint32_t(patch.paramCount), uint64_t(108 + size));
    }

    const uint8_t* ring = client.GetCurrentQueue()->GetReadBuffer();
    EXPECT_EQ(kGfxCmdPlayDisplayList, WordAt(ring, 0));
    uint64_t address;
    memcpy(&address, ring + 8, 8);
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(list)), address);
    // Vectors: tint (2), "_Late" (4 zero vectors), the light; then the identity.
    float vectors[24];
    memcpy(vectors, ring + 16, sizeof(vectors));
    EXPECT_EQ(2.0f, vectors[0]);
    EXPECT_EQ(0.0f, vectors[4]);
    EXPECT_EQ(7.0f, vectors[21]);
    float matrix[16];
    memcpy(matrix, ring + 16 + sizeof(vectors), sizeof(matrix));
    EXPECT_EQ(1.0f, matrix[0]);
    EXPECT_EQ(1.0f, matrix[15]);
    EXPECT_EQ(0.0f, matrix[1]);

    // The owner lets go while the play is queued: the play keeps the list alive.
    EXPECT_EQ(2, list->GetReferenceCount());
    list->Release();
    setup.device->ClearLog();
    client.SubmitCommands();
    EXPECT_FALSE(client.GetWorker()->RunCommand(*client.GetCurrentQueue()));
    EXPECT_EQ(std::vector<std::string>({"SetShaders 1"}), setup.device->GetLog());
}

// Shader properties travel as their size and the flattened sheet, padded to 4; the
// worker hands the back end a sheet reading those bytes.
TEST_F(DisplayListTest, ShaderPropertiesTravelFlattenedAndPadded)
{
    UnstartedDisplayListClient setup;
    GfxDeviceClient& client = *setup.client;
    ShaderPropertySheet sheet(kMemTempAlloc);
    const float value[4] = {1, 2, 3, 4};
    sheet.SetVector(FastPropertyName("_Flat").index, value);
    sheet.SetFloat(FastPropertyName("_Odd").index, 5.0f);
    const size_t size = sheet.GetFlattenedSize();
    std::vector<uint8_t> flattened(size);
    sheet.WriteFlattened(flattened.data());
    client.SetShaderProperties(sheet.GetDeviceValues());
    client.SetViewport(RectInt{0, 0, 1, 1});

    const uint8_t* ring = client.GetCurrentQueue()->GetReadBuffer();
    EXPECT_EQ(kGfxCmdSetShaderProperties, WordAt(ring, 0));
    uint64_t sent;
    memcpy(&sent, ring + 8, 8);
    EXPECT_EQ(uint64_t(size), sent);
    EXPECT_EQ(0, memcmp(ring + 16, flattened.data(), size));
    EXPECT_EQ(kGfxCmdSetViewport, WordAt(ring, 16 + ((size + 3) & ~size_t(3))));
    client.SubmitCommands();
    EXPECT_FALSE(client.GetWorker()->RunCommand(*client.GetCurrentQueue()));
    EXPECT_EQ(std::vector<std::string>({"SetShaderProperties 2 " + [&] {
        char checksum[16];
        snprintf(checksum, sizeof(checksum), "%08x", RecordingGfxDevice::Checksum(sheet.GetValueBytes(), sheet.GetValueByteCount()));
        return std::string(checksum);
    }()}),
        setup.device->GetLog());
}

// A list without patches is followed by nothing but its address.
TEST_F(DisplayListTest, AListWithoutPatchesIsCalledWithItsAddressAlone)
{
    UnstartedDisplayListClient setup;
    GfxDeviceClient& client = *setup.client;
    ASSERT_TRUE(client.BeginRecording());
    client.SetViewport(RectInt{0, 0, 2, 2});
    DeviceDisplayList* list = nullptr;
    ASSERT_TRUE(client.EndRecording(&list, nullptr));
    list->Call(nullptr);
    const uint8_t* ring = client.GetCurrentQueue()->GetReadBuffer();
    EXPECT_EQ(kGfxCmdPlayDisplayList, WordAt(ring, 0));
    EXPECT_EQ(kGfxCmdPlayDisplayList, WordAt(ring, 16)) << "the second play follows the first address";
    client.SubmitCommands();
    EXPECT_FALSE(client.GetWorker()->RunCommand(*client.GetCurrentQueue()));
    EXPECT_FALSE(client.GetWorker()->RunCommand(*client.GetCurrentQueue()));
    EXPECT_EQ(std::vector<std::string>({"SetViewport 0 0 2 2", "SetViewport 0 0 2 2"}), setup.device->GetLog());
    list->Release();
}

// One patch resolved against a sheet and a built-in block that are smaller than the
// patch reaches: only what lies inside them is copied, the rest is the default.
TEST_F(DisplayListTest, APatchCopiesOnlyWhatLiesInsideItsSource)
{
    // Exactly the block, so that reading past it is caught.
    std::unique_ptr<BuiltinShaderParamValues> builtins = std::make_unique<BuiltinShaderParamValues>();
    InitBuiltinValueBlock(*builtins);
    builtins->xrFlagValue = 5.0f;
    builtins->texEnvs[kBuiltinTexEnvCount - 1].textureID = 77;
    builtins->vectors[3][2] = 6.0f;
    ShaderPropertySheet small(kMemTempAlloc);
    const float one[4] = {1, 1, 1, 1};
    small.SetVector(FastPropertyName("_Small").index, one);
    small.SetBuffer(FastPropertyName("_Data").index, 12);

    const int32_t lastTexture = int32_t(kShaderPropBuiltinTexEnv | uint32_t(kBuiltinTexEnvCount - 1));
    // The last texture entry holds 24 bytes: one whole vector of them is copied.
    float lastEntry[4];
    memcpy(lastEntry, &builtins->texEnvs[kBuiltinTexEnvCount - 1], sizeof(lastEntry));
    const struct
    {
        const char* name;
        int kind;
        ParameterPatch patch;
        std::vector<float> expected;
    } cases[] = {
        {"a built-in vector array", ParameterPatchTable::kVector,
            {0, int32_t(kShaderPropBuiltinVector | 3u), 3, 0, 0, 1, 2},
            {0, 0, 6, 0, builtins->vectors[4][0], builtins->vectors[4][1], builtins->vectors[4][2], builtins->vectors[4][3]}},
        {"a built-in reaching past the block", ParameterPatchTable::kVector, {0, lastTexture, 0, 0, 0, 1, 3},
            {lastEntry[0], lastEntry[1], lastEntry[2], lastEntry[3], 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a source offset past a smaller sheet", ParameterPatchTable::kVector, {0, FastPropertyName("_Gone").index, 16, 0, 0, 2, 2},
            {0, 0, 0, 0, 0, 0, 0, 0}},
        {"an available count past the sheet", ParameterPatchTable::kVector, {0, FastPropertyName("_Small").index, 0, 0, 0, 3, 3},
            {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a missing matrix", ParameterPatchTable::kMatrix, {0, FastPropertyName("_Missing").index, -1, 0, 0, 1, 1},
            {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"a scalar by name", ParameterPatchTable::kScalar, {0, FastPropertyName("_Small").index, -1, 0, 0, 1, 2}, {0, 0}},
    };
    for (const auto& test : cases)
    {
        std::vector<float> out(test.expected.size(), -1.0f);
        ClientDisplayList::ResolvePatch(test.kind, test.patch, DeviceValuesOf(&small), builtins.get(), reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(test.expected, out) << test.name;
    }

    // Textures: a built-in, a negative offset (an empty binding); buffers by name.
    GfxTextureParam binding;
    memset(&binding, 0xff, sizeof(binding));
    ClientDisplayList::ResolvePatch(ParameterPatchTable::kTexture, ParameterPatch{0, lastTexture, 0, 3, 2, 1, 1}, DeviceValuesOf(&small),
        builtins.get(), reinterpret_cast<uint8_t*>(&binding));
    EXPECT_EQ(3, binding.unit);
    EXPECT_EQ(2, binding.samplerIndex);
    EXPECT_EQ(77u, uint32_t(binding.textureID));
    memset(&binding, 0xff, sizeof(binding));
    ClientDisplayList::ResolvePatch(ParameterPatchTable::kTexture, ParameterPatch{0, FastPropertyName("_Tex").index, -1, 3, 2, 1, 1},
        DeviceValuesOf(&small), builtins.get(), reinterpret_cast<uint8_t*>(&binding));
    EXPECT_EQ(0, binding.unit);
    EXPECT_EQ(0u, uint32_t(binding.textureID));
    int32_t buffer = -1;
    ClientDisplayList::ResolvePatch(ParameterPatchTable::kBuffer, ParameterPatch{0, FastPropertyName("_Data").index, -1, 0, 0, 1, 1},
        DeviceValuesOf(&small), builtins.get(), reinterpret_cast<uint8_t*>(&buffer));
    EXPECT_EQ(12, buffer);
    ClientDisplayList::ResolvePatch(ParameterPatchTable::kBuffer, ParameterPatch{0, FastPropertyName("_None").index, -1, 0, 0, 1, 1},
        DeviceValuesOf(&small), builtins.get(), reinterpret_cast<uint8_t*>(&buffer));
    EXPECT_EQ(0, buffer);
}
} // namespace
