#pragma once

#include "Runtime/GfxDevice/GfxPropertyValues.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

class ShaderBindableTexture;

enum ShaderPropertyType : int32_t
{
    kShaderPropFloat = 0,
    kShaderPropVector = 1,
    kShaderPropMatrix = 2,
    kShaderPropTexture = 3,
    kShaderPropBuffer = 4,
    kShaderPropTypeCount = 5,
};
// The sections are the device record's (GetDeviceValues hands them over as they are).
static_assert(int32_t(kShaderPropFloat) == kGfxPropertyFloat && int32_t(kShaderPropVector) == kGfxPropertyVector &&
        int32_t(kShaderPropMatrix) == kGfxPropertyMatrix && int32_t(kShaderPropTexture) == kGfxPropertyTexture &&
        int32_t(kShaderPropBuffer) == kGfxPropertyBuffer && int32_t(kShaderPropTypeCount) == kGfxPropertyTypeCount,
    "sheet sections are the device record's");

// Setter flags.
enum : uint32_t
{
    // The value is a colour given in gamma space (floats and vectors).
    kShaderPropFlagGammaColor = 1u << 0,
    // The caller knows the name is not in its section yet: no search.
    kShaderPropFlagAppend = 1u << 1,
};

// Descriptor bits: offset of the first element in the value bytes, array size, and
// two markers.
constexpr uint32_t kShaderPropOffsetMask = 0xFFFFFu;
constexpr uint32_t kShaderPropMaxValueBytes = 0xFFFFFu;
constexpr int kShaderPropArraySizeShift = 20;
constexpr uint32_t kShaderPropArraySizeMask = 0x3FFu;
constexpr int32_t kShaderPropMaxArraySize = 1023;
constexpr uint32_t kShaderPropGammaBit = 1u << 30;
constexpr uint32_t kShaderPropCompanionBit = 1u << 31;
static_assert(kShaderPropOffsetMask == kGfxPropertyOffsetMask && kShaderPropArraySizeShift == kGfxPropertyArraySizeShift &&
        kShaderPropArraySizeMask == kGfxPropertyArraySizeMask,
    "sheet descriptors are the device record's");

inline uint32_t ShaderPropOffset(uint32_t descriptor)
{
    return descriptor & kShaderPropOffsetMask;
}
inline int32_t ShaderPropArraySize(uint32_t descriptor)
{
    return int32_t((descriptor >> kShaderPropArraySizeShift) & kShaderPropArraySizeMask);
}

// Bytes of one element of a property type; 0 for an unknown type.
size_t ShaderPropertyElementSize(int32_t type);

// The value of a texture property: the device's texture-binding record, 36 bytes in
// the sheet's value bytes. The companion indices count from the start of the vector
// section; -1 is not resolved yet.
using ShaderTextureEntry = GfxTextureBindingRecord;

// A texture property's name and its three companions' names; -1 companions are built
// from the name and the suffix whenever needed.
struct TexturePropertyName
{
    int32_t name = -1;
    int32_t stName = -1;
    int32_t texelSizeName = -1;
    int32_t hdrName = -1;
};

// A device texture described by a caller that manages it itself.
struct TexturePropertyInfo
{
    int32_t textureID;
    int32_t dimension;
    int32_t vrUsage;
    uint8_t bindMultisampled;
    float texelSize[4];
    float hdrDecode[4];
};

// A shader's declared default texture of a texture property.
struct TexturePropertyDefault
{
    const char* defaultName;
    int32_t textureDimension;
};

// Typed shader property values keyed by property-name id: floats, vectors, matrices,
// textures and compute buffers, each type in its own section of the name and
// descriptor arrays, all values in one byte block in order of addition. Lookups are
// linear scans of one section. No lock: one writer at a time; readers only while
// nobody writes. The render thread gets the flattened form (WriteFlattened /
// AttachFlattened), never the live sheet.
//
// Offsets are 20 bits: a property whose values would end past byte 1,048,575 is
// refused with an error and the sheet stays unchanged (the setter writes nothing).
class ShaderPropertySheet
{
public:
    explicit ShaderPropertySheet(MemoryLabel label);
    ShaderPropertySheet(MemoryLabel label, const ShaderPropertySheet& source);
    virtual ~ShaderPropertySheet();
    ShaderPropertySheet(const ShaderPropertySheet&) = delete;
    ShaderPropertySheet& operator=(const ShaderPropertySheet&) = delete;

    // Heap sheets shared by several holders: the last Release destroys the sheet and
    // frees it under its label (it must have been made with QUARN_NEW under it).
    void AddRef() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetReferenceCount() const { return m_ReferenceCount.load(std::memory_order_relaxed); }

