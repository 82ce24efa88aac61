/*
 * Drives an AsyncUploadManager step by step over real files in a temporary folder and checks what
 * reaches a recording device. A request goes from MakeRequest into the manager's queue; one step
 * issues its read, a later one picks up the finished read, and a step with time to spend uploads
 * it and completes the handle. Waiting for the read between steps keeps the outcomes free of
 * sleeps. Textures and the bundle hook reach the manager through the global pointer, so the tests
 * that use them install it first and take it out again afterwards.
 */
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/profiler/ProfilerTime.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/textures/AsyncTextureLoading.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/tests/CrunchTestWriter.h"
#include "Runtime/textures/tests/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Every line the log writes (PrintToLog's among them), kept instead of written.
class UploadLogLines
{
public:
    UploadLogLines()
    {
        // The list is in place before the hook is, so the first line logged already has somewhere
        // to go.
        s_Lines = &m_Lines;
        m_Saved = GetLogOutputHook();
        SetLogOutputHook(&Hook);
    }
    ~UploadLogLines()
    {
        // The former hook goes back in before the pointer is cleared, which keeps later lines away
        // from a list about to be destroyed.
        SetLogOutputHook(m_Saved);
        s_Lines = nullptr;
    }
    // Counts lines and not occurrences: a line that holds the text twice adds one.
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : m_Lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    static bool Hook(LogOutputKind, const char* format, va_list args)
    {
        // vsnprintf cuts a line at 1023 characters, so a text to be counted has to lie within that
        // length.
        char buffer[1024];
        vsnprintf(buffer, sizeof(buffer), format, args);
        if (s_Lines != nullptr)
            s_Lines->emplace_back(buffer);
        return false;
    }
    // The hook is a plain function without an object, so it finds the list through this static
    // pointer. That allows one live instance at a time: a second would take over the lines, and
    // its destructor would leave the first without a list.
    static std::vector<std::string>* s_Lines;
    std::vector<std::string> m_Lines;
    LogOutputHook m_Saved = nullptr;
};
std::vector<std::string>* UploadLogLines::s_Lines = nullptr;

// The recording device, also keeping the cube, volume and array uploads.
class StreamingDevice : public RecordingTextureDevice
{
public:
    // One upload of a shape other than plain 2D. For a cube, width is the face size and count is
    // 6; for a volume or an array, count is the depth. The height is not kept.
    struct ShapedUpload
    {
        const char* kind;
        TextureID texture;
        // A copy, because the source memory belongs to the manager's ring or a job and may be
        // reused once the upload is done.
        std::vector<uint8_t> bytes;
        int width, format, mipCount, count;
    };
    void UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceSize, int format, int mipCount, uint32_t,
        int) override
    {
        shaped.push_back({"cube", texture, std::vector<uint8_t>(data, data + size), faceSize, format, mipCount, 6});
    }
    void UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int, int depth, int format, int mipCount,
        uint32_t) override
    {
        shaped.push_back({"3d", texture, std::vector<uint8_t>(data, data + size), width, format, mipCount, depth});
    }
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t size, int width, int, int depth, int format, int mipCount,
        uint32_t, int) override
    {
        shaped.push_back({"array", texture, std::vector<uint8_t>(data, data + size), width, format, mipCount, depth});
    }
    // The steps asked of the device, as (slice, buffer size, stop id).
    void AsyncResourceUpload(int timeSliceMs, int bufferSizeMB, uint32_t stopTextureID) override
    {
        // Records steps asked for through the device. The fixture's Step calls the manager
        // directly and does not pass here, so a test can tie each entry to one request for a step.
        steps.push_back({timeSliceMs, bufferSizeMB, int(stopTextureID)});
        RecordingTextureDevice::AsyncResourceUpload(timeSliceMs, bufferSizeMB, stopTextureID);
    }
    std::vector<ShapedUpload> shaped;
    std::vector<std::vector<int>> steps;
};

