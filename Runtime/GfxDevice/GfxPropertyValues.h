#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

struct GfxTextureParam;

// The shader property values a draw hands the device: a view of flattened, typed
// values keyed by property-name id, which the shaders area fills from its property
// sheets (the device never sees a sheet). Each type has its own section of the name
// and descriptor arrays; a descriptor holds the byte offset of the property's first
// element in the value bytes and its element count. The view owns nothing: what it
// points at must outlive every use, and a device call that takes one reads it before
// it returns (the threaded device copies it into its command stream).

// The sections, in order.
enum GfxPropertyType : int32_t
{
    kGfxPropertyFloat = 0,
    kGfxPropertyVector = 1,
    kGfxPropertyMatrix = 2,
    kGfxPropertyTexture = 3,
    kGfxPropertyBuffer = 4,
    kGfxPropertyTypeCount = 5,
};

constexpr uint32_t kGfxPropertyOffsetMask = 0xFFFFFu;
constexpr int kGfxPropertyArraySizeShift = 20;
constexpr uint32_t kGfxPropertyArraySizeMask = 0x3FFu;

inline uint32_t GfxPropertyOffset(uint32_t descriptor)
{
    return descriptor & kGfxPropertyOffsetMask;
}
inline int32_t GfxPropertyArraySize(uint32_t descriptor)
{
    return int32_t((descriptor >> kGfxPropertyArraySizeShift) & kGfxPropertyArraySizeMask);
}

// The value of a texture property: what a draw binds (the device texture, its
// dimension and the property's, how stereo rendering uses it, whether it is bound
// multisampled, the built-in default named by the shader) and the vector indices of
// its scale-and-offset, texel-size and HDR-decode companions, counted from the start
// of the vector section (-1: not resolved yet). 36 bytes in the value bytes, unaligned.
struct GfxTextureBindingRecord
{
    int32_t textureID;
    int32_t textureDimension;
    int32_t propertyDimension;
    int32_t vrUsage;
    int32_t bindMultisampled;
    int32_t defaultTextureName;
    int32_t stIndex;
    int32_t texelSizeIndex;
    int32_t hdrIndex;
};
static_assert(sizeof(GfxTextureBindingRecord) == 36, "texture-binding records are nine words");

class GfxPropertyValues
{
public:
    // No properties.
    GfxPropertyValues() = default;
    // bounds: the first index of each section and the property count (six words);
    // names and descriptors: one word a property; values: valueByteCount bytes.
    GfxPropertyValues(const int32_t* bounds, const int32_t* names, const uint32_t* descriptors, const uint8_t* values,
        size_t valueByteCount, uint32_t hash, uint32_t layoutHash)
        : m_Names(names), m_Descriptors(descriptors), m_Values(values), m_ValueByteCount(valueByteCount), m_Hash(hash),
          m_LayoutHash(layoutHash)
    {
        memcpy(m_SectionBounds, bounds, sizeof(m_SectionBounds));
    }

    // The first property of the name in the type's section, or -1.
    int32_t FindProperty(int32_t name, GfxPropertyType type) const
    {
        return FindName(m_Names, m_SectionBounds[type], m_SectionBounds[type + 1], name);
    }
    // The first position of name in names[begin, end), or -1, for readers that keep
    // the arrays in registers. Compares four names at a time.
    static int32_t FindName(const int32_t* names, int32_t begin, int32_t end, int32_t name)
    {
        const __m128i key = _mm_set1_epi32(name);
        int32_t i = begin;
        for (; i + 4 <= end; i += 4)
        {
            const int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(names + i)), key)));
            if (mask != 0)
                return i + __builtin_ctz(unsigned(mask));
        }
        for (; i < end; ++i)
            if (names[i] == name)
                return i;
        return -1;
    }

    bool IsEmpty() const { return m_SectionBounds[kGfxPropertyTypeCount] == 0; }
    int32_t GetPropertyCount() const { return m_SectionBounds[kGfxPropertyTypeCount]; }
    int32_t GetSectionBound(int32_t type) const { return m_SectionBounds[type]; }
    const int32_t* GetNames() const { return m_Names; }
    int32_t GetName(int32_t index) const { return m_Names[index]; }
    uint32_t GetDescriptor(int32_t index) const { return m_Descriptors[index]; }
    const uint8_t* GetValueBytes() const { return m_Values; }
    size_t GetValueByteCount() const { return m_ValueByteCount; }
    const uint8_t* GetValue(int32_t index) const { return m_Values + GfxPropertyOffset(m_Descriptors[index]); }
    GfxTextureBindingRecord GetTextureEntry(int32_t index) const
    {
        GfxTextureBindingRecord entry;
        memcpy(&entry, GetValue(index), sizeof(entry));
        return entry;
    }
    uint32_t GetHash() const { return m_Hash; }
    uint32_t GetLayoutHash() const { return m_LayoutHash; }

    // Flattened form: six bounds, names, descriptors, value bytes, hash, layout hash,
    // native byte order, no padding. The destination must be 4-aligned.
    size_t GetFlattenedSize() const { return m_ValueByteCount + 8 * size_t(GetPropertyCount()) + 32; }
    void WriteFlattened(void* destination) const;
    // A view of flattened bytes (4-aligned; they must outlive its use). A size that
    // cannot hold the bounds, hashes and stated properties gives no properties; false
    // then, and for a null source.
    static bool ViewFlattened(const void* source, size_t byteCount, GfxPropertyValues& out);

private:
    int32_t m_SectionBounds[kGfxPropertyTypeCount + 1] = {};
    const int32_t* m_Names = nullptr;
    const uint32_t* m_Descriptors = nullptr;
    const uint8_t* m_Values = nullptr;
    size_t m_ValueByteCount = 0;
    uint32_t m_Hash = 0;
    uint32_t m_LayoutHash = 0;
};

// Where the device finds the built-in default texture of a dimension: the textures
// area installs it whenever it makes or sets its built-in textures (so no default
// exists before it does). Null, as at start: every default is id 0. Any thread may
// read it; the installer is the main thread.
typedef uint32_t (*GfxDefaultTextureSource)(int32_t dimension);
void SetGfxDefaultTextureSource(GfxDefaultTextureSource source);
GfxDefaultTextureSource GetGfxDefaultTextureSource();
// The id of the built-in default texture of a dimension; 0 while there is none.
int32_t GetGfxDefaultTextureID(int32_t dimension);

// The device binding of a texture-binding record for one sampler. A multisampling
// mismatch between texture and sampler is reported as an error and binds the
// default texture of the texture's dimension instead, as does a texture id of 0.
void ResolveGfxTextureBinding(const GfxTextureBindingRecord& entry, int32_t bindIndex, int32_t samplerIndex, bool samplerMultisampled,
    GfxTextureParam& out);
