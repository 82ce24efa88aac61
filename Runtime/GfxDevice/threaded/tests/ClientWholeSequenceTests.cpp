/*
 * Plays one long frame of graphics calls on a device and checks that the answers and the back
 * end's log agree across threading modes zero to three. PlayWholeSequence makes the calls in a
 * fixed order, collects what the caller got back as strings, waits for rendering to finish and
 * then appends the log. The test hands that function to the fixture's comparison helper and pins
 * the first ten strings by index. The order of the entries is therefore part of what is checked: a
 * new one ahead of the log shifts the positions.
 */
#include "Runtime/GfxDevice/threaded/tests/ClientKernelFenceSequence.h"
#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"

#include "Runtime/GfxDevice/DeviceDisplayList.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/SharedTextureData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class ClientWholeSequenceTest : public ThreadedDeviceTest
{
};

struct WholeSequenceJob
{
    // Nothing here sets this member, yet the job function reads it: it is filled in through the
    // address passed as jobData. Keep it first, so that the job's address is also the data's.
    GeometryJobData data;
};

// Writes 0x5A, which is 90, over the vertex range the job was given. With a null vertexData it
// writes nothing, and the buffer text would then begin with 1,2,3,4 instead of four times 90.
void FillWholeSequenceJob(void* userData)
{
    WholeSequenceJob* job = static_cast<WholeSequenceJob*>(userData);
    if (job->data.vertexData != nullptr)
        memset(job->data.vertexData, 0x5A, job->data.vertexSize);
}

// The sequence needs only addresses with the right signatures, so the bodies are empty and running
// them changes no answer.
void WholeSequencePluginEvent(int32_t) {}
void WholeSequencePluginData(int32_t, void*) {}

