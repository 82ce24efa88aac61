/*
 * Binds textures to the sheet's texture properties and keeps the companion vectors of each entry
 * in step with what is bound. A setter finds or creates the entry by name, writes the device
 * fields into it, has its dimension checked where one was given, and then writes the texel size,
 * decode or scale and offset vectors. Entries and companions live in the same arrays, so creating
 * a companion can move the texture section and leave an absolute entry index stale. For that
 * reason code here passes section-relative indices to the companion writer, or looks the entry up
 * again by name. When the sheet refuses a new entry, the setters return without binding anything.
 */
#include "Runtime/shaders/ShaderPropertySheet.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderBindableTexture.h"
#include "Runtime/shaders/TextureDecodeValues.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <cstring>

namespace
{
// Starting state of an entry: no texture bound, and companion slots at -1, which makes the first
// companion write look the vector up or create it.
const ShaderTextureEntry kNewTextureEntry = {0, 0, kTexDimAny, 0, 0, -1, -1, -1, -1};

// Decode vector for entries without a texture object to ask: usage mode 0 with no colour space
// decoding.
void DefaultDecodeValues(float out[4])
{
    const Vector4f values = GetTextureDecodeValues(0, false);
    out[0] = values.x;
    out[1] = values.y;
    out[2] = values.z;
    out[3] = values.w;
}

// Decoding is requested only when the active colour space is linear and the texture's stored
// colour space is non-zero; in every other case only the usage mode shapes the result.
void TextureDecodeValues(const ShaderBindableTexture& texture, float out[4])
{
    const bool decode = GetActiveColorSpace() == kLinearColorSpace && texture.GetStoredColorSpace() != 0;
    const Vector4f values = GetTextureDecodeValues(texture.GetUsageMode(), decode);
    out[0] = values.x;
    out[1] = values.y;
    out[2] = values.z;
    out[3] = values.w;
}
} // namespace

// Total over all integers: 0 to 6 index the table, while -1 or 7 gives "unknown". The strings are
// static, so the caller never frees them.
const char* TextureDimensionName(int32_t dimension)
{
    static const char* const kNames[] = {"NONE", "any", "2D", "3D", "cubemap", "texarray", "cubearray"};
    return dimension >= 0 && dimension < 7 ? kNames[dimension] : "unknown";
}

// Answers a detached copy. A changed field reaches the sheet only through WriteTextureEntry, and
// the copy's companion slots go out of date once WriteCompanion has resolved them in the sheet.
ShaderTextureEntry ShaderPropertySheet::ReadTextureEntry(int32_t index) const
{
    ShaderTextureEntry entry;
    memcpy(&entry, GetValue(index), sizeof(entry));
    return entry;
}

// Replaces the whole record, companion slots included, so callers start from a fresh read unless
// they mean to reset those slots.
void ShaderPropertySheet::WriteTextureEntry(int32_t index, const ShaderTextureEntry& entry)
{
    memcpy(ValueAt(index), &entry, sizeof(entry));
}

// Does not search for the name first; FindOrAddTextureEntry does that for callers that may meet an
// existing entry. A companion that cannot be added leaves its slot at -1, and the property itself
// still stays in the sheet.
int32_t ShaderPropertySheet::AddTextureProperty(const TexturePropertyName& name, const TexturePropertyDefault* declaredDefault)
{
    const int32_t index = AddNewTextureProperty(name.name);
    if (index < 0)
        return -1;
    ShaderTextureEntry entry = kNewTextureEntry;
    if (declaredDefault != nullptr)
    {
        entry.propertyDimension = declaredDefault->textureDimension;
        entry.defaultTextureName = FastPropertyName(declaredDefault->defaultName != nullptr ? declaredDefault->defaultName : "").index;
    }
    // The record must be complete before the companion writes below, because they read it back
    // from the sheet to inspect its slots.
    WriteTextureEntry(index, entry);
    // The offset is answered instead of the index because values lie in order of addition:
    // companions added below append their bytes and leave this offset alone, while the entry's
    // index may shift.
    const int32_t offset = int32_t(ShaderPropOffset(m_Descriptors[index]));
    // Scale 1, 1 and offset 0, 0, which leaves texture coordinates unchanged.
    const float st[4] = {1, 1, 0, 0};
    const float texelSize[4] = {1, 1, 1, 1};
    float hdr[4];
    DefaultDecodeValues(hdr);
    // Each companion may move the texture section up by one; the entry is found by
    // its name again for every write.
    const int32_t relative = index - m_SectionBounds[kShaderPropTexture];
    WriteCompanion(relative, &TexturePropertyName::stName, &ShaderTextureEntry::stIndex, name, "_ST", st);
    WriteCompanion(relative, &TexturePropertyName::texelSizeName, &ShaderTextureEntry::texelSizeIndex, name, "_TexelSize", texelSize);
    WriteCompanion(relative, &TexturePropertyName::hdrName, &ShaderTextureEntry::hdrIndex, name, "_HDR", hdr);
    return offset;
}

