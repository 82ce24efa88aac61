/*
 * Moves the pixels of one procedural material output onto the graphics device and keeps the record
 * that says what is there. Transfer loads the stored fields, then Awake uploads the baked image or
 * a placeholder, and later UploadGeneratedImage replaces either one with generator output. These
 * paths share m_Record.flags and m_Record.state: DeleteDeviceTexture resets them, and an upload
 * sets them again afterwards. m_TextureParameters describes the image last uploaded, while
 * m_BakedParameters and m_BakedData hold bytes kept in memory, which GetPixels32 and ExtractImage
 * read back. The free functions at the end look up a material's textures and register the type.
 */
#include "Runtime/textures/ProceduralTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstring>

TypeRecord ProceduralTexture::s_TypeRecord;

namespace
{
constexpr int32_t kProceduralErrorMode = 1;
constexpr int32_t kProceduralWarningMode = 0x200;

// Used as a template argument below, so it has to be a named array with static storage; a string
// literal cannot be passed there directly.
inline constexpr char kProceduralMaterialReferenceTypeString[] = "PPtr<ProceduralMaterial>";
using ProceduralMaterialReference = ReferenceByID<kProceduralMaterialReferenceTypeString>;

// A stored output format outside 0..3 (compared unsigned) is read and written as 0.
int32_t ValidOutputFormat(int32_t format)
{
    // The cast also catches negative values: -1 becomes 4294967295 and is replaced like any value
    // above the last format.
    return uint32_t(format) > uint32_t(kProceduralOutputRAWNoAlpha) ? kProceduralOutputCompressed : format;
}

// Counts the halvings of the longer side down to 1, plus the top level: 256 × 64 gives 256, 128,
// 64, 32, 16, 8, 4, 2, 1, so 9. A size of 0 × 0 gives 1.
int32_t FullMipChain(int32_t width, int32_t height)
{
    int32_t size = width > height ? width : height;
    int32_t count = 1;
    while (size > 1)
    {
        size >>= 1;
        ++count;
    }
    return count;
}
} // namespace

int32_t ProceduralPixelFormatToTextureFormat(int32_t pixelFormat, bool& known)
{
    // Written on each call, so the caller's initial value does not matter.
    known = true;
    switch (pixelFormat)
    {
    case 0: return 4;
    case 1: return 10;
    case 7: return 33;
    case 11: return 34;
    case 17: return 12;
    case 64: return 20;
    case 80: return 19;
    default: known = false; return 4;
    }
}

int32_t GetProceduralOutputTextureFormat(int32_t outputFormat)
{
    // The RAW formats (bit 0 set, bit 1 ignored) are plain RGBA.
    if ((outputFormat & ~2) != 0)
        return 4;
    // Only 0 and 2 get this far: 1 and 3 both keep bit 0 after the mask and have returned 4, and
    // so has any value with a higher bit set.
    return outputFormat == kProceduralOutputCompressedNoAlpha ? 10 : 12;
}

// Takes a snapshot of the texture's record. A null texture leaves the default field values.
ProceduralOutputRecord::ProceduralOutputRecord(const ProceduralTexture* texture)
{
    if (texture == nullptr)
        return;
    *this = texture->m_Record;
    // The whole-record copy comes first, because these two fields are then replaced with values
    // worked out from the texture itself rather than the ones its record last held.
    usageMode = texture->GetUsageMode();
    hasGeneratedSize = texture->m_GeneratedParametersValid && texture->m_TextureParameters.width != 0;
}

ProceduralTexture::ProceduralTexture(MemoryLabel label, CreationMode mode) : Texture(label, mode)
{
}

ProceduralTexture::~ProceduralTexture() = default;

