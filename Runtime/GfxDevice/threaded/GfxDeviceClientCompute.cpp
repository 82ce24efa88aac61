// The client's texture uploads and compute calls: commands of the stream when
// serializing, the real device's calls otherwise.

#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/ClientComputeConstantBuffers.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/internal/DeviceErrorLog.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include <algorithm>
#include <cstring>

// Carries texture uploads and compute work either straight to the real device or, while
// m_Serializing is set, into the current queue as commands for the worker. A recorded command is
// its id, then its arguments in a fixed order and alignment that the worker must read back
// identically, then any bulk bytes, sent through SendData. Compute programs and constant buffers
// are named by client cells, so a call can be recorded before the worker has filled in the back
// end's object. Calls whose results land in the caller's memory submit their command and then
// block until the worker replies. Recordings that hold one-time work, such as creating or
// destroying objects, are marked as not replayable.
bool GfxDeviceClient::WaitsForWorkerReplies() const
{
    // A reply can only come from a worker that exists and has started. When this is false, callers
    // must go through OnRealDevice instead, since waiting would have nobody to end it.
    return m_Serializing && !m_Secondary && m_Worker != nullptr && m_Worker->IsStarted();
}

// Sends the last part of a command whose arguments are already written: an address, nothing, a
// stream of pieces or one copied block. The worker has to make the same choice from the flags and
// size it has read, so a change here needs a matching change there.
void GfxDeviceClient::SendData(const void* data, size_t size, bool byPointer)
{
    // Only the address travels, so the memory must stay valid until the worker has read it. The
    // size is not looked at: an empty upload still writes a pointer, and the worker must still
    // read one.
    if (byPointer)
    {
        PutPointer(data);
        SubmitCommands();
        return;
    }
    // No bytes and no marker are written for an empty block. The size among the command's
    // arguments is what tells the worker to read none.
    if (size == 0)
    {
        SubmitCommands();
        return;
    }
    const uint32_t length = uint32_t(size);
    // A block larger than the queue can hold in one stretch cannot be reserved whole, so it is fed
    // through in pieces.
    if (length > m_CurrentQueue->GetLargestContiguousBlock())
    {
        m_CurrentQueue->WriteStreamingData(data, length, 4, kGfxStreamPieceSize);
        return;
    }
    // The worker may start on what came before while the copy is made.
    SubmitCommands();
    // The reservation is rounded up to keep the next item on the 4-byte grid: 10 bytes reserve (10
    // + 3) & ~3 = 12. Only the 10 real bytes are copied and the last two are left as they were.
    if (void* destination = m_CurrentQueue->GetWriteDataPointer((length + 3) & ~3u, 4))
        memcpy(destination, data, size);
    // The earlier submit covered only the command and its arguments; this one releases the data.
    SubmitCommands();
}

// Shared by the uploads that are not arrays. The order of the argument list is the command's
// layout, so adding or moving a value changes what the worker must read.
void GfxDeviceClient::RecordUpload(GfxCommand command, const uint8_t* data, size_t size, uint32_t uploadFlags,
    std::initializer_list<int32_t> arguments)
{
    MarkNotReplayable();
    PutCommand(command);
    for (int32_t argument : arguments)
        Put(argument);
    // Bit 0 of the flags hands the data over by address instead of by copy, which obliges the
    // caller to keep it alive after this call returns.
    SendData(data, size, (uploadFlags & 1) != 0);
}

void GfxDeviceClient::UploadTexture2D(TextureID texture, int dimension, const uint8_t* data, size_t size, int width, int height,
    int format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UploadTexture2D(texture, dimension, data, size, width, height, format, mipCount, uploadFlags, colorSpace);
        return;
    }
    // A null pointer counts as no data whatever size was given. The recorded size then agrees with
    // the bytes that follow: null with a size of 4096 records 0 and copies nothing.
    const size_t sent = data != nullptr ? size : 0;
    RecordUpload(kGfxCmdUploadTexture2D, data, sent, uploadFlags,
        {texture, dimension, int32_t(sent), width, height, format, mipCount, int32_t(uploadFlags), colorSpace});
}

