/*
 * Carries streamed textures from disk to the device in stages, so that the code queueing them need
 * not wait. Requests enter a pending queue; AsyncResourceUpload, called repeatedly with a time
 * budget, moves finished reads and their jobs to a ready queue, uploads from it, then issues new
 * reads into the freed space. Read commands form a circular array drained from the oldest, and
 * their bytes lie in a ring buffer, so a slow read holds back those issued after it. A request's
 * sequence moves on once it is uploaded or has failed, which tells handles that it is over.
 */
#include "Runtime/textures/AsyncUploadManager.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/StreamedResourcePath.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/profiler/ProfilerTime.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/textures/AsyncTextureLoading.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/textures/TextureSettings.h"
#include "Runtime/threads/AtomicQueue.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstring>

#include <new>

namespace
{
// The installed manager is the one callers get and may be replaced through SetAsyncUploadManager;
// the owned one is what CreateAsyncUploadManager built and DestroyAsyncUploadManager has to
// destroy.
AsyncUploadManager* s_InstalledUploadManager = nullptr;
AsyncUploadManager* s_OwnedUploadManager = nullptr;

// ReleaseCommand returns a slot to this status, and the issuing side takes a slot only when it
// reads so.
constexpr uint32_t kCommandFree = AsyncReadCommand::kStatusNeverUsed;
constexpr int kFreeListPrefill = 32;
// A block must fit a ring whose capacity is a power of two in 32 bits.
constexpr uint64_t kMaxRingBlock = uint64_t(1) << 31;

AsyncUploadRequest* NewUploadRequest()
{
    void* memory = MallocWithLabel(sizeof(AsyncUploadRequest), 16, kMemGfxDevice);
    AsyncUploadRequest* request = new (memory) AsyncUploadRequest;
    request->path = EngineString(kMemString);
    request->name = EngineString(kMemString);
    return request;
}

AtomicNode* NewQueueNode(MemoryLabel label)
{
    void* memory = MallocWithLabel(sizeof(AtomicNode), 16, label);
    AtomicNode* node = new (memory) AtomicNode;
    node->next = nullptr;
    node->data[0] = node->data[1] = node->data[2] = 0;
    return node;
}

AsyncUploadRequest* RequestOf(const AtomicNode* node)
{
    // The node's first data word carries the request's address, stored there as a 64-bit integer
    // by QueueUploadRequest and ProcessCompletedReads.
    return reinterpret_cast<AsyncUploadRequest*>(uintptr_t(node->GetData(0)));
}

uint64_t RoundUpTo4(uint64_t value)
{
    // Rounds 5 up to 8 and leaves 8 as it is, so block sizes stay multiples of 4.
    return (value + 3) & ~uint64_t(3);
}

bool HasJobWorkers()
{
    return JobQueueExists() && GetJobQueueWorkerCount() > 0;
}

bool NeedsJob(const AsyncUploadRequest& request)
{
    // Both conditions may hold at once; the conversion job then does the unpacking too, so a
    // request gets one job and not two.
    return IsCrunchedTextureFormat(request.format) || request.HasFlag(AsyncUploadRequest::kNeedsConversion);
}

// The colour-space column whose graphics-format entry exists, else linear.
int32_t UsableColorSpace(int32_t format, int32_t colorSpace)
{
    return GetGraphicsFormat(format, colorSpace) != 0 ? colorSpace : 0;
}

bool IsPowerOfTwoUploadSize(int32_t value)
{
    // A power of two has a single bit set, so clearing the lowest one leaves 0: 64 & 63 is 0,
    // while 96 & 95 is 64. Zero would pass that test as well, hence the check before it.
    return value > 0 && (value & (value - 1)) == 0;
}

// An unloading bundle's files: the player's manager ends its use of each.
void CloseUploadsOfBundleFile(const EngineString& path)
{
    if (AsyncUploadManager* manager = GetAsyncUploadManagerPtr())
        manager->CloseFile(path);
}

void CreateAsyncUploadManagerCallback(void*)
{
    CreateAsyncUploadManager();
    // Set once the manager exists and removed before it is destroyed, so the hook's calls fall
    // within the manager's lifetime.
    SetAssetBundleFileCloseHook(CloseUploadsOfBundleFile);
}

void DestroyAsyncUploadManagerCallback(void*)
{
    SetAssetBundleFileCloseHook(nullptr);
    DestroyAsyncUploadManager();
}

RegisterRuntimeInitializeAndCleanup s_RegisterAsyncUploadManager(CreateAsyncUploadManagerCallback, DestroyAsyncUploadManagerCallback, 0);
} // namespace

// Image sets ----------------------------------------------------------------------

