/*
 * Works out where each per-instance value of a shader pass sits in its instancing constant
 * buffers, and sizes those buffers for a draw. FillFromPrograms walks the parameter tables, adds
 * records for arrays and struct members, merges adjacent built-ins, then finds the furthest record
 * of each buffer and the instance limit. PrepareBuffers reads that result and must run after a
 * fill; RestoreBuffers undoes its resizing with the bindings it wrote. m_BufferKeys,
 * m_LastProperty and the caller's arrays share one buffer index.
 */
#include "Runtime/shaders/InstancingProps.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

FastPropertyName kInstancingBaseInstanceIDName("quarn_BaseInstanceID");
FastPropertyName kInstancingLODFadeArrayName("quarn_LODFadeArray");
FastPropertyName kInstancingSpriteFlipArrayName("quarn_SpriteFlipArray");
FastPropertyName kInstancingSpriteColorArrayName("quarn_SpriteRendererColorArray");
FastPropertyName kInstancingObjectToWorldArrayName("quarn_ObjectToWorldArray");
FastPropertyName kInstancingWorldToObjectArrayName("quarn_WorldToObjectArray");

namespace
{
// Parameter type codes of the program tables.
constexpr int32_t kProgramParamFloat = 0;
constexpr int32_t kProgramParamInt = 1;
constexpr int32_t kProgramParamHalf = 3;
constexpr int32_t kProgramParamUInt = 5;
constexpr int32_t kPerInstanceBufferKind = 1;
constexpr uint32_t kInstancingBindingBlock = 2048;

uint8_t InstancingBuiltinOfName(int32_t name)
{
    if (name == kInstancingLODFadeArrayName.index)
        return kInstancedLODFade;
    if (name == kInstancingSpriteFlipArrayName.index)
        return kInstancedSpriteFlip;
    if (name == kInstancingSpriteColorArrayName.index)
        return kInstancedSpriteColor;
    if (name == kInstancingObjectToWorldArrayName.index)
        return kInstancedObjectToWorld;
    if (name == kInstancingWorldToObjectArrayName.index)
        return kInstancedWorldToObject;
    return kInstancedNotBuiltin;
}

void WarnNonArrayInstancedProperty(int32_t name, int32_t bufferName)
{
    const EngineString message = FormatString("Instancing: Ignore non-array property '%s' declared in cb '%s'.",
        FastPropertyName::GetNameOf(name), FastPropertyName::GetNameOf(bufferName));
    LogMessage(message.c_str(), 0, "", 0, 0x200);
}

// The resizable form: the buffer is one array of structs declared with 2 elements.
bool IsResizableInstancingBuffer(const GpuConstantBuffer& buffer)
{
    return buffer.values.empty() && buffer.structParams.size() == 1 && buffer.structParams[0].arraySize == 2;
}
}

InstancingProps::InstancingProps()
    : m_Kinds(kMemTempAlloc)
    , m_BufferKeys(kMemTempAlloc)
    , m_LastProperty(kMemTempAlloc)
    , m_Properties(kMemTempAlloc)
{
}

// Drops the layout and the material sheet, so SetMaterialSheet has to follow a fill. Resizing
// starts from what the device can do, and FillFromPrograms can only turn it off.
void InstancingProps::Reset()
{
    m_MaxInstances = kNoInstanceLimit;
    m_BuiltinMask = 0;
    m_MaterialSheet = nullptr;
    m_Resizable = (GetInstancingCapabilityFlags() & kInstancingResizableBuffers) != 0;
    m_Kinds.resize_uninitialized(0);
    m_BufferKeys.Deallocate();
    m_LastProperty.Deallocate();
    m_Properties.Deallocate();
}

void InstancingProps::FillFromPass(SubProgram* const programs[6], const void*)
{
    const GpuProgramParameters* parameters[6] = {};
    for (int stage = 0; stage < 6; ++stage)
        parameters[stage] = programs[stage] != nullptr ? programs[stage]->GetParameters() : nullptr;
    FillFromPrograms(parameters, 6);
}