void GfxDeviceClient::UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x, int y,
    int width, int height, int format, int colorSpace)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UploadTextureSubData2D(texture, data, size, mipLevel, x, y, width, height, format, colorSpace);
        return;
    }
    const size_t sent = data != nullptr ? size : 0;
    // The flags are fixed at 0, so a partial update is always copied and the caller may reuse its
    // memory on return. The command has no flags value for the worker to read.
    RecordUpload(kGfxCmdUploadTextureSubData2D, data, sent, 0,
        {texture, int32_t(sent), mipLevel, x, y, width, height, format, colorSpace});
}

void GfxDeviceClient::UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceSize, int format,
    int mipCount, uint32_t uploadFlags, int colorSpace)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UploadTextureCube(texture, data, size, faceSize, format, mipCount, uploadFlags, colorSpace);
        return;
    }
    const size_t sent = data != nullptr ? size : 0;
    // The layout differs from the 2D upload: no dimension follows the texture, and one face size
    // stands in place of width and height.
    RecordUpload(kGfxCmdUploadTextureCube, data, sent, uploadFlags,
        {texture, int32_t(sent), faceSize, format, mipCount, int32_t(uploadFlags), colorSpace});
}

void GfxDeviceClient::UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
    int format, int mipCount, uint32_t uploadFlags)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UploadTexture3D(texture, data, size, width, height, depth, format, mipCount, uploadFlags);
        return;
    }
    const size_t sent = data != nullptr ? size : 0;
    // No colour space is sent, as the real device's call on the forward path takes none either.
    RecordUpload(kGfxCmdUploadTexture3D, data, sent, uploadFlags,
        {texture, int32_t(sent), width, height, depth, format, mipCount, int32_t(uploadFlags)});
}

// Array uploads use one fixed record rather than loose values, which gives the data size 64 bits
// where the other uploads send it as an int32_t.
void GfxDeviceClient::RecordArrayUpload(GfxCommand command, TextureID texture, const uint8_t* data, size_t size, int colorSpace,
    uint32_t uploadFlags, std::initializer_list<int32_t> arguments)
{
    // Zeroed first because the callers fill different numbers of slots: six for a 2D array, five
    // for a cube array. A slot left over reads as 0.
    GfxArrayUploadRecord record = {};
    record.texture = uint32_t(texture);
    record.colorSpace = colorSpace;
    record.dataSize = uint64_t(size);
    // The slots are filled in list order with no bounds test, so a caller's list must never be
    // longer than record.arguments.
    int32_t* slot = record.arguments;
    for (int32_t argument : arguments)
        *slot++ = argument;
    MarkNotReplayable();
    PutCommand(command);
    Put(record, 8);
    SendData(data, size, (uploadFlags & 1) != 0);
}

void GfxDeviceClient::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
    int format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UploadTexture2DArray(texture, data, size, width, height, depth, format, mipCount, uploadFlags, colorSpace);
        return;
    }
    RecordArrayUpload(kGfxCmdUploadTexture2DArray, texture, data, data != nullptr ? size : 0, colorSpace, uploadFlags,
        {width, height, depth, format, mipCount, int32_t(uploadFlags)});
}

void GfxDeviceClient::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t size, int faceSize, int count,
    int format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UploadTextureCubeArray(texture, data, size, faceSize, count, format, mipCount, uploadFlags, colorSpace);
        return;
    }
    // The slots mean different things from those of the 2D array: the flags are in slot 4 here and
    // in slot 5 there. The worker has to decode them by command.
    RecordArrayUpload(kGfxCmdUploadTextureCubeArray, texture, data, data != nullptr ? size : 0, colorSpace, uploadFlags,
        {faceSize, count, format, mipCount, int32_t(uploadFlags)});
}

void GfxDeviceClient::SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetComputeBufferData(buffer, data, size, offset);
        return;
    }
    const size_t sent = data != nullptr ? size : 0;
    MarkNotReplayable();
    PutCommand(kGfxCmdSetComputeBufferData);
    // The id passes through uint32_t so that the upper half stays zero. An id with all 32 bits set
    // is sent as 0x00000000FFFFFFFF and is not sign-extended.
    Put(uint64_t(uint32_t(buffer)), 8);
    Put(uint64_t(sent), 8);
    Put(uint64_t(offset), 8);
    // Always copied, so the caller's memory is free for reuse once this returns.
    SendData(data, sent, false);
}

