/*
 * Gives every texture its device id, sends its sampler settings to the device, and holds the
 * services that work across all loaded textures. An id is taken at construction and given back by
 * ReleaseTextureID during main-thread cleanup. Setters store a value and go through ApplySettings,
 * while changes to the anisotropy mode or the master limit walk the loaded textures and apply or
 * upload them again. UploadTexture2DData turns one stored mip chain into a device upload. For
 * streamed textures, AwaitAsyncUpload blocks on TextureUploadSignal until SignalUploadComplete has
 * raised the texture's flag.
 */
#include "Runtime/textures/Texture.h"

#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/ProceduralTexture.h"
#include "Runtime/textures/CrunchTextureData.h"
#include "Runtime/textures/Image.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

TypeRecord Texture::s_TypeRecord;

namespace
{
int32_t s_MasterTextureLimit = 0;

// Constant-initialised: the sprites install it when their type registers.
Texture::TexturesReloadedCallback s_TexturesReloaded = nullptr;

// After the textures went up again: the generated textures are made anew by their
// materials (they have no stored pixels to upload) and the sprites drop the render
// data they built against the old ones.
void AfterTexturesReloaded(bool unload, bool reload)
{
    ProceduralMaterial::ReloadAll(unload, reload);
    // The callback stays null until something installs it, and a reload is valid without one.
    if (s_TexturesReloaded != nullptr)
        s_TexturesReloaded();
}

// A lost context's reload uploads every texture again.
void ReloadEveryTexture()
{
    Texture::ReloadAll(true, true, false);
}

// The variable exists for the side effect of its initialiser, which runs during static
// initialisation. Removing it as unused would leave a lost context without its texture reload.
[[maybe_unused]] const bool s_ReloadHookInstalled = [] {
    SetReloadAllTexturesHook(&ReloadEveryTexture);
    return true;
}();

// Ordered by the id taken unsigned, as the device hands ids out.
std::map<uint32_t, Texture*>& TexturesById()
{
    // Built on first use, so it does not depend on the initialisation order of other source files.
    // There is no lock: access belongs to the main thread.
    static std::map<uint32_t, Texture*> s_Textures;
    return s_Textures;
}

TextureID NewTextureID()
{
    GfxDevice* device = GetRealGfxDeviceUnchecked();
    // Without a real device the id comes from the global allocator, so a texture object has an id
    // even when nothing can be uploaded.
    return device != nullptr ? device->CreateTextureID() : CreateGlobalTextureID();
}

bool IsPowerOfTwoTextureSide(int32_t value)
{
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, while 96 & 95 is 64. Zero
    // would pass that test too, hence the check for a positive value.
    return value > 0 && (value & (value - 1)) == 0;
}

bool IsCrunchedFormat(int32_t format)
{
    return format == 28 || format == 29 || format == 64 || format == 65;
}

// The loaded textures, in table order or by instance id.
dynamic_array<Object*> LoadedTextures(bool sorted)
{
    dynamic_array<Object*> textures(kMemTempAlloc);
    FindObjectsOfType(&Texture::s_TypeRecord, textures, sorted);
    return textures;
}

std::atomic<int32_t> s_UploadSignalCount{0};

Semaphore& UploadSemaphore()
{
    static Semaphore s_Semaphore;
    return s_Semaphore;
}
} // namespace

Texture::Texture(MemoryLabel label, CreationMode mode) : NamedObject(label, mode), m_TexID(NewTextureID())
{
}

Texture::Texture() : Texture(kMemTexture, CreationMode::Default)
{
}

// Frees nothing on the device. CleanupOnMainThread has to run before destruction, or the texture
// id stays allocated and the id map may keep a dangling pointer.
Texture::~Texture() = default;

void Texture::CleanupOnMainThread()
{
    ReleaseTextureID();
}

void Texture::Reset()
{
    NamedObject::Reset();
    m_UsageMode = 0;
    m_ColorSpace = 0;
}

void Texture::SetName(const char* name)
{
    const char* text = name != nullptr ? name : "";
    GfxDevice* device = GetGfxDevice();
    // The comparison needs the old name, so it comes before NamedObject::SetName stores the new
    // one. A null name counts as an empty one.
    if (m_TexID != 0 && device != nullptr && strcmp(GetName(), text) != 0)
        device->SetTextureName(m_TexID, text);
    NamedObject::SetName(text);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Texture)

