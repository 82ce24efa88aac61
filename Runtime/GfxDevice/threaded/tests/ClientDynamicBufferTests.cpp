/*
 * Plays vertex and index chunks through a device's dynamic vertex buffer and checks what the
 * recording back end received. The usual path is GetChunk, a copy into the handle's memory,
 * ReleaseChunk with the counts really used, then DrawChunk on the same handle. One test leaves the
 * worker unstarted, so that it can read the command bytes in the queue before running them by
 * hand. Where a worker thread runs, FinishRendering has to come before the results are read,
 * because the back end is filled from that thread.
 */
#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/threaded/ClientDynamicVertexBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kTriangles = 0;

class DeviceClientDynamicBufferTest : public ThreadedDeviceTest
{
};

// What the back end saw: its log, and per draw the ranges and the bytes drawn.
struct BackEndView
{
    std::vector<std::string> log;
    // One string per draw: topology, first index byte, index count, base vertex and vertex count
    // of each range, then the z of the range's last vertex.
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
    // Gathers four ids, two takes in each of two frames. A take without memory returns early, so
    // the comparisons after the loop find all four.
    std::vector<int32_t> ids;
    for (int frame = 0; frame < 2; ++frame)
    {
        ChunkHandle handle;
        for (int take = 0; take < 2; ++take)
        {
            EXPECT_TRUE(buffer->GetChunk(12, 3, 3, 0, handle));
            if (handle.vertexData == nullptr || handle.indexData == nullptr)
                return {};
            // The last vertex carries the frame in x and the take in z, so a drawn z of 1 shows
            // that the second take's bytes replaced the first's.
            const float vertices[9] = {0, 0, 0, 1, 0, 0, float(frame), 1, float(take)};
            const uint16_t indices[3] = {0, 1, 2};
            memcpy(handle.vertexData, vertices, sizeof(vertices));
            memcpy(handle.indexData, indices, sizeof(indices));
            buffer->ReleaseChunk(handle, 3, 3);
            ids.push_back(handle.id);
        }
        buffer->DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
        // Skips 12 bytes, which is one vertex, and spans the other two, so its last vertex is the
        // one the whole draw ends on.
        const ChunkSubset subset = {12, 12, 2, 2, 2, 1};
        buffer->DrawChunk(handle, 1, 1, nullptr, &subset, 1);
        device.AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
    }
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[2], ids[3]);
    // The worker must be done before the log and the draws are copied; until then it may still be
    // adding to them.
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
            // The recorded draw points at the buffer itself, so these are its bytes after both
            // frames, not a snapshot taken at the draw.
            const std::vector<uint8_t>& bytes = static_cast<MemoryGfxBuffer*>(draw.streams[0].buffer)->bytes;
            float last;
            // Vertices are 12 bytes with z at byte 8: base vertex 0 and 3 vertices give 2 * 12 + 8
            // = 32.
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
    // Direct mode has to stay first, since its view becomes the reference for the modes after it.
    for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        RecordingGfxDevice* backEnd = GetLastRecordingDevice();
        // Drops whatever was logged while the device was created, so that only the played frames
        // are compared.
        backEnd->ClearLog();
        const BackEndView view = PlayDynamicFrames(*device, *backEnd);
        if (mode == kGfxThreadingDirect)
        {
            reference = view;
            // Two frames with a whole and a subset draw each give 4. Stopping here keeps an empty
            // reference from agreeing with equally empty views.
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


TEST_F(DeviceClientDynamicBufferTest, AFilledChunkTravelsAsItsRecordAndStreamedBytesAndIsDrawnFromTheRealBuffer)
{
    // No worker thread drains this queue, so the bytes stay in place until RunCommand is called
    // further down.
    UnstartedWorkerClient setup;
    ASSERT_TRUE(setup.client->IsSerializing());
    DynamicVertexBuffer* buffer = setup.client->GetDynamicVertexBuffer();
    ASSERT_NE(nullptr, dynamic_cast<ClientDynamicVertexBuffer*>(buffer));
    ChunkHandle handle;
    ASSERT_TRUE(buffer->GetChunk(12, 4, 2, 6, kTriangles, handle));
    const float vertices[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 5};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    memcpy(handle.vertexData, vertices, sizeof(vertices));
    memcpy(handle.indexData, indices, sizeof(indices));
    // Fewer indices than asked for: only those travel.
    buffer->ReleaseChunk(handle, 4, 3);

    const uint8_t* bytes = setup.client->GetCurrentQueue()->GetReadBuffer();
    EXPECT_EQ(kGfxCmdDynamicChunkFill, WordAt(bytes, 0));
    GfxChunkFillRecord fill;
    // The record is aligned to 8, so it begins at 8 and not right behind the 4-byte command word;
    // the first length word stands at 56.
    memcpy(&fill, bytes + 8, sizeof(fill));
    EXPECT_EQ(12u, fill.vertexStride);
    EXPECT_EQ(2u, fill.indexStride);
    EXPECT_EQ(4u, fill.vertexCount);
    EXPECT_EQ(3u, fill.indexCount);
    EXPECT_EQ(uint32_t(kTriangles), fill.renderMode);
    EXPECT_EQ(handle.id, fill.handle.id);
    // Each block streamed: a length word, then the bytes padded to 4.
    EXPECT_EQ(48, WordAt(bytes, 56));
    // Four vertices of 12 bytes fill 60 to 107. The index length is at 108 and its 6 bytes at 112,
    // padded up to 120, where the search for the draw starts.
    EXPECT_EQ(0, memcmp(bytes + 60, vertices, sizeof(vertices)));
    EXPECT_EQ(6, WordAt(bytes, 108));
    EXPECT_EQ(0, memcmp(bytes + 112, indices, 6));

    const ChunkSubset subset = {12, 12, 3, 2, 2, 2};
    buffer->DrawChunk(handle, 5, 7, nullptr, &subset, 1);
    setup.client->SubmitCommands();
    CommandRingBuffer& ring = *setup.client->GetCurrentQueue();
    size_t drawAt = 0;
    // Moves a word at a time and stops at the first match. A drawAt of 0 can only mean not found,
    // because the scan begins at 120.
    for (size_t at = 120; at < 1024 && drawAt == 0; at += 4)
        if (WordAt(bytes, at) == kGfxCmdDynamicChunkDraw)
            drawAt = at;
    ASSERT_NE(0u, drawAt);
    GfxChunkDrawRecord draw;
    // Rounds up to a multiple of 8 past the command word: a command at 120 or at 124 has its
    // record at 128.
    const size_t recordAt = (drawAt + 4 + 7) & ~size_t(7);
    memcpy(&draw, bytes + recordAt, sizeof(draw));
    EXPECT_EQ(5u, draw.shaderChannels);
    EXPECT_EQ(7u, draw.availableChannels);
    EXPECT_EQ(0u, draw.declaration);
    EXPECT_EQ(handle.id, draw.handle.id);
    EXPECT_EQ(1u, draw.rangeCount);
    EXPECT_EQ(0, memcmp(bytes + recordAt + 48, &subset, sizeof(subset)));

    GfxDeviceWorker& worker = *setup.client->GetWorker();
    // Runs one command per turn. The assert on drawAt has already shown that a draw is in the
    // stream, so the loop comes to an end.
    while (worker.GetCommandRunCount(kGfxCmdDynamicChunkDraw) == 0)
        worker.RunCommand(ring);
    ASSERT_EQ(1u, setup.device->draws.size());
    const RecordedDraw& drawn = setup.device->draws[0];
    ASSERT_EQ(1u, drawn.ranges.size());
    EXPECT_EQ(2u, drawn.ranges[0].indexCount);
    const std::vector<uint8_t>& drawnVertices = static_cast<MemoryGfxBuffer*>(drawn.streams[0].buffer)->bytes;
    float z;
    // The subset starts at the chunk's vertex 1 and spans 3, so its last is vertex 3, the one
    // written with z 5.
    memcpy(&z, drawnVertices.data() + (drawn.ranges[0].baseVertex + drawn.ranges[0].vertexCount - 1) * 12 + 8, 4);
    EXPECT_EQ(5.0f, z) << "the real buffer holds the client's bytes";
}

TEST_F(DeviceClientDynamicBufferTest, EmptyChunksSendNothingAndAreNotDrawn)
{
    struct Case
    {
        // The asked counts go to GetChunk and the used ones to ReleaseChunk; sent tells whether a
        // fill command must reach the worker.
        uint32_t askedVertices, askedIndices, usedVertices, usedIndices;
        bool sent;
    };
    const Case cases[] = {
        {3, 3, 3, 3, true},
        {3, 0, 3, 0, true},
        {3, 3, 0, 3, false},
        {3, 3, 3, 0, false},
        {0, 0, 0, 0, false},
    };
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* backEnd = GetLastRecordingDevice();
    DynamicVertexBuffer* buffer = client->GetDynamicVertexBuffer();
    uint32_t expectedFills = 0;
    uint32_t expectedDraws = 0;
    for (const Case& c : cases)
    {
        ChunkHandle handle;
        ASSERT_TRUE(buffer->GetChunk(12, c.askedVertices, 2, c.askedIndices, kTriangles, handle));
        EXPECT_EQ(c.askedVertices == 0, handle.vertexData == nullptr);
        EXPECT_EQ(c.askedIndices == 0, handle.indexData == nullptr);
        if (handle.vertexData != nullptr)
            memset(handle.vertexData, 0, 12 * c.askedVertices);
        if (handle.indexData != nullptr)
            memset(handle.indexData, 0, 2 * c.askedIndices);
        buffer->ReleaseChunk(handle, c.usedVertices, c.usedIndices);
        buffer->DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
        // Draining after each case lets the run counts be checked at once, so a wrong total points
        // to the case that caused it.
        client->FinishRendering();
        expectedFills += c.sent ? 1 : 0;
        EXPECT_EQ(expectedFills, client->GetWorker()->GetCommandRunCount(kGfxCmdDynamicChunkFill))
            << c.askedVertices << " " << c.askedIndices << " " << c.usedVertices << " " << c.usedIndices;
        // A whole-chunk draw is recorded only after a release with vertices.
        expectedDraws += c.usedVertices != 0 ? 1 : 0;
        EXPECT_EQ(expectedDraws, client->GetWorker()->GetCommandRunCount(kGfxCmdDynamicChunkDraw));
    }
    // Three draws are recorded, but the case that asked for 3 indices and used none sent no fill,
    // which leaves the first two cases.
    EXPECT_EQ(2u, backEnd->draws.size()) << "a chunk that was not sent draws nothing";
    DestroyGfxDevice();
}

// While the back end is in an invalid state the worker reads a filled chunk's bytes and
// drops them. The worker's buffer for them is its thread's temporary memory, which goes
// with the command, not later on the thread that destroys the device.
TEST_F(DeviceClientDynamicBufferTest, AChunkTheBackEndCannotTakeIsDroppedByTheWorkerThread)
{
    GfxDevice* device = CreateInMode(kGfxThreadingThreaded);
    ASSERT_NE(nullptr, device);
    RecordingGfxDevice* backEnd = GetLastRecordingDevice();
    // The worker has to be idle before the flag it reads is changed from this thread.
    device->FinishRendering();
    backEnd->valid = false;
    DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
    ChunkHandle handle;
    ASSERT_TRUE(buffer->GetChunk(16, 1024, 2, 1536, kTriangles, handle));
    memset(handle.vertexData, 7, 16 * 1024);
    memset(handle.indexData, 0, 2 * 1536);
    buffer->ReleaseChunk(handle, 1024, 1536);
    // The fill must be run while the state is still invalid, so this wait comes before valid is
    // set back.
    device->FinishRendering();
    EXPECT_TRUE(backEnd->draws.empty());
    backEnd->valid = true;
    DestroyGfxDevice();
}

TEST_F(DeviceClientDynamicBufferTest, AChunkLargerThanTheRingStreamsThroughIt)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* backEnd = GetLastRecordingDevice();
    DynamicVertexBuffer* buffer = client->GetDynamicVertexBuffer();
    // The division drops at most 11 bytes and 1000 vertices add 12000, so the chunk is larger than
    // the ring by at least 11989 bytes.
    const uint32_t vertexCount = kGfxClientRingSize / 12 + 1000;
    ChunkHandle handle;
    ASSERT_TRUE(buffer->GetChunk(12, vertexCount, 0, 0, kTriangles, handle));
    float* vertices = static_cast<float*>(handle.vertexData);
    // The values change along the chunk and stay below 1000, which a float holds exactly, so a
    // lost or shifted piece shows up in the comparison.
    for (uint32_t i = 0; i < vertexCount * 3; ++i)
        vertices[i] = float(i % 1000);
    buffer->ReleaseChunk(handle, vertexCount, 0);
    buffer->DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
    client->FinishRendering();
    ASSERT_EQ(1u, backEnd->draws.size());
    const std::vector<uint8_t>& bytes = static_cast<MemoryGfxBuffer*>(backEnd->draws[0].streams[0].buffer)->bytes;
    // The chunk has no indices, so its place in the buffer is read from firstVertex and not from
    // baseVertex.
    const uint32_t first = backEnd->draws[0].ranges[0].firstVertex;
    ASSERT_GE(bytes.size(), size_t(first + vertexCount) * 12);
    float last;
    memcpy(&last, bytes.data() + size_t(first + vertexCount) * 12 - 4, 4);
    EXPECT_EQ(float((vertexCount * 3 - 1) % 1000), last);
    DestroyGfxDevice();
}
}
