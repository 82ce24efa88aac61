/*
 * Implements the device that callers drive in front of the real one. While m_Serializing is set,
 * calls become command ids and payloads in a queue that the worker runs; otherwise they go
 * straight to the real device on the calling thread. AcquireThreadOwnership and
 * ReleaseThreadOwnership switch between the two, and calls that need an answer submit their
 * command and then wait. The client keeps its own back-buffer records, statistics, and fence and
 * present counts, and shares one declaration cache with the other clients. A real device is
 * attached after construction, and destruction ends the worker before freeing what queued commands
 * may point at.
 */
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/internal/DeviceErrorLog.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientDynamicVertexBuffer.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/GpuProgramRequests.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/threads/ChainedCommandRingBuffer.h"
#include "Runtime/threads/Thread.h"

#include <sched.h>

#include <new>

namespace
{
// Lives while the count below is above zero: the constructor that raises the count from 0 makes
// the cache, and the destructor that brings it back to 0 frees it.
ClientVertexDeclarationCache* s_DeclarationCache = nullptr;
int32_t s_DeclarationCacheCount = 0;

// Installed on the primary client's ring, so that time the writer spends asleep there goes to the
// wait timer and not to the client's own work.
void ClientRingSleepHook(int32_t sleeping)
{
    ClientWaitTimer(sleeping != 0);
}

CommandRingBuffer* NewQueue(CommandRingBuffer::Mode mode, uint32_t size, MemoryLabel bufferLabel)
{
    // Raw memory and placement new, so the queue must go through DeleteQueue, which runs the
    // destructor and frees under the same label; a plain delete would not match.
    void* memory = MallocWithLabel(sizeof(CommandRingBuffer), 64, kMemGfxThread);
    CommandRingBuffer* queue = new (memory) CommandRingBuffer(bufferLabel);
    queue->Create(mode, size);
    return queue;
}

void DeleteQueue(CommandRingBuffer* queue)
{
    // An unthreaded client has no queue in its first context, so null is a normal argument.
    if (queue == nullptr)
        return;
    queue->~CommandRingBuffer();
    FreeWithLabel(queue, kMemGfxThread);
}
}

// ---- The shared declaration cache ----

ClientVertexDeclarationCache::~ClientVertexDeclarationCache()
{
    // Cleared here, while this class's part of the object still exists: a virtual call made from
    // the base destructor would no longer reach the overrides below.
    Clear();
}

VertexDeclaration* ClientVertexDeclarationCache::CreateDeclaration(const VertexChannelLayout& layout)
{
    void* memory = MallocWithLabel(sizeof(ClientVertexDeclaration), 16, kMemGfxThread);
    ClientVertexDeclaration* declaration = new (memory) ClientVertexDeclaration();
    declaration->layout = layout;
    // The back end's declaration is looked up later, at a draw, so making a client declaration
    // needs neither the real device nor its thread.
    declaration->realDeclaration = nullptr;
    return declaration;
}

void ClientVertexDeclarationCache::DestroyDeclaration(VertexDeclaration* declaration)
{
    // Frees the client's record only; the real declaration it may point at stays with the real
    // device.
    ClientVertexDeclaration* record = static_cast<ClientVertexDeclaration*>(declaration);
    record->~ClientVertexDeclaration();
    FreeWithLabel(record, kMemGfxThread);
}

ClientVertexDeclarationCache* GetClientVertexDeclarationCache()
{
    return s_DeclarationCache;
}

int32_t GetClientVertexDeclarationCacheCount()
{
    return __atomic_load_n(&s_DeclarationCacheCount, __ATOMIC_ACQUIRE);
}

// ---- Construction and destruction ----

GfxDeviceClient::GfxDeviceClient(MemoryLabel label, uint32_t flags, uint32_t bufferSize) : GfxDevice(label)
{
    // Both start equal, but ownership changes flip m_Serializing alone. m_Threaded says that a
    // worker stream exists, m_Serializing that calls are recorded into it at this moment.
    m_Threaded = m_Serializing = GetGfxThreadingMode() != kGfxThreadingClientOnly;
    m_PreparesShaderValues = true;
    m_Secondary = (flags & kClientSecondary) != 0;
    m_Context.cubeFace = -1;
    m_Context.mipLevel = 0;
    m_Context.depthSlice = 0;
    m_Context.builtins.changed = true;
    // Comes before the worker is made, because the worker is constructed with the current queue.
    CreateQueues(bufferSize);
    if (!m_Secondary && m_Contexts[0].queue != nullptr)
        m_Contexts[0].queue->SetWriterSleepHook(&ClientRingSleepHook);
    m_Context.worldViewDirty = false;
    // A secondary client makes no worker of its own; ExecuteAsync hands the primary's worker to
    // AcquireClientDevice instead.
    if (!m_Secondary)
        m_Worker = QUARN_NEW(GfxDeviceWorker, kMemGfxDevice)(m_CurrentQueue);
    m_StateCaches = QUARN_NEW(ClientStateCaches, kMemGfxThread)();

    // The back-buffer records exist before any real device does. They stay blank until
    // SetBackBufferRealSurfaces links them, and their addresses do not change afterwards, so
    // commands and callers can hold them.
    ClientRenderSurface* color = new ClientRenderSurface;
    InitBlankClientRenderSurface(*color, true);
    color->backBuffer = true;
    ClientRenderSurface* depth = new ClientRenderSurface;
    InitBlankClientRenderSurface(*depth, false);
    depth->backBuffer = true;
    m_BackBufferColor = color;
    m_BackBufferDepth = depth;

    // The add returns the old count, so only the client that finds 0 makes the cache.
    if (__atomic_fetch_add(&s_DeclarationCacheCount, 1, __ATOMIC_ACQ_REL) == 0)
        s_DeclarationCache = new (MallocWithLabel(sizeof(ClientVertexDeclarationCache), 16, kMemGfxDevice)) ClientVertexDeclarationCache();
}

