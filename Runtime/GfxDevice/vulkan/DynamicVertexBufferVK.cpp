#include "Runtime/GfxDevice/vulkan/DynamicVertexBufferVK.h"

#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/internal/GraphicsJobsMode.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <immintrin.h>

#include <algorithm>
#include <new>

namespace
{
constexpr int kRenderThreadTable = 0;
constexpr int kTableCount = 3;
constexpr uint32_t kPageSize = ChunkRecordTableVK::kChunkRecordsPerPage;

ChunkTableLock s_TableLock;
// Moves on at every frame's end (under the exclusive lock) and at the clean-up: a
// thread's remembered lookup is good while it has not moved.
std::atomic<uint64_t> s_TableGeneration{1};

// The record this thread found last. One chunk's get, fill, release and draw ask for
// its record six times in a row; the remembered one answers without the lock's two
// atomic operations, and answers what the lock would: no frame has ended since, so the
// table still covers the id with the same record.
struct RememberedRecord
{
    uint64_t generation = 0;
    const ChunkRecordTableVK* table = nullptr;
    int32_t id = -1;
    ChunkRecordVK* record = nullptr;
};
thread_local RememberedRecord t_Remembered;

// Made on first use and never destroyed, so that no static destruction order matters;
// the pages go with the clean-up registration below.
ChunkRecordTableVK* RecordTables()
{
    alignas(ChunkRecordTableVK) static unsigned char storage[kTableCount][sizeof(ChunkRecordTableVK)];
    static ChunkRecordTableVK* tables = [] {
        ChunkRecordTableVK* first = nullptr;
        for (int i = 0; i < kTableCount; ++i)
        {
            ChunkRecordTableVK* table = new (storage[i]) ChunkRecordTableVK();
            if (i == 0)
                first = table;
        }
        return first;
    }();
    return tables;
}

void ReleaseRecordTables(void*)
{
    ChunkRecordTableVK* tables = RecordTables();
    for (int i = 0; i < kTableCount; ++i)
    {
        for (ChunkRecordTableVK::Page* page : tables[i].pages)
            FreeWithLabel(page, kMemGfxDevice);
        dynamic_array<ChunkRecordTableVK::Page*> empty(kMemGfxDevice);
        tables[i].pages.swap(empty);
        tables[i].count = 0;
    }
    s_TableGeneration.fetch_add(1, std::memory_order_release);
}

RegisterRuntimeInitializeAndCleanup s_RecordTableRegistration(nullptr, ReleaseRecordTables, 0);

ChunkRecordTableVK& TableFor(const ChunkHandle& handle)
{
    return RecordTables()[handle.renderThread ? kRenderThreadTable : 1 + int(handle.frame & 1u)];
}

ChunkRecordVK& RecordAt(ChunkRecordTableVK& table, uint32_t index)
{
    return table.pages[index / kPageSize]->records[index % kPageSize];
}

// Under the exclusive lock: fresh records up to and including `index`, whole pages
// added as the table reaches them (a kept page is reused as it is).
void GrowTable(ChunkRecordTableVK& table, uint32_t index)
{
    while (table.count <= index)
    {
        const uint32_t pageIndex = table.count / kPageSize;
        if (pageIndex == table.pages.size())
        {
            void* memory = MallocWithLabel(sizeof(ChunkRecordTableVK::Page), alignof(ChunkRecordTableVK::Page), kMemGfxDevice);
            table.pages.push_back(new (memory) ChunkRecordTableVK::Page());
        }
        ChunkRecordTableVK::Page& page = *table.pages[pageIndex];
        const uint32_t end = std::min((pageIndex + 1) * kPageSize, index + 1);
        for (uint32_t i = table.count; i < end; ++i)
            page.records[i % kPageSize] = ChunkRecordVK();
        page.count = end - pageIndex * kPageSize;
        table.count = end;
    }
}

void EmptyTable(ChunkRecordTableVK& table)
{
    for (ChunkRecordTableVK::Page* page : table.pages)
        page->count = 0;
    table.count = 0;
}

void CountAllocation(GfxDeviceStats& stats, int kind, uint32_t byteCount)
{
    // Chunk users on several threads may count at once.
    if (!stats.timing)
        return;
    __atomic_fetch_add(&stats.m_Draw.uploadCounts[kind], 1u, __ATOMIC_RELAXED);
    __atomic_fetch_add(&stats.m_Draw.uploadTotals[kind], uint64_t(byteCount), __ATOMIC_RELAXED);
}
}

// ---- ChunkTableLock ----