int32_t Texture::GetActiveTextureColorSpace() const
{
    return GetActiveColorSpace() == kLinearColorSpace ? m_ColorSpace : 0;
}

void Texture::ApplySettings()
{
    // Judged by the GPU size, which a class may override to differ from the data size. One odd
    // side is enough: 256 x 100 counts as non-power-of-two.
    const bool nonPowerOfTwo = !IsPowerOfTwoTextureSide(GetGPUWidth()) || !IsPowerOfTwoTextureSide(GetGPUHeight());
    m_TextureSettings.Apply(m_TexID, GetDimension(), HasMipMap(), GetActiveTextureColorSpace(), GetDepthCompareMode(), nonPowerOfTwo);
}

void Texture::SetFilterMode(int32_t mode)
{
    if (m_TextureSettings.m_FilterMode == mode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    ApplySettings();
}

void Texture::SetUVFlipped(bool upright)
{
    if (GetGraphicsCaps().usesOpenGLTextureCoords)
        return;
    // Taking the absolute value first makes repeated calls harmless: with upright false, -0.25
    // stays -0.25 instead of flipping back. The texel size is not part of the sampler settings, so
    // nothing is applied.
    m_TexelSizeY = upright ? std::fabs(m_TexelSizeY) : -std::fabs(m_TexelSizeY);
}

void Texture::SetAnisoLevel(int32_t level)
{
    if (m_TextureSettings.m_Aniso == level)
        return;
    m_TextureSettings.m_Aniso = level;
    ApplySettings();
}

void Texture::SetMipMapBias(float bias)
{
    // A NaN never compares equal, so it always counts as a change.
    if (m_TextureSettings.m_MipBias == bias)
        return;
    m_TextureSettings.m_MipBias = bias;
    ApplySettings();
}

void Texture::SetWrapMode(int32_t mode)
{
    GLTextureSettings& s = m_TextureSettings;
    if (s.m_WrapU == mode && s.m_WrapV == mode && s.m_WrapW == mode)
        return;
    s.m_WrapU = s.m_WrapV = s.m_WrapW = mode;
    ApplySettings();
}

void Texture::SetWrapModeU(int32_t mode)
{
    if (m_TextureSettings.m_WrapU == mode)
        return;
    m_TextureSettings.m_WrapU = mode;
    ApplySettings();
}

void Texture::SetWrapModeV(int32_t mode)
{
    if (m_TextureSettings.m_WrapV == mode)
        return;
    m_TextureSettings.m_WrapV = mode;
    ApplySettings();
}

void Texture::SetWrapModeW(int32_t mode)
{
    if (m_TextureSettings.m_WrapW == mode)
        return;
    m_TextureSettings.m_WrapW = mode;
    ApplySettings();
}

void Texture::SetUsageMode(int32_t mode)
{
    if (m_UsageMode == mode)
        return;
    m_UsageMode = mode;
    ApplySettings();
}

void Texture::SetStoredColorSpace(int32_t colorSpace)
{
    if (m_ColorSpace == colorSpace)
        return;
    m_ColorSpace = colorSpace;
    ApplySettings();
}

void Texture::Release()
{
    // The old count is tested: going from 2 to 1 keeps the object, going from 1 to 0 deletes it. A
    // release at 0 leaves -1 and deletes nothing. The caller must not touch the texture after
    // giving up the last use.
    if (m_UsageCount-- == 1)
        DeleteObject(this);
}

intptr_t Texture::GetNativeTexturePtr() const
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device->GetNativeTexturePointer(m_TexID) : 0;
}

bool Texture::IsAvailableOnDisk() const
{
    if (!IsPersistent())
        return false;
    StoredObjectManager* manager = GetStoredObjectManagerPtr();
    return manager != nullptr && manager->IsObjectInStream(GetInstanceID());
}

bool Texture::ReloadDataFromDisk(const void* cpuData, uint32_t flags)
{
    if (cpuData != nullptr || (flags & 1) != 0)
        return false;
    // The read replaces the stored sampler settings; the ones in use survive it.
    const GLTextureSettings settings = m_TextureSettings;
    // A texture that is not persistent skips the read but still gets its settings applied and
    // returns true, so true does not prove that pixels were read.
    if (IsPersistent())
        if (StoredObjectManager* manager = GetStoredObjectManagerPtr())
            manager->RereadObjectFromStream(*this);
    m_TextureSettings = settings;
    ApplySettings();
    return true;
}

