#pragma once

#include "Runtime/GfxDevice/GfxAsyncUploader.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/textures/AsyncUploadHandle.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/EngineString.h"

#include <atomic>
#include <cstdint>

class AsyncReadCommand;
class AtomicQueue;
class AtomicStack;
class GfxDevice;
class Object;
class Texture;

// One image chain built for the device beside the read bytes: pixels grown to the
// size the device accepts (padded) or resampled to it (scaled). Lives in the
// request's ring block.
struct AsyncUploadImageSet
{
    uint8_t* data = nullptr;
    uint64_t imageSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t imageCount = 0;
    int32_t format = 0;
    int32_t mipCount = 0;

    // A view of image i, mip m (max(1, width >> m) × max(1, height >> m)).
    ImageReference GetImageReference(int32_t imageIndex, int32_t mip) const;
    uint64_t GetTotalSize() const { return imageSize * uint64_t(imageCount > 0 ? imageCount : 0); }
    void Clear() { *this = AsyncUploadImageSet(); }
};

// One streamed upload: where the bytes lie, what they are and how the device gets
// them. Producers fill it (Texture::QueueAsyncUpload and the classes'
// PrepareAsyncUpload); the manager reads, converts and uploads it. A record from the
// free list keeps the fields of its previous use except those its producer writes.
struct AsyncUploadRequest : AtomicLink
{
    enum Flags : uint8_t
    {
        kColorSpaceMask = 0x3,
        kNeedsConversion = 1 << 2,
        kHasSecondTexture = 1 << 3,
        kHasMipMaps = 1 << 4,
        kDownscaleFallback = 1 << 5,
    };
    enum JobState : uint8_t
    {
        kNoJob = 0,
        kConversionJob = 1,
        kDecrunchJob = 2,
    };

    TextureID textureID = 0;
    // The texture's separate unscaled copy, used only with kHasSecondTexture.
    uint32_t secondTextureID = 0;
    // One stored image; the read covers dataSize × imageCount (a cube's six faces
    // are one image).
    uint64_t dataSize = 0;
    // One cube face (cubes).
    uint64_t imageSize = 0;
    // One slice with its mips (2D arrays) or one cube face with its mips (cube arrays).
    uint64_t sliceSize = 0;
    int32_t imageCount = 1;
    int32_t cubeCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Depth of a 3D texture or the slice count of a 2D array.
    int32_t depth = 0;
    int32_t dataWidth = 0;
    int32_t dataHeight = 0;
    uint32_t uploadFlags = 0;
    float mipBias = 0.0f;
    // Rewritten to the unpacked format once crunched bytes are decrunched.
    int32_t format = 0;
    int32_t forcedFallbackFormat = 4;
    // Bits 0-7 mip count, 8-13 aniso, 14-17 dimension, 18-21 usage mode, 22-24
    // filter, 25-26 wrap U, 27-28 wrap V, 29-30 wrap W.
    uint32_t packedSettings = 0;
    uint8_t flags = 0;
    // Into the ring buffer; null until the read is issued.
    uint8_t* readData = nullptr;
    // Owned (label TempJobAlloc): decrunched bytes, freed after the upload.
    uint8_t* unpackedData = nullptr;
    AsyncUploadImageSet padded;
    AsyncUploadImageSet scaled;
    // The texture that filled the request; not read by the manager.
    Texture* owner = nullptr;
    uint64_t fileOffset = 0;
    // Starts at 1; moves on once per completion, which completes every handle on it.
    uint32_t sequence = 1;
    uint32_t reservedBytes = 0;
    uint32_t skippedMipLevels = 0;
    JobWaitHandle jobFence;
    // The file to read (made absolute by the producer) and the texture's name.
    EngineString path;
    EngineString name;
    uint8_t jobState = kNoJob;
    // Its data-arrived flag is raised once the read has finished.
    Texture* notifyTexture = nullptr;

