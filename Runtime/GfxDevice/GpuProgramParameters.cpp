/*
 * Builds the parameter tables of a GPU program and turns property values into the byte stream a
 * back end walks when it binds the program. The Add methods fill the lists, FinishAdding sorts and
 * counts them, and only then can the Prepare methods run, because a stream record names its
 * parameter by its place in the finished list. A stream holds the block of loose values, one block
 * per constant buffer, then textures, buffers and samplers. PrepareValues writes records only for
 * what one property view supplies. PrepareValuesWithFallback writes one for every listed value,
 * texture and buffer, and can note in a patch table where fallback values landed.
 */
#include "Runtime/GfxDevice/GpuProgramParameters.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxPropertyResolver.h"
#include "Runtime/GfxDevice/GfxPropertyValues.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

void GpuPropertyNameSet::Insert(int32_t id)
{
    // The lock word is 0 when free, kWriterValue while a writer holds it, and otherwise the number
    // of readers. A writer gets in only from 0, so it waits for readers as well as for other
    // writers.
    uint32_t expected = 0;
    while (!lock.compare_exchange_weak(expected, kWriterValue, std::memory_order_acquire))
    {
        // A failed exchange stores the current lock word in expected. Without this reset the next
        // try could replace a reader count, or another writer's mark, with this writer's.
        expected = 0;
        _mm_pause();
    }
    // Keeps the ids sorted and free of duplicates, which the binary search in Contains relies on.
    int32_t* position = std::lower_bound(ids.begin(), ids.end(), id);
    if (position == ids.end() || *position != id)
        ids.insert(position, id);
    lock.store(0, std::memory_order_release);
}

// Takes no lock, so no Insert may run at the same time; ContainsLocked is the form for that case.
bool GpuPropertyNameSet::Contains(int32_t id) const
{
    return std::binary_search(ids.begin(), ids.end(), id);
}

bool GpuPropertyNameSet::ContainsLocked(int32_t id) const
{
    uint32_t expected = lock.load(std::memory_order_relaxed);
    for (;;)
    {
        // While a writer holds the lock the reader only loads and waits. Otherwise it tries to
        // raise the reader count by one; a failed exchange has already refreshed expected, so the
        // loop can go round without another load.
        if (expected == kWriterValue)
        {
            _mm_pause();
            expected = lock.load(std::memory_order_relaxed);
        }
        else if (lock.compare_exchange_weak(expected, expected + 1, std::memory_order_acquire, std::memory_order_relaxed))
            break;
    }
    const bool found = Contains(id);
    // The release pairs with the acquire in Insert: a writer that sees the count back at 0 moves
    // the ids only after this search has finished with them.
    lock.fetch_sub(1, std::memory_order_release);
    return found;
}

namespace
{
int32_t NameToId(const char* name, GpuPropertyNameSet* names)
{
    const FastPropertyName property(name);
    // Built-in names are not recorded in the set. An index of -1 has every bit set and would pass
    // for a built-in, so it is tested apart and recorded like a plain name.
    if (names != nullptr && (property.index == -1 || (uint32_t(property.index) & kShaderPropBuiltinMask) == 0))
        names->Insert(property.index);
    return property.index;
}

int ElementCount(const GpuValueParameter& p)
{
    // An array size of 0 marks a plain value, which still takes one element.
    return p.arraySize > 0 ? p.arraySize : 1;
}

int ElementBytes(const GpuValueParameter& p)
{
    // Bit 0 of the flags marks a matrix, whatever its row and column counts. A vector takes a full
    // 16 bytes even with two or three columns; only a single column takes 4.
    if (p.flags & 1)
        return 64;
    return p.columnCount == 1 ? 4 : 16;
}

// Scalars, then vectors, then matrices; returns the three counts.
void SortAndCount(dynamic_array<GpuValueParameter>& values, int32_t& floats, int32_t& vectors, int32_t& matrices)
{
    // Orders by rows, then columns, then the matrix bit, so that the sections counted below lie
    // one after the other. Parameters equal in all three end up in no fixed order, and a position
    // is therefore final only after the sort.
    std::sort(values.begin(), values.end(), [](const GpuValueParameter& a, const GpuValueParameter& b) {
        if (a.rowCount != b.rowCount)
            return a.rowCount < b.rowCount;
        if (a.columnCount != b.columnCount)
            return a.columnCount < b.columnCount;
        return (a.flags & 1) < (b.flags & 1);
    });
    size_t i = 0;
    // Each count is the length of a run from where the last one stopped. One float, two
    // four-column vectors and a 4x4 matrix give 1, 2 and 1.
    while (i < values.size() && values[i].columnCount == 1 && (values[i].flags & 1) == 0)
        ++i;
    floats = int32_t(i);
    const size_t vectorStart = i;
    while (i < values.size() && (values[i].flags & 1) == 0)
        ++i;
    vectors = int32_t(i - vectorStart);
    // Everything after the vectors counts as a matrix, so the three counts add up to the list's
    // size.
    matrices = int32_t(values.size() - i);
}

int32_t ValueBlockBytes(const dynamic_array<GpuValueParameter>& values)
{
    // Starts with the 4 bytes of the block's terminator; each record adds a 4-byte header. A float
    // and a vector array of 3 give 4 + (4 + 4) + (4 + 48) = 64.
    int32_t bytes = 4;
    for (const GpuValueParameter& p : values)
        bytes += 4 + ElementCount(p) * ElementBytes(p);
    return bytes;
}
}

