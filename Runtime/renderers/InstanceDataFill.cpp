/*
 * Writes per-instance shader property values into instancing buffers, one property record at a
 * time. Values come either from arrays of matrices and property arrays, or from render nodes; both
 * fills choose a writer by the record's data type, element count and builtin kind, and ordinary
 * properties missing from their own source fall back to the material and then to zeros. The
 * Schedule functions pack the same work into a reference-counted job that calls the same fills.
 * Such a job borrows the material sheet, the matrices and the node queue, so these must outlive
 * it. Sprite properties are written from nodes only once the sprite callback has been set.
 */
#include "Runtime/renderers/InstanceDataFill.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <atomic>
#include <cstring>

namespace instancefill
{
// The value of a property found nowhere.
const float kZeroBlock[16] = {};

// Marks sprite nodes by their draw callback. While it is null no node passes
// CheckSpriteRendererNode.
RenderNodeDrawCallback s_SpriteNodeCallback = nullptr;

// One instance's value: N source floats converted and stored. The source may be
// unaligned (sheet values are packed).
template<int Type, int N>
inline void WriteValue(uint8_t* destination, const void* source)
{
    // Sources hold floats whatever the destination type is, so N * 4 bytes are read while halves
    // write only N * 2.
    float values[N];
    memcpy(values, source, sizeof(values));
    if constexpr (Type == kInstancedFloat)
    {
        memcpy(destination, values, sizeof(values));
    }
    else if constexpr (Type == kInstancedHalf)
    {
        uint16_t halves[N];
        for (int i = 0; i < N; ++i)
            halves[i] = FloatToHalfFast(values[i]);
        memcpy(destination, halves, sizeof(halves));
    }
    else
    {
        int32_t ints[N];
        // The cast truncates towards zero: 2.9 becomes 2 and -2.9 becomes -2.
        for (int i = 0; i < N; ++i)
            ints[i] = int32_t(values[i]);
        memcpy(destination, ints, sizeof(ints));
    }
}

// The size of one element in a sheet's array, which can exceed what the shader reads: a
// two-component value in the vector section still takes 16 bytes. Other sections count as
// matrices, in step with SectionType.
uint32_t SectionElementBytes(uint32_t section)
{
    return section == kInstancedSectionFloat ? 4u : (section == kInstancedSectionVector ? 16u : 64u);
}

// The type is part of the sheet lookup, so a property of the same name but another type is not
// found.
ShaderPropertyType SectionType(uint32_t section)
{
    return section == kInstancedSectionFloat ? kShaderPropFloat : (section == kInstancedSectionVector ? kShaderPropVector : kShaderPropMatrix);
}

// For a shape that is known but has no writer for this record's kind. As with WarnNotSupported,
// the fill writes nothing for the record.
void WarnUnhandled(const InstancedProperty& record)
{
    const EngineString message = FormatString("Instancing: Unhandled property '%s'. Values are undefined.", FastPropertyName::GetNameOf(record.name));
    LogMessage(message.c_str(), 0, "", 0, 0x200);
}

void WarnNotSupported(const InstancedProperty& record)
{
    const EngineString message = FormatString("Instancing: Ignore property '%s' because the data type is not supported. Values are undefined.",
        FastPropertyName::GetNameOf(record.name));
    LogMessage(message.c_str(), 0, "", 0, 0x200);
}

// Calls f.template operator()<Type, N>() for the (type, count) pairs a fill can write;
// false for the others.
template<typename F>
bool DispatchValueShape(uint32_t type, uint32_t count, F&& f)
{
// Turns the runtime count into a template argument, so each writer is compiled for a fixed size. A
// count without a case, such as 5, leaves the switch and answers false.
#define QUARN_INSTANCED_SHAPE(T, N) \
    case N: \
        f.template operator()<T, N>(); \
        return true;
    switch (type)
    {
    case kInstancedFloat:
        switch (count)
        {
            QUARN_INSTANCED_SHAPE(kInstancedFloat, 1)
            QUARN_INSTANCED_SHAPE(kInstancedFloat, 2)
            QUARN_INSTANCED_SHAPE(kInstancedFloat, 3)
            QUARN_INSTANCED_SHAPE(kInstancedFloat, 4)
            QUARN_INSTANCED_SHAPE(kInstancedFloat, 6)
            QUARN_INSTANCED_SHAPE(kInstancedFloat, 8)
            QUARN_INSTANCED_SHAPE(kInstancedFloat, 12)
            QUARN_INSTANCED_SHAPE(kInstancedFloat, 16)
        }
        return false;
    case kInstancedHalf:
        switch (count)
        {
            QUARN_INSTANCED_SHAPE(kInstancedHalf, 1)
            QUARN_INSTANCED_SHAPE(kInstancedHalf, 2)
            QUARN_INSTANCED_SHAPE(kInstancedHalf, 3)
            QUARN_INSTANCED_SHAPE(kInstancedHalf, 4)
            QUARN_INSTANCED_SHAPE(kInstancedHalf, 6)
            QUARN_INSTANCED_SHAPE(kInstancedHalf, 8)
            QUARN_INSTANCED_SHAPE(kInstancedHalf, 12)
            QUARN_INSTANCED_SHAPE(kInstancedHalf, 16)
        }
        return false;
    case kInstancedInt:
        // Ints stop at four components; there are no int matrices.
        switch (count)
        {
            QUARN_INSTANCED_SHAPE(kInstancedInt, 1)
            QUARN_INSTANCED_SHAPE(kInstancedInt, 2)
            QUARN_INSTANCED_SHAPE(kInstancedInt, 3)
            QUARN_INSTANCED_SHAPE(kInstancedInt, 4)
        }
        return false;
    }
#undef QUARN_INSTANCED_SHAPE
    return false;
}

// Whether (type, count) is a shape the fills know at all (32: the merged matrices).
bool IsKnownValueShape(uint32_t type, uint32_t count)
{
    // Wider than DispatchValueShape: 32 passes here, so an ordinary property of 32 elements is
    // reported by WarnUnhandled and not by WarnNotSupported.
    if (type == kInstancedInt)
        return count >= 1 && count <= 4;
    if (type != kInstancedFloat && type != kInstancedHalf)
        return false;
    switch (count)
    {
    case 1: case 2: case 3: case 4: case 6: case 8: case 12: case 16: case 32:
        return true;
    }
    return false;
}

// The bytes of a sheet value at offset, or the zero block when they would not lie
// inside the sheet (a sheet of another layout behind an equal hash).
inline const uint8_t* SheetValueOrZero(const ShaderPropertySheet* sheet, uint32_t offset, uint32_t bytes)
{
    // The sum is made in size_t so that a large offset cannot wrap past the check. The zero block
    // is 64 bytes, enough for the largest value asked for, 16 floats.
    if (sheet == nullptr || size_t(offset) + bytes > sheet->GetValueByteCount())
        return reinterpret_cast<const uint8_t*>(kZeroBlock);
    return sheet->GetValueBytes() + offset;
}

const uint8_t* MaterialValueOf(const InstancedProperty& record, const ShaderPropertySheet& material, uint32_t bytes)
{
    int32_t index;
    uint32_t offset;
    // Anything but a material hit gives zeros, so callers always get a readable pointer.
    if (FindMaterialPropertyValue(record, material, index, offset) != kInstancedValueMaterial)
        return reinterpret_cast<const uint8_t*>(kZeroBlock);
    return SheetValueOrZero(&material, offset, bytes);
}

inline const RenderNode& EntryNode(const InstanceNodeSource& source, uint32_t entry)
{
    return source.queue->GetNode(source.entries[entry].nodeIndex);
}

inline uint32_t NodePropertyHash(const RenderNode& node)
{
    return node.propertySheetHashes[1];
}

// Own lookup: one search per run of nodes with equal property-block hashes; the nodes
// of the run read their own sheets at the offset found for the first.
template<int Type, int N>
void FillOrdinaryFromNodes(uint8_t* base, const InstancedProperty& record, uint32_t first, uint32_t count,
    const ShaderPropertySheet& material, const InstanceNodeSource& source)
{
    constexpr uint32_t kBytes = N * 4;
    const uint32_t stride = record.stride;
    uint32_t i = 0;
    while (i < count)
    {
        const RenderNode& node = EntryNode(source, first + i);
        const uint32_t hash = NodePropertyHash(node);
        int32_t index;
        uint32_t offset;
        // The search is made for the first node only, and its offset serves the whole run. Hashes
        // A, A, B, A make three runs and three searches.
        const int where = FindInstancedPropertyValue(record, node.rendererData.customProperties, material, index, offset);
        uint32_t end = i + 1;
        while (end < count && NodePropertyHash(EntryNode(source, first + end)) == hash)
            ++end;
        // Equal hashes share the layout, not necessarily the sheet, so each node's own sheet is
        // read. SheetValueOrZero covers a node whose sheet is null or too short.
        if (where == kInstancedValueOwn)
        {
            for (uint32_t k = i; k < end; ++k)
                WriteValue<Type, N>(base + k * stride,
                    SheetValueOrZero(EntryNode(source, first + k).rendererData.customProperties, offset, kBytes));
        }
        else
        {
            // Neither the material's value nor the zeros depend on the node, so one pointer serves
            // the run.
            const uint8_t* value = where == kInstancedValueMaterial ? SheetValueOrZero(&material, offset, kBytes)
                                                                     : reinterpret_cast<const uint8_t*>(kZeroBlock);
            for (uint32_t k = i; k < end; ++k)
                WriteValue<Type, N>(base + k * stride, value);
        }
        i = end;
    }
}

// Array lookup: element k of the sheet's array for the instances it covers, the
// material's value (or zeros) for the rest.
template<int Type, int N>
void FillOrdinaryFromArrays(uint8_t* base, const InstancedProperty& record, uint32_t first, uint32_t count,
    const ShaderPropertySheet& material, const InstanceArraySource& source)
{
    constexpr uint32_t kBytes = N * 4;
    const uint32_t stride = record.stride;
    // Counts the leading instances served by the array. It stays 0 without a sheet or a matching
    // property, and the fallback then fills everything.
    uint32_t covered = 0;
    if (source.sheet != nullptr)
    {
        const int32_t index = source.sheet->FindProperty(record.name, SectionType(record.section));
        if (index >= 0)
        {
            const uint32_t descriptor = source.sheet->GetDescriptor(index);
            const uint32_t arraySize = uint32_t(ShaderPropArraySize(descriptor));
            const uint32_t elementBytes = SectionElementBytes(record.section);
            // The array may end inside the range: first 4, count 6 and array size 7 write elements
            // 4 to 6, covered becomes 3, and instances 3 to 5 take the fallback.
            const uint32_t end = first + count < arraySize ? first + count : arraySize;
            const uint8_t* values = source.sheet->GetValueBytes() + ShaderPropOffset(descriptor);
            // Reading starts at element first but writing at slot 0. The source steps by the
            // section's element size, the destination by the record's stride.
            for (uint32_t k = first; k < end; ++k)
                WriteValue<Type, N>(base + (k - first) * stride, values + size_t(k) * elementBytes);
            covered = end > first ? end - first : 0;
        }
    }
    if (covered == count)
        return;
    const uint8_t* fallback = MaterialValueOf(record, material, kBytes);
    for (uint32_t i = covered; i < count; ++i)
        WriteValue<Type, N>(base + i * stride, fallback);
}

inline float QuantizedLODFade(float fade)
{
    if (fade > 0.0f)
    {
        const int steps = int(fade * 16.0f);
        return float(steps < 15 ? steps : 15) * 0.0625f;
    }
    return -fade;
}

template<int Type, int N>
inline void WriteFloats(uint8_t* destination, const float* values)
{
    WriteValue<Type, N>(destination, values);
}

// Sprite colour (4), flip (2) or both (6) of each node, as floats or halves.
template<int Type>
void FillSpriteFromNodes(uint8_t* base, const InstancedProperty& record, uint32_t first, uint32_t count,
    const InstanceNodeSource& source)
{
    // Only the first node is tested, and the casts below rely on the rest of the range being
    // sprite nodes too. On failure nothing is written. There must be at least one entry, which
    // FillInstanceDataFromNodes ensures.
    if (!CheckSpriteRendererNode(source.entries[first].nodeIndex, *source.queue))
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SpriteNodeData& sprite = *static_cast<const SpriteNodeData*>(EntryNode(source, first + i).customData);
        // Flip flags become signs: 0 gives 1 and 1 gives -1. Colour comes first, so flip starts at
        // values + 4 and the merged form is the whole array.
        const float values[6] = {sprite.color[0], sprite.color[1], sprite.color[2], sprite.color[3],
            1.0f - 2.0f * float(sprite.flipX), 1.0f - 2.0f * float(sprite.flipY)};
        uint8_t* destination = base + i * record.stride;
        switch (record.builtin)
        {
        case kInstancedSpriteFlip:
            WriteFloats<Type, 2>(destination, values + 4);
            break;
        case kInstancedSpriteColor:
            WriteFloats<Type, 4>(destination, values);
            break;
        default:
            WriteFloats<Type, 6>(destination, values);
            break;
        }
    }
}