void GfxDeviceClient::CreateQueues(uint32_t bufferSize)
{
    // The first context's queue depends on the kind of client: a secondary gets a chain of blocks,
    // a primary a threaded ring of bufferSize bytes, and an unthreaded client none, which leaves
    // m_CurrentQueue null.
    if (m_Threaded)
    {
        if (m_Secondary)
        {
            void* memory = MallocWithLabel(sizeof(ChainedCommandRingBuffer), 64, kMemGfxThread);
            ChainedCommandRingBuffer* chained = new (memory) ChainedCommandRingBuffer();
            chained->Initialize(kClientStreamBlockSize, &AllocateClientStreamBlock, &FreeClientStreamBlock);
            m_Contexts[0].queue = chained;
        }
        else
        {
            m_Contexts[0].queue = NewQueue(CommandRingBuffer::kModeThreaded, bufferSize, GetMemoryLabel());
        }
    }
    // Made in every mode, also for an unthreaded client; it starts at size 0 and grows as it is
    // written.
    m_Contexts[1].queue = NewQueue(CommandRingBuffer::kModeGrowable, 0, GetMemoryLabel());
    m_CurrentContext = &m_Contexts[0];
    m_CurrentQueue = m_Contexts[0].queue;
}

GfxDeviceClient::~GfxDeviceClient()
{
    // Every client commits the declarations made since the last commit, whichever
    // client made them.
    if (s_DeclarationCache != nullptr)
        s_DeclarationCache->CommitPending();
    // These clean-ups may still record commands, so they run before Quit closes the stream. The
    // adopted default buffers are dropped before the shared clean-up, which then finds their slots
    // null and cannot delete buffers that belong to the real device.
    CleanupGeometryJobs();
    DestroyDynamicVertexBuffer();
    DropAdoptedDefaultVertexBuffers();
    CleanupSharedResources();
    if (m_Threaded && !m_Secondary && m_RealDevice != nullptr && m_CurrentQueue != nullptr)
    {
        PutCommand(kGfxCmdQuit);
        SubmitCommands();
        // Waits only for a worker that was started, since no other could answer.
        if (m_Worker != nullptr && m_Worker->IsStarted())
            m_Worker->WaitForReply();
    }
    // The worker thread still leaves the ring after its answer to Quit: it is joined
    // (and the real device destroyed) before the queues go.
    if (!m_Secondary && m_Worker != nullptr)
    {
        m_Worker->~GfxDeviceWorker();
        FreeWithLabel(m_Worker, kMemGfxDevice);
    }
    m_Worker = nullptr;
    // The draws still in the ring read the shared client declarations: the last client
    // lets them go only once its worker has run the ring out (its answer to Quit) and
    // has been joined.
    if (__atomic_sub_fetch(&s_DeclarationCacheCount, 1, __ATOMIC_ACQ_REL) == 0 && s_DeclarationCache != nullptr)
    {
        // The subtraction returns the new count, so 0 means that this was the last client.
        s_DeclarationCache->~ClientVertexDeclarationCache();
        FreeWithLabel(s_DeclarationCache, kMemGfxDevice);
        s_DeclarationCache = nullptr;
    }
    // Freed after the join, because the worker fills the realState of these records when it runs
    // the creating commands.
    QuarnDelete(m_StateCaches, kMemGfxThread);
    m_StateCaches = nullptr;
    for (ClientRecordingContext& context : m_Contexts)
    {
        // The mode tells which type was allocated. A chained queue has to be destroyed and freed
        // as ChainedCommandRingBuffer, the type CreateQueues constructed.
        if (context.queue != nullptr && context.queue->GetMode() == CommandRingBuffer::kModeChained)
        {
            ChainedCommandRingBuffer* chained = static_cast<ChainedCommandRingBuffer*>(context.queue);
            chained->~ChainedCommandRingBuffer();
            FreeWithLabel(chained, kMemGfxThread);
        }
        else
        {
            DeleteQueue(context.queue);
        }
        context.queue = nullptr;
    }
    m_CurrentQueue = nullptr;
    delete static_cast<ClientRenderSurface*>(m_BackBufferColor);
    delete static_cast<ClientRenderSurface*>(m_BackBufferDepth);
    m_BackBufferColor = nullptr;
    m_BackBufferDepth = nullptr;
}