GpuProgramParameters::GpuProgramParameters() = default;

void GpuProgramParameters::AddVectorParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t columnCount,
    int32_t cbIndex, int32_t structIndex, GpuPropertyNameSet* names)
{
    const int32_t id = NameToId(name, names);
    // A struct member goes to the struct's own list, without its array size, and the value blocks
    // written below do not visit that list. The buffer and the struct must already be in the
    // table.
    if (structIndex != -1 && cbIndex >= 0)
    {
        constantBuffers[cbIndex].structParams[structIndex].members.push_back({id, index, type, 1, uint8_t(columnCount)});
        return;
    }
    // The last 0 is the flags: without the matrix bit, the column count alone decides between
    // scalar and vector.
    const GpuValueParameter p = {id, index, arraySize, type, 1, uint8_t(columnCount), 0};
    if (cbIndex == -1)
        valueParams.push_back(p);
    else
        constantBuffers[cbIndex].values.push_back(p);
}

void GpuProgramParameters::AddMatrixParamWithFlags(const char* name, int32_t index, int32_t arraySize, int32_t type,
    int32_t rowCount, int32_t columnCount, int32_t cbIndex, int32_t structIndex, uint32_t flags, GpuPropertyNameSet* names)
{
    // Members are handled before the built-in names are looked up, so a struct member that shares
    // a built-in matrix's name stays an ordinary member.
    if (structIndex != -1 && cbIndex >= 0)
    {
        const int32_t id = NameToId(name, names);
        constantBuffers[cbIndex].structParams[structIndex].members.push_back(
            {id, index, type, uint8_t(rowCount), uint8_t(columnCount)});
        return;
    }
    int builtin = -1;
    if (FindBuiltinTransformMatrix(name, &builtin) && builtin >= 0 && builtin < kGpuBuiltinMatrixCount)
    {
        GpuBuiltinMatrixParameter& record = builtinMatrices[builtin];
        // A built-in matrix can occur in several constant buffers. The newest place goes in the
        // main record and the one before it moves to the first free extra: added at index 0 and
        // then at 64, the record says 64 and the extra 0.
        if (record.index != -1)
        {
            for (Extra& extra : builtinMatrixExtras[builtin])
            {
                if (extra.index == -1)
                {
                    extra = {record.index, record.cbNameId, record.cbSize};
                    break;
                }
            }
        }
        record.index = index;
        record.rowCount = int16_t(rowCount);
        record.columnCount = int16_t(columnCount);
        if (cbIndex >= 0)
        {
            record.cbNameId = constantBuffers[cbIndex].nameId;
            record.cbSize = constantBuffers[cbIndex].size;
        }
        record.columnVectors = (flags & 2) != 0;
        // These two are kept only as built-in matrices and never reach the value lists or the name
        // set. The other built-ins go on and are also added as ordinary values, so a property can
        // supply them too.
        if (builtin == kGpuBuiltinObjectToWorld || builtin == kGpuBuiltinWorldToObject)
            return;
    }
    const int32_t id = NameToId(name, names);
    // Bit 0 of the flags has to be set for a matrix, since SortAndCount and ElementBytes go by it
    // and not by the row count.
    const GpuValueParameter p = {id, index, arraySize, type, uint8_t(rowCount), uint8_t(columnCount), uint8_t(flags & 0xFF)};
    if (cbIndex == -1)
        valueParams.push_back(p);
    else
        constantBuffers[cbIndex].values.push_back(p);
}