// The calls below define the stored layout, so their order, names and Align calls must stay
// matched to existing data. m_Owner is not among them: it is set at run time by SetOwnerIfMissing
// or Clone.
template<class TransferFunction>
void ProceduralTexture::Transfer(TransferFunction& transfer)
{
    Texture::Transfer(transfer);
    // The id travels inside a typed reference and is copied back afterwards. When writing, the
    // copy back changes nothing.
    ProceduralMaterialReference material{m_SubstanceMaterial};
    transfer.Transfer(material, "m_SubstanceMaterial");
    m_SubstanceMaterial = material.instanceID;
    transfer.Transfer(m_Record.substanceTextureUID, "m_SubstanceTextureUID");
    transfer.Transfer(m_Record.type, "Type");
    transfer.Transfer(m_Record.alphaSource, "AlphaSource");
    transfer.Transfer(m_Record.alphaSourceUID, "m_AlphaSourceUID");
    transfer.Transfer(m_Record.alphaSourceIsGrayscale, "AlphaSourceIsGrayscale");
    transfer.Transfer(m_Record.alphaSourceIsInverted, "m_AlphaSourceIsInverted");
    if constexpr (TransferFunction::IsReading())
    {
        // A stored byte may hold any value: anything but 0 is true.
        uint8_t bytes[2] = {};
        // The bytes are taken with memcpy because reading a bool whose byte is neither 0 nor 1 is
        // undefined behaviour. A stored 2 ends up as true.
        memcpy(&bytes[0], &m_Record.alphaSourceIsGrayscale, 1);
        memcpy(&bytes[1], &m_Record.alphaSourceIsInverted, 1);
        m_Record.alphaSourceIsGrayscale = bytes[0] != 0;
        m_Record.alphaSourceIsInverted = bytes[1] != 0;
    }
    transfer.Align();
    transfer.Transfer(m_Record.mipmaps, "m_Mipmaps");
    // Corrected on both sides of the transfer: before it so that a write stores a valid value,
    // after it so that a read leaves one in memory. Writing can therefore change the member too.
    m_Record.format = ValidOutputFormat(m_Record.format);
    transfer.Transfer(m_Record.format, "Format");
    m_Record.format = ValidOutputFormat(m_Record.format);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_BakedData, "m_BakedData");
    transfer.Align();
    transfer.Transfer(m_BakedParameters, "m_BakedParameters");
    transfer.Transfer(m_TextureParameters, "m_TextureParameters");
    // The stored name differs from the member's name. It is part of the data format and does not
    // follow a rename of the member.
    transfer.Transfer(m_UsageMode, "m_LightmapFormat");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ProceduralTexture)

QUARN_INSTANTIATE_TRANSFERS(ProceduralTexture);

// Looks up m_Owner, not the serialized m_SubstanceMaterial, and does so on each call instead of
// caching a pointer. An id that no longer resolves, or resolves to another type, gives null, so
// callers have to check.
ProceduralMaterial* ProceduralTexture::GetOwnerMaterial() const
{
    Object* object = InstanceIDToObject(m_Owner);
    if (object == nullptr || !object->IsDerivedFrom(&ProceduralMaterial::s_TypeRecord))
        return nullptr;
    return static_cast<ProceduralMaterial*>(object);
}

int32_t ProceduralTexture::GetScriptFormat() const
{
    if (const ProceduralMaterial* owner = GetOwnerMaterial())
    {
        // Under these two behaviours the answer is the format of the image last recorded in
        // m_TextureParameters, which is 66 until something sets it.
        const int32_t behavior = owner->GetLoadingBehavior();
        if (behavior == kProceduralBakedWithSource || behavior == kProceduralBakeAndDiscard)
            return m_TextureParameters.textureFormat;
    }
    return m_Record.deviceFormat;
}

void ProceduralTexture::SetOwnerIfMissing(int32_t materialInstanceID)
{
    // An existing owner is kept only while its id still resolves to a procedural material; a stale
    // id is replaced.
    if (m_Owner != 0 && GetOwnerMaterial() != nullptr)
        return;
    m_Owner = materialInstanceID;
}

void ProceduralTexture::ApplyOutputRecord(const ProceduralOutputRecord& record)
{
    // Flags and state describe this texture's own device object, which the incoming record knows
    // nothing about. Losing the device-texture flag would make DeleteDeviceTexture skip the
    // deletion.
    const uint32_t flags = m_Record.flags;
    const int32_t state = m_Record.state;
    m_Record = record;
    m_Record.flags = flags;
    m_Record.state = state;
    m_Record.hasGeneratedSize = m_GeneratedParametersValid && m_TextureParameters.width != 0;
}

