#include "Runtime/GfxDevice/vulkan/DynamicVertexBufferVK.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/tests/GlslTestPrograms.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/ImageReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kTargetSize = 16;
constexpr int kTriangles = 0;
constexpr uint32_t kPositionChannel = 1u << 0;
constexpr uint32_t kNormalChannel = 1u << 1;
constexpr uint8_t kFloatFormat = 0;
constexpr uint8_t kColorFormat = 2;

// Shows the normal it is given as the colour.
const char* const kNormalVertex =
    "#version 450\n"
    "layout(location = 0) in vec2 position;\n"
    "layout(location = 1) in vec4 normal;\n"
    "layout(location = 0) out vec4 shade;\n"
    "void main() {\n"
    "    shade = vec4(normal.xyz, 1.0);\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";
const char* const kShadeFragment =
    "#version 450\n"
    "layout(location = 0) in vec4 shade;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main() { fragColor = shade; }\n";

struct NormalVertex
{
    float position[2];
    float normal[3];
};

// The Vulkan device on lavapipe (validation layer on) with its own dynamic vertex
// buffer, for the record tables and, with a program that reads positions and normals,
// for draws into a render texture that is read back.
class DynamicVertexBufferVKOnLavapipe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Lavapipe = std::make_unique<LavapipeScope>();
        m_Device = m_Lavapipe->CreateDevice(true);
        ASSERT_NE(nullptr, m_Device);
        m_Buffer = dynamic_cast<DynamicVertexBufferVK*>(m_Device->GetDynamicVertexBuffer());
        ASSERT_NE(nullptr, m_Buffer);
    }

    void TearDown() override
    {
        if (m_Device != nullptr)
        {
            m_Lavapipe->Device().SetShadersThreadable(GpuProgramBindings());
            if (m_Program != nullptr)
                QuarnDelete(m_Program, kMemGfxDevice);
            if (m_Target != nullptr)
            {
                RenderTargetSetup back;
                back.color[0] = m_Device->GetBackBufferColorSurface();
                back.colorCount = 1;
                back.depth = m_Device->GetBackBufferDepthSurface();
                m_Device->SetRenderTargets(back);
                m_Device->PresentFrame();
                m_Device->DestroyRenderSurface(m_Target);
                m_Device->DeleteTexture(m_TargetTexture);
            }
        }
        if (m_Lavapipe != nullptr)
            m_Lavapipe->Finish();
    }

    // The program and the target; false (the test failed) when either cannot be had.
    bool PrepareDraws()
    {
        std::string log;
        const std::vector<uint32_t> vertex = CompileGLSL(kNormalVertex, "vert", log);
        EXPECT_FALSE(vertex.empty()) << log;
        const std::vector<uint32_t> fragment = CompileGLSL(kShadeFragment, "frag", log);
        EXPECT_FALSE(fragment.empty()) << log;
        if (vertex.empty() || fragment.empty())
            return false;
        GfxDeviceVK& vk = m_Lavapipe->Device();
        m_Blob = VertexFragmentBlob(vertex, fragment);
        VKProgramDescription description;
        description.blob = m_Blob.data();
        description.blobSize = m_Blob.size();
        description.channelLocations[0] = 0;
        description.channelLocations[1] = 1;
        VKProgramEnvironment environment;
        environment.device = vk.GetContext()->device;
        environment.provider = vk.GetDescriptorSetProvider();
        m_Program = CreateGpuProgramVK(description, environment);
        EXPECT_TRUE(m_Program != nullptr && !m_Program->IsPlaceholder());
        m_TargetTexture = m_Device->CreateTextureID();
        m_Target = m_Device->CreateRenderColorSurface(m_TargetTexture, kTargetSize, kTargetSize, 1, 1, 2, 0, 0);
        EXPECT_NE(nullptr, m_Target);
        if (m_Program == nullptr || m_Program->IsPlaceholder() || m_Target == nullptr)
            return false;
        GfxBlendState opaque = {};
        opaque.renderTarget[0] = GfxBlendTargetDesc{0xF, 1, 0, 1, 0, 0, 0, 0};
        m_Device->SetBlendState(m_Device->CreateBlendState(opaque));
        m_Device->SetForceCullMode(0);
        GpuProgramBindings bindings;
        bindings.programs[1] = m_Program;
        bindings.programs[2] = m_Program;
        bindings.parameters[1] = &m_Parameters;
        vk.SetShadersThreadable(bindings);
        return true;
    }

    void BeginTarget()
    {
        RenderTargetSetup setup;
        setup.color[0] = m_Target;
        setup.colorCount = 1;
        m_Device->SetRenderTargets(setup);
        m_Device->SetViewport(RectInt{0, 0, kTargetSize, kTargetSize});
        m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    }

    // The target's pixels, RGBA rows.
    std::vector<uint8_t> ReadBack()
    {
        std::vector<uint8_t> pixels(kTargetSize * kTargetSize * 4, 0x5A);
        ImageReference image(kTargetSize, kTargetSize, kTargetSize * 4, TextureFormat(4), pixels.data());
        EXPECT_TRUE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, kTargetSize, kTargetSize, 0, 0));
        return pixels;
    }

    // Pixels of the columns [left, right) of every row that hold the colour.
    static int CountColumns(const std::vector<uint8_t>& pixels, int left, int right, const std::vector<uint8_t>& color)
    {
        int found = 0;
        for (int y = 0; y < kTargetSize; ++y)
            for (int x = left; x < right; ++x)
                found += memcmp(&pixels[size_t(y * kTargetSize + x) * 4], color.data(), 4) == 0 ? 1 : 0;
        return found;
    }

    // The layout of positions (stream 0) and, when the chunk has them, normals after
    // them; without, the normal is read where the engine's declarations put a channel
    // the device defaults: the first stream after the chunk's, at the default vertex's
    // first word.
    VertexDeclaration* Declaration(bool withNormals)
    {
        VertexChannelLayout layout = {};
        layout.channels[0] = ChannelInfo{0, 0, kFloatFormat, 2};
        layout.channels[1] = withNormals ? ChannelInfo{0, 8, kFloatFormat, 3} : ChannelInfo{1, 0, kColorFormat, 4};
        return m_Device->GetVertexDeclaration(layout);
    }

    void NextFrame() { m_Device->AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame())); }

    std::unique_ptr<LavapipeScope> m_Lavapipe;
    GfxDevice* m_Device = nullptr;
    DynamicVertexBufferVK* m_Buffer = nullptr;
    std::vector<uint8_t> m_Blob;
    GpuProgramVK* m_Program = nullptr;
    GpuProgramParameters m_Parameters;
    TextureID m_TargetTexture = 0;
    RenderSurfaceBase* m_Target = nullptr;
};

