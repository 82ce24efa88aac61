/*
 * Keeps shader properties grouped by type: names and descriptors are parallel arrays cut into
 * sections by m_SectionBounds, while the values lie in one byte array that each descriptor points
 * into. Setters find or add a name, then write at its offset; floats and vectors marked as gamma
 * are held in linear form while the linear color space is active and turned back when read by
 * index. The hashes do not follow edits made by the setters here, so ComputeHash has to run after
 * a change before they are compared. A sheet may also view a flattened buffer it does not own,
 * which must outlive that view.
 */
#include "Runtime/shaders/ShaderPropertySheet.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

// The hash runs three XXH32 passes in a row (names, descriptors, values, each
// seeded by the one before): compiled in line, each pass skips the library call and
// its size dispatch.
#define XXH_INLINE_ALL
#include <xxhash.h>
#undef XXH_INLINE_ALL

#include <cstring>

namespace
{
constexpr uint32_t kSheetHashSeed = 0x8F37154Bu;

bool IsLinearColorSpace()
{
    return GetActiveColorSpace() == kLinearColorSpace;
}

void LogSheetWarning(const EngineString& message)
{
    LogMessage(message.c_str(), 0, "", 0, 0x200, 0);
}

// Value bytes are a plain uint8_t array, so the float is copied out instead of read through a cast
// pointer, which would break aliasing rules and could be misaligned.
float LoadFloat(const uint8_t* bytes)
{
    float value;
    memcpy(&value, bytes, sizeof(value));
    return value;
}
} // namespace

// Bytes of one array element, so an array of 3 vectors takes 48. An unknown type gives 0 rather
// than an error.
size_t ShaderPropertyElementSize(int32_t type)
{
    switch (type)
    {
        case kShaderPropFloat: return 4;
        case kShaderPropVector: return 16;
        case kShaderPropMatrix: return 64;
        case kShaderPropTexture: return sizeof(ShaderTextureEntry);
        case kShaderPropBuffer: return 4;
        default: return 0;
    }
}

ShaderPropertySheet::ShaderPropertySheet(MemoryLabel label)
    : m_MemoryLabel(label), m_Names(label), m_Descriptors(label), m_Values(label)
{
}

// Copies the contents and both hashes, but not the source's reference count or memory label: the
// new sheet allocates under the label given here.
ShaderPropertySheet::ShaderPropertySheet(MemoryLabel label, const ShaderPropertySheet& source)
    : m_MemoryLabel(label), m_Names(label), m_Descriptors(label), m_Values(label)
{
    memcpy(m_SectionBounds, source.m_SectionBounds, sizeof(m_SectionBounds));
    m_Names.assign(source.m_Names.begin(), source.m_Names.end());
    m_Descriptors.assign(source.m_Descriptors.begin(), source.m_Descriptors.end());
    m_Values.assign(source.m_Values.begin(), source.m_Values.end());
    m_Hash = source.m_Hash;
    m_LayoutHash = source.m_LayoutHash;
}

ShaderPropertySheet::~ShaderPropertySheet() = default;

// fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
// acquire-release order makes writes by threads that released earlier visible to the one that
// deletes.
void ShaderPropertySheet::Release()
{
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QuarnDelete(this, m_MemoryLabel);
}

namespace
{
// Plain bytes copied in one block: grown to exactly the size when too small, never
// shrunk.
template<typename T>
void CopyArray(dynamic_array<T>& target, const dynamic_array<T>& source)
{
    target.resize_uninitialized(source.size(), true);
    if (!source.empty())
        memcpy(target.data(), source.data(), source.size() * sizeof(T));
}
} // namespace

// Replaces the whole contents but leaves this sheet's reference count and label alone. The hashes
// are taken over as they stand, so they are only as current as the source's.
void ShaderPropertySheet::CopyFrom(const ShaderPropertySheet& source)
{
    if (&source == this)
        return;
    // Never write into memory a flattened view borrowed.
    if (!m_Names.owns_data() || !m_Descriptors.owns_data() || !m_Values.owns_data())
        Clear(false);
    memcpy(m_SectionBounds, source.m_SectionBounds, sizeof(m_SectionBounds));
    CopyArray(m_Names, source.m_Names);
    CopyArray(m_Descriptors, source.m_Descriptors);
    CopyArray(m_Values, source.m_Values);
    m_Hash = source.m_Hash;
    m_LayoutHash = source.m_LayoutHash;
}

