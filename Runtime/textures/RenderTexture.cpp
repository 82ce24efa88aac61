/*
 * Binds render textures as device targets and tracks the live ones in a circular list. SetActive
 * and SetActiveMultiple fill a RenderTargetSetup, with the back buffer standing in for missing
 * surfaces, and pass it to ApplyRenderTargetSetup. That method resolves outgoing multisampled
 * targets, switches targets, then sets the viewport and projection flip. Release moves the device
 * off a texture's surfaces before they are destroyed. Awake links a texture into the list, and
 * ReleaseAll walks it to drop surfaces while the objects stay linked.
 */
#include "Runtime/textures/RenderTexture.h"

#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/TextureHooks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
// The list of all render textures: circular, around a head that is no render texture.
RenderTexture::ListNode s_AllRenderTextures = {&s_AllRenderTextures, &s_AllRenderTextures, nullptr};

// A lost context's reload releases the render textures of this list.
[[maybe_unused]] const bool s_ReleaseAllHookInstalled = [] {
    // Runs during static initialisation; the constant exists only to trigger this call.
    SetReleaseAllRenderTexturesHook(&RenderTexture::ReleaseAll);
    return true;
}();

// Levels of a full mip chain for that size.
int MipChainLength(int width, int height)
{
    // The longer side decides: 256x64 has 9 levels, from 256 down to 1. Odd sizes round down, so
    // 300 also gives 9. A size of 0 or below gives 1.
    int size = std::max(width, height);
    int levels = 1;
    while (size > 1)
    {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// Binding copies a surface's pending load and store actions into the setup and
// clears them on the surface; memoryless surfaces keep theirs.
void TakePendingActions(RenderSurfaceBase* surface, bool dontLoad, uint8_t& loadAction, uint8_t& storeAction)
{
    // Without a surface, the setup keeps the actions it was initialised with.
    if (surface == nullptr)
        return;
    // The caller's request not to load overrides the surface's own load action; the store action
    // is taken unchanged.
    loadAction = dontLoad ? uint8_t(kLoadActionDontCare) : surface->loadAction;
    storeAction = surface->storeAction;
    // Clearing makes the actions apply to one binding only, so this must run once per surface and
    // binding: a second call would read 0.
    if ((surface->flags & kSurfaceCreateMemoryless) == 0)
    {
        surface->loadAction = 0;
        surface->storeAction = 0;
    }
}

// Translates the callers' flags into the bits carried by RenderTargetSetup. ApplyRenderTargetSetup
// itself reads two of them: 0x20 skips the resolve step, and 0x8 also resolves targets that stay
// bound.
uint32_t DeviceTargetFlags(uint32_t flags)
{
    uint32_t device = 0;
    if (flags & kRTResolveBoundTargets)
        device |= 0x8;
    if (flags & kRTDontLoadColor)
        device |= 0x1;
    if (flags & kRTDontLoadDepth)
        device |= 0x2;
    if (flags & kRTKeepSRGBWrite)
        device |= 0x10;
    if (flags & kRTNoAutoResolve)
        device |= 0x20;
    return device;
}

bool IsSetupColor(const RenderTargetSetup& setup, const RenderSurfaceBase* surface)
{
    for (uint32_t i = 0; i < setup.colorCount && i < uint32_t(kMaxSupportedRenderTargets); ++i)
    {
        if (setup.color[i] == surface)
            return true;
    }
    return false;
}

// The mip level a target of that colour surface can bind: 0 for the back buffer.
int ClampMipLevel(const RenderSurfaceBase* color, int mipLevel)
{
    const int levels = color == nullptr || color->backBuffer ? 1 : MipChainLength(color->width, color->height);
    // A 256x256 surface has levels 0 to 8, so a request for 12 binds 8 and one for -1 binds 0.
    return std::clamp(mipLevel, 0, levels - 1);
}

int ScaledSide(int side, float factor)
{
    // Rounds up, so 101 at a factor of 0.5 becomes 51 and a positive side never shrinks to 0 under
    // a positive factor.
    return int(std::ceil(float(side) * factor));
}

RectInt ScreenViewport(const RenderSurfaceBase* color)
{
    RectInt viewport = {0, 0, 0, 0};
    const TextureHooks& hooks = GetTextureHooks();
    int32_t width = 0;
    int32_t height = 0;
    // The screen size hook comes first, then the surface's own size. With neither, the viewport is
    // empty.
    if (hooks.screenSize != nullptr && hooks.screenSize(width, height))
    {
        viewport.width = width;
        viewport.height = height;
    }
    else if (color != nullptr)
    {
        viewport.width = color->width;
        viewport.height = color->height;
    }
    return viewport;
}

// The viewport a new target gets: a texture's level size (scaled when its surfaces
// follow the dynamic resolution), the screen for the back buffer. While the current
// camera renders in stereo, the back buffer and an XR eye target (a texture bound while
// cameras render for XR) get the camera's viewport; without such a camera an eye target
// gets the first texture's size, or the screen's without one.
RectInt TargetViewport(const RenderSurfaceBase* color, int mipLevel, const RenderTexture* first)
{
    const RenderBufferManager* pool = GetRenderBufferManagerPtr();
    // No installed pool counts as no XR rendering.
    const bool vrUsage = pool != nullptr && pool->GetActiveVRUsage() != 0;
    const bool toBackBuffer = color == nullptr || color->backBuffer;
    // Each level halves the side, with a floor of 1: 1024 at level 3 is 128. Dynamic scaling is
    // applied afterwards, to the level's size.
    int width = color != nullptr ? std::max(color->width >> mipLevel, 1) : 1;
    int height = color != nullptr ? std::max(color->height >> mipLevel, 1) : 1;
    if (color != nullptr && (color->flags & kSurfaceCreateDynamicScale) != 0)
    {
        const ScalableBufferManager& scale = GetScalableBufferManager();
        width = ScaledSide(width, scale.GetWidthScaleFactor());
        height = ScaledSide(height, scale.GetHeightScaleFactor());
    }
    // Ordinary textures outside XR leave here, before the camera hook is asked.
    if (!vrUsage && !toBackBuffer)
        return RectInt{0, 0, width, height};
    const TextureHooks& hooks = GetTextureHooks();
    RectInt stereo;
    if (hooks.currentStereoCameraViewport != nullptr && hooks.currentStereoCameraViewport(first, vrUsage && !toBackBuffer, width, height, stereo))
        return stereo;
    if (vrUsage && first != nullptr)
        return RectInt{0, 0, first->GetWidth(), first->GetHeight()};
    return ScreenViewport(color);
}

// The back buffer's surfaces, bound as SetActive binds them for no render texture.
RenderTargetSetup BackBufferSetup(GfxDevice& device, uint32_t flags)
{
    RenderTargetSetup setup;
    setup.color[0] = device.GetBackBufferColorSurface();
    setup.depth = device.GetBackBufferDepthSurface();
    setup.colorCount = 1;
    // The back buffer's pending actions are used up here as in SetActive, so each setup built
    // should also be applied.
    TakePendingActions(setup.color[0], (flags & kRTDontLoadColor) != 0, setup.colorLoadAction[0], setup.colorStoreAction[0]);
    TakePendingActions(setup.depth, (flags & kRTDontLoadDepth) != 0, setup.depthLoadAction, setup.depthStoreAction);
    setup.mipLevel = 0;
    setup.cubeFace = -1;
    setup.depthSlice = 0;
    setup.flags = DeviceTargetFlags(flags);
    return setup;
}
} // namespace

RenderTexture::~RenderTexture()
{
    // Does nothing when CleanupOnMainThread has already taken the texture off the list.
    Unlink();
    if (GfxDevice* device = GetRealGfxDeviceUnchecked(); device != nullptr && m_SecondTextureID != 0)
        device->FreeTextureID(m_SecondTextureID);
}

void RenderTexture::Awake(int32_t mode)
{
    (void)mode;
    NormalizeLoadedFields();
    // Awake can run more than once. Linking a node that is already in the ring would break its
    // neighbours' links, so it is taken out first.
    Unlink();
    ListNode* head = &s_AllRenderTextures;
    m_ListNode.previous = head;
    m_ListNode.next = head->next;
    // The old first node must be re-linked before head->next is overwritten. In an empty ring that
    // node is the head itself, which makes the new node both first and last.
    head->next->previous = &m_ListNode;
    head->next = &m_ListNode;
    UpdateTexelSizeAndMipCount((m_Flags & kRTFlagUseMipMap) != 0);
}

void RenderTexture::Unlink()
{
    // A null next link marks a node outside the list, which makes repeated calls harmless.
    if (m_ListNode.next == nullptr)
        return;
    m_ListNode.previous->next = m_ListNode.next;
    m_ListNode.next->previous = m_ListNode.previous;
    m_ListNode.previous = nullptr;
    m_ListNode.next = nullptr;
}

void RenderTexture::CleanupOnMainThread()
{
    Release();
    // Cameras still aimed at this texture go back to the screen; a created texture's
    // release has told them of its surfaces already.
    const TextureHooks& hooks = GetTextureHooks();
    if (hooks.renderTextureReleased != nullptr)
        hooks.renderTextureReleased(this);
    if (hooks.renderTextureDestroyed != nullptr)
        hooks.renderTextureDestroyed(this);
    Unlink();
    // Only the map entry goes here. The id keeps its value because the destructor still has to
    // free it.
    TextureIdMap::Remove(m_SecondTextureID);
    Texture::CleanupOnMainThread();
}

int RenderTexture::CountAll()
{
    int count = 0;
    for (const ListNode* node = s_AllRenderTextures.next; node != &s_AllRenderTextures; node = node->next)
        ++count;
    return count;
}

void RenderTexture::Release()
{
    // Without a device there is no binding to check, but the surfaces are destroyed all the same.
    if (GfxDevice* device = GetGfxDevice())
    {
        RenderSurfaceBase* activeDepth = device->GetActiveRenderDepthSurface();
        RenderSurfaceBase* activeColor = device->GetActiveRenderColorSurface(0);
        const char* warning = nullptr;
        // A target with no colour surface is identified by its depth surface.
        if (RenderTextureSurfaceMap::Find(activeColor != nullptr ? activeColor : activeDepth) == this)
            warning = "Releasing render texture that is set to be RenderTexture.active!";
        if (warning == nullptr)
        {
            for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
            {
                RenderSurfaceBase* color = device->GetActiveRenderColorSurface(i);
                // The lookup above covers only the first slot. This loop finds the texture in the
                // other slots of a multiple-target binding, by comparing all three of its
                // surfaces.
                if (color != nullptr && (color == m_ColorSurface || color == m_ResolvedColorSurface || color == m_DepthSurface))
                {
                    warning = "Releasing render texture that has a target bound as an active color surface!";
                    break;
                }
            }
        }
        if (warning == nullptr && activeDepth != nullptr && activeDepth == m_DepthSurface)
            warning = "Releasing render texture that has a target bound as an active depth surface!";
        if (warning != nullptr)
        {
            LogMessage(warning, 0, "", 0, 0x200);
            // Binding the back buffer before DestroySurfaces keeps the device from holding targets
            // that are about to go. The texture's surfaces still exist at this point, so the
            // switch can resolve them.
            SetActive(nullptr, 0, -1, 0, 0);
        }
    }
    DestroySurfaces();
}

bool RenderTexture::SetActive(RenderTexture* texture, int mipLevel, int cubeFace, int depthSlice, uint32_t flags)
{
    GfxDevice* device = GetGfxDevice();
    // No device counts as success, here and in the other binding methods.
    if (device == nullptr)
        return true;
    // A texture that cannot be created binds the back buffer (Create logged why).
    if (texture != nullptr && !texture->CreateWithSurfaces(nullptr, nullptr))
        texture = nullptr;
    RenderTargetSetup setup;
    setup.colorCount = 1;
    // Colour and depth fall back separately, so a texture with only one of them is paired with the
    // back buffer's other surface.
    setup.color[0] = texture != nullptr && texture->m_ColorSurface != nullptr ? texture->m_ColorSurface : device->GetBackBufferColorSurface();
    setup.depth = texture != nullptr && texture->m_DepthSurface != nullptr ? texture->m_DepthSurface : device->GetBackBufferDepthSurface();
    TakePendingActions(setup.color[0], (flags & kRTDontLoadColor) != 0, setup.colorLoadAction[0], setup.colorStoreAction[0]);
    TakePendingActions(setup.depth, (flags & kRTDontLoadDepth) != 0, setup.depthLoadAction, setup.depthStoreAction);
    // ClampMipLevel judges by size alone and would allow level 8 on a 256x256 texture without
    // mips, so the texture's own count is checked first.
    if (texture == nullptr || texture->m_MipCount <= 1)
        mipLevel = 0;
    setup.mipLevel = ClampMipLevel(setup.color[0], mipLevel);
    setup.cubeFace = cubeFace;
    setup.depthSlice = depthSlice;
    setup.flags = DeviceTargetFlags(flags);
    RenderTexture* textures[1] = {texture};
    return ApplyRenderTargetSetup(setup, textures, flags);
}

bool RenderTexture::SetActiveMultiple(int colorCount, RenderSurfaceBase* const* colorSurfaces, RenderSurfaceBase* depthSurface,
    RenderTexture* const* textures, int mipLevel, int cubeFace, int depthSlice, uint32_t flags)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return true;
    RenderTargetSetup setup;
    // At least one colour slot is always set up. A colorCount of 0 therefore still reads
    // colorSurfaces[0] when the array is not null.
    setup.colorCount = uint32_t(std::clamp(colorCount, 1, int(kMaxSupportedRenderTargets)));
    for (uint32_t i = 0; i < setup.colorCount; ++i)
    {
        RenderSurfaceBase* color = colorSurfaces != nullptr ? colorSurfaces[i] : nullptr;
        setup.color[i] = color != nullptr ? color : device->GetBackBufferColorSurface();
        TakePendingActions(setup.color[i], (flags & kRTDontLoadColor) != 0, setup.colorLoadAction[i], setup.colorStoreAction[i]);
    }
    setup.depth = depthSurface != nullptr ? depthSurface : device->GetBackBufferDepthSurface();
    TakePendingActions(setup.depth, (flags & kRTDontLoadDepth) != 0, setup.depthLoadAction, setup.depthStoreAction);
    // The first colour surface sets the mip limit for the whole setup. Unlike SetActive, this
    // method creates nothing, so the surfaces passed in must exist already.
    setup.mipLevel = ClampMipLevel(setup.color[0], mipLevel);
    setup.cubeFace = cubeFace;
    setup.depthSlice = depthSlice;
    setup.flags = DeviceTargetFlags(flags);
    return ApplyRenderTargetSetup(setup, textures, flags);
}

