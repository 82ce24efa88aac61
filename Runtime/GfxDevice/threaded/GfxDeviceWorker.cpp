/*
 * Replays graphics commands on the real device from a thread of its own. Startup hands the real
 * device to the new thread, and ThreadMain reads the main ring until a command ends the loop.
 * RunCommand takes one id, reads that command's payload and calls the device; display lists and
 * nested rings go through the same function, with MakeCurrent noting which ring is being read.
 * Other threads wait on the reply semaphore, the fence or the present signal, and copy statistics
 * under a mutex. Requests to create GPU programs can also be served between commands, through a
 * poll hook on the current ring.
 */
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include "Runtime/GfxDevice/GfxBackendDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/threaded/ClientComputeConstantBuffers.h"
#include "Runtime/GfxDevice/threaded/ClientDisplayList.h"
#include "Runtime/GfxDevice/threaded/ClientDynamicVertexBuffer.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GpuProgramRequests.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/GfxPropertyValues.h"
#include "Runtime/threads/AtomicQueue.h"
#include "Runtime/threads/CommandRingBuffer.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
// The worker that belongs to the calling thread. The poll hook receives only a ring, so this is
// how it finds its worker.
thread_local GfxDeviceWorker* t_CurrentWorker = nullptr;

// The published read position comes at the latest after this many commands.
constexpr int kCommandsPerPublication = 64;

// Reports to the wait timer when the reader goes to sleep and when it wakes. kGfxCmdEndFrameStats
// takes the accumulated wait off the render thread time.
void WorkerRingSleepHook(int32_t sleeping)
{
    WorkerWaitTimer(sleeping != 0);
}

// Small types are read at an alignment of at least 4, and an 8-aligned type at 8. The reading side
// must use the alignment the writer used, or every later read starts at the wrong place.
template<typename T>
T Read(CommandRingBuffer& ring)
{
    return ring.ReadValueType<T>(alignof(T) < 4 ? 4 : uint32_t(alignof(T)));
}

// Returns a pointer into the ring itself, without a copy. The size is rounded up to a multiple of
// 4, so 5 bytes take up 8 and 8 bytes stay 8. The pointer holds only until the ring space is
// released, so ReadReleaseData must come after the last use.
const void* ReadItem(CommandRingBuffer& ring, uint32_t size)
{
    return ring.GetReadDataPointer((size + 3) & ~3u, 4);
}

// Addresses travel as 64-bit values at 8-byte alignment, whatever the pointer size of the
// platform.
template<typename T>
T* ReadPointer(CommandRingBuffer& ring)
{
    return reinterpret_cast<T*>(ring.ReadValueType<uint64_t>(8));
}

// Copies the device's current back buffer surfaces into the client's records. Either record may be
// null and is then left out.
void FillBackBufferRecords(GfxDevice& device, ClientRenderSurface* color, ClientRenderSurface* depth)
{
    if (color != nullptr)
        AdoptRealBackBuffer(*color, device.GetBackBufferColorSurface());
    if (depth != nullptr)
        AdoptRealBackBuffer(*depth, device.GetBackBufferDepthSurface());
}
}

// Null on a thread that neither constructed a worker nor runs one.
GfxDeviceWorker* GfxDeviceWorker::GetCurrent()
{
    return t_CurrentWorker;
}

// Registers the worker for the constructing thread; ThreadMain registers it again for the worker
// thread, because the pointer is thread-local. No thread is started here: m_RealDevice has to be
// set before Startup is called.
GfxDeviceWorker::GfxDeviceWorker(CommandRingBuffer* mainRing) : m_RealChunks(kMemGfxThread), m_DataBuffer(kMemTempAlloc), m_MainRing(mainRing)
{
    m_StatsSnapshot.InitScreen();
    t_CurrentWorker = this;
    CreateGpuProgramRequestQueue(m_ProgramRequests);
    m_StatsSnapshot.Reset();
}

// Waits for the thread first, because it uses the real device and the request queue that are
// destroyed below. No ending command is sent from here, so one must already be in the ring, or the
// thread does not leave its loop.
GfxDeviceWorker::~GfxDeviceWorker()
{
    if (m_WorkerThread != nullptr)
    {
        m_WorkerThread->WaitForExit(true);
        QuarnDelete(m_WorkerThread, kMemGfxDevice);
        m_WorkerThread = nullptr;
    }
    // The worker thread was the registered owner until now. The destroying thread takes over
    // before it destroys the device.
    SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
    if (m_RealDevice != nullptr)
    {
        // A device that is registered as the real device is destroyed through the registry, any
        // other is deleted directly.
        if (GetRealGfxDeviceUnchecked() == m_RealDevice)
            DestroyRealGfxDevice();
        else
            QuarnDelete(m_RealDevice, kMemGfxDevice);
        m_RealDevice = nullptr;
    }
    DestroyGpuProgramRequestQueue(m_ProgramRequests);
    m_ProgramRequests = nullptr;
    // Another worker constructed later on this thread may have replaced the pointer, and its
    // registration must stay.
    if (t_CurrentWorker == this)
        t_CurrentWorker = nullptr;
}

// Needs m_RealDevice and the main ring. The calling thread must not use the real device directly
// after this, as ownership moves to the worker thread.
void GfxDeviceWorker::Startup()
{
    m_WorkerThread = QUARN_NEW(Thread, kMemGfxDevice)();
    m_WorkerThread->SetName("QuarnGfxDeviceWorker");
    m_WorkerThread->SetTempAllocatorSize(0x40000);
    // Released before Run, because the first thing ThreadMain does is to acquire the device.
    m_RealDevice->ReleaseThreadOwnership();
    m_WorkerThread->SetPriority(GetThreadPriority());
    m_WorkerThread->Run(&GfxDeviceWorker::ThreadMain, this, 0, GetThreadProcessor());
}

// The order matters: the thread owns the device, is registered as its owner and has its worker
// pointer set before the first command or poll hook can run.
void* GfxDeviceWorker::ThreadMain(void* userData)
{
    GfxDeviceWorker* worker = static_cast<GfxDeviceWorker*>(userData);
    worker->m_RealDevice->AcquireThreadOwnership();
    SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
    t_CurrentWorker = worker;
    // Only devices derived from GfxBackendDevice are told of the worker thread; for others the
    // cast gives null and the step is left out.
    if (GfxBackendDevice* backend = dynamic_cast<GfxBackendDevice*>(worker->m_RealDevice))
        backend->BindToWorkerThread(true);
    worker->m_MainRing->SetReaderSleepHook(&WorkerRingSleepHook);
    worker->RunCommands(*worker->m_MainRing);
    // The real device is destroyed on the thread that destroys the worker: a GL
    // context left current on this ending thread could not be made current there.
    worker->m_RealDevice->ReleaseThreadOwnership();
    return nullptr;
}