// Answers the companion's index relative to the vector section, the form the entry's slots store,
// or -1 when it cannot be added. Adding one invalidates absolute indices of texture entries held
// by the caller.
int32_t ShaderPropertySheet::GetOrAddTextureCompanion(int32_t textureName, int32_t companionName, const char* suffix)
{
    if (companionName == -1)
    {
        // A texture named "_MainTex" with the suffix "_ST" gives "_MainTex_ST". The joined name is
        // turned into an id on each call that passes -1, so callers holding a ready id avoid the
        // string work.
        EngineString built(kMemTempAlloc);
        built = FastPropertyName::GetNameOf(textureName);
        built += suffix;
        companionName = FastPropertyName(built.c_str()).index;
    }
    // A vector already set under this name is adopted rather than duplicated; it gains the
    // companion mark and keeps its value until the caller writes one.
    int32_t index = FindProperty(companionName, kShaderPropVector);
    if (index < 0)
    {
        index = AddNewProperty(companionName, kShaderPropVector, 1);
        if (index < 0)
            return -1;
    }
    m_Descriptors[index] |= kShaderPropCompanionBit;
    return index - m_SectionBounds[kShaderPropVector];
}

// The texture entry is addressed by its index relative to the texture section's
// start, which a new companion vector does not change.
void ShaderPropertySheet::WriteCompanion(int32_t relative, int32_t TexturePropertyName::*companionName,
    int32_t ShaderTextureEntry::*slot, const TexturePropertyName& name, const char* suffix, const float value[4])
{
    // With the texture section starting at 5, relative 2 is index 7. If a companion is then added,
    // the section starts at 6 and the same entry is found at 8.
    int32_t textureIndex = m_SectionBounds[kShaderPropTexture] + relative;
    ShaderTextureEntry entry = ReadTextureEntry(textureIndex);
    int32_t companion = entry.*slot;
    // The name is searched only while the slot is unresolved; afterwards the stored index leads
    // straight to the vector.
    if (companion == -1)
    {
        companion = GetOrAddTextureCompanion(name.name, name.*companionName, suffix);
        // The slot stays -1 and the value is dropped, so a later write tries again.
        if (companion < 0)
            return;
        // The call above may have moved the section, so position and record are both taken anew
        // before the slot is stored.
        textureIndex = m_SectionBounds[kShaderPropTexture] + relative;
        entry = ReadTextureEntry(textureIndex);
        entry.*slot = companion;
        WriteTextureEntry(textureIndex, entry);
    }
    memcpy(ValueAt(m_SectionBounds[kShaderPropVector] + companion), value, 16);
}

// Leaves out untouched and answers false when the slot is unresolved, which lets callers preload
// it with defaults.
bool ShaderPropertySheet::ReadCompanion(int32_t textureIndex, int32_t ShaderTextureEntry::*slot, float out[4]) const
{
    const ShaderTextureEntry entry = ReadTextureEntry(textureIndex);
    if (entry.*slot == -1)
        return false;
    memcpy(out, GetValue(m_SectionBounds[kShaderPropVector] + entry.*slot), 16);
    return true;
}