    void CopyFrom(const ShaderPropertySheet& source);
    void Clear(bool keepMemory);
    void ReserveProperties(size_t count);
    void ReserveValueBytes(size_t byteCount);

    // The first property of the name in the type's section, or -1.
    int32_t FindProperty(int32_t name, ShaderPropertyType type) const
    {
        return FindName(m_Names.data(), m_SectionBounds[type], m_SectionBounds[type + 1], name);
    }
    // The first position of name in names[begin, end), or -1, for readers that keep
    // the sheet's arrays in registers. Compares four names at a time.
    static int32_t FindName(const int32_t* names, int32_t begin, int32_t end, int32_t name)
    {
        return GfxPropertyValues::FindName(names, begin, end, name);
    }
    bool HasProperty(int32_t name) const;
    // -1 when the values would not fit the offsets (reported).
    int32_t AddNewProperty(int32_t name, ShaderPropertyType type, int32_t arraySize);
    int32_t FindOrAddProperty(int32_t name, ShaderPropertyType type, int32_t arraySize, uint32_t flags)
    {
        if ((flags & kShaderPropFlagAppend) == 0)
        {
            const int32_t found = FindProperty(name, type);
            if (found >= 0)
                return found;
        }
        return AddNewProperty(name, type, arraySize);
    }

    void SetFloat(int32_t name, float value, uint32_t flags = 0)
    {
        // The common case in line: a present float that is no gamma colour.
        if (flags == 0)
        {
            const int32_t index = FindProperty(name, kShaderPropFloat);
            if (index >= 0 && (m_Descriptors[index] & kShaderPropGammaBit) == 0)
            {
                memcpy(m_Values.data() + ShaderPropOffset(m_Descriptors[index]), &value, sizeof(value));
                return;
            }
        }
        SetFloatSlow(name, value, flags);
    }
    void SetVector(int32_t name, const float value[4], uint32_t flags = 0);
    void SetVectorComponent(int32_t name, int32_t component, const float defaultValue[4], float value, uint32_t flags = 0);
    void SetMatrix(int32_t name, const float value[16], uint32_t flags = 0);
    void SetBuffer(int32_t name, uint32_t bufferID, uint32_t flags = 0);
    // Writes count elements (capped at 1023 and at a present property's array size,
    // with a warning); a null source writes zeros. -1 for count 0.
    int32_t SetArrayProperty(int32_t name, ShaderPropertyType type, const void* source, int32_t count);
    // Adds a zero-filled array property when the name is absent from the section.
    void AddArrayProperty(int32_t name, ShaderPropertyType type, int32_t count);
    void CopyVectorFrom(const ShaderPropertySheet& source, int32_t sourceIndex);

    // Read-back in the caller's colour space: gamma colours are converted back.
    float GetFloatAtIndex(int32_t index) const;
    void GetColorAtIndex(int32_t index, float out[4]) const;
    void LerpProperties(const ShaderPropertySheet& a, const ShaderPropertySheet& b, float t);

    void ComputeHash();
    uint32_t GetHash() const { return m_Hash; }
    uint32_t GetLayoutHash() const { return m_LayoutHash; }

    // Flattened form: six bounds, names, descriptors, value bytes, hash, layout hash,
    // native byte order, no padding. The destination and source must be 4-aligned.
    size_t GetFlattenedSize() const { return m_Values.size() + 4 * (m_Names.size() + m_Descriptors.size()) + 32; }
    void WriteFlattened(void* destination) const { GetDeviceValues().WriteFlattened(destination); }
    // The sheet becomes a view of the flattened bytes (not owned; they must outlive
    // its use). A later addition copies the arrays into owned memory first.
    void AttachFlattened(const void* source, size_t byteCount);

    // Texture properties and their "_ST", "_TexelSize" and "_HDR" companion vectors.
    int32_t AddNewTextureProperty(int32_t name) { return AddNewProperty(name, kShaderPropTexture, 1); }
    // The entry's value offset; -1 when it did not fit.
    int32_t AddTextureProperty(const TexturePropertyName& name, const TexturePropertyDefault* declaredDefault);
    int32_t GetOrAddTextureCompanion(int32_t textureName, int32_t companionName, const char* suffix);
    void SetTexture(const TexturePropertyName& name, const ShaderBindableTexture* texture);
    void SetTextureWithScaleAndOffset(const TexturePropertyName& name, const ShaderBindableTexture* texture, const float scale[2],
        const float offset[2]);
    void SetTextureWithScaleAndOffsetDataSize(const TexturePropertyName& name, const ShaderBindableTexture* texture,
        const float scale[2], const float offset[2]);
    void SetTextureByNameID(int32_t name, const ShaderBindableTexture* texture);
    // Binds a render texture's secondary device texture (its depth texture) with the
    // render texture's data size; null or one without a secondary texture binds none.
    void SetTextureFromRenderTextureSecondary(const TexturePropertyName& name, const ShaderBindableTexture* texture);
    void SetTextureID(int32_t name, int32_t textureID, int32_t dimension, int32_t vrUsage);
    void SetTextureIDWithSize(const TexturePropertyName& name, int32_t textureID, int32_t width, int32_t height, float texelWidth,
        float texelHeight);
    void SetTextureFromInfo(const TexturePropertyName& name, const TexturePropertyInfo* info);
    void SetTextureBinding(int32_t name, const ShaderTextureEntry& entry);
    void SetTextureScaleAndOffset(const TexturePropertyName& name, const float scale[2], const float offset[2]);
    void SetTextureScaleAndOffsetComponent(const TexturePropertyName& name, int32_t component, float value);
    void CopyTextureFrom(int32_t name, const ShaderPropertySheet& source);
    void ClearTextureID(int32_t textureID);