void GfxDeviceClient::SetBackBufferRealSurfaces()
{
    // Only the real surface behind each record changes; the records stay where they are. Without a
    // real device both are given null. Needed after each step that may replace the real device's
    // back buffer.
    AdoptRealBackBuffer(*static_cast<ClientRenderSurface*>(m_BackBufferColor),
        m_RealDevice != nullptr ? m_RealDevice->GetBackBufferColorSurface() : nullptr);
    AdoptRealBackBuffer(*static_cast<ClientRenderSurface*>(m_BackBufferDepth),
        m_RealDevice != nullptr ? m_RealDevice->GetBackBufferDepthSurface() : nullptr);
}

void GfxDeviceClient::AttachRealDevice(GfxDevice* device)
{
    // The device must not be null here; AttachRealDeviceOrNull takes the other case. The copied
    // values let the client answer without asking the real device, and the state cache key is read
    // again at each BeginFrame.
    m_RealDevice = device;
    m_Renderer = device->GetRenderer();
    m_MaxBufferedFrames = device->GetMaxBufferedFrames();
    m_StateCacheKey = device->GetStateCacheKey();
    SetBackBufferRealSurfaces();
    if (GetGraphicsCaps().zeroStrideDefaultVertexStreams)
        AdoptRealDefaultVertexBuffers();
}

void GfxDeviceClient::AdoptRealDefaultVertexBuffers()
{
    // Frees the wrappers of an earlier attach first, so what the loop still finds in the slots was
    // made by the client itself and can go through DeleteBuffer.
    DropAdoptedDefaultVertexBuffers();
    for (int type = 0; type < 2; ++type)
    {
        GfxBuffer*& stored = m_DefaultVertexBuffers[type];
        // Buffers the client made itself before (streams that grew) go the usual way.
        if (stored != nullptr)
            DeleteBuffer(stored);
        stored = nullptr;
        GfxBuffer* real = m_RealDevice->GetDefaultVertexBuffer(type, 1);
        if (real == nullptr)
            continue;
        // The record takes the real buffer's description and points at it without owning it, so
        // RealBufferOf works on it as on a buffer the client created.
        ClientGfxBuffer* record = QUARN_NEW(ClientGfxBuffer, kMemGfxThread)(real->GetDesc());
        record->realBuffer = real;
        stored = record;
    }
    m_AdoptsDefaultVertexBuffers = true;
}

void GfxDeviceClient::DropAdoptedDefaultVertexBuffers()
{
    // The flag separates wrappers from buffers the client made. Without it, client-made buffers
    // would be freed here as bare records and their real buffers would never be deleted.
    if (!m_AdoptsDefaultVertexBuffers)
        return;
    for (GfxBuffer*& stored : m_DefaultVertexBuffers)
    {
        // Frees the wrapper alone; the real buffer behind it remains the real device's.
        if (stored != nullptr)
            QuarnDelete(stored, kMemGfxThread);
        stored = nullptr;
    }
    m_AdoptsDefaultVertexBuffers = false;
}

void GfxDeviceClient::ReleaseSharedResourcesThrough(GfxDeviceClient& primary)
{
    // The releases are recorded through m_CurrentQueue, so pointing it at the primary's queue for
    // a moment sends this client's releases down the primary's stream. The own queue is put back
    // before returning.
    CommandRingBuffer* const own = m_CurrentQueue;
    if (&primary != this && primary.m_CurrentQueue != nullptr)
        m_CurrentQueue = primary.m_CurrentQueue;
    DropAdoptedDefaultVertexBuffers();
    CleanupSharedResources();
    m_CurrentQueue = own;
}

void GfxDeviceClient::AttachRealDeviceOrNull(GfxDevice* device)
{
    if (device != nullptr)
    {
        AttachRealDevice(device);
        return;
    }
    // Values a client can run on without a back end: the null renderer, one buffered frame and a
    // zero state key.
    m_RealDevice = nullptr;
    m_Renderer = kGfxRendererNull;
    m_MaxBufferedFrames = 1;
    m_StateCacheKey = 0;
}

// ---- Recording helpers ----

void GfxDeviceClient::RecordFlagCommand(GfxCommand command, bool value)
{
    PutCommand(command);
    PutFlag(value);
}

void GfxDeviceClient::RecordMatrix(GfxCommand command, const Matrix4x4f& matrix)
{
    PutCommand(command);
    // Placed on the 4-byte grid. The worker must read it with the same alignment, or it would lose
    // its place for the commands that follow.
    Put(matrix, 4);
}

// ---- Frames, presents, fences, ownership ----

int GfxDeviceClient::GetPresentStage() const
{
    // A threaded client answers by itself, so the call never touches a real device that the worker
    // may be using.
    if (m_Threaded)
        return 1;
    return m_RealDevice != nullptr ? m_RealDevice->GetPresentStage() : 0;
}

bool GfxDeviceClient::PresentsAtEndOfFrame() const
{
    return m_RealDevice != nullptr && m_RealDevice->PresentsAtEndOfFrame();
}

void GfxDeviceClient::BeginFrame()
{
    m_Context.insideFrame = true;
    m_Context.stateChanged = true;
    if (m_Serializing)
    {
        // The frame waits until the worker has made the previous present, unless the XR
        // device paces the frames itself; the present stays pending until a frame waits.
        if (m_PresentPending && !VRDevicePacesPresentation())
        {
            // Clearing the flag lets the next present ask for a signal again, which keeps one
            // signal for each wait.
            m_Worker->WaitForPresentSignal(GfxDeviceWorker::kPresentSignal);
            m_PresentPending = false;
        }
        PutCommand(kGfxCmdBeginFrame);
    }
    else
    {
        m_RealDevice->BeginFrame();
    }
    // Read again every frame, so a key that changed in the real device reaches the client with the
    // next BeginFrame.
    if (m_RealDevice != nullptr)
        m_StateCacheKey = m_RealDevice->GetStateCacheKey();
}

