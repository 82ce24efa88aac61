/*
 * Refreshes the changeable values inside a recorded run of command bytes so that one recording can
 * be played repeatedly with different properties. ResolvePatch works out the value of one patch,
 * and GetPatchByteCount says how many bytes it takes. PatchInPlace stores the results straight
 * into the recorded bytes. For a queued play, WritePatchValues packs them into the ring and
 * ApplyPatchValues later unpacks them into the recorded bytes. The packed items carry no sizes or
 * offsets, so those two must walk kinds and patches in the same order and compute the same totals.
 */
#include "Runtime/GfxDevice/threaded/ClientDisplayList.h"

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxPropertyValues.h"
#include "Runtime/threads/CommandRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace
{
const float kDisplayListIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Copies up to `wanted` bytes of [first, first + available) to out; answers how many.
size_t DisplayListCopyInside(uint8_t* out, const uint8_t* first, size_t offset, size_t available, size_t wanted)
{
    // Tested first because the unsigned subtraction below would wrap for an offset past the end.
    // With offset 24, 32 bytes available and 16 wanted, 8 are copied.
    if (offset >= available)
        return 0;
    const size_t copied = std::min(wanted, available - offset);
    memcpy(out, first + offset, copied);
    return copied;
}

const uint8_t* DisplayListBuiltinBegin(const BuiltinShaderParamValues& values)
{
    return reinterpret_cast<const uint8_t*>(&values.vectors[0][0]);
}

size_t DisplayListBuiltinSize(const BuiltinShaderParamValues& values)
{
    // The block is treated as one run of bytes from the vectors to the end of the texture slots,
    // so the vectors must stay first in the struct and the slots must follow the other sections
    // read here.
    return size_t(reinterpret_cast<const uint8_t*>(&values.texEnvs[kBuiltinTexEnvCount]) - DisplayListBuiltinBegin(values));
}

// Where entry i of the section a built-in id names starts, counted from the vectors.
size_t DisplayListBuiltinEntryOffset(const BuiltinShaderParamValues& values, uint32_t id)
{
    const size_t index = id & kShaderPropIndexMask;
    const uint8_t* base = DisplayListBuiltinBegin(values);
    switch (id & kShaderPropBuiltinMask)
    {
        // A vector is four floats and a matrix sixteen, so vector 3 starts at byte 48 and matrix 2
        // at 128 bytes into the matrices.
        case kShaderPropBuiltinVector: return index * 16;
        case kShaderPropBuiltinMatrix: return size_t(reinterpret_cast<const uint8_t*>(&values.matrices[0]) - base) + index * 64;
        default: return size_t(reinterpret_cast<const uint8_t*>(&values.texEnvs[0]) - base) + index * sizeof(BuiltinTexEnvSlot);
    }
}

bool IsDisplayListBuiltinId(int32_t id)
{
    // -1 has all its bits set and would pass the mask test, so it is ruled out by itself.
    return id != -1 && (uint32_t(id) & kShaderPropBuiltinMask) != 0;
}

void ResolveTexturePatch(const ParameterPatch& patch, const GfxPropertyValues* properties, const BuiltinShaderParamValues* builtins,
    uint8_t* out)
{
    // Stays all zero when no source is found, and is then written as the default binding.
    GfxTextureParam binding = {};
    GfxTextureBindingRecord entry = {};
    bool found = false;
    if (IsDisplayListBuiltinId(patch.nameId))
    {
        const uint32_t index = uint32_t(patch.nameId) & kShaderPropIndexMask;
        if (builtins != nullptr && index < uint32_t(kBuiltinTexEnvCount))
        {
            const BuiltinTexEnvSlot& slot = builtins->texEnvs[index];
            entry.textureID = slot.textureID;
            entry.textureDimension = slot.dimension;
            entry.propertyDimension = slot.declaredDimension;
            entry.bindMultisampled = slot.multisampled;
            entry.defaultTextureName = -1;
            found = true;
        }
    }
    else if (patch.sourceOffset >= 0 && properties != nullptr &&
        size_t(patch.sourceOffset) + sizeof(GfxTextureBindingRecord) <= properties->GetValueByteCount())
    {
        // A record is taken whole or not at all: the test above needs all of its bytes inside the
        // value block. A patch with a negative offset is not looked up by name here, unlike
        // buffers and plain values.
        memcpy(&entry, properties->GetValueBytes() + patch.sourceOffset, sizeof(entry));
        found = true;
    }
    if (found)
        ResolveGfxTextureBinding(entry, patch.textureIndex, patch.samplerIndex, entry.bindMultisampled != 0, binding);
    memcpy(out, &binding, sizeof(binding));
}

void ResolveBufferPatch(const ParameterPatch& patch, const GfxPropertyValues* properties, uint8_t* out)
{
    int32_t value = 0;
    if (properties != nullptr)
    {
        // An offset found earlier saves the search by name. When neither route finds the property,
        // the value written is 0.
        if (patch.sourceOffset >= 0)
        {
            DisplayListCopyInside(reinterpret_cast<uint8_t*>(&value), properties->GetValueBytes(), size_t(patch.sourceOffset),
                properties->GetValueByteCount(), 4);
        }
        else if (!properties->IsEmpty())
        {
            const int32_t index = properties->FindProperty(patch.nameId, kGfxPropertyBuffer);
            if (index >= 0)
                DisplayListCopyInside(reinterpret_cast<uint8_t*>(&value), properties->GetValueBytes(), GfxPropertyOffset(properties->GetDescriptor(index)),
                    properties->GetValueByteCount(), 4);
        }
    }
    memcpy(out, &value, 4);
}
} // namespace