// One frame through the operations that travel as commands: state objects, buffers and
// their writes, constant buffers, uploads inline, streamed and by address, surfaces,
// targets, textures, copies and read-backs, compute, random-write targets, plug-in
// events, immediate mode, a dynamic chunk, geometry jobs, a batch, releases of shared
// data, external textures, XR, GPU fences, a kernel's preparation, compute constant
// buffers and resources, prepared shader values, a display list recorded and called
// twice, and names. Answers: what the caller
// got back, then the back end's log.
std::vector<std::string> PlayWholeSequence(GfxDevice& device, RecordingGfxDevice& backEnd)
{
    std::vector<std::string> seen;
    device.BeginFrame();

    GfxBlendState blendDescription = {};
    blendDescription.separateMRTBlend = 1;
    const DeviceBlendState* blend = device.CreateBlendState(blendDescription);
    GfxDepthState depthDescription = {};
    depthDescription.depthWrite = 1;
    GfxStencilState stencilDescription = {};
    GfxRasterState rasterDescription = {};
    rasterDescription.cullMode = 1;
    device.SetBlendState(blend);
    device.SetDepthState(device.CreateDepthState(depthDescription));
    device.SetStencilState(device.CreateStencilState(stencilDescription), 3);
    device.SetRasterState(device.CreateRasterState(rasterDescription));
    device.SetViewport(RectInt{0, 0, 64, 32});
    device.SetScissorRect(RectInt{1, 2, 3, 4});
    device.DisableScissor();

    const uint8_t vertices[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    GfxBufferDesc vertexDesc;
    vertexDesc.size = sizeof(vertices);
    vertexDesc.target = 1;
    GfxBuffer* vertexBuffer = device.CreateBuffer(vertexDesc, vertices);
    device.SetBufferName(vertexBuffer, "Vertices");
    // Replaces bytes 20 to 23 with 0xEE, or 238. The write is ended only if a pointer came back; a
    // null leaves the buffer as it was created.
    if (uint8_t* write = static_cast<uint8_t*>(device.BeginBufferWrite(vertexBuffer, 20, 4)))
    {
        memset(write, 0xEE, 4);
        device.EndBufferWrite(vertexBuffer, 4);
    }
    GfxBufferDesc indexDesc;
    indexDesc.size = 6;
    indexDesc.target = 2;
    indexDesc.stride = 2;
    GfxBuffer* indexBuffer = device.CreateBuffer(indexDesc, nullptr);
    const uint16_t indices[3] = {0, 1, 2};
    device.UpdateBuffer(indexBuffer, indices, sizeof(indices));
    VertexChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    const VertexStreamSource stream{vertexBuffer, 12};
    DrawBuffersRange range;
    range.indexCount = 3;
    device.DrawBuffers(indexBuffer, &stream, 1, &range, 1, device.GetVertexDeclaration(layout), 1);
    device.DrawNullGeometry(0, 3, 1);

    const uint8_t constants[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    device.UpdateConstantBuffer(5, constants, sizeof(constants));

    // Inline, streamed (more than half the primary ring) and by address.
    std::vector<uint8_t> pixels(4u * 1024u * 1024u + 4u);
    // Marks the start of each 4096-byte block with the block's number modulo 256. The vector lives
    // until the function returns, past both FinishRendering calls, which matters to an upload that
    // passes only an address.
    for (size_t i = 0; i < pixels.size(); i += 4096)
        pixels[i] = uint8_t(i / 4096);
    device.UploadTexture2D(TextureID(20), 2, pixels.data(), 64 * 64 * 4, 64, 64, 4, 1, 0, 0);
    device.UploadTexture2D(TextureID(21), 2, pixels.data(), pixels.size(), 1025, 1024, 4, 1, 0, 0);
    device.UploadTexture2D(TextureID(22), 2, pixels.data() + 4096, 16, 2, 2, 4, 1, 1, 0);
    device.UploadTextureSubData2D(TextureID(20), pixels.data(), 16, 0, 0, 0, 2, 2, 4, 0);

    RenderSurfaceBase* color = device.CreateRenderColorSurface(TextureID(30), 16, 16, 1, 1, kTexDim2D, 0, 0);
    RenderSurfaceBase* depth = device.CreateRenderDepthSurface(TextureID(0), 16, 16, 1, 1, kTexDim2D, 2, 0);
    device.SetRenderSurfaceName(color, "Target");
    RenderTargetSetup targets;
    targets.color[0] = color;
    targets.depth = depth;
    targets.colorCount = 1;
    device.SetRenderTargets(targets);
    device.Clear(1, ColorRGBAf{0.5f, 0.25f, 0, 1}, 1.0f, 0);
    device.DiscardContents(color);

    const GfxTextureParam texture = {0, 1, 0, {}, TextureID(20)};
    device.SetTextures(1, 1, &texture);
    device.CopyTexture(TextureID(20), TextureID(23));
    device.CopyTextureRegion(20, 0, 0, 1, 1, 2, 3, 4, 23, 0, 0, 1, 5, 6);
    device.SetTextureName(TextureID(20), "Albedo");
    uint8_t readPixels[16] = {};
    ImageReference image(2, 2, 8, 4, readPixels);
    seen.push_back(device.ReadbackImage(image.AsPixelBuffer(), 0, 0, 2, 2, 0, 0) ? "read back" : "not read back");
    uint8_t screen[8] = {};
    // Byte 6 lies in the second of two 4-byte pixels. The test expects 6 there, so a capture that
    // reports success without filling the array would leave 0 and fail.
    seen.push_back(device.CaptureScreenshot(0, 0, 2, 1, screen) ? "captured " + std::to_string(screen[6]) : "not captured");

    const uint8_t code[4] = {1, 2, 3, 4};
    ComputeProgram* program = device.CreateComputeProgram(code, sizeof(code));
    device.SetComputeProgramName(program, "Kernel");
    device.SetComputeProgram(program);
    device.SetComputeBufferData(31, constants, sizeof(constants), 0);
    device.SetRandomWriteTargetTexture(1, TextureID(20));
    device.SetRandomWriteTargetBuffer(2, 31);
    device.DispatchComputeProgram(program, 2, 2, 1);
    device.ClearRandomWriteTargets();
    uint8_t computeBytes[4] = {};
    // Reads four bytes from offset 10. The test expects 10 and 13 for the first and last, offset
    // plus index, so a lost offset would show.
    device.GetComputeBufferData(31, computeBytes, sizeof(computeBytes), 10);
    seen.push_back("compute " + std::to_string(computeBytes[0]) + " " + std::to_string(computeBytes[3]));
    device.DestroyComputeProgram(program);

    device.IssuePluginEvent(3);
    device.IssuePluginEventWithCallback(&WholeSequencePluginEvent, 4);
    device.IssuePluginEventAndData(&WholeSequencePluginData, 5, nullptr);
    GfxPluginBlitParameters blit = {};
    blit.destination = color;
    blit.userData = 8;
    device.IssuePluginCustomBlit(&WholeSequencePluginData, &blit);

    device.ImmediateBegin(0);
    device.ImmediateVertex(0, 0, 0);
    device.ImmediateVertex(1, 0, 0);
    device.ImmediateVertex(0, 1, 0);
    device.ImmediateEnd();

    DynamicVertexBuffer* dynamic = device.GetDynamicVertexBuffer();
    ChunkHandle chunk;
    // Three vertices of 12 bytes take the 36 bytes of triangle, and three indices take 6. A device
    // that has no dynamic buffer, or refuses the chunk, skips the draw.
    if (dynamic != nullptr && dynamic->GetChunk(12, 3, 3, 0, chunk))
    {
        const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 4};
        memcpy(chunk.vertexData, triangle, sizeof(triangle));
        memcpy(chunk.indexData, indices, sizeof(indices));
        dynamic->ReleaseChunk(chunk, 3, 3);
        dynamic->DrawChunk(chunk, 1, 1, nullptr, nullptr, 0);
    }

    // The scheduled function works on this local, so the wait on the fence has to come before it
    // goes out of scope.
    WholeSequenceJob job = {};
    GeometryJobRequest request;
    request.fence = device.CreateGeometryJobFence();
    request.jobData = &job;
    request.vertexBuffer = vertexBuffer;
    request.vertexOffset = 0;
    request.vertexSize = 4;
    device.ScheduleGeometryJobs(&FillWholeSequenceJob, &request, 1);
    device.WaitOnGeometryJobFence(request.fence);

    // The last z is 0 here and 4 in the chunk's triangle, which keeps the two sets of vertices
    // apart.
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    DynamicBatchSource source;
    source.vertices = reinterpret_cast<const uint8_t*>(positions);
    source.stride = 12;
    device.BeginDynamicBatching(1, 1, 12, nullptr, 3, 3, 0);
    device.DynamicBatchMesh(source, Matrix4x4f::identity, 0, 3, indices, 3, 0, 0);
    device.EndDynamicBatching(0);

    // The caller's reference outlives the device's release call and is dropped by the separate
    // Release after it. The texture data below follows the same pattern.
    SharedMeshData* mesh = SharedMeshData::Create(kMemDefault);
    device.ReleaseSharedMeshData(mesh);
    mesh->Release();
    SharedTextureData* textureData = SharedTextureData::Create(kMemDefault, 2, 2, 4, 16, 1, 1, true, true);
    device.UploadTexture2D(TextureID(24), 2, textureData->GetData(), 16, 2, 2, 4, 1, 1, 0);
    device.ReleaseSharedTextureData(textureData);
    textureData->Release();
    device.UpdateExternalTextureFromNative(TextureID(25), 77, kTexDim2D);
    device.ReleaseExternalTexture(TextureID(25));
    device.SetXRDisplay(0);
    device.XRDeviceRequest(2, 1);

    // A display list recorded and called twice where the device records one, else the
    // same calls three times.
    auto pass = [&] {
        device.SetBlendState(blend);
        device.SetViewport(RectInt{0, 0, 8, 8});
        device.SetInvertCulling(false);
    };
    // Recording makes one pass and the two Calls repeat it, which equals the three passes of the
    // loop in the other branch. Both branches push one entry, so later positions do not depend on
    // the branch taken.
    if (device.BeginRecording())
    {
        pass();
        DeviceDisplayList* list = nullptr;
        seen.push_back(device.EndRecording(&list, nullptr) ? "recorded" : "not recorded");
        if (list != nullptr)
        {
            list->Call(nullptr);
            list->Call(nullptr);
            list->Release();
        }
    }
    else
    {
        seen.push_back("recorded");
        for (int i = 0; i < 3; ++i)
            pass();
    }

    // GPU fences, a kernel's preparation, compute constant buffers, a kernel's resources
    // and prepared shader values.
    const std::vector<std::string> kernelAnswers = client_kernel_sequence::PlayKernelsAndFencesCalls(device, backEnd);

    device.EndGeometryJobFrame();
    device.EndFrame();
    device.PresentFrame();
    // The back end may lag behind the caller, so its buffer bytes and draws are read only after
    // this wait.
    device.FinishRendering();
    seen.push_back(BufferBytesText(BackEndBufferOf(device, vertexBuffer)));
    seen.push_back(std::to_string(backEnd.draws.size()) + " draws");
    seen.insert(seen.end(), kernelAnswers.begin(), kernelAnswers.end());
    device.DestroyRenderSurface(depth);
    device.DestroyRenderSurface(color);
    device.DeleteBuffer(indexBuffer);
    device.DeleteBuffer(vertexBuffer);
    device.DeleteTexture(TextureID(20));
    // A second wait lets the destruction calls above reach the log before it is copied.
    device.FinishRendering();
    for (const std::string& line : backEnd.GetLog())
        seen.push_back(line);
    return seen;
}

TEST_F(ClientWholeSequenceTest, OneSequenceThroughTheDeviceGivesTheDirectLogInModesZeroToThreeWithoutTheMainThreadTakingTheDevice)
{
    // Comparing modes with one another would also pass if all of them failed alike, so the
    // callback pins absolute answers in the reference list.
    ExpectAlikeInModesZeroToThree(&PlayWholeSequence, [](const std::vector<std::string>& reference) {
        ASSERT_GE(reference.size(), 8u);
        EXPECT_EQ("read back", reference[0]);
        EXPECT_EQ("captured 6", reference[1]);
        EXPECT_EQ("compute 10 13", reference[2]);
        EXPECT_EQ("recorded", reference[3]);
        // Bytes 0 to 3 come from the geometry job and 20 to 23 from the buffer write; the 16
        // between them keep their initial 5 to 20.
        EXPECT_EQ("90,90,90,90,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,238,238,238,238,", reference[4]);
        EXPECT_EQ("3 draws", reference[5]);
        ASSERT_GE(reference.size(), 10u);
        EXPECT_EQ("uniforms 1 group 8", reference[6]);
        EXPECT_EQ("fence references 1", reference[7]);
        EXPECT_EQ("cells left 0", reference[8]);
        EXPECT_EQ("stage values whole", reference[9]);
    });
}
} // namespace