void InstancingProps::FillFromPrograms(const GpuProgramParameters* const* programs, int count)
{
    Reset();
    for (int p = 0; p < count; ++p)
    {
        if (programs[p] == nullptr)
            continue;
        for (const GpuConstantBuffer& buffer : programs[p]->constantBuffers)
        {
            if (buffer.kind != kPerInstanceBufferKind)
                continue;
            if (m_Resizable && !IsResizableInstancingBuffer(buffer))
                m_Resizable = false;

            // The index is made on first use, so a buffer whose properties are all skipped gets no
            // key and no entry in m_LastProperty, which would otherwise point at a foreign record.
            uint32_t bufferIndex = 0xFFFFFFFFu;
            auto indexOfBuffer = [&]() {
                if (bufferIndex == 0xFFFFFFFFu)
                    bufferIndex = GetConstantBufferIndex(MakeConstantBufferKey(buffer.nameId, uint32_t(buffer.size)));
                return bufferIndex;
            };
            for (const GpuValueParameter& value : buffer.values)
            {
                if (value.arraySize < 1)
                {
                    WarnNonArrayInstancedProperty(value.nameId, buffer.nameId);
                    continue;
                }
                // The shortest array decides: arrays of 500 and 250 elements allow 250 instances.
                m_MaxInstances = std::min(m_MaxInstances, uint32_t(value.arraySize));
                AddPropertyKind(AddProperty(value.nameId, indexOfBuffer(), value.type, value.rowCount, value.columnCount, 0,
                    uint32_t(value.index)));
            }
            for (const GpuStructParameter& structure : buffer.structParams)
            {
                if (structure.arraySize < 1)
                {
                    WarnNonArrayInstancedProperty(structure.nameId, buffer.nameId);
                    continue;
                }
                m_MaxInstances = std::min(m_MaxInstances, uint32_t(structure.arraySize));
                // Members share the struct's size as their stride, and their offsets are the
                // struct's start plus their own. In a 128-byte struct at 0, a member at 64 is
                // found at 64 for instance 0 and at 192 for instance 1.
                const uint32_t index = indexOfBuffer();
                for (const GpuStructMember& member : structure.members)
                    AddPropertyKind(AddProperty(member.nameId, index, member.type, member.rowCount, member.columnCount,
                        uint32_t(structure.structSize), uint32_t(structure.index + member.index)));
            }
        }
    }
    if (m_MaxInstances == kNoInstanceLimit)
        return;

    const uint32_t spriteBits = (1u << kInstancedSpriteFlip) | (1u << kInstancedSpriteColor);
    if ((m_BuiltinMask & spriteBits) == spriteBits)
        MergeBuiltinPair(kInstancedSpriteColor, kInstancedSpriteFlip, kInstancedSpriteColorAndFlip);
    const uint32_t matrixBits = (1u << kInstancedObjectToWorld) | (1u << kInstancedWorldToObject);
    if ((m_BuiltinMask & matrixBits) == matrixBits)
        MergeBuiltinPair(kInstancedObjectToWorld, kInstancedWorldToObject, kInstancedMatrixPair);
    BuildLastPropertyIndex();

    if (m_Resizable)
    {
        // The two declared elements of the resizable form are no real limit, so the device's count
        // replaces the minimum gathered above.
        m_MaxInstances = GetInstancingMaxInstanceCount();
        const uint32_t room = GetInstancingMaxConstantBufferSize();
        for (size_t b = 0; b < m_BufferKeys.size(); ++b)
        {
            const InstancedProperty& last = m_Properties[m_LastProperty[b]];
            // A record of an unsupported type has no stride and sets no limit.
            if (last.stride == 0)
                continue;
            // Counts the whole strides that fit behind the record's offset. With room for 65536
            // bytes, offset 64 and stride 128 this is 65472 / 128 = 511. A stride larger than the
            // remaining room gives 0.
            const uint32_t fit = room > last.offset ? (room - last.offset) / last.stride : 0;
            m_MaxInstances = std::min(m_MaxInstances, fit);
        }
    }

    for (int p = 0; p < count; ++p)
    {
        if (programs[p] == nullptr)
            continue;
        // These entries come after the per-instance ones, and the stable sort and unique below
        // keep the first of equal names, so a name found in both places stays per-instance.
        for (const GpuValueParameter& value : programs[p]->valueParams)
            m_Kinds.push_back({value.nameId, kInstancedKindNotInstanced});
        for (const GpuConstantBuffer& buffer : programs[p]->constantBuffers)
            if (buffer.kind != kPerInstanceBufferKind)
                for (const GpuValueParameter& value : buffer.values)
                    m_Kinds.push_back({value.nameId, kInstancedKindNotInstanced});
    }
    std::stable_sort(m_Kinds.begin(), m_Kinds.end(),
        [](const InstancedPropertyKind& a, const InstancedPropertyKind& b) { return a.name < b.name; });
    InstancedPropertyKind* last = std::unique(m_Kinds.begin(), m_Kinds.end(),
        [](const InstancedPropertyKind& a, const InstancedPropertyKind& b) { return a.name == b.name; });
    m_Kinds.resize_uninitialized(size_t(last - m_Kinds.begin()));
}