// Switches the ring that is being read and moves the poll hook with it. Callers that read a nested
// ring keep the previous one and make it current again afterwards. A null ring means that nothing
// is being read, and a pending request then waits for the next ring.
void GfxDeviceWorker::MakeCurrent(CommandRingBuffer* ring)
{
    if (m_CurrentRing != nullptr)
        m_CurrentRing->SetReaderPollHook(nullptr);
    // Written with release, since RequestGpuProgramProcessing may load the pointer on another
    // thread.
    __atomic_store_n(&m_CurrentRing, ring, __ATOMIC_RELEASE);
    // A request made while another ring, or none, was current has no hook on this ring yet, so it
    // is installed here.
    if (ring != nullptr && __atomic_load_n(&m_ProgramRequestsPending, __ATOMIC_ACQUIRE) != 0)
    {
        ring->SetReaderPollHook(&GfxDeviceWorker::OnWorkerRingWake);
        ring->WakeReader();
    }
}

// Runs commands until one of them ends the loop, then restores the ring that was current before,
// which is null for the outermost call.
void GfxDeviceWorker::RunCommands(CommandRingBuffer& ring)
{
    CommandRingBuffer* previous = m_CurrentRing;
    MakeCurrent(&ring);
    int count = 0;
    for (;;)
    {
        const bool ends = RunCommand(ring);
        // Many commands do not release what they read, so the read position is published here to
        // give the writer its space back. With 130 commands this happens after the 64th and the
        // 128th. It is done between commands, when no pointer into the ring is in use any more.
        if (++count == kCommandsPerPublication)
        {
            count = 0;
            ring.ReadReleaseData();
        }
        if (ends)
            break;
    }
    MakeCurrent(previous);
}

// Does not return. m_LastCommand still holds the id before this one, as RunCommand stores an id
// only once its command is done; a payload read with the wrong length in that earlier command is a
// likely cause of an unknown id.
void GfxDeviceWorker::ReportUnknownCommand(int32_t id, CommandRingBuffer&)
{
    const EngineString message = FormatString("Gfx command not handled: %d (Last command: %d)", id, m_LastCommand);
    LogMessage(message.c_str(), 0, "", 0, 1);
    // What follows the id is payload of an unknown length: reading on would run data
    // as commands, so the process stops here.
    fprintf(stderr, "Fatal error: %s\n", message.c_str());
    // abort does not promise to flush the standard streams, so the message is written out first.
    fflush(stderr);
    abort();
}

namespace
{
// A separate load and store instead of an atomic addition: readers on other threads see whole
// values, but each counter may have only one writing thread, or counts get lost.
void CountOne(uint32_t& counter)
{
    __atomic_store_n(&counter, __atomic_load_n(&counter, __ATOMIC_RELAXED) + 1, __ATOMIC_RELEASE);
}
} // namespace

// Blocks the thread that sent a command until the worker has answered it. Waits and answers must
// pair up one to one: a wait after a command that sends no reply blocks, and a reply nobody waited
// for lets the next wait through too early.
void GfxDeviceWorker::WaitForReply()
{
    CountOne(m_ReplyWaits);
    m_ReplySemaphore.Wait();
}

// The signed difference keeps the comparison right when the counter wraps, as long as the two are
// less than 2^31 apart. Fence 5 with counter 3 gives 2 and waits, counter 7 gives -2 and returns;
// fence 2 with counter 0xFFFFFFFF gives 3 and waits. The loop is needed because a signal may
// belong to an earlier fence.
void GfxDeviceWorker::WaitForCPUFence(uint32_t fence)
{
    while (int32_t(fence - GetFenceCounter()) > 0)
        m_SignalSemaphores[kFenceSignal].Wait();
}

// Waits on the semaphore chosen by the index; only waits for the present signal are counted.
void GfxDeviceWorker::WaitForPresentSignal(int index)
{
    if (index == kPresentSignal)
        CountOne(m_PresentSignalWaits);
    m_SignalSemaphores[index].Wait();
}

// Hands out the draw part of the snapshot taken by the last kGfxCmdSynchronizeStats that ran. That
// command writes under the same mutex, so a half-copied snapshot is not seen.
void GfxDeviceWorker::CopyFrameStats(GfxDeviceStats& out)
{
    MutexAutoLock lock(m_StatsMutex);
    GfxDeviceStats::CopyDrawPart(out, m_StatsSnapshot);
}

// The flag is set before the ring is looked up. When no ring is current it simply stays set, and
// MakeCurrent installs the hook on the next ring. The wake is needed because the reader may be
// asleep on an empty ring, where no command would lead it to the request.
void GfxDeviceWorker::RequestGpuProgramProcessing()
{
    __atomic_store_n(&m_ProgramRequestsPending, 1, __ATOMIC_RELEASE);
    if (CommandRingBuffer* ring = __atomic_load_n(&m_CurrentRing, __ATOMIC_ACQUIRE))
    {
        ring->SetReaderPollHook(&GfxDeviceWorker::OnWorkerRingWake);
        ring->WakeReader();
    }
}

// Takes the flag and clears it in one step before serving. A request that arrives during the
// serving sets it again and is not wiped out, as it would be if the flag were cleared afterwards.
// Must run on the thread that owns the real device.
void GfxDeviceWorker::ServeProgramRequestsIfPending()
{
    if (__atomic_exchange_n(&m_ProgramRequestsPending, 0, __ATOMIC_ACQ_REL) != 0)
        ServeGpuProgramCreateRequests(m_ProgramRequests, *m_RealDevice);
}

// Runs on the reading thread. The hook takes itself off the ring once it has served, so later
// polls do not call it for nothing.
void GfxDeviceWorker::OnWorkerRingWake(CommandRingBuffer* ring)
{
    if (GfxDeviceWorker* worker = t_CurrentWorker)
        worker->ServeProgramRequestsIfPending();
    ring->SetReaderPollHook(nullptr);
}