int32_t ShaderPropertySheet::FindOrAddTextureEntry(const TexturePropertyName& name)
{
    const int32_t found = FindProperty(name.name, kShaderPropTexture);
    if (found >= 0)
        return found;
    if (AddTextureProperty(name, nullptr) < 0)
        return -1;
    // AddTextureProperty answers a byte offset, and its companions may have moved the entry, so
    // the index has to come from a new search.
    return FindProperty(name.name, kShaderPropTexture);
}

// Reads the entry from the sheet, so callers must store the new dimension first. A mismatch is
// only logged and the binding stays: dimension 4 on a property declared 2 reports a cubemap
// texture on a 2D property.
void ShaderPropertySheet::CheckTextureDimension(int32_t index) const
{
    const ShaderTextureEntry entry = ReadTextureEntry(index);
    if ((entry.textureID != 0 || entry.textureDimension != 0) && entry.propertyDimension != kTexDimAny &&
        entry.propertyDimension != entry.textureDimension)
    {
        LogMessage(FormatString("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                       TextureDimensionName(entry.textureDimension), TextureDimensionName(entry.propertyDimension),
                       FastPropertyName::GetNameOf(m_Names[index]))
                       .c_str(),
            0, "", 0, 1, 0);
    }
}

// Keeps the property's declared dimension, default name and scale and offset; only the binding
// fields, texel size and decode vector return to their unbound values.
void ShaderPropertySheet::BindNoTexture(int32_t index, const TexturePropertyName& name)
{
    ShaderTextureEntry entry = ReadTextureEntry(index);
    entry.textureID = 0;
    entry.textureDimension = 0;
    entry.vrUsage = 0;
    entry.bindMultisampled = 0;
    WriteTextureEntry(index, entry);
    const float texelSize[4] = {1, 1, 1, 1};
    float hdr[4];
    DefaultDecodeValues(hdr);
    const int32_t relative = index - m_SectionBounds[kShaderPropTexture];
    WriteCompanion(relative, &TexturePropertyName::texelSizeName, &ShaderTextureEntry::texelSizeIndex, name, "_TexelSize", texelSize);
    WriteCompanion(relative, &TexturePropertyName::hdrName, &ShaderTextureEntry::hdrIndex, name,
        "_HDR", hdr);
}

// The index must be current on entry and may be stale on return, since either companion write can
// add a vector. gpuSize picks both the texture id and the size reported in the third and fourth
// texel size components.
void ShaderPropertySheet::BindTextureObject(int32_t index, const TexturePropertyName& name, const ShaderBindableTexture* texture,
    bool gpuSize)
{
    if (texture == nullptr)
    {
        BindNoTexture(index, name);
        return;
    }
    ShaderTextureEntry entry = ReadTextureEntry(index);
    entry.textureID = gpuSize ? texture->GetOwnTextureID() : texture->GetTextureID();
    entry.textureDimension = texture->GetDimension();
    // Stored early because the dimension check reads the sheet, not this local copy; the second
    // write adds the remaining fields.
    WriteTextureEntry(index, entry);
    CheckTextureDimension(index);
    entry.vrUsage = texture->GetVRUsage();
    entry.bindMultisampled = texture->IsBindMultisampled() ? 1 : 0;
    WriteTextureEntry(index, entry);
    const float width = float(gpuSize ? texture->GetGPUWidth() : texture->GetDataWidth());
    const float height = float(gpuSize ? texture->GetGPUHeight() : texture->GetDataHeight());
    const float texelSize[4] = {texture->GetTexelSize().x, texture->GetTexelSize().y, width, height};
    float hdr[4];
    TextureDecodeValues(*texture, hdr);
    // Taken before the first companion write, while index and section start still belong together.
    const int32_t relative = index - m_SectionBounds[kShaderPropTexture];
    WriteCompanion(relative, &TexturePropertyName::texelSizeName, &ShaderTextureEntry::texelSizeIndex, name, "_TexelSize", texelSize);
    WriteCompanion(relative, &TexturePropertyName::hdrName, &ShaderTextureEntry::hdrIndex, name,
        "_HDR", hdr);
}