void ProceduralTexture::ApplyDeviceFormatRule()
{
    // For example, CompressedNoAlpha gives 10, which usage mode 3 or 4 turns into 12; the 4 of a
    // RAW format passes through unchanged.
    int32_t format = GetProceduralOutputTextureFormat(m_Record.format);
    // Lightmap usage modes never take the alpha-less block format.
    if ((m_Record.usageMode == 3 || m_Record.usageMode == 4) && format == 10)
        format = 12;
    m_Record.deviceFormat = format;
    m_Record.usageMode = GetUsageMode();
}

int32_t ProceduralTexture::UploadColorSpace() const
{
    // The stored colour space counts only while the active one is linear; otherwise uploads get 0.
    return GetActiveColorSpace() == kLinearColorSpace ? GetStoredColorSpace() : 0;
}

// May be called at any time: without the flag there is nothing to delete, and only the state is
// reset. The id map entry and the flag go even when there is no device. The empty state is what
// lets a later Awake upload again.
void ProceduralTexture::DeleteDeviceTexture()
{
    if ((m_Record.flags & kProceduralOutputHasDeviceTexture) != 0)
    {
        if (GfxDevice* device = GetGfxDevice())
            device->DeleteTexture(GetOwnTextureID());
        TextureIdMap::Remove(GetOwnTextureID());
        m_Record.flags &= ~uint32_t(kProceduralOutputHasDeviceTexture);
    }
    m_Record.state = kProceduralTextureEmpty;
}

void ProceduralTexture::ApplyTextureSettings(bool mipmaps, int32_t colorSpace)
{
    if (GetGfxDevice() != nullptr)
        m_TextureSettings.Apply(GetOwnTextureID(), 2, mipmaps, colorSpace, GetDepthCompareMode(), false);
}

void ProceduralTexture::UploadPlaceholder()
{
    // Has to come before the flag and state are set below, since it clears both.
    DeleteDeviceTexture();
    static const uint8_t kPlaceholder[4] = {255, 0, 0, 255};
    if (GfxDevice* device = GetGfxDevice())
        device->UploadTexture2D(GetOwnTextureID(), 2, kPlaceholder, sizeof(kPlaceholder), 1, 1, 5, 1, 0, 0);
    TextureIdMap::Insert(GetOwnTextureID(), this);
    // Set even without a device, because the id map entry was added and DeleteDeviceTexture
    // removes it only when this flag is present.
    m_Record.flags |= kProceduralOutputHasDeviceTexture;
    m_Record.state = kProceduralTexturePlaceholder;
    ApplyTextureSettings(false, 0);
}

