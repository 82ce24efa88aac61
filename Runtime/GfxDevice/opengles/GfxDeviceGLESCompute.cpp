// Compute on GL: programs from GLSL text, dispatch, compute buffer data, storage
// buffer bindings.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLDeviceBuffer.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

// The compute program handle: a cell holding the GL program name.
struct ComputeProgram
{
    // Created by CreateComputeProgram and freed by DestroyComputeProgram. Only a program whose
    // link succeeded gets a cell, so callers see either null or a usable program name.
    uint32_t program;
};

namespace
{
// The barrier constants are bits for m_PendingBarriers, the kind constants are indexes into
// m_BarrierIssuedAt. Each bit belongs with one index (0x200 with 8, 0x2000 with 12, 0x40 with 5,
// 0x1000 with 11), so a change to one side needs the matching change to the other.
constexpr uint32_t kBufferUpdateBarrier = 0x200;
constexpr uint32_t kStorageBarrier = 0x2000;
constexpr uint32_t kCommandBarrier = 0x40;
constexpr int kCommandKind = 5;
constexpr int kBufferUpdateKind = 8;
constexpr int kStorageKind = 12;
constexpr int kAtomicKind = 11;
constexpr uint32_t kAtomicBarrier = 0x1000;
// One counter takes 4 bytes, so 1024 bytes give 256 slots, numbered 0 to 255.
constexpr uint64_t kAtomicCounterBytes = 1024;
}

// Compiles and links GLSL text into a program, and returns null on any failure after deleting the
// GL objects made so far. The dispatch, destroy and uniform methods accept that null and do
// nothing.
ComputeProgram* GfxDeviceGLES::CreateComputeProgram(const uint8_t* code, size_t size)
{
    if (!GetGLCaps().hasCompute || code == nullptr)
        return nullptr;
    // The text comes with a length, not necessarily a terminator. The copy supplies the terminated
    // string that CreateShader is given.
    const EngineString source(reinterpret_cast<const char*>(code), size);
    uint32_t shader = m_CallLayer.CreateShader(5, source.c_str());
    if (!m_CallLayer.CheckShaderCompiled(shader))
    {
        m_CallLayer.DeleteShader(shader);
        return nullptr;
    }
    uint32_t program = m_CallLayer.CreateComputeProgram(shader);
    // The shader object is only needed to build the program, so it goes before the link result is
    // looked at. That way neither outcome leaks it.
    m_CallLayer.DeleteShader(shader);
    // Starting from 0 means that a query which writes nothing counts as a failed link.
    GLint linked = 0;
    GL_CALL(m_CallLayer.Table(), glGetProgramiv)(program, GL_LINK_STATUS, &linked);
    if (linked != 1)
    {
        LogMessage("ERROR: Unable to link compute shader!", 0, "", 0, 1);
        m_CallLayer.DeleteProgram(program);
        return nullptr;
    }
    ComputeProgram* cell = QUARN_NEW(ComputeProgram, kMemGfxDevice)();
    cell->program = program;
    return cell;
}

// Takes the caller's pointer by reference and nulls it, so a second call with the same variable
// does nothing. Other copies of the pointer are left dangling.
void GfxDeviceGLES::DestroyComputeProgram(ComputeProgram*& program)
{
    if (program == nullptr)
        return;
    m_CallLayer.DeleteProgram(program->program);
    QuarnDelete(program, kMemGfxDevice);
    program = nullptr;
}

// Resources must be bound before this call: the bind methods only note the barriers they need in
// m_PendingBarriers, and this is where they are issued, just ahead of the dispatch that depends on
// them.
void GfxDeviceGLES::DispatchComputeProgram(ComputeProgram* program, int groupsX, int groupsY, int groupsZ)
{
    if (program == nullptr)
        return;
    m_CallLayer.UseProgram(program->program, false);
    // The mask covers, among others, the bits the bind methods raise for sampled textures (0x8),
    // images (0x20), atomic counters (0x1000) and storage blocks (0x2000). It has to be set before
    // IssuePendingBarriers and the dispatch.
    m_NeededBarriers = 0x382C;
    IssuePendingBarriers();
    // Group counts must not be negative: the cast would turn -1 into 4294967295 groups.
    m_CallLayer.Dispatch(uint32_t(groupsX), uint32_t(groupsY), uint32_t(groupsZ));
}

// Gives null for an unknown id and also for a buffer without storage, which is why callers use
// m_Storage on the result without testing it.
GLDeviceBuffer* GfxDeviceGLES::FindComputeBuffer(ComputeBufferID id) const
{
    const auto it = m_ComputeBuffers.find(id);
    return it != m_ComputeBuffers.end() && it->second->m_Storage != nullptr ? it->second : nullptr;
}

// As the direct dispatch, but the group counts are read by the GPU from the argument buffer at the
// given offset. A missing program or argument buffer drops the dispatch before any GL state is
// touched.
void GfxDeviceGLES::DispatchComputeProgramIndirect(ComputeProgram* program, ComputeBufferID argumentBuffer, uint32_t offset)
{
    GLDeviceBuffer* arguments = FindComputeBuffer(argumentBuffer);
    if (program == nullptr || arguments == nullptr)
        return;
    m_CallLayer.UseProgram(program->program, false);
    m_NeededBarriers = 0x382C;
    IssuePendingBarriers();
    m_CallLayer.DispatchIndirect(arguments->m_Storage->GetName(), offset);
}