    int32_t GetMipCount() const { return int32_t(packedSettings & 0xFF); }
    int32_t GetAnisoLevel() const { return int32_t((packedSettings >> 8) & 0x3F); }
    int32_t GetDimension() const { return int32_t((packedSettings >> 14) & 0xF); }
    int32_t GetUsageMode() const { return int32_t((packedSettings >> 18) & 0xF); }
    int32_t GetFilterMode() const { return int32_t((packedSettings >> 22) & 0x7); }
    int32_t GetWrapU() const { return int32_t((packedSettings >> 25) & 0x3); }
    int32_t GetWrapV() const { return int32_t((packedSettings >> 27) & 0x3); }
    int32_t GetWrapW() const { return int32_t((packedSettings >> 29) & 0x3); }
    void SetMipCount(int32_t count) { SetPacked(0, 0xFF, count); }
    void SetAnisoLevel(int32_t level) { SetPacked(8, 0x3F, level); }
    void SetDimension(int32_t dimension) { SetPacked(14, 0xF, dimension); }
    void SetUsageMode(int32_t mode) { SetPacked(18, 0xF, mode); }
    void SetFilterMode(int32_t mode) { SetPacked(22, 0x7, mode); }
    void SetWrapModes(int32_t u, int32_t v, int32_t w)
    {
        SetPacked(25, 0x3, u);
        SetPacked(27, 0x3, v);
        SetPacked(29, 0x3, w);
    }
    int32_t GetColorSpace() const { return flags & kColorSpaceMask; }
    bool HasFlag(uint8_t flag) const { return (flags & flag) != 0; }
    void SetFlag(uint8_t flag, bool on) { flags = uint8_t(on ? (flags | flag) : (flags & ~flag)); }

    // Written by the device thread, read by any thread.
    uint32_t LoadSequence() const { return __atomic_load_n(&sequence, __ATOMIC_ACQUIRE); }
    void AdvanceSequence() { __atomic_store_n(&sequence, sequence + 1, __ATOMIC_RELEASE); }

private:
    void SetPacked(int shift, uint32_t mask, int32_t value)
    {
        packedSettings = (packedSettings & ~(mask << shift)) | ((uint32_t(value) & mask) << shift);
    }
};

// The staging ring of streamed reads: blocks are reserved and released in FIFO
// order by one thread (the device thread). Capacity is a power of two.
struct UploadRingBuffer
{
    uint8_t* data = nullptr;
    bool ownsData = false;
    MemoryLabel label = 0;
    uint32_t capacity = 0;
    uint32_t read = 0;
    uint32_t write = 0;
    // 1 while the writer has wrapped and is behind the reader.
    uint32_t wrapCount = 0;
    // Where the data before the last wrap ends.
    uint32_t wrapPoint = 0;

    // A contiguous block of n bytes, or null when it does not fit now.
    uint8_t* Reserve(uint32_t n);
    // Gives back the oldest block of n bytes.
    void Release(uint32_t n);
};

// Streams texture bytes from resource files to the device: reads into one staging
// ring (at most 32 in flight), unpacks crunched data or builds padded and scaled
// copies on job workers, and uploads within a per-step time slice. Producers on any
// thread only take free requests, queue them and test handles (lock-free); every
// other operation runs on the thread that executes device commands.
class AsyncUploadManager : public GfxAsyncUploader
{
public:
    static constexpr int kReadCommandCount = 32;

    AsyncUploadManager();
    virtual ~AsyncUploadManager();
    AsyncUploadManager(const AsyncUploadManager&) = delete;
    AsyncUploadManager& operator=(const AsyncUploadManager&) = delete;

    // Any thread.
    AsyncUploadRequest* GetFreeRequest();
    AsyncUploadHandle QueueUploadRequest(AsyncUploadRequest* request);
    static bool IsUploadComplete(const AsyncUploadRequest* request, uint32_t sequence)
    {
        return request->LoadSequence() != sequence;
    }
    static bool IsUploadComplete(const AsyncUploadHandle& handle)
    {
        return handle.request == nullptr || IsUploadComplete(handle.request, handle.sequence);
    }
    // The texture's last handle; the empty handle for any other object.
    static AsyncUploadHandle GetUploadHandle(Object* object);

