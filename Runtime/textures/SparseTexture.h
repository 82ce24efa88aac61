#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/textures/Texture.h"

#include <cstdint>

// A large 2D texture (class id 171) whose storage the device commits tile by tile:
// created with a size, format and mip count, it learns the device's tile size, and
// tiles of each mip level are uploaded or unloaded one at a time. No pixels stay on
// the CPU side. Main thread.
class SparseTexture : public Texture
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kMaxSize = 16384;

    SparseTexture(MemoryLabel label, CreationMode mode);
    ~SparseTexture() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDimension() const override { return 2; }
    void UnloadFromGfxDevice(bool) override { DestroyDeviceTexture(); }
    void UploadToGfxDevice() override {}
    bool ExtractImage(ImageReference&, int) const override { return false; }

    // Checks the format, the device's support and the size, then makes the device
    // texture; -1 mips is the full chain, other counts are clamped to it. A refusal
    // logs an error and changes nothing.
    bool Create(int32_t width, int32_t height, int32_t format, int32_t mipCount, int32_t colorSpace);
    // One tile of a mip level (tile indices on the mip-0 grid); null data unloads it.
    void UpdateTileRaw(int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data, size_t length);
    // The same from 32-bit colours, converted to the texture's format.
    void UpdateTile(int32_t tileX, int32_t tileY, int32_t mip, const ColorRGBA32* colors, int32_t count);
    void DestroyDeviceTexture();

    int32_t GetTileWidth() const { return m_TileWidth; }
    int32_t GetTileHeight() const { return m_TileHeight; }
    int32_t GetFormat() const { return m_Format; }
    bool IsCreated() const { return m_IsCreated; }

private:
    // The checks both tile uploads share; false after the message.
    bool CheckTile(int32_t tileX, int32_t tileY, int32_t mip) const;
    void TileExtent(int32_t mip, int32_t& width, int32_t& height) const;

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_TileWidth = 1;
    int32_t m_TileHeight = 1;
    int32_t m_Format = 5;
    bool m_IsCreated = false;
};

void RegisterSparseTextureType();