// Binds a buffer's data and, if it has one, its counter. The binding's top two bits choose the
// way: 3 is storage block 3, 0x40000002 is image unit 2, 0x80000002 is texture unit 2. The value
// 0x7FFFFFFF means there is no data binding and only the counter is of interest.
void GfxDeviceGLES::BindComputeBuffer(ComputeBufferID id, int32_t binding, int32_t counterBinding, int32_t counterOffset,
    bool markUsed, bool written)
{
    GLDeviceBuffer* buffer = FindComputeBuffer(id);
    if (buffer == nullptr)
        return;
    // 0x7FFFFFFF has bit 30 set, so without the explicit test in the second branch it would be
    // taken for an image binding.
    if (binding != 0x7FFFFFFF && (uint32_t(binding) & 0xC0000000u) == 0)
        m_CallLayer.BindShaderStorageBuffer(binding, buffer->m_Storage->GetName());
    else if (binding != 0x7FFFFFFF && GetGLCaps().hasTextureBuffer)
        BindComputeBufferAsTexture(*buffer, binding);
    if (markUsed)
        buffer->m_Storage->StampUsed();
    // Write stamps and barrier stamps come from the same clock. A write at 8 with the last storage
    // barrier at 7 still needs one; with the barrier at 8 or later it does not.
    if (buffer->m_LastWrittenAt > m_BarrierIssuedAt[kStorageKind])
        m_PendingBarriers |= kStorageBarrier;
    if ((buffer->m_Flags & 0x40u) != 0 && buffer->m_LastWrittenAt > m_BarrierIssuedAt[kCommandKind])
        m_PendingBarriers |= kCommandBarrier;
    // The write is made by a dispatch still to come, hence the clock plus one: a barrier already
    // recorded at the current clock does not count as covering it. This must follow the tests
    // above, or the buffer would ask for a barrier against its own future write.
    if (written)
        buffer->m_LastWrittenAt = m_BarrierClock + 1;

    // Either value negative means no counter. The last offset accepted is 1020, which is slot 255,
    // and the 64-bit sum keeps a large offset from wrapping past the test.
    if (counterBinding < 0 || counterOffset < 0 || buffer->m_Counter == nullptr || uint64_t(counterOffset) + 4 > kAtomicCounterBytes)
        return;
    buffer->m_CounterBinding = counterBinding;
    buffer->m_CounterOffset = counterOffset;
    // Offsets are in bytes and a slot is one 4-byte counter, so offset 12 is slot 3.
    const int32_t slot = counterOffset / 4;
    // All counters in use share this one buffer, acquired when the first counter is bound. A
    // buffer's own m_Counter holds its count only while it has no slot here.
    if (m_AtomicCounters == nullptr)
        m_AtomicCounters = GetGLBufferPool().Acquire(kAtomicCounterBytes, 10, true);
    // Both records must agree, the slot's owner and the buffer's slot. Then the current count is
    // already in place and no copy is needed, only a barrier if the counter was written since the
    // last one.
    if (m_CounterSlotOwners[slot] == id && buffer->m_CounterSlot == slot)
    {
        if (buffer->m_CounterLastWrittenAt > m_BarrierIssuedAt[kAtomicKind])
            m_PendingBarriers |= kAtomicBarrier;
    }
    else
    {
        // The slot's owner keeps its count in its own counter buffer from now on.
        if (GLDeviceBuffer* owner = m_CounterSlotOwners[slot] != 0 ? FindComputeBuffer(m_CounterSlotOwners[slot]) : nullptr)
            ReleaseCounterSlot(*owner);
        // ReleaseCounterSlot has already done this for an owner that still exists. It matters for
        // one that can no longer be found, whose id would otherwise stay on the slot.
        m_CounterSlotOwners[slot] = 0;
        EnsureMemoryBarrier(kAtomicKind, buffer->m_CounterLastWrittenAt);
        // The buffer has a count in another slot, and that one is newer than its own counter
        // buffer. Moving from slot 2 to slot 5 copies bytes 8 to 11 onto bytes 20 to 23 and frees
        // slot 2.
        if (buffer->m_CounterSlot >= 0)
        {
            m_AtomicCounters->CopySubData(*m_AtomicCounters, uint64_t(buffer->m_CounterSlot) * 4, uint64_t(slot) * 4, 4);
            m_CounterSlotOwners[buffer->m_CounterSlot] = 0;
        }
        else
        {
            // Without a slot the count rests in the buffer's own counter, as ReleaseCounterSlot
            // left it or SetComputeBufferCounterValue set it.
            m_AtomicCounters->CopySubData(*buffer->m_Counter, 0, uint64_t(slot) * 4, 4);
        }
    }
    // A bound counter is taken as written, whether or not the kernel changes it. The stamp is
    // replaced only here, after the code above has compared the old one.
    buffer->m_CounterLastWrittenAt = m_BarrierClock;
    buffer->m_CounterSlot = slot;
    m_CounterSlotOwners[slot] = id;
    // The kernel works on the shared buffer, so counterOffset has to be the offset at which its
    // GLSL declares the counter.
    m_CallLayer.BindAtomicCounterBuffer(counterBinding, m_AtomicCounters->GetName());
}

namespace
{
// The GL target a compute kernel samples a texture of this dimension through; 0 for
// a dimension without one (the texture's own target is used then).
uint32_t ComputeTextureTarget(int32_t dimension)
{
    switch (dimension)
    {
    case kTexDim2D: return GL_TEXTURE_2D;
    case kTexDim3D: return GL_TEXTURE_3D;
    case kTexDimCube: return GL_TEXTURE_CUBE_MAP;
    case kTexDim2DArray: return GL_TEXTURE_2D_ARRAY;
    case kTexDimCubeArray: return GL_TEXTURE_CUBE_MAP_ARRAY;
    case 7: return GL_TEXTURE_BUFFER;
    default: return 0;
    }
}

// Undoes the packing done in UpdateComputeResources: 0x0000000800000002 gives binding 2 and offset
// 8, and all bits set gives -1 for both, which BindComputeBuffer treats as no counter.
void SplitCounter(uint64_t counter, int32_t& binding, int32_t& offset)
{
    binding = int32_t(uint32_t(counter));
    offset = int32_t(uint32_t(counter >> 32));
}
} // namespace

