#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/shaders/ShaderBindableTexture.h"
#include "Runtime/textures/AsyncUploadHandle.h"
#include "Runtime/textures/TextureSettings.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

class GfxDevice;
class ImageReference;
struct AsyncUploadRequest;

// One 2D mip chain on its way to the device (Texture::UploadTexture2DData).
struct Texture2DUploadParams
{
    TextureID textureID = 0;
    const uint8_t* data = nullptr;
    uint64_t dataSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 1;
    // The levels the data holds when fewer than mipCount (0: mipCount): crunched data
    // is unpacked that far, and the device makes the other levels without data.
    int32_t dataMipCount = 0;
    int32_t format = 4;
    // Not read by the upload itself (the fallback format the caller carries along).
    int32_t forcedFallbackFormat = 4;
    uint32_t uploadFlags = 0;
    // Carried for the device's upload records; not read by the direct upload.
    int32_t usageMode = 0;
    // The colour-space column: 1 sRGB, 0 linear.
    int32_t colorSpace = 0;
    // Top mips to leave out (the master texture limit).
    int32_t mipSkip = 0;
    GfxDevice* device = nullptr;
    // Skips one level fewer when the limit found a level to skip.
    bool reduceSkip = false;
};

// The abstract base of every texture object: the device texture id, the sampler
// settings, texel size, mip count, usage mode and colour space, the pixel bytes a
// resource file holds (m_StreamData), and the queries through which renderers,
// materials and the device ask any texture for its size, dimension, mips and id.
// Class-level services: the id map back to texture objects, the anisotropy mode and
// the master texture limit with the reload of every texture, and the upload of one
// 2D mip chain. Main thread unless a function says otherwise. The shaders bind it
// through ShaderBindableTexture.
class Texture : public NamedObject, public ShaderBindableTexture
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 27;

    Texture(MemoryLabel label, CreationMode mode);
    // A texture outside the object registry (label "Texture").
    Texture();
    ~Texture() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Releases the device texture id.
    void CleanupOnMainThread() override;
    void CheckConsistency() override { m_TextureSettings.CheckConsistency(); }
    void Reset() override;
    // Also names the device texture when the name changes.
    void SetName(const char* name) override;
    bool SkipInDependencyScan() const override { return true; }
    // "m_ForcedFallbackFormat" and "m_DownscaleFallback"; the classes add theirs.
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The sampler settings to the device for the texture's own id.
    virtual void ApplySettings();
    // The id to bind: the texture's own; a texture keeping a second device copy
    // answers that copy's.
    int32_t GetTextureID() const override { return m_TexID; }
    int32_t GetGPUWidth() const override { return GetDataWidth(); }
    int32_t GetGPUHeight() const override { return GetDataHeight(); }
    Vector2f GetTexelSize() const override { return Vector2f(m_TexelSizeX, m_TexelSizeY); }
    virtual bool HasMipMap() const { return m_MipCount > 1; }
    virtual int32_t GetMipmapCount() const { return m_MipCount; }
    virtual int32_t GetDepthCompareMode() const { return 2; }
    virtual bool IsDepthTexture() const { return false; }
    virtual bool SupportsNonPowerOfTwo() const { return false; }
    virtual bool IsReloadable() const { return true; }
    bool IsColorMemoryless() const override { return false; }
    bool IsBindMultisampled() const override { return false; }
    int32_t GetDataWidth() const override = 0;
    int32_t GetDataHeight() const override = 0;
    virtual int32_t GetImageCount() const { return 1; }
    int32_t GetDimension() const override = 0;
    int32_t GetVRUsage() const override { return 0; }
    // A second device texture made with this one (a render texture's depth texture); 0
    // when there is none, and whether to bind it multisampled.
    TextureID GetSecondaryTextureID() const override { return 0; }
    bool IsSecondaryBindMultisampled() const override { return false; }
    // The class's part of a streamed request: format, path, offset, sizes.
    virtual void PrepareAsyncUpload(AsyncUploadRequest& request, int32_t mipSkip)
    {
        (void)request;
        (void)mipSkip;
    }
    // False without stream data: the caller uploads its CPU copy then.
    virtual bool AwaitAsyncUpload();
    virtual bool GetIsReadable() const { return true; }
    // The classes that keep device data replace these three; the base has none.
    virtual void UnloadFromGfxDevice(bool forceUnloadAll) { (void)forceUnloadAll; }
    virtual void UploadToGfxDevice() {}
    // False when there is no CPU copy.
    virtual bool ExtractImage(ImageReference& destination, int blitMode) const
    {
        (void)destination;
        (void)blitMode;
        return false;
    }

    int32_t GetOwnTextureID() const override { return m_TexID; }
    float GetTexelSizeX() const { return GetTexelSize().x; }
    float GetTexelSizeY() const { return GetTexelSize().y; }
    int32_t GetUsageMode() const override { return m_UsageMode; }
    int32_t GetStoredColorSpace() const override { return m_ColorSpace; }
    int32_t GetBindableInstanceID() const override { return GetInstanceID(); }
    Texture* GetBindableTexture() override { return this; }
    // The colour-space column of uploads and sampler state: the stored colour space
    // in a linear project, else 0.
    int32_t GetActiveTextureColorSpace() const;

    const GLTextureSettings& GetSettings() const { return m_TextureSettings; }
    GLTextureSettings& GetSettings() { return m_TextureSettings; }
    // Each stores the value and re-applies the sampler state when it changed.
    void SetFilterMode(int32_t mode);
    void SetAnisoLevel(int32_t level);
    void SetMipMapBias(float bias);
    void SetWrapMode(int32_t mode);
    void SetWrapModeU(int32_t mode);
    void SetWrapModeV(int32_t mode);
    void SetWrapModeW(int32_t mode);
    void SetUsageMode(int32_t mode);
    void SetStoredColorSpace(int32_t colorSpace);
    void SetStoredColorSpaceNoApply(int32_t colorSpace) { m_ColorSpace = colorSpace; }
    // Upright content keeps a positive texel height, content stored upside down a
    // negative one; on devices whose texture coordinates start at the bottom nothing changes.
    void SetUVFlipped(bool upright);
    void SetUsageModeNoApply(int32_t mode) { m_UsageMode = mode; }

    const StreamingInfo& GetStreamData() const { return m_StreamData; }
    StreamingInfo& GetStreamData() { return m_StreamData; }
    int32_t GetForcedFallbackFormat() const { return m_ForcedFallbackFormat; }
    bool GetDownscaleFallback() const { return m_DownscaleFallback; }

    // With stream data: a request for the upload manager filled with the texture's
    // settings and the class's data, queued; its handle is kept. Loading thread.
    void QueueAsyncUpload(uint32_t uploadFlags, int32_t mipSkip, bool notify);
    const AsyncUploadHandle& GetAsyncUploadHandle() const { return m_UploadHandle; }

    // The use count of holders by instance id; the last release deletes the object.
    void AddRef() { ++m_UsageCount; }
    void Release();

    // Removes the id from the id map and from the global texture properties, then
    // frees it on the device; the id is 0 afterwards.
    void ReleaseTextureID();

    // The native handle the calling thread's device keeps for the texture id (a GL
    // texture name), 0 without one.
    intptr_t GetNativeTexturePtr() const;
    // True for a persistent texture whose file still holds it.
    bool IsAvailableOnDisk() const;
    // Reads the texture again from its file, keeping the sampler settings, then
    // re-applies them: true. False, doing nothing, while a CPU copy is held (cpuData
    // not null) or flag bit 0 is set: the caller uploads its own copy then.
    bool ReloadDataFromDisk(const void* cpuData, uint32_t flags);

    // Set on the upload side when a streamed upload finished, then the main thread
    // waiting in AwaitAsyncUpload is woken. Any thread.
    void SignalUploadComplete();
    bool IsUploadComplete() const { return m_UploadComplete.load(std::memory_order_acquire) != 0; }

    // The global anisotropy mode: stores it and the limits it implies and re-applies
    // every loaded texture, unless the mode is unchanged and not forced.
    static void SetAnisoFilteringMode(AnisotropicFilteringMode mode, bool force);
    static void SetAnisotropicFiltering(AnisotropicFilteringMode mode) { SetAnisoFilteringMode(mode, false); }
    static AnisotropicFilteringMode GetAnisoFilteringMode();
    // -1 keeps the defaults (9 and 16).
    static void SetGlobalAnisoLimits(int32_t forcedMinimum, int32_t globalMaximum);

    // Top mips every 2D upload leaves out. With reload, every reloadable texture is
    // unloaded and uploaded again.
    static void SetMasterTextureLimit(int32_t limit, bool reload);
    static int32_t GetMasterTextureLimit();
    // Every loaded texture but the generated ones, in ascending instance-id order;
    // then the generated textures are rebuilt and the reload callback runs. The
    // device runs it with (true, true, false) when a lost context comes back.
    static void ReloadAll(bool unload, bool reload, bool forceUnloadAll);
    // Told after every reload of the textures (master limit, device reload): the
    // sprites install it to drop the render data they built. Main thread.
    typedef void (*TexturesReloadedCallback)();
    static void SetTexturesReloadedCallback(TexturesReloadedCallback callback);

    // Skips mips for the limit and the device's maximum size (falling back to one
    // 1 × 1 pixel when no level fits), decodes crunched data, and uploads through
    // the given device. False when crunched data cannot be decoded.
    static bool UploadTexture2DData(const Texture2DUploadParams& params);