// Gives each test its own manager, device and folder tree. Shared services are created only if
// they are absent, and the flags remember which ones TearDown has to destroy.
class AsyncUploadManagerTest : public TextureDeviceTest
{
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // The base class has already registered a device. Both registrations are cleared before it
        // is deleted, so neither is left pointing at freed memory while the replacement is built.
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(device, kMemGfxDevice);
        streaming = new (MallocWithLabel(sizeof(StreamingDevice), 16, kMemGfxDevice)) StreamingDevice;
        // Both pointers name one object: device serves the base class, while streaming gives
        // access to the shaped uploads and steps.
        device = streaming;
        SetGfxDevice(device);
        SetRealGfxDevice(device);
        GetGraphicsCaps().has3DTextures = true;
        GetGraphicsCaps().has2DArrayTextures = true;
        // The file system comes before the read manager and goes after it in TearDown, so the
        // reads have it for their whole life.
        if (!VirtualFileSystemExists())
        {
            CreateVirtualFileSystem();
            m_OwnFileSystem = true;
        }
        if (GetAsyncReadManager() == nullptr)
        {
            CreateAsyncReadManager();
            m_OwnReadManager = true;
        }
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a string literal.
        char folder[] = "/tmp/quarn-upload-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_Root = folder;
        // The data folder lies one level below the temporary root, which leaves room for files
        // beside it that are on disk yet outside the data.
        m_Folder = m_Root + "/data";
        ASSERT_EQ(0, mkdir(m_Folder.c_str(), 0700));
        // The call hands back the former directory, which TearDown restores. Relative stream paths
        // such as cube.resS resolve against the folder set here.
        m_SavedDirectory = VirtualFileSystem::SetCurrentDirectory(m_Folder.c_str()).c_str();
        manager = new (MallocWithLabel(sizeof(AsyncUploadManager), 16, kMemManager)) AsyncUploadManager;
    }
    void TearDown() override
    {
        // Requests still queued are finished first, while the manager, the device and the files
        // they need all exist.
        DrainAll();
        QuarnDelete(manager, kMemManager);
        VirtualFileSystem::SetCurrentDirectory(m_SavedDirectory.c_str());
        if (m_OwnReadManager)
            DestroyAsyncReadManager();
        if (m_OwnFileSystem)
            DestroyVirtualFileSystem();
        std::string command = "rm -rf '" + m_Root + "'";
        EXPECT_EQ(0, system(command.c_str()));
        TextureDeviceTest::TearDown();
    }

    // Into the data folder, or beside it with outside set.
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes, bool outside = false)
    {
        const std::string path = (outside ? m_Root : m_Folder) + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    // A 2D request over the file's bytes at the offset, RGBA32 unless told.
    AsyncUploadRequest* MakeRequest(const std::string& path, TextureID id, int32_t width, int32_t height, int32_t format = 4,
        int32_t dimension = 2, uint64_t offset = 0)
    {
        // The record may come from the free list with the values of an earlier request, so the
        // sizes, image sets, data pointers and job state are set anew. The sequence is left as
        // found, because handles are told apart by it.
        AsyncUploadRequest* request = manager->GetFreeRequest();
        request->textureID = id;
        request->path = EngineString(path.c_str());
        request->name = EngineString(("tex" + std::to_string(id)).c_str());
        request->fileOffset = offset;
        request->width = width;
        request->height = height;
        request->format = format;
        // For 4 x 4 texels of format 4 this is 4 * 4 * 4 = 64 bytes, the length of most test
        // files. Crunched tests replace it with the length of their file, since the dimensions do
        // not give a compressed size.
        request->dataSize = CalculateImageSize(width, height, format);
        request->imageCount = 1;
        request->packedSettings = 0;
        request->flags = 0;
        // The setters run after flags and packedSettings are zeroed, so nothing they store is
        // wiped.
        request->SetMipCount(1);
        request->SetDimension(dimension);
        request->padded.Clear();
        request->scaled.Clear();
        request->unpackedData = nullptr;
        request->readData = nullptr;
        request->jobState = AsyncUploadRequest::kNoJob;
        request->notifyTexture = nullptr;
        return request;
    }

    // A slice of 0 still issues reads and collects finished ones but uploads nothing, which lets a
    // test stop a request just before its upload. The last argument, 0, names no texture to stop
    // at.
    void Step(int32_t sliceMs, int32_t bufferMB = 4) { manager->AsyncResourceUpload(*device, sliceMs, bufferMB, 0); }

    // Steps until the handle completes (reads are waited for, never slept on).
    void Finish(const AsyncUploadHandle& handle, int32_t bufferMB = 4)
    {
        // A decrunch or conversion job on a worker may take any number of steps.
        while (!AsyncUploadManager::IsUploadComplete(handle))
        {
            // A slice of 1000000 ms is far beyond what these uploads take, so time does not end
            // the step early.
            Step(1000000, bufferMB);
            manager->WaitForCurrentRead();
        }
        ASSERT_TRUE(AsyncUploadManager::IsUploadComplete(handle));
    }
    void DrainAll()
    {
        // Goes by the queue count and not by handles, so it also covers requests whose handles a
        // test has dropped.
        while (manager->GetQueuedCount() != 0)
        {
            Step(1000000);
            manager->WaitForCurrentRead();
        }
    }

    // Byte i is seed + 7 * i, cut to 8 bits: seed 3 gives 3, 10, 17 and so on. Neighbouring bytes
    // differ, and the run repeats after 256 bytes, so data read from a slightly wrong offset shows
    // up in a comparison.
    static std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(seed + i * 7);
        return bytes;
    }

    StreamingDevice* streaming = nullptr;
    AsyncUploadManager* manager = nullptr;
    std::string m_Root;
    std::string m_Folder;

private:
    std::string m_SavedDirectory;
    bool m_OwnFileSystem = false;
    bool m_OwnReadManager = false;
};
} // namespace

// Works on the ring alone, with 16 bytes of storage and small blocks, so each position can be
// followed by hand.
TEST(UploadRingBufferTest, BlocksWrapToTheFrontAndReleaseInOrder)
{
    uint8_t storage[16];
    UploadRingBuffer ring;
    ring.data = storage;
    ring.capacity = 16;
    // An empty ring (read = write) takes a block that misses the tail at the front.
    EXPECT_EQ(ring.Reserve(10), storage);
    ring.Release(10);
    // Read and write both stand at 10, which leaves a tail of 6 bytes, too short for 8. The writer
    // goes back to 0 and the wrap point records 10 as the end of the used part.
    EXPECT_EQ(ring.Reserve(8), storage);
    EXPECT_EQ(1u, ring.wrapCount);
    EXPECT_EQ(10u, ring.wrapPoint);
    // The reader stands on the wrap point, so this release first takes it to 0 and then on by 8,
    // which also ends the wrap.
    ring.Release(8);
    EXPECT_EQ(0u, ring.wrapCount);
    EXPECT_EQ(8u, ring.read);

    UploadRingBuffer busy;
    busy.data = storage;
    busy.capacity = 16;
    EXPECT_EQ(busy.Reserve(6), storage);
    EXPECT_EQ(busy.Reserve(6), storage + 6);
    // Leaves the reader at 6 and the writer at 12, so the second block is still in use.
    busy.Release(6);
    // The tail (4) is short, the head up to the reader (6) is not: the writer wraps.
    EXPECT_EQ(busy.Reserve(5), storage);
    EXPECT_EQ(12u, busy.wrapPoint);
    // Wrapped, one byte always stays free between writer and reader.
    EXPECT_EQ(busy.Reserve(1), nullptr);
    // The reader goes from 6 to 12 and stays on the wrap point; the move to the front comes with
    // the next release, which ends at 0 + 5 = 5. The writer stands there too, so the ring is
    // empty.
    busy.Release(6);
    EXPECT_EQ(12u, busy.read);
    busy.Release(5);
    EXPECT_EQ(0u, busy.wrapCount);
    EXPECT_EQ(5u, busy.read);
    EXPECT_EQ(5u, busy.write);
    // Nothing is in use at this point, so it is the capacity of 16 that refuses 17 bytes.
    EXPECT_EQ(busy.Reserve(17), nullptr);
}