void GfxDeviceClient::EndFrame()
{
    // A second EndFrame, or one without a BeginFrame, does nothing and records nothing.
    if (!m_Context.insideFrame)
        return;
    m_Context.insideFrame = false;
    m_Context.stateChanged = true;
    if (m_Serializing)
        PutCommand(kGfxCmdEndFrame);
    else
        m_RealDevice->EndFrame();
    // In the two job modes the frame's end does not commit declarations; there it is left to
    // CommitVertexDeclarations or to a client's destruction.
    const GfxThreadingMode mode = GetGfxThreadingMode();
    if (mode != kGfxThreadingLegacyJobs && mode != kGfxThreadingNativeJobs)
        CommitVertexDeclarations();
}

void GfxDeviceClient::PresentFrame()
{
    // The value -1 stands for no blit pass and selects the plain present.
    PresentFrameWithBlitPass(-1);
}

void GfxDeviceClient::PresentFrameWithBlitPass(int32_t blitPass)
{
    // After a present the old back-buffer contents no longer count, on either path.
    static_cast<ClientRenderSurface*>(m_BackBufferColor)->contentState = 0;
    static_cast<ClientRenderSurface*>(m_BackBufferDepth)->contentState = 0;
    if (!m_Serializing)
    {
        if (blitPass == -1)
            m_RealDevice->PresentFrame();
        else
            m_RealDevice->PresentFrameWithBlitPass(blitPass);
        return;
    }
    struct PresentRecord
    {
        uint32_t signal;
        int32_t blitValue;
        uint32_t presentCount;
    };
    static_assert(sizeof(PresentRecord) == 12, "the present record is 12 bytes");
    ++m_PresentCount;
    // Only the first present since the last wait asks the worker for a signal. With two presents
    // and no wait between them, the first carries 1 and the second 0; the next BeginFrame that
    // waits consumes the one signal.
    const bool signal = !m_PresentPending;
    m_PresentPending = true;
    PutCommand(kGfxCmdPresent);
    Put(PresentRecord{signal ? 1u : 0u, blitPass, uint32_t(m_PresentCount)}, 4);
    SubmitCommands();
}

void GfxDeviceClient::AdvanceDynamicVertexBufferFrame(uint32_t frame)
{
    if (m_Threaded)
    {
        // Goes to the worker's own queue even while a display list is recorded, since replaying
        // the list would advance the frame again.
        OnWorkerQueue([&] {
            PutCommand(kGfxCmdAdvanceDynamicVertexBufferFrame);
            Put<uint32_t>(frame);
            SubmitCommands();
        });
    }
    else if (m_RealDevice != nullptr)
    {
        m_RealDevice->AdvanceDynamicVertexBufferFrame(frame);
    }
}

bool GfxDeviceClient::IsValidState()
{
    // A missing real device counts as valid, so HandleInvalidState returns before it needs one.
    return m_RealDevice == nullptr || m_RealDevice->IsValidState();
}

bool GfxDeviceClient::HandleInvalidState()
{
    if (IsValidState())
        return true;
    EndGeometryJobFrame();
    bool result;
    if (IsInsideFrame())
    {
        // The open frame is ended first, so its end is in the stream before ownership is taken;
        // the worker then runs it before it gives up the device.
        EndFrame();
        AcquireThreadOwnership();
        result = m_RealDevice->HandleInvalidState();
        // Recovery may have replaced the back-buffer surfaces, so the records are linked again
        // while this thread still owns the device.
        SetBackBufferRealSurfaces();
        ReleaseThreadOwnership();
        // The frame is opened again only when recovery succeeded; after a false answer the caller
        // is outside a frame.
        if (result)
            BeginFrame();
    }
    else
    {
        AcquireThreadOwnership();
        result = m_RealDevice->HandleInvalidState();
        SetBackBufferRealSurfaces();
        ReleaseThreadOwnership();
    }
    return result;
}

void GfxDeviceClient::IssuePluginEvent(int32_t eventID)
{
    if (!m_Serializing)
    {
        m_RealDevice->IssuePluginEvent(eventID);
        return;
    }
    PutCommand(kGfxCmdIssuePluginEvent);
    Put<int32_t>(eventID);
    SubmitCommands();
}

void GfxDeviceClient::IssuePluginEventAndData(GfxPluginRenderCallbackWithData callback, int32_t eventID, void* data)
{
    if (!m_Serializing)
    {
        m_RealDevice->IssuePluginEventAndData(callback, eventID, data);
        return;
    }
    PutCommand(kGfxCmdIssuePluginEventAndData);
    PutPointer(reinterpret_cast<const void*>(callback));
    Put<int32_t>(eventID);
    // No length: the pointer itself travels, and the data must outlive the command.
    Put<uint64_t>(0, 8);
    PutPointer(data);
    SubmitCommands();
}