// Binds everything one dispatch uses: sampled textures, then buffers that are read, then buffers
// and images that are written. It only collects barriers along the way, and the dispatch that
// follows issues them.
void GfxDeviceGLES::SetComputeResources(const ComputeResources& resources)
{
    for (int i = 0; i < resources.textureCount; ++i)
    {
        const TextureID texture = resources.textures[i];
        if (texture == 0)
            continue;
        // The unit is in the low half of its word and the sampler in the high half of the other.
        // UpdateComputeResources passes the same array for both, so 0xFFFF0003 reads as unit 3
        // with sampler key 0xFFFF.
        const int unit = int(resources.textureUnits[i] & 0xFFFFu);
        const uint32_t samplerKey = resources.textureSamplers[i] >> 16;
        const GLTextureObject* object = FindGLTexture(texture);
        const uint32_t dimensionTarget = ComputeTextureTarget(resources.textureDimensions[i]);
        if (object == nullptr || object->name == kInvalidGLName)
        {
            // Nothing stale stays on the unit for a texture the device does not know.
            m_TextureUnits.BindTexture(m_CallLayer, 0, dimensionTarget != 0 ? dimensionTarget : uint32_t(GL_TEXTURE_2D), unit,
                uint32_t(-1));
            continue;
        }
        // Index 3 and bit 0x8 are the pair for texture fetches, so a texture an earlier dispatch
        // wrote as an image is visible when sampled.
        if (object->lastWrittenAt > m_BarrierIssuedAt[3])
            m_PendingBarriers |= 0x8u;
        // The 16-bit key 0xFFFF means no sampler object. It is widened to the 32-bit all-ones
        // value that the unbinding call above also passes.
        m_TextureUnits.BindTexture(m_CallLayer, object->name, dimensionTarget != 0 ? dimensionTarget : object->target, unit,
            samplerKey == 0xFFFFu ? uint32_t(-1) : samplerKey);
    }
    for (int i = 0; i < resources.bufferCount; ++i)
    {
        // The -1 defaults stand when there is no counter table, and BindComputeBuffer then stops
        // after the data binding.
        int32_t counterBinding = -1, counterOffset = -1;
        if (resources.bufferCounters != nullptr)
            SplitCounter(resources.bufferCounters[i], counterBinding, counterOffset);
        BindComputeBuffer(resources.buffers[i], resources.bufferBindings[i], counterBinding, counterOffset, true, false);
    }
    for (int i = 0; i < resources.randomWriteCount; ++i)
    {
        const int32_t binding = resources.randomWriteBindings[i];
        // In this list bit 31 marks a texture to be written as an image, so 0x80000001 is image
        // unit 1. In the read list the same bit marks a buffer sampled through its texture view.
        if (binding < 0)
        {
            BindImageTexture(resources.randomWriteTextures[i], int(uint32_t(binding) & 0x7FFFFFFFu));
            continue;
        }
        int32_t counterBinding = -1, counterOffset = -1;
        if (resources.randomWriteCounters != nullptr)
            SplitCounter(resources.randomWriteCounters[i], counterBinding, counterOffset);
        // Bit 30 may still be set here, and BindComputeBuffer then binds the buffer's texture view
        // as an image. Passing written as true stamps the buffer, so later uses know to wait for
        // this dispatch.
        BindComputeBuffer(resources.randomWriteBuffers[i], binding, counterBinding, counterOffset, false, true);
    }
}

// Bit 31 set: the buffer's texture view on unit (binding & 0xFFFF); else (bit 30) as
// an image on unit (binding & 0x3FFFFFFF).
DataBufferGLES* GfxDeviceGLES::WritableStorage(GLDeviceBuffer& buffer, uint64_t size)
{
    // Kept only for comparison with the result and never dereferenced, as the call below may have
    // replaced this storage.
    const DataBufferGLES* before = buffer.m_Storage;
    DataBufferGLES* storage = buffer.EnsureWritableStorage(size);
    // The buffer's texture view shows its storage: new storage is attached to it, or
    // the view would go on showing storage the pool hands to other buffers.
    if (storage != before && buffer.m_TextureView != 0)
    {
        constexpr int32_t kR32Float = 49;
        if (const GLTextureObject* view = FindGLTexture(buffer.m_TextureView))
            m_CallLayer.SetTextureBuffer(view->name, kR32Float, storage->GetName());
    }
    return storage;
}

