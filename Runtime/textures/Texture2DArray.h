#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/textures/Texture.h"

#include <cstdint>

// Equally sized 2D slices (class id 187), each with its own mip chain, in any valid
// format, block-compressed ones included; the stored colour space picks the sRGB
// device format. The CPU copy is slice-major: slice s at s × slice size, its levels
// one after another. A texture that is not readable gives up its CPU copy once
// uploaded. Main thread, except the reads and AwakeOnLoadThread on the loading thread.
class Texture2DArray : public Texture
{
public:
    static TypeRecord s_TypeRecord;

    Texture2DArray(MemoryLabel label, CreationMode mode);
    ~Texture2DArray() override;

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
    int32_t GetDimension() const override { return 5; }
    void PrepareAsyncUpload(AsyncUploadRequest& request, int32_t mipSkip) override;
    bool GetIsReadable() const override { return m_IsReadable; }
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;
    bool ExtractImage(ImageReference& destination, int blitMode) const override;

    // Checks the device, format and sizes, then replaces the CPU copy (0xFF bytes).
    // A refusal logs an error and changes nothing.
    bool InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap);
    void SetPixels(int32_t colorCount, const ColorRGBA* colors, int32_t element, int32_t mip);
    void SetPixels32(int32_t colorCount, const ColorRGBA32* colors, int32_t element, int32_t mip);
    bool GetPixels(int32_t bufferSize, ColorRGBA* colors, int32_t element, int32_t mip) const;
    bool GetPixels32(int32_t bufferSize, ColorRGBA32* colors, int32_t element, int32_t mip) const;
    void RebuildMipMap();
    void Apply(bool updateMipmaps);
    void UploadTexture();
    void ReleaseData();

    int32_t GetDepth() const { return m_Depth; }
    int32_t GetFormat() const { return m_Format; }
    uint8_t* GetPixelData() const { return m_PixelData; }
    uint64_t GetDataSize() const { return m_DataSize; }
    uint64_t GetSliceDataSize() const { return m_SliceDataSize; }
    bool IsUploaded() const { return m_IsUploaded; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    // The byte offset of an element's level.
    uint64_t GetLevelOffset(int32_t element, int32_t mip) const;

private:
    void DeleteDeviceTexture();
    bool CheckLevel(int32_t element, int32_t mip, int32_t& width, int32_t& height, uint8_t*& start) const;

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    int32_t m_Format = 5;
    uint8_t* m_PixelData = nullptr;
    uint64_t m_DataSize = 0;
    uint64_t m_SliceDataSize = 0;
    bool m_IsUploaded = false;
    bool m_IsReadable = true;
    bool m_NoLongerReadable = false;
};

// The device format's colour-space column for a stored colour space: the stored one
// in a linear project, linear when the format has no sRGB entry.
int32_t GetArrayTextureColorSpace(int32_t format, int32_t storedColorSpace);

void RegisterTexture2DArrayType();