bool IsFreshRecord(const ChunkRecordVK& record)
{
    const ChunkRecordVK fresh;
    return record.info.hasIndices == 0 && record.info.vertexCount == 0 && record.info.indexCount == 0 &&
           record.info.vertexStride == 0 && record.info.topology == -1 && record.vertices.mapped == nullptr &&
           record.vertices.buffer == VK_NULL_HANDLE && record.vertices.size == 0 && record.indices.mapped == nullptr &&
           record.indices.buffer == VK_NULL_HANDLE && record.indices.offset == fresh.indices.offset;
}

ChunkHandle HandleOf(int32_t id, uint32_t frame, bool renderThread)
{
    ChunkHandle handle;
    handle.id = id;
    handle.frame = frame;
    handle.renderThread = renderThread ? 1 : 0;
    return handle;
}

// Asking with growth for an id far past a table's count fills the table with fresh
// records up to it, adding whole pages of 64; without growth nothing past the count is
// answered. An emptied table keeps its pages, and a record it hands out again is fresh.
TEST_F(DynamicVertexBufferVKOnLavapipe, GrowingFarPastTheCountAddsWholePagesOfFreshRecords)
{
    m_Buffer->EndFrame(0);
    m_Buffer->EndFrame(1);
    const ChunkRecordTableVK& even = DynamicVertexBufferVK::GetTable(1);
    ASSERT_EQ(0u, even.count);
    const size_t pagesBefore = even.pages.size();
    const ChunkHandle far = HandleOf(200, 0, false);
    EXPECT_EQ(nullptr, m_Buffer->GetChunkRecord(far, false));

    ChunkRecordVK* record = m_Buffer->GetChunkRecord(far, true);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(201u, even.count);
    ASSERT_EQ(std::max<size_t>(pagesBefore, 4), even.pages.size());
    EXPECT_EQ(&even.pages[3]->records[8], record);
    const uint32_t pageCounts[4] = {64, 64, 64, 9};
    for (int page = 0; page < 4; ++page)
        EXPECT_EQ(pageCounts[page], even.pages[size_t(page)]->count) << "page " << page;
    for (size_t page = 4; page < even.pages.size(); ++page)
        EXPECT_EQ(0u, even.pages[page]->count) << "page " << page;
    for (uint32_t id = 0; id <= 200; ++id)
        ASSERT_TRUE(IsFreshRecord(even.pages[id / 64]->records[id % 64])) << "record " << id;
    EXPECT_EQ(record, m_Buffer->GetChunkRecord(far, false));
    EXPECT_EQ(nullptr, m_Buffer->GetChunkRecord(HandleOf(201, 0, false), false));

    // A record used in the frame, then the frame's end: the pages stay, and the same
    // id grown again is at the same place and fresh.
    ChunkRecordVK* used = m_Buffer->GetChunkRecord(HandleOf(5, 0, false), false);
    ASSERT_NE(nullptr, used);
    used->info.vertexCount = 12;
    used->info.hasIndices = 1;
    used->vertices.mapped = reinterpret_cast<uint8_t*>(used);
    used->indices.size = 64;
    const std::vector<ChunkRecordTableVK::Page*> pages(even.pages.begin(), even.pages.end());
    m_Buffer->EndFrame(2);
    EXPECT_EQ(0u, even.count);
    EXPECT_EQ(pages, std::vector<ChunkRecordTableVK::Page*>(even.pages.begin(), even.pages.end()));
    for (const ChunkRecordTableVK::Page* page : even.pages)
        EXPECT_EQ(0u, page->count);
    EXPECT_EQ(nullptr, m_Buffer->GetChunkRecord(HandleOf(5, 0, false), false));
    ChunkRecordVK* again = m_Buffer->GetChunkRecord(HandleOf(5, 0, false), true);
    EXPECT_EQ(used, again);
    EXPECT_TRUE(IsFreshRecord(*again));
    EXPECT_EQ(6u, even.count);
    EXPECT_EQ(0, DynamicVertexBufferVK::GetTableLock().GetState()) << "every lock let go";
    EXPECT_EQ(nullptr, m_Buffer->GetChunkRecord(HandleOf(-1, 0, false), true));
}