// Reads a buffer back into the caller's memory, so unlike the setters it cannot return before the
// copy has been made.
void GfxDeviceClient::GetComputeBufferData(ComputeBufferID buffer, void* destination, size_t size, size_t offset)
{
    if (!WaitsForWorkerReplies())
    {
        OnRealDevice([&](GfxDevice& real) { real.GetComputeBufferData(buffer, destination, size, offset); });
        return;
    }
    MarkNotReplayable();
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdGetComputeBufferData);
        Put(uint64_t(uint32_t(buffer)), 8);
        Put(uint64_t(size), 8);
        Put(uint64_t(offset), 8);
        // The worker writes straight to this address. That is sound only because the caller is
        // held in WaitForReply below until the worker has answered.
        PutPointer(destination);
        // The submit must come before the wait: a command the worker has not been given would
        // never be answered.
        SubmitCommands();
    });
    m_Worker->WaitForReply();
}

// The command holds only values, no cell and no data address, and the recording is not marked as
// not replayable.
void GfxDeviceClient::SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetComputeBufferCounterValue(buffer, value);
        return;
    }
    PutCommand(kGfxCmdSetComputeBufferCounterValue);
    Put(uint64_t(uint32_t(buffer)), 8);
    Put(value);
}

void GfxDeviceClient::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->CopyComputeBufferCount(source, destination, offset);
        return;
    }
    PutCommand(kGfxCmdCopyComputeBufferCount);
    Put(uint64_t(uint32_t(source)), 8);
    Put(uint64_t(uint32_t(destination)), 8);
    Put(offset);
}

void GfxDeviceClient::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    // Set ahead of the branch so that the client knows of bound targets on both paths, without
    // asking the worker. It stays set until ClearRandomWriteTargets, whatever texture is given
    // here.
    m_HasRandomWriteTargets = true;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetRandomWriteTargetTexture(index, texture);
        return;
    }
    PutCommand(kGfxCmdSetRandomWriteTargetTexture);
    Put(int32_t(index));
    Put(uint32_t(texture));
}

void GfxDeviceClient::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    m_HasRandomWriteTargets = true;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetRandomWriteTargetBuffer(index, buffer);
        return;
    }
    PutCommand(kGfxCmdSetRandomWriteTargetBuffer);
    Put(int32_t(index));
    Put(uint32_t(buffer));
}

void GfxDeviceClient::ClearRandomWriteTargets()
{
    // Lowered as soon as the call is made, even when the command that clears the targets has yet
    // to run.
    m_HasRandomWriteTargets = false;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ClearRandomWriteTargets();
        return;
    }
    PutCommand(kGfxCmdClearRandomWriteTargets);
}

// The caller's reference is cleared at once; the worker destroys the program after
// the commands recorded before, which may still use it, and frees the cell.
void GfxDeviceClient::DestroyComputeProgram(ComputeProgram*& program)
{
    if (program == nullptr)
        return;
    if (!m_Serializing)
    {
        // On this path no worker will free the cell, so it is freed here, with or without a real
        // device. A program that was never made on the back end leaves realProgram null and only
        // the cell goes.
        ClientComputeProgramCell* cell = AsComputeProgramCell(program);
        if (m_RealDevice != nullptr && cell->realProgram != nullptr)
            m_RealDevice->DestroyComputeProgram(cell->realProgram);
        QuarnDelete(cell, kMemGfxThread);
        program = nullptr;
        return;
    }
    // The worker frees the cell when it runs this command, so a second playback would free it
    // again.
    MarkNotReplayable();
    PutCommand(kGfxCmdDestroyComputeProgram);
    // Must precede the next line: program refers to the caller's own variable, and clearing it
    // first would record a null pointer.
    PutPointer(program);
    program = nullptr;
}

