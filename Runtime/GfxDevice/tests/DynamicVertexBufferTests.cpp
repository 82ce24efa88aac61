/*
 * Drives the generic dynamic vertex buffer on a device that keeps buffers in memory and records
 * draws. A test starts a frame, gets a chunk, releases it with the counts really written, and then
 * draws it through its handle; the checks read the buffer's bytes, the chunk's record or the
 * recorded draw. A handle is good for the frame it was filled in, and NextFrame makes it stale and
 * sends chunks back to the first buffer. Mode 2 packs chunks into larger buffers, while mode 1
 * makes buffers of the exact size.
 */
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/MemoryBufferDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
class DynamicVertexBufferTest : public GfxDeviceTest
{
protected:
    // Ends the current dynamic-buffer frame as the render stage does.
    static void NextFrame(DynamicVertexBuffer& buffer) { buffer.ResetForFrame(AdvanceDynamicBufferFrame()); }

    // The byte of the chunk's vertex memory within the buffer it was written into.
    static size_t VertexByteInBuffer(const ChunkHandle& handle, GfxBuffer* buffer)
    {
        // Holds only if the chunk really lies in the given buffer, so a caller has to know which
        // buffer index the chunk went to.
        return size_t(static_cast<uint8_t*>(handle.vertexData) - static_cast<MemoryGfxBuffer*>(buffer)->bytes.data());
    }

    // Belongs to the fixture and so outlives the buffers, which are locals of the test bodies.
    MemoryBufferDevice device;
};

TEST_F(DynamicVertexBufferTest, AHandleKeepsItsIdWithinAFrameAndTakesANewOneInTheNext)
{
    GenericDynamicVertexBuffer buffer(device, 2, 1024, 1024);
    NextFrame(buffer);
    ChunkHandle first, second;
    ASSERT_TRUE(buffer.GetChunk(12, 4, 0, 0, first));
    buffer.ReleaseChunk(first, 4, 0);
    const int32_t id = first.id;
    // A handle that already has an id in this frame keeps it when it gets another chunk, whereas
    // the untouched second handle below takes the next id.
    ASSERT_TRUE(buffer.GetChunk(12, 2, 0, 0, first));
    buffer.ReleaseChunk(first, 2, 0);
    EXPECT_EQ(id, first.id);
    ASSERT_TRUE(buffer.GetChunk(12, 2, 0, 0, second));
    buffer.ReleaseChunk(second, 2, 0);
    EXPECT_EQ(id + 1, second.id);
    EXPECT_TRUE(buffer.IsChunkHandleCurrent(first));

    const uint32_t frame = first.frame;
    NextFrame(buffer);
    EXPECT_FALSE(buffer.IsChunkHandleCurrent(first));
    ASSERT_TRUE(buffer.GetChunk(12, 2, 0, 0, second));
    // Ids start again at 0 in each frame, although this handle held a higher one before. The frame
    // number, one up from the last, tells it from the old chunk 0.
    EXPECT_EQ(0, second.id);
    EXPECT_EQ(frame + 1, second.frame);
    buffer.ReleaseChunk(second, 2, 0);
}

TEST_F(DynamicVertexBufferTest, PackedChunksStartOnTheirStrideAndMoveOnAtTheBufferEnd)
{
    GenericDynamicVertexBuffer buffer(device, 2, 2048, 1024);
    NextFrame(buffer);
    ChunkHandle a, b, c;
    ASSERT_TRUE(buffer.GetChunk(4, 250, 0, 0, a)); // 1000 bytes
    buffer.ReleaseChunk(a, 250, 0);
    ASSERT_TRUE(buffer.GetChunk(12, 8, 0, 0, b)); // 96 bytes, raised to a multiple of 12
    // The first chunk ends at byte 1000, which is no multiple of 12; the next one is 1008, or 84
    // times 12. Without that, the chunk's start could not be given as a whole vertex number.
    EXPECT_EQ(1008u, VertexByteInBuffer(b, buffer.GetVertexBuffer(0)));
    buffer.ReleaseChunk(b, 8, 0);
    EXPECT_EQ(1008u, buffer.GetChunkInfo(b, false)->vertexByteOffset);
    // 1104 + 944 ends exactly at the buffer's end: the chunk starts the next buffer.
    ASSERT_TRUE(buffer.GetChunk(4, 236, 0, 0, c));
    ASSERT_EQ(2u, buffer.GetVertexBufferCount());
    EXPECT_EQ(0u, VertexByteInBuffer(c, buffer.GetVertexBuffer(1)));
    buffer.ReleaseChunk(c, 236, 0);
}