// The end of a frame empties the table of that frame's parity and the render-thread
// table; the other parity's records stay as they were until its own frame ends.
TEST_F(DynamicVertexBufferVKOnLavapipe, AFrameEndEmptiesItsParityAndTheRenderThreadTableOnly)
{
    m_Buffer->EndFrame(0);
    m_Buffer->EndFrame(1);
    const ChunkHandle even = HandleOf(3, 4, false);
    const ChunkHandle odd = HandleOf(2, 5, false);
    const ChunkHandle render = HandleOf(1, 4, true);
    for (const ChunkHandle& handle : {even, odd, render})
        ASSERT_NE(nullptr, m_Buffer->GetChunkRecord(handle, true));
    m_Buffer->GetChunkRecord(odd, false)->info.vertexCount = 7;
    EXPECT_EQ(4u, DynamicVertexBufferVK::GetTable(1).count);
    EXPECT_EQ(3u, DynamicVertexBufferVK::GetTable(2).count);
    EXPECT_EQ(2u, DynamicVertexBufferVK::GetTable(0).count);

    // The last record looked up on this thread is one the frame's end empties.
    ASSERT_NE(nullptr, m_Buffer->GetChunkRecord(even, false));
    m_Buffer->EndFrame(4);
    EXPECT_EQ(0u, DynamicVertexBufferVK::GetTable(1).count);
    EXPECT_EQ(0u, DynamicVertexBufferVK::GetTable(0).count);
    EXPECT_EQ(nullptr, m_Buffer->GetChunkRecord(even, false));
    EXPECT_EQ(nullptr, m_Buffer->GetChunkRecord(render, false));
    EXPECT_EQ(3u, DynamicVertexBufferVK::GetTable(2).count);
    const ChunkRecordVK* kept = m_Buffer->GetChunkRecord(odd, false);
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(7u, kept->info.vertexCount);

    m_Buffer->EndFrame(5);
    EXPECT_EQ(0u, DynamicVertexBufferVK::GetTable(2).count);
    EXPECT_EQ(nullptr, m_Buffer->GetChunkRecord(odd, false));
}

