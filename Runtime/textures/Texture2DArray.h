#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/textures/ArrayTexture.h"

#include <cstdint>

// Equally sized 2D slices (class id 187), each with its own mip chain, in any valid
// format, block-compressed ones included; the stored colour space picks the sRGB
// device format. The CPU copy is slice-major: slice s at s × slice size, its levels
// one after another. A texture that is not readable gives up its CPU copy once
// uploaded. Main thread, except the reads and AwakeOnLoadThread on the loading thread.
class Texture2DArray : public ArrayTexture
{
public:
    static TypeRecord s_TypeRecord;

    Texture2DArray(MemoryLabel label, CreationMode mode);

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void ApplySettings() override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetImageCount() const override { return m_Depth; }
    int32_t GetDimension() const override { return 5; }
    void PrepareAsyncUpload(AsyncUploadRequest& request, int32_t mipSkip) override;

    // Checks the device, format and sizes, then replaces the CPU copy (0xFF bytes).
    // A refusal logs an error and changes nothing.
    bool InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap);
    void SetPixels(int32_t colorCount, const ColorRGBA* colors, int32_t element, int32_t mip);
    void SetPixels32(int32_t colorCount, const ColorRGBA32* colors, int32_t element, int32_t mip);
    bool GetPixels(int32_t bufferSize, ColorRGBA* colors, int32_t element, int32_t mip) const;
    bool GetPixels32(int32_t bufferSize, ColorRGBA32* colors, int32_t element, int32_t mip) const;
    void RebuildMipMap() override;
    void UploadTexture() override;
    void ReleaseData();

    int32_t GetDepth() const { return m_Depth; }
    uint64_t GetSliceDataSize() const { return m_SliceDataSize; }
    // The byte offset of an element's level.
    uint64_t GetLevelOffset(int32_t element, int32_t mip) const;

private:
    bool AcceptStoredImage(uint32_t storedSize, uint32_t byteCount) override;
    bool CheckLevel(int32_t element, int32_t mip, Level& level) const;

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    uint64_t m_SliceDataSize = 0;
};

void RegisterTexture2DArrayType();
