#pragma once

#include "Runtime/textures/Texture.h"
#include "Runtime/math/Color.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct SharedTextureData;
struct ColorRGBA32;
struct ColorRGBA;

// TextureInitFlags: how InitTexture builds the texture.
enum TextureInitFlags : uint32_t
{
    kTexInitNone = 0,
    // A mip chain; the device size is computed for mipmapped use.
    kTexInitMipChain = 1,
    // New pixel data is left unfilled (otherwise 0xCD bytes).
    kTexInitNoFill = 4,
    // Re-initialising releases the pixel data only; the device textures stay.
    kTexInitKeepGPUTexture = 8,
    // The texture wraps a native texture; no pixel data.
    kTexInitExternal = 16,
};

// The 2D texture of scenes, bundles and scripts (class id 28). Its pixel bytes are a
// shared, copy-on-write SharedTextureData; the device holds them under m_TexID at the
// device size, and, when that differs from the data size, a padded copy at the
// data's own texel size under m_UnscaledTextureID (which GetTextureID then answers).
// A texture that is not readable gives up its CPU copy once uploaded. Main thread,
// except the reads and AwakeOnLoadThread on the loading thread.
struct Rectf;

class Texture2D : public Texture
{
public:
    static TypeRecord s_TypeRecord;

    Texture2D(MemoryLabel label, CreationMode mode);
    ~Texture2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void AwakeOnLoadThread() override;
    void Reset() override;
    size_t GetRuntimeMemorySize() const override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void ApplySettings() override;
    int32_t GetTextureID() const override { return m_HasUnscaledCopy ? m_UnscaledTextureID : m_TexID; }
    int32_t GetGPUWidth() const override { return m_GPUWidth; }
    int32_t GetGPUHeight() const override { return m_GPUHeight; }
    Vector2f GetTexelSize() const override;
    bool SupportsNonPowerOfTwo() const override;
    bool IsReloadable() const override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDimension() const override { return m_TextureDimension; }
    // A streamed 2D texture's part of the request: the stored chain from the
    // resource file and, when the device cannot take the size, the copies it needs.
    void PrepareAsyncUpload(AsyncUploadRequest& request, int32_t mipSkip) override;
    bool AwaitAsyncUpload() override;
    bool GetIsReadable() const override { return m_IsReadable; }
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;
    bool ExtractImage(ImageReference& destination, int blitMode) const override;

    // The synchronous upload (the argument is always false).
    virtual void UploadTexture(bool ignored);
    virtual int32_t GetTextureFormat() const { return m_TextureFormat; }
    // Checks the size and format, then replaces the pixel data (nothing is uploaded).
    // False, after an error, for a size above 16384, an invalid or unsupported
    // format; false silently when the data size overflows 32 bits.
    virtual bool InitTexture(int32_t width, int32_t height, int32_t format, uint32_t flags = kTexInitNone, int32_t imageCount = 1,
        int32_t mipCount = -1, intptr_t nativeTexture = 0, int32_t nativeDimension = kTexDim2D);
    virtual void UpdateImageData();
    virtual void UpdateImageDataKeepMips();
    virtual void RebuildMipMap();

    // Stores and allocates without checks.
    void InitTextureInternal(int32_t width, int32_t height, int32_t format, uint64_t imageSize, uint32_t flags, int32_t imageCount,
        int32_t mipCount);
    void ReleaseDataAndGfxTextures();
    void DeleteGfxTextures();