// Follows one request through its states by giving the steps no upload time until the end.
TEST_F(AsyncUploadManagerTest, SliceOfZeroUploadsNothingAndTheRingGoesOnceAllComplete)
{
    const std::vector<uint8_t> bytes = Pattern(4 * 4 * 4, 3);
    const std::string path = WriteFile("a.resS", bytes);
    AsyncUploadRequest* request = MakeRequest(path, 7, 4, 4);
    // Saved before queueing, because completion raises the record's own number by one and the
    // check further down needs the former value.
    const uint32_t sequence = request->sequence;
    const AsyncUploadHandle handle = manager->QueueUploadRequest(request);
    EXPECT_EQ(sequence, handle.sequence);
    EXPECT_EQ(1, manager->GetQueuedCount());

    // This step allocates the ring, 4 MiB as 4 << 20 bytes, and issues the read into it.
    Step(0);
    EXPECT_EQ(1u, manager->GetIssuedCount());
    EXPECT_EQ(4u << 20, manager->GetRingCapacity());
    manager->WaitForCurrentRead();
    // One step picks up the finished read. The second shows that it is the slice of 0, and not a
    // read still waiting to be collected, that holds the upload back.
    Step(0);
    Step(0);
    EXPECT_EQ(0, device->uploadCalls);
    EXPECT_FALSE(AsyncUploadManager::IsUploadComplete(handle));

    Step(1000);
    ASSERT_TRUE(AsyncUploadManager::IsUploadComplete(handle));
    EXPECT_EQ(sequence + 1, request->LoadSequence());
    ASSERT_EQ(1u, device->uploads.size());
    EXPECT_EQ(bytes, device->uploads[0].bytes);
    // A successful upload also deletes what the id had on the device. A failed read does not,
    // which the failure tests rely on.
    EXPECT_EQ(std::vector<TextureID>{7}, device->deleted);
    EXPECT_EQ(std::vector<std::string>{"7:tex7"}, device->names);
    EXPECT_FALSE(device->params.empty());

    // After its uploads the step finds nothing in flight: ring released, counters reset.
    EXPECT_EQ(0u, manager->GetRingCapacity());
    EXPECT_EQ(0u, manager->GetIssuedCount());
    EXPECT_EQ(0u, manager->GetCompletedCount());
    EXPECT_EQ(0, manager->GetQueuedCount());

    // A later request brings the ring back at the configured size.
    const AsyncUploadHandle again = manager->QueueUploadRequest(MakeRequest(path, 8, 4, 4));
    // The ring was released, so the size passed to this step counts: 1 MiB in place of the earlier
    // 4.
    Step(0, 1);
    EXPECT_EQ(1u << 20, manager->GetRingCapacity());
    Finish(again);
}

// Two requests with a 1 MiB ring: 64 bytes that fit, then 1024 * 512 * 4 = 2097152 bytes that do
// not.
TEST_F(AsyncUploadManagerTest, OversizedRequestWaitsForARingOfItsSize)
{
    const std::string small = WriteFile("small.resS", Pattern(64, 1));
    const std::vector<uint8_t> bigBytes = Pattern(1024 * 512 * 4, 9);
    const std::string big = WriteFile("big.resS", bigBytes);
    const AsyncUploadHandle first = manager->QueueUploadRequest(MakeRequest(small, 1, 4, 4));
    const AsyncUploadHandle second = manager->QueueUploadRequest(MakeRequest(big, 2, 1024, 512));
    Step(0, 1);
    // Both requests are queued, yet one read is issued: the ring cannot be replaced while the
    // first block is in use.
    EXPECT_EQ(1u, manager->GetIssuedCount());
    EXPECT_EQ(1u << 20, manager->GetRingCapacity());
    manager->WaitForCurrentRead();
    // The first completes; with nothing in flight the ring grows for the second.
    Step(1000, 1);
    EXPECT_TRUE(AsyncUploadManager::IsUploadComplete(first));
    // One step uploads the first request, replaces the ring and issues the second read. The
    // counters run on to 2 here, since they start over only when nothing is left in flight.
    EXPECT_EQ(2u, manager->GetIssuedCount());
    EXPECT_EQ(4u << 20, manager->GetRingCapacity());
    // With four bytes more than the pixels, the need is 2097156 bytes, just past 2 MiB, and the
    // ring comes out at 4 MiB.
    EXPECT_EQ(1024u * 512 * 4 + 4, manager->GetPeakRingSize());
    Finish(second, 1);
    ASSERT_EQ(2u, device->uploads.size());
    EXPECT_EQ(bigBytes, device->uploads[1].bytes);
}

// A request that fails must still complete its handle, or whoever waits for it would wait for
// ever. Each case is run until its handle completes, and then the ring has to go as it does after
// a success.
TEST_F(AsyncUploadManagerTest, FailuresCompleteTheirHandles)
{
    // One failing request. A dataSize of 0 keeps the size MakeRequest worked out, and each row
    // sets either printed or logged, depending on which stage reports the failure.
    struct Case
    {
        const char* what;
        std::string storedPath;
        int32_t dimension;
        uint64_t dataSize;
        const char* printed;
        const char* logged;
    };
    const std::string good = WriteFile("good.resS", Pattern(64, 5));
    // This file exists and has the right length, so the cases that point at it fail because of
    // where it lies and not because of its content.
    const std::string secret = WriteFile("secret.resS", Pattern(64, 5), true);
    const Case cases[] = {
        {"missing file", m_Folder + "/missing.resS", 2, 0, "async texture load: failed to load tex40 from ", nullptr},
        {"short file", good, 2, 4096, "async texture load: failed to load tex40 from ", nullptr},
        {"dot-dot path", m_Folder + "/../secret.resS", 2, 0, "async texture load: failed to load tex40 from ", nullptr},
        {"outside the data", secret, 2, 0, "async texture load: failed to load tex40 from ", nullptr},
        {"system file", "/etc/hostname", 2, 0, "async texture load: failed to load tex40 from /etc/hostname\n", nullptr},
        {"block beyond 32 bits", good, 2, uint64_t(1) << 32, "async texture load: failed to load tex40 from ", nullptr},
        {"dimension 7", good, 7, 0, nullptr, "AsyncResourceUpload failed."},
    };
    for (const Case& c : cases)
    {
        UploadLogLines lines;
        TextureLogCapture log;
        // Every case uses the same id and size, so the printed name is tex40 throughout and only
        // the path, dimension or data size differs.
        AsyncUploadRequest* request = MakeRequest(c.storedPath, 40, 4, 4, 4, c.dimension);
        if (c.dataSize != 0)
            request->dataSize = c.dataSize;
        const AsyncUploadHandle handle = manager->QueueUploadRequest(request);
        Finish(handle);
        EXPECT_EQ(0, device->uploadCalls) << c.what;
        if (c.printed != nullptr)
        {
            // These cases fail at the read, so the device texture is left as it was. The dimension
            // case has a good read and fails at the upload, which is reported as an error message
            // instead.
            EXPECT_EQ(1, lines.Count(c.printed)) << c.what;
            EXPECT_TRUE(device->deleted.empty()) << c.what;
        }
        if (c.logged != nullptr)
        {
            EXPECT_EQ(1, log.Count(c.logged)) << c.what;
        }
        // Matters most for the block of 1 << 32 bytes, which has to fail without the ring growing
        // to hold it.
        EXPECT_LE(manager->GetPeakRingSize(), 4u << 20) << c.what;
        DrainAll();
        Step(0);
        EXPECT_EQ(0u, manager->GetRingCapacity()) << c.what;
    }
}