TEST_F(DynamicVertexBufferTest, BufferSizesFollowTheModeAndAResetStartsAtTheFirstBufferAgain)
{
    struct Case
    {
        int mode;
        uint32_t firstBytes;       // a chunk of this many bytes, stride 4
        uint32_t firstBufferSize;  // the buffer made for it
        uint32_t laterBytes;       // the first chunk of the next frame
        uint32_t laterBufferSize;  // its buffer (at index 0 again)
        int laterCreated;          // buffers made for the later chunk
    };
    // In the first case 3000 bytes exceed the 1024 asked for, so the buffer grows to 4096, and the
    // 100 bytes of the next frame fit into it without a new one.
    const Case cases[] = {
        {2, 3000, 4096, 100, 4096, 0}, // a large chunk's power of two, then reused
        {1, 96, 96, 120, 120, 1},      // exact sizes: a new size replaces the buffer
        {1, 96, 96, 96, 96, 0},        // the same size reuses it
    };
    for (const Case& test : cases)
    {
        MemoryBufferDevice local;
        GenericDynamicVertexBuffer buffer(local, test.mode, test.mode == 2 ? 1024 : 0, test.mode == 2 ? 1024 : 0);
        NextFrame(buffer);
        ChunkHandle handle, extra;
        ASSERT_TRUE(buffer.GetChunk(4, test.firstBytes / 4, 0, 0, handle));
        buffer.ReleaseChunk(handle, test.firstBytes / 4, 0);
        // In mode 1 the first buffer is full, so these 16 bytes need another. The next frame's
        // chunk must then go back to index 0 and not carry on behind this one.
        ASSERT_TRUE(buffer.GetChunk(4, 4, 0, 0, extra));
        buffer.ReleaseChunk(extra, 4, 0);
        EXPECT_EQ(test.firstBufferSize, buffer.GetVertexBuffer(0)->GetDesc().size) << "mode " << test.mode;
        EXPECT_EQ(test.mode, buffer.GetVertexBuffer(0)->GetDesc().usage);

        NextFrame(buffer);
        // Read after the frame change, so that the difference below counts only the buffers made
        // for the later chunk.
        const int created = local.createdBuffers;
        ASSERT_TRUE(buffer.GetChunk(4, test.laterBytes / 4, 0, 0, handle));
        EXPECT_EQ(test.laterBufferSize, buffer.GetVertexBuffer(0)->GetDesc().size) << "mode " << test.mode;
        EXPECT_EQ(0u, VertexByteInBuffer(handle, buffer.GetVertexBuffer(0))) << "mode " << test.mode;
        EXPECT_EQ(test.laterCreated, local.createdBuffers - created) << "mode " << test.mode;
        buffer.ReleaseChunk(handle, test.laterBytes / 4, 0);
    }
}

