#pragma once

#include "Runtime/GfxDevice/GfxCountedRecord.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

// The pixel bytes of a texture, shared by reference between textures and the device
// commands that upload them, copied only before a write (Texture2D's copy-on-write).
// Layout: image i at i × m_ImageSize; within an image mip m at the summed size of
// levels 0 to m - 1, each level max(1, width >> m) × max(1, height >> m). Owned
// bytes carry padding behind the last image (one pixel for uncompressed formats).
// The count is atomic; the holder that drops it to 0 frees the record, on any thread.
struct SharedTextureData final : GfxCountedRecord
{
    // The record and its bytes under the label; bytes sized (and filled with 0xCD)
    // when asked.
    static SharedTextureData* Create(MemoryLabel label, int32_t width, int32_t height, int32_t format, uint64_t imageSize,
        int32_t imageCount, int32_t mipCount, bool fill, bool allocate);
    // An empty record.
    static SharedTextureData* CreateEmpty(MemoryLabel label);
    // A record over bytes someone else owns: never copied or freed.
    static SharedTextureData* CreateOverExternal(MemoryLabel label, int32_t width, int32_t height, int32_t format, uint64_t imageSize,
        int32_t imageCount, int32_t mipCount, uint8_t* bytes);
    // The exact copy copy-on-write makes: the same labels, count 1.
    SharedTextureData* Clone() const;

    void AddRef() const override { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const override;
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    bool HasSameLayout(const SharedTextureData& other) const;
    // A view of the mip; false for empty data and compressed formats.
    bool GetImageReference(ImageReference& out, int32_t imageIndex, int32_t mip) const;
    ImageReference GetImageReference(int32_t imageIndex, int32_t mip) const;
    // The byte offset of mip m within an image.
    uint64_t GetMipOffset(int32_t mip) const;

    // This empty record takes the source's crunched pixels as plain block-compressed
    // data, its format the decrunched one. False, after "Decrunching failed.", when
    // the data cannot be unpacked.
    bool Decrunch(const SharedTextureData& source);

    // The image's best-matching mip (or mip 0) into the destination (crunched data is
    // unpacked first): resampled for a
    // blit mode other than 0, else copied with the edges repeated past the level's
    // size. Compressed levels are decoded first. False when nothing can be read.
    bool ExtractImage(ImageReference& destination, int blitMode, bool bestMip, int32_t imageIndex) const;
    // The block rows of the best-matching mip of a compressed image into bytes laid
    // out for destinationWidth × destinationHeight, the rest zeroed.
    void CopyBestMipBlocks(uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight, int32_t imageIndex) const;

    uint8_t* GetData() const { return const_cast<uint8_t*>(m_Data.data()); }
    size_t GetDataSize() const { return m_Data.size(); }
    // Bytes of all images without the padding.
    uint64_t GetImagesSize() const { return m_ImageSize * uint64_t(m_ImageCount > 0 ? m_ImageCount : 0); }

    MemoryLabel m_Label;
    mutable std::atomic<int32_t> m_RefCount{1};
    dynamic_array<uint8_t> m_Data;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Format = 0;
    uint64_t m_ImageSize = 0;
    int32_t m_ImageCount = 0;
    int32_t m_MipCount = 0;

private:
    explicit SharedTextureData(MemoryLabel label) : m_Label(label), m_Data(label) {}
    ~SharedTextureData() = default;
};

// Formats 10 to 12, 24 to 36, 41 to 59, 64 and 65.
bool IsCompressedTextureFormat(int32_t format);
// Formats 28, 29, 64 and 65.
bool IsCrunchedTextureFormat(int32_t format);
// The bytes behind the last image: none for compressed formats, else one pixel.
uint32_t GetTextureDataPaddingBytes(int32_t format);
// 4 for the block formats whose device size rounds to whole blocks, else 1.
int32_t GetTextureBlockAlignment(int32_t format);
// With mips the device's non-power-of-two level must be full; without, above none.
bool IsNPOTSupportedFor(bool hasMipMap);
// The size the device texture gets for a data size.
int32_t GetGPUTextureSize(int32_t size, bool hasMipMap, int32_t format);
// Halvings after which neither size exceeds the target.
int32_t CalculateMipLevelForTargetSize(int32_t width, int32_t height, int32_t targetWidth, int32_t targetHeight);
// 16-bit units of formats 2, 7 and 13, 32-bit units of format 6; others unchanged.
void SwapTextureDataEndianness(int32_t format, uint8_t* bytes, size_t byteCount);