TEST_F(AsyncUploadManagerTest, CloseFileRefusesAFileAnUnhandledReadUses)
{
    const std::string path = WriteFile("bundle.resS", Pattern(64, 2));
    const std::string other = WriteFile("other.resS", Pattern(64, 2));
    const AsyncUploadHandle handle = manager->QueueUploadRequest(MakeRequest(path, 3, 4, 4));
    Step(0);
    // The read is finished but no step has picked it up, and until one does the file counts as in
    // use.
    manager->WaitForCurrentRead();
    TextureLogCapture log;
    manager->CloseFile(EngineString(path.c_str()));
    EXPECT_EQ(1, log.Count(("AsyncUploadManager: Failed to close file " + path +
        ". Ensure all async operations are complete before unloading bundles.").c_str()));
    // No request reads this file, so closing it adds no message and the count stays at 1.
    manager->CloseFile(EngineString(other.c_str()));
    EXPECT_EQ(1, log.Count("Failed to close file"));
    Finish(handle);
    // With the upload complete the same call goes through without a message, and the read manager
    // no longer keeps the file cached.
    manager->CloseFile(EngineString(path.c_str()));
    EXPECT_EQ(1, log.Count("Failed to close file"));
    EXPECT_FALSE(GetAsyncReadManager()->IsFileCached(EngineString(path.c_str())));
}

// The player's manager takes part in unloading bundles: the close hook it registers
// when it is made refuses a file a queued upload still reads.
TEST_F(AsyncUploadManagerTest, UnloadingBundlesCloseTheirFilesThroughTheUploads)
{
    const AssetBundleFileCloseHook hook = GetAssetBundleFileCloseHook();
    ASSERT_NE(hook, nullptr);
    const std::string path = WriteFile("bundle.resS", Pattern(64, 2));
    AsyncUploadManager* player = GetAsyncUploadManagerPtr();
    // The hook is given a path and nothing else, so it works through the global manager. The
    // test's manager takes that place for the duration, and the former one is put back at the end.
    SetAsyncUploadManager(manager);
    const AsyncUploadHandle handle = manager->QueueUploadRequest(MakeRequest(path, 3, 4, 4));
    Step(0);
    manager->WaitForCurrentRead();
    TextureLogCapture log;
    hook(EngineString(path.c_str()));
    // The text is the front part of the full message, which is enough to tie it to this path.
    EXPECT_EQ(1, log.Count(("AsyncUploadManager: Failed to close file " + path).c_str()));
    Finish(handle);
    SetAsyncUploadManager(player);
}

TEST_F(AsyncUploadManagerTest, UploadsStopAtTheStopTextureAndSyncForcesEarlierOnes)
{
    // Three images of 64 bytes in one file, at offsets 0, 64 and 128, for textures 20, 21 and 22.
    const std::string path = WriteFile("many.resS", Pattern(64 * 3, 4));
    AsyncUploadHandle handles[3];
    for (int i = 0; i < 3; ++i)
        handles[i] = manager->QueueUploadRequest(MakeRequest(path, 20 + i, 4, 4, 4, 2, uint64_t(64 * i)));
    Step(0);
    EXPECT_EQ(3u, manager->GetIssuedCount());
    // Each wait covers the oldest read; the next step hands it (and any later
    // finished one) to the ready queue.
    for (int i = 0; i < 3; ++i)
    {
        manager->WaitForCurrentRead();
        Step(0);
    }
    // The slice is large enough for all three, so the stop id alone ends the step. Texture 21
    // itself is still uploaded; 22 stays ready.
    manager->AsyncResourceUpload(*device, 1000000, 4, 21);
    EXPECT_TRUE(AsyncUploadManager::IsUploadComplete(handles[0]));
    EXPECT_TRUE(AsyncUploadManager::IsUploadComplete(handles[1]));
    EXPECT_FALSE(AsyncUploadManager::IsUploadComplete(handles[2]));

    // The device's synchronous call gets a request and sequence but no manager, so it needs the
    // global pointer set.
    SetAsyncUploadManager(manager);
    device->SyncAsyncResourceUpload(22, handles[2].request, handles[2].sequence, 4);
    SetAsyncUploadManager(nullptr);
    EXPECT_TRUE(AsyncUploadManager::IsUploadComplete(handles[2]));
    ASSERT_EQ(3u, device->uploads.size());
    EXPECT_EQ(22, device->uploads[2].texture);
    // The uploads joined together have to equal the whole file, which checks both order and
    // offsets. The parts start with different bytes (4, then 196, then 132), so swapped images
    // would be noticed.
    EXPECT_EQ(Pattern(64 * 3, 4), [&] {
        std::vector<uint8_t> all;
        for (const auto& upload : device->uploads)
            all.insert(all.end(), upload.bytes.begin(), upload.bytes.end());
        return all;
    }());
}