void GfxDeviceClient::IssuePluginEventWithCallback(GfxPluginRenderCallback callback, int32_t eventID)
{
    if (!m_Serializing)
    {
        m_RealDevice->IssuePluginEventWithCallback(callback, eventID);
        return;
    }
    PutCommand(kGfxCmdIssuePluginEventWithCallback);
    PutPointer(reinterpret_cast<const void*>(callback));
    Put<int32_t>(eventID);
    SubmitCommands();
}

void GfxDeviceClient::Flush()
{
    if (m_Serializing)
    {
        // Submits without waiting, unlike FinishRendering, which returns only after the worker has
        // answered.
        PutCommand(kGfxCmdFlush);
        SubmitCommands();
    }
    else
    {
        m_RealDevice->Flush();
    }
}

void GfxDeviceClient::FinishRendering()
{
    MarkNotReplayable();
    if (!RecordsWaitedCommands())
    {
        m_RealDevice->FinishRendering();
        return;
    }
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdFinishRendering);
        SubmitCommands();
    });
    m_Worker->WaitForReply();
}

uint32_t GfxDeviceClient::InsertCPUFence()
{
    if (!m_Threaded)
        return 0;
    // A fence counts the worker's progress: it never goes into a display list, whose
    // plays would pass it again.
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdInsertCPUFence);
        SubmitCommands();
    });
    // The command carries no number; the fence value is this running count. It steps from -1 to 1,
    // leaving out 0, which is the answer of an unthreaded client.
    m_LastCPUFence = m_LastCPUFence == -1 ? 1 : m_LastCPUFence + 1;
    return uint32_t(m_LastCPUFence);
}

uint32_t GfxDeviceClient::GetNextCPUFence()
{
    if (!m_Threaded)
        return 0;
    // Foretells what the next InsertCPUFence will return, by the same step over 0, without
    // recording anything.
    return uint32_t(m_LastCPUFence == -1 ? 1 : m_LastCPUFence + 1);
}

void GfxDeviceClient::WaitOnCPUFence(uint32_t fence)
{
    if (!m_Threaded)
        return;
    // The signed difference keeps the order right when the count wraps. With the last fence at 5,
    // fence 7 gives 2 and is refused, while 3 gives -2 and is waited for. With the last at 1,
    // fence 0xFFFFFFFF also gives -2 and counts as older.
    if (int32_t(fence - uint32_t(m_LastCPUFence)) > 0)
    {
        LogDeviceError("CPU fence is invalid or very old!");
        return;
    }
    m_Worker->WaitForCPUFence(fence);
}

// The fence travels by reference: the command holds one more reference, which the
// worker drops once the real device has used the fence. A display list would drop it
// at every play: a recording that holds one plays once.
void GfxDeviceClient::RecordGPUFence(GfxCommand command, GPUFence* fence, int stage)
{
    MarkNotReplayable();
    // The reference is taken before the command is written, so the worker cannot reach the fence
    // before the command's own reference exists.
    if (fence != nullptr)
        fence->Retain();
    PutCommand(command);
    PutPointer(fence);
    Put(uint32_t(stage));
}

void GfxDeviceClient::CreateGPUFence(GPUFence* fence, int stage)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->CreateGPUFence(fence, stage);
        return;
    }
    RecordGPUFence(kGfxCmdCreateGPUFence, fence, stage);
    // Creation is submitted at once; the wait in WaitOnGPUFence is only recorded and travels with
    // the next submit.
    SubmitCommands();
}

void GfxDeviceClient::WaitOnGPUFence(GPUFence* fence, int stage)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->WaitOnGPUFence(fence, stage);
        return;
    }
    RecordGPUFence(kGfxCmdWaitOnGPUFence, fence, stage);
}

void GfxDeviceClient::AcquireThreadOwnership()
{
    if (!m_Threaded)
        return;
    // Brackets may nest. For two acquires and two releases, only the first acquire and the last
    // release talk to the worker.
    if (++m_OwnershipCount > 1)
        return;
    MarkNotReplayable();
    OnWorkerQueue([&] {
        // The commands are named from the worker's side: the client acquires by telling the worker
        // to release, and the other way round in ReleaseThreadOwnership.
        PutCommand(kGfxCmdReleaseThreadOwnership);
        SubmitCommands();
    });
    // The reply shows that the worker has let go; only then may this thread take the real device.
    // A secondary client does not wait here.
    if (!m_Secondary && m_Worker != nullptr && m_Worker->IsStarted())
        m_Worker->WaitForReply();
    if (m_RealDevice != nullptr)
        m_RealDevice->AcquireThreadOwnership();
    SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
    // From here on calls take the forward path and run on the real device in this thread.
    m_Serializing = false;
}

void GfxDeviceClient::ReleaseThreadOwnership()
{
    if (!m_Threaded)
        return;
    if (--m_OwnershipCount > 0)
        return;
    // The reverse order of the acquire: this thread lets go of the real device before the worker
    // is told to take it, so the two never hold it together.
    if (m_RealDevice != nullptr)
        m_RealDevice->ReleaseThreadOwnership();
    m_Serializing = true;
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdAcquireThreadOwnership);
        SubmitCommands();
    });
    if (!m_Secondary && m_Worker != nullptr && m_Worker->IsStarted())
        m_Worker->WaitForReply();
}