// Gives the bytes of a block in one of three ways: at the sender's address, in place in the ring,
// or copied to m_DataBuffer. The caller uses the result first and calls EndDataBlock after that,
// because the ring space or the buffer behind it goes away then.
const void* GfxDeviceWorker::ReadDataBlock(CommandRingBuffer& ring, uint32_t size, bool byPointer)
{
    // Only the address is in the ring and the size is not used; the sender's memory must stay
    // valid until this command has used it.
    if (byPointer)
    {
        const void* data = ReadPointer<const void>(ring);
        ring.ReadReleaseData();
        return data;
    }
    if (size <= ring.GetLargestContiguousBlock())
    {
        // Releases what was read before the block, not the block itself. The writer may need that
        // space to write the block this thread is about to wait for. Pointers that ReadItem
        // returned earlier in the same command are no longer valid after this.
        ring.ReadReleaseData();
        return ReadItem(ring, size);
    }
    // A block larger than the ring can hold in one stretch arrives in pieces and is put together
    // here.
    m_DataBuffer.resize_uninitialized(size, true);
    ring.ReadStreamingData(m_DataBuffer.data(), size, 4, kGfxStreamPieceSize);
    return m_DataBuffer.data();
}

// Copies the client's vertices and indices into a chunk of the real dynamic vertex buffer. The
// payload has to be read whether or not a chunk is obtained, or the next command id would be taken
// from vertex data. For example, 4 vertices of stride 24 are 96 bytes and 6 indices of stride 2
// are 12.
void GfxDeviceWorker::FillDynamicChunk(CommandRingBuffer& ring)
{
    const GfxChunkFillRecord record = ring.ReadValueType<GfxChunkFillRecord>(8);
    const uint32_t vertexBytes = record.vertexCount * record.vertexStride;
    const uint32_t indexBytes = record.indexCount * record.indexStride;
    DynamicVertexBuffer* buffer = m_RealDevice->IsValidState() ? m_RealDevice->GetDynamicVertexBuffer() : nullptr;
    ChunkHandle chunk;
    const bool obtained = buffer != nullptr &&
        buffer->GetChunk(record.vertexStride, record.vertexCount, record.indexStride, record.indexCount, int32_t(record.renderMode),
            chunk);
    if (obtained)
    {
        // Streamed straight into the chunk's memory, vertices first and then indices, which is the
        // order in the ring.
        ring.ReadStreamingData(chunk.vertexData, vertexBytes, 4, kGfxStreamPieceSize);
        if (record.indexCount != 0)
            ring.ReadStreamingData(chunk.indexData, indexBytes, 4, kGfxStreamPieceSize);
        buffer->ReleaseChunk(chunk, record.vertexCount, record.indexCount);
        // The client's handle id is the slot here. The client's frame is stored beside the real
        // handle so that DrawDynamicChunk can tell a slot filled for this handle from one left
        // over from another frame.
        const uint32_t slot = uint32_t(record.handle.id);
        // With 2 slots and slot 5 wanted, the array grows to 6. New slots get the frame ~0u and an
        // empty handle, which marks them as not filled until a fill writes them.
        if (slot >= m_RealChunks.size())
            m_RealChunks.resize_initialized(slot + 1, RealChunk{~0u, ChunkHandle()});
        m_RealChunks[slot] = RealChunk{record.handle.frame, chunk};
    }
    else
    {
        // Nothing to fill: the bytes are read and dropped. The buffer is this thread's
        // temporary memory and is freed with the command, as after every data block.
        m_DataBuffer.resize_uninitialized(std::max(vertexBytes, indexBytes), true);
        ring.ReadStreamingData(m_DataBuffer.data(), vertexBytes, 4, kGfxStreamPieceSize);
        if (record.indexCount != 0)
            ring.ReadStreamingData(m_DataBuffer.data(), indexBytes, 4, kGfxStreamPieceSize);
        // Clearing alone may keep the memory, so the buffer is shrunk as well.
        m_DataBuffer.clear();
        m_DataBuffer.shrink_to_fit();
    }
}

// Draws a chunk that an earlier fill command put into its slot. The ranges are read before any
// check, so the ring stands at the next command even when the draw is dropped.
void GfxDeviceWorker::DrawDynamicChunk(CommandRingBuffer& ring)
{
    const GfxChunkDrawRecord record = ring.ReadValueType<GfxChunkDrawRecord>(8);
    const ChunkSubset* ranges = record.rangeCount != 0
        ? static_cast<const ChunkSubset*>(ReadItem(ring, record.rangeCount * uint32_t(sizeof(ChunkSubset))))
        : nullptr;
    DynamicVertexBuffer* buffer = m_RealDevice->IsValidState() ? m_RealDevice->GetDynamicVertexBuffer() : nullptr;
    const uint32_t slot = uint32_t(record.handle.id);
    // Dropped without a device buffer, for a slot that was never reached, or when the slot holds
    // another frame's chunk, as it can after a fill that obtained none.
    if (buffer == nullptr || slot >= m_RealChunks.size() || m_RealChunks[slot].clientFrame != record.handle.frame)
    {
        ring.ReadReleaseData();
        return;
    }
    buffer->DrawChunk(m_RealChunks[slot].handle, record.shaderChannels, record.availableChannels,
        RealDeclarationAt(*m_RealDevice, record.declaration), ranges, int(record.rangeCount));
    // Released only now, because the ranges passed to DrawChunk lie in the ring.
    ring.ReadReleaseData();
}

// Wraps the recorded bytes in a read-only ring, so that RunCommand can run them like any others.
// The list must end with kGfxCmdEndOfDisplayList, which is what stops the loop. A list played
// inside another list works the same way, one call deeper.
void GfxDeviceWorker::PlayDisplayList(const ClientDisplayList& list)
{
    CommandRingBuffer view(kMemGfxThread);
    view.CreateReadOnly(list.GetBytes(), list.GetByteCount());
    CommandRingBuffer* previous = m_CurrentRing;
    MakeCurrent(&view);
    while (!RunCommand(view))
    {
    }
    // The view is a local object, so the previous ring has to be current again before this
    // function returns.
    MakeCurrent(previous);
}