TEST_F(AsyncUploadManagerTest, RecordsComeBackFromTheFreeListWithTheirSequence)
{
    const std::string path = WriteFile("r.resS", Pattern(64, 1));
    std::vector<AsyncUploadRequest*> seen;
    for (int round = 0; round < 3; ++round)
    {
        AsyncUploadRequest* request = MakeRequest(path, 5, 4, 4);
        seen.push_back(request);
        const AsyncUploadHandle handle = manager->QueueUploadRequest(request);
        Finish(handle);
        // An old handle on the record stays complete for ever.
        EXPECT_TRUE(AsyncUploadManager::IsUploadComplete(handle));
    }
    // The same address each round shows that the record is reused and not allocated again.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1], seen[2]);
    // The record starts at 1 and each of the three completions adds one, so it ends at 4.
    EXPECT_EQ(4u, seen[2]->LoadSequence());
}

// Crunched bytes are unpacked by a job (or inline without workers) before upload.
TEST_F(AsyncUploadManagerTest, CrunchedTexturesUploadTheirUnpackedBlocks)
{
    const CrunchTestImage flat = MakeCrunchTestImage(0, 8, 8, 1, 1, 4);
    const CrunchTestImage cube = MakeCrunchTestImage(0, 8, 8, 1, 6, 3);
    const std::vector<uint8_t> flatBytes = WriteCrunchTestData(flat);
    const std::vector<uint8_t> cubeBytes = WriteCrunchTestData(cube);
    const std::string flatPath = WriteFile("flat.resS", flatBytes);
    const std::string cubePath = WriteFile("cube.resS", cubeBytes);
    const uint64_t chain = CalculateImageFullMipChainSize(8, 8, 10);
    // Runs the same uploads with and without job workers, since the result must not depend on
    // where the unpacking takes place.
    for (bool workers : {false, true})
    {
        manager->SetUseJobWorkers(workers);
        device->uploads.clear();
        streaming->shaped.clear();
        AsyncUploadRequest* request = MakeRequest(flatPath, 50, 8, 8, 28);
        // The read covers the compressed file; the size MakeRequest worked out from the dimensions
        // would not match it.
        request->dataSize = flatBytes.size();
        Finish(manager->QueueUploadRequest(request));
        ASSERT_EQ(1u, device->uploads.size()) << workers;
        // The request says format 28, but the device is given the unpacked blocks under format 10.
        EXPECT_EQ(10, device->uploads[0].format);
        ASSERT_EQ(chain, device->uploads[0].bytes.size());
        const std::vector<uint8_t> expected = ExpectedCrunchBlocks(flat, 0, 0);
        // Compares as many bytes as the expected blocks have; the total length is covered by the
        // check on the chain size.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), device->uploads[0].bytes.begin())) << workers;

        AsyncUploadRequest* faces = MakeRequest(cubePath, 51, 8, 8, 28, 4);
        faces->dataSize = cubeBytes.size();
        Finish(manager->QueueUploadRequest(faces));
        ASSERT_EQ(1u, streaming->shaped.size()) << workers;
        EXPECT_EQ(10, streaming->shaped[0].format);
        EXPECT_EQ(8, streaming->shaped[0].width);
        ASSERT_EQ(6 * chain, streaming->shaped[0].bytes.size());
        for (uint32_t face = 0; face < 6; ++face)
        {
            const std::vector<uint8_t> blocks = ExpectedCrunchBlocks(cube, 0, face);
            // The faces lie one chain apart, so face 2 starts at 2 * chain. A job that packed them
            // with another spacing would fail from face 1 on.
            EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), streaming->shaped[0].bytes.begin() + face * chain)) << face;
        }
        // The face size the job leaves on the record is a sixth of the unpacked bytes.
        EXPECT_EQ(chain, faces->imageSize);
    }

    TextureLogCapture log;
    std::vector<uint8_t> broken = flatBytes;
    // Half of the file is missing while dataSize matches what is left, so the read succeeds and
    // the failure comes from the unpacking.
    broken.resize(broken.size() / 2);
    AsyncUploadRequest* request = MakeRequest(WriteFile("broken.resS", broken), 52, 8, 8, 28);
    request->dataSize = broken.size();
    Finish(manager->QueueUploadRequest(request));
    EXPECT_EQ(1, log.Count("DoDeCruncherJob failed."));
    // The failure is reported twice, once by the job and once by the upload step that finds no
    // usable result.
    EXPECT_EQ(1, log.Count("AsyncResourceUpload failed."));
    // One upload is left from the last round of the loop above, so a count of one means the broken
    // texture added nothing.
    EXPECT_EQ(0u, device->uploads.size() - 1);
}

namespace
{
// Describes one copy for the conversion to build, with one image and one level. The size follows
// from the dimensions, so 4 x 4 of format 4 gives 64 bytes.
void SetSet(AsyncUploadImageSet& set, int32_t width, int32_t height, int32_t format)
{
    set.width = width;
    set.height = height;
    set.format = format;
    set.imageCount = 1;
    set.mipCount = 1;
    set.imageSize = CalculateImageSize(width, height, format);
}
} // namespace

