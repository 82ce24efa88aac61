/*
 * Creates, edits, releases and serializes 2D textures around one reference-counted pixel record,
 * m_TexData. InitTexture checks and sizes a request, then InitTextureInternal swaps in the new
 * record and the fields derived from it. Writes made in place call UnshareTextureData first, so
 * other holders of the record keep their bytes. Apply leads from changed pixels through an
 * optional mip rebuild to UploadTexture. Transfer serves both directions: it writes from the
 * record, and on reading builds one only when the stored numbers agree. Old device textures must
 * be deleted while m_InitFlags, m_IsUploaded and m_HasUnscaledCopy still describe them.
 */
#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageMipMap.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>
#include <limits>

TypeRecord Texture2D::s_TypeRecord;

namespace
{
// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 leaves 64.
// The value > 0 test comes first because 0 would otherwise pass, and it keeps the subtraction from
// overflowing on the lowest int32.
bool IsPowerOfTwoSize(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Pixel data follows the texture's label: "TextureCache" textures keep theirs there.
MemoryLabel Texture2DDataLabel(const Object& texture)
{
    return texture.GetMemoryLabel() == kMemTextureCache ? kMemTextureCache : kMemTexture;
}

// A stored bool byte may hold any value: anything but 0 is true.
bool StoredBool(const bool& stored)
{
    // The byte is copied out because C++ leaves undefined what happens when a bool holding
    // something other than 0 or 1 is read directly.
    uint8_t byte = 0;
    memcpy(&byte, &stored, 1);
    return byte != 0;
}

void LogTextureError(const char* message, int32_t instanceID)
{
    // __LINE__ is this helper's own line, the same for each caller, so the text and the instance
    // id are what tell failures apart.
    LogMessage(message, 0, "", __LINE__, 1, instanceID);
}

// A read record whose stored or streamed bytes do not cover its images.
void LogShortTextureRecord(const Object& texture, uint64_t held, uint64_t imagesBytes)
{
    // The casts match %llu exactly, since uint64_t is a different type from unsigned long long on
    // some platforms.
    const EngineString message = FormatString("Texture2D '%s' holds %llu bytes of pixel data, stored or streamed, fewer than its record of %llu "
                                              "bytes needs: the pixel data is dropped.",
        texture.GetName(), static_cast<unsigned long long>(held), static_cast<unsigned long long>(imagesBytes));
    LogTextureError(message.c_str(), texture.GetInstanceID());
}
} // namespace

Texture2D::Texture2D(MemoryLabel label, CreationMode mode) : Texture(label, mode)
{
    GfxDevice* device = GetRealGfxDeviceUnchecked();
    // Without a device the id comes from the global generator, so a texture made before the device
    // exists still has one.
    m_UnscaledTextureID = device != nullptr ? device->CreateTextureID() : CreateGlobalTextureID();
}

Texture2D::~Texture2D()
{
    if (m_TexData != nullptr)
    {
        m_TexData->Release();
        m_TexData = nullptr;
    }
    // After CleanupOnMainThread the upload flags are already false, so the two DeleteTexture calls
    // are not repeated here.
    DeleteGfxTextures();
}

void Texture2D::Reset()
{
    Texture::Reset();
    // Only the settings return to their defaults; the pixel data, sizes and device textures stay
    // as they are.
    m_TextureSettings = GLTextureSettings();
}

size_t Texture2D::GetRuntimeMemorySize() const
{
    // The size comes from the virtual GetType, so a subclass with its own type record answers its
    // own object size. Pixel bytes and device memory are not counted.
    return size_t(GetType()->size);
}

void Texture2D::CleanupOnMainThread()
{
    // Must come first: deleting the unscaled copy still needs m_UnscaledTextureID, which is freed
    // and zeroed below.
    DeleteGfxTextures();
    TextureIdMap::Remove(m_UnscaledTextureID);
    if (GfxDevice* device = GetRealGfxDeviceUnchecked(); device != nullptr && m_UnscaledTextureID != 0)
        device->FreeTextureID(m_UnscaledTextureID);
    // Zero marks the id as given back, so a second call does not free it again.
    m_UnscaledTextureID = 0;
    Texture::ReleaseTextureID();
}

// Pixel data ---------------------------------------------------------------------

void Texture2D::UnshareTextureData()
{
    // A count of 1 means this texture is the only holder and may write in place, without the cost
    // of a copy.
    if (m_TexData == nullptr || m_TexData->GetRefCount() == 1)
        return;
    // Cloned before the release, because the old record has to stay alive while its bytes are
    // copied.
    SharedTextureData* copy = m_TexData->Clone();
    m_TexData->Release();
    m_TexData = copy;
}

bool Texture2D::GetWritableImageReference(ImageReference& out, int32_t imageIndex, int32_t mip)
{
    if (m_TexData == nullptr)
        return false;
    // Unsharing may replace the record, so it has to happen before the reference is taken; the
    // other way round, the caller would write into bytes that others still hold.
    UnshareTextureData();
    return m_TexData->GetImageReference(out, imageIndex, mip);
}

bool Texture2D::GetImageReference(ImageReference& out, int32_t imageIndex, int32_t mip) const
{
    return m_TexData != nullptr && m_TexData->GetImageReference(out, imageIndex, mip);
}

SharedTextureData* Texture2D::AcquireSharedTextureData() const
{
    if (m_TexData != nullptr)
        m_TexData->AddRef();
    return m_TexData;
}

bool Texture2D::ShareTextureData(SharedTextureData* data)
{
    // Layouts are compared only when both records exist. A texture without data takes any record,
    // and null drops the current one. The texture's own size and format fields are not updated
    // here.
    if (m_TexData != nullptr && data != nullptr && !m_TexData->HasSameLayout(*data))
        return false;
    // The new reference is taken before the old one goes: if data is already this texture's
    // record, releasing first could destroy it.
    if (data != nullptr)
        data->AddRef();
    if (m_TexData != nullptr)
        m_TexData->Release();
    m_TexData = data;
    return true;
}

void Texture2D::UpdatePowerOfTwoFlag()
{
    // Judged on the data size, not the device size, which may differ. A width or height of 0 gives
    // false.
    m_IsPowerOfTwo = IsPowerOfTwoSize(m_Width) && IsPowerOfTwoSize(m_Height);
}

int32_t Texture2D::CountMipmaps() const
{
    // Counted from the data size, whereas m_MipCount is limited by the chain of the device size,
    // so the two can differ.
    return HasMipMap() ? CalculateMipMapCount3D(m_Width, m_Height, 1) : 1;
}

int32_t Texture2D::GetCurrentFormat() const
{
    if (m_TexData != nullptr)
        return m_TexData->m_Format;
    return m_TextureFormat == -1 ? 5 : m_TextureFormat;
}

// Creation -----------------------------------------------------------------------

bool Texture2D::InitTexture(int32_t width, int32_t height, int32_t format, uint32_t flags, int32_t imageCount, int32_t mipCount,
    intptr_t nativeTexture, int32_t nativeDimension)
{
    // The unsigned casts catch negative sizes as well: -1 becomes 4294967295. Every check down to
    // the overflow test runs before anything is changed, so a refused call leaves the texture as
    // it was.
    if (uint32_t(width) > 16384 || uint32_t(height) > 16384)
    {
        LogTextureError("Texture has out of range width / height", GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        LogTextureError("TextureFormat is invalid!", GetInstanceID());
        return false;
    }
    // Only formats 15 to 22 are looked up in the device's support table; any other valid format
    // goes through without that test.
    const bool checked = (format >= 15 && format <= 22);
    if (checked && !GetGraphicsCaps().supportsTextureFormat[format])
    {
        LogTextureError(FormatString("TextureFormat %d is not supported on this platform", format).c_str(), GetInstanceID());
        return false;
    }
    const bool mipChain = (flags & kTexInitMipChain) != 0;
    // -1 asks for the full chain, counted on the device size. Without the mip chain flag it means
    // a single level.
    if (mipCount == -1)
        mipCount = mipChain
            ? CalculateMipMapCount3D(GetGPUTextureSize(width, true, format), GetGPUTextureSize(height, true, format), 1)
            : 1;
    // Stays 0 for a crunched format, whose size does not follow from its dimensions.
    // LoadRawTextureData later makes a record as large as the stream it is given.
    uint64_t imageSize = 0;
    if (!IsCrunchedTextureFormat(format))
        imageSize = mipChain ? CalculateImageMipMapSize(width, height, format, mipCount) : CalculateImageSize(width, height, format);
    // A negative count is multiplied as 0, because the cast would turn it into a huge number; the
    // test below then refuses it.
    const uint64_t total = imageSize * uint64_t(imageCount > 0 ? imageCount : 0);
    const uint64_t padding = IsCompressedTextureFormat(format) ? 0 : GetBytesPerPixel(format);
    // The total, with padding, must fit 32 bits, and one image must fit the int32
    // m_CompleteImageSize. With images of 67108864 bytes, 63 come to 4227858432 and pass this
    // limit, while 64 come to 4294967296, one more than the largest uint32.
    if (imageCount < 0 || total > std::numeric_limits<uint32_t>::max() || total + padding > std::numeric_limits<uint32_t>::max()
        || imageSize > uint64_t(std::numeric_limits<int32_t>::max()))
        return false;
    if (nativeTexture != 0)
    {
        if (GfxDevice* device = GetGfxDevice())
        {
            device->UpdateExternalTextureFromNative(m_TexID, nativeTexture, nativeDimension);
        }
        // Makes InitTextureInternal leave m_TexData null, and tells DeleteGfxTextures later to
        // call ReleaseExternalTexture.
        flags |= kTexInitExternal;
    }
    InitTextureInternal(width, height, format, imageSize, flags, imageCount, mipCount);
    return true;
}

void Texture2D::InitTextureInternal(int32_t width, int32_t height, int32_t format, uint64_t imageSize, uint32_t flags,
    int32_t imageCount, int32_t mipCount)
{
    // Either branch ends with m_TexData null, which is how an external texture stays. Keeping the
    // device textures also keeps m_IsUploaded and m_HasUnscaledCopy, so they can still be deleted
    // later.
    if ((flags & kTexInitKeepGPUTexture) != 0)
    {
        if (m_TexData != nullptr)
            m_TexData->Release();
        m_TexData = nullptr;
    }
    else
    {
        ReleaseDataAndGfxTextures();
    }
    m_TextureDimension = kTexDim2D;
    // Set only after the release above, because DeleteGfxTextures reads the old flags to learn
    // whether the outgoing texture was external.
    m_InitFlags = flags;
    m_Width = width;
    m_Height = height;
    m_TextureFormat = format;
    m_CompleteImageSize = int32_t(imageSize);
    m_ImageCount = imageCount;
    const bool mipChain = (flags & kTexInitMipChain) != 0;
    m_GPUWidth = GetGPUTextureSize(width, mipChain, format);
    m_GPUHeight = GetGPUTextureSize(height, mipChain, format);
    // A count outside the range falls back to one level instead of being clamped: if the full
    // chain has 4 levels, 4 is kept and 5 becomes 1.
    m_MipCount = (mipCount >= 1 && mipCount <= CalculateMipMapCount3D(m_GPUWidth, m_GPUHeight, 1)) ? mipCount : 1;
    if ((flags & kTexInitExternal) == 0)
        m_TexData = SharedTextureData::Create(Texture2DDataLabel(*this), width, height, format, imageSize, imageCount, m_MipCount,
            (flags & kTexInitNoFill) == 0, true);
    // The reciprocal of the device size, not the data size: a device width of 256 gives
    // 0.00390625. A size of 0 is treated as 1 to avoid dividing by zero.
    m_TexelSizeX = 1.0f / float(m_GPUWidth > 0 ? m_GPUWidth : 1);
    m_TexelSizeY = 1.0f / float(m_GPUHeight > 0 ? m_GPUHeight : 1);
    UpdatePowerOfTwoFlag();
}

void Texture2D::ReleaseDataAndGfxTextures()
{
    // Gives up this texture's reference only; a record that others hold lives on.
    if (m_TexData != nullptr)
        m_TexData->Release();
    m_TexData = nullptr;
    DeleteGfxTextures();
}

void Texture2D::DeleteGfxTextures()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
    {
        // With no device there is nothing to delete, but the flags are still cleared so that a
        // later call does not try to delete these textures.
        m_IsUploaded = false;
        m_HasUnscaledCopy = false;
        return;
    }
    if ((m_InitFlags & kTexInitExternal) != 0 && m_TexID != 0)
        device->ReleaseExternalTexture(m_TexID);
    if (m_IsUploaded)
    {
        device->DeleteTexture(m_TexID);
        m_IsUploaded = false;
    }
    if (m_HasUnscaledCopy)
    {
        // GetTextureID answers the unscaled id only while m_HasUnscaledCopy is true, so the flag
        // has to be cleared after this call. Cleared earlier, the id of the main texture would be
        // passed instead.
        device->DeleteTexture(GetTextureID());
        m_HasUnscaledCopy = false;
    }
}

void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    // Marked before uploading, since it is the upload that gives up the CPU copy.
    if (makeNoLongerReadable)
        MarkNoLongerReadable();
    // Compressed pixels keep the mips they have even when an update is asked for, as RebuildMipMap
    // would only log an error for them. The record's format decides here, and it can differ from
    // m_TextureFormat.
    if (IsCompressedTextureFormat(GetCurrentFormat()) || !updateMipmaps)
        UpdateImageDataKeepMips();
    else
        UpdateImageData();
}