// Checks the baked bytes against their parameters, uploads them, then records them as the current
// image. On a mismatch it drops the baked image and falls back to the placeholder.
void ProceduralTexture::UploadBakedImage()
{
    DeleteDeviceTexture();
    const ProceduralTextureParameters& baked = m_BakedParameters;
    // One texel as a fraction of the side: width 512 gives 1/512. A zero side gives 1 instead of
    // dividing by zero.
    m_TexelSizeX = baked.width != 0 ? 1.0f / float(baked.width) : 1.0f;
    m_TexelSizeY = baked.height != 0 ? 1.0f / float(baked.height) : 1.0f;
    const int32_t colorSpace = UploadColorSpace();
    // Baked data whose size differs from what its parameters describe would be read
    // past its end by the upload: it is refused, and the placeholder stays meaningful.
    // So is a mip count beyond the full chain, before its levels are summed one by one.
    const bool validShape = baked.width > 0 && baked.height > 0 && baked.mipLevels > 0 &&
        baked.mipLevels <= CalculateMipMapCount3D(baked.width, baked.height, 1);
    // The size is computed only for a valid shape. A 4 × 4 image has a full chain of 3 levels (4,
    // 2, 1), so a mip count of 4 is refused before this call.
    const uint64_t expected = validShape ? CalculateImageMipMapSize(baked.width, baked.height, baked.textureFormat, baked.mipLevels) : 0;
    if (!validShape || expected != m_BakedData.size())
    {
        LogMessage(FormatString("ProceduralTexture %s holds %zu bytes of baked data where its size and format need %llu: the baked image "
                                "is not uploaded.",
                       GetName(), m_BakedData.size(), static_cast<unsigned long long>(expected))
                       .c_str(),
            0, "", __LINE__, kProceduralErrorMode, GetInstanceID());
        // With data and parameters both reset, HasBakedData is false and UploadToGfxDevice returns
        // at its width check, so the refused image is not tried again.
        m_BakedData.clear();
        m_BakedParameters = ProceduralTextureParameters();
        UploadPlaceholder();
        return;
    }
    Texture2DUploadParams params;
    params.textureID = GetOwnTextureID();
    // Points into m_BakedData, so the vector must stay unchanged until the upload call has
    // returned.
    params.data = m_BakedData.data();
    params.dataSize = m_BakedData.size();
    params.width = baked.width;
    params.height = baked.height;
    params.mipCount = baked.mipLevels;
    params.format = baked.textureFormat;
    params.usageMode = GetUsageMode();
    params.colorSpace = colorSpace;
    params.mipSkip = GetMasterTextureLimit();
    params.device = GetCurrentOrMainGfxDevice();
    if (params.device != nullptr)
        UploadTexture2DData(params);
    TextureIdMap::Insert(GetOwnTextureID(), this);
    m_Record.flags |= kProceduralOutputHasDeviceTexture;
    m_Record.state = kProceduralTextureBaked;
    ApplyTextureSettings(baked.mipLevels != 1, colorSpace);
    // From here on the width, height and mip queries report the baked image.
    m_TextureParameters = baked;
    // The bytes go but m_BakedParameters stays. A nonzero width with no bytes is how
    // UploadToGfxDevice recognises that it has to reload from disk.
    m_BakedData.clear();
}

void ProceduralTexture::Awake(int32_t mode)
{
    Texture::Awake(mode);
    m_Record.texture = GetInstanceID();
    // The result of the lookup is dropped. The bit with value 2 in mode skips it; Clone passes 4,
    // so it runs there.
    if ((mode & 2) == 0)
        (void)InstanceIDToObject(m_SubstanceMaterial);
    if (HasBakedData())
    {
        // A texture already showing a baked or generated image is left alone. This matters for
        // readable materials: their generated textures also keep bytes in m_BakedData, and that
        // copy must not replace the full image on the device.
        if (m_Record.state == kProceduralTextureEmpty || m_Record.state == kProceduralTexturePlaceholder)
            UploadBakedImage();
    }
    else if (m_Record.state == kProceduralTextureEmpty)
    {
        UploadPlaceholder();
    }
    ApplyDeviceFormatRule();
}

void ProceduralTexture::CleanupOnMainThread()
{
    DeleteDeviceTexture();
    Texture::CleanupOnMainThread();
}

void ProceduralTexture::UnloadFromGfxDevice(bool forceUnloadAll)
{
    (void)forceUnloadAll;
    // Leaves the state empty, so a later Awake uploads again.
    DeleteDeviceTexture();
}

void ProceduralTexture::UploadToGfxDevice()
{
    if (m_BakedParameters.width == 0)
        return;
    if (m_BakedData.empty())
    {
        // An earlier upload emptied the baked bytes: the file has them.
        ReloadDataFromDisk(nullptr, 0);
        return;
    }
    UploadBakedImage();
}

