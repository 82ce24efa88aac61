/*
 * Flattens a property record into one block of bytes, rebuilds a record over such a block, and
 * picks the texture a binding really uses. The block holds the section bounds, names, descriptors,
 * value bytes and two hashes in that order, so WriteFlattened and ViewFlattened must change
 * together. Default textures come from a process-wide callback.
 */
#include "Runtime/GfxDevice/GfxPropertyValues.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/threads/Log.h"

#include <atomic>

namespace
{
std::atomic<GfxDefaultTextureSource> s_DefaultTextureSource{nullptr};
} // namespace

// The destination needs 32 bytes plus 8 per property plus the value bytes. Two properties with 20
// value bytes take 68: names at 24, descriptors at 32, values at 40, hashes at 60 and 64. The
// total isn't stored, so the reader must be given it.
void GfxPropertyValues::WriteFlattened(void* destination) const
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const size_t count = size_t(GetPropertyCount());
    memcpy(out, m_SectionBounds, sizeof(m_SectionBounds));
    out += sizeof(m_SectionBounds);
    if (count != 0)
    {
        memcpy(out, m_Names, 4 * count);
        memcpy(out + 4 * count, m_Descriptors, 4 * count);
    }
    out += 8 * count;
    if (m_ValueByteCount != 0)
        memcpy(out, m_Values, m_ValueByteCount);
    out += m_ValueByteCount;
    memcpy(out, &m_Hash, 4);
    memcpy(out + 4, &m_LayoutHash, 4);
}

// The new record is built from pointers into source, not from copies made here. On false, out is a
// default-constructed record.
bool GfxPropertyValues::ViewFlattened(const void* source, size_t byteCount, GfxPropertyValues& out)
{
    out = GfxPropertyValues();
    if (source == nullptr || byteCount < 32)
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    int32_t bounds[kGfxPropertyTypeCount + 1];
    memcpy(bounds, in, sizeof(bounds));
    // Going through uint32_t turns a negative count into a huge one, which the next test rejects.
    const size_t count = size_t(uint32_t(bounds[kGfxPropertyTypeCount]));
    // Dividing avoids an overflow that multiplying the count could cause. With 68 bytes, at most
    // (68 - 32) / 8 = 4 properties pass.
    if (count > (byteCount - 32) / 8)
        return false;
    uint32_t hash;
    uint32_t layoutHash;
    memcpy(&hash, in + byteCount - 8, 4);
    memcpy(&layoutHash, in + byteCount - 4, 4);
    // The value size is what remains: 68 - 32 - 16 = 20 for two properties.
    out = GfxPropertyValues(bounds, reinterpret_cast<const int32_t*>(in + 24), reinterpret_cast<const uint32_t*>(in + 24 + 4 * count),
        in + 24 + 8 * count, byteCount - 32 - 8 * count, hash, layoutHash);
    return true;
}

void SetGfxDefaultTextureSource(GfxDefaultTextureSource source)
{
    s_DefaultTextureSource.store(source, std::memory_order_release);
}

GfxDefaultTextureSource GetGfxDefaultTextureSource()
{
    return s_DefaultTextureSource.load(std::memory_order_acquire);
}

int32_t GetGfxDefaultTextureID(int32_t dimension)
{
    const GfxDefaultTextureSource source = s_DefaultTextureSource.load(std::memory_order_acquire);
    return source != nullptr ? int32_t(source(dimension)) : 0;
}

void ResolveGfxTextureBinding(const GfxTextureBindingRecord& entry, int32_t bindIndex, int32_t samplerIndex, bool samplerMultisampled,
    GfxTextureParam& out)
{
    out.unit = bindIndex;
    out.samplerIndex = samplerIndex;
    const bool textureMultisampled = entry.bindMultisampled != 0;
    out.multisampled = uint8_t(textureMultisampled ? 1 : 0);
    // Only when both sides agree on multisampling is the entry's own texture used, with ID 0
    // replaced by the default of its dimension. On a mismatch the default is bound even if the
    // entry has a texture.
    if (textureMultisampled == samplerMultisampled)
    {
        out.textureID = entry.textureID != 0 ? entry.textureID : GetGfxDefaultTextureID(entry.textureDimension);
        return;
    }
    LogMessage(textureMultisampled ? "A multisampled texture being bound to a non-multisampled sampler. Disabling in order to "
                                     "avoid undefined behavior. Please use Texture2DMS in the shader."
                                   : "A non-multisampled texture being bound to a multisampled sampler. Disabling in order to "
                                     "avoid undefined behavior. Please enable the bindMS flag on the texture.",
        0, "", 0, 1, 0);
    out.textureID = GetGfxDefaultTextureID(entry.textureDimension);
}