inline void WriteMatrixAndInverse(uint8_t* destination, const Matrix4x4f& matrix, uint32_t builtin)
{
    // Tested first because the plain matrix needs no inversion.
    if (builtin == kInstancedObjectToWorld)
    {
        memcpy(destination, matrix.GetPtr(), 64);
        return;
    }
    Matrix4x4f inverse;
    matrix.InvertGeneral3D(inverse);
    if (builtin == kInstancedWorldToObject)
    {
        memcpy(destination, inverse.GetPtr(), 64);
        return;
    }
    // Any other kind gets both, 128 bytes with the matrix first and its inverse after it. Callers
    // pass only the three matrix kinds.
    float pair[32];
    memcpy(pair, matrix.GetPtr(), 64);
    memcpy(pair + 16, inverse.GetPtr(), 64);
    memcpy(destination, pair, sizeof(pair));
}

// Tests go from general to special: unknown shapes are refused, ordinary properties are looked up
// by name, then each builtin is accepted only in its own shape. What is left over is reported and
// not written.
void FillNodeRecord(uint8_t* base, const InstancedProperty& record, uint32_t first, uint32_t count, const ShaderPropertySheet& material,
    const InstanceNodeSource& source)
{
    const uint32_t type = record.dataType;
    const uint32_t elements = record.elementCount;
    if (!IsKnownValueShape(type, elements))
    {
        WarnNotSupported(record);
        return;
    }
    const uint32_t builtin = record.builtin;
    if (builtin == kInstancedNotBuiltin)
    {
        if (!DispatchValueShape(type, elements,
                [&]<int T, int N>() { FillOrdinaryFromNodes<T, N>(base, record, first, count, material, source); }))
            WarnUnhandled(record);
        return;
    }
    const bool isFloat = type == kInstancedFloat;
    // Sprite values may be floats or halves; the LOD fade and the matrices below are accepted as
    // floats only.
    const bool spriteShape = (type == kInstancedFloat || type == kInstancedHalf)
        && ((builtin == kInstancedSpriteFlip && elements == 2) || (builtin == kInstancedSpriteColor && elements == 4)
            || (builtin == kInstancedSpriteColorAndFlip && elements == 6));
    if (spriteShape)
    {
        if (isFloat)
            FillSpriteFromNodes<kInstancedFloat>(base, record, first, count, source);
        else
            FillSpriteFromNodes<kInstancedHalf>(base, record, first, count, source);
        return;
    }
    if (isFloat && builtin == kInstancedLODFade && elements == 1)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const float fade = QuantizedLODFade(EntryNode(source, first + i).lodFade);
            memcpy(base + i * record.stride, &fade, 4);
        }
        return;
    }
    const bool matrixShape = isFloat
        && (((builtin == kInstancedObjectToWorld || builtin == kInstancedWorldToObject) && elements == 16)
            || (builtin == kInstancedMatrixPair && elements == 32));
    if (matrixShape)
    {
        for (uint32_t i = 0; i < count; ++i)
            WriteMatrixAndInverse(base + i * record.stride, EntryNode(source, first + i).rendererData.transformInfo.worldMatrix, builtin);
        return;
    }
    WarnUnhandled(record);
}