ImageReference AsyncUploadImageSet::GetImageReference(int32_t imageIndex, int32_t mip) const
{
    // The shift binds tighter than the comparison: the level's size is compared with 1, not the
    // mip.
    const int32_t w = width >> mip > 1 ? width >> mip : 1;
    const int32_t h = height >> mip > 1 ? height >> mip : 1;
    // Without data the view still carries its size and format but a null start, which callers test
    // for before writing.
    uint8_t* start = data == nullptr ? nullptr : data + uint64_t(imageIndex) * imageSize + CalculateImageMipMapSize(width, height, format, mip);
    return ImageReference(w, h, int32_t(GetRowBytesFromWidthAndFormat(uint32_t(w), format)), format, start);
}

// The ring ------------------------------------------------------------------------

uint8_t* UploadRingBuffer::Reserve(uint32_t n)
{
    // Finds one contiguous block: after the last one if the tail holds it, else at the start. With
    // capacity 1024, read 300 and write 900, a block of 200 exceeds the tail of 124 but fits the
    // 300 bytes in front, so it lands at 0, the wrap point becomes 900 and write 200. Until the
    // read end wraps too, the room is 300 - 200 - 1 = 99.
    uint32_t position = write;
    uint32_t room = 0;
    if (wrapCount != 1)
    {
        if (write >= read)
        {
            const uint32_t tail = capacity - write;
            // An empty ring may start over at 0 with its full capacity, even when both ends stand
            // in the middle.
            const uint32_t head = write == read ? capacity : read;
            if (n <= head && n > tail)
            {
                position = 0;
                room = head;
            }
            else
            {
                room = tail;
            }
        }
    }
    else if (write < read)
    {
        room = read - write - 1;
    }
    if (n > room)
        return nullptr;
    if (position == 0 && write != 0)
    {
        // Remembers where the used bytes of the old lap end; the gap from here to the capacity
        // belongs to no block, and Release must skip it.
        wrapPoint = write;
        write = 0;
        ++wrapCount;
    }
    write = position + n;
    return data + position;
}

void UploadRingBuffer::Release(uint32_t n)
{
    if (wrapCount == 1)
    {
        // Frees the oldest bytes by count, without being told which block they were. Continuing
        // the example in Reserve, a release of 600 moves read from 300 to the wrap point at 900.
        // The next, of 200, finds nothing left there, sets read to 0, ends the wrap and moves read
        // to 200, where it meets write: the ring is empty.
        const uint32_t left = read > wrapPoint ? 0 : wrapPoint - read;
        if (left != 0)
        {
            read += n < left ? n : left;
            return;
        }
        if (write == 0)
            return;
        read = 0;
        --wrapCount;
        read += n < write ? n : write;
        return;
    }
    // Clamped to what is in use, so that the read end cannot pass the write end.
    const uint32_t used = write > read ? write - read : 0;
    read += n < used ? n : used;
}

// The manager ---------------------------------------------------------------------

AsyncUploadManager::AsyncUploadManager()
{
    // The commands live in raw memory and are constructed in place, so the destructor ends them
    // one by one before freeing the array.
    m_Commands = static_cast<AsyncReadCommand*>(MallocWithLabel(sizeof(AsyncReadCommand) * kReadCommandCount, alignof(AsyncReadCommand), kMemManager));
    for (int i = 0; i < kReadCommandCount; ++i)
        new (&m_Commands[i]) AsyncReadCommand(kMemManager);
    m_FreePendingNodes = CreateAtomicStack();
    m_FreeReadyNodes = CreateAtomicStack();
    m_FreeRequests = CreateAtomicStack();
    // A starting stock, not a limit: TakeNode and GetFreeRequest allocate more when a list runs
    // dry.
    for (int i = 0; i < kFreeListPrefill; ++i)
    {
        m_FreePendingNodes->Push(NewQueueNode(kMemGfxDevice));
        m_FreeReadyNodes->Push(NewQueueNode(kMemGfxDevice));
        m_FreeRequests->Push(NewUploadRequest());
    }
    m_PendingQueue = CreateAtomicQueue(kMemThread);
    m_ReadyQueue = CreateAtomicQueue(kMemThread);
}