void GfxDeviceClient::SetComputeProgramName(ComputeProgram* program, const char* name)
{
    // Names are given once: a recording that holds one plays once.
    MarkNotReplayable();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetComputeProgramName(RealComputeProgramOf(program), name);
        return;
    }
    const char* text = name != nullptr ? name : "";
    // The terminating zero travels with the name, so the worker passes it in place.
    const uint32_t length = uint32_t(strlen(text)) + 1;
    PutCommand(kGfxCmdSetComputeProgramName);
    // The header gives the exact length, zero included, while the space reserved after it is
    // rounded up. A four-letter name has length 5 and takes 8 bytes, so the worker must apply the
    // same rounding to find the next command.
    Put(GfxNameRecord{ClientAddressOf(program), length, 0}, 8);
    if (void* destination = m_CurrentQueue->GetWriteDataPointer((length + 3) & ~3u, 4))
        memcpy(destination, text, length);
}

void GfxDeviceClient::SetComputeProgram(ComputeProgram* program)
{
    // Null is ignored on both paths: it does not unbind the program that was set before.
    if (program == nullptr)
        return;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetComputeProgram(RealComputeProgramOf(program));
        return;
    }
    PutCommand(kGfxCmdSetComputeProgram);
    // The cell's address is recorded, not the back end's program, which the worker may not have
    // created yet. The creation was recorded earlier, so the cell is filled by the time this
    // command runs.
    PutPointer(program);
}

void GfxDeviceClient::DispatchComputeProgram(ComputeProgram* program, int groupsX, int groupsY, int groupsZ)
{
    if (program == nullptr)
        return;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->DispatchComputeProgram(RealComputeProgramOf(program), groupsX, groupsY, groupsZ);
        return;
    }
    // The group counts are sent as given; zero or negative values are not filtered out here.
    PutCommand(kGfxCmdDispatchComputeProgram);
    PutPointer(program);
    Put(int32_t(groupsX));
    Put(int32_t(groupsY));
    Put(int32_t(groupsZ));
}

void GfxDeviceClient::DispatchComputeProgramIndirect(ComputeProgram* program, ComputeBufferID argumentBuffer, uint32_t offset)
{
    if (program == nullptr)
        return;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->DispatchComputeProgramIndirect(RealComputeProgramOf(program), argumentBuffer, offset);
        return;
    }
    PutCommand(kGfxCmdDispatchComputeProgramIndirect);
    PutPointer(program);
    // Compute buffer ids go through unchanged on both paths. Only constant buffers have client ids
    // that need translating.
    Put(uint32_t(argumentBuffer));
    Put(offset);
}

// The cell is the program's handle in both paths; while recording, the worker fills it.
ComputeProgram* GfxDeviceClient::CreateComputeProgram(const uint8_t* code, size_t size)
{
    ClientComputeProgramCell* cell = QUARN_NEW(ClientComputeProgramCell, kMemGfxThread)();
    // The handle is really the cell's address and no ComputeProgram lives there. It must be turned
    // back with AsComputeProgramCell or RealComputeProgramOf before anything is read through it.
    ComputeProgram* handle = reinterpret_cast<ComputeProgram*>(cell);
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            cell->realProgram = m_RealDevice->CreateComputeProgram(code, size);
        // The handle is non-null even if there is no device or the back end returned no program,
        // so a caller cannot take it as proof of success.
        return handle;
    }
    const size_t sent = code != nullptr ? size : 0;
    MarkNotReplayable();
    PutCommand(kGfxCmdCreateComputeProgram);
    PutPointer(cell);
    Put(uint64_t(sent), 8);
    // The code is copied into the queue, so the caller may release it at once although the worker
    // compiles it later.
    SendData(code, sent, false);
    return handle;
}

// The back ends leave this empty; a kernel's preparation travels with
// ResolveComputeProgramResources. The real device hears of it only while it is the
// calling thread's.
void GfxDeviceClient::BindComputeKernel(void* kernel)
{
    // A null kernel selects a null device, which skips the call without asking for the thread's
    // device.
    if (GfxDevice* real = kernel != nullptr ? RealDeviceOfCallingThread() : nullptr)
        real->BindComputeKernel(kernel);
}

// Uniforms have no command: a threaded client does not set them. Forwarded while the
// real device is the calling thread's.
void GfxDeviceClient::SetComputeUniform(ComputeProgram* program, int parameter, size_t size, const void* data)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->SetComputeUniform(RealComputeProgramOf(program), parameter, size, data);
}