void ShaderPropertySheet::SetTexture(const TexturePropertyName& name, const ShaderBindableTexture* texture)
{
    // A memoryless colour texture is treated like null, so the property ends up unbound rather
    // than keeping its previous texture.
    if (texture != nullptr && texture->IsColorMemoryless())
        texture = nullptr;
    const int32_t index = FindOrAddTextureEntry(name);
    if (index >= 0)
        BindTextureObject(index, name, texture, true);
}

void ShaderPropertySheet::SetTextureWithScaleAndOffset(const TexturePropertyName& name, const ShaderBindableTexture* texture,
    const float scale[2], const float offset[2])
{
    SetTexture(name, texture);
    // Searched again because SetTexture may have shifted the section; -1 here means the entry
    // could not be added.
    const int32_t index = FindProperty(name.name, kShaderPropTexture);
    if (index >= 0)
        WriteScaleAndOffset(index, name, scale[0], scale[1], offset[0], offset[1]);
}

void ShaderPropertySheet::SetTextureWithScaleAndOffsetDataSize(const TexturePropertyName& name,
    const ShaderBindableTexture* texture, const float scale[2], const float offset[2])
{
    if (texture != nullptr && texture->IsColorMemoryless())
        texture = nullptr;
    int32_t index = FindOrAddTextureEntry(name);
    if (index < 0)
        return;
    BindTextureObject(index, name, texture, false);
    // The entry is known to exist by now, but binding may have moved it.
    index = FindProperty(name.name, kShaderPropTexture);
    WriteScaleAndOffset(index, name, scale[0], scale[1], offset[0], offset[1]);
}

// Creates a bare entry without a scale and offset vector; binding then resolves only the texel
// size and decode companions, with names built from the texture's name.
void ShaderPropertySheet::SetTextureByNameID(int32_t name, const ShaderBindableTexture* texture)
{
    const TexturePropertyName record = {name, -1, -1, -1};
    int32_t index = FindProperty(name, kShaderPropTexture);
    if (index < 0)
    {
        index = AddNewTextureProperty(name);
        if (index < 0)
            return;
        WriteTextureEntry(index, kNewTextureEntry);
    }
    BindTextureObject(index, record, texture, true);
}

void ShaderPropertySheet::SetTextureFromRenderTextureSecondary(const TexturePropertyName& name,
    const ShaderBindableTexture* texture)
{
    const int32_t index = FindOrAddTextureEntry(name);
    if (index < 0)
        return;
    // A texture without a secondary id clears the binding instead of falling back to its main
    // texture.
    if (texture == nullptr || texture->GetSecondaryTextureID() == 0)
    {
        BindNoTexture(index, name);
        return;
    }
    ShaderTextureEntry entry = ReadTextureEntry(index);
    entry.textureID = int32_t(texture->GetSecondaryTextureID());
    entry.textureDimension = texture->GetDimension();
    WriteTextureEntry(index, entry);
    CheckTextureDimension(index);
    entry.vrUsage = texture->GetVRUsage();
    entry.bindMultisampled = texture->IsSecondaryBindMultisampled() ? 1 : 0;
    WriteTextureEntry(index, entry);
    const float texelSize[4] = {texture->GetTexelSize().x, texture->GetTexelSize().y, float(texture->GetDataWidth()),
        float(texture->GetDataHeight())};
    float hdr[4];
    TextureDecodeValues(*texture, hdr);
    const int32_t relative = index - m_SectionBounds[kShaderPropTexture];
    WriteCompanion(relative, &TexturePropertyName::texelSizeName, &ShaderTextureEntry::texelSizeIndex, name, "_TexelSize", texelSize);
    WriteCompanion(relative, &TexturePropertyName::hdrName, &ShaderTextureEntry::hdrIndex, name, "_HDR", hdr);
}