void GfxDeviceClient::SetActiveContext(GraphicsContextHandle* context)
{
    ClientRenderSurface* color = static_cast<ClientRenderSurface*>(m_BackBufferColor);
    ClientRenderSurface* depth = static_cast<ClientRenderSurface*>(m_BackBufferDepth);
    MarkNotReplayable();
    if (!RecordsWaitedCommands())
    {
        m_RealDevice->SetActiveContext(context);
        SetBackBufferRealSurfaces();
        return;
    }
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdSetActiveContext);
        Put<uint64_t>(uint64_t(reinterpret_cast<uintptr_t>(context)), 8);
        // The client's records travel with the command, so the worker has them at hand when the
        // context changes. The wait below keeps the caller from reading them too early.
        PutPointer(color);
        PutPointer(depth);
        SubmitCommands();
    });
    m_Worker->WaitForReply();
}

intptr_t GfxDeviceClient::SetActiveDisplay(int displayIndex)
{
    if (!m_Serializing)
    {
        // As the worker does: the records change only with another display's surfaces.
        if (SetBackEndActiveDisplay(*m_RealDevice, displayIndex))
            SetBackBufferRealSurfaces();
        return 1;
    }
    PutCommand(kGfxCmdSetActiveDisplay);
    Put<int32_t>(displayIndex);
    PutPointer(static_cast<ClientRenderSurface*>(m_BackBufferColor));
    PutPointer(static_cast<ClientRenderSurface*>(m_BackBufferDepth));
    SubmitCommands();
    // Both paths answer 1. Here the command may not have run yet, so the answer says nothing about
    // the switch itself.
    return 1;
}

GpuProgram* GfxDeviceClient::CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args)
{
    // A thread that owns the real device creates directly. Queuing and waiting there could block
    // on work that only this thread can do.
    if (!m_Threaded || IsRealGfxDeviceThreadOwner())
        return m_RealDevice != nullptr ? m_RealDevice->CreateGpuProgram(programType, source, args) : nullptr;
    GpuProgram* result = nullptr;
    // The request holds the addresses of args and of the local result, so this call must not
    // return before the request is done.
    GpuProgramCreateRequest* request =
        QueueGpuProgramCreateRequest(m_Worker->GetProgramRequests(), programType, source, &args, &result);
    // Written to the first context's queue and not to the current one: a command in a display list
    // under recording would not run, and the wait below would not end.
    CommandRingBuffer* queue = m_Contexts[0].queue;
    queue->WriteValueType<int32_t>(kGfxCmdProcessGpuProgramRequests);
    queue->WriteSubmitData();
    const GfxThreadingMode mode = GetGfxThreadingMode();
    // In the job modes the worker is also asked directly to process requests, besides the command
    // in the stream.
    if (mode == kGfxThreadingLegacyJobs || mode == kGfxThreadingNativeJobs)
        m_Worker->RequestGpuProgramProcessing();
    request->done.Wait();
    FreeGpuProgramCreateRequest(request);
    return result;
}

VertexDeclaration* GfxDeviceClient::GetVertexDeclaration(const VertexChannelLayout& layout)
{
    return s_DeclarationCache->GetVertexDeclaration(layout);
}

void GfxDeviceClient::CommitVertexDeclarations()
{
    // The cache exists only while a client does, so a call with none is harmless.
    if (s_DeclarationCache != nullptr)
        s_DeclarationCache->CommitPending();
}

// ---- Statistics ----

void GfxDeviceClient::ResetFrameStats()
{
    m_Stats.ResetClientCounters();
    m_Stats.mainThreadTime = 0.0f;
    if (m_Serializing)
        PutCommand(kGfxCmdResetFrameStats);
    else
        m_RealDevice->ResetFrameStats();
}

void GfxDeviceClient::BeginFrameStats()
{
    static_cast<ClientRenderSurface*>(m_BackBufferColor)->contentState = 0;
    static_cast<ClientRenderSurface*>(m_BackBufferDepth)->contentState = 0;
    m_Stats.BeginTiming();
    if (m_Serializing)
    {
        // Starts the count of waiting time for this frame; EndFrameStats takes the sum off the
        // main-thread time.
        GetClientWaitTimer().accumulated = 0;
        PutCommand(kGfxCmdBeginFrameStats);
    }
    else
    {
        m_RealDevice->BeginFrameStats();
    }
}

void GfxDeviceClient::EndFrameStats()
{
    m_Stats.EndTiming();
    if (m_Serializing)
    {
        // Turns the accumulated wait into the unit of mainThreadTime: 2500 becomes 2500 * 1000 *
        // 1e-9 = 0.0025, so a time of 0.0160 is reported as 0.0135.
        const double waited = double(GetClientWaitTimer().accumulated * 1000) * 1e-9;
        m_Stats.mainThreadTime = float(double(m_Stats.mainThreadTime) - waited);
        PutCommand(kGfxCmdEndFrameStats);
    }
    else
    {
        m_RealDevice->EndFrameStats();
    }
}

