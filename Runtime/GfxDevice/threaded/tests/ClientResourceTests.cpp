#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/ImageReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
class ClientResourceTest : public ThreadedDeviceTest
{
};

// Skinning records are the skinned-mesh code's: here two blocks stand for them.
alignas(64) uint8_t s_StandInSkinningRecords[2][64];
std::atomic<int> s_SkinningRecordsGivenBack{0};
const GfxSkinningRecordAccess s_CountingSkinningRecordAccess = {
    nullptr,
    nullptr,
    [](SkinningData*) { s_SkinningRecordsGivenBack.fetch_add(1); },
};

std::atomic<int> s_TextureUpdates{0};
void NoteTextureUpdate(int32_t eventID, void*)
{
    s_TextureUpdates.fetch_add(eventID == kTextureUpdateEventBegin ? 1 : 0);
}

// Buffers written three ways and drawn, textures bound, copied and deleted, a surface
// made, named, discarded and freed, read-backs: what the back end received (its log,
// the bytes its draw read, the read-backs' answers).
std::vector<std::string> PlayResourceFrame(GfxDevice& device, RecordingGfxDevice& backEnd)
{
    std::vector<std::string> seen;
    device.BeginFrame();
    const uint8_t vertices[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    GfxBufferDesc vertexDesc;
    vertexDesc.size = sizeof(vertices);
    vertexDesc.target = 1;
    GfxBuffer* vertexBuffer = device.CreateBuffer(vertexDesc, vertices);
    GfxBufferDesc indexDesc;
    indexDesc.size = 6;
    indexDesc.target = 2;
    indexDesc.stride = 2;
    GfxBuffer* indexBuffer = device.CreateBuffer(indexDesc, nullptr);
    const uint16_t indices[3] = {0, 1, 2};
    device.UpdateBuffer(indexBuffer, indices, sizeof(indices));
    if (uint8_t* write = static_cast<uint8_t*>(device.BeginBufferWrite(vertexBuffer, 12, 8)))
    {
        // Only what is said to be written counts.
        memset(write, 0xEE, 4);
        device.EndBufferWrite(vertexBuffer, 4);
    }
    device.SetBufferName(vertexBuffer, "Quad");
    VertexChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    const VertexStreamSource stream{vertexBuffer, 12};
    DrawBuffersRange range;
    range.indexCount = 3;
    device.DrawBuffers(indexBuffer, &stream, 1, &range, 1, device.GetVertexDeclaration(layout), 1);
    const GfxTextureParam texture = {0, 1, 0, {}, TextureID(7)};
    device.SetTextures(1, 1, &texture);
    const GfxSamplerBinding sampler = {2, 9};
    device.SetSamplers(1, 1, &sampler);
    device.DrawNullGeometry(0, 3, 2);
    // Skinning states stand for the back end's; the poses handed over reach it and
    // come back once each, whichever thread runs the back end.
    SetGfxSkinningRecordAccess(&s_CountingSkinningRecordAccess);
    GPUSkinningInfo* skin = device.CreateGPUSkinningInfo();
    SkinningData* pose = reinterpret_cast<SkinningData*>(s_StandInSkinningRecords[0]);
    SkinningData* computePose = reinterpret_cast<SkinningData*>(s_StandInSkinningRecords[1]);
    device.UpdateSkinSourceData(skin, pose);
    device.SkinOnGPU(GfxSkinSource{vertexBuffer, 12}, indexBuffer, skin, vertexBuffer, 2, 4, 0x83, true);
    device.UpdateSkinBonePoses(indexBuffer, computePose);
    device.SkinOnGPUWithCompute(GfxSkinSource{vertexBuffer, 12}, indexBuffer, indexBuffer, vertexBuffer, 2, 1, 0x1);
    device.DeleteGPUSkinningInfo(skin);
    RenderSurfaceBase* surface = device.CreateRenderColorSurface(TextureID(30), 16, 8, 1, 1, kTexDim2D, 0, 0);
    device.SetRenderSurfaceName(surface, "Target");
    device.DiscardContents(surface);
    device.CopyTextureRegion(7, 0, 0, 1, 1, 2, 3, 4, 8, 0, 0, 1, 5, 6);
    device.DeleteTexture(8);
    TextureUploadUpdate update = {};
    update.textureID = TextureID(7);
    update.userData = 99;
    device.IssueTextureUpdateCallback(reinterpret_cast<void*>(&NoteTextureUpdate), &update);
    uint8_t pixels[16] = {};
    ImageReference image(2, 2, 8, 4, pixels);
    seen.push_back(device.ReadbackImage(image.AsPixelBuffer(), 0, 0, 2, 2, 0, 0) ? "read" : "not read");
    uint8_t screen[8] = {};
    seen.push_back(device.CaptureScreenshot(0, 0, 2, 1, screen) ? "captured" : "not captured");
    seen.push_back(std::to_string(screen[5]));
    device.FinishRendering();
    // The draw was handed the back end's own buffers, holding the client's bytes.
    if (backEnd.draws.size() == 1 && backEnd.draws[0].streams.size() == 1)
    {
        seen.push_back(BufferBytesText(backEnd.draws[0].streams[0].buffer));
        seen.push_back(BufferBytesText(backEnd.draws[0].indexBuffer));
        seen.push_back(std::to_string(backEnd.draws[0].indexStride));
    }
    device.DestroyRenderSurface(surface);
    device.DeleteBuffer(indexBuffer);
    device.DeleteBuffer(vertexBuffer);
    device.EndFrame();
    device.FinishRendering();
    seen.push_back(std::to_string(backEnd.createdBuffers) + " made " + std::to_string(backEnd.deletedBuffers) + " deleted");
    seen.push_back(std::to_string(s_TextureUpdates.exchange(0)) + " texture update");
    seen.push_back(std::to_string(s_SkinningRecordsGivenBack.exchange(0)) + " skinning records given back");
    SetGfxSkinningRecordAccess(nullptr);
    for (const std::string& line : backEnd.GetLog())
        seen.push_back(line);
    return seen;
}

TEST_F(ClientResourceTest, BuffersTexturesAndSurfacesReachTheBackEndAsDirectCallsDoWithoutTakingItInModesZeroToThree)
{
    ExpectAlikeInModesZeroToThree(&PlayResourceFrame, [](const std::vector<std::string>& reference) {
        ASSERT_GE(reference.size(), 9u);
        EXPECT_EQ("1,2,3,4,5,6,7,8,9,10,11,12,238,238,238,238,17,18,19,20,21,22,23,24,", reference[3]);
        EXPECT_EQ("0,0,1,0,2,0,", reference[4]);
        EXPECT_EQ("2", reference[5]);
        EXPECT_EQ("2 made 2 deleted", reference[6]);
        EXPECT_EQ("1 texture update", reference[7]);
        EXPECT_NE(reference.end(), std::find(reference.begin(), reference.end(), "IssueTextureUpdateCallback 7 99"));
        EXPECT_EQ("2 skinning records given back", reference[8]);
        const auto has = [&reference](const std::string& line) {
            return std::find(reference.begin(), reference.end(), line) != reference.end();
        };
        char line[96];
        snprintf(line, sizeof(line), "UpdateSkinSourceData 0x5000 %p", static_cast<void*>(s_StandInSkinningRecords[0]));
        EXPECT_TRUE(has(line));
        EXPECT_TRUE(has("SkinOnGPU 24/12 6 0x5000 24 2 4 83 1"));
        snprintf(line, sizeof(line), "UpdateSkinBonePoses 6 %p", static_cast<void*>(s_StandInSkinningRecords[1]));
        EXPECT_TRUE(has(line));
        EXPECT_TRUE(has("SkinOnGPUWithCompute 24/12 6 6 24 2 1 1"));
        EXPECT_TRUE(has("DeleteGPUSkinningInfo 0x5000"));
    });
}


TEST_F(ClientResourceTest, BufferCommandsHaveTheirLayoutAndTheWorkerFillsTheRecords)
{
    UnstartedWorkerClient setup;
    GfxDeviceClient& client = *setup.client;
    // Without data: the record's address on 8 bytes, has-data 0, flags 0, nothing more.
    GfxBufferDesc desc;
    desc.size = 10;
    GfxBuffer* empty = client.CreateBuffer(desc, nullptr);
    EXPECT_EQ(kGfxCmdCreateBuffer, WordAt(setup.bytes, 0));
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(empty)), setup.Word64At(8));
    EXPECT_EQ(0, WordAt(setup.bytes, 16));
    EXPECT_EQ(0, WordAt(setup.bytes, 20));
    // With data: has-data 1, then the description's size of bytes in one item.
    const uint8_t data[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    GfxBuffer* filled = client.CreateBuffer(desc, data);
    EXPECT_EQ(kGfxCmdCreateBuffer, WordAt(setup.bytes, 24));
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(filled)), setup.Word64At(32));
    EXPECT_EQ(1, WordAt(setup.bytes, 40));
    EXPECT_EQ(0, memcmp(setup.bytes + 48, data, sizeof(data)));
    EXPECT_EQ(nullptr, RealBufferOf(filled)) << "until the worker runs the command";
    setup.RunUntil(kGfxCmdCreateBuffer);
    setup.RunUntil(kGfxCmdCreateBuffer);
    ASSERT_NE(nullptr, RealBufferOf(empty));
    ASSERT_NE(nullptr, RealBufferOf(filled));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 10), static_cast<MemoryGfxBuffer*>(RealBufferOf(filled))->bytes);

    // A staged write: the record, the offset and the bytes written (three 8-byte
    // fields), then those bytes.
    // After the second command's 10 bytes, padded to 12.
    const size_t writeAt = 60;
    uint8_t* staged = static_cast<uint8_t*>(client.BeginBufferWrite(filled, 2, 5));
    ASSERT_NE(nullptr, staged);
    memset(staged, 0xAB, 5);
    client.EndBufferWrite(filled, 3);
    EXPECT_EQ(nullptr, static_cast<ClientGfxBuffer*>(filled)->staging);
    EXPECT_EQ(kGfxCmdEndBufferWrite, WordAt(setup.bytes, writeAt));
    const size_t recordAt = (writeAt + 4 + 7) & ~size_t(7);
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(filled)), setup.Word64At(recordAt));
    EXPECT_EQ(2u, setup.Word64At(recordAt + 8));
    EXPECT_EQ(3u, setup.Word64At(recordAt + 16));
    setup.RunUntil(kGfxCmdEndBufferWrite);
    EXPECT_EQ((std::vector<uint8_t>{10, 11, 0xAB, 0xAB, 0xAB, 15, 16, 17, 18, 19}),
        static_cast<MemoryGfxBuffer*>(RealBufferOf(filled))->bytes);

    // 0 bytes written sends nothing and frees the staging block: the next command
    // follows the 3 bytes (padded to 4) at once.
    ASSERT_NE(nullptr, client.BeginBufferWrite(filled, 0, 4));
    client.EndBufferWrite(filled, 0);
    EXPECT_EQ(nullptr, static_cast<ClientGfxBuffer*>(filled)->staging);

    // A range outside the back end's buffer is logged and writes nothing.
    {
        LogCapture capture;
        ASSERT_NE(nullptr, client.BeginBufferWrite(filled, 1, 10));
        client.EndBufferWrite(filled, 10);
        EXPECT_EQ(kGfxCmdEndBufferWrite, WordAt(setup.bytes, recordAt + 24 + 4));
        setup.RunUntil(kGfxCmdEndBufferWrite);
        EXPECT_EQ(1u, capture.CountMessages("Illegal offset/size in BeginBufferWrite()"));
    }
    // A write of no bytes (which this client never sends) is checked like any other:
    // past the buffer's end it is illegal, at the end it is not.
    for (const auto& [offset, messages] : {std::pair<uint64_t, size_t>{11, 1}, std::pair<uint64_t, size_t>{10, 0}})
    {
        LogCapture capture;
        setup.ring->WriteValueType<int32_t>(kGfxCmdEndBufferWrite);
        setup.ring->WriteValueType(GfxBufferWriteRecord{UnstartedWorkerClient::AddressOf(filled), offset, 0}, 8);
        setup.RunUntil(kGfxCmdEndBufferWrite);
        EXPECT_EQ(messages, capture.CountMessages("Illegal offset/size in BeginBufferWrite()")) << offset;
    }
    EXPECT_EQ(10u, static_cast<MemoryGfxBuffer*>(RealBufferOf(filled))->bytes.size());
    EXPECT_EQ(15, static_cast<MemoryGfxBuffer*>(RealBufferOf(filled))->bytes[5]);

    // The worker deletes the back end's buffer and frees the record.
    const int deleted = setup.device->deletedBuffers;
    client.DeleteBuffer(empty);
    client.DeleteBuffer(filled);
    setup.RunUntil(kGfxCmdDeleteBuffer);
    setup.RunUntil(kGfxCmdDeleteBuffer);
    EXPECT_EQ(deleted + 2, setup.device->deletedBuffers);
}