ClientDisplayList::ClientDisplayList(MemoryLabel label, const void* bytes, uint32_t byteCount, const ClientRecordingContext& context)
    : DeviceDisplayList(label), m_Bytes(kMemDynamicArray), m_Patches(context.patches), m_ShadersSet(context.shadersSet),
      m_StencilRef(context.stencilRef)
{
    // Left uninitialized because the copy below fills the whole array. That copy is skipped for an
    // empty recording, since memcpy must not be given a null pointer even for zero bytes.
    m_Bytes.resize_uninitialized(byteCount);
    if (byteCount != 0)
        memcpy(m_Bytes.data(), bytes, byteCount);
    memcpy(m_StageFlags, context.stageFlags, sizeof(m_StageFlags));
}

uint32_t ClientDisplayList::GetElementSize(int kind)
{
    // Indexed by kind without a range check, so the entries must keep the order of the kind
    // numbers, and a new kind needs its size here.
    static const uint32_t kSizes[ParameterPatchTable::kKindCount] = {4, 16, 64, 16, 4};
    return kSizes[kind];
}

uint32_t ClientDisplayList::GetPatchByteCount(int kind, const ParameterPatch& patch)
{
    if (kind == ParameterPatchTable::kTexture || kind == ParameterPatchTable::kBuffer)
        return GetElementSize(kind);
    // A negative count is taken as 0. A vector patch of 3 elements writes 48 bytes.
    return uint32_t(std::max<int32_t>(patch.paramCount, 0)) * GetElementSize(kind);
}

// Picks one source in a fixed order: the built-in block for a built-in id, then the recorded
// offset, then a search by name. Whatever the source can't supply is filled with defaults, so the
// whole output is written even when both sources are null.
void ClientDisplayList::ResolvePatch(int kind, const ParameterPatch& patch, const GfxPropertyValues* properties,
    const BuiltinShaderParamValues* builtins, uint8_t* out)
{
    if (kind == ParameterPatchTable::kTexture)
    {
        ResolveTexturePatch(patch, properties, builtins, out);
        return;
    }
    if (kind == ParameterPatchTable::kBuffer)
    {
        ResolveBufferPatch(patch, properties, out);
        return;
    }
    const size_t element = GetElementSize(kind);
    const size_t wanted = size_t(std::max<int32_t>(patch.paramCount, 0)) * element;
    size_t copied = 0;
    if (IsDisplayListBuiltinId(patch.nameId))
    {
        if (builtins != nullptr)
            copied = DisplayListCopyInside(out, DisplayListBuiltinBegin(*builtins), DisplayListBuiltinEntryOffset(*builtins, uint32_t(patch.nameId)),
                DisplayListBuiltinSize(*builtins), wanted);
    }
    else if (properties != nullptr && patch.sourceOffset >= 0)
    {
        // Capping by the property's own element count keeps a patch that wants more from reading
        // on into the values stored after it.
        const size_t available = size_t(std::max<int32_t>(patch.availableCount, 0)) * element;
        copied = DisplayListCopyInside(out, properties->GetValueBytes(), size_t(patch.sourceOffset), properties->GetValueByteCount(),
            std::min(wanted, available));
    }
    else if (properties != nullptr && !properties->IsEmpty())
    {
        // The cast relies on the scalar, vector and matrix kinds having the same numbers as the
        // matching property types.
        const int32_t index = properties->FindProperty(patch.nameId, GfxPropertyType(kind));
        if (index >= 0)
        {
            const uint32_t descriptor = properties->GetDescriptor(index);
            const size_t available = size_t(GfxPropertyArraySize(descriptor)) * element;
            copied = DisplayListCopyInside(out, properties->GetValueBytes(), GfxPropertyOffset(descriptor), properties->GetValueByteCount(),
                std::min(wanted, available));
        }
    }
    // Whole elements only: a value cut by the end of its source is a default too.
    copied -= copied % element;
    // Two matrices want 128 bytes. If the source ends after 100, the count is cut back to 64, and
    // the second matrix becomes identity instead of a mix of copied and stale floats.
    if (kind == ParameterPatchTable::kMatrix)
    {
        for (size_t at = copied; at < wanted; at += element)
            memcpy(out + at, kDisplayListIdentity, element);
    }
    else if (copied < wanted)
    {
        memset(out + copied, 0, wanted - copied);
    }
}