void GpuProgramParameters::AddTextureParam(const char* name, int32_t index, int32_t samplerIndex, bool multiSampled,
    int32_t dimension, GpuPropertyNameSet* names)
{
    textureParams.push_back({NameToId(name, names), index, samplerIndex, multiSampled ? 1 : 0, dimension});
}

void GpuProgramParameters::AddBufferParam(const char* name, int32_t index, GpuPropertyNameSet* names, int32_t counterBinding,
    int32_t counterOffset)
{
    // The stream names a buffer by its position in this list, and FinishAdding does not sort it,
    // so the order of the calls is the numbering.
    bufferParams.push_back({NameToId(name, names), index, counterBinding, counterOffset});
}

void GpuProgramParameters::AddUAVParam(const char* name, int32_t index, int32_t originalIndex, GpuPropertyNameSet* names)
{
    uavParams.push_back({NameToId(name, names), index, originalIndex});
}

// Has to run after the last Add call and before values are prepared. The sort changes positions,
// and the counts tell the prepare code which section, and so which element size, a position
// belongs to.
void GpuProgramParameters::FinishAdding()
{
    SortAndCount(valueParams, floatCount, vectorCount, matrixCount);
    int32_t estimate = ValueBlockBytes(valueParams);
    for (GpuConstantBuffer& buffer : constantBuffers)
    {
        SortAndCount(buffer.values, buffer.floatCount, buffer.vectorCount, buffer.matrixCount);
        // A buffer of non-zero kind is counted as a bare terminator, which is what
        // PrepareValuesWithFallback writes for it.
        estimate += buffer.kind != 0 ? 4 : ValueBlockBytes(buffer.values);
    }
    // The 12 covers three words: the texture count, the end of the buffer list and the sampler
    // count. With no values, two textures, one buffer and one sampler, the sum is 4 + 32 + 20 + 8
    // + 12 = 76. The result only sizes a reservation; the stream can still grow beyond it.
    estimate += 16 * int32_t(textureParams.size()) + 20 * int32_t(bufferParams.size()) + 8 * int32_t(samplerParams.size()) + 12;
    valueStreamSizeEstimate = estimate;
}

void GpuParameterStreamWriter::Int(int32_t value)
{
    const size_t at = m_Out.size();
    m_Out.resize_uninitialized(at + 4);
    memcpy(m_Out.data() + at, &value, 4);
}

// Writes one record: a 16-bit parameter index, a 16-bit element count, then the elements. Data may
// be null when the count is 0, as EndValues uses it.
void GpuParameterStreamWriter::Value(int16_t parameterIndex, uint16_t count, const void* data, size_t elementBytes)
{
    const size_t at = m_Out.size();
    const size_t bytes = count * elementBytes;
    m_Out.resize_uninitialized(at + 4 + bytes);
    memcpy(m_Out.data() + at, &parameterIndex, 2);
    memcpy(m_Out.data() + at + 2, &count, 2);
    if (bytes != 0)
        memcpy(m_Out.data() + at + 4, data, bytes);
}

void GpuParameterStreamWriter::EndValues()
{
    Value(-1, 0, nullptr, 0);
}

void GpuParameterStreamWriter::Textures(int32_t count, const void* records)
{
    // The count word is written even for 0 records, because ApplyStreamTextures reads it before
    // anything else. PrepareValues uses that to reserve the word.
    Int(count);
    const size_t at = m_Out.size();
    m_Out.resize_uninitialized(at + size_t(count) * sizeof(GfxTextureParam));
    if (count > 0)
        memcpy(m_Out.data() + at, records, size_t(count) * sizeof(GfxTextureParam));
}