// Only the float matrix kinds are built from source.matrices. Any other builtin, such as the LOD
// fade, is looked up by name like an ordinary property, unlike in FillNodeRecord.
void FillArrayRecord(uint8_t* base, const InstancedProperty& record, uint32_t first, uint32_t count, const ShaderPropertySheet& material,
    const InstanceArraySource& source)
{
    const uint32_t type = record.dataType;
    const uint32_t elements = record.elementCount;
    if (!IsKnownValueShape(type, elements))
    {
        WarnNotSupported(record);
        return;
    }
    const uint32_t builtin = record.builtin;
    const bool isFloat = type == kInstancedFloat;
    if (isFloat && elements == 16 && builtin == kInstancedObjectToWorld)
    {
        // The common case, a plain copy per instance; locals keep the loop free of
        // reloads through the destination.
        const Matrix4x4f* matrices = source.matrices + first;
        const size_t stride = record.stride;
        for (uint32_t i = 0; i < count; ++i)
            memcpy(base + i * stride, matrices[i].GetPtr(), 64);
        return;
    }
    if (isFloat && ((elements == 16 && builtin == kInstancedWorldToObject) || (elements == 32 && builtin == kInstancedMatrixPair)))
    {
        for (uint32_t i = 0; i < count; ++i)
            WriteMatrixAndInverse(base + i * record.stride, source.matrices[first + i], builtin);
        return;
    }
    if (!DispatchValueShape(type, elements,
            [&]<int T, int N>() { FillOrdinaryFromArrays<T, N>(base, record, first, count, material, source); }))
        WarnUnhandled(record);
}

