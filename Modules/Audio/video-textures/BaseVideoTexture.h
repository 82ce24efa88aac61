#pragma once

#include "Runtime/textures/Texture.h"
#include "Runtime/GfxDevice/TextureFormat.h"

#include <cstdint>

// One decoded planar picture (4:2:0 unless its converter is told the chroma planes'
// subsampling): its three sample arrays, the picture's size and its offset in the
// luma array, the row strides, and the distance between horizontally neighbouring
// chroma samples.
struct VideoYCbCr420Frame
{
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t lumaStride = 0;
    int32_t chromaStride = 0;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    int32_t chromaStep = 1;
};

// The texture whose pixels a decoder or a capture device produces at run time: one
// CPU image of 32-bit pixels (rows bottom-up, one spare row before the first), the
// device texture made from it and re-uploaded whenever the producer wrote a frame.
// Every awake video texture is in one list, through which the player updates, pauses
// and stops them together. Main thread only.
class BaseVideoTexture : public Texture
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 237;
    static constexpr TextureFormat kVideoFormatRGBA32 = 4;
    static constexpr TextureFormat kVideoFormatARGB32 = 5;

    BaseVideoTexture(MemoryLabel label, CreationMode mode);
    ~BaseVideoTexture() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Deletes the device texture and leaves the list.
    void CleanupOnMainThread() override;
    // Enters the list (once).
    void Awake(int32_t mode) override;
    size_t GetRuntimeMemorySize() const override { return size_t(m_Width) * size_t(m_Height) * 4; }
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDimension() const override { return 2; }
    // The image blitted into the destination; false without an image.
    bool ExtractImage(ImageReference& destination, int blitMode) const override;

    // Sizes the image (opaque black) and makes the device texture from it. A size
    // whose buffer (4 bytes a pixel, one spare row) does not fit 31 bits logs an error
    // and leaves no image.
    virtual void InitVideoMemory(int32_t width, int32_t height);
    virtual void ReleaseVideoMemory();
    virtual uint32_t* GetImageBuffer() const { return m_ImageBuffer; }
    // The image to the device texture; sets and answers the updated-this-frame flag.
    virtual bool UploadTextureData();
    // Produces the next frame (the global update calls it while playing).
    virtual void Update() = 0;
    virtual void Play() { m_Playing = true; }
    virtual void Pause() { m_Playing = false; }
    virtual void Stop() { m_Playing = false; }
    virtual bool IsPlaying() const { return m_Playing; }
    // ARGB32 (bytes A R G B) here; movie textures keep RGBA32.
    virtual TextureFormat GetBufferTextureFormat() const { return kVideoFormatARGB32; }
    // The two further hooks (doing nothing) and two queries (answering false) of this
    // family of textures, with the walks that would call the hooks, are left out:
    // nothing calls or overrides them, and no plug-in reads these operations by slot.

    // Planar 4:2:0 YCbCr (BT.601 limited range) into the image, the picture's first row
    // into its last row, two rows and two columns a step sharing one chroma sample;
    // the alpha bytes keep the buffer's fill. An odd last column converts alone, an
    // odd last row writes the spare row before the image (from the last source row
    // again), and nothing lands outside the image's rows and width. Nothing without
    // an image.
    void ConvertPlanarYCbCr420(const VideoYCbCr420Frame& frame);
    // Planar YCbCr of any chroma subsampling the same way, one pixel at a time: picture
    // pixel (x, y) takes the chroma sample at column (xOffset + x) >> chromaShiftX and
    // row (yOffset + y) >> chromaShiftY (0: full resolution, 1: halved; chromaStep
    // apart). Halved both ways is the 4:2:0 conversion above.
    void ConvertPlanarYCbCr(const VideoYCbCr420Frame& frame, int32_t chromaShiftX, int32_t chromaShiftY);

    // Packed 4:2:2 YCbCr (bytes Y0 Cb Y1 Cr per pixel pair, BT.601 limited range)
    // into the image, source row 0 into the last image row, as A=255 R G B; the source
    // rows are stride pixels apart (the image width when not given). Each row converts
    // width / 2 pixel pairs (an odd last pixel keeps its value). Nothing without an
    // image.
    void ConvertPackedYCbCr422(const uint8_t* source, int32_t stride);
    void ConvertPackedYCbCr422(const uint8_t* source) { ConvertPackedYCbCr422(source, GetDataWidth()); }

    bool DidUpdateThisFrame() const { return m_UpdatedThisFrame; }
    // For the destructors of derived classes.
    void DestroyImageBuffer() { ReleaseVideoMemory(); }

    // Over every listed texture: clear the flag and update the playing ones; pause;
    // stop and reload on the device (the quit path).
    static void UpdateAllVideoTextures();
    static void PauseAllVideoTextures();
    static void StopAllVideoTextures();
    static size_t GetVideoTextureCount();

protected:
    // A texture fed straight to the device keeps no CPU image.
    void SetUseImageBuffer(bool use) { m_UseImageBuffer = use; }
    void SetUpdatedThisFrame(bool updated) { m_UpdatedThisFrame = updated; }
    void CreateDeviceTexture();
    void ApplyVideoSamplerSettings() const;

private:
    uint32_t* m_ImageBuffer = nullptr;
    int32_t m_Width = 16;
    int32_t m_Height = 16;
    bool m_Playing = false;
    bool m_UpdatedThisFrame = false;
    bool m_UseImageBuffer = true;
};
