#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class DeviceClientDynamicBufferTest : public ThreadedDeviceTest
{
};

// What the back end saw: its log, and per draw the ranges and the bytes drawn.
struct BackEndView
{
    std::vector<std::string> log;
    std::vector<std::string> draws;
};

// Two frames: each takes a chunk twice on one handle (the id is kept), writes a
// triangle, releases, draws it whole and in one subset, and ends the frame.
BackEndView PlayDynamicFrames(GfxDevice& device, RecordingGfxDevice& backEnd)
{
    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    EXPECT_NE(nullptr, buffer);
    if (buffer == nullptr)
        return {};
    std::vector<int32_t> ids;
    for (int frame = 0; frame < 2; ++frame)
    {
        ChunkHandle handle;
        for (int take = 0; take < 2; ++take)
        {
            EXPECT_TRUE(buffer->GetChunk(12, 3, 3, 0, handle));
            if (handle.vertexData == nullptr || handle.indexData == nullptr)
                return {};
            const float vertices[9] = {0, 0, 0, 1, 0, 0, float(frame), 1, float(take)};
            const uint16_t indices[3] = {0, 1, 2};
            memcpy(handle.vertexData, vertices, sizeof(vertices));
            memcpy(handle.indexData, indices, sizeof(indices));
            buffer->ReleaseChunk(handle, 3, 3);
            ids.push_back(handle.id);
        }
        buffer->DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
        const ChunkSubset subset = {12, 12, 2, 2, 2, 1};
        buffer->DrawChunk(handle, 1, 1, nullptr, &subset, 1);
        device.AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
    }
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[2], ids[3]);
    device.FinishRendering();

    BackEndView view;
    // Frame numbers run on across the modes: the frame ends are compared by name.
    for (std::string line : backEnd.GetLog())
    {
        if (line.rfind("AdvanceDynamicVertexBufferFrame", 0) == 0)
            line = "AdvanceDynamicVertexBufferFrame";
        view.log.push_back(line);
    }
    for (const RecordedDraw& draw : backEnd.draws)
    {
        std::string text;
        for (const DrawBuffersRange& range : draw.ranges)
        {
            text += std::to_string(range.topology) + " " + std::to_string(range.firstIndexByte) + " " +
                std::to_string(range.indexCount) + " " + std::to_string(range.baseVertex) + " " +
                std::to_string(range.vertexCount) + ";";
            const std::vector<uint8_t>& bytes = static_cast<MemoryGfxBuffer*>(draw.streams[0].buffer)->bytes;
            float last;
            memcpy(&last, bytes.data() + (range.baseVertex + range.vertexCount - 1) * 12 + 8, 4);
            text += " z " + std::to_string(last);
        }
        view.draws.push_back(text);
    }
    return view;
}

TEST_F(DeviceClientDynamicBufferTest, OneChunkSequenceGivesTheSameDrawsInModesZeroToTwo)
{
    BackEndView reference;
    for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        RecordingGfxDevice* backEnd = GetLastRecordingDevice();
        backEnd->ClearLog();
        const BackEndView view = PlayDynamicFrames(*device, *backEnd);
        if (mode == kGfxThreadingDirect)
        {
            reference = view;
            ASSERT_EQ(4u, reference.draws.size());
            EXPECT_EQ(2, std::count(reference.log.begin(), reference.log.end(), "AdvanceDynamicVertexBufferFrame"));
        }
        else
        {
            EXPECT_EQ(reference.log, view.log) << "mode " << mode;
            EXPECT_EQ(reference.draws, view.draws) << "mode " << mode;
        }
        DestroyGfxDevice();
    }
}
}