void Texture::ReleaseTextureID()
{
    // The map entry and the global property references go before the id is freed, because a freed
    // id can be handed out again and must not lead back to this texture. A second call finds id 0
    // and skips the device.
    TextureIdMap::Remove(m_TexID);
    if (ShaderPassContext* context = GetDefaultPassContextPtr())
        context->properties.ClearTextureID(m_TexID);
    if (GfxDevice* device = GetRealGfxDeviceUnchecked(); device != nullptr && m_TexID != 0)
        device->FreeTextureID(m_TexID);
    m_TexID = 0;
}

bool Texture::AwaitAsyncUpload()
{
    if (m_StreamData.path.empty())
        return false;
    // Registered before any of the early returns below, so a texture with stream data can be found
    // by id even when there is nothing to wait for.
    TextureIdMap::Insert(m_TexID, this);
    if (m_UploadHandle.IsEmpty())
    {
        LogMessage("No texture data available. Please mark the texture readable or don't instantiate it.", 0, "", __LINE__, 1,
            GetInstanceID());
        // True although nothing was uploaded: it tells the caller that the texture is a streamed
        // one and no CPU copy should be sent instead.
        return true;
    }
    if (AsyncUploadManager::IsUploadComplete(m_UploadHandle))
        return true;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || GetAsyncUploadManager() == nullptr)
        return true;
    int32_t timeSliceMs = 0, bufferSizeMB = 0;
    GetAsyncUploadQualitySettings(timeSliceMs, bufferSizeMB);
    device->SyncAsyncResourceUpload(m_TexID, m_UploadHandle.request, m_UploadHandle.sequence, bufferSizeMB);
    // The read's end raises the flag before the upload completes the handle; a
    // completed handle never leaves a waiter behind.
    while (m_UploadComplete.load(std::memory_order_acquire) == 0 && !AsyncUploadManager::IsUploadComplete(m_UploadHandle))
        TextureUploadSignal::Wait();
    return true;
}

void Texture::SignalUploadComplete()
{
    // The flag must be raised before the signal. In the other order a waiter could wake, still
    // read 0, and block again with no further signal to come.
    m_UploadComplete.store(1, std::memory_order_seq_cst);
    TextureUploadSignal::Signal();
}

// Anisotropy ---------------------------------------------------------------------

void Texture::SetAnisoFilteringMode(AnisotropicFilteringMode mode, bool force)
{
    // Without force an unchanged mode costs nothing. SetGlobalAnisoLimits passes force because
    // there the limits changed while the mode did not.
    if (mode == GetAnisoFilteringModeValue() && !force)
        return;
    StoreAnisoFilteringMode(mode);
    for (Object* object : LoadedTextures(false))
        static_cast<Texture*>(object)->ApplySettings();
}

AnisotropicFilteringMode Texture::GetAnisoFilteringMode()
{
    return GetAnisoFilteringModeValue();
}

void Texture::SetGlobalAnisoLimits(int32_t forcedMinimum, int32_t globalMaximum)
{
    // The defaults replace -1 before the comparison, so passing -1 twice while 9 and 16 are in
    // force returns early instead of applying every texture again.
    if (forcedMinimum == -1)
        forcedMinimum = 9;
    if (globalMaximum == -1)
        globalMaximum = 16;
    if (forcedMinimum == GetForcedMinAniso() && globalMaximum == GetGlobalMaxAniso())
        return;
    StoreGlobalAnisoLimits(forcedMinimum, globalMaximum);
    SetAnisoFilteringMode(GetAnisoFilteringModeValue(), true);
}

// Master texture limit and reloads ---------------------------------------------

void Texture::SetMasterTextureLimit(int32_t limit, bool reload)
{
    if (limit == s_MasterTextureLimit)
        return;
    // Stored before the reload, so GetMasterTextureLimit already answers the new value while the
    // textures upload. It is stored without a reload too; a later call with the same limit then
    // returns at once, even if it asks for one.
    s_MasterTextureLimit = limit;
    if (!reload)
        return;
    for (Object* object : LoadedTextures(false))
    {
        Texture* texture = static_cast<Texture*>(object);
        if (!texture->IsReloadable())
            continue;
        texture->UnloadFromGfxDevice(false);
        texture->UploadToGfxDevice();
    }
    AfterTexturesReloaded(true, true);
}