TEST_F(AsyncUploadManagerTest, ConversionBuildsPaddedAndScaledCopiesInTheRing)
{
    // 3 × 3 RGBA32 grown to 4 × 4 for a device that wants powers of two.
    std::vector<uint8_t> texels(3 * 3 * 4);
    // The values run from 1 to 36, none of them zero, so texels left unfilled would stand out from
    // copied ones.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t(i + 1);
    const std::string rgba = WriteFile("rgba.resS", texels);
    for (int32_t usage : {6, 0})
    {
        device->uploads.clear();
        AsyncUploadRequest* request = MakeRequest(rgba, 60, 3, 3);
        request->SetFlag(AsyncUploadRequest::kNeedsConversion, true);
        request->SetUsageMode(usage);
        // Both copies are described in each round, so the usage mode alone decides which of them
        // reaches the device: the padded one for 6, the scaled one for 0.
        SetSet(request->padded, 4, 4, 4);
        SetSet(request->scaled, 4, 4, 4);
        Finish(manager->QueueUploadRequest(request));
        ASSERT_EQ(1u, device->uploads.size()) << usage;
        const std::vector<uint8_t>& uploaded = device->uploads[0].bytes;
        ASSERT_EQ(64u, uploaded.size());
        EXPECT_EQ(4, device->uploads[0].width);
        if (usage == 6)
        {
            // The padded copy: the last column and row repeat past the source.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    // Past the edge the source position is held at 2. Target texel (3, 3) takes
                    // source texel (2, 2), number 8, whose first byte is 33. The check covers the
                    // first channel of each texel.
                    const int sx = x < 3 ? x : 2, sy = y < 3 ? y : 2;
                    EXPECT_EQ(texels[size_t(sy * 3 + sx) * 4], uploaded[size_t(y * 4 + x) * 4]) << x << "," << y;
                }
        }
        else
        {
            // The scaled copy: the source resampled as the texture's own extraction does.
            SharedTextureData* source = SharedTextureData::CreateOverExternal(kMemTempAlloc, 3, 3, 4, texels.size(), 1, 1, texels.data());
            std::vector<uint8_t> resampled(64, 0);
            // The row pitch of 16 bytes is 4 texels of 4 bytes, without padding, so the buffer can
            // be compared with the upload as a whole.
            ImageReference view(4, 4, 16, 4, resampled.data());
            ASSERT_TRUE(source->ExtractImage(view, 2, true, 0));
            source->Release();
            EXPECT_EQ(resampled, uploaded);
        }
    }

    // A DXT1 block grown to 8 × 8: the copied block, then zero blocks; the main
    // texture gets the RGBA32 scaled copy, the second texture the padded blocks.
    std::vector<uint8_t> block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    const std::string dxt = WriteFile("dxt.resS", block);
    device->uploads.clear();
    AsyncUploadRequest* request = MakeRequest(dxt, 61, 4, 4, 10);
    request->SetFlag(AsyncUploadRequest::kNeedsConversion, true);
    // With a second texture asked for, one request makes two uploads: the scaled copy under its
    // own id and the padded copy under secondTextureID.
    request->SetFlag(AsyncUploadRequest::kHasSecondTexture, true);
    request->secondTextureID = 62;
    // The padded copy keeps the block format, as whole blocks can be copied. The scaled copy is
    // RGBA32, because resampling works on texels.
    SetSet(request->padded, 8, 8, 10);
    SetSet(request->scaled, 8, 8, 4);
    Finish(manager->QueueUploadRequest(request));
    ASSERT_EQ(2u, device->uploads.size());
    EXPECT_EQ(4, device->uploads[0].format);
    EXPECT_EQ(8, device->uploads[0].width);
    EXPECT_EQ(62, device->uploads[1].texture);
    // 8 x 8 texels of DXT1 are four blocks of 8 bytes, 32 in all: the source fills the first and
    // the other three stay zero.
    std::vector<uint8_t> expected(32, 0);
    std::copy(block.begin(), block.end(), expected.begin());
    EXPECT_EQ(expected, device->uploads[1].bytes);
}

TEST_F(AsyncUploadManagerTest, CrunchedConversionUnpacksFirstAndFailedLevelsAreZero)
{
    // A crunched texture asked for conversion: the padded copy holds the unpacked
    // blocks and the device gets them as plain DXT1.
    const CrunchTestImage image = MakeCrunchTestImage(0, 8, 8, 1, 1, 4);
    const std::vector<uint8_t> bytes = WriteCrunchTestData(image);
    AsyncUploadRequest* request = MakeRequest(WriteFile("crunched.resS", bytes), 70, 8, 8, 28);
    request->dataSize = bytes.size();
    request->SetFlag(AsyncUploadRequest::kNeedsConversion, true);
    request->SetUsageMode(6);
    // The padded set names the crunched format 28, yet the device must see 10. The size equals the
    // source, so no blocks are added and the upload can be compared whole.
    SetSet(request->padded, 8, 8, 28);
    SetSet(request->scaled, 8, 8, 4);
    TextureLogCapture log;
    Finish(manager->QueueUploadRequest(request));
    EXPECT_EQ(0, log.Count("AsyncResourceUpload failed."));
    ASSERT_EQ(1u, device->uploads.size());
    EXPECT_EQ(10, device->uploads[0].format);
    EXPECT_EQ(ExpectedCrunchBlocks(image, 0, 0), device->uploads[0].bytes);

    // A level that cannot be decoded (ETC into RGBA32 here) is left zero, not as
    // the ring held it.
    device->uploads.clear();
    const std::string etc = WriteFile("etc.resS", std::vector<uint8_t>(8, 0x5A));
    // Leave non-zero bytes behind in the ring first.
    Finish(manager->QueueUploadRequest(MakeRequest(WriteFile("junk.resS", std::vector<uint8_t>(256, 0xEE)), 71, 8, 8)));
    // The data is 8 bytes, one 4 x 4 block, and the padded copy asks for RGBA32, so it cannot be a
    // plain copy of the block.
    AsyncUploadRequest* undecodable = MakeRequest(etc, 72, 4, 4, 34);
    undecodable->SetFlag(AsyncUploadRequest::kNeedsConversion, true);
    undecodable->SetUsageMode(6);
    SetSet(undecodable->padded, 4, 4, 4);
    Finish(manager->QueueUploadRequest(undecodable));
    // The first upload is the junk texture that filled the ring with 0xEE; the second is the one
    // under test, where any of those bytes would show.
    ASSERT_EQ(2u, device->uploads.size());
    EXPECT_EQ(std::vector<uint8_t>(64, 0), device->uploads[1].bytes);
}

