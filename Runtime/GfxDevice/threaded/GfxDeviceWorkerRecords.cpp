// The worker's side of the commands that name client records: each record is
// translated to the back end's object it holds (or filled with it, for the creating
// commands) before the real device is called.

#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxTextureParams.h"

#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/WorkerCommandReads.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/CommandRingBuffer.h"

#include <algorithm>

namespace
{
// The streams of a draw with the back end's buffers.
void ReadRealStreams(CommandRingBuffer& ring, uint32_t count, dynamic_array<VertexStreamSource>& out)
{
    // The entries sit on 8 bytes, and their size is the stream count times one entry. Each holds
    // the address of a client buffer record, which the back end can't use until RealBufferOf has
    // exchanged it.
    const GfxStreamEntry* entries = static_cast<const GfxStreamEntry*>(ring.GetReadDataPointer(count * uint32_t(sizeof(GfxStreamEntry)), 8));
    // Left uninitialized because the loop below assigns all count elements, whether or not entries
    // could be read.
    out.resize_uninitialized(count);
    // With null entries the array still gets count elements, each with a null buffer and stride 0,
    // so the streamCount that the draws pass on always matches what streams.data() points at.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = VertexStreamSource{entries != nullptr ? RealBufferOf(RecordAddress<GfxBuffer>(entries[i].buffer)) : nullptr,
            entries != nullptr ? entries[i].stride : 0};
}

// Must run right after the command's fixed record, whose length field says how many bytes follow.
const char* ReadRecordName(CommandRingBuffer& ring, uint32_t length)
{
    // The bytes take up whole 4-byte steps in the ring: a length of 5 reads 8 bytes, 8 reads 8 and
    // 0 reads 0. Without the rounding the next item would be looked for inside the padding.
    return static_cast<const char*>(ring.GetReadDataPointer((length + 3) & ~3u, 4));
}

// An index list of a sub-pass: its count, then the indices as one item.
void ReadIndexList(CommandRingBuffer& ring, dynamic_array<int32_t>& out)
{
    // The count travels as a 64-bit item on 8 bytes and is narrowed here; the indices behind it
    // are 4 bytes each, so a count of 3 reads 12 bytes.
    const uint32_t count = uint32_t(ring.ReadValueType<uint64_t>(8));
    const int32_t* indices = static_cast<const int32_t*>(ring.GetReadDataPointer(count * 4u, 4));
    // Cleared before the test, so a null pointer leaves an empty list and not the former contents.
    out.clear();
    if (indices != nullptr)
        out.assign(indices, indices + count);
}

// The back end's record for a binding, its resolve surface the back end's record of the
// client's resolve surface.
RenderSurfaceBase* WorkerSurfaceForBinding(RenderSurfaceBase* surface)
{
    // The surface is looked into only once a real one was found for it. The link to the resolve
    // surface is written into the back end's record at each binding, because the client's own link
    // names a client record; the client's record isn't changed.
    RenderSurfaceBase* real = RealSurfaceOf(surface);
    if (real != nullptr)
        real->resolveSurface = RealSurfaceOf(surface->resolveSurface);
    return real;
}
}