// Draws, deletions, back-buffer changes, grabs and the skinning calls are published as
// they are recorded: the worker sees each at once, not only with the next publishing
// command.
TEST_F(ClientResourceTest, DrawsDeletionsGrabsAndSkinningCallsArePublishedAtOnce)
{
    UnstartedWorkerClient setup;
    GfxDeviceClient& client = *setup.client;
    SetGfxSkinningRecordAccess(&s_CountingSkinningRecordAccess);
    GfxBufferDesc desc;
    desc.size = 24;
    desc.target = 1;
    GfxBuffer* buffer = client.CreateBuffer(desc, nullptr);
    RenderSurfaceBase* surface = client.CreateRenderColorSurface(TextureID(50), 8, 8, 1, 1, kTexDim2D, 0, 0);
    GPUSkinningInfo* skin = nullptr;
    const VertexStreamSource stream{buffer, 12};
    DrawBuffersRange range;
    range.vertexCount = 2;
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"DrawBuffers", [&] { client.DrawBuffers(nullptr, &stream, 1, &range, 1, nullptr, 1); }},
        {"SetBackBufferColorDepthSurface",
            [&] { client.SetBackBufferColorDepthSurface(client.GetBackBufferColorSurface(), client.GetBackBufferDepthSurface()); }},
        {"GrabIntoRenderTexture", [&] { client.GrabIntoRenderTexture(surface, 0, 0, 4, 4); }},
        {"CreateGPUSkinningInfo", [&] { skin = client.CreateGPUSkinningInfo(); }},
        {"UpdateSkinSourceData",
            [&] { client.UpdateSkinSourceData(skin, reinterpret_cast<SkinningData*>(s_StandInSkinningRecords[0])); }},
        {"SkinOnGPU", [&] { client.SkinOnGPU(GfxSkinSource{buffer, 12}, buffer, skin, buffer, 2, 1, 0x1, true); }},
        {"UpdateSkinBonePoses",
            [&] { client.UpdateSkinBonePoses(buffer, reinterpret_cast<SkinningData*>(s_StandInSkinningRecords[1])); }},
        {"DeleteGPUSkinningInfo", [&] { client.DeleteGPUSkinningInfo(skin); }},
        {"DeleteBuffer", [&] { client.DeleteBuffer(buffer); }},
    };
    client.SubmitCommands();
    for (const auto& [name, call] : calls)
    {
        const uint32_t before = setup.PublishedPosition();
        call();
        EXPECT_LT(before, setup.PublishedPosition()) << name;
    }
    setup.RunUntil(kGfxCmdDeleteBuffer);
    client.DestroyRenderSurface(surface);
    setup.RunUntil(kGfxCmdDeallocRenderSurface);
    EXPECT_EQ(2, s_SkinningRecordsGivenBack.exchange(0));
    SetGfxSkinningRecordAccess(nullptr);
}