// Gives the same outline as a prepared stream without any values, so a reader can walk it the
// usual way. With two constant buffers it writes three terminators: one for the loose values and
// one per buffer.
void GpuParameterStreamWriter::Empty(int constantBufferCount)
{
    EndValues();
    for (int i = 0; i < constantBufferCount; ++i)
        EndValues();
    Textures(0, nullptr);
    EndBuffers();
    Samplers(0);
}

// Expects the position of the count word and returns the first byte after the records, where the
// buffer list starts. The device gets a pointer into the stream itself, so the stream must stay in
// place during the call.
const uint8_t* ApplyStreamTextures(const uint8_t* position, GfxDevice& device, int shaderStage)
{
    int32_t count = 0;
    memcpy(&count, position, 4);
    position += 4;
    if (count != 0)
        device.SetTextures(shaderStage, count, reinterpret_cast<const GfxTextureParam*>(position));
    return position + size_t(count) * sizeof(GfxTextureParam);
}

const uint8_t* ApplyStreamSamplers(const uint8_t* position, GfxDevice& device, int shaderStage)
{
    int32_t count = 0;
    memcpy(&count, position, 4);
    position += 4;
    if (count != 0)
        device.SetSamplers(shaderStage, count, reinterpret_cast<const GfxSamplerBinding*>(position));
    // Samplers are the last section, so this is also the end of the stream.
    return position + size_t(count) * sizeof(GfxSamplerBinding);
}

namespace
{
// One value block from a property record: scalars, vectors, matrices in list order, then the
// terminator. The block's largest size is reserved first and the records are written
// through a local cursor: stores of bytes may alias anything, so writing through the
// array (or reading the properties through their accessors) would reload its size, data and
// their arrays after every copy.
void PrepareValueBlock(const dynamic_array<GpuValueParameter>& params, int32_t floatCount, int32_t vectorCount,
    const GfxPropertyValues& properties, dynamic_array<uint8_t>& out)
{
    const int32_t count = int32_t(params.size());
    // Elements are sized by the parameter's position (its section of the list), as
    // the records below are.
    size_t largest = 4;
    // An upper bound: it assumes every parameter is found with its full element count. A float and
    // a matrix give 4 + (4 + 4) + (4 + 64) = 76.
    for (int32_t i = 0; i < count; ++i)
        largest += 4 + size_t(ElementCount(params[i])) * (i < floatCount ? 4 : i < floatCount + vectorCount ? 16 : 64);
    size_t size = out.size();
    out.resize_uninitialized(size + largest);
    // The pointer holds because the array is not resized again until the block is complete.
    uint8_t* const stream = out.data();
    const int32_t* const names = properties.GetNames();
    const uint8_t* const values = properties.GetValueBytes();
    // Three types need four bounds: a section ends where the next begins, so the first texture
    // closes the matrices.
    const int32_t sectionBounds[4] = {properties.GetSectionBound(kGfxPropertyFloat), properties.GetSectionBound(kGfxPropertyVector),
        properties.GetSectionBound(kGfxPropertyMatrix), properties.GetSectionBound(kGfxPropertyTexture)};
    for (int32_t i = 0; i < count; ++i)
    {
        const GpuValueParameter& param = params[i];
        const int type = i < floatCount ? kGfxPropertyFloat : i < floatCount + vectorCount ? kGfxPropertyVector : kGfxPropertyMatrix;
        const int32_t index = GfxPropertyValues::FindName(names, sectionBounds[type], sectionBounds[type + 1], param.nameId);
        // A property that is missing leaves no record at all. The later records are still right,
        // since each carries its own list position.
        if (index < 0)
            continue;
        const uint32_t descriptor = properties.GetDescriptor(index);
        const uint16_t available = uint16_t(GfxPropertyArraySize(descriptor));
        const uint16_t wanted = uint16_t(param.arraySize > 1 ? param.arraySize : 1);
        // Copies no more than both sides have: a property of 8 elements for a parameter of 4 gives
        // 4, and one of 2 gives 2. The record then states 2 and nothing is padded.
        const uint16_t elements = available < wanted ? available : wanted;
        // {int16 parameter index, uint16 count}, little-endian.
        const uint32_t header = uint32_t(uint16_t(int16_t(i))) | (uint32_t(elements) << 16);
        uint8_t* const record = stream + size;
        memcpy(record, &header, 4);
        const uint8_t* const source = values + GfxPropertyOffset(descriptor);
        const size_t elementBytes = type == kGfxPropertyFloat ? 4 : type == kGfxPropertyVector ? 16 : 64;
        // Single elements, the common case, as copies of a known size.
        if (elements == 1 && elementBytes == 16)
            memcpy(record + 4, source, 16);
        else if (elements == 1 && elementBytes == 4)
            memcpy(record + 4, source, 4);
        else
            memcpy(record + 4, source, elements * elementBytes);
        // Advances by what was written, not by the bound, so the records stay packed.
        size += 4 + elements * elementBytes;
    }
    const uint32_t terminator = 0xFFFFu; // {-1, 0}
    memcpy(stream + size, &terminator, 4);
    // Cuts the array back from the bound to the bytes written; what lies past the cursor was never
    // initialised.
    out.resize_uninitialized(size + 4);
}
} // namespace

