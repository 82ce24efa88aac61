#pragma once

#include "Runtime/textures/Texture.h"

#include <cstdint>

struct RenderSurfaceBase;
struct RenderTargetSetup;
struct ShaderPassContext;

// Options of a render texture (its m_Flags).
enum RenderTextureFlags : uint32_t
{
    kRTFlagUseMipMap = 0x1,
    kRTFlagAutoGenerateMips = 0x2,
    kRTFlagSRGB = 0x4,
    kRTFlagEyeTexture = 0x8,
    kRTFlagEnableRandomWrite = 0x10,
    kRTFlagScriptCreated = 0x20,
    kRTFlagDepthSurfaceOption = 0x40,
    kRTFlagProjectionFlip = 0x80,
    kRTFlagNoResolveSurface = 0x100,
    kRTFlagDepthTextureWithMSAA = 0x200,
    kRTFlagDynamicScale = 0x400,
    kRTFlagDepthTexture = 0x800,
};

// Surfaces that need no memory of their own (m_MemorylessMode).
enum RenderTextureMemoryless : uint32_t
{
    kRTMemorylessColor = 1,
    kRTMemorylessDepth = 2,
    kRTMemorylessMSAA = 4,
};

// What a render texture's surfaces will be: exchanged whole with scripts and the
// pool of temporary render textures.
struct RenderTextureDesc
{
    int32_t width = 256;
    int32_t height = 256;
    int32_t antiAliasing = 1;
    int32_t volumeDepth = 1;
    int32_t bindMS = 0;
    // RenderTextureFormat 0-27; 7 and 9 stand for the device's default formats.
    int32_t colorFormat = 0;
    // 0 none, 1 16-bit, 2 24-bit with stencil.
    int32_t depthFormat = 2;
    // TextureDimension 2-6.
    int32_t dimension = 2;
    int32_t shadowSamplingMode = 2;
    int32_t vrUsage = 0;
    uint32_t flags = kRTFlagAutoGenerateMips | kRTFlagProjectionFlip;
    uint32_t memorylessMode = 0;
};

// Bytes per texel of render-texture formats 0-27 and depth formats 0-2; 0 outside.
int32_t GetRenderTextureFormatBytesPerPixel(int32_t format);
int32_t GetDepthFormatBytesPerPixel(int32_t depthFormat);
// The memory of a render texture of that description, without the sample factor.
int64_t CalculateRenderTextureMemorySize(int32_t width, int32_t height, int32_t volumeDepth, int32_t colorFormat, int32_t depthFormat,
    int32_t dimension, bool useMipMap);

// Flags of SetActive: what the caller keeps or skips while the targets change.
enum RenderTargetFlags : uint32_t
{
    kRTKeepViewport = 0x1,
    kRTResolveBoundTargets = 0x2,
    kRTDontLoadColor = 0x4,
    kRTDontLoadDepth = 0x8,
    kRTKeepSRGBWrite = 0x10,
    kRTNoAutoResolve = 0x20,
};

// A texture the device renders into. Its device surfaces (colour, an optional
// single-sample surface the multisampled colour resolves into, depth) are owned by
// it and found back from a surface through RenderTextureSurfaceMap; it is created
// when it holds a colour or a depth surface. Every render texture is in one list
// from Awake to CleanupOnMainThread; ReleaseAll walks it. Create fails with a logged
// error ("RenderTexture.Create failed...") and leaves the texture uncreated and
// usable. Main thread, or the thread that owns the device.
class RenderTexture : public Texture
{
public:
    static TypeRecord s_TypeRecord;