bool RenderTexture::ApplyRenderTargetSetup(const RenderTargetSetup& setup, RenderTexture* const* textures, uint32_t flags)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return true;
    if ((setup.flags & 0x20) == 0)
    {
        // Multisampled targets about to be replaced resolve into their own surfaces.
        const int activeCount = std::min(device->GetActiveRenderTargetCount(), int(kMaxSupportedRenderTargets));
        for (int i = 0; i < activeCount; ++i)
        {
            RenderSurfaceBase* active = device->GetActiveRenderColorSurface(i);
            // A surface that is also in the new setup is still being drawn to, so its resolve
            // waits unless bit 0x8 asks for it now.
            if (active != nullptr && (setup.flags & 0x8) == 0 && IsSetupColor(setup, active))
                continue;
            RenderTexture* owner = RenderTextureSurfaceMap::Find(active != nullptr ? active : device->GetActiveRenderDepthSurface());
            // Only a multisampled texture with a separate resolved surface needs this; one bound
            // as multisampled is read without a resolve. It has to happen before SetRenderTargets,
            // while the outgoing targets can still be queried.
            if (owner != nullptr && owner->m_AntiAliasing > 1 && (owner->m_Flags & kRTFlagNoResolveSurface) == 0 && owner->m_BindMS == 0 &&
                owner->m_ResolvedColorSurface != nullptr)
                device->ResolveColorSurface(owner->m_ColorSurface, owner->m_ResolvedColorSurface, 0);
        }
    }
    // A device may reset the viewport with new targets: a kept one is set again.
    const RectInt keptViewport = device->GetViewport();
    device->SetRenderTargets(setup);

    const RenderSurfaceBase* color = setup.color[0];
    const bool toBackBuffer = color == nullptr || color->backBuffer;
    RenderTexture* first = textures != nullptr ? textures[0] : nullptr;
    // The mip level in the setup is already clamped, so the viewport fits the level that is really
    // bound.
    device->SetViewport((flags & kRTKeepViewport) != 0 ? keptViewport : TargetViewport(color, setup.mipLevel, first));
    const bool uvStartsAtTop = !GetGraphicsCaps().usesOpenGLTextureCoords;
    // The flip applies only to a texture that asks for it, on devices whose texture coordinates
    // start at the top. Binding without a textures array never flips.
    device->SetInvertProjectionMatrix(!toBackBuffer && first != nullptr && (first->m_Flags & kRTFlagProjectionFlip) != 0 && uvStartsAtTop);
    return true;
}