// Chunk users on several threads at once (graphics jobs) grow one table with ids of
// their own, interleaved: the table ends up covering the largest id, every id has its
// own record, each found again where it was first handed out, and the lock is free.
TEST_F(DynamicVertexBufferVKOnLavapipe, ThreadsGrowingOneTableAtOnceEachKeepTheirRecords)
{
    m_Buffer->EndFrame(0);
    m_Buffer->EndFrame(1);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 300;
    std::vector<std::vector<ChunkRecordVK*>> found(kThreads, std::vector<ChunkRecordVK*>(kPerThread, nullptr));
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kPerThread; ++i)
            {
                ChunkRecordVK* record = m_Buffer->GetChunkRecord(HandleOf(i * kThreads + t, 0, false), true);
                if (record != nullptr)
                    record->info.vertexCount = uint32_t(i * kThreads + t);
                found[size_t(t)][size_t(i)] = record;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(uint32_t(kThreads * kPerThread), DynamicVertexBufferVK::GetTable(1).count);
    EXPECT_EQ(0, DynamicVertexBufferVK::GetTableLock().GetState());
    for (int t = 0; t < kThreads; ++t)
    {
        for (int i = 0; i < kPerThread; ++i)
        {
            const uint32_t id = uint32_t(i * kThreads + t);
            ChunkRecordVK* record = found[size_t(t)][size_t(i)];
            ASSERT_NE(nullptr, record) << id;
            EXPECT_EQ(id, record->info.vertexCount) << id;
            EXPECT_EQ(record, m_Buffer->GetChunkRecord(HandleOf(int32_t(id), 0, false), false)) << id;
        }
    }
    m_Buffer->EndFrame(2);
}