AsyncUploadManager::~AsyncUploadManager()
{
    // Nothing in flight may outlive the ring: a running read lands in it, and a
    // decrunch or conversion job reads and writes it until its fence is done.
    for (int i = 0; i < kReadCommandCount; ++i)
    {
        if (m_Commands[i].GetStatus() == AsyncReadCommand::kStatusInProgress)
            m_Commands[i].Wait();
        if (AsyncUploadRequest* request = m_CommandRequests[i]; request != nullptr && !request->jobFence.IsEmpty())
            WaitForJobs(request->jobFence);
    }
    while (AtomicNode* node = m_ReadyQueue->Dequeue())
    {
        AsyncUploadRequest* request = RequestOf(node);
        if (!request->jobFence.IsEmpty())
            WaitForJobs(request->jobFence);
        // Put back on the free list so that the loop further down frees this node with the others;
        // the free stacks are therefore emptied after the ready queue.
        m_FreeReadyNodes->Push(node);
    }
    while (AtomicLink* link = m_FreeRequests->Pop())
    {
        AsyncUploadRequest* request = static_cast<AsyncUploadRequest*>(link);
        request->~AsyncUploadRequest();
        FreeWithLabel(request, kMemGfxDevice);
    }
    for (AtomicStack* nodes : {m_FreePendingNodes, m_FreeReadyNodes})
    {
        while (AtomicLink* link = nodes->Pop())
            FreeWithLabel(link, kMemGfxDevice);
    }
    DestroyAtomicStack(m_FreeRequests);
    DestroyAtomicStack(m_FreePendingNodes);
    DestroyAtomicStack(m_FreeReadyNodes);
    FreeRing();
    // Requests still queued are dropped with their queues.
    DestroyAtomicQueue(m_PendingQueue, kMemThread);
    DestroyAtomicQueue(m_ReadyQueue, kMemThread);
    for (int i = 0; i < kReadCommandCount; ++i)
        m_Commands[i].~AsyncReadCommand();
    FreeWithLabel(m_Commands, kMemManager);
}

AtomicNode* AsyncUploadManager::TakeNode(AtomicStack* freeList)
{
    if (AtomicLink* link = freeList->Pop())
        return static_cast<AtomicNode*>(link);
    return NewQueueNode(kMemGfxDevice);
}

AsyncUploadRequest* AsyncUploadManager::GetFreeRequest()
{
    AsyncUploadRequest* request = static_cast<AsyncUploadRequest*>(m_FreeRequests->Pop());
    if (request == nullptr)
        return NewUploadRequest();
    // An empty handle has sequence 0, so a recycled request whose count has come round to 0
    // continues from 1.
    if (request->sequence == 0)
        request->sequence = 1;
    return request;
}

AsyncUploadHandle AsyncUploadManager::QueueUploadRequest(AsyncUploadRequest* request)
{
    AtomicNode* node = TakeNode(m_FreePendingNodes);
    node->data[0] = uint64_t(uintptr_t(request));
    // Taken before the node is queued. Afterwards the upload may complete and advance the
    // sequence, and a handle made then would wait for the request's next use instead of this one.
    const AsyncUploadHandle handle = {request, request->LoadSequence()};
    m_PendingQueue->Enqueue(node);
    m_QueuedCount.fetch_add(1, std::memory_order_acq_rel);
    return handle;
}

AsyncUploadHandle AsyncUploadManager::GetUploadHandle(Object* object)
{
    // A null object or one that is not a texture gives an empty handle, which counts as nothing to
    // wait for; the type test also has to precede the cast.
    if (object == nullptr || !object->IsDerivedFrom(&Texture::s_TypeRecord))
        return AsyncUploadHandle();
    return static_cast<Texture*>(object)->GetAsyncUploadHandle();
}

void AsyncUploadManager::CompleteRequest(AsyncUploadRequest* request)
{
    ++m_CompletedCount;
    // Advanced before the push: as soon as the request is on the free list it may be taken for
    // another texture, and old handles must read as complete by then.
    request->AdvanceSequence();
    m_FreeRequests->Push(request);
}

void AsyncUploadManager::ReleaseCommand(int index)
{
    // The lock keeps CloseFile from comparing a path while it is being cleared here.
    MutexAutoLock lock(m_Mutex);
    AsyncReadCommand& command = m_Commands[index];
    __atomic_store_n(&command.status, kCommandFree, __ATOMIC_RELEASE);
    command.skipFlag = 0;
    command.path.clear();
    command.buffer = nullptr;
    command.size = 0;
    m_CommandRequests[index] = nullptr;
    // Moves on by one, which is right because the slot being released is the oldest, the one at
    // the read index.
    m_ReadIndex = (m_ReadIndex + 1) % kReadCommandCount;
}