// Reads the fixed record, then the parameter values for each stage that has a program, and gives
// both to the device. The streams point into the ring.
void GfxDeviceWorker::SetShaders(CommandRingBuffer& ring)
{
    const GfxShaderSetupRecord record = ring.ReadValueType<GfxShaderSetupRecord>(8);
    GpuProgramBindings bindings;
    for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
    {
        bindings.programs[stage] = reinterpret_cast<GpuProgram*>(uintptr_t(record.programs[stage]));
        bindings.parameters[stage] = reinterpret_cast<const GpuProgramParameters*>(uintptr_t(record.parameters[stage]));
    }
    // The values stay in the ring until the command is done: nothing is released before.
    for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
    {
        // The ring holds no size for a stage without a program. With programs in two stages
        // exactly two sizes follow; reading one for an empty stage would swallow the next command.
        if (bindings.programs[stage] == nullptr)
            continue;
        const uint32_t size = Read<uint32_t>(ring);
        // A size of zero has no bytes after it, and the stage keeps its default stream.
        if (size != 0)
            bindings.streams[stage] = static_cast<const uint8_t*>(ReadItem(ring, size));
    }
    if (GfxBackendDevice* backend = dynamic_cast<GfxBackendDevice*>(m_RealDevice))
        backend->SetShadersThreadable(bindings);
    else
        m_RealDevice->SetShadersMainThread(bindings);
    m_RealDevice->ClearChangeMask();
}

// The property values are a view of the flattened block and not a copy, so the block is ended only
// after the device call.
void GfxDeviceWorker::SetShaderProperties(CommandRingBuffer& ring)
{
    const uint32_t size = uint32_t(ring.ReadValueType<uint64_t>(8));
    const void* data = ReadDataBlock(ring, size, false);
    GfxPropertyValues values;
    GfxPropertyValues::ViewFlattened(data, size, values);
    m_RealDevice->SetShaderProperties(values);
    EndDataBlock(ring);
}

// Invalidates whatever ReadDataBlock returned: the ring space goes back to the writer and the
// assembled copy is freed. It may also be called when no block was read, as for a size of zero.
void GfxDeviceWorker::EndDataBlock(CommandRingBuffer& ring)
{
    ring.ReadReleaseData();
    m_DataBuffer.clear();
    m_DataBuffer.shrink_to_fit();
}