// A fill job: copies of what it reads, except the sheets, the matrices and the queue.
struct InstanceFillJob
{
    // Starts at one, the reference that the job function gives up when it has finished.
    std::atomic<int32_t> referenceCount{1};
    dynamic_array<InstancedProperty> records{kMemTempJobAlloc};
    dynamic_array<void*> data{kMemTempJobAlloc};
    // Used by array fills. Node jobs leave it 0 because their entries are already cut to the
    // range.
    uint32_t first = 0;
    uint32_t count = 0;
    // Borrowed: no reference is taken, so the layout's sheet must live until the job has run.
    const ShaderPropertySheet* material = nullptr;
    // Its sheet is held by a reference until the job is freed; its matrices are only pointed at.
    InstanceArraySource arrays{};
    dynamic_array<DrawBatcherItem> entries{kMemTempJobAlloc};
    const RenderNodeQueue* queue = nullptr;
};

InstanceFillJob* NewInstanceFillJob(const InstancingProps& layout, void* const* data, uint32_t first, uint32_t count)
{
    InstanceFillJob* job = QUARN_NEW(InstanceFillJob, kMemTempJobAlloc)();
    job->records.assign(layout.GetProperties().begin(), layout.GetProperties().end());
    // One pointer per buffer key of the layout; a record's bufferIndex picks among them. The
    // pointers are copied, the buffers are not.
    job->data.assign(data, data + layout.GetBufferKeys().size());
    job->first = first;
    job->count = count;
    job->material = layout.GetMaterialSheet();
    return job;
}

