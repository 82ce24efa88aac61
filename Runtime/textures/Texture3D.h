#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/textures/ArrayTexture.h"

#include <cstdint>

// The volume texture (class id 117): width × height × depth texels of one
// uncompressed format, optionally with a full mip chain, as a CPU copy and a device
// texture. The CPU copy is mip-major; level i holds max(w >> i, 1) × max(h >> i, 1) ×
// max(d >> i, 1) texels as one image of that width and height × depth rows, and the
// buffer has one texel of slack after the data. A texture that is not readable gives
// up its CPU copy once uploaded. Main thread, except the reads and AwakeOnLoadThread
// on the loading thread.
class Texture3D : public ArrayTexture
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kMaxSize = 2048;

    Texture3D(MemoryLabel label, CreationMode mode);

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void ApplySettings() override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetImageCount() const override { return m_Depth; }
    int32_t GetDimension() const override { return 3; }
    void PrepareAsyncUpload(AsyncUploadRequest& request, int32_t mipSkip) override;

    // Checks the size and format, then replaces the CPU copy (0xCD bytes) and drops
    // the device texture. A refusal logs an error and changes nothing.
    bool InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap);
    // Whole mip levels; a count of 0 or null colours does nothing.
    void SetPixels(int32_t colorCount, const ColorRGBA* colors, int32_t mip);
    void SetPixels32(int32_t colorCount, const ColorRGBA32* colors, int32_t mip);
    void GetPixels(ColorRGBA* colors, int32_t mip) const;
    void GetPixels32(ColorRGBA32* colors, int32_t mip) const;
    void RebuildMipMap() override;
    void UploadTexture() override;

    int32_t GetDepth() const { return m_Depth; }

    // The bytes of the mip-major layout: levels 0 to mipCount - 1.
    static uint64_t CalculateDataSize(int32_t width, int32_t height, int32_t depth, int32_t format, int32_t mipCount);
    // The byte offset of level mip.
    uint64_t GetLevelOffset(int32_t mip) const { return CalculateDataSize(m_Width, m_Height, m_Depth, m_Format, mip); }

private:
    bool AcceptStoredImage(uint32_t storedSize, uint32_t byteCount) override;
    // One texel past the data, for the copies read from a file as for new ones.
    uint64_t GetSlackBytes() const override;
    // The level's size (its depth slices as rows) and its start, false (after the
    // message) when there is no CPU copy or the level does not exist.
    bool CheckLevel(int32_t mip, Level& level) const;

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
};

void RegisterTexture3DType();