InstancedProperty* InstancingProps::AddProperty(int32_t name, uint32_t bufferIndex, int32_t typeCode, int32_t rowCount,
    int32_t columnCount, uint32_t stride, uint32_t offset)
{
    size_t place = 0;
    while (place < m_Properties.size()
        && !(m_Properties[place].bufferIndex >= bufferIndex && m_Properties[place].offset >= offset))
        ++place;
    // Another stage that declares the same buffer yields the same place again; the first record
    // wins.
    if (place < m_Properties.size() && m_Properties[place].bufferIndex == bufferIndex && m_Properties[place].offset == offset)
        return nullptr;

    InstancedProperty record{};
    record.name = name;
    record.bufferIndex = uint8_t(bufferIndex);
    record.builtin = InstancingBuiltinOfName(name);
    record.covered = 0;
    record.dataType = kInstancedFloat;
    // This pointer into m_Properties lasts only until the next insertion; AddPropertyKind uses it
    // at once.
    InstancedProperty* inserted = m_Properties.insert(m_Properties.begin() + place, record);

    switch (typeCode)
    {
    case kProgramParamFloat:
        inserted->dataType = kInstancedFloat;
        break;
    case kProgramParamInt:
    case kProgramParamUInt:
        inserted->dataType = kInstancedInt;
        break;
    case kProgramParamHalf:
        inserted->dataType = kInstancedHalf;
        break;
    default:
        return nullptr;
    }
    inserted->section = rowCount > 1 ? kInstancedSectionMatrix : (columnCount != 1 ? kInstancedSectionVector : kInstancedSectionFloat);
    inserted->elementCount = uint8_t(rowCount * columnCount);
    // Stride 0 marks a plain array, whose elements follow each other directly: four floats give 16
    // bytes, four halves 8.
    inserted->stride = uint16_t(stride != 0 ? stride : inserted->ValueBytes());
    inserted->offset = uint16_t(offset);
    return inserted;
}

// Adds one record that spans two neighbouring built-ins, so a fill can write both at once. The
// originals stay in the table, marked as covered. If either is missing or they do not adjoin,
// nothing changes.
void InstancingProps::MergeBuiltinPair(uint32_t first, uint32_t second, uint32_t merged)
{
    int32_t r = -1;
    int32_t s = -1;
    for (size_t i = 0; i < m_Properties.size(); ++i)
    {
        if (m_Properties[i].builtin == first)
            r = int32_t(i);
        if (m_Properties[i].builtin == second)
            s = int32_t(i);
    }
    if (r < 0 || s < 0)
        return;
    InstancedProperty& a = m_Properties[size_t(r)];
    InstancedProperty& b = m_Properties[size_t(s)];
    // One record can stand for both only if they lie in the same buffer, step by the same stride,
    // and the second starts right where the first ends: object-to-world at 0 with 16 floats ends
    // at 64, so world-to-object must start at 64.
    if (a.bufferIndex != b.bufferIndex || a.stride != b.stride || a.dataType != b.dataType || b.offset != a.End())
        return;
    a.covered = 1;
    b.covered = 1;
    // A copy, because the insertion below may move the elements that a and b refer to. For the
    // matrix pair its 16 + 16 floats make 128 bytes.
    InstancedProperty record = a;
    record.name = -1;
    record.builtin = uint8_t(merged);
    record.covered = 0;
    record.section = kInstancedSectionFloat;
    record.elementCount = uint8_t(a.elementCount + b.elementCount);
    m_Properties.insert(m_Properties.begin() + r, record);
}

// Finds for each buffer the record whose first value ends furthest; its end and stride give the
// data size in PrepareBuffers and the limit of resizable buffers. Any later insertion into
// m_Properties can make these positions wrong.
void InstancingProps::BuildLastPropertyIndex()
{
    m_LastProperty.resize_initialized(m_BufferKeys.size(), 0u);
    for (size_t j = 0; j < m_Properties.size(); ++j)
    {
        const InstancedProperty& record = m_Properties[j];
        uint32_t& entry = m_LastProperty[record.bufferIndex];
        // The initial 0 may name a record of another buffer, so the first record of a buffer takes
        // the entry without comparing.
        if (j == 0 || m_Properties[j - 1].bufferIndex != record.bufferIndex || record.End() > m_Properties[entry].End())
            entry = uint32_t(j);
    }
}

// The key holds name and declared size, so stages that declare the same buffer share an index,
// while the same name with another size gets its own.
uint32_t InstancingProps::GetConstantBufferIndex(uint64_t key)
{
    for (size_t i = 0; i < m_BufferKeys.size(); ++i)
        if (m_BufferKeys[i] == key)
            return uint32_t(i);
    m_BufferKeys.push_back(key);
    return uint32_t(m_BufferKeys.size() - 1);
}