void GfxDeviceClient::SetComputeUniform(ComputeProgram* program, const ComputeProgramUniform& uniform, size_t size, const void* data)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->SetComputeUniform(RealComputeProgramOf(program), uniform, size, data);
}

void GfxDeviceClient::UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask,
    const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings)
{
    // Too large a call is refused whole, not cut short: the fixed arrays below have room for no
    // more entries, and the dirty mask has one bit per buffer.
    if (count > kMaxComputeConstantBuffers)
    {
        LogDeviceError("UpdateComputeConstantBuffers: more than 16 constant buffers in one call");
        return;
    }
    if (count <= 0)
        return;
    ClientComputeConstantBuffer* cells[kMaxComputeConstantBuffers] = {};
    // The ids are looked up now, not by the worker, because destroying a buffer removes its id
    // from the table at once. The cell itself lives until the commands recorded before its
    // destruction have run.
    FindClientComputeConstantBuffers(count, buffers, cells);
    if (!m_Serializing)
    {
        if (m_RealDevice == nullptr)
            return;
        ComputeBufferID handles[kMaxComputeConstantBuffers] = {};
        // Back-end ids are read from the cells only on this path. While recording, the worker may
        // not have filled them yet.
        for (int i = 0; i < count; ++i)
            handles[i] = RealComputeConstantBufferOf(cells[i]);
        m_RealDevice->UpdateComputeConstantBuffers(count, handles, dirtyMask, data, sizes, offsets, bindings);
        return;
    }
    // The data sent is what the dirty bound buffers read: up to the furthest end among them.
    size_t dataSize = 0;
    // Without data the loop does not run, and the command carries a size of 0.
    for (int i = 0; data != nullptr && i < count; ++i)
    {
        // With offsets 0, 256 and 512, sizes of 64, valid bindings and a mask of 0b011, the ends
        // are 64 and 320, so 320 bytes are sent; the third buffer is clean and its end at 576 does
        // not count. The offset is widened before the addition so that, where size_t has 64 bits,
        // the sum cannot wrap at 32.
        if ((dirtyMask & (1u << i)) != 0 && bindings[i] >= 0)
            dataSize = std::max(dataSize, size_t(offsets[i]) + sizes[i]);
    }
    PutCommand(kGfxCmdUpdateComputeConstantBuffers);
    Put(uint32_t(count));
    Put(dirtyMask);
    // Clean and unbound buffers are written too, so that entry i still matches bit i of the mask.
    for (int i = 0; i < count; ++i)
    {
        PutPointer(cells[i]);
        Put(sizes[i]);
        Put(offsets[i]);
        Put(bindings[i]);
    }
    Put(uint64_t(dataSize), 8);
    SendData(data, dataSize, false);
}

// This form has no caller and no command (the resource command carries the kernel's
// tables); every back end leaves it empty.
void GfxDeviceClient::UpdateComputeResources(ComputeProgram* program, const void* textures, const void* buffers,
    const void* samplers, const void* randomWriteTargets)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->UpdateComputeResources(RealComputeProgramOf(program), textures, buffers, samplers, randomWriteTargets);
}

namespace
{
// The 32-bit value of entry i of a table, 0 without the table.
template<typename T>
uint32_t ComputeTableWord(const T* table, int i)
{
    // A missing table gives zeros rather than shorter entries, so the size of an entry never
    // depends on which tables were supplied.
    return table != nullptr ? uint32_t(table[i]) : 0u;
}

// A counter as one 64-bit value: its bind point in the low half, its offset in the high.
uint64_t PackComputeCounter(const ComputeBufferCounter* counters, int i)
{
    // All ones reads as -1 in both halves, which keeps a missing counter table distinct from a
    // counter with bind point 0 and offset 0.
    if (counters == nullptr)
        return ~uint64_t(0);
    // Bind point 3 with offset 16 packs to 0x0000001000000003. The casts to uint32_t keep a
    // negative bind point from spreading its sign over the offset's half.
    return uint64_t(uint32_t(counters[i].bindpoint)) | (uint64_t(uint32_t(counters[i].offset)) << 32);
}
} // namespace

