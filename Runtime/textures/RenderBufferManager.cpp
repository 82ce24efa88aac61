/*
 * Serves temporary render textures by recycling released ones. A request is first turned into a
 * concrete descriptor, then compared with the free entries, and a new texture is produced when
 * none fits. An entry moves from m_Free to m_Taken at hand-out and back at release, carrying that
 * concrete descriptor along, so later requests compare like with like. Each GarbageCollect
 * advances the count against which release stamps are measured. Two static pointers keep the pool
 * that callers see apart from the one created and deleted here.
 */
#include "Runtime/textures/RenderBufferManager.h"

#include "Runtime/textures/TextureHooks.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

namespace
{
// The installed pool. It may belong to whoever called SetRenderBufferManager, so nothing is
// deleted through this pointer.
RenderBufferManager* s_RenderBufferManager = nullptr;
// The pool owned here. It stays allocated while another pool, or none, is installed.
RenderBufferManager* s_EnginePool = nullptr;

// The flag bits a free render texture must share with a request.
constexpr uint32_t kMatchedFlags =
    kRTFlagSRGB | kRTFlagEnableRandomWrite | kRTFlagDepthSurfaceOption | kRTFlagNoResolveSurface | kRTFlagDynamicScale;

// The surfaces whose device hooks run at hand-out: colour, resolved colour, depth.
constexpr uint32_t kPoolHookSurfaces = 0x2 | 0x4 | 0x8;

bool Matches(const RenderTextureDesc& a, const RenderTextureDesc& b)
{
    // Sizes must be equal: a larger free texture does not serve a smaller request. Flags outside
    // kMatchedFlags may differ, so GetTempBuffer sets the lazy state again on a reused texture.
    return a.width == b.width && a.height == b.height && a.volumeDepth == b.volumeDepth && a.depthFormat == b.depthFormat
        && a.colorFormat == b.colorFormat && a.dimension == b.dimension && a.vrUsage == b.vrUsage && a.antiAliasing == b.antiAliasing
        && a.memorylessMode == b.memorylessMode && a.bindMS == b.bindMS && (a.flags & kMatchedFlags) == (b.flags & kMatchedFlags);
}

// Pooled textures are made at run time, never loaded: the table alone answers.
RenderTexture* FindRenderTexture(int32_t instanceID)
{
    Object* object = instanceID != 0 ? FindInstanceIDInTable(instanceID) : nullptr;
    // The type check guards the cast: an id that now names another kind of object gives null, like
    // one that names nothing.
    return object != nullptr && object->IsDerivedFrom(&RenderTexture::s_TypeRecord) ? static_cast<RenderTexture*>(object) : nullptr;
}

bool IsPowerOfTwo(int32_t value)
{
    // 64 & 63 is 0, while 96 & 95 is 64. The sign test is needed because 0 would pass the bit
    // test.
    return value > 0 && (value & (value - 1)) == 0;
}
} // namespace

