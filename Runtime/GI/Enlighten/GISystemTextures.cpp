/*
 * Builds the GI textures from a table of per-type settings and owns the single debug visualisation
 * object. A texture is made by looking up its row, producing and initialising a Texture2D, then
 * zeroing and uploading its pixels. Separately, a static registration object creates the debug
 * state at runtime start-up and destroys it at clean-up. The accessors only read the shared
 * pointer, so outside that span they report false and null.
 */
#include "Runtime/GI/Enlighten/GISystemTextures.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstring>
#include <new>

namespace
{
constexpr int32_t kSystemFormatRGBA32 = 4;
constexpr int32_t kSystemFormatARGB32 = 5;
constexpr int32_t kSystemFormatRGBAHalf = 17;
constexpr int32_t kSystemFormatRGB9e5 = 22;
constexpr int32_t kHideFlagsSystemTexture = 61;
constexpr int32_t kSystemTextureLogError = 1;
constexpr int32_t kWrapClamp = 1;
constexpr int32_t kFilterPoint = 0;

// What differs between texture types. With point false, the texture keeps the filter mode it
// already has.
struct SystemTextureRow
{
    const char* suffix;
    int32_t format;
    int32_t usageMode;
    int32_t colorSpace;
    bool point;
};

SystemTextureRow RowOf(GITextureType type)
{
    switch (type)
    {
    case kGITextureTypeCharting: return {" Charting", kSystemFormatRGBA32, 0, 1, true};
    case kGITextureTypeAlbedo: return {" Albedo", kSystemFormatRGBA32, 0, 1, true};
    case kGITextureTypeEmissive: return {" Emissive fp16", kSystemFormatRGBAHalf, 0, 0, true};
    case kGITextureTypeIrradiance:
        // Chosen from the device's capabilities on every call. The two rows differ in usage mode
        // as well as format, so those values have to change together.
        if (GetGraphicsCaps().supportsTextureFormat[kSystemFormatRGB9e5])
            return {" Irradiance RGB9e5", kSystemFormatRGB9e5, 0, 0, false};
        return {" Irradiance RGBM", kSystemFormatRGBA32, 9, 0, false};
    case kGITextureTypeDirectionality: return {" Realtime Directionality", kSystemFormatRGBA32, 0, 0, false};
    case kGITextureTypeBaked: return {" Baked", kSystemFormatRGBA32, 2, 1, false};
    case kGITextureTypeBakedDirectional: return {" Baked Dir", kSystemFormatRGBA32, 0, 1, false};
    case kGITextureTypeResolution: return {" Input Workspace", kSystemFormatRGBA32, 0, 1, true};
    case kGITextureTypeBakedAlbedo: return {" Baked Albedo", kSystemFormatARGB32, 0, 1, true};
    case kGITextureTypeBakedEmissive: return {" Baked Emissive fp16", kSystemFormatRGBAHalf, 0, 0, true};
    case kGITextureTypeBakedCharting: return {" Baked Charting", kSystemFormatRGBA32, 0, 1, true};
    case kGITextureTypeBakedTexelValidity: return {" Baked Texel Validity", kSystemFormatRGBA32, 0, 1, true};
    }
    // Reached for values without a case, such as 8, which the enum skips. As the switch has no
    // default label, compilers can warn when a new enumerator lacks a row.
    LogMessage("Explicitly handle all the GI texture types in BuildSystemTexture.", 0, "", 317, kSystemTextureLogError);
    return {"", kSystemFormatRGBA32, 0, 1, false};
}

// The debug view's state lives here from start-up to clean-up, under the GI label.
struct GIDebugVisualisationHolder
{
    GIDebugVisualisation* instance;
    MemoryLabel label;
    size_t alignment;
};
GIDebugVisualisationHolder s_DebugVisualisation = {nullptr, kMemGI, 16};

void CreateDebugVisualisation(void* userData)
{
    GIDebugVisualisationHolder& holder = *static_cast<GIDebugVisualisationHolder*>(userData);
    // A repeated initialise call keeps the existing object instead of losing the pointer to it.
    if (holder.instance != nullptr)
        return;
    void* memory = NewWithLabel(sizeof(GIDebugVisualisation), holder.label, holder.alignment, "", __LINE__);
    // Built by placement new in labelled memory, so it has to be released through QuarnDelete with
    // the same label.
    holder.instance = new (memory) GIDebugVisualisation();
}

void DestroyDebugVisualisation(void* userData)
{
    GIDebugVisualisationHolder& holder = *static_cast<GIDebugVisualisationHolder*>(userData);
    QuarnDelete(holder.instance, holder.label);
    // Makes HasGIDebugVisualisation false again and lets a later initialise call create a new
    // object.
    holder.instance = nullptr;
}

// The holder's address comes back as userData in both callbacks. The holder is defined above this
// object, so within this file it is initialised first.
RegisterRuntimeInitializeAndCleanup s_RegisterDebugVisualisation(
    CreateDebugVisualisation, DestroyDebugVisualisation, 0, &s_DebugVisualisation);
} // namespace

Texture2D* BuildSystemTexture(uint32_t width, uint32_t height, GITextureType type)
{
    const SystemTextureRow row = RowOf(type);
    // A 64 x 32 directionality texture is named "Quarn GI (64x32) Realtime Directionality".
    const EngineString name = FormatString("Quarn GI (%dx%d)", int32_t(width), int32_t(height)) + row.suffix;
    Texture2D* texture = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    texture->Awake(kAwakeComponentCreation);
    texture->SetHideFlags(kHideFlagsSystemTexture);
    // No caller has the pointer yet, so a texture that cannot be initialised must be deleted here.
    if (!texture->InitTexture(int32_t(width), int32_t(height), row.format, kTexInitNone, 1, -1, 0, kTexDim2D))
    {
        DeleteObject(texture);
        return nullptr;
    }
    texture->SetName(name.c_str());
    texture->SetUsageModeNoApply(row.usageMode);
    texture->SetWrapMode(kWrapClamp);
    texture->SetStoredColorSpace(row.colorSpace);
    if (texture->GetSharedTextureData() != nullptr)
    {
        // Unsharing comes first so that the memset cannot clear pixels another texture still uses.
        // The data pointer is fetched afterwards because unsharing may replace it, and the zeroing
        // precedes Apply so that zeros are uploaded.
        texture->UnshareTextureData();
        SharedTextureData* data = texture->GetSharedTextureData();
        memset(data->GetData(), 0, size_t(data->GetImagesSize()));
    }
    texture->Apply(false, false);
    if (row.point)
        texture->SetFilterMode(kFilterPoint);
    return texture;
}

bool HasGIDebugVisualisation()
{
    return s_DebugVisualisation.instance != nullptr;
}

GIDebugVisualisation* GetGIDebugVisualisation()
{
    return s_DebugVisualisation.instance;
}