    // The values as the device reads them: a view of the sheet's arrays, valid until
    // the sheet changes or goes.
    GfxPropertyValues GetDeviceValues() const
    {
        return GfxPropertyValues(m_SectionBounds, m_Names.data(), m_Descriptors.data(), m_Values.data(), m_Values.size(), m_Hash,
            m_LayoutHash);
    }

    // Raw access for readers (parameter streams, tests). Offsets, not pointers, stay
    // valid as the sheet grows.
    int32_t GetSectionBound(int32_t type) const { return m_SectionBounds[type]; }
    int32_t GetPropertyCount() const { return m_SectionBounds[kShaderPropTypeCount]; }
    bool IsEmpty() const { return m_SectionBounds[kShaderPropTypeCount] == 0; }
    int32_t GetName(int32_t index) const { return m_Names[index]; }
    uint32_t GetDescriptor(int32_t index) const { return m_Descriptors[index]; }
    const uint8_t* GetValueBytes() const { return m_Values.data(); }
    size_t GetValueByteCount() const { return m_Values.size(); }
    const uint8_t* GetValue(int32_t index) const { return m_Values.data() + ShaderPropOffset(m_Descriptors[index]); }
    // Values are packed without alignment: entries are read as copies.
    ShaderTextureEntry GetTextureEntry(int32_t index) const { return ReadTextureEntry(index); }
    MemoryLabel GetMemoryLabel() const { return m_MemoryLabel; }
    const dynamic_array<int32_t>& GetNames() const { return m_Names; }

    // True for a render batch's sheet that carries built-in value overrides.
    virtual bool HasBuiltinOverrides() const { return false; }

protected:
    // Appends value bytes that belong to no property (a batch's built-in overrides);
    // answers their offset, or -1 when they would end past the 20-bit offset range.
    int32_t AppendValueBytes(const void* data, size_t byteCount);

private:
    void SetFloatSlow(int32_t name, float value, uint32_t flags);
    uint8_t* ValueAt(int32_t index) { return m_Values.data() + ShaderPropOffset(m_Descriptors[index]); }
    void StoreFloatConverted(int32_t index, float value);
    void StoreVectorConverted(int32_t index, const float value[4]);
    int32_t FindOrAddTextureEntry(const TexturePropertyName& name);
    ShaderTextureEntry ReadTextureEntry(int32_t index) const;
    void WriteTextureEntry(int32_t index, const ShaderTextureEntry& entry);
    void WriteCompanion(int32_t relativeTextureIndex, int32_t TexturePropertyName::*companionName, int32_t ShaderTextureEntry::*slot,
        const TexturePropertyName& name, const char* suffix, const float value[4]);
    bool ReadCompanion(int32_t textureIndex, int32_t ShaderTextureEntry::*slot, float out[4]) const;
    void BindTextureObject(int32_t index, const TexturePropertyName& name, const ShaderBindableTexture* texture, bool gpuSize);
    void BindNoTexture(int32_t index, const TexturePropertyName& name);
    void CheckTextureDimension(int32_t index) const;
    void WriteScaleAndOffset(int32_t index, const TexturePropertyName& name, float scaleX, float scaleY, float offsetX, float offsetY);

    MemoryLabel m_MemoryLabel;
    std::atomic<int32_t> m_ReferenceCount{1};
    int32_t m_SectionBounds[kShaderPropTypeCount + 1] = {};
    dynamic_array<int32_t> m_Names;
    dynamic_array<uint32_t> m_Descriptors;
    dynamic_array<uint8_t> m_Values;
    uint32_t m_Hash = 0;
    uint32_t m_LayoutHash = 0;
};

// Names of texture dimensions in messages ("2D", "cubemap", ...).
const char* TextureDimensionName(int32_t dimension);