// Touches no companion: a new entry gets none, and an existing one keeps the texel size and decode
// values of its earlier binding.
void ShaderPropertySheet::SetTextureID(int32_t name, int32_t textureID, int32_t dimension, int32_t vrUsage)
{
    int32_t index = FindProperty(name, kShaderPropTexture);
    if (index < 0)
    {
        index = AddNewTextureProperty(name);
        if (index < 0)
            return;
        WriteTextureEntry(index, kNewTextureEntry);
    }
    ShaderTextureEntry entry = ReadTextureEntry(index);
    entry.textureID = textureID;
    entry.textureDimension = dimension;
    WriteTextureEntry(index, entry);
    CheckTextureDimension(index);
    entry.vrUsage = vrUsage;
    entry.bindMultisampled = 0;
    WriteTextureEntry(index, entry);
}

// Treats a non-zero id as a 2D texture. A 256 by 128 texture with matching texel sizes stores
// 1/256, 1/128, 256, 128; id 0 unbinds and stores four ones, ignoring the sizes passed.
void ShaderPropertySheet::SetTextureIDWithSize(const TexturePropertyName& name, int32_t textureID, int32_t width, int32_t height,
    float texelWidth, float texelHeight)
{
    const int32_t index = FindOrAddTextureEntry(name);
    if (index < 0)
        return;
    ShaderTextureEntry entry = ReadTextureEntry(index);
    float texelSize[4] = {1, 1, 1, 1};
    entry.vrUsage = 0;
    entry.bindMultisampled = 0;
    if (textureID == 0)
    {
        entry.textureID = 0;
        entry.textureDimension = 0;
        WriteTextureEntry(index, entry);
    }
    else
    {
        entry.textureID = textureID;
        entry.textureDimension = kTexDim2D;
        WriteTextureEntry(index, entry);
        CheckTextureDimension(index);
        texelSize[0] = texelWidth;
        texelSize[1] = texelHeight;
        texelSize[2] = float(width);
        texelSize[3] = float(height);
    }
    float hdr[4];
    DefaultDecodeValues(hdr);
    const int32_t relative = index - m_SectionBounds[kShaderPropTexture];
    WriteCompanion(relative, &TexturePropertyName::texelSizeName, &ShaderTextureEntry::texelSizeIndex, name, "_TexelSize", texelSize);
    WriteCompanion(relative, &TexturePropertyName::hdrName, &ShaderTextureEntry::hdrIndex, name,
        "_HDR", hdr);
}

// Texel size and decode values are taken from the caller as given, with nothing derived from the
// texture.
void ShaderPropertySheet::SetTextureFromInfo(const TexturePropertyName& name, const TexturePropertyInfo* info)
{
    const int32_t index = FindOrAddTextureEntry(name);
    if (index < 0)
        return;
    if (info == nullptr || info->textureID == 0)
    {
        BindNoTexture(index, name);
        return;
    }
    ShaderTextureEntry entry = ReadTextureEntry(index);
    entry.textureID = info->textureID;
    entry.textureDimension = info->dimension;
    WriteTextureEntry(index, entry);
    CheckTextureDimension(index);
    entry.vrUsage = info->vrUsage;
    entry.bindMultisampled = info->bindMultisampled;
    WriteTextureEntry(index, entry);
    const int32_t relative = index - m_SectionBounds[kShaderPropTexture];
    WriteCompanion(relative, &TexturePropertyName::texelSizeName, &ShaderTextureEntry::texelSizeIndex, name, "_TexelSize", info->texelSize);
    WriteCompanion(relative, &TexturePropertyName::hdrName, &ShaderTextureEntry::hdrIndex, name,
        "_HDR", info->hdrDecode);
}

// Stores the record verbatim, with no dimension check. Its companion slots replace those in the
// sheet, so they must count from this sheet's vector section or be -1.
void ShaderPropertySheet::SetTextureBinding(int32_t name, const ShaderTextureEntry& entry)
{
    const TexturePropertyName record = {name, -1, -1, -1};
    const int32_t index = FindOrAddTextureEntry(record);
    if (index >= 0)
        WriteTextureEntry(index, entry);
}