// The device's pending jobs, seen from outside.
struct PendingJobsOf : GfxDevice
{
    static size_t Count(GfxDevice& device) { return (device.*(&PendingJobsOf::m_PendingJobFences)).size(); }
};

// A render job still pending may read the texture: deleting it waits for them first,
// recorded or forwarded.
TEST_F(ClientResourceTest, DeletingATextureFinishesThePendingJobsFirst)
{
    TestJobSystem jobs;
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        SCOPED_TRACE(mode);
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        std::atomic<int> ran{0};
        device->RegisterPendingJob([](void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }, &ran, JobWaitHandle());
        ASSERT_EQ(1u, PendingJobsOf::Count(*device));
        device->DeleteTexture(TextureID(12));
        EXPECT_EQ(0u, PendingJobsOf::Count(*device));
        EXPECT_EQ(1, ran.load());
        device->FinishRendering();
        DestroyGfxDevice();
    }
}

// No offset and no size: the whole buffer is staged, as the back ends hand it out.
TEST_F(ClientResourceTest, AWriteWithoutOffsetAndSizeStagesTheWholeBuffer)
{
    UnstartedWorkerClient setup;
    GfxDeviceClient& client = *setup.client;
    GfxBufferDesc desc;
    desc.size = 48;
    const std::vector<uint8_t> zeros(48, 0);
    GfxBuffer* buffer = client.CreateBuffer(desc, zeros.data());
    setup.RunUntil(kGfxCmdCreateBuffer);
    uint8_t* staged = static_cast<uint8_t*>(client.BeginBufferWrite(buffer, 0, 0));
    ASSERT_NE(nullptr, staged);
    EXPECT_EQ(48u, static_cast<ClientGfxBuffer*>(buffer)->stagingSize);
    for (size_t i = 0; i < 48; ++i)
        staged[i] = uint8_t(i + 1);
    client.EndBufferWrite(buffer, 48);
    setup.RunUntil(kGfxCmdEndBufferWrite);
    std::vector<uint8_t> expected(48);
    for (size_t i = 0; i < 48; ++i)
        expected[i] = uint8_t(i + 1);
    EXPECT_EQ(expected, static_cast<MemoryGfxBuffer*>(RealBufferOf(buffer))->bytes);
    client.DeleteBuffer(buffer);
    setup.RunUntil(kGfxCmdDeleteBuffer);
}