void ReleaseInstanceFillJob(InstanceFillJob* job)
{
    // Only the caller that takes the count from 1 to 0 goes on. The acquire-release order makes
    // the work of other holders visible before the job is destroyed.
    if (job->referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Pairs with the AddRef in ScheduleFillFromArrays. Node jobs leave the sheet null.
    if (job->arrays.sheet != nullptr)
        job->arrays.sheet->Release();
    QuarnDelete(job, kMemTempJobAlloc);
}

// The material sheet stands in empty when the layout has none.
const ShaderPropertySheet& EmptyMaterialSheet()
{
    // Built on first use and shared by later jobs; the language initialises it once even when
    // several jobs arrive together.
    static const ShaderPropertySheet empty(kMemTempAlloc);
    return empty;
}

void FillFromArraysJob(void* userData)
{
    InstanceFillJob* job = static_cast<InstanceFillJob*>(userData);
    FillInstanceDataFromArrays(job->records.data(), job->records.size(), job->data.data(), job->first, job->count,
        job->material != nullptr ? *job->material : EmptyMaterialSheet(), job->arrays);
    // Must come last, since the fill reads its records and pointers out of the job.
    ReleaseInstanceFillJob(job);
}

void FillFromNodesJob(void* userData)
{
    InstanceFillJob* job = static_cast<InstanceFillJob*>(userData);
    const InstanceNodeSource source{job->entries.data(), job->queue};
    // The first entry is 0 because the job's copy of the entries already starts at the requested
    // one.
    FillInstanceDataFromNodes(job->records.data(), job->records.size(), job->data.data(), 0, job->count,
        job->material != nullptr ? *job->material : EmptyMaterialSheet(), source);
    ReleaseInstanceFillJob(job);
}
}

