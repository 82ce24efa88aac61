// Textures, programs, names and read-backs through the client: commands when
// serializing, the real device's calls otherwise. Calls that answer wait for the
// worker's reply; while a display list is recorded they still go to the worker's
// queue, which is the only one anybody plays before EndRecording.

#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxTextureParams.h"

#include <cstring>

// Bindings and parameters go into the queue as raw bytes, and the byte counts below are computed
// from these sizes, so a changed layout has to stop the build instead of silently altering the
// command stream.
static_assert(sizeof(GfxTextureParam) == 16, "a texture binding is 16 bytes");
static_assert(sizeof(GfxSamplerBinding) == 8, "a sampler binding is 8 bytes");
static_assert(sizeof(GfxTextureParams) == 40, "the texture parameters are 40 bytes");

// When serializing, the command is followed by the stage, the count and the bindings themselves,
// so the caller may reuse its array as soon as this returns. Three bindings take 3 * 16 = 48 bytes
// after the count.
void GfxDeviceClient::SetTextures(int shaderStage, int count, const GfxTextureParam* textures)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetTextures(shaderStage, count, textures);
        return;
    }
    // A negative count or a null array becomes 0. The count in the queue then agrees with the
    // number of bytes behind it, which a reader needs to find the next command.
    const uint32_t listed = count > 0 && textures != nullptr ? uint32_t(count) : 0;
    PutCommand(kGfxCmdSetTextures);
    Put(int32_t(shaderStage));
    Put(int32_t(listed));
    const uint32_t bytes = listed * uint32_t(sizeof(GfxTextureParam));
    // The space is requested even for zero bytes. The inner test keeps memcpy away from a null
    // source, because a non-zero size implies a non-null array.
    if (void* destination = m_CurrentQueue->GetWriteDataPointer(bytes, 4))
        if (bytes != 0)
            memcpy(destination, textures, bytes);
}

// Uses the same layout and the same handling of empty input as SetTextures, with 8 bytes for each
// binding: three samplers take 24 bytes after the count.
void GfxDeviceClient::SetSamplers(int shaderStage, int count, const GfxSamplerBinding* samplers)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetSamplers(shaderStage, count, samplers);
        return;
    }
    const uint32_t listed = count > 0 && samplers != nullptr ? uint32_t(count) : 0;
    PutCommand(kGfxCmdSetSamplers);
    Put(int32_t(shaderStage));
    Put(int32_t(listed));
    const uint32_t bytes = listed * uint32_t(sizeof(GfxSamplerBinding));
    if (void* destination = m_CurrentQueue->GetWriteDataPointer(bytes, 4))
        if (bytes != 0)
            memcpy(destination, samplers, bytes);
}

// The parameters carry their dimension, which the worker passes; without them there
// is nothing to apply.
void GfxDeviceClient::SetTextureParams(TextureID texture, int dimension, const void* samplingSettings)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetTextureParams(texture, dimension, samplingSettings);
        return;
    }
    // This test has to come before PutCommand: once the command code is in the queue, its payload
    // must follow.
    if (samplingSettings == nullptr)
        return;
    PutCommand(kGfxCmdSetTextureParams);
    Put(uint32_t(texture));
    // The void pointer is read as a GfxTextureParams here, so a caller must pass exactly that
    // type, whatever the dimension.
    Put(*static_cast<const GfxTextureParams*>(samplingSettings), 4);
}

// Only the pointer travels when serializing, so the subprogram must still exist when the command
// is played. Playing the command twice would destroy the same pointer twice, hence the mark, which
// is set on both paths because it comes before the mode test.
void GfxDeviceClient::DestroySubProgram(SubProgram* subProgram)
{
    MarkNotReplayable();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->DestroySubProgram(subProgram);
        return;
    }
    PutCommand(kGfxCmdDestroySubProgram);
    PutPointer(subProgram);
}

void GfxDeviceClient::DestroyGpuProgram(GpuProgram* program)
{
    MarkNotReplayable();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->DestroyGpuProgram(program);
        return;
    }
    PutCommand(kGfxCmdDestroyGpuProgram);
    PutPointer(program);
}