// Empties the sheet and zeroes its hashes, the same state ComputeHash gives an empty sheet. Memory
// is kept only on request and only if all three arrays own theirs; one borrowed array is enough to
// replace them all.
void ShaderPropertySheet::Clear(bool keepMemory)
{
    memset(m_SectionBounds, 0, sizeof(m_SectionBounds));
    m_Hash = 0;
    m_LayoutHash = 0;
    if (keepMemory && m_Names.owns_data() && m_Descriptors.owns_data() && m_Values.owns_data())
    {
        m_Names.resize_uninitialized(0);
        m_Descriptors.resize_uninitialized(0);
        m_Values.resize_uninitialized(0);
        return;
    }
    // An attached sheet is detached: it keeps nothing of the memory it viewed.
    m_Names = dynamic_array<int32_t>(m_MemoryLabel);
    m_Descriptors = dynamic_array<uint32_t>(m_MemoryLabel);
    m_Values = dynamic_array<uint8_t>(m_MemoryLabel);
}

// The capacity of a borrowed array does not count as room to write, so such an array goes through
// reserve even when the count would fit.
void ShaderPropertySheet::ReserveProperties(size_t count)
{
    if (count > m_Names.capacity() || !m_Names.owns_data())
        m_Names.reserve(count);
    if (count > m_Descriptors.capacity() || !m_Descriptors.owns_data())
        m_Descriptors.reserve(count);
}

void ShaderPropertySheet::ReserveValueBytes(size_t byteCount)
{
    if (byteCount > m_Values.capacity() || !m_Values.owns_data())
        m_Values.reserve(byteCount);
}

// Adds raw bytes at the end of the values and returns their offset, or -1 with nothing changed
// when the total would pass the limit. No name or descriptor is created, so the caller has to keep
// the offset to find the bytes again.
int32_t ShaderPropertySheet::AppendValueBytes(const void* data, size_t byteCount)
{
    const size_t offset = m_Values.size();
    if (offset + byteCount > kShaderPropMaxValueBytes)
        return -1;
    m_Values.resize_uninitialized(offset + byteCount);
    memcpy(m_Values.data() + offset, data, byteCount);
    return int32_t(offset);
}

// Matches the name in any type's section; the last bound is the total property count.
bool ShaderPropertySheet::HasProperty(int32_t name) const
{
    for (int32_t i = 0; i < m_SectionBounds[kShaderPropTypeCount]; ++i)
        if (m_Names[i] == name)
            return true;
    return false;
}

// Inserts the property at the end of its type's section and returns its index, or -1 when the
// values do not fit. Properties in later sections move up by one, so indices taken earlier may be
// stale. The value bytes are left uninitialized and the caller must fill them.
int32_t ShaderPropertySheet::AddNewProperty(int32_t name, ShaderPropertyType type, int32_t arraySize)
{
    if (uint32_t(type) >= uint32_t(kShaderPropTypeCount))
        return m_SectionBounds[kShaderPropTypeCount];
    const size_t offset = m_Values.size();
    const size_t byteCount = size_t(arraySize) * ShaderPropertyElementSize(type);
    // The descriptor holds 20 bits of offset: values that would end past them could
    // not be addressed by the next property, so the property is refused.
    if (offset + byteCount > kShaderPropMaxValueBytes + 1)
    {
        LogMessage(FormatString("Property (%s) does not fit its property sheet: %zu value bytes are in use of %u.",
                       FastPropertyName::GetNameOf(name), offset, kShaderPropMaxValueBytes + 1)
                       .c_str(),
            0, "", 0, 1, 0);
        return -1;
    }
    // The end of the type's section is the insertion point, and this bound and all after it grow
    // by one. With bounds {0, 2, 3, 3, 3, 3}, adding type 0 returns index 2 and leaves {0, 3, 4,
    // 4, 4, 4}.
    const int32_t index = m_SectionBounds[type + 1];
    for (int t = type + 1; t <= kShaderPropTypeCount; ++t)
        ++m_SectionBounds[t];
    // Values go at the end of the byte array whatever the type, so offsets in existing descriptors
    // stay valid although the descriptors themselves move. The gamma bit starts clear; the setters
    // add it afterwards.
    const uint32_t descriptor = uint32_t(offset) | (uint32_t(arraySize) << kShaderPropArraySizeShift);
    m_Names.insert(m_Names.begin() + index, 1, name);
    m_Descriptors.insert(m_Descriptors.begin() + index, 1, descriptor);
    if (offset + byteCount > m_Values.capacity() || !m_Values.owns_data())
        m_Values.reserve(offset + byteCount);
    m_Values.resize_uninitialized(offset + byteCount);
    return index;
}