TEST_F(ClientResourceTest, ASurfaceTheBackEndRefusesIsFlaggedOnTheClientRecordOnceTheWorkerRan)
{
    UnstartedWorkerClient setup;
    setup.device->refusedSurfaceWidth = 16;
    RenderSurfaceBase* refused = setup.client->CreateRenderColorSurface(TextureID(40), 16, 16, 1, 1, kTexDim2D, 0, 0);
    RenderSurfaceBase* made = setup.client->CreateRenderColorSurface(TextureID(41), 32, 16, 1, 1, kTexDim2D, 0, 0);
    ASSERT_NE(nullptr, refused);
    ASSERT_NE(nullptr, made);
    // The client answered success; the worker tells the truth.
    EXPECT_EQ(0u, refused->flags & kSurfaceCreateFailed);
    setup.RunUntil(kGfxCmdCreateColorSurfacePlatform);
    setup.RunUntil(kGfxCmdCreateColorSurfacePlatform);
    EXPECT_NE(0u, refused->flags & kSurfaceCreateFailed);
    EXPECT_NE(0u, RealSurfaceOf(refused)->flags & kSurfaceCreateFailed);
    EXPECT_EQ(0u, made->flags & kSurfaceCreateFailed);
    EXPECT_EQ(32, RealSurfaceOf(made)->width) << "the worker copied the description first";
    setup.client->DestroyRenderSurface(refused);
    setup.client->DestroyRenderSurface(made);
    setup.RunUntil(kGfxCmdDeallocRenderSurface);
    setup.RunUntil(kGfxCmdDeallocRenderSurface);
}