void GfxDeviceClient::SaveDrawStats()
{
    // Saves only the client's part. The real device saves its own when it reaches the command, so
    // both halves are taken at the same place in the stream.
    GfxDeviceStats::CopyClientPart(m_SavedStats, m_Stats);
    if (m_Serializing)
        PutCommand(kGfxCmdSaveDrawStats);
    else
        m_RealDevice->SaveDrawStats();
}

void GfxDeviceClient::RestoreDrawStats()
{
    GfxDeviceStats::CopyClientPart(m_Stats, m_SavedStats);
    if (m_Serializing)
        PutCommand(kGfxCmdRestoreDrawStats);
    else
        m_RealDevice->RestoreDrawStats();
}

void GfxDeviceClient::SynchronizeStats()
{
    if (m_Threaded)
    {
        // Copied before the command is recorded and without waiting, so these figures cannot yet
        // include what that command will bring.
        m_Worker->CopyFrameStats(m_Stats);
        PutCommand(kGfxCmdSynchronizeStats);
    }
    else if (m_RealDevice != nullptr)
    {
        GfxDeviceStats::CopyDrawPart(m_Stats, m_RealDevice->GetFrameStats());
    }
}

void GfxDeviceClient::CountSetPassCall()
{
    if (m_Serializing)
        PutCommand(kGfxCmdCountSetPassCall);
    else if (m_RealDevice != nullptr)
        m_RealDevice->CountSetPassCall();
}

// ---- Always forwarded ----

int GfxDeviceClient::GetDefaultRenderTextureFormat() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetDefaultRenderTextureFormat() : 0;
}

int GfxDeviceClient::GetDefaultHDRRenderTextureFormat() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetDefaultHDRRenderTextureFormat() : 2;
}

bool GfxDeviceClient::IsRenderTargetSizeSupported(int width, int height) const
{
    return m_RealDevice != nullptr && m_RealDevice->IsRenderTargetSizeSupported(width, height);
}

bool GfxDeviceClient::ReservedTrueQuery()
{
    return m_RealDevice == nullptr || m_RealDevice->ReservedTrueQuery();
}

DynamicVertexBuffer* GfxDeviceClient::CreateDynamicVertexBuffer()
{
    // RunAsyncJob casts a client's buffer to this type, so another type here would need a change
    // there too.
    return QUARN_NEW(ClientDynamicVertexBuffer, kMemGfxDevice)(*this);
}

bool GfxDeviceClient::StepsFrameInRender() const
{
    const GfxThreadingMode mode = GetGfxThreadingMode();
    // The same two job modes in which EndFrame leaves the declarations uncommitted.
    return mode != kGfxThreadingLegacyJobs && mode != kGfxThreadingNativeJobs;
}

void GfxDeviceClient::SetExecutionQueue(int queue)
{
    if (m_Serializing)
    {
        PutCommand(kGfxCmdSetExecutionQueue);
        Put<uint32_t>(uint32_t(queue));
    }
    else if (m_RealDevice != nullptr)
    {
        m_RealDevice->SetExecutionQueue(queue);
    }
}

size_t GfxDeviceClient::GetRenderSurfaceRecordSize(bool) const
{
    // Memory for a surface must hold the client's record, whatever size the real device's own
    // surfaces have.
    return sizeof(ClientRenderSurface);
}

// ---- Graphics jobs on pooled secondary clients ----

void GfxDeviceClient::WaitForJobRecordingEnd() const
{
    // Yields until the recording flag is clear, so the client is not reused while a job thread is
    // still inside it.
    while (__atomic_load_n(&m_JobRecording, __ATOMIC_ACQUIRE) != 0)
        sched_yield();
}

namespace
{
// One per job: ExecuteAsync allocates and fills it, and RunAsyncJob frees it at its end.
struct AsyncJobRecord
{
    GfxAsyncCommandFunction function;
    void* context;
    void* userData;
    GfxDeviceClient* client;
};

void RunAsyncJob(void* userData)
{
    AsyncJobRecord* record = static_cast<AsyncJobRecord*>(userData);
    GfxDevice* previous = GetGfxDevice();
    GfxDeviceClient* client = record->client;
    // Calls the job makes through the thread's current device now record into its secondary
    // client; the previous device is put back at the end.
    SetGfxDeviceForThread(client);
    // A pooled client's dynamic geometry is staged on the thread of the job filling it
    // now, whichever job thread the client served before.
    static_cast<ClientDynamicVertexBuffer*>(client->GetDynamicVertexBuffer())->SetOwnerThread(Thread::GetCurrentThreadID());
    client->BeginJobRecording();
    CommandRingBuffer* queue = client->GetCurrentQueue();
    // The secondary's stream states the global render state itself, before the job's first
    // command.
    client->ResendGlobalRenderState();
    record->function(record->context, record->userData);
    // The stream's last command, naming the client to release. The worker may reach it before this
    // thread has left the client, which is the span WaitForJobRecordingEnd covers.
    queue->WriteValueType<int32_t>(kGfxCmdReleaseClientDevice);
    queue->WriteValueType<uint64_t>(uint64_t(reinterpret_cast<uintptr_t>(client)), 8);
    queue->WriteSubmitData();
    client->EndJobRecording();
    SetGfxDeviceForThread(previous);
    FreeWithLabel(record, kMemTempJobAlloc);
}
}

