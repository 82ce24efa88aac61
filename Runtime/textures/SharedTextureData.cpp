/*
 * Creates, copies and frees reference-counted records of texture bytes, and answers size and
 * format questions about them. Create is the base of CreateOverExternal and Clone, which ask it
 * for no bytes and then set m_Data themselves; CreateEmpty gives a blank record, such as Decrunch
 * fills from a crunched source. Factories hand out a count of 1, and Release destroys the record
 * with the last reference. GetImageReference turns image and mip indices into a view of the shared
 * bytes, not a copy, so the record must outlive the view.
 */
#include "Runtime/textures/SharedTextureData.h"

#include "Runtime/textures/CrunchTextureData.h"
#include "Runtime/textures/Image.h"
#include "Runtime/threads/Log.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
int32_t NextPowerOfTwo(int32_t value)
{
    // Doubling stops at 1 << 30, the largest power of two an int32_t holds. 5 gives 8, 8 stays 8,
    // and values below 2 give 1.
    int32_t result = 1;
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

// Base-2 logarithm of the smallest power of two not below the value.
int32_t CeilLog2(int32_t value)
{
    int32_t log = 0;
    // The 64-bit shift lets the loop end for values above 1 << 30, where log reaches 31. 5 gives
    // 3.
    while ((int64_t(1) << log) < value)
        ++log;
    return log;
}
} // namespace

SharedTextureData* SharedTextureData::Create(MemoryLabel label, int32_t width, int32_t height, int32_t format, uint64_t imageSize,
    int32_t imageCount, int32_t mipCount, bool fill, bool allocate)
{
    // The memory comes from MallocWithLabel and the destructor is private, so a record must end
    // through Release, not delete.
    SharedTextureData* data = new (MallocWithLabel(sizeof(SharedTextureData), 16, label)) SharedTextureData(label);
    data->m_Width = width;
    data->m_Height = height;
    data->m_Format = format;
    data->m_ImageSize = imageSize;
    data->m_ImageCount = imageCount;
    data->m_MipCount = mipCount;
    if (allocate)
    {
        // One 2 × 2 image of format 4 with an image size of 16 gets 16 + 4 = 20 bytes.
        data->m_Data.resize_uninitialized(size_t(data->GetImagesSize()) + GetTextureDataPaddingBytes(format));
        if (fill && !data->m_Data.empty())
            memset(data->m_Data.data(), 0xCD, data->m_Data.size());
    }
    return data;
}

SharedTextureData* SharedTextureData::CreateEmpty(MemoryLabel label)
{
    return new (MallocWithLabel(sizeof(SharedTextureData), 16, label)) SharedTextureData(label);
}

bool SharedTextureData::Decrunch(const SharedTextureData& source)
{
    m_Format = source.m_Format;
    m_Width = source.m_Width;
    m_Height = source.m_Height;
    m_MipCount = source.m_MipCount;
    m_ImageCount = source.m_ImageCount;
    // The crunched bytes never reach past the record's own.
    uint64_t size = std::min<uint64_t>(source.m_ImageSize, source.m_Data.size());
    int32_t format = m_Format;
    // After this call, size and format are used as the unpacked byte count and format. A null
    // result leaves m_Data as it was, though the fields above already hold the source's values.
    uint8_t* plain = DecrunchTextureData(source.GetData(), size, format, m_MipCount, m_Width, m_Height, m_ImageCount, kMemTempAlloc);
    if (plain == nullptr)
    {
        LogMessage("Decrunching failed.", 0, "", __LINE__, 1);
        return false;
    }
    m_Data.assign(plain, plain + size);
    FreeWithLabel(plain, kMemTempAlloc);
    // 96 unpacked bytes over 6 images give 16 each; a count of 0 must not reach the division.
    m_ImageSize = m_ImageCount > 0 ? size / uint64_t(m_ImageCount) : 0;
    m_Format = format;
    return true;
}

SharedTextureData* SharedTextureData::CreateOverExternal(MemoryLabel label, int32_t width, int32_t height, int32_t format,
    uint64_t imageSize, int32_t imageCount, int32_t mipCount, uint8_t* bytes)
{
    SharedTextureData* data = Create(label, width, height, format, imageSize, imageCount, mipCount, false, false);
    const size_t size = size_t(data->GetImagesSize());
    // The caller's bytes must outlive this record. The size counts the images only, with no
    // padding behind them.
    data->m_Data.assign_external(bytes, size, size);
    return data;
}

SharedTextureData* SharedTextureData::Clone() const
{
    SharedTextureData* copy = Create(m_Label, m_Width, m_Height, m_Format, m_ImageSize, m_ImageCount, m_MipCount, false, false);
    // The label is set before the assign so that the copied bytes, padding included, are allocated
    // under it.
    copy->m_Data.set_memory_label(m_Data.get_memory_label());
    copy->m_Data.assign(m_Data.begin(), m_Data.end());
    return copy;
}

void SharedTextureData::Release() const
{
    // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
    // acquire-release order makes other holders' writes visible before the record is destroyed.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    SharedTextureData* self = const_cast<SharedTextureData*>(this);
    // The label is a member, so it is copied out before the destructor runs and then used for the
    // free.
    const MemoryLabel label = m_Label;
    self->~SharedTextureData();
    FreeWithLabel(self, label);
}