int32_t Texture::GetMasterTextureLimit()
{
    return s_MasterTextureLimit;
}

void Texture::ReloadAll(bool unload, bool reload, bool forceUnloadAll)
{
    for (Object* object : LoadedTextures(true))
    {
        // Generated textures are left to AfterTexturesReloaded, where their materials rebuild
        // them. IsReloadable is not consulted here, unlike in SetMasterTextureLimit.
        if (object->IsDerivedFrom(&ProceduralTexture::s_TypeRecord))
            continue;
        Texture* texture = static_cast<Texture*>(object);
        if (unload)
            texture->UnloadFromGfxDevice(forceUnloadAll);
        if (reload)
            texture->UploadToGfxDevice();
    }
    AfterTexturesReloaded(unload, reload);
}

void Texture::SetTexturesReloadedCallback(TexturesReloadedCallback callback)
{
    s_TexturesReloaded = callback;
}

// One 2D mip chain -----------------------------------------------------------------

bool Texture::UploadTexture2DData(const Texture2DUploadParams& params)
{
    const uint8_t* data = params.data;
    uint64_t size = params.dataSize;
    int32_t format = params.format;
    uint32_t uploadFlags = params.uploadFlags;
    uint8_t* decoded = nullptr;
    if (IsCrunchedFormat(format))
    {
        if (data == nullptr)
            return false;
        // Unpacks only the levels the data holds: with mipCount 10 and dataMipCount 4 it is 4, and
        // with dataMipCount 0 it is 10.
        const int32_t unpacked = params.dataMipCount > 0 && params.dataMipCount < params.mipCount ? params.dataMipCount : params.mipCount;
        decoded = DecrunchTextureData(data, size, format, unpacked, params.width, params.height, 1, kMemTempAlloc);
        if (decoded == nullptr)
        {
            const EngineString message = FormatString("Failed to decompress Crunch texture data (size %dx%d format %d mips %d)",
                params.width, params.height, params.format, params.mipCount);
            LogMessage(message.c_str(), 0, "", __LINE__, 1);
            return false;
        }
        // The buffer holds the whole chain; only the unpacked levels are sent.
        if (unpacked < params.mipCount)
            size = std::min(size, CalculateImageMipMapSize(params.width, params.height, format, unpacked));
        data = decoded;
        uploadFlags &= ~1u;
    }

    int32_t width = params.width;
    int32_t height = params.height;
    const int32_t mipCount = params.mipCount > 0 ? params.mipCount : 1;
    // At least one level must remain, so the skip stops at mipCount - 1. The loop then lowers it
    // until both sides keep at least 8 texels: 64 x 16 with a skip of 2 would become 16 x 4, so it
    // drops to 1 and gives 32 x 8.
    int32_t skip = params.mipSkip < mipCount - 1 ? params.mipSkip : mipCount - 1;
    while (skip > 0 && !((width >> skip) > 7 && (height >> skip) > 7))
        --skip;
    if (skip > 0 && params.reduceSkip)
        --skip;
    if (skip < 0)
        skip = 0;

    // Taken after decoding, when data and size describe the buffer that is really sent. The bytes
    // left after skipping are measured against it.
    const uint8_t* const end = data != nullptr ? data + size : nullptr;
    auto skipLevel = [&]() {
        // The level's byte size depends on its current dimensions, so the pointer moves before
        // they are halved. Sides round down but never below 1: 5 x 3 becomes 2 x 1, then 1 x 1.
        if (data != nullptr)
            data += CalculateImageSize(width, height, format);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    };
    for (int32_t i = 0; i < skip; ++i)
        skipLevel();
    const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
    // The device maximum overrides the 8-texel floor and reduceSkip above. The last level is never
    // skipped, so the result can still be too large, which the branch below handles.
    while (skip < mipCount - 1 && (width > maxSize || height > maxSize))
    {
        skipLevel();
        ++skip;
    }

    GfxDevice* device = params.device != nullptr ? params.device : GetCurrentOrMainGfxDevice();
    if (device == nullptr)
    {
        // The unpacked buffer belongs to this function, so each exit after a successful decode has
        // to free it.
        if (decoded != nullptr)
            FreeWithLabel(decoded, kMemTempAlloc);
        return false;
    }
    if (width > maxSize || height > maxSize)
    {
        // No level fits the device: one grey pixel stands in.
        static const uint8_t kPixel[4] = {0xFF, 0x80, 0x80, 0xFF};
        device->UploadTexture2D(params.textureID, kTexDim2D, kPixel, sizeof(kPixel), 1, 1, 5, 1, uploadFlags, params.colorSpace);
    }
    else
    {
        // Skipping can run past the data when it holds fewer levels than mipCount. The size is
        // then 0 rather than a negative difference turned into a huge unsigned one.
        if (data != nullptr)
            size = data <= end ? uint64_t(end - data) : 0;
        // A chain counted for a grown device size (stored where the device had no
        // non-power-of-two sizes) can hold more levels than this size has; the device
        // cannot make storage for those.
        const int32_t levels = std::min(mipCount - skip, CalculateMipMapCount3D(width, height, 1));
        device->UploadTexture2D(params.textureID, kTexDim2D, data, size_t(size), width, height, format, levels, uploadFlags,
            params.colorSpace);
    }
    if (decoded != nullptr)
        FreeWithLabel(decoded, kMemTempAlloc);
    return true;
}