// Reads the gamma bit from the descriptor, not from the call's flags, so callers set the bit
// first. Once set it stays, and later writes without the flag are converted too.
void ShaderPropertySheet::StoreFloatConverted(int32_t index, float value)
{
    if ((m_Descriptors[index] & kShaderPropGammaBit) != 0 && IsLinearColorSpace())
        value = GammaToLinearSpace(value);
    memcpy(ValueAt(index), &value, sizeof(value));
}

void ShaderPropertySheet::StoreVectorConverted(int32_t index, const float value[4])
{
    float stored[4] = {value[0], value[1], value[2], value[3]};
    if ((m_Descriptors[index] & kShaderPropGammaBit) != 0 && IsLinearColorSpace())
    {
        // Only the first three components are colors; the fourth is stored as given.
        for (int c = 0; c < 3; ++c)
            stored[c] = GammaToLinearSpace(stored[c]);
    }
    memcpy(ValueAt(index), stored, sizeof(stored));
}

void ShaderPropertySheet::SetFloatSlow(int32_t name, float value, uint32_t flags)
{
    const int32_t index = FindOrAddProperty(name, kShaderPropFloat, 1, flags);
    if (index < 0)
        return;
    if ((flags & kShaderPropFlagGammaColor) != 0)
        m_Descriptors[index] |= kShaderPropGammaBit;
    StoreFloatConverted(index, value);
}

void ShaderPropertySheet::SetVector(int32_t name, const float value[4], uint32_t flags)
{
    const int32_t index = FindOrAddProperty(name, kShaderPropVector, 1, flags);
    if (index < 0)
        return;
    if ((flags & kShaderPropFlagGammaColor) != 0)
        m_Descriptors[index] |= kShaderPropGammaBit;
    StoreVectorConverted(index, value);
}

// Changes one component and keeps the other three, taken from the stored vector or, if there is
// none, from defaultValue.
void ShaderPropertySheet::SetVectorComponent(int32_t name, int32_t component, const float defaultValue[4], float value, uint32_t flags)
{
    const bool linear = IsLinearColorSpace();
    float working[4];
    // The old value is copied out before AddNewProperty can run, since growing the value array may
    // move its bytes. It is already in stored form and must not be converted again, unlike the
    // default below.
    const int32_t found = FindProperty(name, kShaderPropVector);
    if (found >= 0)
        memcpy(working, ValueAt(found), sizeof(working));
    else
    {
        memcpy(working, defaultValue, sizeof(working));
        if ((flags & kShaderPropFlagGammaColor) != 0 && linear)
            for (int c = 0; c < 3; ++c)
                working[c] = GammaToLinearSpace(working[c]);
    }
    // With the append flag a new property is added even if the name was found, and it starts from
    // the found vector's components.
    const int32_t index = (flags & kShaderPropFlagAppend) != 0 || found < 0 ? AddNewProperty(name, kShaderPropVector, 1) : found;
    if (index < 0)
        return;
    if ((flags & kShaderPropFlagGammaColor) != 0)
        m_Descriptors[index] |= kShaderPropGammaBit;
    if ((m_Descriptors[index] & kShaderPropGammaBit) != 0 && component != 3 && linear)
        value = GammaToLinearSpace(value);
    // The mask keeps the write inside the four floats.
    working[component & 3] = value;
    memcpy(ValueAt(index), working, sizeof(working));
}

// Only the append flag is passed on, as matrices have no gamma form; the 16 floats are stored
// unchanged.
void ShaderPropertySheet::SetMatrix(int32_t name, const float value[16], uint32_t flags)
{
    const int32_t index = FindOrAddProperty(name, kShaderPropMatrix, 1, flags & kShaderPropFlagAppend);
    if (index >= 0)
        memcpy(ValueAt(index), value, 64);
}

void ShaderPropertySheet::SetBuffer(int32_t name, uint32_t bufferID, uint32_t flags)
{
    const int32_t index = FindOrAddProperty(name, kShaderPropBuffer, 1, flags & kShaderPropFlagAppend);
    if (index >= 0)
        memcpy(ValueAt(index), &bufferID, sizeof(bufferID));
}