protected:
    // Before transfers: a record read from a file replaces these.
    GLTextureSettings m_TextureSettings;
    int32_t m_TexID = 0;
    int32_t m_UsageMode = 0;
    // 0 linear, 1 sRGB data.
    int32_t m_ColorSpace = 0;
    int32_t m_UsageCount = 0;
    int32_t m_ForcedFallbackFormat = 4;
    bool m_DownscaleFallback = false;
    // 1/width and 1/height; y negative for content stored upside down.
    float m_TexelSizeX = 1.0f;
    float m_TexelSizeY = 1.0f;
    int32_t m_MipCount = 1;
    StreamingInfo m_StreamData;
    AsyncUploadHandle m_UploadHandle;
    std::atomic<int32_t> m_UploadComplete{0};
};

template<class TransferFunction>
void Texture::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_ForcedFallbackFormat, "m_ForcedFallbackFormat");
    bool downscale = m_DownscaleFallback;
    transfer.Transfer(downscale, "m_DownscaleFallback");
    if constexpr (TransferFunction::IsReading())
    {
        // A stored byte may hold any value: anything but 0 is true.
        uint8_t byte = 0;
        memcpy(&byte, &downscale, 1);
        m_DownscaleFallback = byte != 0;
    }
    transfer.Align();
}

// Device texture ids back to their texture objects, ordered by id (compared
// unsigned). Main thread only.
struct TextureIdMap
{
    // An id already present keeps its first texture.
    static void Insert(int32_t textureID, Texture* texture);
    static void Remove(int32_t textureID);
    // Null when nothing is registered under the id.
    static Texture* Find(int32_t textureID);
    static size_t Count();
};

// The semaphore on which the main thread waits for streamed uploads: a count that
// never exceeds 1, so signals while nobody waits fold into one.
class TextureUploadSignal
{
public:
    static void Signal();
    static void Wait();
    // Signals pending (1) or waiters blocked (negative).
    static int32_t GetCount();
};

void RegisterTextureType();