// With zero-stride default streams the real device's one-vertex default buffers are
// the client's too: its records point at them, nothing is made for a larger draw, and
// the client's end deletes nothing of the real device's.
TEST_F(ClientResourceTest, ZeroStrideDefaultStreamsReadTheRealDevicesOneVertexBuffers)
{
    GetGraphicsCaps().zeroStrideDefaultVertexStreams = true;
    SetGfxThreadingMode(kGfxThreadingClientOnly);
    RecordingGfxDevice* device = NewRecordingGfxDevice();
    device->CreateDefaultVertexBuffers();
    const int made = device->createdBuffers;
    GfxDeviceClient* client =
        new (MallocWithLabel(sizeof(GfxDeviceClient), 32, kMemGfxDevice)) GfxDeviceClient(kMemGfxDevice, GfxDeviceClient::kClientSecondary, 0);
    client->AttachRealDevice(device);
    const uint64_t sizes[2] = {16, 28};
    for (int type = 0; type < 2; ++type)
    {
        GfxBuffer* record = client->GetDefaultVertexBuffer(type, 100);
        ASSERT_NE(nullptr, record) << type;
        EXPECT_EQ(device->GetDefaultVertexBuffer(type, 1), RealBufferOf(record)) << type;
        EXPECT_EQ(sizes[type], record->GetDesc().size) << type;
    }
    EXPECT_EQ(0u, GfxDevice::GetDefaultVertexStride(0));
    client->FinishRendering();
    EXPECT_EQ(made, device->createdBuffers);
    const int deleted = device->deletedBuffers;
    DestroyClientGfxDevice(client);
    EXPECT_EQ(deleted, device->deletedBuffers);
    QuarnDelete(device, kMemGfxDevice);
}