// Writes count elements from source, or zeros when it is null, and returns the index; -1 when
// count is not positive or the property does not fit. An existing array never changes its size
// here.
int32_t ShaderPropertySheet::SetArrayProperty(int32_t name, ShaderPropertyType type, const void* source, int32_t count)
{
    if (count <= 0)
        return -1;
    if (count > kShaderPropMaxArraySize)
    {
        LogSheetWarning(FormatString("Property (%s) exceeds maximum allowed array size (%d). Cap to (%d).",
            FastPropertyName::GetNameOf(name), count, kShaderPropMaxArraySize));
        count = kShaderPropMaxArraySize;
    }
    int32_t index = FindProperty(name, type);
    if (index < 0)
    {
        index = AddNewProperty(name, type, count);
        if (index < 0)
            return -1;
    }
    else
    {
        // The slot was sized when the property was added and other values may follow it, so a
        // larger count is cut. For a stored size of 8, a count of 12 writes 8 elements; a count of
        // 3 writes the first three and leaves the other five as they were.
        const int32_t previous = ShaderPropArraySize(m_Descriptors[index]);
        if (count > previous)
        {
            LogSheetWarning(FormatString("Property (%s) exceeds previous array size (%d vs %d). Cap to previous size.",
                FastPropertyName::GetNameOf(name), count, previous));
            count = previous;
        }
    }
    const size_t byteCount = size_t(count) * ShaderPropertyElementSize(type);
    if (source != nullptr)
        memcpy(ValueAt(index), source, byteCount);
    else
        memset(ValueAt(index), 0, byteCount);
    return index;
}

// Only makes room: a property already present under this name and type keeps its size and values.
void ShaderPropertySheet::AddArrayProperty(int32_t name, ShaderPropertyType type, int32_t count)
{
    if (count <= 0 || FindProperty(name, type) >= 0)
        return;
    if (count > kShaderPropMaxArraySize)
    {
        LogSheetWarning(FormatString("Property (%s) exceeds maximum allowed array size (%d). Cap to (%d).",
            FastPropertyName::GetNameOf(name), count, kShaderPropMaxArraySize));
        count = kShaderPropMaxArraySize;
    }
    const int32_t index = AddNewProperty(name, type, count);
    // Zero-filled, so that no reader ever sees bytes nobody wrote.
    if (index >= 0)
        memset(ValueAt(index), 0, size_t(count) * ShaderPropertyElementSize(type));
}

void ShaderPropertySheet::CopyVectorFrom(const ShaderPropertySheet& source, int32_t sourceIndex)
{
    const int32_t name = source.m_Names[sourceIndex];
    const uint32_t sourceDescriptor = source.m_Descriptors[sourceIndex];
    float value[4];
    memcpy(value, source.GetValue(sourceIndex), sizeof(value));
    int32_t index = FindProperty(name, kShaderPropVector);
    if (index < 0)
        index = AddNewProperty(name, kShaderPropVector, 1);
    if (index < 0)
        return;
    if ((m_Descriptors[index] & kShaderPropGammaBit) != 0 && IsLinearColorSpace())
        for (int c = 0; c < 3; ++c)
            value[c] = GammaToLinearSpace(value[c]);
    memcpy(ValueAt(index), value, sizeof(value));
    // Only these two flag bits cross over, added to those already set. The source's offset and
    // array size describe its own value bytes and would point this descriptor at the wrong place.
    m_Descriptors[index] |= sourceDescriptor & (kShaderPropGammaBit | kShaderPropCompanionBit);
}

// Undoes the conversion made on storing, so a caller gets back the gamma value it set. This holds
// while the active color space is the one the value was stored under.
float ShaderPropertySheet::GetFloatAtIndex(int32_t index) const
{
    const float value = LoadFloat(GetValue(index));
    if ((m_Descriptors[index] & kShaderPropGammaBit) != 0 && IsLinearColorSpace())
        return LinearToGammaSpace(value);
    return value;
}

void ShaderPropertySheet::GetColorAtIndex(int32_t index, float out[4]) const
{
    memcpy(out, GetValue(index), 16);
    if ((m_Descriptors[index] & kShaderPropGammaBit) != 0 && IsLinearColorSpace())
        for (int c = 0; c < 3; ++c)
            out[c] = LinearToGammaSpace(out[c]);
}