void InstancingProps::AddPropertyKind(const InstancedProperty* property)
{
    if (property == nullptr)
        return;
    if (property->builtin <= kInstancedWorldToObject)
        m_BuiltinMask |= 1u << property->builtin;
    else
        m_Kinds.push_back({property->name, int32_t(property->section)});
}

int32_t InstancingProps::FindPropertyKind(int32_t name) const
{
    const InstancedPropertyKind* found = std::lower_bound(m_Kinds.begin(), m_Kinds.end(), name,
        [](const InstancedPropertyKind& entry, int32_t key) { return entry.name < key; });
    return found != m_Kinds.end() && found->name == name ? found->kind : -1;
}

bool InstancingProps::IsPropertySheetCompatible(const ShaderPropertySheet& sheet) const
{
    const int32_t count = sheet.GetPropertyCount();
    if (count != sheet.GetSectionBound(kShaderPropTexture))
        return false;
    const int32_t floatEnd = sheet.GetSectionBound(kShaderPropVector);
    const int32_t vectorEnd = sheet.GetSectionBound(kShaderPropMatrix);
    for (int32_t i = 0; i < count; ++i)
    {
        if (ShaderPropArraySize(sheet.GetDescriptor(i)) != 1)
            return false;
        const int32_t kind = FindPropertyKind(sheet.GetName(i));
        if (kind < 0)
            continue;
        const int32_t section = i < floatEnd ? 0 : (i < vectorEnd ? 1 : 2);
        // A value the pass reads outside the instancing buffers cannot differ per instance, and a
        // per-instance one must match its section: a sheet float does not fit a vector property.
        if (kind == kInstancedKindNotInstanced || kind != section)
            return false;
    }
    return true;
}

// instanceCount must be at least 1, since one is subtracted from it, and must not exceed
// m_MaxInstances. The three arrays need an element for each buffer key.
void InstancingProps::PrepareBuffers(GfxDevice& device, dynamic_array<void*>& dataPointers, dynamic_array<uint64_t>& bindings,
    dynamic_array<uint32_t>& dataSizes, uint32_t instanceCount) const
{
    // bindings is overwritten below, while SetConstantBuffers is given the old keys beside the new
    // ones.
    dynamic_array<uint64_t> previous(kMemTempAlloc);
    previous.assign(bindings.begin(), bindings.end());

    const uint32_t flags = GetInstancingCapabilityFlags();
    uint32_t bucketed = instanceCount;
    if (m_Resizable && (flags & kInstancingCountBuckets) != 0)
    {
        // Rounds up in 64 bits so the addition cannot wrap, then caps at the limit; nearby
        // instance counts thus end up with the same bucket.
        const uint64_t rounded = (uint64_t(instanceCount) + kInstanceCountBucket - 1) / kInstanceCountBucket * kInstanceCountBucket;
        bucketed = uint32_t(std::min<uint64_t>(m_MaxInstances, rounded));
    }
    const int count = int(m_BufferKeys.size());
    for (int b = 0; b < count; ++b)
    {
        const InstancedProperty& last = m_Properties[m_LastProperty[size_t(b)]];
        // All instances but the last take a full stride, the last only up to the record's end: end
        // 128, stride 128 and 10 instances need 128 + 9 * 128 = 1280 bytes.
        dataSizes[size_t(b)] = last.End() + uint32_t(last.stride) * (instanceCount - 1);
        if (m_Resizable)
        {
            const uint32_t size = (flags & kInstancingExactBufferSize) != 0
                ? dataSizes[size_t(b)]
                : (last.End() + uint32_t(last.stride) * (bucketed - 1) + kInstancingBindingBlock - 1) / kInstancingBindingBlock * kInstancingBindingBlock;
            bindings[size_t(b)] = (bindings[size_t(b)] & 0xFFFFFFFFu) | (uint64_t(size) << 32);
        }
    }
    if (m_Resizable)
        device.SetConstantBuffers(previous.data(), bindings.data(), count, int(bucketed));
    device.AllocateConstantBufferData(dataPointers.data(), bindings.data(), dataSizes.data(), count);
}

// Takes the bindings as PrepareBuffers left them, since they name the sizes now in use; fixed-size
// layouts were not switched and need nothing.
void InstancingProps::RestoreBuffers(GfxDevice& device, const dynamic_array<uint64_t>& bindings) const
{
    if (m_Resizable)
        device.SetConstantBuffers(bindings.data(), m_BufferKeys.data(), int(m_BufferKeys.size()), 0);
}