// TextureIdMap ---------------------------------------------------------------------

namespace
{
const ShaderBindableTexture* FindBindableTexture(int32_t textureID)
{
    // The implicit conversion to the second base class adjusts the pointer and keeps null as null;
    // a reinterpreting cast would do neither reliably.
    return TextureIdMap::Find(textureID);
}
} // namespace

void TextureIdMap::Insert(int32_t textureID, Texture* texture)
{
    // The shaders find bound textures by id (a compute shader skips memoryless ones)
    // through this map.
    SetShaderBindableTextureLookup(FindBindableTexture);
    // emplace does not overwrite, so a reused id must be removed before another texture can take
    // it. Repeated inserts of the same texture change nothing.
    TexturesById().emplace(uint32_t(textureID), texture);
}

void TextureIdMap::Remove(int32_t textureID)
{
    TexturesById().erase(uint32_t(textureID));
}

Texture* TextureIdMap::Find(int32_t textureID)
{
    const auto found = TexturesById().find(uint32_t(textureID));
    return found != TexturesById().end() ? found->second : nullptr;
}

size_t TextureIdMap::Count()
{
    return TexturesById().size();
}

// TextureUploadSignal ----------------------------------------------------------------

void TextureUploadSignal::Signal()
{
    int32_t count = s_UploadSignalCount.load(std::memory_order_relaxed);
    int32_t next;
    do
    {
        // Caps the count at 1: from 0 it becomes 1, from -1 it becomes 0, and from 1 it stays, so
        // the function returns without writing. A failed exchange reloads count, and the cap is
        // worked out again.
        next = count + 1 < 1 ? count + 1 : 1;
        if (next == count)
            return;
    } while (!s_UploadSignalCount.compare_exchange_weak(count, next, std::memory_order_acq_rel));
    // One post exactly when a waiter was blocked.
    if (count < 0)
        UploadSemaphore().Signal();
}

void TextureUploadSignal::Wait()
{
    int32_t count = s_UploadSignalCount.load(std::memory_order_relaxed);
    // A failed exchange refreshes count, so the loop simply tries again with the current value.
    while (!s_UploadSignalCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
    {
    }
    // From 1 the count drops to 0 and the pending signal is consumed without blocking. From 0 it
    // drops to -1 and the caller sleeps until Signal posts. A leftover signal can end a wait
    // early, so callers test their own condition in a loop.
    if (count - 1 < 0)
        UploadSemaphore().Wait();
}

int32_t TextureUploadSignal::GetCount()
{
    return s_UploadSignalCount.load(std::memory_order_acquire);
}

void RegisterTextureType()
{
    // Built once, at the first call, with NamedObject's record as the base. The attribute is set
    // before the registry receives the info.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Texture::s_TypeRecord, &NamedObject::s_TypeRecord, "Texture", "", Texture::kClassID, int32_t(sizeof(Texture)), true, false);
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}