void AsyncUploadManager::ProcessCompletedReads()
{
    for (int looked = 0; looked < kReadCommandCount; ++looked)
    {
        const int index = m_ReadIndex;
        const uint32_t status = m_Commands[index].GetStatus();
        // Commands are drained strictly from the oldest. A read that finished early waits behind
        // one still running, and a free slot means that nothing further has been issued.
        if (status == AsyncReadCommand::kStatusInProgress || status == kCommandFree)
            return;
        AsyncUploadRequest* request = m_CommandRequests[index];
        if (status == AsyncReadCommand::kStatusCompleted && request != nullptr)
        {
            // Signals that the bytes have arrived, not that the texture is on the device. The job
            // state keeps this to one signal when a later call comes back to the same slot to look
            // at its job.
            if (request->notifyTexture != nullptr && request->jobState == AsyncUploadRequest::kNoJob)
                request->notifyTexture->SignalUploadComplete();
            // A scheduled job owns the request's format and sizes until its fence is done.
            if (request->jobState != AsyncUploadRequest::kNoJob || NeedsJob(*request))
            {
                if (request->jobState == AsyncUploadRequest::kNoJob)
                {
                    const bool conversion = request->HasFlag(AsyncUploadRequest::kNeedsConversion);
                    request->jobState = conversion ? AsyncUploadRequest::kConversionJob : AsyncUploadRequest::kDecrunchJob;
                    JobFunction job = conversion ? &DoImageConversionJob : &DoDeCruncherJob;
                    // Without workers the job runs here to its end and leaves the fence empty, so
                    // the request goes on to the ready queue in this same call.
                    if (m_UseJobWorkers && HasJobWorkers())
                        ScheduleJob(request->jobFence, job, request);
                    else
                        job(request);
                }
                // The slot is kept while the job runs; the next call finds the job state set,
                // schedules nothing again and tests the fence once more.
                if (!request->jobFence.IsEmpty() && !IsFenceDone(request->jobFence))
                    return;
            }
            AtomicNode* node = TakeNode(m_FreeReadyNodes);
            node->data[0] = uint64_t(uintptr_t(request));
            m_ReadyQueue->Enqueue(node);
        }
        else if (status == AsyncReadCommand::kStatusFailed && request != nullptr)
        {
            // A failed read signals too, so that whoever waits for the texture is not left
            // waiting.
            if (request->notifyTexture != nullptr)
                request->notifyTexture->SignalUploadComplete();
            // A request refused by IssueRead also ends up here, with 0 reserved bytes, so nothing
            // is taken from the ring for it.
            if (m_Ring != nullptr)
                m_Ring->Release(request->reservedBytes);
            request->reservedBytes = 0;
            if (!request->jobFence.IsEmpty())
                WaitForJobs(request->jobFence);
            PrintToLog("async texture load: failed to load %s from %s\n", request->name.c_str(), request->path.c_str());
            CompleteRequest(request);
        }
        // Frees the command slot only. A request in the ready queue keeps its ring block until
        // AsyncResourceUpload has sent it to the device.
        ReleaseCommand(index);
    }
}