size_t RenderBufferManager::FindTaken(int32_t instanceID) const
{
    // Binary search for the first id not below the one asked for. With ids 3, 7, 9, a search for 7
    // gives 1 and one for 8 gives 2, where 9 stands. The result can equal m_Taken.size(), so
    // callers check the bound and the id before using the entry.
    size_t low = 0;
    size_t high = m_Taken.size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (m_Taken[middle].instanceID < instanceID)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void RenderBufferManager::Take(int32_t instanceID, const RenderTextureDesc& desc)
{
    const size_t at = FindTaken(instanceID);
    if (at < m_Taken.size() && m_Taken[at].instanceID == instanceID)
    {
        m_Taken[at].desc = desc;
        return;
    }
    // Grows the array by one, then shifts the tail up from the end to keep the order FindTaken
    // relies on. Adding 5 to 3, 7, 9 gives at = 1: 9 and 7 move up one place and 5 is written at
    // index 1.
    m_Taken.push_back(TakenEntry{instanceID, desc});
    for (size_t i = m_Taken.size() - 1; i > at; --i)
        m_Taken[i] = m_Taken[i - 1];
    m_Taken[at] = TakenEntry{instanceID, desc};
}

RenderTexture* RenderBufferManager::GetTempBuffer(RenderTextureDesc desc)
{
    GfxDevice* device = GetGfxDevice();
    // Placeholder formats are replaced before the search, since Matches compares formats by value
    // and the stored descriptor must hold the real one.
    if (desc.colorFormat == 7)
        desc.colorFormat = device != nullptr ? device->GetDefaultRenderTextureFormat() : 0;
    else if (desc.colorFormat == 9)
        desc.colorFormat = device != nullptr ? device->GetDefaultHDRRenderTextureFormat() : 2;
    const int32_t hdrFormat = device != nullptr ? device->GetDefaultHDRRenderTextureFormat() : 2;
    // sRGB is one of the matched flags. Clearing it where it does not apply lets requests that
    // differ only in that bit share a texture.
    if (GetActiveColorSpace() != kLinearColorSpace || desc.colorFormat == hdrFormat)
        desc.flags &= ~uint32_t(kRTFlagSRGB);
    // A side of 0 or below asks for the current camera's size (-n: divided by n).
    if (desc.width <= 0 || desc.height <= 0)
    {
        const TextureHooks& hooks = GetTextureHooks();
        RectInt pixels = {};
        if (desc.dimension == kTexDimCube || hooks.currentCameraPixelRect == nullptr || !hooks.currentCameraPixelRect(pixels))
            return nullptr;
        // One side at 0 or below makes both sides come from the camera. At 1920x1080, -2 by -2
        // gives 960x540 and 0 by 0 gives the full size. A divisor larger than the side yields 0,
        // which is then raised to 1.
        desc.width = desc.width < 0 ? pixels.width / -desc.width : pixels.width;
        desc.height = desc.height < 0 ? pixels.height / -desc.height : pixels.height;
        desc.width = std::max(desc.width, 1);
    }
    desc.height = std::max(desc.height, 1);
    if (desc.dimension == kTexDimCube && (!IsPowerOfTwo(desc.width) || desc.width != desc.height))
        return nullptr;
    if (desc.antiAliasing < 1)
        return nullptr;

    // Releases are appended, so this scan takes the match that has waited longest.
    for (size_t i = 0; i < m_Free.size(); ++i)
    {
        if (!Matches(m_Free[i].desc, desc))
            continue;
        RenderTexture* texture = FindRenderTexture(m_Free[i].instanceID);
        // The stale entry stays in m_Free until GarbageCollect drops it by age.
        if (texture == nullptr)
            continue;
        // Must come before the erase: the descriptor is passed by reference into m_Free, and
        // erasing would put another entry at this index.
        Take(m_Free[i].instanceID, m_Free[i].desc);
        m_Free.erase(m_Free.begin() + i);
        GLTextureSettings& settings = texture->GetSettings();
        // The previous user may have changed the sampling settings, so they restart from the
        // defaults with clamped wrapping.
        settings = GLTextureSettings();
        settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = kTexWrapClamp;
        settings.m_Aniso = 0;
        texture->ApplySettings();
        const bool lazy = (desc.flags & kRTFlagScriptCreated) != 0;
        texture->SetScriptCreated(lazy);
        if (lazy)
            texture->DiscardContents();
        texture->SetUVFlipped(true);
        texture->SetSurfaceTakenFromPool(kPoolHookSurfaces, 0, 1, 0, 1.0f);
        return texture;
    }

    ++m_CreationCount;
    RenderTexture* texture = static_cast<RenderTexture*>(
        Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    texture->SetHideFlags(61);
    texture->SetName(FormatString("TempBuffer %d %ix%i", m_CreationCount, desc.width, desc.height).c_str());
    // The descriptor has to be in place before Awake, which derives the texel size and mip count
    // from the texture's flags.
    texture->SetRenderTextureDesc(desc);
    texture->SetUseDynamicScale((desc.flags & kRTFlagDynamicScale) != 0 && GetGraphicsCaps().supportsDynamicResolution);
    texture->Awake(kAwakeComponentCreation);
    // Lazy textures get their surfaces on first use; a failed creation is logged and
    // the texture is handed out uncreated.
    if ((desc.flags & kRTFlagScriptCreated) == 0)
        texture->Create();
    Take(texture->GetInstanceID(), desc);
    texture->SetSurfaceTakenFromPool(kPoolHookSurfaces, 0, 1, 0, 1.0f);
    return texture;
}

RenderTexture* RenderBufferManager::GetTempBufferWithUsage(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat,
    uint32_t flags, int32_t volumeDepth, int32_t readWrite, int32_t samples, uint32_t memorylessMode)
{
    RenderTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.antiAliasing = samples;
    desc.volumeDepth = volumeDepth;
    desc.colorFormat = colorFormat;
    desc.depthFormat = depthFormat;
    // The cube bit wins when both cube and array are set.
    desc.dimension = (flags & kTempCube) != 0 ? kTexDimCube : ((flags & kTempArray) != 0 ? kTexDim2DArray : kTexDim2D);
    desc.flags = kRTFlagAutoGenerateMips | kRTFlagProjectionFlip;
    if (flags & kTempLazy)
        desc.flags |= kRTFlagScriptCreated;
    if (flags & kTempDepthOption)
        desc.flags |= kRTFlagDepthSurfaceOption;
    if (flags & kTempRandomWrite)
        desc.flags |= kRTFlagEnableRandomWrite;
    if (flags & kTempDynamicScale)
        desc.flags |= kRTFlagDynamicScale;
    // Only a readWrite of 1 leaves sRGB off. GetTempBuffer may still clear the flag.
    if (readWrite != 1)
        desc.flags |= kRTFlagSRGB;
    desc.memorylessMode = memorylessMode;
    return GetTempBuffer(desc);
}

RenderTexture* RenderBufferManager::GetTempBufferFromFlags(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat,
    uint32_t flags, int32_t readWrite, int32_t samples, uint32_t memorylessMode)
{
    return GetTempBufferWithUsage(width, height, depthFormat, colorFormat, flags, 1, readWrite, samples, memorylessMode);
}

void RenderBufferManager::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    const int32_t id = texture->GetInstanceID();
    const size_t at = FindTaken(id);
    // A second release of the same texture ends here too, so an id cannot enter m_Free twice
    // through this method.
    if (at >= m_Taken.size() || m_Taken[at].instanceID != id)
    {
        LogMessage("Attempting to release RenderTexture that were not gotten as a temp buffer", 0, "", __LINE__, 1, id);
        return;
    }
    // The descriptor is copied out of m_Taken before its entry is erased.
    m_Free.push_back(TempBufferEntry{m_CollectionCount, id, m_Taken[at].desc});
    m_Taken.erase(m_Taken.begin() + at);
    RenderTexture::SetSurfaceReturnedToPool(*texture, false);
}

void RenderBufferManager::GarbageCollect(int32_t maximumAge)
{
    ++m_CollectionCount;
    size_t kept = 0;
    for (size_t i = 0; i < m_Free.size(); ++i)
    {
        // A texture released at count 5 with a limit of 2 survives collections 6 and 7 and goes at
        // 8, when its age is 3. A negative age also removes it.
        const int32_t age = m_CollectionCount - m_Free[i].releasedAt;
        if (age > maximumAge || age < 0)
        {
            if (RenderTexture* texture = FindRenderTexture(m_Free[i].instanceID))
                DeleteObject(texture);
            continue;
        }
        // Survivors are packed towards the front in their old order. As kept never exceeds i, no
        // unread entry is overwritten.
        m_Free[kept++] = m_Free[i];
    }
    m_Free.resize_uninitialized(kept);
}

void RenderBufferManager::ReleaseAll()
{
    // Textures still handed out go as well, so callers must not use or release their pointers
    // afterwards.
    for (const TakenEntry& entry : m_Taken)
        if (RenderTexture* texture = FindRenderTexture(entry.instanceID))
            DeleteObject(texture);
    m_Taken.clear();
    for (const TempBufferEntry& entry : m_Free)
        if (RenderTexture* texture = FindRenderTexture(entry.instanceID))
            DeleteObject(texture);
    m_Free.clear();
    // The grab passes' textures were among them.
    if (GetTextureHooks().renderBufferPoolEmptied != nullptr)
        GetTextureHooks().renderBufferPoolEmptied();
}

RenderBufferManager* GetRenderBufferManagerPtr()
{
    return s_RenderBufferManager;
}

void SetRenderBufferManager(RenderBufferManager* manager)
{
    s_RenderBufferManager = manager;
}

void CreateRenderBufferManager()
{
    if (s_RenderBufferManager != nullptr)
        return;
    // The engine pool can exist without being installed, after SetRenderBufferManager(nullptr) for
    // example. It is then reused with its entries.
    if (s_EnginePool == nullptr)
        s_EnginePool = new RenderBufferManager;
    s_RenderBufferManager = s_EnginePool;
    // Grab passes take their textures from the pool.
    if (GetTextureHooks().renderBufferPoolCreated != nullptr)
        GetTextureHooks().renderBufferPoolCreated();
}

void DestroyRenderBufferManager()
{
    s_RenderBufferManager = nullptr;
    // Frees the two arrays but no render texture, as the pool holds only ids; ReleaseAll has to
    // run before. Clearing the pointer makes a second call harmless and lets a later create start
    // afresh.
    delete s_EnginePool;
    s_EnginePool = nullptr;
}
