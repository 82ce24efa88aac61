/*
 * Sends geometry jobs, dynamic batches, immediate-mode calls, releases of shared data and plugin
 * blits through the device and checks what arrives at the back end. One test plays a whole frame
 * and compares it across the threading modes. Several others use a client whose worker is not
 * started: they look at the raw bytes or the reference counts first, then let RunUntil carry out
 * the commands up to a named one. Much of the stream holds addresses and not copies, so jobs,
 * source arrays and shared data have to outlive the commands that read them. Statics keep what
 * callbacks and destructors saw.
 */
#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"

#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/GfxDevice/GfxCountedRecord.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/threads/ThreadSharedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace
{
class ClientGeometryTest : public ThreadedDeviceTest
{
};

struct GeometryTestJob
{
    // Stays the first member: the request passes only the job's address, and the destination
    // pointer and size that the callback reads are found at its start.
    GeometryJobData data;
    uint8_t value;
};

void FillGeometryTestJob(void* userData)
{
    GeometryTestJob* job = static_cast<GeometryTestJob*>(userData);
    // Without a destination the job writes nothing. Otherwise it fills just the range its request
    // named, so bytes around that range show a wrong offset or size.
    if (job->data.vertexData != nullptr)
        memset(job->data.vertexData, job->value, job->data.vertexSize);
}

// Two jobs of a dynamic chunk: each writes its vertices' bytes as its index + 1 and
// indices counting from 0.
struct DynamicTestJobs
{
    DynamicGeometryJobRecord records[2];
    // Atomic, so that it can be raised on whichever thread finishes the jobs and read on the
    // test's own.
    std::atomic<int> completions{0};
};

void FillDynamicTestJob(void* userData, unsigned index)
{
    // Each job touches only the record of its own index, so two jobs can run at the same time
    // without a lock.
    DynamicGeometryJobRecord& record = static_cast<DynamicTestJobs*>(userData)->records[index];
    if (record.vertexData != nullptr)
        memset(record.vertexData, int(index + 1), size_t(record.vertexCount) * record.vertexStride);
    // The indices start from 0 in each job, relative to that job's own vertices. A job without
    // index memory skips this part.
    if (uint16_t* indices = static_cast<uint16_t*>(record.indexData))
        for (uint32_t i = 0; i < record.indexCount; ++i)
            indices[i] = uint16_t(i);
}

void CompleteDynamicTestJobs(void* userData)
{
    // Counts calls, not jobs: two jobs scheduled together are expected to leave this at 1.
    static_cast<DynamicTestJobs*>(userData)->completions.fetch_add(1);
}

// A geometry job into a buffer, a dynamic batch, an immediate-mode triangle, an
// external texture and the XR requests: what the back end received.
std::vector<std::string> PlayGeometryFrame(GfxDevice& device, RecordingGfxDevice& backEnd)
{
    // The order matters to the checks: entries 0 and 1 are the two ImmediateEnd answers, 2 the
    // buffer's bytes, 3 the completion count, then come the draws and at last the log.
    std::vector<std::string> seen;
    device.BeginFrame();
    GfxBufferDesc desc;
    desc.size = 12;
    desc.target = 1;
    // The buffer starts as 12 zero bytes. The first job sets bytes 4 to 7 to 7 and the second
    // bytes 8 to 11 to 9, so bytes 0 to 3 must stay 0.
    const uint8_t initial[12] = {};
    GfxBuffer* buffer = device.CreateBuffer(desc, initial);
    GeometryTestJob job = {};
    job.value = 7;
    GeometryJobRequest request;
    request.fence = device.CreateGeometryJobFence();
    // The job is handed over by address, so it has to live in this function until its fence is
    // waited for or the job frame ends.
    request.jobData = &job;
    request.vertexBuffer = buffer;
    request.vertexOffset = 4;
    request.vertexSize = 4;
    device.ScheduleGeometryJobs(&FillGeometryTestJob, &request, 1);
    device.WaitOnGeometryJobFence(request.fence);
    // Waited for once: the second wait is nothing.
    device.WaitOnGeometryJobFence(request.fence);
    // A second job is finished by the frame's end.
    GeometryTestJob second = {};
    second.value = 9;
    request.fence = device.CreateGeometryJobFence();
    request.jobData = &second;
    request.vertexOffset = 8;
    device.ScheduleGeometryJobs(&FillGeometryTestJob, &request, 1);
    // Nothing waits on the second fence, so this call alone has to finish that job before the
    // buffer's bytes are read.
    device.EndGeometryJobFrame();

    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    DynamicBatchSource source;
    source.vertices = reinterpret_cast<const uint8_t*>(positions);
    source.stride = 12;
    const uint16_t indices[3] = {0, 1, 2};
    Matrix4x4f moved;
    moved.SetIdentity();
    // Moves the first mesh by 5 along x; the expected log line for that mesh contains this 5,
    // which tells it from the identity mesh.
    moved.GetPtr()[12] = 5.0f;
    // Makes room for 6 vertices and 6 indices, which the two meshes of 3 each use up.
    device.BeginDynamicBatching(1, 1, 12, nullptr, 6, 6, 0);
    device.DynamicBatchMesh(source, moved, 0, 3, indices, 3, 0, 0);
    device.DynamicBatchMesh(source, Matrix4x4f::identity, 0, 3, indices, 3, 0, 0);
    device.EndDynamicBatching(0);

    // Dynamic geometry jobs: the chunk is drawn by the caller's handle once the jobs ran.
    DynamicTestJobs dynamicJobs;
    for (DynamicGeometryJobRecord& record : dynamicJobs.records)
    {
        // Sizes must be set before scheduling, because they decide how much of the chunk each job
        // receives.
        record.vertexCount = 3;
        record.indexCount = 3;
        record.vertexStride = 12;
        record.indexStride = 2;
    }
    ChunkHandle dynamicChunk;
    device.ScheduleDynamicGeometryJobs(&FillDynamicTestJob, &CompleteDynamicTestJobs, &dynamicJobs, dynamicJobs.records, 2, 0,
        dynamicChunk);
    // The jobs write into the chunk's memory, so they have to be finished before the chunk is
    // drawn through the handle filled in by the schedule call.
    device.FinishPendingDynamicChunk();
    // Covers both jobs in one range: 6 vertices of 12 bytes and 6 indices of 2 bytes, from the
    // chunk's start.
    const ChunkSubset dynamicRange{12, 0, 6, 2, 0, 6};
    device.GetDynamicVertexBuffer()->DrawChunk(dynamicChunk, 1, 1, nullptr, &dynamicRange, 1);

    device.ImmediateBegin(0);
    device.ImmediateColor(1, 0, 0, 1);
    device.ImmediateNormal(0, 0, 1);
    device.ImmediateTexCoordAll(0.5f, 0.5f, 0);
    device.ImmediateTexCoord(1, 0.25f, 0.75f, 0);
    device.ImmediateVertex(0, 0, 0);
    device.ImmediateVertex(1, 0, 0);
    device.ImmediateVertex(0, 1, 0);
    // The first end closes the open triangle and answers true. The repeated one finds nothing
    // open, answers false and must do no harm.
    seen.push_back(device.ImmediateEnd() ? "ended open" : "ended closed");
    seen.push_back(device.ImmediateEnd() ? "ended open" : "ended closed");

    device.UpdateExternalTextureFromNative(TextureID(42), 4242, kTexDimCube);
    device.ReleaseExternalTexture(TextureID(42));
    device.SetXRDisplay(1);
    device.XRDeviceRequest(3, 9);
    device.EndFrame();
    // Besides completing the log, this keeps the local arrays valid: the batch commands refer to
    // positions and indices by address until the worker has run them.
    device.FinishRendering();
    // The caller holds the client's record in some modes, so the bytes are taken from the back
    // end's own buffer behind it.
    seen.push_back(BufferBytesText(BackEndBufferOf(device, buffer)));
    seen.push_back(std::to_string(dynamicJobs.completions.load()) + " completion");
    // What the batch, the dynamic chunk and the immediate triangle drew: the counts and
    // the first byte of each vertex.
    for (const RecordedDraw& draw : backEnd.draws)
        for (const DrawBuffersRange& range : draw.ranges)
        {
            std::string line = "draw " + std::to_string(range.vertexCount) + " " + std::to_string(range.indexCount);
            // A draw without streams gets stride 0 and no bytes, so its line has only the two
            // counts.
            const uint32_t stride = draw.streams.empty() ? 0 : draw.streams[0].stride;
            const std::vector<uint8_t>* bytes = draw.streams.empty() ? nullptr : &static_cast<MemoryGfxBuffer*>(draw.streams[0].buffer)->bytes;
            for (uint32_t v = 0; bytes != nullptr && stride != 0 && v < range.vertexCount; ++v)
            {
                const size_t at = size_t(range.baseVertex + v) * stride;
                // A vertex that lies beyond the buffer's end is noted as a dash and not read.
                line += at < bytes->size() ? " " + std::to_string((*bytes)[at]) : " -";
            }
            seen.push_back(line);
        }
    device.DeleteBuffer(buffer);
    device.FinishRendering();
    // Read after the deletion has been drained, so that the buffer's removal is compared across
    // the modes too.
    for (const std::string& line : backEnd.GetLog())
        seen.push_back(line);
    return seen;
}

TEST_F(ClientGeometryTest, GeometryJobsBatchesImmediateModeAndXRReachTheBackEndAsDirectCallsDoInModesZeroToThree)
{
    // The lambda checks the reference itself, so modes that agree with each other on a wrong
    // result still fail.
    ExpectAlikeInModesZeroToThree(&PlayGeometryFrame, [](const std::vector<std::string>& reference) {
        ASSERT_GE(reference.size(), 3u);
        EXPECT_EQ("ended open", reference[0]);
        EXPECT_EQ("ended closed", reference[1]);
        EXPECT_EQ("0,0,0,0,7,7,7,7,9,9,9,9,", reference[2]);
        auto has = [&](const std::string& line) { return std::find(reference.begin(), reference.end(), line) != reference.end(); };
        EXPECT_EQ("1 completion", reference[3]);
        EXPECT_TRUE(has("draw 6 6 1 1 1 2 2 2")) << "the dynamic chunk as its two jobs filled it";
        // The line ends in a checksum of the source positions, worked out here from an equal
        // array, so it proves which vertex bytes the back end read.
        EXPECT_TRUE(has("DynamicBatchMesh 0 3 3 0 0 5 " + [&] {
            char checksum[16];
            const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
            snprintf(checksum, sizeof(checksum), "%08x", RecordingGfxDevice::Checksum(positions, sizeof(positions)));
            return std::string(checksum);
        }()));
        EXPECT_TRUE(has("ImmediateTexCoord 1 0.25 0.75 0"));
        EXPECT_TRUE(has("ImmediateEnd 1"));
        EXPECT_TRUE(has("UpdateExternalTextureFromNative 42 4242 4"));
        EXPECT_TRUE(has("XRDeviceRequest 3 9"));
    });
}


GfxPluginBlitParameters s_BlitSeen = {};
int32_t s_BlitEvent = 0;
void NoteGeometryTestBlit(int32_t eventID, void* data)
{
    s_BlitEvent = eventID;
    // Copies the whole record, so that the test can look at the parameters after the callback has
    // returned.
    memcpy(&s_BlitSeen, data, sizeof(s_BlitSeen));
}

// Shared by the tests in this group, so each one sets it back to 0 before it makes objects.
int s_SharedObjectsDestroyed = 0;
struct CountedSharedObject : ThreadSharedObject
{
    CountedSharedObject() : ThreadSharedObject(kMemDefault) {}
    ~CountedSharedObject() override { ++s_SharedObjectsDestroyed; }
};

// The caller hands the data to the device, releases it there and drops its own
// reference at once, as mesh and texture uploads do; commands recorded before still
// read it when the worker runs them.
TEST_F(ClientGeometryTest, SharedDataReleasedThroughTheClientLivesUntilTheWorkerRanWhatCameBefore)
{
    struct Case
    {
        const char* name;
        // Releases the data through the device, drops the caller's reference, and hands back a way
        // to read the count that is left.
        std::function<void(GfxDevice&, std::function<int()>&)> release;
    };
    const Case cases[] = {
        {"texture",
            [](GfxDevice& device, std::function<int()>& count) {
                SharedTextureData* data = SharedTextureData::Create(kMemDefault, 2, 2, 4, 16, 1, 1, false, true);
                for (size_t i = 0; i < 16; ++i)
                    data->GetData()[i] = uint8_t(i + 1);
                // By address: the worker reads the caller's bytes when it runs the upload.
                device.UploadTexture2D(TextureID(5), 2, data->GetData(), 16, 2, 2, 4, 1, 1, 0);
                device.ReleaseSharedTextureData(data);
                data->Release();
                // Keeps a bare pointer, so it may only be called while the pending command still
                // holds the data.
                count = [data] { return data->GetRefCount(); };
            }},
        {"mesh",
            [](GfxDevice& device, std::function<int()>& count) {
                SharedMeshData* data = SharedMeshData::Create(kMemDefault);
                device.ReleaseSharedMeshData(data);
                data->Release();
                count = [data] { return data->GetRefCount(); };
            }},
        {"object",
            [](GfxDevice& device, std::function<int()>& count) {
                // The test never deletes this object; its last Release does, and the destructor's
                // counter makes that visible.
                CountedSharedObject* object = new (MallocWithLabel(sizeof(CountedSharedObject), 16, kMemDefault)) CountedSharedObject();
                device.ReleaseRefCountedObject(object);
                object->Release();
                count = [object] { return object->GetRefCount(); };
            }},
    };
    for (const Case& test : cases)
    {
        UnstartedWorkerClient setup;
        s_SharedObjectsDestroyed = 0;
        std::function<int()> count;
        test.release(*setup.client, count);
        // Has to come before the commands are run: the count goes from 1 to 2 when the release is
        // recorded and back to 1 with the caller's own, and running the command drops the last
        // one.
        EXPECT_EQ(1, count()) << test.name << ": the command's own reference";
        setup.RunUntil(std::string(test.name) == "texture" ? kGfxCmdReleaseSharedTextureData
                : std::string(test.name) == "mesh"       ? kGfxCmdReleaseSharedMeshData
                                                          : kGfxCmdReleaseRefCountedObject);
        if (std::string(test.name) == "texture")
        {
            // The upload stands before the release in the stream, so it still finds the bytes 1 to
            // 16 although the caller let go of them earlier.
            ASSERT_EQ(16u, setup.device->lastUploadData.size());
            EXPECT_EQ(1, setup.device->lastUploadData[0]);
            EXPECT_EQ(16, setup.device->lastUploadData[15]);
        }
        if (std::string(test.name) == "object")
        {
            EXPECT_EQ(1, s_SharedObjectsDestroyed) << "the worker dropped the last reference";
        }
    }
}

// A counted record the stream knows only through the device's interface: its own
// calls counted, and freed (flagged) by its own last Release.
struct StandInCountedRecord final : GfxCountedRecord
{
    void AddRef() const override
    {
        ++addRefs;
        ++count;
    }
    void Release() const override
    {
        ++releases;
        // Only sets a flag and frees no memory, so the test can keep the record on its stack and
        // read it after the last Release.
        if (--count == 0)
            freed = true;
    }
    mutable int addRefs = 0;
    mutable int releases = 0;
    // Starts at 1 for the test's own reference.
    mutable int count = 1;
    mutable bool freed = false;
};

// Both release commands hold and drop their reference through the interface alone,
// whatever record stands behind it: one reference added when recorded, dropped when
// the worker runs the command, so the caller's own release frees nothing early.
TEST_F(ClientGeometryTest, ReleaseCommandsHoldAnyCountedRecordThroughItsInterface)
{
    const struct
    {
        const char* name;
        void (GfxDevice::*release)(GfxCountedRecord*);
        GfxCommand command;
    } cases[] = {
        {"mesh", &GfxDevice::ReleaseSharedMeshData, kGfxCmdReleaseSharedMeshData},
        {"texture", &GfxDevice::ReleaseSharedTextureData, kGfxCmdReleaseSharedTextureData},
    };
    for (const auto& test : cases)
    {
        UnstartedWorkerClient setup;
        StandInCountedRecord record;
        (static_cast<GfxDevice&>(*setup.client).*test.release)(&record);
        // The count has gone from 1 to 2 through the device and is now back at 1, which belongs to
        // the waiting command.
        record.Release();
        EXPECT_EQ(1, record.addRefs) << test.name;
        EXPECT_FALSE(record.freed) << test.name << ": the command's reference keeps it";
        setup.RunUntil(test.command);
        // One of the two is the test's own call above, the other the worker's.
        EXPECT_EQ(2, record.releases) << test.name;
        EXPECT_TRUE(record.freed) << test.name << ": the worker dropped the last reference";
    }
}

// Forwarded (mode 1), the device is told and nothing is held: the caller's release is the last.
TEST_F(ClientGeometryTest, SharedDataReleasedOnTheForwardPathIsNotHeld)
{
    GfxDevice* device = CreateInMode(kGfxThreadingClientOnly);
    ASSERT_NE(nullptr, device);
    s_SharedObjectsDestroyed = 0;
    CountedSharedObject* object = new (MallocWithLabel(sizeof(CountedSharedObject), 16, kMemDefault)) CountedSharedObject();
    // The second reference makes the comparison below exact: had the device kept one, the count
    // would be 3 and not 2.
    object->AddRef();
    device->ReleaseRefCountedObject(object);
    EXPECT_EQ(2, object->GetRefCount());
    object->Release();
    object->Release();
    EXPECT_EQ(1, s_SharedObjectsDestroyed);
    DestroyGfxDevice();
}

// Golden bytes: 10045 carries the function, the count and the requests as they were
// given (the buffers still client records); 10044 the fence's index; 10049 its
// 192-byte record; 10077, 10183 and 10154 their records.
TEST_F(ClientGeometryTest, GeometryAndTextureCommandsHaveTheirLayout)
{
    UnstartedWorkerClient setup;
    GfxDeviceClient& client = *setup.client;
    GfxBufferDesc desc;
    desc.size = 8;
    GfxBuffer* buffer = client.CreateBuffer(desc, nullptr);
    // Run first, so that the real buffer exists for the job and the commands to be examined begin
    // at a known position.
    setup.RunUntil(kGfxCmdCreateBuffer);
    const uint32_t start = setup.WritePosition();

    GeometryTestJob job = {};
    job.value = 3;
    GeometryJobRequest request;
    // Making the fence puts nothing into the stream: the first word at start is already the
    // schedule command.
    request.fence = client.CreateGeometryJobFence();
    request.jobData = &job;
    request.vertexBuffer = buffer;
    request.vertexOffset = 2;
    request.vertexSize = 6;
    client.ScheduleGeometryJobs(&FillGeometryTestJob, &request, 1);
    client.WaitOnGeometryJobFence(request.fence);
    // With the command at 0, the function is at 8, the count at 16, the request at 24 after
    // alignment, and the wait command at 72 behind the request's 48 bytes.
    const size_t at = start;
    EXPECT_EQ(kGfxCmdScheduleGeometryJobs, WordAt(setup.bytes, at));
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(&FillGeometryTestJob)), setup.Word64At((at + 4 + 7) & ~size_t(7)));
    const size_t countAt = ((at + 4 + 7) & ~size_t(7)) + 8;
    EXPECT_EQ(1, WordAt(setup.bytes, countAt));
    const size_t requestAt = (countAt + 4 + 7) & ~size_t(7);
    GeometryJobRequest sent;
    memcpy(&sent, setup.bytes + requestAt, sizeof(sent));
    EXPECT_EQ(request.fence, sent.fence);
    EXPECT_EQ(static_cast<void*>(&job), sent.jobData);
    EXPECT_EQ(buffer, sent.vertexBuffer);
    EXPECT_EQ(2u, sent.vertexOffset);
    EXPECT_EQ(6u, sent.vertexSize);
    const size_t waitAt = requestAt + 48;
    EXPECT_EQ(kGfxCmdWaitOnGeometryJobFence, WordAt(setup.bytes, waitAt));
    // Only the fence's low 24 bits travel with the wait, while the request above carries the whole
    // value.
    EXPECT_EQ(int32_t(request.fence & 0xFFFFFFu), WordAt(setup.bytes, waitAt + 4));
    setup.RunUntil(kGfxCmdWaitOnGeometryJobFence);
    // Offset 2 and size 6 in a buffer of 8 bytes leave the first two at 0 and set the rest to 3.
    EXPECT_EQ("0,0,3,3,3,3,3,3,", BufferBytesText(RealBufferOf(buffer)));

    const uint32_t next = setup.WritePosition();
    // The native value needs more than 32 bits, so a field that cut it short would fail the
    // comparison.
    client.UpdateExternalTextureFromNative(TextureID(9), 0x123456789, kTexDimCube);
    client.XRDeviceRequest(4, 11);
    EXPECT_EQ(kGfxCmdUpdateExternalTextureFromNative, WordAt(setup.bytes, next));
    const size_t recordAt = (next + 4 + 7) & ~size_t(7);
    GfxExternalTextureRecord external;
    memcpy(&external, setup.bytes + recordAt, sizeof(external));
    EXPECT_EQ(9u, external.texture);
    EXPECT_EQ(0x123456789u, external.nativeTexture);
    EXPECT_EQ(uint32_t(kTexDimCube), external.value);
    // The external record takes 24 bytes, and this command follows with no gap. Its two arguments
    // are plain words, so they need no alignment to 8.
    EXPECT_EQ(kGfxCmdXRDeviceRequest, WordAt(setup.bytes, recordAt + 24));
    EXPECT_EQ(4, WordAt(setup.bytes, recordAt + 28));
    EXPECT_EQ(11, WordAt(setup.bytes, recordAt + 32));
    setup.RunUntil(kGfxCmdXRDeviceRequest);

    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    DynamicBatchSource source;
    source.vertices = reinterpret_cast<const uint8_t*>(positions);
    source.stride = 12;
    const uint16_t indices[3] = {0, 1, 2};
    const uint32_t batchAt = setup.WritePosition();
    EXPECT_EQ(nullptr, client.BeginDynamicBatching(1, 1, 12, nullptr, 3, 3, 0)) << "the batch's memory is the worker's";
    client.DynamicBatchMesh(source, Matrix4x4f::identity, 0, 3, indices, 3, 0, 0);
    EXPECT_EQ(kGfxCmdBeginDynamicBatching, WordAt(setup.bytes, batchAt));
    // With the batch command at 0, its 48-byte record is at 8, the mesh command at 56 and the mesh
    // record at 64.
    const size_t meshAt = ((batchAt + 4 + 7) & ~size_t(7)) + 48;
    EXPECT_EQ(kGfxCmdDynamicBatchMesh, WordAt(setup.bytes, meshAt));
    GfxBatchMeshRecord mesh;
    memcpy(&mesh, setup.bytes + ((meshAt + 4 + 7) & ~size_t(7)), sizeof(mesh));
    EXPECT_EQ(1.0f, mesh.transform[15]);
    EXPECT_EQ(3u, mesh.vertexCount);
    // The indices go as an address, not as bytes, so the array has to stay alive until the batch
    // has been run below.
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(indices)), mesh.indices);
    EXPECT_EQ(3u, mesh.indexCount);
    DynamicBatchSource sentSource;
    memcpy(&sentSource, mesh.source, sizeof(sentSource));
    EXPECT_EQ(source.vertices, sentSource.vertices);
    EXPECT_EQ(12u, sentSource.stride);
    client.EndDynamicBatching(0);
    setup.RunUntil(kGfxCmdEndDynamicBatching);

    // 10154: the callback and the parameters on 8 bytes; the callback is handed them with
    // the back end's surface in place of the client's record.
    RenderSurfaceBase* surface = client.CreateRenderColorSurface(TextureID(60), 8, 8, 1, 1, kTexDim2D, 0, 0);
    // The surface must exist on the back end before the blit runs, or there would be nothing to
    // put in place of the client's record.
    setup.RunUntil(kGfxCmdCreateColorSurfacePlatform);
    GfxPluginBlitParameters blit = {};
    blit.sourceTexture = 61;
    blit.destination = surface;
    blit.command = 2;
    blit.userData = 7;
    blit.userFlags = 1;
    const uint32_t blitAt = setup.WritePosition();
    client.IssuePluginCustomBlit(&NoteGeometryTestBlit, &blit);
    EXPECT_EQ(kGfxCmdIssuePluginCustomBlit, WordAt(setup.bytes, blitAt));
    const size_t callbackAt = (blitAt + 4 + 7) & ~size_t(7);
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(&NoteGeometryTestBlit)), setup.Word64At(callbackAt));
    // In the stream the destination is still the client's surface; the swap is made when the
    // command is run, as the checks after RunUntil show.
    EXPECT_EQ(0, memcmp(setup.bytes + callbackAt + 8, &blit, sizeof(blit)));
    setup.RunUntil(kGfxCmdIssuePluginCustomBlit);
    EXPECT_EQ(6, s_BlitEvent);
    EXPECT_EQ(RealSurfaceOf(surface), s_BlitSeen.destination);
    EXPECT_NE(surface, s_BlitSeen.destination);
    EXPECT_EQ(61u, s_BlitSeen.sourceTexture);
    EXPECT_EQ(7, s_BlitSeen.userData);
    EXPECT_EQ(1, s_BlitSeen.userFlags);
    // With no worker thread, each deletion has to be run by hand before the client goes away, the
    // surface first and then the buffer.
    client.DestroyRenderSurface(surface);
    setup.RunUntil(kGfxCmdDeallocRenderSurface);
    client.DeleteBuffer(buffer);
    setup.RunUntil(kGfxCmdDeleteBuffer);
}
} // namespace