void ClientDisplayList::PatchInPlace(const GfxPropertyValues* properties, const BuiltinShaderParamValues* builtins)
{
    for (int kind = 0; kind < ParameterPatchTable::kKindCount; ++kind)
    {
        for (const ParameterPatch& patch : m_Patches.patches[kind])
        {
            const uint32_t size = GetPatchByteCount(kind, patch);
            // A patch that would reach past the recorded bytes is skipped by itself, and the
            // others are still applied.
            if (patch.streamOffset + size <= m_Bytes.size())
                ResolvePatch(kind, patch, properties, builtins, m_Bytes.data() + patch.streamOffset);
        }
    }
}

// Leaves the recorded bytes alone, because an earlier play of the same list may still be waiting
// in the queue. The values of each call travel with that call instead.
void ClientDisplayList::WritePatchValues(CommandRingBuffer& queue, const GfxPropertyValues* properties,
    const BuiltinShaderParamValues* builtins) const
{
    for (int kind = 0; kind < ParameterPatchTable::kKindCount; ++kind)
    {
        const dynamic_array<ParameterPatch>& patches = m_Patches.patches[kind];
        // A kind without patches gets no item at all. ApplyPatchValues makes the same test, which
        // keeps both sides in step.
        if (patches.empty())
            continue;
        uint32_t total = 0;
        for (const ParameterPatch& patch : patches)
            total += GetPatchByteCount(kind, patch);
        // One scalar patch of 1 element and one of 3 share a single 16-byte item, packed without
        // gaps in patch order.
        uint8_t* out = static_cast<uint8_t*>(queue.GetWriteDataPointer((total + 3) & ~3u, 4));
        if (out == nullptr)
            continue;
        for (const ParameterPatch& patch : patches)
        {
            ResolvePatch(kind, patch, properties, builtins, out);
            out += GetPatchByteCount(kind, patch);
        }
    }
}

void ClientDisplayList::ApplyPatchValues(CommandRingBuffer& queue)
{
    for (int kind = 0; kind < ParameterPatchTable::kKindCount; ++kind)
    {
        const dynamic_array<ParameterPatch>& patches = m_Patches.patches[kind];
        if (patches.empty())
            continue;
        uint32_t total = 0;
        for (const ParameterPatch& patch : patches)
            total += GetPatchByteCount(kind, patch);
        // The size must come from the same expression as in WritePatchValues, or this and later
        // reads from the queue would start at the wrong place.
        const uint8_t* values = static_cast<const uint8_t*>(queue.GetReadDataPointer((total + 3) & ~3u, 4));
        if (values == nullptr)
            continue;
        for (const ParameterPatch& patch : patches)
        {
            const uint32_t size = GetPatchByteCount(kind, patch);
            if (patch.streamOffset + size <= m_Bytes.size())
                memcpy(m_Bytes.data() + patch.streamOffset, values, size);
            // Moves on even when the store was skipped, so that the next patch still finds its own
            // values.
            values += size;
        }
    }
}

void ClientDisplayList::Call(const GfxPropertyValues* properties)
{
    // The cast gives null when the current device is not a threaded client, and the call then does
    // nothing.
    if (GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(GetGfxDevice()))
        client->CallDisplayList(*this, properties);
}
