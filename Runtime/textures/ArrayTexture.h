#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/textures/Texture.h"

#include <cstdint>

class GfxDevice;

// What the textures of many images share (Texture2DArray, CubemapArray, Texture3D):
// one CPU copy of every image's mip chain (label Texture, 32-byte aligned), its
// device texture, the readable flag and the stored form's tail. Each kind keeps its
// sizes, its layout of the copy, its checks and its device upload; this class is not a
// stored type of its own. A texture that is not readable gives up its CPU copy once
// uploaded. Main thread, except the reads and AwakeOnLoadThread on the loading thread.
class ArrayTexture : public Texture
{
public:
    ArrayTexture(MemoryLabel label, CreationMode mode);
    ~ArrayTexture() override;

    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void AwakeOnLoadThread() override;
    void Reset() override;
    size_t GetRuntimeMemorySize() const override { return size_t(m_DataSize); }
    bool IsReloadable() const override;
    bool GetIsReadable() const override { return m_IsReadable; }
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;
    // Blits the first image of the copy (of the data width and height); false without one.
    bool ExtractImage(ImageReference& destination, int blitMode) const override;

    // Rebuilds every image's mips when asked, then uploads. Made no longer readable
    // first when asked: the upload then drops the CPU copy, and the device texture is
    // kept through the device-wide unload and reload passes, as nothing could bring
    // it back.
    void Apply(bool updateMipmaps, bool makeNoLongerReadable = false);
    virtual void RebuildMipMap() = 0;
    // Sends the copy to the device when the device and the copy allow it.
    virtual void UploadTexture() = 0;

    int32_t GetFormat() const { return m_Format; }
    uint8_t* GetPixelData() const { return m_PixelData; }
    uint64_t GetDataSize() const { return m_DataSize; }
    bool IsUploaded() const { return m_IsUploaded; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }

protected:
    // One mip level of one image inside the copy: `rows` rows of `width` texels.
    struct Level
    {
        uint8_t* start = nullptr;
        int32_t width = 0;
        int32_t rows = 0;
    };

    // Logs an error naming this texture.
    void LogTextureError(const char* message) const;

    // max(size >> mip, 1).
    static int32_t LevelSize(int32_t size, int32_t mip)
    {
        const int32_t level = size >> mip;
        return level > 0 ? level : 1;
    }

    void FreePixelData();
    void DeleteDeviceTexture();
    // An uninitialised copy of `bytes` (0 counts as 1); null when there is no memory.
    uint8_t* AllocatePixelData(uint64_t bytes) const;
    // Drops the old copy and device texture, then owns `pixels` as the copy.
    void AdoptPixelData(uint8_t* pixels, uint64_t bytes, int32_t format, int32_t mipCount);
    // Bytes allocated past the stored data when a copy is read (Texture3D keeps one texel).
    virtual uint64_t GetSlackBytes() const { return 0; }

    // A 2D array or cube array as a script asks for it.
    struct LayeredShape
    {
        // In the messages: "Texture2DArray", "TextureCubeArray".
        const char* name;
        bool supported;
        int32_t width;
        // Checked against the size limit; the images are `imageHeight` high (a cube's
        // faces are square).
        int32_t height;
        int32_t imageHeight;
        // Elements of `imagesPerLayer` device slices each, called `layerName`.
        int32_t layers;
        int32_t imagesPerLayer;
        const char* layerName;
        int32_t format;
        bool mipmap;
    };
    // Checks the device, format, sizes and total in that order, then replaces the copy
    // with one of every image's mip chain (0xFF bytes) and sets the format and mip
    // count; `imageBytes` is one image's chain. A refusal logs an error and changes
    // nothing; the kind sets its own sizes after a success.
    bool InitLayers(const LayeredShape& shape, uint64_t& imageBytes);
    // Rebuilds the mips of the `images` images of `imageBytes` each that lie inside the
    // copy; a compressed format is refused as one of `name` textures.
    void RebuildImageMipMaps(const char* name, int32_t images, uint64_t imageBytes, int32_t width, int32_t height);

    void SetLevelPixels(const Level& level, int32_t colorCount, const ColorRGBA* colors);
    // Logs and writes nothing unless the count is the level's texel count.
    void SetLevelPixels32(const Level& level, int32_t colorCount, const ColorRGBA32* colors);
    // False, after logging that `call` was given too small a buffer, when it holds
    // fewer than the level's texels.
    bool BufferHoldsLevel(const Level& level, int32_t bufferSize, const char* call) const;
    // False, after logging, when the buffer holds fewer than the level's texels.
    bool GetLevelPixels(const Level& level, int32_t bufferSize, ColorRGBA* colors) const;
    bool GetLevelPixels32(const Level& level, int32_t bufferSize, ColorRGBA32* colors) const;

    // After the kind's device call: the id map, the sampler settings and name, and the
    // copy freed when the texture is not readable.
    void FinishUpload(GfxDevice& device);
    // The request's format, file, size (`bytes`, or the stored size when crunched) and
    // flags; the kind fills its sizes first.
    void FinishAsyncUploadRequest(AsyncUploadRequest& request, uint64_t bytes);

    // The stored form from "m_DataSize" on: the sizes, sampler settings, colour space
    // (when `hasColorSpace`), readable flag, image data and streaming info. On reading,
    // AcceptStoredImage decides whether the stored bytes fit the kind's stored fields;
    // those that do not are skipped with an error naming the `name` texture. Defined in
    // internal/ArrayTextureTransfer.h, for the kinds' Transfer.
    template<class TransferFunction>
    void TransferImageData(TransferFunction& transfer, const char* name, bool hasColorSpace);
    // Called on reading with the copy gone: whether `byteCount` stored bytes (0 for a
    // streamed texture) fit the kind's stored fields and `storedSize`. A kind sets its
    // own layout from them; on false it resets what must not describe a missing copy.
    virtual bool AcceptStoredImage(uint32_t storedSize, uint32_t byteCount) = 0;
    void LogStoredImageMismatch(const char* name, uint32_t byteCount) const;

    int32_t m_Format = 5;
    uint8_t* m_PixelData = nullptr;
    uint64_t m_DataSize = 0;
    bool m_IsUploaded = false;
    bool m_IsReadable = true;
    bool m_NoLongerReadable = false;
};

// The device format's colour-space column for a stored colour space: the stored one
// in a linear project, linear when the format has no sRGB entry.
int32_t GetArrayTextureColorSpace(int32_t format, int32_t storedColorSpace);