// The device hands out its own buffer: chunks come from its geometry ring for the fence
// value being recorded (followed across submissions), and are counted in the frame
// statistics while they are on.
TEST_F(DynamicVertexBufferVKOnLavapipe, TheDevicesBufferTakesItsRangesFromTheGeometryRingForTheRecordedFence)
{
    GfxDeviceVK& vk = m_Lavapipe->Device();
    EXPECT_EQ(m_Buffer, m_Device->GetDynamicVertexBuffer());
    EXPECT_EQ(vk.GetFenceValue(), m_Buffer->GetFrameSerial());
    const uint64_t first = vk.GetFenceValue();
    m_Device->Flush();
    EXPECT_EQ(vk.GetFenceValue(), m_Buffer->GetFrameSerial());
    m_Device->PresentFrame();
    EXPECT_EQ(vk.GetFenceValue(), m_Buffer->GetFrameSerial());
    EXPECT_GT(m_Buffer->GetFrameSerial(), first);

    GfxDeviceStats& stats = m_Device->GetFrameStats();
    stats.Reset();
    m_Device->BeginFrameStats();
    ChunkHandle chunk;
    ASSERT_TRUE(m_Buffer->GetChunk(8, 3, 6, kTriangles, chunk));
    m_Buffer->ReleaseChunk(chunk, 3, 6);
    EXPECT_EQ(1u, stats.m_Draw.uploadCounts[0]);
    EXPECT_EQ(24u, stats.m_Draw.uploadTotals[0]);
    EXPECT_EQ(1u, stats.m_Draw.uploadCounts[1]);
    EXPECT_EQ(12u, stats.m_Draw.uploadTotals[1]);
    m_Device->EndFrameStats();
    ChunkHandle uncounted;
    ASSERT_TRUE(m_Buffer->GetChunk(8, 3, 0, kTriangles, uncounted));
    m_Buffer->ReleaseChunk(uncounted, 3, 0);
    EXPECT_EQ(1u, stats.m_Draw.uploadCounts[0]) << "statistics off";

    const ChunkRecordVK* record = m_Buffer->GetChunkRecord(chunk, false);
    ASSERT_NE(nullptr, record);
    const VKUploadChunk* ring = vk.GetGeometryRing()->GetCurrentChunk();
    ASSERT_NE(nullptr, ring);
    EXPECT_EQ(ring->gpuBuffer, record->vertices.buffer);
    EXPECT_EQ(ring->gpuBuffer, record->indices.buffer);
    EXPECT_EQ(ring->mapped + record->vertices.offset, chunk.vertexData);
    EXPECT_EQ(ring->mapped + record->indices.offset, chunk.indexData);
    EXPECT_EQ(24u, record->vertices.size);
    EXPECT_EQ(12u, record->indices.size);
    NextFrame();
}

