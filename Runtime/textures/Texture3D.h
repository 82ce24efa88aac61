#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/textures/Texture.h"

#include <cstdint>

// The volume texture (class id 117): width × height × depth texels of one
// uncompressed format, optionally with a full mip chain, as a CPU copy and a device
// texture. The CPU copy is mip-major; level i holds max(w >> i, 1) × max(h >> i, 1) ×
// max(d >> i, 1) texels as one image of that width and height × depth rows, and the
// buffer has one texel of slack after the data. A texture that is not readable gives
// up its CPU copy once uploaded. Main thread, except the reads and AwakeOnLoadThread
// on the loading thread.
class Texture3D : public Texture
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kMaxSize = 2048;

    Texture3D(MemoryLabel label, CreationMode mode);
    ~Texture3D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void AwakeOnLoadThread() override;
    void Reset() override;
    size_t GetRuntimeMemorySize() const override { return size_t(m_DataSize); }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void ApplySettings() override;
    bool IsReloadable() const override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetImageCount() const override { return m_Depth; }
    int32_t GetDimension() const override { return 3; }
    void PrepareAsyncUpload(AsyncUploadRequest& request, int32_t mipSkip) override;
    bool GetIsReadable() const override { return m_IsReadable; }
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;
    bool ExtractImage(ImageReference& destination, int blitMode) const override;

    // Checks the size and format, then replaces the CPU copy (0xCD bytes) and drops
    // the device texture. A refusal logs an error and changes nothing.
    bool InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap);
    // Whole mip levels; a count of 0 or null colours does nothing.
    void SetPixels(int32_t colorCount, const ColorRGBA* colors, int32_t mip);
    void SetPixels32(int32_t colorCount, const ColorRGBA32* colors, int32_t mip);
    void GetPixels(ColorRGBA* colors, int32_t mip) const;
    void GetPixels32(ColorRGBA32* colors, int32_t mip) const;
    void RebuildMipMap();
    void Apply(bool updateMipmaps);
    void UploadTexture();

    int32_t GetDepth() const { return m_Depth; }
    int32_t GetFormat() const { return m_Format; }
    uint8_t* GetPixelData() const { return m_PixelData; }
    uint64_t GetDataSize() const { return m_DataSize; }
    bool IsUploaded() const { return m_IsUploaded; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    void MarkNoLongerReadable()
    {
        m_IsReadable = false;
        m_NoLongerReadable = true;
    }

    // The bytes of the mip-major layout: levels 0 to mipCount - 1.
    static uint64_t CalculateDataSize(int32_t width, int32_t height, int32_t depth, int32_t format, int32_t mipCount);
    // The byte offset of level mip.
    uint64_t GetLevelOffset(int32_t mip) const { return CalculateDataSize(m_Width, m_Height, m_Depth, m_Format, mip); }

private:
    void FreePixelData();
    void DeleteDeviceTexture();
    // The level's size and its start, false (after the message) when there is no
    // CPU copy or the level does not exist.
    bool CheckLevel(int32_t mip, int32_t& width, int32_t& rows, uint8_t*& start) const;

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    int32_t m_Format = 5;
    uint8_t* m_PixelData = nullptr;
    uint64_t m_DataSize = 0;
    bool m_IsUploaded = false;
    bool m_IsReadable = true;
    bool m_NoLongerReadable = false;
};

void RegisterTexture3DType();