// Runs one command and returns true when it ends the loop that reads this ring. Payloads carry no
// overall length, so each case must read exactly what the client wrote, in the same order and with
// the same alignment, even for values it does not need.
bool GfxDeviceWorker::RunCommand(CommandRingBuffer& ring)
{
    const int32_t id = Read<int32_t>(ring);
    // The range check keeps the index inside the counters, since handlers in the default case may
    // take ids from outside it.
    if (id >= kGfxCmdFirst && id <= kGfxCmdLast)
        CountOne(m_CommandRuns[id - kGfxCmdFirst]);
    GfxDevice& device = *m_RealDevice;
    bool ends = false;
    switch (id)
    {
        case kGfxCmdInvalidateState: device.InvalidateState(); break;
        case kGfxCmdSetMaxBufferedFrames: device.SetMaxBufferedFrames(Read<int32_t>(ring)); break;
        case kGfxCmdClear:
        {
            struct ClearRecord
            {
                uint32_t flags;
                ColorRGBAf color;
                float depth;
                uint32_t stencil;
            };
            // Flags 4, colour 16, depth 4 and stencil 4 bytes: the check fails when padding or a
            // changed colour type would shift the fields against what the client writes.
            static_assert(sizeof(ClearRecord) == 28, "the clear record is 28 bytes");
            const ClearRecord record = Read<ClearRecord>(ring);
            device.Clear(record.flags, record.color, record.depth, record.stencil);
            break;
        }
        case kGfxCmdSetInvertCulling: device.SetInvertCulling(Read<uint32_t>(ring) != 0); break;
        case kGfxCmdSetForceCullMode: device.SetForceCullMode(Read<int32_t>(ring)); break;
        case kGfxCmdSetInvertProjectionMatrix: device.SetInvertProjectionMatrix(Read<uint32_t>(ring) != 0); break;
        case kGfxCmdRenderTargetBarrier: device.RenderTargetBarrier(); break;
        case kGfxCmdSetSRGBWrite: device.SetSRGBWrite(Read<uint32_t>(ring) != 0); break;
        case kGfxCmdSetWorldMatrix:
            // The matrix is passed as a reference into the ring. Its space is released after the
            // call at the earliest, so no copy is needed here.
            device.SetWorldMatrix(*static_cast<const Matrix4x4f*>(ReadItem(ring, sizeof(Matrix4x4f))));
            break;
        case kGfxCmdSetViewMatrix:
            device.SetViewMatrix(*static_cast<const Matrix4x4f*>(ReadItem(ring, sizeof(Matrix4x4f))));
            break;
        case kGfxCmdSetProjectionMatrix:
            device.SetProjectionMatrix(*static_cast<const Matrix4x4f*>(ReadItem(ring, sizeof(Matrix4x4f))));
            break;
        case kGfxCmdUpdateViewProjectionMatrix: device.UpdateViewProjectionMatrix(); break;
        // Only the low byte counts here, unlike the other switches: 0x100 gives false and 0x101
        // gives true.
        case kGfxCmdSetWorldMatrixMirrored: device.SetWorldMatrixMirrored((Read<uint32_t>(ring) & 0xff) != 0); break;
        case kGfxCmdSetViewport: device.SetViewport(Read<RectInt>(ring)); break;
        case kGfxCmdSetScissorRect: device.SetScissorRect(Read<RectInt>(ring)); break;
        case kGfxCmdDisableScissor: device.DisableScissor(); break;
        case kGfxCmdUpdateConstantBuffer:
        {
            struct BufferRecord
            {
                uint64_t key;
                uint64_t size;
            };
            const BufferRecord record = ring.ReadValueType<BufferRecord>(8);
            // With a size of zero no block follows in the ring, and the device gets a null
            // pointer.
            const void* data = record.size != 0 ? ReadDataBlock(ring, uint32_t(record.size), false) : nullptr;
            device.UpdateConstantBuffer(record.key, data, size_t(record.size));
            EndDataBlock(ring);
            break;
        }
        case kGfxCmdSetConstantBuffers:
        {
            const uint64_t count = ring.ReadValueType<uint64_t>(8);
            dynamic_array<uint64_t> keys(kMemTempAlloc);
            // Two lists of the same length, one after the other. With a count of 2 the first list
            // is at 0 and 1 and the second at 2 and 3; with a count of 0 the device gets null for
            // both.
            keys.resize_uninitialized(size_t(count) * 2);
            for (uint64_t& key : keys)
                key = ring.ReadValueType<uint64_t>(8);
            const int32_t instanceCount = int32_t(Read<uint32_t>(ring));
            device.SetConstantBuffers(count != 0 ? keys.data() : nullptr, count != 0 ? keys.data() + count : nullptr, int(count), instanceCount);
            break;
        }
        case kGfxCmdCommitConstantBufferData:
        {
            struct CommitRecord
            {
                JobWaitHandle fence;
                uint64_t count;
            };
            CommitRecord record = ring.ReadValueType<CommitRecord>(8);
            const size_t count = size_t(record.count);
            dynamic_array<uint64_t> items(kMemTempAlloc);
            // Three columns of count values each: block addresses, buffer keys, sizes. With a
            // count of 2 the second block uses items 1, 3 and 5.
            items.resize_uninitialized(count * 3);
            for (uint64_t& item : items)
                item = ring.ReadValueType<uint64_t>(8);
            // The fill jobs write the blocks; nothing is read before they are done.
            if (!record.fence.IsEmpty())
                WaitForJobs(record.fence);
            for (size_t i = 0; i < count; ++i)
            {
                void* data = reinterpret_cast<void*>(uintptr_t(items[i]));
                device.UpdateConstantBuffer(items[count + i], data, size_t(items[2 * count + i]));
                // The command owns the blocks: each is freed once the device call is done, with
                // the label it must have been allocated with. The sender may not touch a block
                // after sending it.
                FreeWithLabel(data, kMemTempJobAlloc);
            }
            break;
        }
        case kGfxCmdBeginFrame: device.BeginFrame(); break;
        case kGfxCmdEndFrame: device.EndFrame(); break;
        case kGfxCmdPresent:
        {
            struct PresentRecord
            {
                uint32_t signal;
                int32_t blitValue;
                uint32_t presentCount;
            };
            const PresentRecord record = Read<PresentRecord>(ring);
            // A blit value of -1 selects the plain present; any other value is passed on to the
            // blit pass.
            if (record.blitValue == -1)
                device.PresentFrame();
            else
                device.PresentFrameWithBlitPass(record.blitValue);
            // Posted after the present call, so a thread in WaitForPresentSignal goes on only when
            // the device has returned from it. The count is raised first, so the woken thread
            // already sees it.
            if ((record.signal & 0xff) != 0)
            {
                CountOne(m_PresentSignalPosts);
                m_SignalSemaphores[kPresentSignal].Signal();
            }
            ring.ReadReleaseData();
            break;
        }
        case kGfxCmdFlush:
            device.Flush();
            ring.ReadReleaseData();
            break;
        // The reply comes last: when the sender returns from WaitForReply, rendering has finished
        // and the ring space is free again.
        case kGfxCmdFinishRendering:
            device.FinishRendering();
            ring.ReadReleaseData();
            m_ReplySemaphore.Signal();
            break;
        case kGfxCmdInsertCPUFence:
        {
            // Zero is skipped when the counter wraps: 0xFFFFFFFF is followed by 1. The side that
            // hands out fence numbers has to count the same way to stay in step.
            uint32_t counter = m_FenceCounter + 1;
            if (counter == 0)
                counter = 1;
            // Stored before the signal. A waiter woken earlier would still read the old counter
            // and go back to waiting, with its signal already used up.
            __atomic_store_n(&m_FenceCounter, counter, __ATOMIC_RELEASE);
            m_SignalSemaphores[kFenceSignal].Signal();
            break;
        }
        // The records are filled before the reply, so the sender sees the new context's back
        // buffer as soon as its wait ends.
        case kGfxCmdSetActiveContext:
        {
            const uint64_t context = ring.ReadValueType<uint64_t>(8);
            ClientRenderSurface* color = ReadPointer<ClientRenderSurface>(ring);
            ClientRenderSurface* depth = ReadPointer<ClientRenderSurface>(ring);
            device.SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(context));
            FillBackBufferRecords(device, color, depth);
            m_ReplySemaphore.Signal();
            break;
        }
        // No reply is sent here, so the sender does not learn from this command when the records
        // have changed.
        case kGfxCmdSetActiveDisplay:
        {
            const int32_t display = Read<int32_t>(ring);
            ClientRenderSurface* color = ReadPointer<ClientRenderSurface>(ring);
            ClientRenderSurface* depth = ReadPointer<ClientRenderSurface>(ring);
            // Only another display's surfaces change the records: the main thread goes on
            // using them (their load and store actions) meanwhile.
            if (SetBackEndActiveDisplay(device, display))
                FillBackBufferRecords(device, color, depth);
            break;
        }
        case kGfxCmdResetFrameStats: device.ResetFrameStats(); break;
        case kGfxCmdBeginFrameStats:
            device.GetFrameStats().BeginTiming();
            // Starts the wait time of this frame at zero, so that earlier waits are not taken off
            // its render time.
            GetWorkerWaitTimer().accumulated = 0;
            break;
        case kGfxCmdEndFrameStats:
        {
            GfxDeviceStats& stats = device.GetFrameStats();
            stats.EndRenderTiming();
            // The two factors together are 1e-6: an accumulated value of 2500 gives 0.0025, and a
            // render thread time of 0.0100 becomes 0.0075. What remains is the time spent on
            // commands, without the sleep on an empty ring.
            const double waited = double(GetWorkerWaitTimer().accumulated * 1000) * 1e-9;
            stats.renderThreadTime = float(double(stats.renderThreadTime) - waited);
            break;
        }
        case kGfxCmdSaveDrawStats: device.SaveDrawStats(); break;
        case kGfxCmdRestoreDrawStats: device.RestoreDrawStats(); break;
        case kGfxCmdSynchronizeStats:
        {
            MutexAutoLock lock(m_StatsMutex);
            // Prepared in the live statistics and then copied, all under the lock that
            // CopyFrameStats takes.
            device.GetFrameStats().PrepareSnapshot();
            m_StatsSnapshot = device.GetFrameStats();
            break;
        }
        case kGfxCmdSetGlobalDepthBias:
        {
            // Read into locals one after the other. C++ does not fix the order in which call
            // arguments are evaluated, so two reads inside one call could swap the values; the
            // same holds wherever a case reads more than one value.
            const float bias = Read<float>(ring);
            const float slopeBias = Read<float>(ring);
            device.SetGlobalDepthBias(bias, slopeBias);
            break;
        }
        case kGfxCmdSetWireframe: device.SetWireframe(Read<uint32_t>(ring) != 0); break;
        // The reply goes out before the thread has left its loop and released the device. A sender
        // that needs the thread to be gone must also wait for its exit, as the destructor does.
        case kGfxCmdQuit:
            m_ReplySemaphore.Signal();
            ends = true;
            break;
        // The client's record is filled in here and no reply is sent. The record must stay alive
        // until then, and its real state is meant for later commands of the ring, which run after
        // this one. The depth, stencil and raster states work the same way.
        case kGfxCmdCreateBlendState:
        {
            ClientBlendState* record = ReadPointer<ClientBlendState>(ring);
            record->realState = device.CreateBlendState(record->sourceState);
            break;
        }
        case kGfxCmdCreateDepthState:
        {
            ClientDepthState* record = ReadPointer<ClientDepthState>(ring);
            record->realState = device.CreateDepthState(record->sourceState);
            break;
        }
        case kGfxCmdCreateStencilState:
        {
            ClientStencilState* record = ReadPointer<ClientStencilState>(ring);
            record->realState = device.CreateStencilState(record->sourceState);
            break;
        }
        case kGfxCmdCreateRasterState:
        {
            ClientRasterState* record = ReadPointer<ClientRasterState>(ring);
            record->realState = device.CreateRasterState(record->sourceState);
            break;
        }
        case kGfxCmdSetBlendState:
        {
            const ClientBlendState* record = ReadPointer<ClientBlendState>(ring);
            // A null record sets a null state on the device.
            device.SetBlendState(record != nullptr ? record->realState : nullptr);
            break;
        }
        case kGfxCmdSetDepthState:
        {
            const ClientDepthState* record = ReadPointer<ClientDepthState>(ring);
            device.SetDepthState(record != nullptr ? record->realState : nullptr);
            break;
        }
        case kGfxCmdSetStencilState:
        {
            const ClientStencilState* record = ReadPointer<ClientStencilState>(ring);
            const int32_t stencilRef = Read<int32_t>(ring);
            device.SetStencilState(record != nullptr ? record->realState : nullptr, stencilRef);
            break;
        }
        case kGfxCmdSetRasterState:
        {
            const ClientRasterState* record = ReadPointer<ClientRasterState>(ring);
            device.SetRasterState(record != nullptr ? record->realState : nullptr);
            break;
        }
        case kGfxCmdSetRenderTargets:
            device.SetRenderTargets(TranslateRenderTargets(ring.ReadValueType<RenderTargetSetup>(8)));
            break;
        case kGfxCmdDynamicChunkFill: FillDynamicChunk(ring); break;
        case kGfxCmdDynamicChunkDraw: DrawDynamicChunk(ring); break;
        case kGfxCmdAdvanceDynamicVertexBufferFrame: device.AdvanceDynamicVertexBufferFrame(Read<uint32_t>(ring)); break;
        case kGfxCmdSetShadersMainThread: SetShaders(ring); break;
        case kGfxCmdSetStereoTarget: device.SetStereoTarget(Read<int32_t>(ring)); break;
        case kGfxCmdSetSinglePassStereo: device.SetSinglePassStereo(Read<int32_t>(ring)); break;
        case kGfxCmdSetShaderProperties: SetShaderProperties(ring); break;
        case kGfxCmdPlayDisplayList:
        {
            ClientDisplayList* list = ReadPointer<ClientDisplayList>(ring);
            // The patch values follow in the outer ring, not in the list. They are read before
            // playing, which also leaves the outer ring at its next command.
            list->ApplyPatchValues(ring);
            PlayDisplayList(*list);
            // Released after the last use, because the playback reads the list's bytes in place.
            list->Release();
            break;
        }
        // Ends only the loop that reads this ring; the caller then goes on with the ring it came
        // from.
        case kGfxCmdEndOfDisplayList:
            ring.ReadReleaseData();
            ends = true;
            break;
        // The reply tells the sender that this thread owns the device again and is registered as
        // its owner.
        case kGfxCmdAcquireThreadOwnership:
            device.AcquireThreadOwnership();
            SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
            m_ReplySemaphore.Signal();
            break;
        // After the reply the sender can take the device for itself. kGfxCmdAcquireThreadOwnership
        // has to bring it back before further commands use it from this thread.
        case kGfxCmdReleaseThreadOwnership:
            device.ReleaseThreadOwnership();
            m_ReplySemaphore.Signal();
            break;
        case kGfxCmdAsyncResourceUpload:
        {
            const uint32_t timeSlice = Read<uint32_t>(ring);
            const uint32_t bufferSize = Read<uint32_t>(ring);
            const uint32_t stopTexture = Read<uint32_t>(ring);
            device.AsyncResourceUpload(int(timeSlice), int(bufferSize), stopTexture);
            break;
        }
        case kGfxCmdSetAsyncUploadSettings:
        {
            const uint32_t timeSlice = Read<uint32_t>(ring);
            const uint32_t bufferSize = Read<uint32_t>(ring);
            const uint32_t persistence = Read<uint32_t>(ring);
            device.SetAsyncUploadSettings(int(timeSlice), int(bufferSize), persistence != 0);
            break;
        }
        case kGfxCmdSyncAsyncResourceUpload:
        {
            const uint32_t texture = Read<uint32_t>(ring);
            const GfxUploadWaitRecord wait = ring.ReadValueType<GfxUploadWaitRecord>(8);
            const uint32_t bufferSize = Read<uint32_t>(ring);
            device.SyncAsyncResourceUpload(TextureID(texture), reinterpret_cast<AsyncUploadRequest*>(uintptr_t(wait.request)),
                uint32_t(wait.sequence), int(bufferSize));
            break;
        }
        case kGfxCmdIssuePluginEvent: device.IssuePluginEvent(Read<int32_t>(ring)); break;
        case kGfxCmdIssuePluginEventAndData:
        {
            auto callback = reinterpret_cast<GfxPluginRenderCallbackWithData>(ReadPointer<void>(ring));
            const int32_t eventID = Read<int32_t>(ring);
            const uint64_t dataSize = ring.ReadValueType<uint64_t>(8);
            // A data size of zero means that an address follows instead of bytes, and it is passed
            // through as it is. Otherwise the callback gets a pointer into the ring, which is good
            // only during the call.
            void* data = dataSize != 0 ? const_cast<void*>(ReadItem(ring, uint32_t(dataSize))) : ReadPointer<void>(ring);
            device.IssuePluginEventAndData(callback, eventID, data);
            break;
        }
        case kGfxCmdIssuePluginEventWithCallback:
        {
            // Read in a statement of its own, so that the callback surely comes before the event
            // id.
            auto callback = reinterpret_cast<GfxPluginRenderCallback>(ReadPointer<void>(ring));
            device.IssuePluginEventWithCallback(callback, Read<int32_t>(ring));
            break;
        }
        case kGfxCmdExecuteAsync:
        {
            // Runs the nested ring up to its ending command before the outer ring continues, so
            // its work keeps its place among the outer commands. A null ring is passed over.
            CommandRingBuffer* nested = ReadPointer<CommandRingBuffer>(ring);
            if (nested != nullptr)
            {
                CommandRingBuffer* previous = m_CurrentRing;
                MakeCurrent(nested);
                while (!RunCommand(*nested))
                {
                }
                MakeCurrent(previous);
            }
            break;
        }
        // Gives the client back to the pool and ends the loop, so nothing more is read from this
        // ring here.
        case kGfxCmdReleaseClientDevice:
        {
            GfxDeviceClient* client = ReadPointer<GfxDeviceClient>(ring);
            ReleaseClientDevice(GetClientDevicePool(), client);
            ends = true;
            break;
        }
        case kGfxCmdProcessGpuProgramRequests:
            // Cleared before serving, so a request that arrives meanwhile sets it again. Unlike
            // the poll hook, this command serves the queue whether or not the flag was set.
            __atomic_store_n(&m_ProgramRequestsPending, 0, __ATOMIC_RELEASE);
            ServeGpuProgramCreateRequests(m_ProgramRequests, device);
            break;
        case kGfxCmdSetExecutionQueue: device.SetExecutionQueue(int(Read<uint32_t>(ring))); break;
        case kGfxCmdUploadTexture2D:
        case kGfxCmdUploadTextureSubData2D:
        case kGfxCmdUploadTextureCube:
        case kGfxCmdUploadTexture3D:
        {
            // The call's 32-bit arguments without the data pointer; where the size and
            // the flags sit depends on the call.
            const uint32_t count = id == kGfxCmdUploadTextureCube ? 7 : id == kGfxCmdUploadTexture3D ? 8 : 9;
            // The calls share one array, and their arguments sit at different places in it. A cube
            // upload, for example, sends 7 values, with the size in a[1], the flags in a[5] and
            // its last argument in a[6].
            int32_t a[9] = {};
            for (uint32_t i = 0; i < count; ++i)
                a[i] = Read<int32_t>(ring);
            const uint32_t size = uint32_t(id == kGfxCmdUploadTexture2D ? a[2] : a[1]);
            // The sub-data call has no flags, so its slot is -1, its flags count as 0 and its
            // bytes are always in the ring.
            const int flagsSlot = id == kGfxCmdUploadTexture2D || id == kGfxCmdUploadTexture3D ? 7
                : id == kGfxCmdUploadTextureCube                                               ? 5
                                                                                               : -1;
            const uint32_t flags = flagsSlot < 0 ? 0u : uint32_t(a[flagsSlot]);
            // Bit 0 of the flags says that the ring carries the address of the data instead of the
            // bytes. The address is then read even when the size is zero; without the bit a size
            // of zero means that nothing follows.
            const bool byPointer = (flags & 1) != 0;
            const uint8_t* data =
                byPointer || size != 0 ? static_cast<const uint8_t*>(ReadDataBlock(ring, size, byPointer)) : nullptr;
            if (id == kGfxCmdUploadTexture2D)
                device.UploadTexture2D(TextureID(a[0]), a[1], data, size, a[3], a[4], a[5], a[6], flags, a[8]);
            else if (id == kGfxCmdUploadTextureSubData2D)
                device.UploadTextureSubData2D(TextureID(a[0]), data, size, a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
            else if (id == kGfxCmdUploadTextureCube)
                device.UploadTextureCube(TextureID(a[0]), data, size, a[2], a[3], a[4], flags, a[6]);
            else
                device.UploadTexture3D(TextureID(a[0]), data, size, a[2], a[3], a[4], a[5], a[6], flags);
            EndDataBlock(ring);
            break;
        }
        case kGfxCmdUploadTexture2DArray:
        case kGfxCmdUploadTextureCubeArray:
        {
            const GfxArrayUploadRecord record = ring.ReadValueType<GfxArrayUploadRecord>(8);
            const int32_t* a = record.arguments;
            // The 2D array call has five arguments before the flags, the cube array call four.
            const uint32_t flags = uint32_t(id == kGfxCmdUploadTexture2DArray ? a[5] : a[4]);
            const bool byPointer = (flags & 1) != 0;
            const uint8_t* data = byPointer || record.dataSize != 0
                ? static_cast<const uint8_t*>(ReadDataBlock(ring, uint32_t(record.dataSize), byPointer))
                : nullptr;
            if (id == kGfxCmdUploadTexture2DArray)
                device.UploadTexture2DArray(TextureID(record.texture), data, size_t(record.dataSize), a[0], a[1], a[2], a[3], a[4],
                    flags, record.colorSpace);
            else
                device.UploadTextureCubeArray(TextureID(record.texture), data, size_t(record.dataSize), a[0], a[1], a[2], a[3],
                    flags, record.colorSpace);
            EndDataBlock(ring);
            break;
        }
        case kGfxCmdSetComputeBufferData:
        {
            const ComputeBufferID buffer = ComputeBufferID(ring.ReadValueType<uint64_t>(8));
            const uint64_t size = ring.ReadValueType<uint64_t>(8);
            const uint64_t offset = ring.ReadValueType<uint64_t>(8);
            const void* data = size != 0 ? ReadDataBlock(ring, uint32_t(size), false) : nullptr;
            device.SetComputeBufferData(buffer, data, size_t(size), size_t(uint32_t(offset)));
            EndDataBlock(ring);
            break;
        }
        case kGfxCmdGetComputeBufferData:
        {
            const ComputeBufferID buffer = ComputeBufferID(ring.ReadValueType<uint64_t>(8));
            const uint64_t size = ring.ReadValueType<uint64_t>(8);
            const uint64_t offset = ring.ReadValueType<uint64_t>(8);
            // The sender's own memory, written from this thread. It must stay valid until the
            // reply, which is sent only when the device call has returned.
            void* destination = ReadPointer<void>(ring);
            device.GetComputeBufferData(buffer, destination, size_t(size), size_t(uint32_t(offset)));
            ring.ReadReleaseData();
            m_ReplySemaphore.Signal();
            break;
        }
        case kGfxCmdSetComputeBufferCounterValue:
        {
            const ComputeBufferID buffer = ComputeBufferID(ring.ReadValueType<uint64_t>(8));
            device.SetComputeBufferCounterValue(buffer, Read<uint32_t>(ring));
            break;
        }
        case kGfxCmdCopyComputeBufferCount:
        {
            const ComputeBufferID source = ComputeBufferID(ring.ReadValueType<uint64_t>(8));
            const ComputeBufferID destination = ComputeBufferID(ring.ReadValueType<uint64_t>(8));
            device.CopyComputeBufferCount(source, destination, Read<uint32_t>(ring));
            break;
        }
        case kGfxCmdSetRandomWriteTargetTexture:
        {
            const int32_t index = Read<int32_t>(ring);
            device.SetRandomWriteTargetTexture(index, TextureID(Read<uint32_t>(ring)));
            break;
        }
        case kGfxCmdSetRandomWriteTargetBuffer:
        {
            const int32_t index = Read<int32_t>(ring);
            device.SetRandomWriteTargetBuffer(index, ComputeBufferID(Read<uint32_t>(ring)));
            break;
        }
        case kGfxCmdClearRandomWriteTargets: device.ClearRandomWriteTargets(); break;
        case kGfxCmdDestroyComputeProgram:
        {
            ClientComputeProgramCell* cell = ReadPointer<ClientComputeProgramCell>(ring);
            // The real program is null when creation gave none; the cell is freed all the same.
            if (cell->realProgram != nullptr)
                device.DestroyComputeProgram(cell->realProgram);
            // Freed here and not by the sender, because commands ahead of this one in the ring may
            // still use the cell.
            QuarnDelete(cell, kMemGfxThread);
            break;
        }
        case kGfxCmdCreateComputeProgram:
        {
            ClientComputeProgramCell* cell = ReadPointer<ClientComputeProgramCell>(ring);
            const uint64_t size = ring.ReadValueType<uint64_t>(8);
            const uint8_t* code = size != 0 ? static_cast<const uint8_t*>(ReadDataBlock(ring, uint32_t(size), false)) : nullptr;
            // The result goes into the cell without a reply, so the cell must live until this has
            // run; commands later in the ring find the program there.
            cell->realProgram = device.CreateComputeProgram(code, size_t(size));
            EndDataBlock(ring);
            break;
        }
        case kGfxCmdSetComputeProgramName:
        {
            const GfxNameRecord record = ring.ReadValueType<GfxNameRecord>(8);
            const char* name = static_cast<const char*>(ReadItem(ring, record.length));
            // The client sends the terminating zero with the name.
            device.SetComputeProgramName(RealComputeProgramOf(reinterpret_cast<ComputeProgram*>(uintptr_t(record.object))), name);
            break;
        }
        case kGfxCmdUpdateComputeConstantBuffers:
        {
            // The limit keeps the index inside the four arrays below. Senders must stay within it,
            // since entries beyond it would be left unread in the ring.
            const uint32_t count = std::min(Read<uint32_t>(ring), uint32_t(GfxDeviceClient::kMaxComputeConstantBuffers));
            const uint32_t dirtyMask = Read<uint32_t>(ring);
            ComputeBufferID buffers[GfxDeviceClient::kMaxComputeConstantBuffers] = {};
            uint32_t sizes[GfxDeviceClient::kMaxComputeConstantBuffers] = {};
            uint32_t offsets[GfxDeviceClient::kMaxComputeConstantBuffers] = {};
            int32_t bindings[GfxDeviceClient::kMaxComputeConstantBuffers] = {};
            for (uint32_t i = 0; i < count; ++i)
            {
                // The client's buffer is turned into the real one at this point, when the commands
                // ahead of it in the ring have already run.
                buffers[i] = RealComputeConstantBufferOf(ReadPointer<ClientComputeConstantBuffer>(ring));
                sizes[i] = Read<uint32_t>(ring);
                offsets[i] = Read<uint32_t>(ring);
                bindings[i] = Read<int32_t>(ring);
            }
            const uint64_t dataSize = ring.ReadValueType<uint64_t>(8);
            const uint8_t* data = dataSize != 0 ? static_cast<const uint8_t*>(ReadDataBlock(ring, uint32_t(dataSize), false)) : nullptr;
            device.UpdateComputeConstantBuffers(int(count), buffers, dirtyMask, data, sizes, offsets, bindings);
            EndDataBlock(ring);
            break;
        }
        case kGfxCmdBindComputeKernel:
        case kGfxCmdCreateComputeConstantBuffers:
        case kGfxCmdDestroyComputeConstantBuffers:
        case kGfxCmdUpdateComputeResources:
        case kGfxCmdCreateGPUFence:
        case kGfxCmdWaitOnGPUFence:
            // These commands are read and run by a separate function, which must consume their
            // whole payload just as the cases here do.
            RunComputeKernelCommand(id, ring);
            break;
        case kGfxCmdSetComputeProgram: device.SetComputeProgram(RealComputeProgramOf(ReadPointer<ComputeProgram>(ring))); break;
        case kGfxCmdDispatchComputeProgram:
        {
            ComputeProgram* program = RealComputeProgramOf(ReadPointer<ComputeProgram>(ring));
            const int32_t x = Read<int32_t>(ring);
            const int32_t y = Read<int32_t>(ring);
            const int32_t z = Read<int32_t>(ring);
            device.DispatchComputeProgram(program, x, y, z);
            break;
        }
        case kGfxCmdDispatchComputeProgramIndirect:
        {
            ComputeProgram* program = RealComputeProgramOf(ReadPointer<ComputeProgram>(ring));
            const ComputeBufferID argumentBuffer = ComputeBufferID(Read<uint32_t>(ring));
            // The last value can be read inside the call, because the other two are already in
            // locals and no second read competes with it.
            device.DispatchComputeProgramIndirect(program, argumentBuffer, Read<uint32_t>(ring));
            break;
        }
        default:
            // Each handler returns true when it took the id. One that refuses must not have read
            // any payload, because the next handler starts from the same position in the ring.
            if (RunRecordCommand(id, ring))
                break;
            if (RunGeometryCommand(id, ring))
                break;
            ReportUnknownCommand(id, ring);
            m_LastCommand = id;
            return false;
    }
    // Set after the command, so nested commands do not leave their id behind: once a display list
    // has been played, this holds the id of the play command again.
    m_LastCommand = id;
    return ends;
}