// Runs one command and returns true, or returns false for an id it doesn't know, with nothing read
// from the ring. Each case has to read exactly the items the client wrote, in the same order and
// on the same alignment: one item too few or too many and the next command would be read from the
// wrong place.
bool GfxDeviceWorker::RunRecordCommand(int32_t id, CommandRingBuffer& ring)
{
    GfxDevice& device = *m_RealDevice;
    switch (id)
    {
        // ---- Buffers ----
        case kGfxCmdCreateBuffer:
        {
            // The record's address comes first, then two 4-byte items. The description is taken
            // from the client record and not from the ring, so the record has to be alive, with
            // its description set, when the command runs.
            ClientGfxBuffer* buffer = RecordPointerFrom<ClientGfxBuffer>(ring);
            // A bool travels as a 4-byte item of which the low byte alone counts: 0x00000001 is
            // true, 0x00000100 is false. The other bool items in this switch are read the same
            // way.
            const bool hasData = (RecordValueFrom<uint32_t>(ring) & 0xff) != 0;
            const uint32_t flags = RecordValueFrom<uint32_t>(ring);
            const GfxBufferDesc& desc = buffer->GetDesc();
            const bool byPointer = (flags & 1) != 0;
            // Bit 0 of the flags tells whether the data is given by pointer. Such a block is read
            // even for a size of 0, while an inline block of 0 bytes is not read at all and data
            // stays null.
            const void* data = hasData && (byPointer || desc.size != 0) ? ReadDataBlock(ring, desc.size, byPointer) : nullptr;
            // From here on RealBufferOf can find the back end's buffer through the record, so this
            // command has to run before others that name the buffer.
            buffer->realBuffer = device.CreateBuffer(desc, data);
            // Called after the device is done with data, and also when no block was read.
            EndDataBlock(ring);
            return true;
        }
        case kGfxCmdDeleteBuffer:
        {
            ClientGfxBuffer* buffer = RecordPointerFrom<ClientGfxBuffer>(ring);
            // The back end's buffer goes first, since its address is held in the record deleted
            // next. A record without a real buffer is still deleted.
            if (buffer->realBuffer != nullptr)
                device.DeleteBuffer(buffer->realBuffer);
            // The worker deletes the client's record, so the commands queued before this one could
            // still use it. The client must not touch it after queuing the delete.
            QuarnDelete(buffer, kMemGfxThread);
            return true;
        }
        case kGfxCmdUpdateBuffer:
        {
            const GfxBufferUpdateRecord record = ring.ReadValueType<GfxBufferUpdateRecord>(8);
            ClientGfxBuffer* buffer = RecordAddress<ClientGfxBuffer>(record.buffer);
            // The size isn't part of the command: it is the one in the record's description when
            // the command runs, and it tells how many bytes ReadDataBlock takes. It has to match
            // what the client wrote.
            const uint32_t size = buffer->GetDesc().size;
            const bool byPointer = (record.flags & 1) != 0;
            // As for creation, a pointer block is read even at size 0 and an inline one only when
            // it has bytes. Without data the device is called with null and the full size.
            const void* data = record.hasData != 0 && (byPointer || size != 0) ? ReadDataBlock(ring, size, byPointer) : nullptr;
            device.UpdateBuffer(buffer->realBuffer, data, size);
            EndDataBlock(ring);
            return true;
        }
        case kGfxCmdEndBufferWrite:
        {
            const GfxBufferWriteRecord record = ring.ReadValueType<GfxBufferWriteRecord>(8);
            // Here the size comes with the command, as a part of the buffer may be written, and
            // the block is read as inline data.
            const void* data = record.size != 0 ? ReadDataBlock(ring, uint32_t(record.size), false) : nullptr;
            // A write of no bytes has its range checked and is begun and ended too.
            if (data != nullptr || record.size == 0)
                WriteBufferRange(device, RealBufferOf(RecordAddress<GfxBuffer>(record.buffer)), record.offset, record.size, data);
            // Reached also when a block of some bytes came back null and the write was skipped.
            EndDataBlock(ring);
            return true;
        }
        case kGfxCmdSetBufferName:
        {
            const GfxNameRecord record = ring.ReadValueType<GfxNameRecord>(8);
            // Read before the device call, as the name's bytes follow the record in the ring. The
            // record's object is a client buffer, so it is translated before it is named.
            const char* name = ReadRecordName(ring, record.length);
            device.SetBufferName(RealBufferOf(RecordAddress<GfxBuffer>(record.object)), name);
            return true;
        }

        // ---- Draws ----
        case kGfxCmdDrawBuffers:
        {
            // Three items in a row: the fixed record, streamCount stream entries on 8 bytes, then
            // rangeCount ranges on 4 bytes. The two counts in the record give the sizes of the
            // arrays, so the record has to be read first.
            const GfxDrawBuffersRecord record = ring.ReadValueType<GfxDrawBuffersRecord>(8);
            // Holds the translated streams on the worker's side until the draw has returned; the
            // pointer from streams.data() is valid no longer than this case.
            dynamic_array<VertexStreamSource> streams(kMemTempAlloc);
            ReadRealStreams(ring, record.streamCount, streams);
            const DrawBuffersRange* ranges =
                static_cast<const DrawBuffersRange*>(ring.GetReadDataPointer(record.rangeCount * uint32_t(sizeof(DrawBuffersRange)), 4));
            // The index buffer, the streams and the vertex declaration are exchanged for the back
            // end's own; the ranges are handed on as they stand in the ring.
            device.DrawBuffersImpl(RealBufferOf(RecordAddress<GfxBuffer>(record.indexBuffer)), record.indexStride, streams.data(),
                int(record.streamCount), ranges, int(record.rangeCount), RealDeclarationAt(device, record.declaration),
                record.requiredChannels);
            return true;
        }
        case kGfxCmdDrawBuffersIndirect:
        {
            const GfxDrawIndirectRecord record = ring.ReadValueType<GfxDrawIndirectRecord>(8);
            dynamic_array<VertexStreamSource> streams(kMemTempAlloc);
            ReadRealStreams(ring, record.streamCount, streams);
            // The argument buffer is named by an id, which is wrapped and passed on without going
            // through a client record; the index buffer, the streams and the declaration are
            // translated.
            device.DrawBuffersIndirect(RealBufferOf(RecordAddress<GfxBuffer>(record.indexBuffer)), streams.data(),
                int(record.streamCount), record.topology, ComputeBufferID(record.argumentBuffer), record.argumentOffset,
                RealDeclarationAt(device, record.declaration), record.requiredChannels);
            ring.ReadReleaseData();
            return true;
        }
        case kGfxCmdDrawNullGeometry:
        {
            // Each call may hold one ring read at most among its arguments, since C++ leaves the
            // order in which arguments are evaluated open. The earlier items are therefore read
            // into locals, and just the last is read inside the call. The same holds for the other
            // cases written this way.
            const int32_t topology = RecordValueFrom<int32_t>(ring);
            const int32_t vertexCount = RecordValueFrom<int32_t>(ring);
            device.DrawNullGeometry(topology, vertexCount, RecordValueFrom<int32_t>(ring));
            return true;
        }
        case kGfxCmdDrawNullGeometryIndirect:
        {
            const int32_t topology = RecordValueFrom<int32_t>(ring);
            const uint32_t argumentBuffer = RecordValueFrom<uint32_t>(ring);
            device.DrawNullGeometryIndirect(topology, ComputeBufferID(argumentBuffer), RecordValueFrom<uint32_t>(ring));
            return true;
        }
        case kGfxCmdDrawProceduralIndexed:
        {
            const int32_t topology = RecordValueFrom<int32_t>(ring);
            // The address lies on 8 bytes, after a 4-byte topology: with the topology at offset 16
            // the address is at 24, not at 20. ReadValueType skips the gap because it is given the
            // alignment.
            GfxBuffer* indexBuffer = RealBufferOf(RecordPointerFrom<GfxBuffer>(ring));
            const uint32_t indexCount = RecordValueFrom<uint32_t>(ring);
            const uint32_t instanceCount = RecordValueFrom<uint32_t>(ring);
            // Read just to move past it, as the device call takes no such value. Without this read
            // the next command would start on this item.
            RecordValueFrom<uint32_t>(ring);
            device.DrawProceduralIndexed(indexBuffer, topology, int(indexCount), int(instanceCount));
            return true;
        }
        case kGfxCmdDrawProceduralIndexedIndirect:
        {
            const int32_t topology = RecordValueFrom<int32_t>(ring);
            GfxBuffer* indexBuffer = RealBufferOf(RecordPointerFrom<GfxBuffer>(ring));
            // The argument buffer's id is followed by one more item, the offset, which is read
            // inside the call.
            const uint32_t argumentBuffer = RecordValueFrom<uint32_t>(ring);
            device.DrawProceduralIndexedIndirect(indexBuffer, topology, ComputeBufferID(argumentBuffer), RecordValueFrom<uint32_t>(ring));
            return true;
        }

        // ---- Textures, programs and names ----
        case kGfxCmdSetTextures:
        // Both commands have one layout: stage, count, then count items on 4 bytes. Only the size
        // of an item differs, so it is picked by id before the read, and the cast further down has
        // to follow the same test.
        case kGfxCmdSetSamplers:
        {
            const int32_t stage = RecordValueFrom<int32_t>(ring);
            const int32_t count = RecordValueFrom<int32_t>(ring);
            const uint32_t size = id == kGfxCmdSetTextures ? uint32_t(sizeof(GfxTextureParam)) : uint32_t(sizeof(GfxSamplerBinding));
            const void* items = ring.GetReadDataPointer(uint32_t(count) * size, 4);
            if (id == kGfxCmdSetTextures)
                device.SetTextures(stage, count, static_cast<const GfxTextureParam*>(items));
            else
                device.SetSamplers(stage, count, static_cast<const GfxSamplerBinding*>(items));
            return true;
        }
        case kGfxCmdSetTextureParams:
        {
            const uint32_t texture = RecordValueFrom<uint32_t>(ring);
            // The dimension is handed over twice, by itself and within params, and both come from
            // this one local copy.
            const GfxTextureParams params = ring.ReadValueType<GfxTextureParams>(4);
            device.SetTextureParams(TextureID(texture), params.dimension, &params);
            return true;
        }
        case kGfxCmdDestroySubProgram:
        {
            // A sub-program hands its GPU program back to the device of the thread that
            // destroys it. This thread has none of its own (its engine code asks the
            // client), and at the end the client is gone before its queue is run: the
            // real device stands for the thread while the sub-program goes.
            SubProgram* subProgram = RecordPointerFrom<SubProgram>(ring);
            GfxDevice* previous = GetGfxDevice();
            SetGfxDeviceForThread(&device);
            device.DestroySubProgram(subProgram);
            // Put back straight after the call, so that later commands on this thread find the
            // device that was set before, which may be null.
            SetGfxDeviceForThread(previous);
            return true;
        }
        // The pointer is the back end's GPU program itself, not a client record, so nothing is
        // translated or freed on the worker's side.
        case kGfxCmdDestroyGpuProgram: device.DestroyGpuProgram(RecordPointerFrom<GpuProgram>(ring)); return true;
        case kGfxCmdDeleteTexture: device.DeleteTexture(TextureID(RecordValueFrom<uint32_t>(ring))); return true;
        case kGfxCmdCopyTexture:
        {
            const uint32_t source = RecordValueFrom<uint32_t>(ring);
            device.CopyTexture(TextureID(source), TextureID(RecordValueFrom<uint32_t>(ring)));
            return true;
        }
        case kGfxCmdCopyTextureSlice:
        {
            // Reading into an array first fixes the order of the items. a[0] and a[4] are the two
            // textures, each followed by three values of its own.
            int32_t a[8];
            for (int32_t& value : a)
                value = RecordValueFrom<int32_t>(ring);
            device.CopyTextureSlice(TextureID(a[0]), a[1], a[2], a[3], TextureID(a[4]), a[5], a[6], a[7]);
            return true;
        }
        case kGfxCmdCopyTextureRegion:
        {
            // The first texture, a[0], is followed by seven values and the second, a[8], by five,
            // 14 items in all. Changing the command means changing the array size and the indices
            // together.
            int32_t a[14];
            for (int32_t& value : a)
                value = RecordValueFrom<int32_t>(ring);
            device.CopyTextureRegion(TextureID(a[0]), a[1], a[2], a[3], a[4], a[5], a[6], a[7], TextureID(a[8]), a[9], a[10], a[11],
                a[12], a[13]);
            return true;
        }
        case kGfxCmdSetTextureName:
        {
            // This record holds a texture id in place of a client record's address and lies on 4
            // bytes, unlike the name records read on 8.
            const GfxTextureNameRecord record = ring.ReadValueType<GfxTextureNameRecord>(4);
            device.SetTextureName(TextureID(record.texture), ReadRecordName(ring, record.length));
            return true;
        }
        case kGfxCmdSetRenderSurfaceName:
        {
            const GfxNameRecord record = ring.ReadValueType<GfxNameRecord>(8);
            const char* name = ReadRecordName(ring, record.length);
            device.SetRenderSurfaceName(RealSurfaceOf(RecordAddress<RenderSurfaceBase>(record.object)), name);
            return true;
        }
        case kGfxCmdSetGpuProgramName:
        {
            const GfxNameRecord record = ring.ReadValueType<GfxNameRecord>(8);
            const char* name = ReadRecordName(ring, record.length);
            // The object is used as the GPU program directly, where the buffer and surface names
            // go through a client record first.
            device.SetGpuProgramName(RecordAddress<GpuProgram>(record.object), name);
            return true;
        }
        case kGfxCmdCreateSparseTexture:
        {
            const GfxSparseTextureRecord record = ring.ReadValueType<GfxSparseTextureRecord>(8);
            // The result is the address of two adjacent int32 values outside the ring. They must
            // stay valid until the reply is signalled.
            int32_t* tile = RecordAddress<int32_t>(record.result);
            device.CreateSparseTexture(TextureID(record.texture), int(record.width), int(record.height), int(record.format),
                int(record.mipCount), tile[0], tile[1]);
            ring.ReadReleaseData();
            // Comes last, after the device call: a thread waiting for the reply may read the two
            // values, or let go of them, as soon as it wakes.
            SignalReply();
            return true;
        }
        case kGfxCmdUploadSparseTextureTile:
        {
            int32_t a[6];
            for (int32_t& value : a)
                value = RecordValueFrom<int32_t>(ring);
            // Of the six items a[4] is the size of the data block behind them, and a[5] is passed
            // after it. All six have to be read before the block. A size of 0 reads no block and
            // hands the device null.
            const uint32_t size = uint32_t(a[4]);
            const uint8_t* data = size != 0 ? static_cast<const uint8_t*>(ReadDataBlock(ring, size, false)) : nullptr;
            device.UploadSparseTextureTile(TextureID(a[0]), a[1], a[2], a[3], data, size, a[5]);
            EndDataBlock(ring);
            return true;
        }
        case kGfxCmdCaptureScreenshot:
        {
            // Destination and result are addresses in the caller's memory, written by the worker.
            // The one-byte result is stored before the reply is signalled, so whoever wakes on the
            // reply finds both the pixels and the answer.
            const GfxScreenshotRecord record = ring.ReadValueType<GfxScreenshotRecord>(8);
            const bool captured =
                device.CaptureScreenshot(record.x, record.y, record.width, record.height, RecordAddress<uint8_t>(record.destination));
            *RecordAddress<uint8_t>(record.result) = captured ? 1 : 0;
            ring.ReadReleaseData();
            SignalReply();
            return true;
        }
        case kGfxCmdReadbackImage:
        {
            // The image description is used where it lies in the caller's memory, not copied, so
            // it has to stay in place until the reply; the result byte is again stored before
            // that.
            const GfxReadbackRecord record = ring.ReadValueType<GfxReadbackRecord>(8);
            const bool read = device.ReadbackImage(*RecordAddress<const GfxPixelBuffer>(record.image), record.x, record.y, record.width,
                record.height, record.destinationX, record.destinationY);
            *RecordAddress<uint8_t>(record.result) = read ? 1 : 0;
            ring.ReadReleaseData();
            SignalReply();
            return true;
        }

        // ---- Render surfaces ----
        case kGfxCmdAllocRenderSurface:
        {
            ClientRenderSurface* record = RecordPointerFrom<ClientRenderSurface>(ring);
            const bool color = (RecordValueFrom<uint32_t>(ring) & 0xff) != 0;
            // RealSurfaceOf depends on this field, so the allocation has to come before the
            // surface's other commands in the ring.
            record->realSurface = device.AllocRenderSurface(color);
            return true;
        }
        case kGfxCmdCreateColorSurfacePlatform:
        case kGfxCmdCreateDepthSurfacePlatform:
        {
            ClientRenderSurface* record = RecordPointerFrom<ClientRenderSurface>(ring);
            const int32_t format = RecordValueFrom<int32_t>(ring);
            // The whole description travels in the command, so its fields are those of the moment
            // it was queued, even if the client has changed its record since.
            const RenderSurfaceBase description = RecordValueFrom<RenderSurfaceBase>(ring);
            CreateRealRenderSurface(device, *record, description, id == kGfxCmdCreateColorSurfacePlatform, format);
            return true;
        }
        case kGfxCmdSetColorSurfaceInUse:
        case kGfxCmdSetDepthSurfaceInUse:
        {
            RenderSurfaceBase* real = RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring));
            const bool inUse = (RecordValueFrom<uint32_t>(ring) & 0xff) != 0;
            if (id == kGfxCmdSetColorSurfaceInUse)
                device.SetColorSurfaceInUse(real, inUse);
            else
                device.SetDepthSurfaceInUse(real, inUse);
            ring.ReadReleaseData();
            return true;
        }
        case kGfxCmdSetColorSurfaceSampling:
        case kGfxCmdSetDepthSurfaceSampling:
        {
            RenderSurfaceBase* real = RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring));
            // Only the depth command carries a view. A colour command has filter, wrap, anisotropy
            // and bias straight after the surface; reading a view there would take the filter for
            // it and shift the rest by one item.
            const int32_t view = id == kGfxCmdSetDepthSurfaceSampling ? RecordValueFrom<int32_t>(ring) : 0;
            const int32_t filter = RecordValueFrom<int32_t>(ring);
            const int32_t wrap = RecordValueFrom<int32_t>(ring);
            const int32_t anisotropy = RecordValueFrom<int32_t>(ring);
            const float mipBias = RecordValueFrom<float>(ring);
            if (id == kGfxCmdSetColorSurfaceSampling)
                device.SetColorSurfaceSampling(real, filter, wrap, anisotropy, mipBias);
            else
                device.SetDepthSurfaceSampling(real, view, filter, wrap, anisotropy, mipBias);
            ring.ReadReleaseData();
            return true;
        }
        case kGfxCmdScaleRenderSurface:
        {
            RenderSurfaceBase* real = RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring));
            const float widthFactor = RecordValueFrom<float>(ring);
            device.ScaleRenderSurface(real, widthFactor, RecordValueFrom<float>(ring));
            ring.ReadReleaseData();
            return true;
        }
        case kGfxCmdSetRenderSurfaceTextureID:
        {
            ClientRenderSurface* record = RecordPointerFrom<ClientRenderSurface>(ring);
            const uint32_t texture = RecordValueFrom<uint32_t>(ring);
            // The description is read from the ring whether or not a real surface exists, as the
            // item has to be consumed either way. It is copied before the texture id is set, so
            // the device sees the up-to-date surface.
            CopyDescriptionToRealSurface(RecordValueFrom<RenderSurfaceBase>(ring), record->realSurface);
            if (record->realSurface != nullptr)
                device.SetRenderSurfaceTextureID(record->realSurface, TextureID(texture));
            return true;
        }
        case kGfxCmdDestroyRenderSurfacePlatform:
        {
            // The address is read as part of the condition, so the item is consumed even when
            // there is no real surface and the device isn't called. The client's record stays;
            // kGfxCmdDeallocRenderSurface is what frees it.
            if (RenderSurfaceBase* real = RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring)))
                device.DestroyRenderSurfacePlatform(real);
            return true;
        }
        case kGfxCmdDeallocRenderSurface:
        {
            RenderSurfaceBase* record = RecordPointerFrom<RenderSurfaceBase>(ring);
            // The real surface is looked up while the record still exists. The record's memory is
            // given back in both cases, by a plain free without a destructor.
            if (RenderSurfaceBase* real = RealSurfaceOf(record))
                device.DeallocRenderSurface(real);
            FreeWithLabel(record, kMemGfxThread);
            return true;
        }
        case kGfxCmdCopyRenderSurfaceDesc:
        {
            // Destination first, then source. Both are read before the test, so a missing real
            // surface drops the copy but not the items.
            RenderSurfaceBase* destination = RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring));
            RenderSurfaceBase* source = RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring));
            if (destination != nullptr && source != nullptr)
                device.CopyRenderSurfaceDesc(destination, source);
            return true;
        }
        case kGfxCmdDiscardContents:
        {
            if (RenderSurfaceBase* real = RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring)))
                device.DiscardContents(real);
            return true;
        }
        case kGfxCmdResolveColorSurface:
        case kGfxCmdResolveDepthIntoTexture:
        {
            RenderSurfaceBase* source = RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring));
            RenderSurfaceBase* destination = RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring));
            // Both commands share one layout, source, destination and kind, so only the device
            // call depends on the id.
            const int32_t kind = RecordValueFrom<int32_t>(ring);
            if (id == kGfxCmdResolveColorSurface)
                device.ResolveColorSurface(source, destination, kind);
            else
                device.ResolveDepthIntoTexture(source, destination, kind);
            return true;
        }
        case kGfxCmdSetBackBufferColorDepthSurface:
        {
            // The colour surface needs its own statement to be read ahead of the depth surface,
            // which follows it in the ring.
            RenderSurfaceBase* color = RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring));
            device.SetBackBufferColorDepthSurface(color, RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring)));
            return true;
        }
        case kGfxCmdSetScalableBufferFactors:
            // The address is passed on untranslated, so what it points at must still be there when
            // the worker gets to this command.
            device.SetScalableBufferFactors(RecordPointerFrom<const void>(ring));
            ring.ReadReleaseData();
            return true;
        case kGfxCmdSetMultisampleSurfaceFlags:
        {
            // The name record is borrowed here: its length field carries the flags and no name
            // follows, so ReadRecordName must not be called.
            const GfxNameRecord record = ring.ReadValueType<GfxNameRecord>(8);
            device.SetMultisampleSurfaceFlags(RealSurfaceOf(RecordAddress<RenderSurfaceBase>(record.object)), record.length);
            return true;
        }
        case kGfxCmdGenerateMips:
        {
            if (RenderSurfaceBase* real = RealSurfaceOf(RecordPointerFrom<RenderSurfaceBase>(ring)))
                device.GenerateMips(real);
            return true;
        }
        case kGfxCmdGrabIntoRenderTexture:
        {
            const GfxGrabRecord record = ring.ReadValueType<GfxGrabRecord>(8);
            device.GrabIntoRenderTexture(RealSurfaceOf(RecordAddress<RenderSurfaceBase>(record.surface)), record.x, record.y,
                record.width, record.height);
            return true;
        }
        case kGfxCmdCountSetPassCall: device.CountSetPassCall(); return true;
        case kGfxCmdIssueTextureUpdateCallback:
        {
            void* callback = RecordPointerFrom<void>(ring);
            // A local copy, since the device takes a pointer that isn't const; whatever is changed
            // through it ends with this case.
            TextureUploadUpdate update = ring.ReadValueType<TextureUploadUpdate>(8);
            device.IssueTextureUpdateCallback(callback, &update);
            return true;
        }

        // ---- GPU skinning ----
        case kGfxCmdCreateGPUSkinningInfo:
        {
            ClientGPUSkinningInfo* record = RecordPointerFrom<ClientGPUSkinningInfo>(ring);
            // Fills the record for RealSkinningInfoOf, which the source data and skinning commands
            // below go through.
            record->realInfo = device.CreateGPUSkinningInfo();
            return true;
        }
        case kGfxCmdDeleteGPUSkinningInfo:
        {
            ClientGPUSkinningInfo* record = RecordPointerFrom<ClientGPUSkinningInfo>(ring);
            // Same order as for buffers: the back end's object first, then the record that holds
            // its address, which is deleted even if it has none.
            if (record->realInfo != nullptr)
                device.DeleteGPUSkinningInfo(record->realInfo);
            QuarnDelete(record, kMemGfxThread);
            return true;
        }
        case kGfxCmdUpdateSkinSourceData:
        {
            // The skinning info is a client record and gets translated; the SkinningData behind it
            // is handed on by address and has to live until the command has run.
            GPUSkinningInfo* info = RealSkinningInfoOf(RecordPointerFrom<GPUSkinningInfo>(ring));
            device.UpdateSkinSourceData(info, RecordPointerFrom<SkinningData>(ring));
            return true;
        }
        case kGfxCmdSkinOnGPU:
        {
            const GfxSkinRecord record = ring.ReadValueType<GfxSkinRecord>(8);
            const GfxSkinSource source{RealBufferOf(RecordAddress<GfxBuffer>(record.sourceBuffer)), record.sourceStride};
            GfxBuffer* skinBuffer = RealBufferOf(RecordAddress<GfxBuffer>(record.skinBuffer));
            GfxBuffer* output = RealBufferOf(RecordAddress<GfxBuffer>(record.output));
            // Despite its name, padding[0] chooses the path, and with it what record.skin is: the
            // address of a buffer record when nonzero, of a skinning info record when 0. Only the
            // second path takes lastInBatch. Whoever fills the record must set both fields
            // together.
            if (record.padding[0] != 0)
                device.SkinOnGPUWithCompute(source, skinBuffer, RealBufferOf(RecordAddress<GfxBuffer>(record.skin)), output,
                    record.vertexCount, record.bonesPerVertex, record.channels);
            else
                device.SkinOnGPU(source, skinBuffer, RealSkinningInfoOf(RecordAddress<GPUSkinningInfo>(record.skin)), output,
                    record.vertexCount, record.bonesPerVertex, record.channels, record.lastInBatch != 0);
            return true;
        }
        case kGfxCmdUpdateSkinBonePoses:
        {
            GfxBuffer* buffer = RealBufferOf(RecordPointerFrom<GfxBuffer>(ring));
            device.UpdateSkinBonePoses(buffer, RecordPointerFrom<SkinningData>(ring));
            return true;
        }

        // ---- Render passes ----
        case kGfxCmdBeginRenderPass:
        {
            RenderPassSetup pass;
            // The pass is rebuilt from a 64-bit sub-pass count, the sub-passes, an attachment
            // count with its array, and the depth index. The elements must be initialized, because
            // ReadIndexList clears and assigns lists that have to exist already.
            pass.subPasses.resize_initialized(size_t(ring.ReadValueType<uint64_t>(8)));
            for (RenderPassSubPass& subPass : pass.subPasses)
            {
                ReadIndexList(ring, subPass.inputAttachments);
                ReadIndexList(ring, subPass.colorAttachments);
                // Written as a 4-byte item, kept as its low byte: 0x102 would become 2.
                subPass.flags = uint8_t(RecordValueFrom<uint32_t>(ring));
            }
            const uint32_t attachmentCount = uint32_t(ring.ReadValueType<uint64_t>(8));
            const RenderPassAttachment* attachments = static_cast<const RenderPassAttachment*>(
                ring.GetReadDataPointer(attachmentCount * uint32_t(sizeof(RenderPassAttachment)), 8));
            // Copied out of the ring because the surfaces are replaced next; the ring's data stays
            // as written.
            if (attachments != nullptr)
                pass.attachments.assign(attachments, attachments + attachmentCount);
            // Has to come before BeginRenderPass, as the attachments still name client records
            // until then. The indices in the sub-passes stay right because no attachment is moved
            // or dropped.
            for (RenderPassAttachment& attachment : pass.attachments)
                attachment.surface = WorkerSurfaceForBinding(attachment.surface);
            pass.depthAttachmentIndex = RecordValueFrom<int32_t>(ring);
            device.BeginRenderPass(pass);
            ring.ReadReleaseData();
            return true;
        }
        case kGfxCmdNextSubPass:
            device.NextSubPass();
            ring.ReadReleaseData();
            return true;
        case kGfxCmdEndRenderPass:
            device.EndRenderPass();
            ring.ReadReleaseData();
            return true;
        default:
            // No item has been read at this point, so the ring still stands at the command's first
            // item for whoever handles the id instead.
            return false;
    }
}