void ShaderPropertySheet::WriteScaleAndOffset(int32_t index, const TexturePropertyName& name, float scaleX, float scaleY, float offsetX,
    float offsetY)
{
    // Snaps only when both parts are within 1e-6 of the identity: scale 1.0000005, 1 becomes
    // exactly 1, 1, but 1.0000005, 2 is stored as it came. The offset pair is handled separately
    // by the same rule.
    if (fabsf(scaleX - 1.0f) <= 1e-6f && fabsf(scaleY - 1.0f) <= 1e-6f)
        scaleX = scaleY = 1.0f;
    if (fabsf(offsetX) <= 1e-6f && fabsf(offsetY) <= 1e-6f)
        offsetX = offsetY = 0.0f;
    const float st[4] = {scaleX, scaleY, offsetX, offsetY};
    WriteCompanion(index - m_SectionBounds[kShaderPropTexture], &TexturePropertyName::stName, &ShaderTextureEntry::stIndex, name, "_ST", st);
}

void ShaderPropertySheet::SetTextureScaleAndOffset(const TexturePropertyName& name, const float scale[2], const float offset[2])
{
    const int32_t index = FindOrAddTextureEntry(name);
    if (index >= 0)
        WriteScaleAndOffset(index, name, scale[0], scale[1], offset[0], offset[1]);
}

void ShaderPropertySheet::SetTextureScaleAndOffsetComponent(const TexturePropertyName& name, int32_t component, float value)
{
    const int32_t index = FindOrAddTextureEntry(name);
    if (index < 0)
        return;
    float st[4] = {1, 1, 0, 0};
    // The result can be ignored: with no resolved vector, st keeps the identity values set above.
    ReadCompanion(index, &ShaderTextureEntry::stIndex, st);
    // Components 0 and 1 are the scale, 2 and 3 the offset; the mask keeps the write inside the
    // array, so 5 addresses component 1.
    st[component & 3] = value;
    WriteScaleAndOffset(index, name, st[0], st[1], st[2], st[3]);
}

// A name absent from the source leaves this sheet unchanged.
void ShaderPropertySheet::CopyTextureFrom(int32_t name, const ShaderPropertySheet& source)
{
    const int32_t sourceIndex = source.FindProperty(name, kShaderPropTexture);
    if (sourceIndex < 0)
        return;
    const ShaderTextureEntry sourceEntry = source.ReadTextureEntry(sourceIndex);
    const TexturePropertyName record = {name, -1, -1, -1};
    int32_t index = FindOrAddTextureEntry(record);
    if (index < 0)
        return;
    ShaderTextureEntry entry = sourceEntry;
    // The source's slots count within the source's vector section and mean nothing here. Cleared
    // to -1, they are resolved by name on the next companion write.
    entry.stIndex = entry.texelSizeIndex = entry.hdrIndex = -1;
    WriteTextureEntry(index, entry);
    // Slots are relative, so the source's own section start is added: with vectors starting at 4,
    // slot 2 is property 6.
    const int32_t sourceVectors = source.m_SectionBounds[kShaderPropVector];
    for (const int32_t companion : {sourceEntry.stIndex, sourceEntry.texelSizeIndex, sourceEntry.hdrIndex})
        if (companion != -1)
            CopyVectorFrom(source, sourceVectors + companion);
}

// Unbinds by device id across all texture properties. Only the id is zeroed; dimension, flags and
// companions keep their values. Nothing is added, so the section bounds hold still during the
// loop.
void ShaderPropertySheet::ClearTextureID(int32_t textureID)
{
    for (int32_t i = m_SectionBounds[kShaderPropTexture]; i < m_SectionBounds[kShaderPropTexture + 1]; ++i)
    {
        ShaderTextureEntry entry = ReadTextureEntry(i);
        if (entry.textureID == textureID)
        {
            entry.textureID = 0;
            WriteTextureEntry(i, entry);
        }
    }
}