// A cube whose bytes lie in a resource file: queued when woken on the loading
// thread, waited for and uploaded when woken on the main thread.
TEST_F(AsyncUploadManagerTest, StreamedCubemapIsQueuedOnLoadAndAwaitedOnAwake)
{
    const std::vector<uint8_t> faces = Pattern(6 * 4 * 4 * 4, 11);
    // The 16 bytes in front of the faces make the stream offset matter: a read from the start of
    // the file would begin with zeros.
    std::vector<uint8_t> file(16, 0);
    file.insert(file.end(), faces.begin(), faces.end());
    const std::string path = WriteFile("cube.resS", file);
    Cubemap* cube = NewTextureTestObject<Cubemap>();
    ASSERT_TRUE(cube->InitTexture(4, 4, 4));
    cube->SetName("sky");
    cube->SetIsReadable(false);
    StreamingInfo& stream = cube->GetStreamData();
    stream.path = EngineString("cube.resS");
    stream.offset = 16;
    stream.size = uint32_t(faces.size());

    SetAsyncUploadManager(manager);
    // Called from the test's own thread. It queues the request and returns, so the handle below is
    // still open.
    cube->AwakeOnLoadThread();
    const AsyncUploadHandle handle = cube->GetAsyncUploadHandle();
    ASSERT_FALSE(handle.IsEmpty());
    EXPECT_FALSE(AsyncUploadManager::IsUploadComplete(handle));
    // The stream names the file as cube.resS; the request holds the full path, resolved against
    // the current directory set by the fixture.
    EXPECT_EQ(path, handle.request->path.c_str());
    EXPECT_EQ(4, handle.request->GetDimension());
    // Awake waits for the upload itself, which is why no call to Finish is needed here.
    cube->Awake(0);
    // Cleared before the remaining checks, so that an ASSERT failing among them does not leave the
    // global pointer on a manager that TearDown deletes.
    SetAsyncUploadManager(nullptr);

    EXPECT_TRUE(AsyncUploadManager::IsUploadComplete(handle));
    EXPECT_TRUE(cube->IsUploadComplete());
    EXPECT_FALSE(cube->HasPixelData());
    ASSERT_EQ(1u, streaming->shaped.size());
    EXPECT_STREQ("cube", streaming->shaped[0].kind);
    // All 6 * 4 * 4 * 4 = 384 bytes arrive in one cube upload, in file order.
    EXPECT_EQ(faces, streaming->shaped[0].bytes);
    EXPECT_EQ(4, streaming->shaped[0].width);
    ASSERT_FALSE(device->params.empty());
    EXPECT_EQ(1, device->params.back().params.wrapU);
    ASSERT_FALSE(device->names.empty());
    EXPECT_EQ(std::to_string(cube->GetOwnTextureID()) + ":sky", device->names.back());
    DeleteObject(cube);
}

// A streamed 2D texture reaches the device exactly as the same texture uploaded
// from memory does: the stored chain as it is, or the scaled and padded copies of
// a size the device cannot take, under the same two texture ids.
TEST_F(AsyncUploadManagerTest, StreamedTexture2DUploadsWhatTheSynchronousUploadWould)
{
    // The last field is the number of device uploads expected: two where the texture gets a scaled
    // copy and an unscaled one under a second id, otherwise one.
    struct Case
    {
        const char* what;
        int32_t width, height, format;
        uint32_t flags;
        int32_t mipCount;
        int32_t npotSupport;
        int32_t usageMode;
        size_t uploads;
    };
    // 100 x 60 is not a power of two, so with npotSupport 0 it needs copies. 30 is not a multiple
    // of the 4-texel DXT1 block, so that case needs them even with support at 2.
    const Case cases[] = {
        {"8 x 8 RGBA32 with mips", 8, 8, 4, kTexInitMipChain, -1, 2, 0, 1},
        // The file ends with the third level: only the stored levels are read.
        {"16 x 16 RGBA32 with 3 of 5 mips", 16, 16, 4, kTexInitMipChain, 3, 2, 0, 1},
        {"100 x 60 RGBA32 without NPOT", 100, 60, 4, kTexInitNone, -1, 0, 0, 2},
        {"100 x 60 RGBA32 without NPOT, usage 6", 100, 60, 4, kTexInitNone, -1, 0, 6, 1},
        {"30 x 30 DXT1", 30, 30, 10, kTexInitNone, -1, 2, 0, 2},
    };
    for (const Case& c : cases)
    {
        GetGraphicsCaps().npotSupport = c.npotSupport;
        // Both textures come from this one function, so they differ in name and data source alone.
        // EXPECT is used because an ASSERT cannot return from a lambda that yields a value.
        auto make = [&](const char* name) {
            Texture2D* texture = NewTextureTestObject<Texture2D>();
            EXPECT_TRUE(texture->InitTexture(c.width, c.height, c.format, c.flags, 1, c.mipCount)) << c.what;
            texture->SetName(name);
            texture->SetUsageModeNoApply(c.usageMode);
            return texture;
        };
        Texture2D* memory = make("memory");
        SharedTextureData& data = *memory->GetSharedTextureData();
        // Covers the stored chain and no more. For 16 x 16 with three levels that is 1024 + 256 +
        // 64 = 1344 bytes.
        const std::vector<uint8_t> texels = Pattern(size_t(data.m_ImageSize), 3);
        std::copy(texels.begin(), texels.end(), data.GetData());
        device->uploads.clear();
        memory->UploadTexture(false);
        // A copy, since the device's list is cleared before the streamed upload fills it again.
        const std::vector<RecordingTextureDevice::Upload> expected = device->uploads;
        ASSERT_EQ(c.uploads, expected.size()) << c.what;

        std::vector<uint8_t> file(16, 0);
        file.insert(file.end(), texels.begin(), texels.end());
        WriteFile("texture.resS", file);
        Texture2D* streamed = make("streamed");
        streamed->SetIsReadable(false);
        StreamingInfo& stream = streamed->GetStreamData();
        stream.path = EngineString("texture.resS");
        stream.offset = 16;
        stream.size = uint32_t(texels.size());
        device->uploads.clear();
        SetAsyncUploadManager(manager);
        streamed->AwakeOnLoadThread();
        const AsyncUploadHandle handle = streamed->GetAsyncUploadHandle();
        ASSERT_FALSE(handle.IsEmpty()) << c.what;
        streamed->Awake(0);
        SetAsyncUploadManager(nullptr);

        EXPECT_TRUE(AsyncUploadManager::IsUploadComplete(handle)) << c.what;
        EXPECT_FALSE(streamed->HasPixelData()) << c.what;
        EXPECT_TRUE(streamed->IsUploaded()) << c.what;
        EXPECT_EQ(memory->HasUnscaledCopy(), streamed->HasUnscaledCopy()) << c.what;
        EXPECT_EQ(memory->GetGPUWidth(), streamed->GetGPUWidth()) << c.what;
        EXPECT_EQ(memory->GetTexelSize().x, streamed->GetTexelSize().x) << c.what;
        EXPECT_EQ(memory->GetTexelSize().y, streamed->GetTexelSize().y) << c.what;
        ASSERT_EQ(expected.size(), device->uploads.size()) << c.what;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const RecordingTextureDevice::Upload& want = expected[i];
            const RecordingTextureDevice::Upload& got = device->uploads[i];
            // The two textures have different ids, so uploads are matched by role: scaled against
            // scaled, unscaled against unscaled.
            const bool unscaled = want.texture == memory->GetUnscaledTextureID();
            EXPECT_EQ(unscaled ? streamed->GetUnscaledTextureID() : streamed->GetOwnTextureID(), got.texture) << c.what << " " << i;
            EXPECT_EQ(want.width, got.width) << c.what << " " << i;
            EXPECT_EQ(want.height, got.height) << c.what << " " << i;
            EXPECT_EQ(want.format, got.format) << c.what << " " << i;
            EXPECT_EQ(want.mipCount, got.mipCount) << c.what << " " << i;
            // Compared inside EXPECT_TRUE, so a mismatch names the case and the upload without
            // printing thousands of bytes.
            EXPECT_TRUE(want.bytes == got.bytes) << c.what << " " << i;
        }
        DeleteObject(memory);
        DeleteObject(streamed);
    }
}

