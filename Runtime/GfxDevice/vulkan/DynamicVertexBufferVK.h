#pragma once

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"

#include <atomic>
#include <cstdint>

class GfxDeviceVKJobs;

// What the Vulkan dynamic vertex buffer keeps for one chunk id: the base's record, then
// the chunk's vertex and index ranges of the device's upload ring. A record created by a
// table's growth is value-initialised: both ranges empty, topology -1.
struct ChunkRecordVK
{
    ChunkInfo info;
    VKUploadAllocation vertices;
    VKUploadAllocation indices;
};

// The process-wide reader/writer counter of the chunk record tables: readers (chunk
// users on any thread) count themselves in with a compare-and-swap while no writer holds
// it; a writer (a table's growth, the end of a frame) swaps 0 for kWriterHeld. Spins:
// writers are rare and short.
class ChunkTableLock
{
public:
    static constexpr int64_t kWriterHeld = -15;

    void LockRead();
    void UnlockRead() { m_State.fetch_sub(1, std::memory_order_release); }
    void LockWrite();
    void UnlockWrite() { m_State.store(0, std::memory_order_release); }
    // A reader's read becomes the exclusive lock: the read is dropped first, so what
    // was looked at under it may have changed when this returns.
    void UpgradeToWrite()
    {
        UnlockRead();
        LockWrite();
    }
    int64_t GetState() const { return m_State.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> m_State{0};
};

// One record table: records in pages of kChunkRecordsPerPage that are allocated whole,
// never move and are kept when the table is emptied (until the clean-up at shutdown).
struct ChunkRecordTableVK
{
    static constexpr uint32_t kChunkRecordsPerPage = 64;
    struct Page
    {
        uint32_t count;
        ChunkRecordVK records[kChunkRecordsPerPage];
    };

    uint32_t count = 0;
    dynamic_array<Page*> pages{kMemGfxDevice};
};

// The Vulkan device's dynamic vertex buffer: each chunk of a frame gets a record with a
// vertex range and an index range carved from the device's geometry upload ring (one
// atomic add each, no device buffers made), and draws from them through the device's
// buffer draw, with the device's default vertices bound for every channel the shader
// reads and the chunk lacks. Records live in three process-wide tables: the
// render-thread chunks' and one per frame parity for the main thread's; a frame's end
// empties its parity's table and the render-thread table. Chunks may be got and drawn
// from several threads (graphics jobs) under the tables' shared lock; a frame's end
// runs on the thread that ends the frame, when no chunk user is busy.
class DynamicVertexBufferVK : public DynamicVertexBuffer
{
public:
    // The ring the ranges come from and the device whose draw they go through; both
    // outlive the buffer. The serial is the fence value the ring stamps its chunks with.
    DynamicVertexBufferVK(GfxDeviceVKJobs& device, VKUploadRing& ring, uint64_t frameSerial);
    ~DynamicVertexBufferVK() override;

    // The fence value of the submission the following chunks are recorded for: the
    // device sets it whenever its fence value moves on.
    void SetFrameSerial(uint64_t serial) { m_FrameSerial.store(serial, std::memory_order_relaxed); }
    uint64_t GetFrameSerial() const { return m_FrameSerial.load(std::memory_order_relaxed); }

    // The handle's record in its table; null for an empty handle. Without grow, null
    // unless the record was made in the handle's frame; with grow the table is extended
    // (whole pages of fresh records) to cover the handle's id.
    ChunkRecordVK* GetChunkRecord(const ChunkHandle& handle, bool grow);
    // The end of the frame `finishedFrame`: the base's end of frame, then the table of
    // that frame's parity and the render-thread table emptied, all under the exclusive
    // lock. The other parity's records stay.
    void EndFrame(int32_t finishedFrame);

    void ResetForFrame(int32_t finishedFrame) override { EndFrame(finishedFrame); }
    ChunkInfo* GetChunkInfo(const ChunkHandle& handle, bool create) override;

    // The records' lock and tables, for checks: table 0 holds the render-thread chunks,
    // tables 1 and 2 the main thread's of even and odd frames.
    static ChunkTableLock& GetTableLock();
    static const ChunkRecordTableVK& GetTable(int index);

protected:
    void* AllocateVertexSpace(uint32_t byteCount, ChunkHandle& handle) override { return AllocateVertices(byteCount, handle); }
    void* AllocateIndexSpace(uint32_t byteCount, ChunkHandle& handle) override { return AllocateIndices(byteCount, handle); }
    // Ranges come with chunk-relative byte positions: the base vertex (indexed) or first
    // vertex is turned into vertices of the stride, rounded up.
    void DrawChunkRanges(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
        VertexDeclaration* declaration, DrawBuffersRange* ranges, int rangeCount, uint32_t vertexStride,
        uint32_t indexStride) override;
    // Ring memory is written in place and flushed with the submission: nothing to do.
    void CommitChunk(const ChunkHandle&, uint32_t, uint32_t) override {}

private:
    // The mapped range, null when the ring has none to give; counted in the device's
    // frame statistics while they are on.
    void* AllocateVertices(uint32_t byteCount, ChunkHandle& handle);
    void* AllocateIndices(uint32_t byteCount, ChunkHandle& handle);
    // The device a draw records with: inside a graphics job the jobs device the job
    // runs on, else the buffer's own.
    GfxDeviceVKJobs& DrawingDevice() const;

    GfxDeviceVKJobs& m_Device;
    VKUploadRing& m_Ring;
    std::atomic<uint64_t> m_FrameSerial;
};