void ProceduralTexture::UploadGeneratedImage(GeneratedOutputImage& image)
{
    // Stored back into the caller's image. The sides are 16-bit, so the longest chain is 16 levels
    // (65535 halves to 1 in 15 steps) and fits in the byte.
    if (image.mipCount == 0)
        image.mipCount = uint8_t(FullMipChain(image.width, image.height));
    bool known = true;
    const int32_t format = ProceduralPixelFormatToTextureFormat(image.pixelFormat, known);
    if (!known)
        LogMessage(FormatString("Substance output format %d is not supposed to be generated by the Substance engine", image.pixelFormat).c_str(),
            0, "", __LINE__, kProceduralErrorMode, GetInstanceID());

    const ProceduralTextureParameters parameters{image.width, image.height, image.mipCount, format};
    // A new image with the same size, mip count and format is uploaded into the existing device
    // texture. A change, such as 256 × 256 to 512 × 512, deletes it first. So does an invalid
    // flag, which covers the first generated image after a placeholder or baked one and any call
    // to InvalidateGeneratedParameters.
    if ((m_Record.flags & kProceduralOutputHasDeviceTexture) != 0
        && (!m_GeneratedParametersValid || !(parameters == m_TextureParameters)))
        DeleteDeviceTexture();

    m_TexelSizeX = image.width != 0 ? 1.0f / float(image.width) : 1.0f;
    m_TexelSizeY = image.height != 0 ? 1.0f / float(image.height) : 1.0f;
    const int32_t colorSpace = UploadColorSpace();
    Texture2DUploadParams params;
    params.textureID = GetOwnTextureID();
    params.data = image.pixels;
    params.dataSize = CalculateImageMipMapSize(image.width, image.height, format, image.mipCount);
    params.width = image.width;
    params.height = image.height;
    params.mipCount = image.mipCount;
    params.format = format;
    params.usageMode = GetUsageMode();
    params.colorSpace = colorSpace;
    params.mipSkip = GetMasterTextureLimit();
    params.device = GetCurrentOrMainGfxDevice();
    if (params.device != nullptr && image.pixels != nullptr)
        UploadTexture2DData(params);
    TextureIdMap::Insert(GetOwnTextureID(), this);
    m_Record.flags |= kProceduralOutputHasDeviceTexture;
    // An image of zero width leaves the parameters invalid, so the next upload does not take the
    // reuse path.
    m_GeneratedParametersValid = image.width != 0;
    m_TextureParameters = parameters;

    // A readable material keeps the first mip level of RGBA outputs for GetPixels32.
    const ProceduralMaterial* owner = GetOwnerMaterial();
    if (owner != nullptr && owner->IsReadable() && (format == 4 || format == 5) && image.pixels != nullptr)
    {
        // Widened before multiplying, because 65535 × 65535 × 4 does not fit in 32 bits. For 256 ×
        // 256 this is 262144 bytes, the first level alone.
        const size_t bytes = size_t(image.width) * size_t(image.height) * 4;
        // Copies the bytes, so the texture holds no pointer to the caller's pixels.
        m_BakedData.assign(image.pixels, image.pixels + bytes);
        m_BakedParameters = parameters;
    }
    if ((m_Record.flags & kProceduralOutputRebindAfterUpload) != 0)
        RebindMaterialProperties();
    ApplyTextureSettings(image.mipCount != 1, colorSpace);
    // Set at the end because DeleteDeviceTexture above may have reset the state to empty.
    m_Record.state = kProceduralTextureGenerated;
}

void ProceduralTexture::ResetAlphaSource()
{
    ProceduralMaterial* owner = GetOwnerMaterial();
    if (owner == nullptr)
        return;
    const uint32_t key = m_Record.GetPackageUID();
    // try_emplace keeps an entry that is already there and adds 0 when it is missing, so a new
    // entry means not grayscale.
    const uint8_t grayscale = owner->GetKeptOutputUIDs().try_emplace(key, uint8_t(0)).first->second;
    // Replaces the upper 32 bits and keeps the lower ones: key 0x2A with 0x0000000100000005 gives
    // 0x0000002A00000005.
    m_Record.alphaSourceUID = (uint64_t(key) << 32) | (m_Record.alphaSourceUID & 0xFFFFFFFFull);
    m_Record.alphaSource = 0;
    m_Record.alphaSourceIsInverted = false;
    m_Record.alphaSourceIsGrayscale = grayscale != 0;
}