// The view is created at the first bind and kept in m_TextureView for later ones, for sampling and
// image writes alike. WritableStorage keeps it attached to the buffer's current storage.
void GfxDeviceGLES::BindComputeBufferAsTexture(GLDeviceBuffer& buffer, int32_t binding)
{
    constexpr int32_t kR32Float = 49;
    if (buffer.m_TextureView == 0)
    {
        const TextureID view = CreateTextureID();
        GLTextureObject* object = FindOrCreateGLTexture(view);
        // m_TextureView is still 0 here, so the next bind tries again.
        if (object == nullptr)
            return;
        GLuint name = 0;
        GL_CALL(m_CallLayer.Table(), glGenTextures)(1, &name);
        object->name = name;
        object->target = GL_TEXTURE_BUFFER;
        object->format = kR32Float;
        // Width counts texels, and an R32 float texel is 4 bytes: a 256-byte buffer is 64 wide.
        object->width = int32_t(buffer.m_Size / 4);
        m_CallLayer.SetTextureBuffer(name, kR32Float, buffer.m_Storage->GetName());
        buffer.m_TextureView = view;
    }
    const GLTextureObject* object = FindGLTexture(buffer.m_TextureView);
    if (object == nullptr)
        return;
    if ((uint32_t(binding) & 0x80000000u) != 0)
    {
        // Writes through a storage block are stamped on the buffer, not on the view's texture
        // record, so the buffer's stamp decides here.
        if (buffer.m_LastWrittenAt > m_BarrierIssuedAt[3])
            m_PendingBarriers |= 0x8u;
        m_TextureUnits.BindTexture(m_CallLayer, object->name, GL_TEXTURE_BUFFER, int(uint32_t(binding) & 0xFFFFu), uint32_t(-1));
    }
    else
    {
        // The mask strips the two flag bits, so 0x40000002 is unit 2. BindImageTexture does its
        // own barrier check, from the view's record.
        BindImageTexture(buffer.m_TextureView, int(uint32_t(binding) & 0x3FFFFFFFu));
    }
}

// The slot's count goes back into the buffer's own counter buffer.
void GfxDeviceGLES::ReleaseCounterSlot(GLDeviceBuffer& buffer)
{
    // A buffer without a slot already has its count in its own counter, and copying would be
    // meaningless.
    if (buffer.m_CounterSlot < 0 || m_AtomicCounters == nullptr)
        return;
    EnsureMemoryBarrier(kAtomicKind, buffer.m_CounterLastWrittenAt);
    if (buffer.m_Counter != nullptr)
        buffer.m_Counter->CopySubData(*m_AtomicCounters, uint64_t(buffer.m_CounterSlot) * 4, 0, 4);
    // The owner entry is cleared first because m_CounterSlot is its index, and the next line
    // overwrites that.
    m_CounterSlotOwners[buffer.m_CounterSlot] = 0;
    buffer.m_CounterSlot = -1;
}

// Writes both places a count can live. The shared slot is what a kernel and CopyComputeBufferCount
// use while the buffer has one; the buffer's own counter serves when it has none.
void GfxDeviceGLES::SetComputeBufferCounterValue(ComputeBufferID id, uint32_t value)
{
    GLDeviceBuffer* buffer = FindComputeBuffer(id);
    if (buffer == nullptr || buffer->m_Counter == nullptr)
        return;
    buffer->m_Counter->SetSubData(0, 4, &value);
    if (buffer->m_CounterSlot >= 0 && m_AtomicCounters != nullptr)
        m_AtomicCounters->SetSubData(uint64_t(buffer->m_CounterSlot) * 4, 4, &value);
}

// Copies a buffer's 4-byte count into another buffer on the GPU, for example as an argument for an
// indirect dispatch. Nothing is read back to the CPU.
void GfxDeviceGLES::CopyComputeBufferCount(ComputeBufferID sourceID, ComputeBufferID destinationID, uint32_t offset)
{
    GLDeviceBuffer* source = FindComputeBuffer(sourceID);
    GLDeviceBuffer* destination = FindComputeBuffer(destinationID);
    // Without widening, an offset of 0xFFFFFFFF plus 4 would wrap to 3 and pass the size test.
    if (source == nullptr || destination == nullptr || source->m_Counter == nullptr || uint64_t(offset) + 4 > destination->m_Size)
        return;
    EnsureMemoryBarrier(kBufferUpdateKind, source->m_LastWrittenAt);
    EnsureMemoryBarrier(kAtomicKind, source->m_CounterLastWrittenAt);
    EnsureMemoryBarrier(kBufferUpdateKind, destination->m_LastWrittenAt);
    // While a slot is held, the shared buffer has the current count and the source's own counter
    // may be out of date.
    if (source->m_CounterSlot >= 0 && m_AtomicCounters != nullptr)
        destination->m_Storage->CopySubData(*m_AtomicCounters, uint64_t(source->m_CounterSlot) * 4, offset, 4);
    else
        destination->m_Storage->CopySubData(*source->m_Counter, 0, offset, 4);
}

// Uploads CPU data. Replacing the whole content may move the buffer to other storage, while a
// partial write stays in the storage it has.
void GfxDeviceGLES::SetComputeBufferData(ComputeBufferID id, const void* data, size_t size, size_t offset)
{
    GLDeviceBuffer* buffer = FindComputeBuffer(id);
    if (buffer == nullptr || data == nullptr)
        return;
    // A size of 0 stands for the whole buffer, so data must then hold m_Size bytes.
    if (size == 0)
        size = size_t(buffer->m_Size);
    EnsureMemoryBarrier(kBufferUpdateKind, buffer->m_LastWrittenAt);
    // A write of part of the buffer goes into the storage the buffer has (GL orders it
    // after the draws and dispatches before it): fresh storage would lose the rest.
    const bool whole = offset == 0 && uint64_t(size) >= buffer->m_Size;
    DataBufferGLES* storage = buffer->m_Storage;
    // For a 256-byte buffer, 256 bytes at offset 0 go through WritableStorage, while 64 bytes at
    // offset 64 are written in place.
    if (whole || storage == nullptr || storage->GetSize() < uint64_t(offset) + size)
        storage = WritableStorage(*buffer, buffer->m_Size);
    storage->SetSubData(offset, size, data);
    // The upload has been handed to GL already, so it gets the current clock, where
    // BindComputeBuffer uses the clock plus one for a write still to come.
    buffer->m_LastWrittenAt = m_BarrierClock;
    if (buffer->m_LastWrittenAt > m_BarrierIssuedAt[kBufferUpdateKind])
        m_PendingBarriers |= kBufferUpdateBarrier;
}