bool SharedTextureData::HasSameLayout(const SharedTextureData& other) const
{
    return m_Width == other.m_Width && m_Height == other.m_Height && m_Format == other.m_Format && m_ImageSize == other.m_ImageSize
        && m_ImageCount == other.m_ImageCount && m_MipCount == other.m_MipCount;
}

uint64_t SharedTextureData::GetMipOffset(int32_t mip) const
{
    return CalculateImageMipMapSize(m_Width, m_Height, m_Format, mip);
}

bool SharedTextureData::GetImageReference(ImageReference& out, int32_t imageIndex, int32_t mip) const
{
    if (m_Data.empty() || IsCompressedTextureFormat(m_Format) || imageIndex < 0 || imageIndex >= m_ImageCount || mip < 0)
        return false;
    const int32_t width = (m_Width >> mip) > 0 ? m_Width >> mip : 1;
    const int32_t height = (m_Height >> mip) > 0 ? m_Height >> mip : 1;
    // With 4 × 4 images of format 4 and 3 mips, m_ImageSize is 64 + 16 + 4 = 84. Image 1, mip 1
    // starts at 84 + 64 = 148, and its 16 bytes end at 164.
    const uint64_t offset = uint64_t(imageIndex) * m_ImageSize + GetMipOffset(mip);
    if (offset + CalculateImageSize(width, height, m_Format) > m_Data.size())
        return false;
    out = ImageReference(width, height, int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), m_Format)), m_Format, GetData() + offset);
    return true;
}

ImageReference SharedTextureData::GetImageReference(int32_t imageIndex, int32_t mip) const
{
    ImageReference view;
    if (!GetImageReference(view, imageIndex, mip))
        return ImageReference();
    return view;
}

bool IsCompressedTextureFormat(int32_t f)
{
    return (f >= 10 && f <= 12) || (f >= 24 && f <= 36) || (f >= 41 && f <= 59) || f == 64 || f == 65;
}

bool IsCrunchedTextureFormat(int32_t f)
{
    return f == 28 || f == 29 || f == 64 || f == 65;
}

uint32_t GetTextureDataPaddingBytes(int32_t format)
{
    return IsCompressedTextureFormat(format) ? 0 : GetBytesPerPixel(format);
}

int32_t GetTextureBlockAlignment(int32_t f)
{
    // Formats 30 to 33 and 48 to 59 count as compressed but get an alignment of 1 here.
    const bool blocks = (f >= 10 && f <= 12) || (f >= 24 && f <= 29) || (f >= 34 && f <= 36) || (f >= 41 && f <= 47) || f == 64 || f == 65;
    return blocks ? 4 : 1;
}

bool IsNPOTSupportedFor(bool hasMipMap)
{
    const int32_t level = GetGraphicsCaps().npotSupport;
    return hasMipMap ? level == 2 : level > 0;
}

int32_t GetGPUTextureSize(int32_t size, bool hasMipMap, int32_t format)
{
    // A stored size far beyond any device's (a damaged record) is left as it is: its
    // rounding would overflow, and the record is refused for it anyway.
    if (size < 0 || size > (1 << 30))
        return size;
    const int32_t alignment = GetTextureBlockAlignment(format);
    // Rounds up to whole blocks: size 5 with alignment 4 gives 8, with alignment 1 it stays 5.
    int32_t result = (size + alignment - 1) / alignment * alignment;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Covers devices whose partial support leaves out compressed formats: 12 becomes 16 here even
    // without mips, where the return below would have kept it.
    if (IsCompressedTextureFormat(format) && caps.npotSupport < 2 && caps.npotRestrictedExcludesCompressed)
        result = NextPowerOfTwo(result);
    return IsNPOTSupportedFor(hasMipMap) ? result : NextPowerOfTwo(result);
}

int32_t CalculateMipLevelForTargetSize(int32_t width, int32_t height, int32_t targetWidth, int32_t targetHeight)
{
    // Both sizes are compared as rounded-up powers of two. 1024 × 512 for a 256 × 256 target gives
    // 10 - 8 = 2 and 9 - 8 = 1, so level 2; a larger target gives 0.
    const int32_t x = CeilLog2(width) - CeilLog2(targetWidth);
    const int32_t y = CeilLog2(height) - CeilLog2(targetHeight);
    const int32_t level = x > 0 ? x : 0;
    return level > y ? level : y;
}

void SwapTextureDataEndianness(int32_t format, uint8_t* bytes, size_t byteCount)
{
    if (format == 2 || format == 7 || format == 13)
    {
        // An odd last byte has no partner and stays as it is.
        for (size_t i = 0; i + 1 < byteCount; i += 2)
        {
            const uint8_t low = bytes[i];
            bytes[i] = bytes[i + 1];
            bytes[i + 1] = low;
        }
    }
    else if (format == 6)
    {
        for (size_t i = 0; i + 3 < byteCount; i += 4)
        {
            // Reverses the four bytes, so 1 2 3 4 becomes 4 3 2 1; a second pass restores them.
            uint8_t* unit = bytes + i;
            const uint8_t a = unit[0], b = unit[1];
            unit[0] = unit[3];
            unit[1] = unit[2];
            unit[2] = b;
            unit[3] = a;
        }
    }
}