using namespace instancefill;

void SetSpriteRenderNodeCallback(RenderNodeDrawCallback callback)
{
    s_SpriteNodeCallback = callback;
}

bool CheckSpriteRendererNode(uint32_t nodeIndex, const RenderNodeQueue& queue)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    // customData must be non-null as well, because the sprite fill reads through it.
    if (s_SpriteNodeCallback != nullptr && node.drawCallback == s_SpriteNodeCallback && node.customData != nullptr)
        return true;
    LogMessage("Instancing: Use SpriteColor or SpriteFlip for renderers that are not sprite renderers. Values are undefined.", 0, "", 0,
        0x200, node.rendererInstanceId);
    return false;
}

// Converts by shifting bits, cutting the mantissa instead of rounding: 65535 becomes 65504, the
// largest finite half.
uint16_t FloatToHalfFast(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    // Infinity, or NaN with its top mantissa bits and a quiet bit so it stays NaN.
    if (magnitude >= 0x7F800000u)
        return uint16_t(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u | ((magnitude >> 13) & 0x3FFu) : 0u));
    // 65536 and above: past the largest half.
    if (magnitude >= 0x47800000u)
        return uint16_t(sign | 0x7C00u);
    // Below 2^-14, the smallest normal half.
    if (magnitude < 0x38800000u)
        return uint16_t(sign);
    // Moves the exponent bias from 127 to 15 by subtracting 112 << 23, then drops 13 mantissa
    // bits. For 1.0, 0x3F800000 - 0x38000000 = 0x07800000, which shifts to 0x3C00.
    return uint16_t(sign | ((magnitude - 0x38000000u) >> 13));
}