TEST_F(ClientResourceTest, ARendererLevelComesFromTheRealDeviceAndIsZeroWithoutOne)
{
    for (const bool withDevice : {true, false})
    {
        SetGfxThreadingMode(kGfxThreadingClientOnly);
        GfxDeviceClient* client =
            new (MallocWithLabel(sizeof(GfxDeviceClient), 32, kMemGfxDevice)) GfxDeviceClient(kMemGfxDevice, GfxDeviceClient::kClientSecondary, 0);
        RecordingGfxDevice* device = withDevice ? NewRecordingGfxDevice() : nullptr;
        if (device != nullptr)
            device->rendererLevel = 7;
        client->AttachRealDeviceOrNull(device);
        EXPECT_EQ(withDevice ? 7 : 0, client->GetRendererLevel());
        DestroyClientGfxDevice(client);
        if (device != nullptr)
            QuarnDelete(device, kMemGfxDevice);
    }
}
} // namespace

namespace
{
// A device with native passes: the pass travels whole, its index lists as counted
// items, its attachments as one item, and the worker hands the back end its records.
TEST_F(ClientResourceTest, WithNativePassesTheRenderPassTravelsWholeAndBindsTheBackEndsRecords)
{
    UnstartedWorkerClient setup;
    GfxDeviceClient& client = *setup.client;
    RenderSurfaceBase* colors[2] = {client.CreateRenderColorSurface(TextureID(50), 32, 32, 1, 1, kTexDim2D, 0, 0),
        client.CreateRenderColorSurface(TextureID(51), 32, 32, 1, 1, kTexDim2D, 0, 0)};
    RenderSurfaceBase* depth = client.CreateRenderDepthSurface(TextureID(0), 32, 32, 1, 1, kTexDim2D, 2, 0);
    setup.RunUntil(kGfxCmdCreateDepthSurfacePlatform);

    struct NativePasses
    {
        NativePasses() : saved(GetGraphicsCaps().hasNativeRenderPass) { GetGraphicsCaps().hasNativeRenderPass = true; }
        ~NativePasses() { GetGraphicsCaps().hasNativeRenderPass = saved; }
        bool saved;
    } nativePasses;
    RenderPassSetup pass;
    for (RenderSurfaceBase* surface : {colors[0], colors[1], depth})
    {
        RenderPassAttachment attachment;
        attachment.surface = surface;
        attachment.packedTarget = 0x123;
        pass.attachments.push_back(attachment);
    }
    pass.depthAttachmentIndex = 2;
    RenderPassSubPass first;
    first.colorAttachments.push_back(0);
    first.colorAttachments.push_back(1);
    RenderPassSubPass second;
    second.inputAttachments.push_back(0);
    second.colorAttachments.push_back(1);
    second.flags = 1;
    pass.subPasses.push_back(first);
    pass.subPasses.push_back(second);
    const uint32_t bindings = setup.client->GetWorker()->GetCommandRunCount(kGfxCmdSetRenderTargets);
    client.BeginRenderPass(pass);

    size_t at = 0;
    for (size_t offset = 0; offset < 4096 && at == 0; offset += 4)
        if (WordAt(setup.bytes, offset) == kGfxCmdBeginRenderPass && setup.Word64At((offset + 4 + 7) & ~size_t(7)) == 2)
            at = (offset + 4 + 7) & ~size_t(7);
    ASSERT_NE(0u, at);
    const struct
    {
        size_t offset;
        uint64_t value;
        bool wide;
    } layout[] = {
        {0, 2, true},     // sub-passes
        {8, 0, true},     // sub-pass 0: no inputs (an empty item)
        {16, 2, true},    // two colours
        {24, 0, false},   // colour 0
        {28, 1, false},   // colour 1
        {32, 0, false},   // flag in a 4-byte cell
        {40, 1, true},    // sub-pass 1: one input, on 8 bytes again
        {48, 0, false},   // input 0
        {56, 1, true},    // one colour
        {64, 1, false},   // colour 1
        {68, 1, false},   // read-only depth
        {72, 3, true},    // attachments
        {200, 2, false},  // depth index after 3 x 40 bytes from offset 80
    };
    for (const auto& item : layout)
    {
        const uint64_t value = item.wide ? setup.Word64At(at + item.offset) : uint64_t(uint32_t(WordAt(setup.bytes, at + item.offset)));
        EXPECT_EQ(item.value, value) << "at " << item.offset;
    }
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(colors[1])), setup.Word64At(at + 80 + 40));
    EXPECT_EQ(0x123, WordAt(setup.bytes, at + 80 + 32));

    setup.RunUntil(kGfxCmdBeginRenderPass);
    EXPECT_TRUE(setup.device->IsInsideRenderPass());
    EXPECT_EQ(RealSurfaceOf(colors[0]), setup.device->GetActiveRenderColorSurface(0)) << "the back end's own record";
    EXPECT_EQ(RealSurfaceOf(colors[1]), setup.device->GetActiveRenderColorSurface(1));
    client.NextSubPass();
    setup.RunUntil(kGfxCmdNextSubPass);
    EXPECT_EQ(RealSurfaceOf(colors[1]), setup.device->GetActiveRenderColorSurface(0));
    client.EndRenderPass();
    setup.RunUntil(kGfxCmdEndRenderPass);
    EXPECT_FALSE(setup.device->IsInsideRenderPass());
    EXPECT_EQ(bindings, setup.client->GetWorker()->GetCommandRunCount(kGfxCmdSetRenderTargets)) << "no binding was recorded";
    for (RenderSurfaceBase* surface : {colors[0], colors[1], depth})
        client.DestroyRenderSurface(surface);
    setup.RunUntil(kGfxCmdDeallocRenderSurface);
    setup.RunUntil(kGfxCmdDeallocRenderSurface);
    setup.RunUntil(kGfxCmdDeallocRenderSurface);
}
} // namespace