void GpuProgramParameters::PrepareValues(const GfxPropertyValues& properties, dynamic_array<uint8_t>& out) const
{
    GpuParameterStreamWriter writer(out);
    PrepareValueBlock(valueParams, floatCount, vectorCount, properties, out);
    for (const GpuConstantBuffer& buffer : constantBuffers)
    {
        // An empty block still has to be written, because blocks are matched to constant buffers
        // by order alone.
        if (buffer.kind == 2)
            writer.EndValues();
        else
            PrepareValueBlock(buffer.values, buffer.floatCount, buffer.vectorCount, properties, out);
    }

    // The count word is written first and filled in once the records are known.
    const size_t countAt = out.size();
    writer.Textures(0, nullptr);
    int32_t textureCount = 0;
    for (const GpuTextureParameter& param : textureParams)
    {
        const int32_t index = properties.FindProperty(param.nameId, kGfxPropertyTexture);
        if (index < 0)
            continue;
        const GfxTextureBindingRecord entry = properties.GetTextureEntry(index);
        // A texture without an id, or of another dimension than the sampler declares, gets no
        // record here, so the count can be lower than the number of texture parameters. kTexDimAny
        // accepts every dimension.
        if (entry.textureID == 0 || (param.dimension != kTexDimAny && param.dimension != entry.textureDimension))
            continue;
        GfxTextureParam record = {};
        ResolveGfxTextureBinding(entry, param.index, param.samplerIndex, param.multiSampled != 0, record);
        const size_t at = out.size();
        out.resize_uninitialized(at + sizeof(record));
        memcpy(out.data() + at, &record, sizeof(record));
        ++textureCount;
    }
    // The word already holds 0, so it needs filling in only when records follow. It is reached by
    // offset because the array may have moved while it grew.
    if (textureCount != 0)
        memcpy(out.data() + countAt, &textureCount, 4);

    for (size_t i = 0; i < bufferParams.size(); ++i)
    {
        const int32_t index = properties.FindProperty(bufferParams[i].nameId, kGfxPropertyBuffer);
        if (index < 0)
            continue;
        int32_t value;
        // The value of a buffer property is one word, copied bytewise because value bytes need not
        // be aligned.
        memcpy(&value, properties.GetValue(index), 4);
        writer.Buffer(int32_t(i), value);
    }
    writer.EndBuffers();
    // This form writes no samplers of its own; PrepareValuesWithFallback is the one that adds the
    // table's.
    writer.Samplers(0);
}