bool AsyncUploadManager::UploadRequest(GfxDevice& device, AsyncUploadRequest& request)
{
    GLTextureSettings settings;
    settings.m_FilterMode = request.GetFilterMode();
    settings.m_Aniso = request.GetAnisoLevel();
    settings.m_MipBias = request.mipBias;
    settings.m_WrapU = request.GetWrapU();
    settings.m_WrapV = request.GetWrapV();
    settings.m_WrapW = request.GetWrapW();
    settings.ClampFilterForTextureFormat(request.format);

    const int32_t dimension = request.GetDimension();
    const bool hasMips = request.HasFlag(AsyncUploadRequest::kHasMipMaps);
    const int32_t colorSpace = request.GetColorSpace();
    // When a job unpacked the bytes it also updated the request's data size and format, so the
    // three belong together; the bytes as read are used otherwise.
    const uint8_t* data = request.unpackedData != nullptr ? request.unpackedData : request.readData;
    auto apply = [&](TextureID id, bool npot) { settings.ApplyOnDevice(device, id, dimension, hasMips, colorSpace, 2, npot); };
    auto upload2D = [&](TextureID id, const uint8_t* bytes, uint64_t size, int32_t w, int32_t h, int32_t format, bool padded) {
        Texture2DUploadParams params;
        params.textureID = id;
        params.data = bytes;
        params.dataSize = size;
        params.width = w;
        params.height = h;
        params.mipCount = request.GetMipCount();
        params.format = format;
        params.forcedFallbackFormat = request.forcedFallbackFormat;
        params.uploadFlags = request.uploadFlags;
        params.usageMode = request.GetUsageMode();
        params.colorSpace = colorSpace;
        params.mipSkip = Texture::GetMasterTextureLimit();
        params.device = &device;
        params.reduceSkip = padded;
        return Texture::UploadTexture2DData(params);
    };
    const GraphicsCaps& caps = GetGraphicsCaps();

    switch (dimension)
    {
    case 2:
    {
        // Without conversion both textures, if there is a second, get the same bytes. With it the
        // first gets the scaled set and the second the padded one.
        if (!request.HasFlag(AsyncUploadRequest::kNeedsConversion))
        {
            const bool npot = !IsPowerOfTwoUploadSize(request.width) || !IsPowerOfTwoUploadSize(request.height);
            device.DeleteTexture(request.textureID);
            bool result = upload2D(request.textureID, data, request.dataSize, request.width, request.height, request.format, false);
            apply(request.textureID, npot);
            if (request.HasFlag(AsyncUploadRequest::kHasSecondTexture))
            {
                device.DeleteTexture(request.secondTextureID);
                result = upload2D(request.secondTextureID, data, request.dataSize, request.width, request.height, request.format, false);
                apply(request.secondTextureID, npot);
            }
            return result;
        }
        const AsyncUploadImageSet& padded = request.padded;
        // Tells the upload that the image was enlarged: a 100x60 image in a 128x64 set counts as
        // grown, while an equal size does not.
        const bool grown = padded.width > request.width || padded.height > request.height;
        // The conversion job builds no scaled set in this mode, so the first texture takes the
        // padded one.
        if (request.GetUsageMode() == 6)
        {
            device.DeleteTexture(request.textureID);
            const bool result = upload2D(request.textureID, padded.data, padded.imageSize, padded.width, padded.height, request.format, grown);
            apply(request.textureID, false);
            return result;
        }
        const AsyncUploadImageSet& scaled = request.scaled;
        device.DeleteTexture(request.textureID);
        bool result = upload2D(request.textureID, scaled.data, scaled.imageSize, scaled.width, scaled.height, scaled.format, false);
        apply(request.textureID, false);
        if (request.HasFlag(AsyncUploadRequest::kHasSecondTexture))
        {
            device.DeleteTexture(request.secondTextureID);
            result = upload2D(request.secondTextureID, padded.data, padded.imageSize, padded.width, padded.height, request.format, grown);
            apply(request.secondTextureID, false);
        }
        return result;
    }
    case 3:
        // A device without this texture kind skips the upload and still reports success, so no
        // error is logged for it; array and cube array textures below do the same.
        if (caps.has3DTextures)
        {
            device.UploadTexture3D(request.textureID, data, size_t(request.dataSize), request.width, request.height, request.depth,
                request.format, request.GetMipCount(), request.uploadFlags);
            apply(request.textureID, false);
        }
        return true;
    case 4:
    {
        device.DeleteTexture(request.textureID);
        const bool result = UploadCubemapData(request.textureID, data, request.dataSize, request.imageSize, request.width, request.height,
            request.GetMipCount(), request.format, request.uploadFlags, colorSpace, device);
        apply(request.textureID, false);
        return result;
    }
    case 5:
        if (caps.has2DArrayTextures)
        {
            // The device takes the bytes of every slice and splits them itself.
            device.UploadTexture2DArray(request.textureID, data, size_t(request.sliceSize * uint64_t(uint32_t(request.depth))), request.width,
                request.height, request.depth,
                request.format, request.GetMipCount(), request.uploadFlags, UsableColorSpace(request.format, colorSpace));
            apply(request.textureID, false);
        }
        return true;
    case 6:
        if (caps.hasCubeArrayTextures)
        {
            // The slice size covers one face: 2 cubes with slices of 4096 bytes send 4096 * 6 * 2
            // = 49152 bytes.
            device.UploadTextureCubeArray(request.textureID, data, size_t(request.sliceSize * 6 * uint64_t(uint32_t(request.cubeCount))),
                request.width, request.cubeCount,
                request.format, request.GetMipCount(), request.uploadFlags, UsableColorSpace(request.format, colorSpace));
            apply(request.textureID, false);
        }
        return true;
    default:
        return false;
    }
}

void AsyncUploadManager::AsyncResourceUpload(GfxDevice& device, int32_t timeSliceMs, int32_t bufferSizeMB, uint32_t stopTextureID)
{
    const uint64_t start = GetProfilerTicks();
    const double budget = double(timeSliceMs) / 1000.0;
    ProcessCompletedReads();

    for (;;)
    {
        // The budget is checked between uploads and does not interrupt one: with a slice of 2 ms,
        // an upload begun at 1.9 ms runs to its end. A slice of 0 uploads nothing, but finished
        // reads are still collected and new ones issued.
        const double elapsed = double(TicksToNanoseconds(GetProfilerTicks() - start)) * 1e-9;
        if (elapsed >= budget)
            break;
        AtomicNode* node = m_ReadyQueue->Dequeue();
        if (node == nullptr)
            break;
        AsyncUploadRequest* request = RequestOf(node);
        if (!request->jobFence.IsEmpty())
            WaitForJobs(request->jobFence);
        const bool result = UploadRequest(device, *request);
        // Freed whether or not the upload succeeded; the pointer is cleared because the request
        // goes back into use.
        if (request->unpackedData != nullptr)
        {
            FreeWithLabel(request->unpackedData, kMemTempJobAlloc);
            request->unpackedData = nullptr;
        }
        if (!result)
            LogMessage("AsyncResourceUpload failed.", 0, "", __LINE__, 1);
        if (!request->name.empty())
            device.SetTextureName(request->textureID, request->name.c_str());
        // Copied out first, since CompleteRequest hands the request back and its fields may then
        // be filled for another texture.
        const TextureID uploaded = request->textureID;
        if (m_Ring != nullptr)
            m_Ring->Release(request->reservedBytes);
        request->reservedBytes = 0;
        CompleteRequest(request);
        m_FreeReadyNodes->Push(node);
        if (uint32_t(uploaded) == stopTextureID)
            break;
    }

    // Comes after the uploads, which may have completed the last request using the ring, and
    // before new reads reserve space in it.
    ResizeRingBuffer(bufferSizeMB);
    if (m_Ring == nullptr)
        return;
    // A request that could not be issued last time goes first, so it keeps its place ahead of the
    // pending queue.
    AtomicNode* candidate = m_DeferredNode != nullptr ? m_DeferredNode : m_PendingQueue->Dequeue();
    while (candidate != nullptr)
    {
        AsyncReadCommand* offered = m_Commands[m_IssueIndex].GetStatus() == kCommandFree ? &m_Commands[m_IssueIndex] : nullptr;
        // On false the node has been kept as the deferred one, so leaving here loses nothing; the
        // next call tries it again.
        if (!IssueRead(candidate, offered))
            return;
        m_DeferredNode = nullptr;
        m_IssueIndex = (m_IssueIndex + 1) % kReadCommandCount;
        candidate = m_PendingQueue->Dequeue();
    }
}