// Four groups of at most 16 entries (textures, samplers, input buffers, outputs),
// every field its own item on the 4-byte grid, the counters 64-bit without padding.
void GfxDeviceClient::UpdateComputeResources(const ComputeResourceBindings& bindings)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UpdateComputeResources(bindings);
        return;
    }
    // A negative count becomes 0 and one above the limit is cut to it. The clamped value is both
    // written and used as the loop bound, so the count always matches the entries after it.
    const auto groupCount = [](int count) { return uint32_t(std::clamp(count, 0, int(kMaxComputeResourceEntries))); };
    PutCommand(kGfxCmdUpdateComputeResources);
    const uint32_t textures = groupCount(bindings.textureCount);
    Put(textures);
    for (uint32_t i = 0; i < textures; ++i)
    {
        // Three words for a texture, in the order the worker must read them: id, dimension, bind
        // point.
        Put(ComputeTableWord(bindings.textures, int(i)));
        Put(ComputeTableWord(bindings.textureDimensions, int(i)));
        Put(ComputeTableWord(bindings.textureBindPoints, int(i)));
    }
    const uint32_t samplers = groupCount(bindings.samplerCount);
    Put(samplers);
    for (uint32_t i = 0; i < samplers; ++i)
        Put(ComputeTableWord(bindings.samplers, int(i)));
    const uint32_t inputs = groupCount(bindings.inputCount);
    Put(inputs);
    for (uint32_t i = 0; i < inputs; ++i)
    {
        Put(ComputeTableWord(bindings.inputBuffers, int(i)));
        Put(ComputeTableWord(bindings.inputBindPoints, int(i)));
        // The explicit 4 stops the 64-bit value from being aligned to 8, which could insert
        // padding depending on how many entries came before. An input is therefore always 4 + 4 +
        // 8 = 16 bytes.
        Put(PackComputeCounter(bindings.inputCounters, int(i)), 4);
    }
    const uint32_t outputs = groupCount(bindings.outputCount);
    Put(outputs);
    for (uint32_t i = 0; i < outputs; ++i)
    {
        // Both the buffer and the texture words are written for every output, whichever of them is
        // in use, making each one 4 * 4 + 8 = 24 bytes.
        Put(ComputeTableWord(bindings.outputBuffers, int(i)));
        Put(ComputeTableWord(bindings.outputTextures, int(i)));
        Put(ComputeTableWord(bindings.outputTextureDimensions, int(i)));
        Put(ComputeTableWord(bindings.outputBindPoints, int(i)));
        Put(PackComputeCounter(bindings.outputCounters, int(i)), 4);
    }
}

// The back end fills the caller's lists: the client waits for the worker's reply.
void GfxDeviceClient::ResolveComputeProgramResources(ComputeProgram* program, ComputeShaderKernel& kernel,
    dynamic_array<ComputeShaderCB>& constantBuffers, dynamic_array<ComputeProgramUniform>& uniforms, bool resourcesResolved)
{
    if (program == nullptr)
        return;
    if (!WaitsForWorkerReplies())
    {
        OnRealDevice([&](GfxDevice& real) {
            real.ResolveComputeProgramResources(RealComputeProgramOf(program), kernel, constantBuffers, uniforms, resourcesResolved);
        });
        return;
    }
    MarkNotReplayable();
    // The record carries addresses of the caller's own kernel and lists, which the worker fills in
    // place. They stay valid because this call does not return before the reply, and the caller
    // must not touch them from another thread meanwhile.
    GfxKernelPreparationRecord record = {};
    record.program = ClientAddressOf(program);
    record.kernel = ClientAddressOf(&kernel);
    record.constantBuffers = ClientAddressOf(&constantBuffers);
    record.uniforms = ClientAddressOf(&uniforms);
    record.resourcesResolved = resourcesResolved ? 1u : 0u;
    OnWorkerQueue([&] {
        // The command bears the name of BindComputeKernel, but it is recorded here; that method
        // itself records nothing.
        PutCommand(kGfxCmdBindComputeKernel);
        Put(record, 8);
        SubmitCommands();
    });
    m_Worker->WaitForReply();
}