    RenderTexture(MemoryLabel label, CreationMode mode);
    // A render texture outside the object registry (label "BaseObject").
    RenderTexture();
    ~RenderTexture() override;
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Brings the loaded or set fields into range (a bad format, depth format or
    // dimension back to its default with the setter's message), links it at the
    // front of the list of all render textures (moving it there when it is already
    // listed) and sets texel size and mip count.
    void Awake(int32_t mode) override;
    void Awake() { Awake(kAwakeDefault); }
    // Before destruction: releases the surfaces and leaves the list.
    void CleanupOnMainThread() override;
    size_t GetRuntimeMemorySize() const override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void ApplySettings() override;
    int32_t GetDepthCompareMode() const override { return m_ShadowSamplingMode; }
    bool IsDepthTexture() const override { return m_ColorFormat == 1 || m_ColorFormat == 3; }
    bool IsColorMemoryless() const override { return (m_MemorylessMode & kRTMemorylessColor) != 0; }
    bool IsBindMultisampled() const override { return m_BindMS != 0; }
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetImageCount() const override;
    int32_t GetDimension() const override { return m_Dimension; }
    int32_t GetVRUsage() const override { return m_VRUsage; }
    bool IsDepthMultisampled() const { return m_DepthIsMultisampledTexture; }

    bool IsCreated() const { return m_ColorSurface != nullptr || m_DepthSurface != nullptr; }
    // Checks the descriptor against the device and makes the surfaces; true when
    // they exist afterwards. Sizes the device refuses are halved (power-of-two sizes
    // only, never below 4); halving, memoryless bits and a depth-only texture's
    // added depth buffer stay in the fields.
    bool Create();
    // As Create, but wraps template surfaces (an XR device's) that have storage
    // instead of creating those surfaces; two nulls are Create.
    bool CreateWithSurfaces(RenderSurfaceBase* colorTemplate, RenderSurfaceBase* depthTemplate);
    // The texture when it holds surfaces after creating them on demand, else null.
    static RenderTexture* CreateIfNeeded(RenderTexture* texture);
    // Warns when it is still bound (and binds the back buffer then), then destroys
    // its surfaces.
    void Release();
    void DestroySurfaces();

    // Resolves the multisampled colour into the target's colour surface, or into
    // the texture's own resolved surface.
    void ResolveAntiAliasedSurface(RenderTexture* target);
    void ResolveToOwnSurface();
    // Rebuilds the mip chain of a texture with mips that are not generated
    // automatically; errors otherwise.
    void GenerateMips();
    void DiscardContents();
    void DiscardContentsSelective(bool discardColor, bool discardDepth);
    void MarkRestoreExpected();
    // The device hooks of the temporary pool: at hand-out for the surfaces in mask
    // (0x2 colour, 0x4 resolved colour, 0x8 depth, 0x10 depth with selector 1), and
    // when the texture is given back.
    void SetSurfaceTakenFromPool(uint32_t mask, int first, int second, uint8_t third, float fourth);
    static void SetSurfaceReturnedToPool(RenderTexture& texture, bool flag);
    // Copies a rectangle of the active target into the texture (created on demand);
    // negative corners shorten the rectangle, which is limited to the texture's size.
    void GrabPixels(int x, int y, int width, int height);
    static void ClampGrabRect(const RenderTexture& texture, int& x, int& y, int& width, int& height);
    // Binds the texture to the property of the pass context's sheet (the process-wide
    // default context for null), scale 1, offset 0.
    static void SetGlobalShaderProperty(RenderTexture* texture, int32_t propertyName, ShaderPassContext* context);
    intptr_t GetNativeDepthBufferPtr() const;

    RenderSurfaceBase* GetColorSurface() const { return m_ColorSurface; }
    RenderSurfaceBase* GetResolvedColorSurface() const { return m_ResolvedColorSurface; }
    RenderSurfaceBase* GetDepthSurface() const { return m_DepthSurface; }
    uint32_t GetFlags() const { return m_Flags; }
    // Made by a script: its surfaces are created when first used.
    void MarkCreatedFromScript() { SetFlag(kRTFlagScriptCreated, true); }
    int32_t GetAntiAliasing() const { return m_AntiAliasing; }
    int32_t GetMipCount() const { return m_MipCount; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetVolumeDepth() const { return m_VolumeDepth; }
    int32_t GetColorFormat() const { return m_ColorFormat; }
    int32_t GetDepthFormat() const { return m_DepthFormat; }
    uint32_t GetMemorylessMode() const { return m_MemorylessMode; }
    TextureID GetSecondaryTextureID() const override { return m_SecondTextureID; }
    bool IsSecondaryBindMultisampled() const override { return m_DepthIsMultisampledTexture; }
    RenderTextureDesc GetRenderTextureDesc() const;

    // Setters: once the surfaces exist every change is refused with the setter's
    // error; a value failing the setter's check is reported and not stored.
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    void SetVolumeDepth(int32_t depth);
    void SetAntiAliasing(int32_t samples);
    void SetBindTextureMS(bool bind);
    void SetColorFormat(int32_t format);
    void SetDepthFormat(int32_t format);
    void SetDimension(int32_t dimension);
    void SetMipMap(bool mipMap);
    void SetAutoGenerateMips(bool generate);
    void SetSRGBReadWrite(bool sRGB);
    void SetVRUsage(int32_t usage);
    void SetEyeTexture(bool eyeTexture);
    void SetAllocateWithVRDevice(bool color, bool depth);
    void SetEnableRandomWrite(bool enable);
    void SetUseDynamicScale(bool enable);
    void SetMemorylessMode(uint32_t mode);
    void SetShadowSamplingMode(int32_t mode);
    // Every field through its setter's rules; a failing field keeps its value.
    void SetRenderTextureDesc(const RenderTextureDesc& desc);
    // The same, and the texture counts as made by a script (also when refused).
    void SetRenderTextureDescFromScript(const RenderTextureDesc& desc);
    // The pool marks render textures it hands out as lazily made by scripts or not.
    void SetScriptCreated(bool value) { SetFlag(kRTFlagScriptCreated, value); }

    bool IsSRGBEffective() const;
    bool IsProjectionFlipped() const;
    bool ClampMipMapToCaps(bool mipMap) const;
    // Null asks about the back buffer.
    static bool SupportsStencil(const RenderTexture* texture);

    // Binds the render texture's surfaces (created on demand), or the back buffer for
    // null or a render texture that cannot be created. Always true.
    static bool SetActive(RenderTexture* texture, int mipLevel, int cubeFace, int depthSlice, uint32_t flags);
    // Binds up to eight colour surfaces (null entries: the back buffer's) and a depth
    // surface; the first render texture (may be null) gives viewport and flip.
    static bool SetActiveMultiple(int colorCount, RenderSurfaceBase* const* colorSurfaces, RenderSurfaceBase* depthSurface,
        RenderTexture* const* textures, int mipLevel, int cubeFace, int depthSlice, uint32_t flags);
    // Resolves the multisampled targets about to be replaced, hands the setup to the
    // device, sets the viewport and the projection flip. The first render texture
    // (may be null) gives the viewport and the flip.
    static bool ApplyRenderTargetSetup(const RenderTargetSetup& setup, RenderTexture* const* textures, uint32_t flags);
    // The render texture owning the device's active colour surface of that index
    // (or its active depth surface without one); null for the back buffer.
    static RenderTexture* GetActive(int colorIndex);
    // Binds the back buffer and releases every render texture, front to back. The
    // screen calls it when surfaces sized after it no longer fit.
    static void ReleaseAll();
    // Render textures in the list.
    static int CountAll();
    // Clears colour to (0, 0, 0, 0), depth to 1 and stencil to 0; targets, cube face
    // and viewport stay as they were.
    static void ClearContents(RenderTexture* texture);
    // The surfaces' width and height scaled by the dynamic-resolution factors when
    // the texture follows them on this device.
    int32_t GetScaledWidth() const;
    int32_t GetScaledHeight() const;

    // A link of the list of all render textures; the list's head has no owner.
    struct ListNode
    {
        ListNode* previous;
        ListNode* next;
        RenderTexture* owner;
    };

protected:
    // Refuses (with the message, attached to the texture) once created.
    bool RefuseWhenCreated(const char* message) const;
    void UpdateTexelSizeAndMipCount(bool mipMap);
    // Awake's repair of loaded or set fields.
    void NormalizeLoadedFields();
    void SetFlag(uint32_t flag, bool value) { m_Flags = value ? (m_Flags | flag) : (m_Flags & ~flag); }

    int32_t m_Width = 256;
    int32_t m_Height = 256;
    int32_t m_AntiAliasing = 1;
    int32_t m_VolumeDepth = 1;
    int32_t m_BindMS = 0;
    int32_t m_ColorFormat = 0;
    int32_t m_DepthFormat = 2;
    int32_t m_Dimension = kTexDim2D;
    int32_t m_ShadowSamplingMode = 2;
    int32_t m_VRUsage = 0;
    uint32_t m_Flags = kRTFlagAutoGenerateMips | kRTFlagProjectionFlip;
    uint32_t m_MemorylessMode = 0;
    TextureID m_SecondTextureID = 0;
    RenderSurfaceBase* m_ColorSurface = nullptr;
    RenderSurfaceBase* m_ResolvedColorSurface = nullptr;
    RenderSurfaceBase* m_DepthSurface = nullptr;
    int64_t m_AccountedMemory = 0;
    bool m_DepthIsMultisampledTexture = false;
    bool m_DepthHasTextureID = false;
    bool m_AllocateColorWithVRDevice = false;
    bool m_AllocateDepthWithVRDevice = false;

private:
    void Unlink();

    ListNode m_ListNode = {nullptr, nullptr, this};
};

void RegisterRenderTextureType();

// Copies the rectangle of the active target into the colour surface (the depth
// surface rides along for devices that copy both; the GL back end copies colour).
void GrabIntoSurface(RenderSurfaceBase* colorSurface, RenderSurfaceBase* depthSurface, int x, int y, int width, int height);

// The sample count the device renders for the format pair and dimension: clamped to
// 1-32; without depth the device's sample counts are not consulted; else 1 where the
// device has no multisampled targets of the dimension, and lowered to the next count
// both the colour and the depth format support.
int ValidateSampleCount(int samples, bool sRGB, int colorFormat, int depthFormat, int dimension);

// The render-texture statics at engine clean-up: the pool of temporary render
// textures goes. Main thread only.
void CleanupRenderTextures();