bool AsyncUploadManager::IssueRead(AtomicNode* node, AsyncReadCommand* command)
{
    // False means that the request must wait for a command slot or ring space. True means that the
    // slot was used, which includes requests refused as invalid.
    if (command == nullptr)
    {
        m_DeferredNode = node;
        return false;
    }
    AsyncUploadRequest* request = RequestOf(node);
    const int index = int(command - m_Commands);

    // Sizes in 64 bits: a block that cannot fit a 32-bit ring, a path outside the
    // game's data, and nonsense counts fail as a failed read would.
    bool valid = request->imageCount >= 0 && IsAllowedStreamPath(request->path);
    uint64_t readBytes = 0;
    uint64_t total = 0;
    uint64_t scaledBytes = 0;
    valid = valid && !__builtin_mul_overflow(request->dataSize, uint64_t(request->imageCount), &readBytes);
    if (valid)
    {
        total = readBytes + GetTextureDataPaddingBytes(request->format);
        if (request->HasFlag(AsyncUploadRequest::kNeedsConversion))
        {
            // The padded copy of crunched bytes is built from the unpacked blocks
            // (the conversion job unpacks first), so it is sized as plain blocks.
            AsyncUploadImageSet& padded = request->padded;
            if (IsCrunchedTextureFormat(padded.format))
            {
                padded.format = GetUncrunchedTextureFormat(padded.format);
                padded.imageSize = CalculateImageMipMapSize(padded.width, padded.height, padded.format, request->GetMipCount());
            }
            uint64_t paddedBytes = 0;
            valid = request->scaled.imageCount >= 0 && request->padded.imageCount >= 0 &&
                !__builtin_mul_overflow(request->scaled.imageSize, uint64_t(request->scaled.imageCount), &scaledBytes) &&
                !__builtin_mul_overflow(request->padded.imageSize, uint64_t(request->padded.imageCount), &paddedBytes) &&
                scaledBytes < kMaxRingBlock && paddedBytes < kMaxRingBlock;
            total += scaledBytes + GetTextureDataPaddingBytes(request->scaled.format) + paddedBytes +
                GetTextureDataPaddingBytes(request->padded.format);
        }
        total = RoundUpTo4(total);
        // The parts are below 2^31 each, so their 64-bit sum cannot wrap. A total of exactly 2^31
        // is accepted because the largest ring has that capacity.
        valid = valid && readBytes < kMaxRingBlock && total <= kMaxRingBlock;
    }
    if (!valid)
    {
        MutexAutoLock lock(m_Mutex);
        // A refused request takes the slot as if its read had failed: ProcessCompletedReads then
        // signals, logs and completes it in turn. It counts as issued, so that the issued and
        // completed counts can meet again.
        request->reservedBytes = 0;
        request->readData = nullptr;
        m_CommandRequests[index] = request;
        command->path = request->path;
        __atomic_store_n(&command->status, uint32_t(AsyncReadCommand::kStatusFailed), __ATOMIC_RELEASE);
        ++m_IssuedCount;
        m_FreePendingNodes->Push(node);
        return true;
    }

    const uint32_t total32 = uint32_t(total);
    // Asks for a larger ring, which ResizeRingBuffer builds once the issued requests are done.
    // With a ring of 16 MB and a block of 20 MB, the reserve below fails, the node is deferred,
    // and the new ring is requested at 20 MB with a capacity of 32 MB.
    if (m_RingSize <= total32 && m_RequestedRingSize < total32)
        m_RequestedRingSize = total32;
    uint8_t* block = m_Ring->Reserve(total32);
    if (block == nullptr)
    {
        m_DeferredNode = node;
        return false;
    }

    MutexAutoLock lock(m_Mutex);
    request->reservedBytes = total32;
    request->readData = block;
    // The block holds the bytes read, then the scaled set, then the padded set, with padding after
    // each. For 1000 bytes read, 2000 scaled and 16 of padding each time, the scaled set starts at
    // 1016 and the padded one at 3032.
    const uint64_t afterRead = readBytes + GetTextureDataPaddingBytes(request->format);
    if (request->HasFlag(AsyncUploadRequest::kNeedsConversion))
    {
        request->scaled.data = block + afterRead;
        request->padded.data = block + afterRead + scaledBytes + GetTextureDataPaddingBytes(request->scaled.format);
    }
    command->buffer = block;
    command->size = readBytes;
    command->offset = request->fileOffset;
    command->path = request->path;
    command->skipFlag = 0;
    m_CommandRequests[index] = request;
    // Started last, once the buffer, size, offset, path and owning request are in place, since the
    // read may run from here on.
    AsyncReadRequest(command);
    ++m_IssuedCount;
    m_FreePendingNodes->Push(node);
    return true;
}