void ChunkTableLock::LockRead()
{
    int64_t state = m_State.load(std::memory_order_relaxed);
    for (;;)
    {
        if (state == kWriterHeld)
        {
            _mm_pause();
            state = m_State.load(std::memory_order_relaxed);
            continue;
        }
        if (m_State.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
}

void ChunkTableLock::LockWrite()
{
    int64_t expected = 0;
    while (!m_State.compare_exchange_weak(expected, kWriterHeld, std::memory_order_acquire, std::memory_order_relaxed))
    {
        expected = 0;
        _mm_pause();
    }
}

// ---- DynamicVertexBufferVK ----

DynamicVertexBufferVK::DynamicVertexBufferVK(GfxDeviceVKJobs& device, VKUploadRing& ring, uint64_t frameSerial)
    : m_Device(device)
    , m_Ring(ring)
    , m_FrameSerial(frameSerial)
{
    RecordTables();
}

DynamicVertexBufferVK::~DynamicVertexBufferVK() = default;

ChunkTableLock& DynamicVertexBufferVK::GetTableLock()
{
    return s_TableLock;
}

const ChunkRecordTableVK& DynamicVertexBufferVK::GetTable(int index)
{
    return RecordTables()[index];
}

ChunkRecordVK* DynamicVertexBufferVK::GetChunkRecord(const ChunkHandle& handle, bool grow)
{
    if (handle.id < 0)
        return nullptr;
    ChunkRecordTableVK& table = TableFor(handle);
    // Read before the lock: a frame ending in between leaves the remembered record
    // stamped with the older value, so it is not used.
    const uint64_t generation = s_TableGeneration.load(std::memory_order_acquire);
    RememberedRecord& remembered = t_Remembered;
    if (remembered.generation == generation && remembered.table == &table && remembered.id == handle.id)
        return remembered.record;
    const uint32_t index = uint32_t(handle.id);
    ChunkRecordVK* record = nullptr;
    s_TableLock.LockRead();
    if (index < table.count)
    {
        // Pages never move: the record stays where it is after the lock is let go.
        record = &RecordAt(table, index);
        s_TableLock.UnlockRead();
    }
    else if (!grow)
    {
        s_TableLock.UnlockRead();
        return nullptr;
    }
    else
    {
        s_TableLock.UpgradeToWrite();
        // Another writer may have grown the table while the read was dropped.
        if (index >= table.count)
            GrowTable(table, index);
        record = &RecordAt(table, index);
        s_TableLock.UnlockWrite();
    }
    remembered = RememberedRecord{generation, &table, handle.id, record};
    return record;
}

ChunkInfo* DynamicVertexBufferVK::GetChunkInfo(const ChunkHandle& handle, bool create)
{
    ChunkRecordVK* record = GetChunkRecord(handle, create);
    return record != nullptr ? &record->info : nullptr;
}

void DynamicVertexBufferVK::EndFrame(int32_t finishedFrame)
{
    s_TableLock.LockWrite();
    DynamicVertexBuffer::ResetForFrame(finishedFrame);
    ChunkRecordTableVK* tables = RecordTables();
    EmptyTable(tables[1 + int(uint32_t(finishedFrame) & 1u)]);
    EmptyTable(tables[kRenderThreadTable]);
    s_TableGeneration.fetch_add(1, std::memory_order_release);
    s_TableLock.UnlockWrite();
}

void* DynamicVertexBufferVK::AllocateVertices(uint32_t byteCount, ChunkHandle& handle)
{
    ChunkRecordVK* record = GetChunkRecord(handle, false);
    if (record == nullptr)
        return nullptr;
    record->vertices = m_Ring.AllocateNoCopy(byteCount, GetFrameSerial());
    if (record->vertices.mapped == nullptr)
    {
        record->vertices = VKUploadAllocation();
        return nullptr;
    }
    CountAllocation(DrawingDevice().GetFrameStats(), 0, byteCount);
    return record->vertices.mapped;
}

void* DynamicVertexBufferVK::AllocateIndices(uint32_t byteCount, ChunkHandle& handle)
{
    ChunkRecordVK* record = GetChunkRecord(handle, false);
    if (record == nullptr)
        return nullptr;
    record->indices = m_Ring.AllocateNoCopy(byteCount, GetFrameSerial());
    if (record->indices.mapped == nullptr)
    {
        record->indices = VKUploadAllocation();
        return nullptr;
    }
    CountAllocation(DrawingDevice().GetFrameStats(), 1, byteCount);
    return record->indices.mapped;
}

GfxDeviceVKJobs& DynamicVertexBufferVK::DrawingDevice() const
{
    if (InGraphicsJobsMode())
    {
        GfxDevice* current = GetGfxDevice();
        if (current != nullptr && current != &m_Device && current->GetRenderer() == kGfxRendererVulkan)
            return *static_cast<GfxDeviceVKJobs*>(current);
    }
    return m_Device;
}

void DynamicVertexBufferVK::DrawChunkRanges(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
    VertexDeclaration* declaration, DrawBuffersRange* ranges, int rangeCount, uint32_t vertexStride, uint32_t indexStride)
{
    const ChunkRecordVK* record = GetChunkRecord(handle, false);
    if (record == nullptr || vertexStride == 0 || record->vertices.buffer == VK_NULL_HANDLE)
        return;
    const bool indexed = record->info.hasIndices != 0;
    // A graphics job draws into its own context, with the jobs device it runs on.
    GfxDeviceVKJobs& device = DrawingDevice();
    // A chunk whose indices could not be had draws nothing rather than its vertices
    // as a list.
    if (indexed && record->indices.buffer == VK_NULL_HANDLE)
        return;
    uint32_t largest = 0;
    for (int i = 0; i < rangeCount; ++i)
    {
        DrawBuffersRange& range = ranges[i];
        if (indexed)
            range.baseVertex = (range.baseVertex + vertexStride - 1) / vertexStride;
        else
            range.firstVertex = (range.firstVertex + vertexStride - 1) / vertexStride;
        largest = std::max(largest, range.firstVertex + range.baseVertex + range.vertexCount);
    }
    // One default stream per channel the shader reads and the chunk lacks, in channel
    // order; the engine's declarations read every defaulted channel from the first.
    VertexStreamSource defaults[kShaderChannelCount];
    int defaultCount = 0;
    const uint32_t missing = shaderChannels & ~availableChannels & GetGraphicsCaps().vertexChannelMask;
    if (missing != 0)
    {
        GfxBuffer* buffer = device.GetDefaultVertexBuffer(0, int(largest));
        const uint32_t stride = GfxDevice::GetDefaultVertexStride(0);
        for (int channel = 0; channel < kShaderChannelCount; ++channel)
            if ((missing & (1u << channel)) != 0)
                defaults[defaultCount++] = VertexStreamSource{buffer, stride};
    }
    device.DrawBufferRanges(record->vertices, vertexStride, indexed ? &record->indices : nullptr, indexStride, defaults, defaultCount,
        ranges, rangeCount, declaration);
}