void GfxDeviceGLES::GetComputeBufferData(ComputeBufferID id, void* destination, size_t size, size_t offset)
{
    GLDeviceBuffer* buffer = FindComputeBuffer(id);
    if (buffer == nullptr || destination == nullptr)
        return;
    // A GPU write must be visible to the mapping.
    EnsureMemoryBarrier(kBufferUpdateKind, buffer->m_LastWrittenAt);
    DataBufferGLES& storage = *buffer->m_Storage;
    const void* mapped = storage.Map(offset, size, GL_MAP_READ_BIT);
    // If mapping fails, destination keeps its old content and the caller is not told.
    if (mapped == nullptr)
        return;
    memcpy(destination, mapped, size);
    storage.Unmap();
}

// Only records the target; nothing is bound here. A slot holds a texture or a buffer, so setting
// one zeroes the other, which ClearRandomWriteTargets relies on.
void GfxDeviceGLES::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    if (index < 0 || index >= kGLRandomWriteSlots)
    {
        LogMessage("Random write target index out of bounds", 0, "", 0, 512);
        return;
    }
    // The highest index used bounds the loop in ClearRandomWriteTargets, so untouched slots are
    // not visited.
    m_RandomWriteHighest = index > m_RandomWriteHighest ? index : m_RandomWriteHighest;
    m_RandomWriteTextures[index] = texture;
    m_RandomWriteBuffers[index] = 0;
}

// Mirror of the texture version: this slot's texture is dropped, and an index outside 0 to
// kGLRandomWriteSlots - 1 is logged and ignored.
void GfxDeviceGLES::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    if (index < 0 || index >= kGLRandomWriteSlots)
    {
        LogMessage("Random write target index out of bounds", 0, "", 0, 512);
        return;
    }
    m_RandomWriteHighest = index > m_RandomWriteHighest ? index : m_RandomWriteHighest;
    m_RandomWriteBuffers[index] = buffer;
    m_RandomWriteTextures[index] = 0;
}

void GfxDeviceGLES::ClearRandomWriteTargets()
{
    // With nothing set the highest index is -1 and the loop does not run.
    for (int index = 0; index <= m_RandomWriteHighest; ++index)
    {
        // One of the two is already 0 by the setters' rule, so clearing the other empties the
        // slot.
        if (m_RandomWriteTextures[index] != 0)
            m_RandomWriteTextures[index] = 0;
        else
            m_RandomWriteBuffers[index] = 0;
    }
    m_RandomWriteHighest = -1;
}

// Binds a texture for writing by a kernel and stamps it as written. On the early returns the image
// unit keeps whatever was bound before.
void GfxDeviceGLES::BindImageTexture(TextureID texture, int unit)
{
    GLTextureObject* record = texture != 0 ? FindGLTexture(texture) : nullptr;
    if (record == nullptr)
        return;
    // Images are written in the texture's own format; sRGB ones (no image format)
    // through a linear view, which needs texture views.
    const uint32_t stored = GetGLFormat(record->format).internalFormat;
    uint32_t format = stored != 0 ? stored : uint32_t(GL_RGBA8);
    uint32_t name = record->name;
    if (stored == GL_SRGB8_ALPHA8 || stored == GL_SRGB8)
    {
        format = stored == GL_SRGB8_ALPHA8 ? GL_RGBA8 : GL_RGB8;
        // The view is created once and kept in the record. It shares the texture's storage, so
        // what is written through it ends up in the texture itself.
        if (record->viewName == 0)
        {
            // glTextureView accepts only textures with immutable storage, so an sRGB texture
            // without it is not bound at all.
            if (!GetGLCaps().hasTextureView || !record->immutable)
                return;
            const GLFunctionTable& t = m_CallLayer.Table();
            GLuint view = 0;
            GL_CALL(t, glGenTextures)(1, &view);
            // The view spans every mip level. Its layer count must suit the target: a cube map has
            // 6 faces, a 2D array its depth.
            GL_CALL(t, glTextureView)(view, record->target, record->name, format, 0, record->mipCount, 0,
                record->target == GL_TEXTURE_CUBE_MAP ? 6 : (record->target == GL_TEXTURE_2D_ARRAY ? record->depth : 1));
            record->viewName = view;
        }
        name = record->viewName;
    }
    // Compared before the stamp below is renewed, otherwise every bind would seem to follow an
    // unfinished write.
    if (record->lastWrittenAt > m_BarrierIssuedAt[4])
        m_PendingBarriers |= 0x20u;
    record->lastWrittenAt = m_BarrierClock + 1;
    // Binds mip level 0 with all its layers, for writing only.
    GL_CALL(m_CallLayer.Table(), glBindImageTexture)(GLuint(unit), name, 0, GL_TRUE, 0, GL_WRITE_ONLY, format);
}