void AsyncUploadManager::FreeRing()
{
    if (m_Ring == nullptr)
        return;
    if (m_Ring->ownsData)
        FreeWithLabel(m_Ring->data, m_Ring->label);
    FreeWithLabel(m_Ring, kMemGfxDevice);
    m_Ring = nullptr;
}

void AsyncUploadManager::ResizeRingBuffer(int32_t bufferSizeMB)
{
    // Issued requests hold pointers into the ring, so it is neither freed nor replaced until as
    // many have completed as were issued.
    if (m_IssuedCount != m_CompletedCount)
        return;
    int32_t expected = int32_t(m_IssuedCount);
    // If the queued count equals the issued one as well, no work is left: the ring is freed and
    // the counts restart at 0. The exchange fails when a request has been queued in the meantime,
    // which keeps that request counted. An idle manager thus holds no ring.
    if (m_QueuedCount.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
    {
        if (m_RingSize != 0)
        {
            FreeRing();
            m_RingSize = 0;
            m_RequestedRingSize = 0;
        }
        m_IssuedCount = 0;
        m_CompletedCount = 0;
        return;
    }
    const int64_t configured = int64_t(bufferSizeMB) << 20;
    if (int64_t(m_RequestedRingSize) < configured)
        m_RequestedRingSize = uint32_t(configured > int64_t(kMaxRingBlock) ? kMaxRingBlock : uint64_t(configured));
    // A ring that is large enough stays, even when the configured size has become smaller; it goes
    // when the manager runs idle.
    if (m_RingSize >= m_RequestedRingSize && m_Ring != nullptr)
        return;
    FreeRing();
    m_RingSize = m_RequestedRingSize;
    if (m_RingSize > m_PeakRingSize)
        m_PeakRingSize = m_RingSize;
    uint32_t capacity = 1;
    // Both sources of the requested size stop at 2^31, so this doubling ends before it could
    // overflow 32 bits.
    while (capacity < m_RingSize)
        capacity <<= 1;
    void* memory = MallocWithLabel(sizeof(UploadRingBuffer), 16, kMemGfxDevice);
    m_Ring = new (memory) UploadRingBuffer;
    m_Ring->data = static_cast<uint8_t*>(MallocWithLabel(capacity, 16, kMemGfxDevice));
    m_Ring->ownsData = true;
    m_Ring->label = kMemGfxDevice;
    m_Ring->capacity = capacity;
}

void AsyncUploadManager::WaitForCurrentRead()
{
    if (m_QueuedCount.load(std::memory_order_acquire) == 0)
        return;
    AsyncReadCommand& command = m_Commands[m_ReadIndex];
    // Waits for the oldest read alone, the one that ProcessCompletedReads has to get past next.
    if (command.GetStatus() == AsyncReadCommand::kStatusInProgress)
        command.Wait();
}

namespace
{
AsyncUploadQualitySource s_AsyncUploadQualitySource = nullptr;
}

void SetAsyncUploadQualitySource(AsyncUploadQualitySource source)
{
    s_AsyncUploadQualitySource = source;
}

void GetAsyncUploadQualitySettings(int32_t& timeSliceMs, int32_t& bufferSizeMB)
{
    int32_t slice = 0;
    int32_t size = 0;
    // The source's values count only when it returns true, and then both are used; otherwise both
    // come from the defaults.
    const bool fromLevel = s_AsyncUploadQualitySource != nullptr && s_AsyncUploadQualitySource(slice, size);
    timeSliceMs = fromLevel ? slice : kDefaultAsyncUploadTimeSliceMs;
    bufferSizeMB = fromLevel ? size : kDefaultAsyncUploadBufferSizeMB;
}

void AsyncUploadManager::ApplyQualitySettings()
{
    int32_t timeSliceMs = 0, bufferSizeMB = 0;
    GetAsyncUploadQualitySettings(timeSliceMs, bufferSizeMB);
    // The quality level has no persistent staging buffer to ask for.
    if (GfxDevice* device = GetGfxDevice())
        device->SetAsyncUploadSettings(timeSliceMs, bufferSizeMB, false);
}

void AsyncUploadManager::CloseFile(const EngineString& path)
{
    // With nothing queued, no command can be using the file, so the scan is skipped.
    if (m_QueuedCount.load(std::memory_order_acquire) > 0)
    {
        MutexAutoLock lock(m_Mutex);
        for (int looked = 0; looked < kReadCommandCount; ++looked)
        {
            const AsyncReadCommand& command = m_Commands[(m_ReadIndex + looked) % kReadCommandCount];
            // Used slots follow one another from the read index, so the first free one ends the
            // search.
            if (command.GetStatus() == kCommandFree)
                break;
            if (command.path.size() == path.size() && memcmp(command.path.c_str(), path.c_str(), path.size()) == 0)
            {
                EngineString message = FormatString(
                    "AsyncUploadManager: Failed to close file %s. Ensure all async operations are complete before unloading bundles.", path.c_str());
                LogMessage(message.c_str(), 0, "", __LINE__, 1);
                // The cached file stays open in this case, because a command still refers to it.
                return;
            }
        }
    }
    AsyncReadCloseCachedFile(path);
}

// What loading asks of the uploads -------------------------------------------------

namespace
{
// The loaded textures' pending uploads for the preload queue, which integrates a
// texture once its upload is done.
class LoadingUploadAccess final : public AsyncUploadAccess
{
public:
    PendingUpload GetPendingUpload(Object& object) override
    {
        const AsyncUploadHandle handle = AsyncUploadManager::GetUploadHandle(&object);
        // A null request tells the preload queue that there is nothing to wait for, be it a
        // finished upload or an object that has none.
        if (handle.IsEmpty() || AsyncUploadManager::IsUploadComplete(handle))
            return PendingUpload{nullptr, 0};
        return PendingUpload{handle.request, handle.sequence};
    }
    bool IsUploadStillPending(void* handle, uint32_t uploadID) override
    {
        // The pair of request and sequence is compared because the request itself may already be
        // serving another texture.
        return !AsyncUploadManager::IsUploadComplete(static_cast<AsyncUploadRequest*>(handle), uploadID);
    }
    void ApplyQualitySettings() override
    {
        if (AsyncUploadManager* manager = GetAsyncUploadManager())
            manager->ApplyQualitySettings();
    }
};

LoadingUploadAccess s_LoadingUploadAccess;
}

AsyncUploadAccess& GetLoadingUploadAccess()
{
    return s_LoadingUploadAccess;
}

// The instance ---------------------------------------------------------------------

void CreateAsyncUploadManager()
{
    if (s_OwnedUploadManager != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(AsyncUploadManager), alignof(AsyncUploadManager), kMemManager);
    s_OwnedUploadManager = new (memory) AsyncUploadManager;
    s_InstalledUploadManager = s_OwnedUploadManager;
    SetGfxAsyncUploader(s_InstalledUploadManager);
    // An access object installed earlier is left in place, and DestroyAsyncUploadManager removes
    // this one only if it is still the current one.
    if (GetAsyncUploadAccess() == nullptr)
        SetAsyncUploadAccess(&s_LoadingUploadAccess);
}

void DestroyAsyncUploadManager()
{
    if (s_OwnedUploadManager == nullptr)
        return;
    // Uninstalled before destruction, so that callers get null instead of a dying manager; a
    // different manager installed since then is left alone.
    if (s_InstalledUploadManager == s_OwnedUploadManager)
    {
        s_InstalledUploadManager = nullptr;
        SetGfxAsyncUploader(nullptr);
    }
    if (GetAsyncUploadAccess() == &s_LoadingUploadAccess)
        SetAsyncUploadAccess(nullptr);
    // The manager was constructed in place in labelled memory, so its destructor is called by hand
    // and the memory freed afterwards.
    s_OwnedUploadManager->~AsyncUploadManager();
    FreeWithLabel(s_OwnedUploadManager, kMemManager);
    s_OwnedUploadManager = nullptr;
}

AsyncUploadManager* GetAsyncUploadManager()
{
    return s_InstalledUploadManager;
}

AsyncUploadManager* GetAsyncUploadManagerPtr()
{
    return s_InstalledUploadManager;
}

void SetAsyncUploadManager(AsyncUploadManager* manager)
{
    // Changes who receives uploads but not ownership: the manager passed in is not destroyed here,
    // and the one created earlier still is by DestroyAsyncUploadManager.
    s_InstalledUploadManager = manager;
    SetGfxAsyncUploader(manager);
}