// A streamed 2D texture whose resource file is missing: the read fails, the
// request completes, Awake returns and the device texture is left alone.
TEST_F(AsyncUploadManagerTest, StreamedTexture2DWithAMissingFileFailsAsAFailedRead)
{
    UploadLogLines lines;
    Texture2D* texture = NewTextureTestObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(8, 8, 4));
    texture->SetName("lost");
    StreamingInfo& stream = texture->GetStreamData();
    stream.path = EngineString("missing.resS");
    // 8 * 8 * 4 = 256 bytes, the true size of the texture, so the missing file is the one thing
    // wrong with the request.
    stream.size = 256;
    SetAsyncUploadManager(manager);
    texture->AwakeOnLoadThread();
    const AsyncUploadHandle handle = texture->GetAsyncUploadHandle();
    ASSERT_FALSE(handle.IsEmpty());
    // Returning at all is part of the test: Awake waits for the handle, so a failed read that left
    // it open would hang here.
    texture->Awake(0);
    SetAsyncUploadManager(nullptr);

    EXPECT_TRUE(AsyncUploadManager::IsUploadComplete(handle));
    EXPECT_EQ(1, lines.Count("async texture load: failed to load lost from " + m_Folder + "/missing.resS"));
    EXPECT_EQ(0, device->uploadCalls);
    EXPECT_TRUE(device->deleted.empty());
    EXPECT_FALSE(texture->HasPixelData());
    DeleteObject(texture);
}

// The preload queue holds a loaded streamed texture back until its upload is done and
// steps the uploads with the quality level's slice and staging size.
TEST_F(AsyncUploadManagerTest, LoadingSeesAStreamedTexturesUploadUntilItCompletes)
{
    const std::vector<uint8_t> pixels = Pattern(4 * 4 * 4, 3);
    WriteFile("flat.resS", pixels);
    Texture2D* texture = NewTextureTestObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(4, 4, 4));
    texture->SetIsReadable(false);
    StreamingInfo& stream = texture->GetStreamData();
    stream.path = EngineString("flat.resS");
    stream.size = uint32_t(pixels.size());
    // The counterpart without a stream: the loading code has to see nothing pending for it.
    Texture2D* inMemory = NewTextureTestObject<Texture2D>();
    ASSERT_TRUE(inMemory->InitTexture(4, 4, 4));

    SetAsyncUploadManager(manager);
    texture->AwakeOnLoadThread();
    AsyncUploadAccess& access = GetLoadingUploadAccess();
    // Holds the request and its sequence number. An uploadID of 0 means there is nothing to wait
    // for.
    const AsyncUploadAccess::PendingUpload pending = access.GetPendingUpload(*texture);
    ASSERT_NE(0u, pending.uploadID);
    EXPECT_EQ(texture->GetAsyncUploadHandle().request, pending.handle);
    EXPECT_TRUE(access.IsUploadStillPending(pending.handle, pending.uploadID));
    EXPECT_EQ(0u, access.GetPendingUpload(*inMemory).uploadID) << "no stream, no upload";

    // No quality settings are registered yet, so the step recorded by the device carries the
    // default slice and buffer size.
    access.ApplyQualitySettings();
    ASSERT_EQ(1u, streaming->steps.size());
    EXPECT_EQ((std::vector<int>{kDefaultAsyncUploadTimeSliceMs, kDefaultAsyncUploadBufferSizeMB, 0}), streaming->steps[0])
        << "the defaults without quality levels";
    QualitySettings* quality = NewTextureTestObject<QualitySettings>();
    quality->Reset();
    quality->GetCurrentForWriting().asyncUploadTimeSlice = 7;
    quality->GetCurrentForWriting().asyncUploadBufferSize = 16;
    // The settings are registered for a single call and taken out before they are deleted, so the
    // manager table does not keep a dangling pointer.
    GetManagerContext().SetManager(kManagerQualitySettings, quality);
    access.ApplyQualitySettings();
    GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
    DeleteObject(quality);
    ASSERT_EQ(2u, streaming->steps.size());
    EXPECT_EQ((std::vector<int>{7, 16, 0}), streaming->steps[1]);

    Finish(texture->GetAsyncUploadHandle());
    // The pair saved earlier is asked about again: it has to report the end of the upload even
    // though it was taken while the upload was pending.
    EXPECT_FALSE(access.IsUploadStillPending(pending.handle, pending.uploadID));
    EXPECT_EQ(0u, access.GetPendingUpload(*texture).uploadID) << "a completed upload holds nothing back";
    // Called while the manager is still installed; the upload is complete, so there is nothing
    // left to wait for.
    texture->Awake(0);
    SetAsyncUploadManager(nullptr);
    DeleteObject(texture);
    DeleteObject(inMemory);
}