namespace
{
// Set-pass calls are counted where the draws are, so the frame statistics that
// SynchronizeStats brings back hold them.
TEST_F(ClientResourceTest, SetPassCallsReachTheStatisticsInTheClientModes)
{
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        device->ResetFrameStats();
        for (int i = 0; i < 3; ++i)
            device->CountSetPassCall();
        // The worker snapshots its statistics when it runs the first; the second reads it.
        device->SynchronizeStats();
        device->FinishRendering();
        device->SynchronizeStats();
        EXPECT_EQ(3u, device->GetFrameStats().m_Draw.setPassCalls) << "mode " << mode;
        DestroyGfxDevice();
    }
}
} // namespace

namespace
{
TEST_F(ClientResourceTest, SurfaceHandlesAreBlankRecordsThatTakeTheirSourceAndValue)
{
    GfxDevice* device = CreateInMode(kGfxThreadingThreaded);
    ASSERT_NE(nullptr, device);
    RenderSurfaceBase* handle = static_cast<RenderSurfaceBase*>(device->CreateRenderSurfaceHandle());
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(1, handle->samples);
    EXPECT_EQ(nullptr, RealSurfaceOf(handle));
    RenderSurfaceBase source = {};
    source.width = 48;
    source.height = 24;
    static_cast<ClientRenderSurface*>(handle)->contentState = 2;
    device->SetRenderSurfaceHandle(&handle, &source, 77);
    EXPECT_EQ(48, handle->width);
    EXPECT_EQ(&source, RealSurfaceOf(handle));
    EXPECT_EQ(77, static_cast<ClientRenderSurface*>(handle)->handleValue);
    EXPECT_EQ(0, static_cast<ClientRenderSurface*>(handle)->contentState);
    device->ReleaseRenderSurfaceHandle(&handle);
    EXPECT_EQ(nullptr, handle);
    // The default vertex buffers (made on first use) are client records whose back-end
    // buffers the worker made.
    GfxBuffer* defaults = device->GetDefaultVertexBuffer(0, 1);
    device->FinishRendering();
    if (defaults != nullptr)
    {
        EXPECT_NE(nullptr, RealBufferOf(defaults));
    }
    DestroyGfxDevice();
}
} // namespace