// Sets a uniform from raw 4-byte components. Too much data is cut with a warning, too little is
// refused, since GL would read past the end of it.
void GfxDeviceGLES::SetComputeUniform(ComputeProgram* program, const ComputeUniform& uniform, size_t size, const void* data)
{
    if (program == nullptr || data == nullptr)
        return;
    // Counted in components: an array of two 4x4 matrices expects 32, which is 128 bytes.
    const int expected = uniform.rows * uniform.columns * uniform.arraySize;
    const int given = int(size / 4);
    if (given > expected)
    {
        LogMessage(FormatString("ComputeShader: Trying to set uniform with %i elements whereas only %i were expected. The excess "
                                "data is being discarded.",
                       given, expected)
                       .c_str(),
            0, "", 0, 512);
    }
    else if (given < expected)
    {
        LogMessage(FormatString("ComputeShader: Trying to set uniform with %i elements whereas %i were expected. Could not set "
                                "uniform.",
                       given, expected)
                       .c_str(),
            0, "", 0, 1);
        return;
    }
    const GLFunctionTable& t = m_CallLayer.Table();
    const GLuint name = program->program;
    const GLint location = uniform.location;
    // The count comes from the declaration and not from size, and that is what discards the
    // excess.
    const GLsizei count = uniform.arraySize;
    const int rows = uniform.rows, columns = uniform.columns;
    if (uniform.type == 0)
    {
        const GLfloat* f = static_cast<const GLfloat*>(data);
        // For vectors rows holds the component count, so a three-component vector is rows 3,
        // columns 1, as ResolveComputeProgramResources sets them up.
        if (columns == 1)
        {
            switch (rows)
            {
            case 1: GL_CALL(t, glProgramUniform1fv)(name, location, count, f); break;
            case 2: GL_CALL(t, glProgramUniform2fv)(name, location, count, f); break;
            case 3: GL_CALL(t, glProgramUniform3fv)(name, location, count, f); break;
            case 4: GL_CALL(t, glProgramUniform4fv)(name, location, count, f); break;
            default: break;
            }
            return;
        }
        // Indexed by (columns - 1) * 4 + (rows - 1); rows 1 has no matrix setter.
        switch ((columns - 1) * 4 + (rows - 1))
        {
        // GL names these by columns, then rows: 3 columns of 4 rows give 2 * 4 + 3 = 11, the 3x4
        // setter, which takes 12 floats per element. GL_FALSE means the data is already column by
        // column.
        case 5: GL_CALL(t, glProgramUniformMatrix2fv)(name, location, count, GL_FALSE, f); break;
        case 6: GL_CALL(t, glProgramUniformMatrix2x3fv)(name, location, count, GL_FALSE, f); break;
        case 7: GL_CALL(t, glProgramUniformMatrix2x4fv)(name, location, count, GL_FALSE, f); break;
        case 9: GL_CALL(t, glProgramUniformMatrix3x2fv)(name, location, count, GL_FALSE, f); break;
        case 10: GL_CALL(t, glProgramUniformMatrix3fv)(name, location, count, GL_FALSE, f); break;
        case 11: GL_CALL(t, glProgramUniformMatrix3x4fv)(name, location, count, GL_FALSE, f); break;
        case 13: GL_CALL(t, glProgramUniformMatrix4x2fv)(name, location, count, GL_FALSE, f); break;
        case 14: GL_CALL(t, glProgramUniformMatrix4x3fv)(name, location, count, GL_FALSE, f); break;
        case 15: GL_CALL(t, glProgramUniformMatrix4fv)(name, location, count, GL_FALSE, f); break;
        default: break;
        }
        return;
    }
    // Integer uniforms have no matrix setters in GL, so only rows selects the call.
    if (uniform.type == 1)
    {
        const GLint* v = static_cast<const GLint*>(data);
        switch (rows)
        {
        case 1: GL_CALL(t, glProgramUniform1iv)(name, location, count, v); break;
        case 2: GL_CALL(t, glProgramUniform2iv)(name, location, count, v); break;
        case 3: GL_CALL(t, glProgramUniform3iv)(name, location, count, v); break;
        case 4: GL_CALL(t, glProgramUniform4iv)(name, location, count, v); break;
        default: break;
        }
        return;
    }
    // Every type other than 0 and 1 ends up here and is set as unsigned.
    const GLuint* u = static_cast<const GLuint*>(data);
    switch (rows)
    {
    case 1: GL_CALL(t, glProgramUniform1uiv)(name, location, count, u); break;
    case 2: GL_CALL(t, glProgramUniform2uiv)(name, location, count, u); break;
    case 3: GL_CALL(t, glProgramUniform3uiv)(name, location, count, u); break;
    case 4: GL_CALL(t, glProgramUniform4uiv)(name, location, count, u); break;
    default: break;
    }
}

// Fills one id per entry. Without compute support the ids are 0, which
// DestroyComputeConstantBuffers skips.
void GfxDeviceGLES::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers)
{
    for (int i = 0; i < count; ++i)
    {
        if (!GetGLCaps().hasCompute)
        {
            outBuffers[i] = 0;
            continue;
        }
        const ComputeBufferID id = CreateComputeBufferID();
        m_ComputeConstantBuffers[id] = GetGLBufferPool().Acquire(sizes[i], 8, false);
        outBuffers[i] = id;
    }
}

void GfxDeviceGLES::DestroyComputeConstantBuffers(int count, const ComputeBufferID* buffers)
{
    for (int i = 0; i < count; ++i)
    {
        // An id listed twice is released once, because the first pass erases it from the map.
        const auto it = buffers[i] != 0 ? m_ComputeConstantBuffers.find(buffers[i]) : m_ComputeConstantBuffers.end();
        if (it == m_ComputeConstantBuffers.end())
            continue;
        it->second->Release();
        m_ComputeConstantBuffers.erase(it);
    }
}