RenderTexture* RenderTexture::GetActive(int colorIndex)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return nullptr;
    RenderSurfaceBase* color = device->GetActiveRenderColorSurface(colorIndex);
    // With no colour surface in that slot, the depth surface identifies the texture, which covers
    // depth-only targets.
    return RenderTextureSurfaceMap::Find(color != nullptr ? color : device->GetActiveRenderDepthSurface());
}

void RenderTexture::ReleaseAll()
{
    if (GfxDevice* device = GetGfxDevice())
    {
        // Moving to the back buffer once, up front, means the Release calls below need not warn
        // and rebind for a texture that was active.
        const RenderTargetSetup setup = BackBufferSetup(*device, 0);
        ApplyRenderTargetSetup(setup, nullptr, 0);
    }
    // Release may not change the list, so the next link is taken first all the same.
    for (ListNode* node = s_AllRenderTextures.next; node != &s_AllRenderTextures;)
    {
        ListNode* next = node->next;
        // Destroys the surfaces but not the object, which can get new ones when SetActive next
        // binds it.
        node->owner->Release();
        node = next;
    }
}

void RenderTexture::ClearContents(RenderTexture* texture)
{
    GfxDevice* device = GetGfxDevice();
    // A texture that cannot be created has nothing to clear; the back buffer that
    // SetActive would bind instead must keep its contents.
    if (device == nullptr || CreateIfNeeded(texture) == nullptr)
        return;
    // Slots left null are bound as the back buffer when SetActiveMultiple restores the targets.
    RenderSurfaceBase* colors[kMaxSupportedRenderTargets] = {};
    RenderTexture* owners[kMaxSupportedRenderTargets] = {};
    const int activeCount = std::clamp(device->GetActiveRenderTargetCount(), 0, int(kMaxSupportedRenderTargets));
    int collected = 0;
    bool isActive = false;
    // Stops at the first slot owned by the texture, as nothing then needs restoring. Otherwise
    // every active colour target has been collected.
    while (collected < activeCount && !isActive)
    {
        colors[collected] = device->GetActiveRenderColorSurface(collected);
        owners[collected] = RenderTextureSurfaceMap::Find(colors[collected]);
        isActive = owners[collected] == texture;
        ++collected;
    }
    const ColorRGBAf black = {0.0f, 0.0f, 0.0f, 0.0f};
    if (isActive)
    {
        // The texture is bound already, so it is cleared in place without changing targets or
        // viewport.
        device->Clear(kGfxClearAll, black, 1.0f, 0);
        return;
    }
    // Depth, cube face and viewport are read before SetActive replaces them.
    RenderSurfaceBase* depth = device->GetActiveRenderDepthSurface();
    const int cubeFace = device->GetActiveCubeFace();
    const RectInt viewport = device->GetViewport();
    SetActive(texture, 0, -1, texture->m_Dimension == kTexDim2DArray ? -1 : 0, 0);
    device->Clear(kGfxClearAll, black, 1.0f, 0);
    const bool array = colors[0] != nullptr && colors[0]->dimension == kTexDim2DArray;
    // The count is raised to 1 for a binding without colour targets, whose first slot then becomes
    // the back buffer.
    SetActiveMultiple(std::max(collected, 1), colors, depth, owners, 0, cubeFace, array ? -1 : 0, 0);
    // Must follow the rebinding, which computes a viewport from the target and would lose a
    // smaller one set by the caller.
    device->SetViewport(viewport);
}

void CleanupRenderTextures()
{
    // Removes the pool only; the render textures on the list are not touched here.
    DestroyRenderBufferManager();
}