// The wait for pending jobs precedes the mode test, so it covers the immediate deletion as well as
// the queued one.
void GfxDeviceClient::DeleteTexture(TextureID texture)
{
    // A pending render job may still read the texture.
    SyncGfxDevicePendingJobs();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->DeleteTexture(texture);
        return;
    }
    // Only the ID is queued. The deletion takes its place in queue order, behind earlier commands
    // that may still name this texture.
    PutCommand(kGfxCmdDeleteTexture);
    Put(uint32_t(texture));
}

void GfxDeviceClient::CopyTexture(TextureID source, TextureID destination)
{
    MarkNotReplayable();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->CopyTexture(source, destination);
        return;
    }
    PutCommand(kGfxCmdCopyTexture);
    Put(uint32_t(source));
    Put(uint32_t(destination));
}

void GfxDeviceClient::CopyTextureSlice(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination,
    int destinationElement, int destinationMip, int destinationMipCount)
{
    MarkNotReplayable();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->CopyTextureSlice(source, sourceElement, sourceMip, sourceMipCount, destination, destinationElement,
                destinationMip, destinationMipCount);
        return;
    }
    PutCommand(kGfxCmdCopyTextureSlice);
    // The values have no tags, so their order is the format: eight 32-bit integers, 32 bytes,
    // source first and destination second. Changing the order here requires the same change where
    // the command is read.
    for (int32_t value : {int32_t(source), int32_t(sourceElement), int32_t(sourceMip), int32_t(sourceMipCount),
             int32_t(destination), int32_t(destinationElement), int32_t(destinationMip), int32_t(destinationMipCount)})
        Put(value);
}

void GfxDeviceClient::CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX,
    int sourceY, int width, int height, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount,
    int destinationX, int destinationY)
{
    MarkNotReplayable();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->CopyTextureRegion(source, sourceElement, sourceMip, sourceMipCount, sourceX, sourceY, width, height,
                destination, destinationElement, destinationMip, destinationMipCount, destinationX, destinationY);
        return;
    }
    PutCommand(kGfxCmdCopyTextureRegion);
    // Fourteen untagged 32-bit integers, 56 bytes. The width and height sit between the two halves
    // because the source and destination areas share one size.
    for (int32_t value : {int32_t(source), int32_t(sourceElement), int32_t(sourceMip), int32_t(sourceMipCount), int32_t(sourceX),
             int32_t(sourceY), int32_t(width), int32_t(height), int32_t(destination), int32_t(destinationElement),
             int32_t(destinationMip), int32_t(destinationMipCount), int32_t(destinationX), int32_t(destinationY)})
        Put(value);
}

void GfxDeviceClient::SetTextureName(TextureID texture, const char* name)
{
    MarkNotReplayable();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetTextureName(texture, name);
        return;
    }
    // A null name is sent as an empty one, so the length below is at least 1 and there is always a
    // terminator to copy.
    const char* text = name != nullptr ? name : "";
    const uint32_t length = uint32_t(strlen(text)) + 1;
    PutCommand(kGfxCmdSetTextureName);
    Put(GfxTextureNameRecord{uint32_t(texture), length}, 4);
    // The record holds the exact length with the terminator, while the space is rounded up to a
    // multiple of 4 so that the next item stays aligned. "Rock" has length 5 and takes 8 bytes;
    // "Sky" has length 4 and takes 4. The padding bytes are left unwritten.
    if (void* destination = m_CurrentQueue->GetWriteDataPointer((length + 3) & ~3u, 4))
        memcpy(destination, text, length);
}

void GfxDeviceClient::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    MarkNotReplayable();
    if (!m_Serializing)
    {
        // The real device needs its own surface, so the client's surface is translated here. The
        // serialized path records the client's pointer as it is.
        if (m_RealDevice != nullptr)
            m_RealDevice->SetRenderSurfaceName(RealSurfaceOf(surface), name);
        return;
    }
    RecordName(kGfxCmdSetRenderSurfaceName, surface, name);
}

void GfxDeviceClient::SetGpuProgramName(GpuProgram* program, const char* name)
{
    MarkNotReplayable();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetGpuProgramName(program, name);
        return;
    }
    RecordName(kGfxCmdSetGpuProgramName, program, name);
}