namespace
{
void AppendBytes(dynamic_array<uint8_t>& out, const void* data, size_t size)
{
    const size_t at = out.size();
    out.resize_uninitialized(at + size);
    if (size != 0)
        memcpy(out.data() + at, data, size);
}

void AppendInt(dynamic_array<uint8_t>& out, int32_t value)
{
    AppendBytes(out, &value, 4);
}

void AddPatch(ParameterPatchTable* table, int kind, uint64_t offset, int32_t nameId, int32_t sourceOffset, int32_t textureIndex,
    int32_t samplerIndex, int32_t available, int32_t count, uint64_t total)
{
    dynamic_array<ParameterPatch>& list = table->patches[kind];
    // Grows from 1 by doubling, so a list passes through capacities 1, 2, 4 and 8.
    if (list.size() == list.capacity())
        list.reserve(list.empty() ? 1 : list.capacity() * 2);
    // The sampler index and both counts are narrowed to 16 bits and must fit.
    list.push_back(ParameterPatch{offset, nameId, sourceOffset, textureIndex, int16_t(samplerIndex), int16_t(available), int16_t(count)});
    // The total grows by elements for values and by 1 for a texture or buffer, so it can be larger
    // than the number of patches.
    table->totals[kind] += total;
}

// One value block with fallback: every parameter gets a record of its element count.
void PrepareValueBlockWithFallback(const dynamic_array<GpuValueParameter>& params, int32_t floatCount, int32_t vectorCount,
    const GfxPropertyValues* sheet, const GfxPropertyValues* globalSheet, dynamic_array<uint8_t>& out, uint64_t baseOffset,
    ParameterPatchTable* table)
{
    const GfxPropertyResolver& resolver = GetGfxPropertyResolver();
    const int32_t count = int32_t(params.size());
    for (int32_t i = 0; i < count; ++i)
    {
        const GpuValueParameter& param = params[i];
        const int kind = i < floatCount ? ParameterPatchTable::kScalar
            : i < floatCount + vectorCount ? ParameterPatchTable::kVector
                                           : ParameterPatchTable::kMatrix;
        GfxPropertyLookup found;
        size_t elementBytes;
        if (kind == ParameterPatchTable::kScalar)
        {
            resolver.findValue(found, sheet, globalSheet, param.nameId, kGfxPropertyFloat);
            elementBytes = 4;
        }
        else if (kind == ParameterPatchTable::kVector)
        {
            resolver.findValue(found, sheet, globalSheet, param.nameId, kGfxPropertyVector);
            elementBytes = 16;
        }
        else
        {
            resolver.findValue(found, sheet, globalSheet, param.nameId, kGfxPropertyMatrix);
            elementBytes = 64;
        }
        // The record states the parameter's own element count, whatever was found, so the layout
        // of a block depends only on the table and not on the values.
        const uint16_t elements = uint16_t(param.arraySize > 1 ? param.arraySize : 1);
        const uint16_t available = uint16_t(found.arraySize);
        const uint16_t copied = available < elements ? available : elements;
        const int16_t index = int16_t(i);
        AppendBytes(out, &index, 2);
        AppendBytes(out, &elements, 2);
        const size_t dataAt = out.size();
        out.resize_uninitialized(dataAt + elements * elementBytes);
        memcpy(out.data() + dataAt, found.value, copied * elementBytes);
        // Zeroes the elements the property does not supply; the resize left them uninitialised. A
        // float array of 4 with 2 values found gets 8 bytes copied and 8 cleared.
        if (copied < elements)
            memset(out.data() + dataAt + copied * elementBytes, 0, (elements - copied) * elementBytes);
        // Notes only values that came from the global properties, from the built-ins or from
        // nowhere. The offset is that of the first element, after the 4-byte header: with a base
        // of 100 and a record at 16, the patch says 120.
        if (table != nullptr &&
            (found.source == kGfxPropertySourceGlobal || found.source == kGfxPropertySourceBuiltin ||
                found.source == kGfxPropertySourceNotFound))
            AddPatch(table, kind, baseOffset + dataAt, param.nameId, found.offset, 0, 0, available, elements, elements);
    }
    const int16_t end = -1;
    const uint16_t zero = 0;
    AppendBytes(out, &end, 2);
    AppendBytes(out, &zero, 2);
}
} // namespace