// Uploads the blocks marked dirty, then binds every block that has a binding, changed or not. All
// contents come from one data block, each at its own offset.
void GfxDeviceGLES::UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask,
    const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings)
{
    for (int i = 0; i < count; ++i)
    {
        const auto it = m_ComputeConstantBuffers.find(buffers[i]);
        if (bindings[i] < 0 || it == m_ComputeConstantBuffers.end())
            continue;
        // The mask has 32 bits, and the index test also avoids an undefined shift. Blocks from
        // index 32 on are bound but not uploaded here.
        if (i < 32 && ((dirtyMask >> i) & 1u) != 0)
        {
            // GPU work already queued still reads the old content, so a busy buffer is swapped for
            // another from the pool. The id stays the same, and the full upload below fills the
            // new one.
            if (it->second->IsInUseByGPU())
            {
                it->second->Release();
                it->second = GetGLBufferPool().Acquire(sizes[i], 8, false);
            }
            it->second->SetSubData(0, sizes[i], data + offsets[i]);
        }
        // Comes after the upload because the swap may have changed the GL name.
        m_CallLayer.BindUniformBuffer(bindings[i], it->second->GetName());
    }
}

// ---- A compute shader's kernels on GL ----

void GfxDeviceGLES::SetComputeUniform(ComputeProgram* program, const ComputeProgramUniform& uniform, size_t size, const void* data)
{
    // The name and flags are left out. The braces fill ComputeUniform by position, so this order
    // must match its fields.
    SetComputeUniform(program, ComputeUniform{uniform.type, uniform.location, uniform.arraySize, uniform.rows, uniform.columns}, size, data);
}

namespace
{
// Leaves the counter fields as the type sets them; a caller with a counter fills them in
// afterwards.
ComputeShaderResource MakeComputeResource(int32_t nameId, int32_t bindPoint)
{
    ComputeShaderResource resource;
    resource.name.index = nameId;
    resource.generatedName.index = -1;
    resource.bindPoint = bindPoint;
    return resource;
}

// The entry of that name, or null.
ComputeShaderResource* FindComputeResource(dynamic_array<ComputeShaderResource>& list, int32_t nameId)
{
    for (ComputeShaderResource& resource : list)
        if (resource.name.index == nameId)
            return &resource;
    return nullptr;
}

// The program-uniform setter kind of a reflected base type: 0 float, 1 int (and
// bool), 2 unsigned.
int32_t ComputeUniformType(int32_t baseType)
{
    return baseType == 0 ? 0 : baseType == 5 ? 2 : 1;
}
} // namespace

// Fills a kernel's resource tables from program reflection. The first time it builds the lists;
// with resourcesResolved set it keeps the existing entries and refreshes their bind points,
// matched by name.
void GfxDeviceGLES::ResolveComputeProgramResources(ComputeProgram* program, ComputeShaderKernel& kernel,
    dynamic_array<ComputeShaderCB>& constantBuffers, dynamic_array<ComputeProgramUniform>& uniforms, bool resourcesResolved)
{
    if (program == nullptr)
        return;
    const bool update = resourcesResolved;
    if (!update)
    {
        // Only this kernel's lists are emptied. The constant buffer layouts are shared with other
        // kernels and must survive.
        kernel.cbs.clear();
        kernel.textures.clear();
        kernel.inBuffers.clear();
        kernel.outBuffers.clear();
    }
    m_CallLayer.UseProgram(program->program, false);
    GpuProgramParameters reflected;
    ReflectGLSLProgram(m_CallLayer, program->program, reflected, nullptr, nullptr, 0);

    GLint groupSize[3] = {0, 0, 0};
    GL_CALL(m_CallLayer.Table(), glGetProgramiv)(program->program, GL_COMPUTE_WORK_GROUP_SIZE, groupSize);
    for (int i = 0; i < 3; ++i)
        kernel.threadGroupSize[i] = uint32_t(groupSize[i]);

    // Plain uniforms: vectors are set by their component count, matrices by rows and
    // columns; a single value counts as an array of one.
    for (const GpuValueParameter& p : reflected.valueParams)
    {
        // Uniforms are appended on both paths, and the list is not cleared here.
        ComputeProgramUniform& uniform = uniforms.emplace_back();
        uniform.name.index = p.nameId;
        uniform.type = ComputeUniformType(p.type);
        uniform.location = p.index;
        uniform.arraySize = p.arraySize > 0 ? p.arraySize : 1;
        // A reflected row count of 1 means a vector: 1 row of 3 columns becomes rows 3, columns 1,
        // and is set with the three-component call. A 4x4 matrix keeps both numbers.
        uniform.rows = p.rowCount > 1 ? p.rowCount : p.columnCount;
        uniform.columns = p.rowCount > 1 ? p.columnCount : 1;
        uniform.flags = p.flags;
    }

    // Uniform blocks become constant buffers (shared by name with the other kernels).
    for (const GpuConstantBuffer& block : reflected.constantBuffers)
    {
        ComputeShaderCB* layout = nullptr;
        for (ComputeShaderCB& cb : constantBuffers)
            if (cb.name.index == block.nameId)
                layout = &cb;
        if (layout == nullptr)
        {
            layout = &constantBuffers.emplace_back();
            layout->name.index = block.nameId;
            layout->byteSize = block.size;
        }
        // The parameters are filled in by the first kernel that has the block. A later kernel with
        // the same block adds only its bind point, not a second set of parameters.
        if (layout->params.empty())
        {
            for (const GpuValueParameter& p : block.values)
            {
                ComputeShaderParam& param = layout->params.emplace_back();
                param.name.index = p.nameId;
                param.type = p.type;
                // Inside a block the index is the value's offset, while for a plain uniform above
                // it is the GL location.
                param.offset = p.index;
                param.arraySize = p.arraySize;
                param.rowCount = p.rowCount;
                param.colCount = p.columnCount;
            }
        }
        if (ComputeShaderResource* existing = update ? FindComputeResource(kernel.cbs, block.nameId) : nullptr)
            existing->bindPoint = block.bindPoint;
        else
            kernel.cbs.push_back(MakeComputeResource(block.nameId, block.bindPoint));
    }

    // Textures: the unit in the low 16 bits of the bind point, no sampler object in
    // the high 16 (the texture's own sampling).
    for (const GpuTextureParameter& p : reflected.textureParams)
    {
        // Unit 3 becomes 0xFFFF0003, which SetComputeResources splits back into unit 3 and no
        // sampler.
        const int32_t bindPoint = int32_t(uint32_t(p.index) | (0xFFFFu << 16));
        ComputeShaderResource* existing = update ? FindComputeResource(kernel.textures, p.nameId) : nullptr;
        if (existing == nullptr && update)
            existing = FindComputeResource(kernel.outBuffers, p.nameId);
        if (existing != nullptr)
            existing->bindPoint = bindPoint;
        else
            kernel.textures.push_back(MakeComputeResource(p.nameId, bindPoint));
    }

    // Buffers: texture buffers (bit 31) are read, storage blocks read and written;
    // a counter without a block binds its counter only.
    if (update)
    {
        for (dynamic_array<ComputeShaderResource>* list : {&kernel.inBuffers, &kernel.outBuffers})
        {
            // The index advances only when an entry stays, since an erase moves the next one into
            // the same position.
            for (size_t i = 0; i < list->size();)
            {
                ComputeShaderResource& entry = (*list)[i];
                const GpuBufferParameter* found = nullptr;
                for (const GpuBufferParameter& p : reflected.bufferParams)
                    if (p.nameId == entry.name.index)
                        found = &p;
                // Images share the output list; they are updated below.
                bool isImage = false;
                for (const GpuImageParameter& image : reflected.imageParams)
                    isImage = isImage || image.nameId == entry.name.index;
                // An entry the program has neither as a buffer nor as an image is dropped, so
                // nothing is bound for it later.
                if (found == nullptr && !isImage)
                {
                    list->erase(list->begin() + i);
                    continue;
                }
                if (found != nullptr)
                    entry.bindPoint = found->index;
                ++i;
            }
        }
    }
    else
    {
        for (const GpuBufferParameter& p : reflected.bufferParams)
        {
            // An index of -1 has bit 31 set as well, so it must be ruled out first or a lone
            // counter would be listed as a texture buffer.
            const bool textureBuffer = p.index != -1 && (uint32_t(p.index) & 0x80000000u) != 0;
            // 0x7FFFFFFF is the value for which BindComputeBuffer skips the data binding and goes
            // on to the counter.
            ComputeShaderResource resource = MakeComputeResource(p.nameId, p.index == -1 ? 0x7FFFFFFF : p.index);
            resource.counter.bindpoint = p.counterBinding;
            resource.counter.offset = p.counterBinding >= 0 ? p.counterOffset : -1;
            (textureBuffer ? kernel.inBuffers : kernel.outBuffers).push_back(resource);
        }
    }

    // Images: written through the output list (bit 30 of the binding: a buffer's
    // texture view).
    for (const GpuImageParameter& p : reflected.imageParams)
    {
        if (ComputeShaderResource* existing = update ? FindComputeResource(kernel.outBuffers, p.nameId) : nullptr)
            existing->bindPoint = p.binding;
        else
            kernel.outBuffers.push_back(MakeComputeResource(p.nameId, p.binding));
    }
}