void Texture2D::UpdateImageData()
{
    RebuildMipMap();
    UploadTexture(false);
}

void Texture2D::UpdateImageDataKeepMips()
{
    UploadTexture(false);
}

void Texture2D::RebuildMipMap()
{
    // Either sign of a chain is enough. Transfer does not set m_InitFlags, so the flag alone would
    // miss mips that were read from a file.
    if (((m_InitFlags & kTexInitMipChain) == 0 && !HasMipMap()) || m_TexData == nullptr)
        return;
    if (IsCompressedTextureFormat(m_TexData->m_Format))
    {
        LogTextureError("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
        return;
    }
    UnshareTextureData();
    // Bound only after unsharing, which may have replaced the record.
    SharedTextureData& data = *m_TexData;
    for (int32_t image = 0; image < data.m_ImageCount; ++image)
    {
        // Images lie one after another, m_ImageSize apart, and the loop ends at the first one not
        // fully held. With 100-byte images and 250 bytes of data, images 0 and 1 are rebuilt and
        // image 2, which would end at 300, is not.
        const uint64_t offset = uint64_t(image) * data.m_ImageSize;
        if (offset + data.m_ImageSize > data.GetDataSize())
            break;
        CreateMipMap(data.GetData() + offset, data.m_Width, data.m_Height, 1, data.m_Format);
    }
}

bool Texture2D::LoadRawTextureData(const uint8_t* bytes, size_t byteCount)
{
    if (m_TexData == nullptr)
        return false;
    // A crunched stream can have any length, so the whole record is replaced instead of being
    // filled in place. The length must fit the int32 m_CompleteImageSize.
    if (IsCrunchedTextureFormat(m_TexData->m_Format))
    {
        if (byteCount > size_t(std::numeric_limits<int32_t>::max()))
            return false;
        const int32_t width = m_Width;
        const int32_t height = m_Height;
        const int32_t format = m_TextureFormat;
        // Read now because the release below sets m_TexData to null.
        const int32_t previousMips = m_TexData->m_MipCount;
        ReleaseDataAndGfxTextures();
        m_TextureDimension = kTexDim2D;
        // Cleared after the release, which still needs the old flags to treat an external texture
        // properly.
        m_InitFlags = 0;
        m_CompleteImageSize = int32_t(byteCount);
        m_ImageCount = 1;
        m_GPUWidth = GetGPUTextureSize(width, false, format);
        m_GPUHeight = GetGPUTextureSize(height, false, format);
        m_MipCount = (previousMips >= 1 && previousMips <= CalculateMipMapCount3D(m_GPUWidth, m_GPUHeight, 1)) ? previousMips : 1;
        m_TexData = SharedTextureData::Create(Texture2DDataLabel(*this), width, height, format, byteCount, 1, m_MipCount, true, true);
        // Skipped for an empty stream: memcpy must not be given a null pointer, even for 0 bytes.
        if (byteCount != 0)
            memcpy(m_TexData->GetData(), bytes, byteCount);
        m_TexelSizeX = 1.0f / float(m_GPUWidth > 0 ? m_GPUWidth : 1);
        m_TexelSizeY = 1.0f / float(m_GPUHeight > 0 ? m_GPUHeight : 1);
        UpdatePowerOfTwoFlag();
        return true;
    }
    // Only image 0 is filled, and surplus bytes are ignored: for an image of 64 bytes, 63 are
    // refused and 100 copy the first 64. Nothing is uploaded; that is left to Apply.
    if (byteCount < m_TexData->m_ImageSize)
        return false;
    UnshareTextureData();
    if (m_TexData->m_ImageSize != 0)
        memcpy(m_TexData->GetData(), bytes, size_t(m_TexData->m_ImageSize));
    return true;
}

// Serialization ----------------------------------------------------------------------

template<class TransferFunction>
void Texture2D::Transfer(TransferFunction& transfer)
{
    // The order of the transfers is the stored layout, shared by reading and writing, so moving,
    // adding or removing one changes the format for both.
    Texture::Transfer(transfer);
    transfer.SetVersion(2);
    UnshareTextureData();

    int32_t width = 0;
    int32_t height = 0;
    int32_t imageSize = 0;
    int32_t format = 0;
    int32_t mipCount = 1;
    int32_t imageCount = 0;
    if constexpr (!TransferFunction::IsReading())
    {
        // Writing takes the numbers from the record, not from the members. Without a record the
        // defaults above are written: zeros and one mip.
        if (m_TexData != nullptr)
        {
            width = m_TexData->m_Width;
            height = m_TexData->m_Height;
            imageSize = int32_t(m_TexData->m_ImageSize);
            format = m_TexData->m_Format;
            mipCount = m_TexData->m_MipCount;
            imageCount = m_TexData->m_ImageCount;
        }
    }
    transfer.Transfer(width, "m_Width", kNotEditableMask);
    transfer.Transfer(height, "m_Height", kNotEditableMask);
    transfer.Transfer(imageSize, "m_CompleteImageSize", kNotEditableMask);
    transfer.Transfer(format, "m_TextureFormat", kHideInEditorMask);
    bool oldMipMapFlag = false;
    bool readOldMipMap = false;
    // Records up to version 1 hold a yes or no m_MipMap where later ones hold a count. Only the
    // safe reader can tell, so the other transfers always use m_MipCount.
    if constexpr (TransferFunction::IsSafeReading())
        readOldMipMap = transfer.IsVersionAtMost(1);
    if (readOldMipMap)
        transfer.Transfer(oldMipMapFlag, "m_MipMap", kNotEditableMask);
    else
        transfer.Transfer(mipCount, "m_MipCount", kNotEditableMask);
    // Goes through a local so that on reading only the value normalised by StoredBool reaches the
    // member.
    bool readable = m_IsReadable;
    transfer.Transfer(readable, "m_IsReadable");
    if constexpr (TransferFunction::IsReading())
        m_IsReadable = StoredBool(readable);
    transfer.Align();
    transfer.Transfer(imageCount, "m_ImageCount", kNotEditableMask);
    transfer.Transfer(m_TextureDimension, "m_TextureDimension", kHideInEditorMask);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_UsageMode, "m_LightmapFormat");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");

    if constexpr (TransferFunction::IsReading())
    {
        // The old flag becomes a count: the full chain of the device size, or 1.
        if (readOldMipMap)
            mipCount = oldMipMapFlag
                ? CalculateMipMapCount3D(GetGPUTextureSize(width, true, format), GetGPUTextureSize(height, true, format), 1)
                : 1;
        // An unreadable texture may do without CPU bytes unless it comes from a builtin resource
        // file. m_IsReadable therefore has to be read before this point.
        const bool mayStayOutOfMemory = !GetIsReadable() && (transfer.GetFlags() & kBuiltinResourceFile) == 0;
        uint32_t byteCount = 0;
        // Reads only the byte count. Each branch below then makes one TransferTypelessData call
        // for that many bytes, with a null target when they are dropped, and m_StreamData is read
        // after it.
        transfer.TransferTypeless(&byteCount, "image data", kHideInEditorMask);

        m_Width = width;
        m_Height = height;
        m_TextureFormat = format;
        m_CompleteImageSize = imageSize;
        m_ImageCount = imageCount;
        m_GPUWidth = GetGPUTextureSize(width, mipCount > 1, format);
        m_GPUHeight = GetGPUTextureSize(height, mipCount > 1, format);
        m_MipCount = mipCount;
        // Leaves m_TexData null, so a branch below that drops the pixel data has nothing more to
        // undo.
        ReleaseDataAndGfxTextures();

        // A record sized by the stored numbers, which must describe one another (the
        // writer stores what InitTexture computed); bytes past it are never read into it.
        bool sane = width >= 0 && height >= 0 && width <= 16384 && height <= 16384 && imageSize >= 0 && imageCount >= 0
            && imageCount <= 6 && mipCount >= 1 && mipCount <= 15;
        // The image size must equal either the whole chain or level 0 alone. If the chain takes 84
        // bytes and level 0 takes 64, only 84 and 64 pass. Crunched sizes cannot be derived and
        // are exempt.
        if (sane && !IsCrunchedTextureFormat(format))
            sane = uint64_t(imageSize) == CalculateImageMipMapSize(width, height, format, mipCount)
                || uint64_t(imageSize) == CalculateImageSize(width, height, format);
        const uint64_t imagesBytes = sane ? uint64_t(imageSize) * uint64_t(imageCount) : 0;
        const uint64_t recordBytes = sane ? imagesBytes + GetTextureDataPaddingBytes(format) : 0;
        // What the record reserves is backed by what it holds: bytes stored for every
        // image, or none and a stream of at least the images' size (known once the
        // streaming info below is read). A readable record without either is dropped;
        // an unreadable one keeps its shape without bytes, as a streamed one does.
        const bool stored = byteCount > 0 || imagesBytes == 0;
        // Take 6 images of 84 bytes and 4 bytes of padding: the images need 504 and the record
        // holds 508. Counts from 504 to 508 are read, 509 is refused here, 1 to 503 are too short,
        // and 0 waits for the streaming information.
        if (!sane || byteCount > recordBytes)
        {
            const EngineString message = sane
                ? FormatString("Texture2D '%s' stores %u bytes of pixel data, more than its record of %llu bytes holds: the pixel data is "
                               "dropped.",
                      GetName(), byteCount, static_cast<unsigned long long>(recordBytes))
                : FormatString("Texture2D '%s' stores a size, format and mip count that do not describe its pixel data: the pixel data "
                               "is dropped.",
                      GetName());
            LogTextureError(message.c_str(), GetInstanceID());
            transfer.TransferTypelessData(byteCount, nullptr);
        }
        else if (stored && byteCount < imagesBytes)
        {
            LogShortTextureRecord(*this, byteCount, imagesBytes);
            transfer.TransferTypelessData(byteCount, nullptr);
        }
        else if (stored)
        {
            // False only when there are no bytes to read, the images need none and the texture may
            // stay out of memory; the record then carries just its shape.
            const bool allocate = byteCount > 0 || !mayStayOutOfMemory;
            m_TexData = SharedTextureData::Create(Texture2DDataLabel(*this), width, height, format, uint64_t(imageSize), imageCount,
                mipCount, false, allocate);
            transfer.TransferTypelessData(byteCount, allocate ? m_TexData->GetData() : nullptr);
            if constexpr (TransferFunction::IsSafeReading())
            {
                // The pixels were read as one raw block, so values wider than a byte still have
                // the file's byte order and are swapped here, according to the format.
                if ((transfer.GetFlags() & kSwapEndianess) != 0 && allocate)
                    SwapTextureDataEndianness(format, m_TexData->GetData(), byteCount);
            }
        }
        else
        {
            transfer.TransferTypelessData(0, nullptr);
        }
        m_TexelSizeX = 1.0f / float(m_GPUWidth > 0 ? m_GPUWidth : 1);
        m_TexelSizeY = 1.0f / float(m_GPUHeight > 0 ? m_GPUHeight : 1);
        UpdatePowerOfTwoFlag();

        transfer.TransferStreamingInfo(m_StreamData, "m_StreamData");
        // Handled only now because m_StreamData has just been read. No stored bytes means the
        // stream has to cover the images.
        if (sane && !stored)
        {
            // Without a path there is no stream, whatever size was stored. For 504 bytes of
            // images, a stream of 504 is enough and one of 500 is not.
            const uint64_t streamed = m_StreamData.path.empty() ? 0 : m_StreamData.size;
            const bool backed = streamed >= imagesBytes;
            // A readable texture without enough streamed bytes ends up with no record. Otherwise
            // one is made, with memory only if the stream is large enough and the texture may not
            // stay out of memory. That memory is left unfilled: the streamed bytes are not loaded
            // here.
            if (!backed && GetIsReadable())
                LogShortTextureRecord(*this, streamed, imagesBytes);
            else
                m_TexData = SharedTextureData::Create(Texture2DDataLabel(*this), width, height, format, uint64_t(imageSize), imageCount,
                    mipCount, false, backed && !mayStayOutOfMemory);
        }
    }
    else
    {
        // A streamed texture's record has no bytes of its own: only what is there is written.
        uint64_t present = m_TexData != nullptr ? m_TexData->GetImagesSize() : 0;
        // A record that has only its shape describes more than it holds. Cutting the count to the
        // held size writes 0 bytes for it, which a later read takes as the sign to look at the
        // stream.
        if (m_TexData != nullptr && present > m_TexData->GetDataSize())
            present = m_TexData->GetDataSize();
        uint32_t byteCount = uint32_t(present);
        transfer.TransferTypeless(&byteCount, "image data", kHideInEditorMask);
        transfer.TransferTypelessData(byteCount, m_TexData != nullptr ? m_TexData->GetData() : nullptr);
        transfer.TransferStreamingInfo(m_StreamData, "m_StreamData");
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Texture2D)
// Subclasses (Cubemap) transfer these fields first, from their own files.
template void Texture2D::Transfer(DirectWriteTransfer&);
// The body of Transfer is visible in this .cpp alone, so a transfer type used from another file
// needs its own instantiation here or it will not link.
template void Texture2D::Transfer(DirectReadTransfer&);
template void Texture2D::Transfer(PPtrRemapTransfer&);
template void Texture2D::Transfer(TypeTreeGenerateTransfer&);
template void Texture2D::Transfer(TypeTreeReadTransfer&);

void RegisterTexture2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Texture2D::s_TypeRecord, &Texture::s_TypeRecord, "Texture2D", "", 28, int32_t(sizeof(Texture2D)), false, false);
    // The factory and the attribute are put into s_Info before RegisterType is handed it, so the
    // registry is given a complete entry.
    s_Info.factory = ProduceObjectOfClass<Texture2D>;
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}
