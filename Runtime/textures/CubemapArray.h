#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/textures/ArrayTexture.h"

#include <cstdint>

// Cubemaps of one square face size (class id 188), six faces each, every face with
// its own mip chain, in any valid format; the stored colour space picks the sRGB
// device format. The CPU copy is face-major over all cubemaps: image e × 6 + f is
// face f of cubemap e. A texture that is not readable gives up its CPU copy once
// uploaded. Main thread, except the reads and AwakeOnLoadThread on the loading thread.
class CubemapArray : public ArrayTexture
{
public:
    static TypeRecord s_TypeRecord;

    CubemapArray(MemoryLabel label, CreationMode mode);

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Width; }
    int32_t GetImageCount() const override { return m_CubemapCount * 6; }
    int32_t GetDimension() const override { return 6; }
    void PrepareAsyncUpload(AsyncUploadRequest& request, int32_t mipSkip) override;
    virtual int32_t GetCubemapCount() const { return m_CubemapCount; }

    // Checks the device, format and sizes (the height is checked, not kept), then
    // replaces the CPU copy (0xFF bytes). A refusal logs an error and changes nothing.
    bool InitTexture(int32_t width, int32_t height, int32_t cubemapCount, int32_t format, bool mipmap);
    void SetPixels(int32_t colorCount, const ColorRGBA* colors, int32_t face, int32_t element, int32_t mip);
    void SetPixels32(int32_t colorCount, const ColorRGBA32* colors, int32_t face, int32_t element, int32_t mip);
    bool GetPixels(int32_t bufferSize, ColorRGBA* colors, int32_t face, int32_t element, int32_t mip) const;
    bool GetPixels32(int32_t bufferSize, ColorRGBA32* colors, int32_t face, int32_t element, int32_t mip) const;
    void RebuildMipMap() override;
    void UploadTexture() override;
    void ReleaseData();

    uint32_t GetFaceDataSize() const { return m_FaceDataSize; }
    // The byte offset of a face's level.
    uint64_t GetLevelOffset(int32_t face, int32_t element, int32_t mip) const;

private:
    bool AcceptStoredImage(uint32_t storedSize, uint32_t byteCount) override;
    bool CheckLevel(int32_t face, int32_t element, int32_t mip, Level& level) const;

    int32_t m_Width = 0;
    int32_t m_CubemapCount = 0;
    uint32_t m_FaceDataSize = 0;
};

void RegisterCubemapArrayType();
