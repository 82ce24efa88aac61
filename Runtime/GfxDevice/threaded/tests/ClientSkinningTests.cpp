/*
 * Checks how GPU skinning passes through the threaded client device to the back end that does the
 * work. The first test drives a client by hand, reads the command's raw bytes from the ring, then
 * runs the worker and looks for the resolved call in the recording back end's log. The other two
 * create whole devices per threading mode and use the same public calls in each, so direct and
 * client paths are held to one result. The skinning record access table is shared global state,
 * which its test installs before creating devices and clears at the end.
 */
#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"

#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class ClientSkinningTest : public ThreadedDeviceTest
{
};
} // namespace

TEST_F(ClientSkinningTest, SkinOnGPUTravelsAsAFiftySixByteRecordWhoseClientRecordsTheWorkerTurnsIntoTheBackEndsObjects)
{
    UnstartedWorkerClient setup;
    RecordingGfxDevice* backEnd = setup.device;
    GfxDeviceClient* client = setup.client;

    // Client records standing for the back end's objects, made without commands, so that
    // the skinning command is the first in the ring.
    GfxBufferDesc desc;
    ClientGfxBuffer* clientBuffers[3];
    // Three different sizes let the log line show which buffer landed in which argument: 48 is the
    // source, 32 the second buffer, 40 the last.
    const uint32_t sizes[3] = {48, 32, 40};
    for (int i = 0; i < 3; ++i)
    {
        desc.size = sizes[i];
        clientBuffers[i] = new ClientGfxBuffer(desc);
        clientBuffers[i]->realBuffer = backEnd->CreateBuffer(desc, nullptr);
    }
    ClientGPUSkinningInfo skinRecord;
    skinRecord.realInfo = backEnd->CreateGPUSkinningInfo();
    // The ring stores this address, not a copy, so skinRecord has to stay alive until the worker
    // has run the command.
    GPUSkinningInfo* skin = reinterpret_cast<GPUSkinningInfo*>(&skinRecord);
    client->SkinOnGPU(GfxSkinSource{clientBuffers[0], 24}, clientBuffers[1], skin, clientBuffers[2], 2, 4, 0x83, true);
    const uint8_t* bytes = setup.bytes;
    EXPECT_EQ(kGfxCmdSkinOnGPU, WordAt(bytes, 0));
    // The payload starts at byte 8: five 8-byte values up to byte 48, then four 4-byte words up to
    // byte 64, which gives 5 * 8 + 4 * 4 = 56 bytes.
    const size_t at = 8;
    EXPECT_EQ(setup.AddressOf(clientBuffers[0]), setup.Word64At(at));
    EXPECT_EQ(24u, setup.Word64At(at + 8));
    EXPECT_EQ(setup.AddressOf(clientBuffers[1]), setup.Word64At(at + 16));
    EXPECT_EQ(setup.AddressOf(skin), setup.Word64At(at + 24));
    EXPECT_EQ(setup.AddressOf(clientBuffers[2]), setup.Word64At(at + 32));
    EXPECT_EQ(2, WordAt(bytes, at + 40));
    EXPECT_EQ(4, WordAt(bytes, at + 44));
    EXPECT_EQ(0x83, WordAt(bytes, at + 48));
    EXPECT_EQ(1, WordAt(bytes, at + 52)) << "the flag, then three zero bytes";
    backEnd->ClearLog();
    setup.RunUntil(kGfxCmdSkinOnGPU);
    const std::vector<std::string> log = backEnd->GetLog();
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "SkinOnGPU 48/24 32 0x5000 40 2 4 83 1"));
    for (ClientGfxBuffer* buffer : clientBuffers)
    {
        // The back end's buffer goes first, because its pointer is read from the client record
        // deleted next.
        backEnd->DeleteBuffer(buffer->realBuffer);
        delete buffer;
    }
}

namespace
{
struct StandInSkinningRecord
{
    int32_t boneCount;
    int releases = 0;
};

// Entries are matched by position: the first reads the bone count, the third counts releases.
const GfxSkinningRecordAccess s_StandInSkinningRecordAccess = {
    [](const SkinningData* record) { return reinterpret_cast<const StandInSkinningRecord*>(record)->boneCount; },
    nullptr,
    [](SkinningData* record) { ++reinterpret_cast<StandInSkinningRecord*>(record)->releases; },
};
} // namespace

TEST_F(ClientSkinningTest, TheClientsSkinningRecordKeepsTheBoneCountAndThePoseReachesTheBackEndOnceInEveryMode)
{
    SetGfxSkinningRecordAccess(&s_StandInSkinningRecordAccess);
    for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        SCOPED_TRACE(mode);
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        StandInSkinningRecord pose{5};
        GPUSkinningInfo* skin = device->CreateGPUSkinningInfo();
        device->UpdateSkinSourceData(skin, reinterpret_cast<SkinningData*>(&pose));
        // In direct mode the pointer is the back end's own object, so there is no client record to
        // read.
        if (mode != kGfxThreadingDirect)
        {
            EXPECT_EQ(5u, AsClientSkinningInfo(skin)->value);
        }
        device->DeleteGPUSkinningInfo(skin);
        // The worker may still be using pose, which lives on this stack frame, so the queue is
        // drained before releases is read.
        device->FinishRendering();
        EXPECT_EQ(1, pose.releases) << "the back end gave the record back";
        DestroyGfxDevice();
    }
    SetGfxSkinningRecordAccess(nullptr);
}

// A back end that makes no skinning states (the Vulkan device's base answer) gets none
// through the client either, in every mode: the skinned-mesh code then skins on the
// CPU instead of drawing a vertex buffer that nothing writes. One that makes them gets
// a client record standing for its own.
TEST_F(ClientSkinningTest, AClientAnswersASkinningStateOnlyWhereItsBackEndMakesThem)
{
    for (const bool makes : {false, true})
    {
        for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded, kGfxThreadingLegacyJobs})
        {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << (makes ? ", makes states" : ", makes none"));
            GfxDevice* device = CreateInMode(mode);
            ASSERT_NE(nullptr, device);
            GetLastRecordingDevice()->makesSkinningStates = makes;
            EXPECT_EQ(makes, device->CreatesGPUSkinningInfo());
            GPUSkinningInfo* skin = device->CreateGPUSkinningInfo();
            EXPECT_EQ(makes, skin != nullptr);
            // When the back end makes no states, skin is null here, so deleting null has to be
            // harmless in all four modes.
            device->DeleteGPUSkinningInfo(skin);
            device->FinishRendering();
            DestroyGfxDevice();
        }
    }
}