    // The step (device thread): finished reads, uploads within the slice (stopping
    // after the stop texture id), the ring's size, new reads.
    void AsyncResourceUpload(GfxDevice& device, int32_t timeSliceMs, int32_t bufferSizeMB, uint32_t stopTextureID) override;
    // Blocks until the oldest read in flight has finished (device thread).
    void WaitForCurrentRead() override;
    bool IsRequestComplete(const AsyncUploadRequest* request, uint32_t sequence) const override
    {
        return IsUploadComplete(request, sequence);
    }
    // The player loop's stage and the preload update: the quality level's slice and
    // buffer size handed to the calling thread's device as its upload settings, which
    // makes one step with them on the thread that executes its commands.
    virtual void ApplyQualitySettings();
    // Closes a resource file unless an unhandled read still uses it (main thread).
    void CloseFile(const EngineString& path);

    // False runs the decrunch and conversion jobs inline, as without job workers.
    void SetUseJobWorkers(bool use) { m_UseJobWorkers = use; }

    // For tests and tools.
    uint32_t GetIssuedCount() const { return m_IssuedCount; }
    uint32_t GetCompletedCount() const { return m_CompletedCount; }
    int32_t GetQueuedCount() const { return m_QueuedCount.load(std::memory_order_acquire); }
    uint32_t GetRingSize() const { return m_RingSize; }
    uint32_t GetRingCapacity() const { return m_Ring != nullptr ? m_Ring->capacity : 0; }
    uint32_t GetPeakRingSize() const { return m_PeakRingSize; }

private:
    void ProcessCompletedReads();
    bool IssueRead(AtomicNode* node, AsyncReadCommand* command);
    void ResizeRingBuffer(int32_t bufferSizeMB);
    void FreeRing();
    void ReleaseCommand(int index);
    void CompleteRequest(AsyncUploadRequest* request);
    bool UploadRequest(GfxDevice& device, AsyncUploadRequest& request);
    AtomicNode* TakeNode(AtomicStack* freeList);

    uint32_t m_IssuedCount = 0;
    uint32_t m_CompletedCount = 0;
    std::atomic<int32_t> m_QueuedCount{0};
    uint32_t m_RingSize = 0;
    uint32_t m_RequestedRingSize = 0;
    int32_t m_ReadIndex = 0;
    int32_t m_IssueIndex = 0;
    uint32_t m_PeakRingSize = 0;
    AtomicQueue* m_PendingQueue = nullptr;
    AtomicQueue* m_ReadyQueue = nullptr;
    AtomicNode* m_DeferredNode = nullptr;
    Mutex m_Mutex;
    AsyncReadCommand* m_Commands = nullptr;
    AsyncUploadRequest* m_CommandRequests[kReadCommandCount] = {};
    UploadRingBuffer* m_Ring = nullptr;
    AtomicStack* m_FreePendingNodes = nullptr;
    AtomicStack* m_FreeReadyNodes = nullptr;
    AtomicStack* m_FreeRequests = nullptr;
    bool m_UseJobWorkers = true;
};

// Created at runtime initialisation, destroyed at runtime clean-up.
void CreateAsyncUploadManager();
void DestroyAsyncUploadManager();
// The installed manager; null before creation and after destruction.
AsyncUploadManager* GetAsyncUploadManager();
AsyncUploadManager* GetAsyncUploadManagerPtr();
// Does not take ownership; null removes the manager (tests install stand-ins).
void SetAsyncUploadManager(AsyncUploadManager* manager);

// The default upload slice and staging size while quality levels have none.
constexpr int32_t kDefaultAsyncUploadTimeSliceMs = 2;
constexpr int32_t kDefaultAsyncUploadBufferSizeMB = 4;
// The current quality level's upload slice and staging size, the defaults without
// quality levels.
void GetAsyncUploadQualitySettings(int32_t& timeSliceMs, int32_t& bufferSizeMB);
// Where the current quality level's values come from: told by the quality settings
// when their type registers. Without a source, or when it answers false (no current
// level), the defaults apply.
typedef bool (*AsyncUploadQualitySource)(int32_t& timeSliceMs, int32_t& bufferSizeMB);
void SetAsyncUploadQualitySource(AsyncUploadQualitySource source);

class AsyncUploadAccess;
// What the preload queue asks of the uploads: a loaded texture's pending upload, its
// completion, and the quality level's step at every integration. Installed with the
// engine's manager.
AsyncUploadAccess& GetLoadingUploadAccess();