int FindMaterialPropertyValue(const InstancedProperty& record, const ShaderPropertySheet& material, int32_t& outIndex, uint32_t& outOffset)
{
    outIndex = material.FindProperty(record.name, SectionType(record.section));
    // A miss leaves a negative index and offset 0; callers must go by the returned kind, since 0
    // is also a valid offset.
    if (outIndex < 0)
    {
        outOffset = 0;
        return kInstancedValueNone;
    }
    outOffset = ShaderPropOffset(material.GetDescriptor(outIndex));
    return kInstancedValueMaterial;
}

int FindInstancedPropertyValue(const InstancedProperty& record, const ShaderPropertySheet* own, const ShaderPropertySheet& material,
    int32_t& outIndex, uint32_t& outOffset)
{
    // The instance's own sheet takes precedence; without a sheet or a match in it the material
    // decides.
    if (own != nullptr)
    {
        outIndex = own->FindProperty(record.name, SectionType(record.section));
        if (outIndex >= 0)
        {
            outOffset = ShaderPropOffset(own->GetDescriptor(outIndex));
            return kInstancedValueOwn;
        }
    }
    return FindMaterialPropertyValue(record, material, outIndex, outOffset);
}

void FillInstanceDataFromArrays(const InstancedProperty* records, size_t recordCount, void* const* data, uint32_t first,
    uint32_t count, const ShaderPropertySheet& material, const InstanceArraySource& source)
{
    for (size_t r = 0; r < recordCount; ++r)
    {
        const InstancedProperty& record = records[r];
        // The merged colour and flip value is built from sprite nodes, which this fill does not
        // have. Its two parts are filled by name instead, which is why the next test lets them
        // through even when covered.
        if (record.builtin == kInstancedSpriteColorAndFlip)
            continue;
        if (record.covered && record.builtin != kInstancedSpriteFlip && record.builtin != kInstancedSpriteColor)
            continue;
        // The record's offset selects its place in the buffer and the stride steps between
        // instances; the instance numbered first lands in slot 0.
        FillArrayRecord(static_cast<uint8_t*>(data[record.bufferIndex]) + record.offset, record, first, count, material, source);
    }
}

void FillInstanceDataFromNodes(const InstancedProperty* records, size_t recordCount, void* const* data, uint32_t firstEntry,
    uint32_t count, const ShaderPropertySheet& material, const InstanceNodeSource& source)
{
    // The sprite fill reads the first entry before it loops, so an empty range has to stop here.
    if (count == 0)
        return;
    for (size_t r = 0; r < recordCount; ++r)
    {
        const InstancedProperty& record = records[r];
        // Here covered records are skipped without exception, and the merged sprite record is
        // written where the layout has one.
        if (record.covered)
            continue;
        FillNodeRecord(static_cast<uint8_t*>(data[record.bufferIndex]) + record.offset, record, firstEntry, count, material, source);
    }
}

void ScheduleFillFromArrays(const InstancingProps& layout, JobWaitHandle& fence, void* const* data, uint32_t first, uint32_t count,
    const InstanceArraySource& source)
{
    InstanceFillJob* job = NewInstanceFillJob(layout, data, first, count);
    job->arrays = source;
    // The reference must be taken before scheduling: the job may run and release it at once. For
    // the same reason job must not be touched after ScheduleJob.
    if (source.sheet != nullptr)
        source.sheet->AddRef();
    ScheduleJob(fence, FillFromArraysJob, job, 0);
}

void ScheduleFillFromNodes(const InstancingProps& layout, JobWaitHandle& fence, void* const* data, uint32_t firstEntry, uint32_t count,
    const InstanceNodeSource& source)
{
    InstanceFillJob* job = NewInstanceFillJob(layout, data, 0, count);
    // Entries are copied, so the caller's array may go once this returns. The queue is kept by
    // pointer and must stay until the fence is done.
    job->entries.assign(source.entries + firstEntry, source.entries + firstEntry + count);
    job->queue = source.queue;
    ScheduleJob(fence, FillFromNodesJob, job, 0);
}