    // Uploads, rebuilding the mips first when asked (and the format allows); with
    // makeNoLongerReadable the CPU copy goes after the upload, for good.
    void Apply(bool updateMipmaps, bool makeNoLongerReadable);
    // One image's bytes into the pixel data; false without data or with too few
    // bytes. A crunched texture takes any count as its new stream.
    bool LoadRawTextureData(const uint8_t* bytes, size_t byteCount);
    // PNG or JPG bytes (told apart by the first byte) decoded into the texture, which
    // takes the image's size and format (PNG ARGB32, JPG RGB24; DXT5 when the mode
    // compresses and the device has DXT5), then uploaded. Bytes that do not decode
    // leave the 8 × 8 fallback image in the texture, uploaded, and answer false.
    // Compression mode: 0 none, 2 with dithering, other values without.
    bool LoadImage(const uint8_t* data, size_t size, int compressionMode, bool makeNoLongerReadable);
    // Image 0, mip 0 encoded as PNG (kind 0), JPG (1, with the quality) or EXR (2,
    // with the flags; HDR formats only). Compressed formats, a texture without pixels
    // and a failing encoder log their error with the texture and give false.
    bool EncodeTo(dynamic_array<uint8_t>& output, int32_t kind, int32_t qualityOrFlags);
    // This texture becomes an atlas of the textures (null ones get empty rectangles,
    // repeated ones are packed once); each input's UV rectangle is written. With apply
    // the mips are rebuilt and the atlas uploaded.
    bool PackTextures(int32_t maximumSize, int32_t count, Texture2D* const* textures, Rectf* outRects, int32_t padding, bool apply,
        bool makeNoLongerReadable);
    // Rebuilds uncompressed mips and uploads through Awake.
    void RebuildMipsAndUpload(bool makeNoLongerReadable);
    // One file into the texture, or into the RGBA32 staging buffer when compressing.
    static bool LoadPNGData(Texture2D& texture, const uint8_t* data, size_t size, bool compress, dynamic_array<uint8_t>& staging);
    static bool LoadJPGData(Texture2D& texture, const uint8_t* data, size_t size, bool compress, dynamic_array<uint8_t>& staging);

    // Pixel access (the CPU copy; nothing is uploaded). Failures are logged; reads
    // then answer white or false.
    // False, logging once per texture, without data or with a 0 size.
    bool ReportPixelAccessError() const;
    ColorRGBA GetPixel(int32_t image, int32_t x, int32_t y) const;
    // Level mip as RGBA32 into out; false when out holds fewer than the level's
    // texels (at least the format's minimum mip size per side).
    bool GetPixels32(int32_t mip, ColorRGBA32* out, int32_t capacity) const;
    // count must be the level's texel count.
    void SetAllPixels32(int32_t mip, const ColorRGBA32* colors, int32_t count);
    // Copies the w x h rectangle at (x, y) of the active render target into image
    // `image` at (dx, dy) (clipped to the texture; flipped vertically when asked),
    // then rebuilds the mips when asked. Errors are logged; nothing is uploaded.
    void ReadPixels(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destinationX, int32_t destinationY,
        bool flip, bool recalculateMipMaps);

    // The full chain of the data size when the texture has mips, else 1.
    int32_t CountMipmaps() const;
    // The current format: the data's, else the stored one (-1 read as 5).
    int32_t GetCurrentFormat() const;