namespace
{
// A state record's address on the 8-byte grid after the id's 4 bytes; the target setup
// as one 112-byte record on it, followed at once by the next command.
TEST_F(ClientResourceTest, AStateRecordAndATargetSetupHaveTheirLayout)
{
    static_assert(sizeof(RenderTargetSetup) == 112, "the target setup is 112 bytes");
    UnstartedWorkerClient setup;
    const DeviceBlendState* blend = setup.client->CreateBlendState(GfxBlendState{});
    EXPECT_EQ(kGfxCmdCreateBlendState, WordAt(setup.bytes, 0));
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(blend)), setup.Word64At(8));
    setup.RunUntil(kGfxCmdCreateBlendState);

    RenderTargetSetup targets;
    targets.color[0] = setup.client->GetBackBufferColorSurface();
    targets.depth = setup.client->GetBackBufferDepthSurface();
    targets.colorCount = 1;
    targets.mipLevel = 2;
    targets.colorLoadAction[0] = 1;
    setup.client->SetRenderTargets(targets);
    setup.client->RenderTargetBarrier();
    EXPECT_EQ(kGfxCmdSetRenderTargets, WordAt(setup.bytes, 16));
    EXPECT_EQ(0, memcmp(setup.bytes + 24, &targets, sizeof(targets)));
    EXPECT_EQ(kGfxCmdRenderTargetBarrier, WordAt(setup.bytes, 24 + 112));
    setup.RunUntil(kGfxCmdRenderTargetBarrier);

    // A tile size without data travels as size 0: the worker reads a data block for any
    // other size, and none follows.
    setup.client->UploadSparseTextureTile(TextureID(5), 1, 2, 0, nullptr, 64, 16);
    setup.client->RenderTargetBarrier();
    EXPECT_EQ(kGfxCmdUploadSparseTextureTile, WordAt(setup.bytes, 140));
    EXPECT_EQ(0, WordAt(setup.bytes, 144 + 16));
    EXPECT_EQ(kGfxCmdRenderTargetBarrier, WordAt(setup.bytes, 144 + 24));
    setup.RunUntil(kGfxCmdRenderTargetBarrier);
}
} // namespace

namespace
{
// Without a program there is nothing to set or dispatch: nothing is recorded, and the
// back end hears nothing, on either path.
TEST_F(ClientResourceTest, ComputeCallsWithoutAProgramDoNothing)
{
    {
        UnstartedWorkerClient setup;
        GfxDeviceClient& client = *setup.client;
        const uint32_t before = setup.WritePosition();
        client.SetComputeProgram(nullptr);
        client.DispatchComputeProgram(nullptr, 1, 1, 1);
        client.DispatchComputeProgramIndirect(nullptr, ComputeBufferID(3), 0);
        EXPECT_EQ(before, setup.WritePosition()) << "nothing recorded";
    }
    GfxDevice* device = CreateInMode(kGfxThreadingClientOnly);
    ASSERT_NE(nullptr, device);
    RecordingGfxDevice* backEnd = GetLastRecordingDevice();
    backEnd->ClearLog();
    device->SetComputeProgram(nullptr);
    device->DispatchComputeProgram(nullptr, 1, 1, 1);
    device->DispatchComputeProgramIndirect(nullptr, ComputeBufferID(3), 0);
    EXPECT_TRUE(backEnd->GetLog().empty()) << "nothing forwarded";
    DestroyGfxDevice();
}
} // namespace

namespace
{
// A sheet without properties sets nothing: no command, no call on the back end. One
// with properties travels as its flattened size on 8 bytes, then the flattened bytes.
TEST_F(ClientResourceTest, AnEmptySheetSetsNoShaderProperties)
{
    ShaderPropertySheet empty(kMemTempAlloc);
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetFloat(FastPropertyName("_Glow").index, 2.0f);
    {
        UnstartedWorkerClient setup;
        GfxDeviceClient& client = *setup.client;
        const uint32_t before = setup.WritePosition();
        client.SetShaderProperties(empty.GetDeviceValues());
        EXPECT_EQ(before, setup.WritePosition()) << "nothing recorded";
        client.SetShaderProperties(sheet.GetDeviceValues());
        EXPECT_EQ(kGfxCmdSetShaderProperties, WordAt(setup.bytes, before));
        const size_t sizeAt = (before + 4 + 7) & ~size_t(7);
        EXPECT_EQ(uint64_t(sheet.GetFlattenedSize()), setup.Word64At(sizeAt));
        EXPECT_EQ(sizeAt + 8 + ((sheet.GetFlattenedSize() + 3) & ~size_t(3)), setup.WritePosition());
        setup.RunUntil(kGfxCmdSetShaderProperties);
    }
    GfxDevice* device = CreateInMode(kGfxThreadingClientOnly);
    ASSERT_NE(nullptr, device);
    RecordingGfxDevice* backEnd = GetLastRecordingDevice();
    backEnd->ClearLog();
    device->SetShaderProperties(empty.GetDeviceValues());
    EXPECT_TRUE(backEnd->GetLog().empty()) << "nothing forwarded";
    device->SetShaderProperties(sheet.GetDeviceValues());
    EXPECT_EQ(1u, backEnd->GetLog().size());
    DestroyGfxDevice();
}
} // namespace
