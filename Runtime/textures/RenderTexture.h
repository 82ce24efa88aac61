#pragma once

#include <cstdint>

struct RenderSurfaceBase;
struct RenderTargetSetup;

// Options of a render texture (its m_Flags).
enum RenderTextureFlags : uint32_t
{
    kRTFlagUseMipMap = 0x1,
    kRTFlagAutoGenerateMips = 0x2,
    kRTFlagSRGB = 0x4,
    kRTFlagProjectionFlip = 0x80,
    kRTFlagNoResolveSurface = 0x100,
};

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
// from Awake to CleanupOnMainThread; ReleaseAll walks it. Surface creation comes
// with the render-texture system; until then a render texture is only ever given
// surfaces by that system's stand-ins. Main thread, or the thread that owns the
// device.
class RenderTexture
{
public:
    RenderTexture() = default;
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;
    virtual ~RenderTexture();

    // Links it at the front of the list of all render textures (moving it there
    // when it is already listed).
    void Awake();
    // Before destruction: releases the surfaces and leaves the list.
    void CleanupOnMainThread();

    bool IsCreated() const { return m_ColorSurface != nullptr || m_DepthSurface != nullptr; }
    // Warns when it is still bound (and binds the back buffer then), then destroys
    // its surfaces.
    void Release();
    void DestroySurfaces();

    RenderSurfaceBase* GetColorSurface() const { return m_ColorSurface; }
    RenderSurfaceBase* GetResolvedColorSurface() const { return m_ResolvedColorSurface; }
    RenderSurfaceBase* GetDepthSurface() const { return m_DepthSurface; }
    uint32_t GetFlags() const { return m_Flags; }
    int32_t GetAntiAliasing() const { return m_AntiAliasing; }
    int32_t GetMipCount() const { return m_MipCount; }

    // Binds the render texture's surfaces, or the back buffer for null (or for a
    // render texture without surfaces). Always true.
    static bool SetActive(RenderTexture* texture, int mipLevel, int cubeFace, int depthSlice, uint32_t flags);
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

    // A link of the list of all render textures; the list's head has no owner.
    struct ListNode
    {
        ListNode* previous;
        ListNode* next;
        RenderTexture* owner;
    };

protected:
    int32_t m_Width = 256;
    int32_t m_Height = 256;
    int32_t m_AntiAliasing = 1;
    int32_t m_BindMS = 0;
    uint32_t m_Flags = kRTFlagAutoGenerateMips | kRTFlagProjectionFlip;
    int32_t m_MipCount = 1;
    RenderSurfaceBase* m_ColorSurface = nullptr;
    RenderSurfaceBase* m_ResolvedColorSurface = nullptr;
    RenderSurfaceBase* m_DepthSurface = nullptr;

private:
    void Unlink();

    ListNode m_ListNode = {nullptr, nullptr, this};
};

// The render-texture statics at engine clean-up: the pool of temporary render
// textures goes. Main thread only.
void CleanupRenderTextures();