// Each buffer is a client cell under an id the client issues, so creating one never
// waits for the back end's id: the worker (or the forward path) fills the cell.
void GfxDeviceClient::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers)
{
    if (count > kMaxComputeConstantBuffers)
    {
        LogDeviceError("CreateComputeConstantBuffers: more than 16 constant buffers in one call");
        return;
    }
    ClientComputeConstantBuffer* cells[kMaxComputeConstantBuffers] = {};
    // The caller has usable ids after this loop, before any back end has been asked. A missing
    // size table gives the cells a size of 0.
    for (int i = 0; i < count; ++i)
        outBuffers[i] = AddClientComputeConstantBuffer(sizes != nullptr ? sizes[i] : 0, &cells[i]);
    if (!m_Serializing)
    {
        // Starts zeroed, so without a real device the cells receive zero ids rather than stray
        // values.
        ComputeBufferID handles[kMaxComputeConstantBuffers] = {};
        if (m_RealDevice != nullptr)
            m_RealDevice->CreateComputeConstantBuffers(count, sizes, handles);
        for (int i = 0; i < count; ++i)
            cells[i]->realBuffer = handles[i];
        return;
    }
    // Played twice, a recording would make the buffers twice: it plays once.
    MarkNotReplayable();
    PutCommand(kGfxCmdCreateComputeConstantBuffers);
    // A negative count is recorded as 0, in step with the loop below, which then writes no
    // pointers.
    Put(uint32_t(count < 0 ? 0 : count));
    // Only the cells are sent. The sizes are not in the command; they were handed over when the
    // cells were added.
    for (int i = 0; i < count; ++i)
        PutPointer(cells[i]);
}

// The ids leave the table at once; the cells go once the commands recorded before,
// which may still name them, have run.
void GfxDeviceClient::DestroyComputeConstantBuffers(int count, const ComputeBufferID* buffers)
{
    if (count > kMaxComputeConstantBuffers)
    {
        LogDeviceError("DestroyComputeConstantBuffers: more than 16 constant buffers in one call");
        return;
    }
    ClientComputeConstantBuffer* cells[kMaxComputeConstantBuffers] = {};
    for (int i = 0; i < count; ++i)
        cells[i] = TakeClientComputeConstantBuffer(buffers[i]);
    if (!m_Serializing)
    {
        ComputeBufferID handles[kMaxComputeConstantBuffers] = {};
        for (int i = 0; i < count; ++i)
        {
            // The back end's id must be taken out before the next line frees the cell that holds
            // it. The cells go even when there is no real device.
            handles[i] = RealComputeConstantBufferOf(cells[i]);
            FreeClientComputeConstantBuffer(cells[i]);
        }
        if (m_RealDevice != nullptr)
            m_RealDevice->DestroyComputeConstantBuffers(count < 0 ? 0 : count, handles);
        return;
    }
    // The worker frees the cells: a recording that holds them plays once.
    MarkNotReplayable();
    PutCommand(kGfxCmdDestroyComputeConstantBuffers);
    Put(uint32_t(count < 0 ? 0 : count));
    for (int i = 0; i < count; ++i)
        PutPointer(cells[i]);
}

// This form has no command of its own (the constant-buffer command carries the form
// with offsets and bind points) and every back end leaves it empty: while serializing
// it ends on the client.
void GfxDeviceClient::UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t bindings,
    const uint8_t* data, const uint32_t* sizes)
{
    // Tested before the device is looked up, so an oversized call is reported even when the update
    // would go no further.
    if (count > kMaxComputeConstantBuffers)
    {
        LogDeviceError("UpdateComputeConstantBuffers: more than 16 constant buffers in one call");
        return;
    }
    // A count of zero or less is treated like having no device: the call ends before any cell is
    // looked up.
    GfxDevice* real = count > 0 ? RealDeviceOfCallingThread() : nullptr;
    if (real == nullptr)
        return;
    ClientComputeConstantBuffer* cells[kMaxComputeConstantBuffers] = {};
    FindClientComputeConstantBuffers(count, buffers, cells);
    ComputeBufferID handles[kMaxComputeConstantBuffers] = {};
    for (int i = 0; i < count; ++i)
        handles[i] = RealComputeConstantBufferOf(cells[i]);
    real->UpdateComputeConstantBuffers(count, handles, bindings, data, sizes);
}