// Blocks until the worker has answered when replies are in use. The outputs are set to 1 by 1
// first, so they hold a defined tile size even if no real device is there to fill them.
void GfxDeviceClient::CreateSparseTexture(TextureID texture, int width, int height, int graphicsFormat, int mipCount, int& outTileWidth,
    int& outTileHeight)
{
    outTileWidth = 1;
    outTileHeight = 1;
    MarkNotReplayable();
    if (!WaitsForWorkerReplies())
    {
        OnRealDevice([&](GfxDevice& real) { real.CreateSparseTexture(texture, width, height, graphicsFormat, mipCount, outTileWidth, outTileHeight); });
        return;
    }
    // The worker writes into this local array through its address, so the function must not return
    // before WaitForReply does.
    int32_t tile[2] = {1, 1};
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdCreateSparseTexture);
        Put(GfxSparseTextureRecord{uint32_t(texture), uint32_t(width), uint32_t(height), uint32_t(graphicsFormat), uint32_t(mipCount), 0,
                ClientAddressOf(tile)},
            8);
        // The commands have to be handed over before the wait below; otherwise this thread would
        // wait for a reply to a command the worker has not received.
        SubmitCommands();
    });
    m_Worker->WaitForReply();
    outTileWidth = tile[0];
    outTileHeight = tile[1];
}

// Recorded only when serializing; a size without data sends size 0, since the worker
// reads a data block for any other size.
void GfxDeviceClient::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, size_t size,
    int rowPitch)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UploadSparseTextureTile(texture, tileX, tileY, mip, data, size, rowPitch);
        return;
    }
    MarkNotReplayable();
    // With null data and a size of 65536, the command carries size 0 and no block follows it. The
    // size travels as a 32-bit integer, so it has to fit in one.
    const size_t sent = data != nullptr ? size : 0;
    PutCommand(kGfxCmdUploadSparseTextureTile);
    for (int32_t value : {int32_t(texture), int32_t(tileX), int32_t(tileY), int32_t(mip), int32_t(sent), int32_t(rowPitch)})
        Put(value);
    if (sent != 0)
        SendData(data, sent, false);
}

// The worker gets the address of the caller's pixel buffer and writes straight into it. Waiting
// for the reply keeps both that buffer and the local result alive for as long as the worker needs
// them.
bool GfxDeviceClient::CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32)
{
    MarkNotReplayable();
    if (!WaitsForWorkerReplies())
        return OnRealDevice([&](GfxDevice& real) { return real.CaptureScreenshot(x, y, width, height, rgba32); });
    // Starts as failure, so the call returns false unless the worker stores something else.
    uint8_t result = 0;
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdCaptureScreenshot);
        Put(GfxScreenshotRecord{x, y, width, height, ClientAddressOf(rgba32), ClientAddressOf(&result)}, 8);
        SubmitCommands();
    });
    m_Worker->WaitForReply();
    return result != 0;
}

// The image description is passed by address, not copied into the record. That works only because
// the caller is held here until the reply arrives; without the wait, the image and the result
// could be gone when the worker reads the command.
bool GfxDeviceClient::ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY)
{
    MarkNotReplayable();
    if (!WaitsForWorkerReplies())
        return OnRealDevice([&](GfxDevice& real) { return real.ReadbackImage(image, x, y, width, height, destinationX, destinationY); });
    uint8_t result = 0;
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdReadbackImage);
        Put(GfxReadbackRecord{ClientAddressOf(&image), x, y, width, height, destinationX, destinationY,
                ClientAddressOf(&result)},
            8);
        SubmitCommands();
    });
    m_Worker->WaitForReply();
    return result != 0;
}

// Unlike the read-backs above, this returns nothing and does not wait. The record holds the
// address of the client's surface, so the surface must outlive the playing of the command.
void GfxDeviceClient::GrabIntoRenderTexture(RenderSurfaceBase* surface, int x, int y, int width, int height)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->GrabIntoRenderTexture(RealSurfaceOf(surface), x, y, width, height);
        return;
    }
    PutCommand(kGfxCmdGrabIntoRenderTexture);
    Put(GfxGrabRecord{ClientAddressOf(surface), 0, x, y, width, height}, 8);
    // Hands the grab over at once instead of leaving it in the queue until some later submission.
    SubmitCommands();
}