void GpuProgramParameters::PrepareValuesWithFallback(const GfxPropertyValues* sheet, const GfxPropertyValues* globalSheet,
    dynamic_array<uint8_t>& out, uint64_t baseOffset, ParameterPatchTable* patchTable, bool* usesDefaultTexture) const
{
    // The stream is appended to whatever out already holds, as PrepareGpuProgramStageValues does
    // stage after stage, so the estimate is added to the present size.
    out.reserve(out.size() + size_t(valueStreamSizeEstimate));
    PrepareValueBlockWithFallback(valueParams, floatCount, vectorCount, sheet, globalSheet, out, baseOffset, patchTable);
    for (const GpuConstantBuffer& buffer : constantBuffers)
    {
        // Only kind 0 gets values here; any other kind gets a terminator, which keeps the blocks
        // in step with the constant buffers.
        if (buffer.kind == 0)
            PrepareValueBlockWithFallback(buffer.values, buffer.floatCount, buffer.vectorCount, sheet, globalSheet, out, baseOffset, patchTable);
        else
        {
            const int16_t end = -1;
            const uint16_t zero = 0;
            AppendBytes(out, &end, 2);
            AppendBytes(out, &zero, 2);
        }
    }

    const size_t countAt = out.size();
    AppendInt(out, 0);
    bool defaultTexture = false;
    for (const GpuTextureParameter& param : textureParams)
    {
        GfxPropertyLookup found;
        GetGfxPropertyResolver().findTexture(found, sheet, globalSheet, param.nameId, param.dimension, param.multiSampled != 0);
        const size_t recordAt = out.size();
        if (patchTable != nullptr)
        {
            // A texture patch points at the start of the record, which has no header. For a
            // built-in the id is made from its offset and the built-in mask; for a global it is
            // the name's own id. A texture that was not found gets no patch and only raises the
            // flag.
            if (found.source == kGfxPropertySourceGlobal || found.source == kGfxPropertySourceBuiltin)
            {
                const int32_t id = found.source == kGfxPropertySourceBuiltin ? int32_t(uint32_t(found.offset) | kShaderPropBuiltinMask) : param.nameId;
                AddPatch(patchTable, ParameterPatchTable::kTexture, baseOffset + recordAt, id, found.offset, param.index, param.samplerIndex, 1, 1, 1);
            }
            else if (found.source == kGfxPropertySourceNotFound)
                defaultTexture = true;
        }
        GfxTextureParam record = {};
        // Also runs for a texture that was not found, so every texture parameter gets a record.
        ResolveGfxTextureBinding(found.texture, param.index, param.samplerIndex, param.multiSampled != 0, record);
        AppendBytes(out, &record, sizeof(record));
    }
    // With one record per parameter the count is simply the list's size, unlike in PrepareValues,
    // which has to count.
    const int32_t textureCount = int32_t(textureParams.size());
    if (textureCount != 0)
        memcpy(out.data() + countAt, &textureCount, 4);
    // The flag is worked out only along with a patch table; without one it is false whatever was
    // found.
    if (usesDefaultTexture != nullptr)
        *usesDefaultTexture = defaultTexture;

    for (size_t i = 0; i < bufferParams.size(); ++i)
    {
        GfxPropertyLookup found;
        GetGfxPropertyResolver().findValue(found, sheet, globalSheet, bufferParams[i].nameId, kGfxPropertyBuffer);
        int32_t value = 0;
        // Reads the word without testing the source, so the resolver has to supply four readable
        // bytes even for a name it did not find.
        memcpy(&value, found.value, 4);
        AppendInt(out, int32_t(i));
        // The index word is already written at this point, so the patch offset is that of the
        // value word after it.
        if (patchTable != nullptr &&
            (found.source == kGfxPropertySourceGlobal || found.source == kGfxPropertySourceBuiltin ||
                found.source == kGfxPropertySourceNotFound))
            AddPatch(patchTable, ParameterPatchTable::kBuffer, baseOffset + out.size(), bufferParams[i].nameId, found.offset, 0, 0, 1, 1, 1);
        AppendInt(out, value);
    }
    // Closes the buffer list: list positions start at 0, so -1 can't be taken for one.
    AppendInt(out, -1);
    AppendInt(out, int32_t(samplerParams.size()));
    // Samplers come from the table alone, with no property lookup and no patch. Each takes 8
    // bytes: the bind point and one word of sampler state.
    for (const GpuSamplerParameter& sampler : samplerParams)
    {
        AppendInt(out, sampler.bindPoint);
        AppendBytes(out, &sampler.sampler, 4);
    }
}