    // More pixel access (the CPU copy; nothing is uploaded but by Compress).
    // Encodes one texel of level 0 (clamped, or wrapped under Repeat); uncompressed
    // formats only.
    void SetPixel(int32_t image, int32_t x, int32_t y, const ColorRGBA& color);
    // The four texels around (u × width, v × height) of level 0, mixed by the
    // fractions (u = i / width lands on texel i exactly).
    ColorRGBA GetPixelBilinear(int32_t image, float u, float v) const;
    // Blocks of level mip, row 0 at y, width entries a row. A width or height of 0
    // does nothing (reads answer true).
    void SetPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t count, const ColorRGBA* colors, int32_t mip,
        int32_t image);
    bool GetPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, ColorRGBA* out, int32_t image) const;
    bool GetPixels32Block(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, ColorRGBA32* out, int32_t image) const;
    // RGBA32 colours into the width × height block at (x, y) of level mip of image 0,
    // converted to the format; a block reaching outside the level writes nothing.
    void SetBlockOfPixels32(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, const ColorRGBA32* colors);
    // New pixel data of the size and uncompressed format (0xCD bytes, not uploaded).
    bool ResizeWithFormat(int32_t width, int32_t height, int32_t format, bool mipChain);
    // Uncompressed pixels to DXT5 (formats with alpha) or DXT1, every level, then
    // uploaded. Nothing without DXT5 support on the device or when already compressed.
    void Compress(bool highQuality);
    // One image and mip of another record from this texture's data: compressed block
    // rows copied when asked and the record is compressed, else extracted (resampled
    // with resample).
    void CopyIntoSharedData(SharedTextureData& record, int32_t image, int32_t mip, bool copyBlocks, bool resample) const;
    void CopyBestMipBlocks(uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight, int32_t image) const;

    // Pixel data -----------------------------------------------------------------
    bool HasPixelData() const { return m_TexData != nullptr; }
    SharedTextureData* GetSharedTextureData() const { return m_TexData; }
    // Copies the bytes first when someone else holds them too.
    void UnshareTextureData();
    bool GetWritableImageReference(ImageReference& out, int32_t imageIndex, int32_t mip);
    bool GetImageReference(ImageReference& out, int32_t imageIndex, int32_t mip) const;
    // The record with one more reference (null without); the caller releases it.
    SharedTextureData* AcquireSharedTextureData() const;
    // False, changing nothing, when the texture has data of another layout.
    bool ShareTextureData(SharedTextureData* data);
    void UpdatePowerOfTwoFlag();

    // The records an upload sends: the one under m_TexID and the unscaled one. Each
    // holds one reference the caller releases. False, with neither, when crunched
    // bytes do not unpack.
    bool PrepareUploadData(SharedTextureData*& upload, SharedTextureData*& unscaled);
    SharedTextureData* CreatePaddedTextureData(int32_t format) const;

    uint32_t GetInitFlags() const { return m_InitFlags; }
    bool IsUploaded() const { return m_IsUploaded; }
    bool HasUnscaledCopy() const { return m_HasUnscaledCopy; }
    bool IsNoLongerReadable() const { return m_NoLongerReadable; }
    bool IsPowerOfTwo() const { return m_IsPowerOfTwo; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    // Not readable from now on: the next upload releases the CPU copy for good.
    void MarkNoLongerReadable()
    {
        m_IsReadable = false;
        m_NoLongerReadable = true;
    }
    // The contents are made at run time (the flag Apply sets with its readable flag):
    // the device copy is the only one, so unloads that are not forced keep it and
    // reloads neither re-upload nor read the file.
    void MarkContentsMadeAtRunTime() { m_NoLongerReadable = true; }
    int32_t GetUnscaledTextureID() const { return m_UnscaledTextureID; }
    int32_t GetImageCountValue() const { return m_ImageCount; }
    int32_t GetCompleteImageSize() const { return m_CompleteImageSize; }

protected:
    // The mip and image checks of the block calls (after the access check); each
    // refusal is logged.
    bool CheckPixelLevel(const char* operation, int32_t image, int32_t mip) const;
    // The fields of an upload record for one of the two device textures.
    void FillUploadParams(Texture2DUploadParams& params, TextureID id, const SharedTextureData& data, uint32_t uploadFlags,
        bool reduceSkip) const;

    SharedTextureData* m_TexData = nullptr;
    int32_t m_TextureDimension = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_TextureFormat = -1;
    int32_t m_CompleteImageSize = 0;
    int32_t m_ImageCount = 0;
    int32_t m_GPUWidth = 0;
    int32_t m_GPUHeight = 0;
    uint32_t m_InitFlags = 0;
    bool m_IsPowerOfTwo = true;
    bool m_IsUploaded = false;
    bool m_HasUnscaledCopy = false;
    bool m_IsReadable = true;
    bool m_NoLongerReadable = false;
    TextureID m_UnscaledTextureID = 0;
};

// A new run-time texture (sRGB colour space) holding the decoded PNG or JPG bytes,
// not uploaded; bytes that do not decode give the 8 × 8 fallback image. Null when
// not even the fallback can be made. decoded tells which of the two it holds.
Texture2D* CreateTextureFromImageData(const uint8_t* data, size_t size, bool makeNoLongerReadable, bool* decoded = nullptr);

// The two halves of a texture made from downloaded bytes. CreateTextureFromImageBytes
// runs on any thread: a new texture, without instance id and not uploaded, holding
// the decoded PNG (first byte 0x89) or JPG (0xFF), else the 8 × 8 fallback image;
// flagged not readable when asked. Null when not even the fallback can be made.
// FinishTextureOnMainThread (main thread) gives it its instance id and uploads it;
// from then on it is like any other texture.
Texture2D* CreateTextureFromImageBytes(const uint8_t* bytes, size_t length, bool nonReadable);
void FinishTextureOnMainThread(Texture2D* texture);

void RegisterTexture2DType();