// Turns the shader-side tables into the form SetComputeResources takes. At most 16 inputs and 16
// outputs are passed on and further ones are ignored; textures have no such limit.
void GfxDeviceGLES::UpdateComputeResources(const ComputeResourceBindings& bindings)
{
    constexpr int kMax = 16;
    // Going through uint32_t first keeps a bind point of -1 from spreading its sign into the
    // offset half. Bind point 1 with offset 4 packs to 0x0000000400000001.
    const auto pack = [](const ComputeBufferCounter& c) { return uint64_t(uint32_t(c.bindpoint)) | (uint64_t(uint32_t(c.offset)) << 32); };
    uint64_t inputCounters[kMax], outputCounters[kMax];
    const int inputs = bindings.inputCount < kMax ? bindings.inputCount : kMax;
    const int outputs = bindings.outputCount < kMax ? bindings.outputCount : kMax;
    // Tables without counters (null) bind no counters.
    for (int i = 0; i < inputs && bindings.inputCounters != nullptr; ++i)
        inputCounters[i] = pack(bindings.inputCounters[i]);
    for (int i = 0; i < outputs && bindings.outputCounters != nullptr; ++i)
        outputCounters[i] = pack(bindings.outputCounters[i]);
    ComputeResources resources;
    resources.textureCount = bindings.textureCount;
    resources.textures = bindings.textures;
    resources.textureDimensions = bindings.textureDimensions;
    // One packed word: the unit in the low 16 bits, the sampler in the high 16.
    resources.textureUnits = reinterpret_cast<const uint32_t*>(bindings.textureBindPoints);
    resources.textureSamplers = reinterpret_cast<const uint32_t*>(bindings.textureBindPoints);
    resources.bufferCount = inputs;
    resources.buffers = bindings.inputBuffers;
    resources.bufferBindings = bindings.inputBindPoints;
    // Null is passed when there was no table, because the local array was then never filled and
    // must not be read.
    resources.bufferCounters = bindings.inputCounters != nullptr ? inputCounters : nullptr;
    resources.randomWriteCount = outputs;
    resources.randomWriteBuffers = bindings.outputBuffers;
    resources.randomWriteTextures = bindings.outputTextures;
    resources.randomWriteBindings = reinterpret_cast<const int32_t*>(bindings.outputBindPoints);
    resources.randomWriteCounters = bindings.outputCounters != nullptr ? outputCounters : nullptr;
    // The resources point into arrays on this stack frame, so they have to be used up before this
    // method returns.
    SetComputeResources(resources);
}