void ProceduralTexture::RebindMaterialProperties()
{
    if (ProceduralMaterial* owner = GetOwnerMaterial())
    {
        const ShaderPropertySheet& sheet = owner->GetProperties();
        owner->UnshareMaterialData();
        if (MaterialSharedState* state = owner->GetSharedState())
            state->ReleasePassCaches();
        std::vector<int32_t> names;
        // The texture entries run from this section's bound up to, but not including, the next
        // section's bound. Several properties may show the source texture, and each of them is
        // gathered.
        for (int32_t i = sheet.GetSectionBound(kShaderPropTexture); i < sheet.GetSectionBound(kShaderPropTexture + 1); ++i)
            if (sheet.GetTextureEntry(i).textureID == m_SourceTextureID)
                names.push_back(sheet.GetName(i));
        // Setting a texture may rebuild the sheet: the names are gathered first.
        for (int32_t name : names)
            owner->SetTexture(name, this);
    }
    // Cleared even when there is no owner, so the rebind is not attempted again on the next
    // upload.
    m_Record.flags &= ~uint32_t(kProceduralOutputRebindAfterUpload);
}

ProceduralTexture* ProceduralTexture::Clone(ProceduralMaterial* owner) const
{
    auto* copy = static_cast<ProceduralTexture*>(
        Object::Produce(&ProceduralTexture::s_TypeRecord, &ProceduralTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (copy == nullptr)
        return nullptr;
    copy->Reset();
    // Awake uploads the placeholder for the copy. It runs before the record is replaced below,
    // since it writes record fields itself.
    copy->Awake(4);
    // With no owner both ids become 0, and SetOwnerIfMissing can still supply one later.
    const int32_t ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
    copy->m_SubstanceMaterial = ownerID;
    copy->m_Owner = ownerID;
    copy->m_Record = ProceduralOutputRecord(this);
    // The copied record carries the source's instance id, so it has to be replaced with the copy's
    // own.
    copy->m_Record.texture = copy->GetInstanceID();
    // Remembers the source's device texture id, which RebindMaterialProperties searches for in the
    // owner's properties.
    copy->m_SourceTextureID = GetTextureID();
    copy->SetName(GetName());
    copy->m_Record.flags = (copy->m_Record.flags & ~uint32_t(kProceduralOutputClearedByClone)) | kProceduralOutputRebindAfterUpload;
    copy->SetUsageMode(GetUsageMode());
    copy->SetStoredColorSpace(GetStoredColorSpace());
    return copy;
}

bool ProceduralTexture::GetPixels32(uint8_t* destination, size_t byteCount) const
{
    const ProceduralMaterial* owner = GetOwnerMaterial();
    const char* materialName = owner != nullptr ? owner->GetName() : GetName();
    // Only RAW itself passes; the RAW format without alpha is refused as well.
    if (m_Record.format != kProceduralOutputRAW)
    {
        LogMessage(FormatString("Substance %s should be set to RAW in order to use GetPixels32 on its texture outputs.", materialName).c_str(),
            0, "", __LINE__, kProceduralWarningMode, GetInstanceID());
        return false;
    }
    // A texture without an owner skips this check and depends on the data tests below.
    if (owner != nullptr && !owner->IsReadable())
    {
        LogMessage(FormatString("The isReadable property of Substance %s should be set to true in order to use GetPixels32 on its texture "
                                "outputs.",
                       materialName)
                       .c_str(),
            0, "", __LINE__, kProceduralWarningMode, GetInstanceID());
        return false;
    }
    const int32_t format = m_BakedParameters.textureFormat;
    // Fails after a baked upload too, since that empties the bytes.
    if (m_BakedData.empty() || (format != 4 && format != 5))
        return false;
    const int32_t width = m_BakedParameters.width;
    const int32_t height = m_BakedParameters.height;
    // The copy is read and written only as far as both sides hold it.
    const uint64_t pixels = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0);
    // A 256 × 128 image needs 32768 × 4 = 131072 bytes on both sides. The product cannot overflow:
    // even two sides of 2147483647 times 4 stay below 2^64.
    if (pixels == 0 || pixels * 4 > m_BakedData.size() || pixels * 4 > byteCount || destination == nullptr)
        return false;
    ImageReference source(width, height, width * 4, format, const_cast<uint8_t*>(m_BakedData.data()));
    ImageReference target(width, height, width * 4, 4, destination);
    // The target is format 4 with tightly packed rows, so a source in format 5 is converted here.
    ImageReference::BlitImage(target, source, 0);
    return true;
}

bool ProceduralTexture::ExtractImage(ImageReference& destination, int blitMode) const
{
    const int32_t width = m_BakedParameters.width > 0 ? m_BakedParameters.width : 0;
    const int32_t height = m_BakedParameters.height > 0 ? m_BakedParameters.height : 0;
    bool done = false;
    // GetPixels32 writes tightly packed format 4 rows, so it can write straight into the
    // destination only if the format, size and row length all match. Anything else, padded rows
    // included, goes through a temporary image that BlitImage then converts or scales.
    if (destination.GetFormat() == 4 && destination.GetWidth() == width && destination.GetHeight() == height
        && destination.GetImageData() != nullptr && destination.GetRowBytes() == width * 4)
    {
        done = GetPixels32(destination.GetImageData(), size_t(width) * size_t(height) * 4);
    }
    else
    {
        // With no baked size this buffer is empty and GetPixels32 returns false, which leads to
        // the error below.
        dynamic_array<uint8_t> temporary(size_t(width) * size_t(height) * 4, kMemGI);
        done = GetPixels32(temporary.data(), temporary.size());
        if (done)
        {
            ImageReference source(width, height, width * 4, 4, temporary.data());
            ImageReference::BlitImage(destination, source, blitMode);
        }
    }
    if (!done)
        LogMessage("Texture data not accessible.", 0, "", __LINE__, kProceduralErrorMode, GetInstanceID());
    return done;
}

size_t ProceduralPixels32Count(const ProceduralTexture& texture)
{
    const int32_t width = texture.GetDataWidth();
    const int32_t height = texture.GetDataHeight();
    // A texture with no recorded size still counts as 1 × 1, so the result is at least 1.
    return size_t(width > 1 ? width : 1) * size_t(height > 1 ? height : 1);
}

std::vector<ProceduralTexture*> GetGeneratedTextures(const ProceduralMaterial& material)
{
    std::vector<ProceduralTexture*> textures;
    // Ids that do not resolve are left out, so a position in the result may differ from the
    // position in the material's list.
    for (int32_t id : material.GetTextures())
    {
        Object* object = InstanceIDToObject(id);
        if (object != nullptr && object->IsDerivedFrom(&ProceduralTexture::s_TypeRecord))
            textures.push_back(static_cast<ProceduralTexture*>(object));
    }
    return textures;
}

std::vector<ProceduralTexture*> GetGeneratedTextureSlots(const ProceduralMaterial& material)
{
    std::vector<ProceduralTexture*> slots;
    slots.reserve(material.GetData().outputs.size());
    for (const ProceduralOutputRecord& record : material.GetData().outputs)
    {
        Object* object = record.texture != 0 ? InstanceIDToObject(record.texture) : nullptr;
        // Unresolved records still take a slot, so index i here matches output i of the material.
        slots.push_back(object != nullptr && object->IsDerivedFrom(&ProceduralTexture::s_TypeRecord) ? static_cast<ProceduralTexture*>(object) : nullptr);
    }
    return slots;
}

ProceduralTexture* FindGeneratedTexture(const ProceduralMaterial& material, const char* name)
{
    // The comparison is case-sensitive, and with duplicate names the first in list order wins.
    // strcmp needs name to be non-null.
    for (ProceduralTexture* texture : GetGeneratedTextures(material))
        if (strcmp(texture->GetName(), name) == 0)
            return texture;
    return nullptr;
}

void RegisterProceduralTextureType()
{
    // A persistent id other than -1 means the type is already registered, so repeated calls do
    // nothing.
    if (ProceduralTexture::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ProceduralTexture::s_TypeRecord, &Texture::s_TypeRecord,
        "ProceduralTexture", "", 186, int32_t(sizeof(ProceduralTexture)), false, false);
    // The factory has to be in place before the info is handed to the registry.
    s_Info.factory = ProduceObjectOfClass<ProceduralTexture>;
    TypeRegistry::RegisterType(s_Info);
}