// An indexed chunk and a chunk of a plain vertex list, both filled before either is
// drawn: their ranges of the ring do not overlap, and each draws its own vertices (the
// left half red, the right half green) with nothing reported by the layer.
TEST_F(DynamicVertexBufferVKOnLavapipe, IndexedAndListChunksOfOneFrameDrawTheirOwnVertices)
{
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    ASSERT_TRUE(PrepareDraws());
    BeginTarget();
    const NormalVertex left[4] = {
        {{-1, -1}, {1, 0, 0}}, {{0, -1}, {1, 0, 0}}, {{0, 1}, {1, 0, 0}}, {{-1, 1}, {1, 0, 0}}};
    const uint16_t leftIndices[6] = {0, 1, 2, 0, 2, 3};
    const NormalVertex right[6] = {{{0, -1}, {0, 1, 0}}, {{1, -1}, {0, 1, 0}}, {{1, 1}, {0, 1, 0}},
        {{0, -1}, {0, 1, 0}}, {{1, 1}, {0, 1, 0}}, {{0, 1}, {0, 1, 0}}};
    ChunkHandle indexed;
    ChunkHandle list;
    ASSERT_TRUE(m_Buffer->GetChunk(sizeof(NormalVertex), 4, 6, kTriangles, indexed));
    memcpy(indexed.vertexData, left, sizeof(left));
    memcpy(indexed.indexData, leftIndices, sizeof(leftIndices));
    m_Buffer->ReleaseChunk(indexed, 4, 6);
    ASSERT_TRUE(m_Buffer->GetChunk(sizeof(NormalVertex), 6, 0, kTriangles, list));
    EXPECT_EQ(nullptr, list.indexData);
    memcpy(list.vertexData, right, sizeof(right));
    m_Buffer->ReleaseChunk(list, 6, 0);

    const ChunkRecordVK* a = m_Buffer->GetChunkRecord(indexed, false);
    const ChunkRecordVK* b = m_Buffer->GetChunkRecord(list, false);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(0, b->info.hasIndices);
    const VKUploadAllocation* ranges[3] = {&a->vertices, &a->indices, &b->vertices};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(VkBuffer(VK_NULL_HANDLE), ranges[i]->buffer) << i;
        for (int j = i + 1; j < 3; ++j)
        {
            if (ranges[i]->buffer != ranges[j]->buffer)
                continue;
            const bool apart = ranges[i]->offset + ranges[i]->size <= ranges[j]->offset || ranges[j]->offset + ranges[j]->size <= ranges[i]->offset;
            EXPECT_TRUE(apart) << "ranges " << i << " and " << j;
        }
    }

    const uint32_t channels = kPositionChannel | kNormalChannel;
    VertexDeclaration* declaration = Declaration(true);
    m_Buffer->DrawChunk(indexed, channels, channels, declaration, nullptr, 0);
    m_Buffer->DrawChunk(list, channels, channels, declaration, nullptr, 0);
    const std::vector<uint8_t> pixels = ReadBack();
    const int half = kTargetSize / 2;
    EXPECT_EQ(kTargetSize * half, CountColumns(pixels, 0, half, {255, 0, 0, 255}));
    EXPECT_EQ(kTargetSize * half, CountColumns(pixels, half, kTargetSize, {0, 255, 0, 255}));
    m_Device->PresentFrame();
    NextFrame();

    // Subsets in the next frame, each chunk's second triangle alone (the upper left
    // one of its half): the indexed chunk's from its fourth index, the list's from its
    // fourth vertex, given in bytes.
    BeginTarget();
    ASSERT_TRUE(m_Buffer->GetChunk(sizeof(NormalVertex), 4, 6, kTriangles, indexed));
    memcpy(indexed.vertexData, left, sizeof(left));
    memcpy(indexed.indexData, leftIndices, sizeof(leftIndices));
    m_Buffer->ReleaseChunk(indexed, 4, 6);
    ASSERT_TRUE(m_Buffer->GetChunk(sizeof(NormalVertex), 6, 0, kTriangles, list));
    memcpy(list.vertexData, right, sizeof(right));
    m_Buffer->ReleaseChunk(list, 6, 0);
    const ChunkSubset secondIndexed = {sizeof(NormalVertex), 0, 4, 2, 6, 3};
    const ChunkSubset secondListed = {sizeof(NormalVertex), 3 * sizeof(NormalVertex), 3, 0, 0, 0};
    m_Buffer->DrawChunk(indexed, channels, channels, declaration, &secondIndexed, 1);
    m_Buffer->DrawChunk(list, channels, channels, declaration, &secondListed, 1);
    const std::vector<uint8_t> subset = ReadBack();
    const int red = CountColumns(subset, 0, half, {255, 0, 0, 255});
    const int green = CountColumns(subset, half, kTargetSize, {0, 255, 0, 255});
    EXPECT_GT(red, 0);
    EXPECT_LT(red, kTargetSize * half);
    EXPECT_EQ(red, green) << "the same triangle in each half";
    m_Device->PresentFrame();
    NextFrame();
}

// A chunk without normals drawn by a program that reads them: the device's default
// vertices are bound for the normal channel (their first word, blue), not the chunk's
// own bytes; the layer reports nothing.
TEST_F(DynamicVertexBufferVKOnLavapipe, AChannelTheChunkLacksIsReadFromTheDefaultVertices)
{
    if (!HasGLSLCompiler())
        GTEST_SKIP() << "glslangValidator (Debian's glslang-tools) is not installed";
    ASSERT_TRUE(PrepareDraws());
    BeginTarget();
    const float cover[6] = {-1, -1, 3, -1, -1, 3};
    ChunkHandle chunk;
    ASSERT_TRUE(m_Buffer->GetChunk(8, 3, 0, kTriangles, chunk));
    memcpy(chunk.vertexData, cover, sizeof(cover));
    m_Buffer->ReleaseChunk(chunk, 3, 0);
    m_Buffer->DrawChunk(chunk, kPositionChannel | kNormalChannel, kPositionChannel, Declaration(false), nullptr, 0);
    const std::vector<uint8_t> pixels = ReadBack();
    EXPECT_EQ(kTargetSize * kTargetSize, CountColumns(pixels, 0, kTargetSize, {0, 0, 255, 255}));
    m_Device->PresentFrame();
    NextFrame();
}
} // namespace