// Writes into this sheet the blend of a's floats and vectors with b's, a at t = 0 and b at t = 1.
// Properties found only in b are not visited, and other types are not touched.
void ShaderPropertySheet::LerpProperties(const ShaderPropertySheet& a, const ShaderPropertySheet& b, float t)
{
    const bool linear = IsLinearColorSpace();
    for (int32_t i = a.m_SectionBounds[kShaderPropFloat]; i < a.m_SectionBounds[kShaderPropFloat + 1]; ++i)
    {
        const int32_t name = a.m_Names[i];
        const float va = LoadFloat(a.GetValue(i));
        const int32_t inB = b.FindProperty(name, kShaderPropFloat);
        // A property missing from b counts as zero: with va = 2 and t = 0.25 the result is 1.5,
        // and with vb = 6 it would be 3.
        const float vb = inB >= 0 ? LoadFloat(b.GetValue(inB)) : 0.0f;
        float v = vb * t + (1.0f - t) * va;
        if ((a.m_Descriptors[i] & kShaderPropGammaBit) != 0)
        {
            if (linear)
                v = LinearToGammaSpace(v);
            SetFloat(name, v, kShaderPropFlagGammaColor);
        }
        else
            SetFloat(name, v, 0);
    }
    for (int32_t i = a.m_SectionBounds[kShaderPropVector]; i < a.m_SectionBounds[kShaderPropVector + 1]; ++i)
    {
        const int32_t name = a.m_Names[i];
        float va[4];
        float vb[4] = {0, 0, 0, 0};
        memcpy(va, a.GetValue(i), sizeof(va));
        const int32_t inB = b.FindProperty(name, kShaderPropVector);
        if (inB >= 0)
            memcpy(vb, b.GetValue(inB), sizeof(vb));
        float v[4];
        for (int c = 0; c < 4; ++c)
            v[c] = va[c] * (1.0f - t) + vb[c] * t;
        // The blend is done on stored values, linear ones in linear space. SetVector with the
        // gamma flag converts to linear again, so the result is first brought back to gamma;
        // otherwise it would be converted twice.
        if ((a.m_Descriptors[i] & kShaderPropGammaBit) != 0)
        {
            if (linear)
                for (int c = 0; c < 3; ++c)
                    v[c] = LinearToGammaSpace(v[c]);
            SetVector(name, v, kShaderPropFlagGammaColor);
        }
        else
            SetVector(name, v, 0);
    }
}

// The layout hash covers names and descriptors only, so sheets that differ just in values share it
// while m_Hash tells them apart. Descriptors include offsets, so the order in which properties
// were added counts too.
void ShaderPropertySheet::ComputeHash()
{
    if (m_Names.empty())
    {
        m_Hash = 0;
        m_LayoutHash = 0;
        return;
    }
    const uint32_t nameHash = XXH32(m_Names.data(), 4 * m_Names.size(), kSheetHashSeed);
    m_LayoutHash = XXH32(m_Descriptors.data(), 4 * m_Descriptors.size(), nameHash);
    m_Hash = XXH32(m_Values.data(), m_Values.size(), m_LayoutHash);
}

// Views a buffer laid out as 24 bytes of section bounds, the names, the descriptors, the value
// bytes, then the two hashes. With 2 properties and 20 value bytes it is 68 bytes long: names at
// 24, descriptors at 32, values at 40, hashes at 60 and 64.
void ShaderPropertySheet::AttachFlattened(const void* source, size_t byteCount)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    // A size that cannot hold the bounds, hashes and stated properties leaves an empty
    // sheet.
    if (byteCount < 32)
    {
        Clear(false);
        return;
    }
    int32_t bounds[kShaderPropTypeCount + 1];
    memcpy(bounds, in, sizeof(bounds));
    // A negative count turns into a huge unsigned one and fails the check below. Dividing the
    // available bytes, rather than multiplying the count, keeps the test free of overflow: 68
    // bytes allow at most 4 properties.
    const size_t count = size_t(uint32_t(bounds[kShaderPropTypeCount]));
    if (count > (byteCount - 32) / 8)
    {
        Clear(false);
        return;
    }
    const size_t valueBytes = byteCount - 32 - 8 * count;
    // The arrays only ever read through these pointers until the sheet grows, and
    // growth copies into owned memory first.
    uint8_t* base = const_cast<uint8_t*>(in);
    // Has to come before the new state is set, because it zeroes the bounds and hashes and drops
    // the old arrays.
    Clear(false);
    memcpy(m_SectionBounds, bounds, sizeof(bounds));
    m_Names.assign_external(reinterpret_cast<int32_t*>(base + 24), count, count);
    m_Descriptors.assign_external(reinterpret_cast<uint32_t*>(base + 24 + 4 * count), count, count);
    m_Values.assign_external(base + 24 + 8 * count, valueBytes, valueBytes);
    // The value bytes can have any length, so the hashes after them may be unaligned and are
    // copied bytewise. They are taken from the buffer, not recomputed.
    memcpy(&m_Hash, in + byteCount - 8, 4);
    memcpy(&m_LayoutHash, in + byteCount - 4, 4);
}