TEST_F(DynamicVertexBufferTest, QuadsBecomeTrianglesOnADeviceWithoutQuads)
{
    struct Case
    {
        uint32_t indexStride;
        std::vector<uint16_t> quadIndices; // empty: a chunk without indices
        bool granted;
        std::vector<uint16_t> expected;
    };
    // A quad a b c d becomes the triangles a b c and a c d: 7 6 5 4 gives 7 6 5 and 7 5 4. Without
    // indices, the 8 vertices are taken in order as two quads. Four-byte indices are refused.
    const Case cases[] = {
        {2, {}, true, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
        {2, {7, 6, 5, 4, 3, 2, 1, 0}, true, {7, 6, 5, 7, 5, 4, 3, 2, 1, 3, 1, 0}},
        {4, {0, 1, 2, 3, 4, 5, 6, 7}, false, {}},
    };
    for (const Case& test : cases)
    {
        // A device for each case, so that its list of draws starts empty and the draw checked
        // below is the first.
        MemoryBufferDevice local;
        GenericDynamicVertexBuffer buffer(local, 1, 0, 0);
        NextFrame(buffer);
        ChunkHandle handle;
        const uint32_t indexCount = uint32_t(test.quadIndices.size());
        ASSERT_EQ(test.granted, buffer.GetChunk(12, 8, test.indexStride, indexCount, 2, handle));
        if (!test.granted)
        {
            EXPECT_EQ(nullptr, handle.vertexData);
            EXPECT_EQ(nullptr, handle.indexData);
            continue;
        }
        if (indexCount != 0)
            memcpy(handle.indexData, test.quadIndices.data(), indexCount * 2);
        // The release is given the 8 quad indices as written; the record afterwards holds the 12
        // of the triangles, with topology 0 instead of 2.
        buffer.ReleaseChunk(handle, 8, indexCount);
        const ChunkInfo* record = buffer.GetChunkInfo(handle, false);
        EXPECT_EQ(0, record->topology);
        EXPECT_EQ(12u, record->indexCount);
        const MemoryGfxBuffer* indices = static_cast<const MemoryGfxBuffer*>(record->indexBuffer);
        ASSERT_NE(nullptr, indices);
        std::vector<uint16_t> written(12);
        // 12 indices of 2 bytes each make the 24 bytes, read from where the record says the
        // chunk's indices begin.
        memcpy(written.data(), indices->bytes.data() + record->indexByteOffset, 24);
        EXPECT_EQ(test.expected, written);
        buffer.DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
        ASSERT_EQ(1u, local.draws.size());
        EXPECT_EQ(0u, local.draws[0].ranges[0].topology);
        EXPECT_EQ(12u, local.draws[0].ranges[0].indexCount);
    }
}

TEST_F(DynamicVertexBufferTest, OnlyTheWrittenPartIsConsumedAndDrawn)
{
    GenericDynamicVertexBuffer buffer(device, 2, 1024, 1024);
    NextFrame(buffer);
    ChunkHandle first, second;
    ASSERT_TRUE(buffer.GetChunk(16, 10, 0, 0, first));
    // 160 bytes were asked for but only 6 vertices of 16 bytes written. The write ends at 96
    // bytes, and the next chunk starts there instead of at 160.
    buffer.ReleaseChunk(first, 6, 0);
    ASSERT_EQ(1u, device.endedWrites.size());
    EXPECT_EQ(96u, device.endedWrites[0].bytes);
    ASSERT_TRUE(buffer.GetChunk(16, 2, 0, 0, second));
    EXPECT_EQ(96u, VertexByteInBuffer(second, buffer.GetVertexBuffer(0)));
    buffer.ReleaseChunk(second, 2, 0);

    buffer.DrawChunk(first, 1, 1, nullptr, nullptr, 0);
    buffer.DrawChunk(second, 1, 1, nullptr, nullptr, 0);
    ASSERT_EQ(2u, device.draws.size());
    EXPECT_EQ(6u, device.draws[0].ranges[0].vertexCount);
    EXPECT_EQ(0u, device.draws[0].ranges[0].firstVertex);
    // Byte 96 divided by the stride of 16: the chunk's place in the buffer reaches the draw as its
    // first vertex.
    EXPECT_EQ(6u, device.draws[1].ranges[0].firstVertex);
    EXPECT_EQ(16u, device.draws[1].streams[0].stride);
}

TEST_F(DynamicVertexBufferTest, SubsetsDrawAsRangesWithTheFirstSubsetsStrides)
{
    GenericDynamicVertexBuffer buffer(device, 2, 2048, 1024);
    NextFrame(buffer);
    ChunkHandle before, handle;
    // Fills 1000 bytes ahead, so that the chunk under test does not start at 0 and its own offset
    // has to show up in each range.
    ASSERT_TRUE(buffer.GetChunk(4, 250, 0, 0, before));
    buffer.ReleaseChunk(before, 250, 0);
    ASSERT_TRUE(buffer.GetChunk(12, 30, 2, 60, handle));
    buffer.ReleaseChunk(handle, 30, 60);
    // The index offsets follow from the counts at 2 bytes an index: 18 indices end at byte 36, and
    // 24 more at byte 84. The third subset names other strides, 24 and 4, which the draw does not
    // take over.
    const ChunkSubset subsets[3] = {
        {12, 0, 10, 2, 0, 18},
        {12, 120, 10, 2, 36, 24},
        {24, 240, 10, 4, 84, 18},
    };
    buffer.DrawChunk(handle, 1, 1, nullptr, subsets, 3);
    ASSERT_EQ(1u, device.draws.size());
    const RecordedDraw& draw = device.draws[0];
    EXPECT_EQ(2u, draw.indexStride);
    EXPECT_EQ(12u, draw.streams[0].stride);
    ASSERT_EQ(3u, draw.ranges.size());
    const uint32_t indexStart = buffer.GetChunkInfo(handle, false)->indexByteOffset;
    // The chunk starts at vertex byte 1008: vertex 84.
    const uint32_t baseVertices[3] = {84, 94, 104};
    // The base vertices above divide by the first subset's stride of 12: (1008 + 120) / 12 is 94,
    // and (1008 + 240) / 12 is 104, even for the third subset. Index positions stay in bytes,
    // counted from the chunk's index start.
    const uint32_t firstIndexBytes[3] = {indexStart, indexStart + 36, indexStart + 84};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(baseVertices[i], draw.ranges[size_t(i)].baseVertex) << i;
        EXPECT_EQ(firstIndexBytes[i], draw.ranges[size_t(i)].firstIndexByte) << i;
        EXPECT_EQ(subsets[i].indexCount, draw.ranges[size_t(i)].indexCount) << i;
    }
}