// The records and the user data are the caller's own types, untyped here as on every
// device: each caller takes the references its jobs hold before the call (its job
// function drops them, or it syncs the pending jobs before freeing), and its job
// function ends its own work. The job's device is the thread's current device, the
// secondary client, for as long as the job runs.
void GfxDeviceClient::ExecuteAsync(int count, GfxAsyncCommandFunction function, void** records, void* userData, const JobWaitHandle& fence)
{
    const GfxThreadingMode mode = GetGfxThreadingMode();
    // Without recording, or outside the job modes, the base class handles the call and no
    // secondary client is taken.
    if (!m_Serializing || (mode != kGfxThreadingLegacyJobs && mode != kGfxThreadingNativeJobs))
    {
        GfxDevice::ExecuteAsync(count, function, records, userData, fence);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        AsyncJobRecord* record = static_cast<AsyncJobRecord*>(MallocWithLabel(sizeof(AsyncJobRecord), 16, kMemTempJobAlloc));
        GfxDeviceClient* secondary = AcquireClientDevice(GetClientDevicePool(), m_Worker);
        // Copied now, before the job is registered, so later changes on this client do not leak
        // into the job.
        secondary->CopyContextDataFrom(*this);
        *record = AsyncJobRecord{function, records[i], userData, secondary};
        // Marks where the secondary's queue belongs in this stream. The order is that of the loop,
        // whichever job finishes recording first.
        PutCommand(kGfxCmdExecuteAsync);
        PutPointer(secondary->GetCurrentQueue());
        RegisterPendingJob(&RunAsyncJob, record, fence);
    }
    // The secondary streams set state of their own on the real device, so this client's state is
    // sent again for the commands that follow.
    ResendGlobalRenderState();
    SubmitCommands();
}

// The pool hooks have no command and every back end leaves them empty: the real
// device hears of them only while it is the calling thread's (nobody takes it from
// the worker for a hint).
void GfxDeviceClient::ColorSurfacePoolHook(RenderSurfaceBase* surface, bool flag)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->ColorSurfacePoolHook(RealSurfaceOf(surface), flag);
}

void GfxDeviceClient::DepthSurfacePoolHook(RenderSurfaceBase* surface, bool flag)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->DepthSurfacePoolHook(RealSurfaceOf(surface), flag);
}

void GfxDeviceClient::ColorSurfaceReuseHook(RenderSurfaceBase* surface, int first, int second, uint8_t third, float fourth)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->ColorSurfaceReuseHook(RealSurfaceOf(surface), first, second, third, fourth);
}

void GfxDeviceClient::DepthSurfaceReuseHook(RenderSurfaceBase* surface, int selector, int first, int second, uint8_t third, float fourth)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->DepthSurfaceReuseHook(RealSurfaceOf(surface), selector, first, second, third, fourth);
}

void GfxDeviceClient::BeforeDrawCall()
{
    // Content states are tracked only while frame statistics are being timed; otherwise a draw
    // leaves them alone.
    if (!m_Stats.timing)
        return;
    for (RenderSurfaceBase* surface : m_ActiveColor)
        if (surface != nullptr)
            static_cast<ClientRenderSurface*>(surface)->contentState = 2;
    if (m_ActiveDepth != nullptr)
        static_cast<ClientRenderSurface*>(m_ActiveDepth)->contentState = 2;
}

void GfxDeviceClient::IgnoreActiveTargetsContents()
{
    // Sets the state back to 0, the value a present also leaves, where a timed draw sets 2. Empty
    // colour slots are skipped.
    for (RenderSurfaceBase* surface : m_ActiveColor)
        if (surface != nullptr)
            static_cast<ClientRenderSurface*>(surface)->contentState = 0;
    if (m_ActiveDepth != nullptr)
        static_cast<ClientRenderSurface*>(m_ActiveDepth)->contentState = 0;
}

// The back ends keep nothing for these hints, so they stay on the client: the active
// surfaces' content states start over, as for IgnoreActiveTargetsContents.
void GfxDeviceClient::ResetActiveRenderSurfaceState()
{
    IgnoreActiveTargetsContents();
}

void GfxDeviceClient::SetActiveDepthSurfaceHint(RenderSurfaceBase*)
{
    // Which surface is meant does not matter: the states of all active targets start over.
    IgnoreActiveTargetsContents();
}

void GfxDeviceClient::IgnoreSurfaceContents(RenderSurfaceBase* surface)
{
    if (surface != nullptr)
        static_cast<ClientRenderSurface*>(surface)->contentState = 0;
}

void GfxDeviceClient::CopyContextDataFrom(const GfxDevice& other)
{
    // Copying from itself would otherwise clear this client's own active targets below.
    if (&other == this)
        return;
    GfxDevice::CopyContextDataFrom(other);
    // The active targets are not taken over: the copy starts with none, so its draws do not mark
    // the other client's surfaces.
    m_ActiveTargetCount = 0;
    for (RenderSurfaceBase*& surface : m_ActiveColor)
        surface = nullptr;
    m_ActiveDepth = nullptr;
    // The other device need not be a client; if it is not, this client keeps its own sRGB write
    // setting.
    if (const GfxDeviceClient* client = dynamic_cast<const GfxDeviceClient*>(&other))
        m_SRGBWrite = client->m_SRGBWrite;
}