TEST_F(DynamicVertexBufferTest, EmptyOrStaleHandlesAndEmptyChunksDrawNothing)
{
    GenericDynamicVertexBuffer buffer(device, 1, 0, 0);
    NextFrame(buffer);
    ChunkHandle empty;
    // This handle never received a chunk, so both drawing and releasing it have to pass without
    // effect.
    buffer.DrawChunk(empty, 1, 1, nullptr, nullptr, 0);
    buffer.ReleaseChunk(empty, 3, 0);

    ChunkHandle noIndices, noVertices;
    ASSERT_TRUE(buffer.GetChunk(12, 3, 2, 6, noIndices));
    // Indices were asked for and none written. That must not turn into a draw of the 3 vertices
    // without indices.
    buffer.ReleaseChunk(noIndices, 3, 0);
    buffer.DrawChunk(noIndices, 1, 1, nullptr, nullptr, 0);
    ASSERT_TRUE(buffer.GetChunk(12, 3, 0, 0, noVertices));
    buffer.ReleaseChunk(noVertices, 0, 0);
    buffer.DrawChunk(noVertices, 1, 1, nullptr, nullptr, 0);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(DynamicVertexBufferTest, ABufferThatCannotBeMappedRefusesTheChunk)
{
    // Makes the device refuse to open a buffer for writing. GetChunk then returns false and leaves
    // both pointers null, so a caller has to check the result before it writes.
    device.refuseWrites = true;
    GenericDynamicVertexBuffer buffer(device, 2, 1024, 1024);
    NextFrame(buffer);
    ChunkHandle handle;
    EXPECT_FALSE(buffer.GetChunk(12, 3, 2, 3, 0, handle));
    EXPECT_EQ(nullptr, handle.vertexData);
    EXPECT_EQ(nullptr, handle.indexData);
}

// A buffer made after another was destroyed, in the same frame, knows none of the
// old chunks: their records named buffers that are gone.
TEST_F(DynamicVertexBufferTest, ChunksOfADestroyedBufferAreNotDrawnByTheNextOne)
{
    // Declared outside the inner scope, so that it outlives the buffer that filled it.
    ChunkHandle handle;
    {
        GenericDynamicVertexBuffer first(device, 1, 0, 0);
        NextFrame(first);
        ASSERT_TRUE(first.GetChunk(12, 3, 0, 0, handle));
        first.ReleaseChunk(handle, 3, 0);
        first.DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
        ASSERT_EQ(1u, device.draws.size());
    }
    GenericDynamicVertexBuffer second(device, 1, 0, 0);
    // No new frame has begun, so the handle still counts as current, even for a buffer that never
    // issued it. The missing record is what stops the draw, and the count stays at the first
    // buffer's one draw.
    ASSERT_TRUE(second.IsChunkHandleCurrent(handle));
    EXPECT_EQ(nullptr, second.GetChunkInfo(handle, false));
    second.DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
    EXPECT_EQ(1u, device.draws.size());
}

TEST_F(DynamicVertexBufferTest, TheNullDeviceMakesItsBufferOnceInModeOne)
{
    NullGfxDevice nullDevice;
    DynamicVertexBuffer* buffer = nullDevice.GetDynamicVertexBuffer();
    ASSERT_NE(nullptr, buffer);
    // A second request returns the same buffer; the device makes it on first use and keeps it.
    EXPECT_EQ(buffer, nullDevice.GetDynamicVertexBuffer());
    GenericDynamicVertexBuffer* generic = dynamic_cast<GenericDynamicVertexBuffer*>(buffer);
    ASSERT_NE(nullptr, generic);
    EXPECT_EQ(1, generic->GetMode());
    // The null device maps nothing: its chunks are refused, and drawing them does nothing.
    ChunkHandle handle;
    EXPECT_FALSE(buffer->GetChunk(12, 3, 0, 0, handle));
    nullDevice.DestroyDynamicVertexBuffer();
    // Destroying it is not final: the next request makes a buffer again.
    EXPECT_NE(nullptr, nullDevice.GetDynamicVertexBuffer());
}
}
