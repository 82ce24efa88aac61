/*
 * Wraps a caller's pixel memory for the kit and keeps one shared choice of irradiance format. An
 * updater is created first and then handed to a texture, whose Release also releases it; neither
 * frees the pixels. SelectRealtimeGIOutputFormat stores the choice that the format getters read,
 * and an updater keeps the kit format it was created with, so a later selection does not reach it.
 */
#include "Runtime/GI/Enlighten/QuarnGPUTexture.h"

#include "Runtime/GI/Enlighten/kit/GeoMemory.h"

#include <atomic>
#include <new>

namespace
{
constexpr int32_t kFormatRGB9e5 = 22;
constexpr int32_t kFormatRGBA32 = 4;
// Relaxed order is enough, as the value stands alone and publishes no other data. Until a
// selection is made it reads as RGB9e5.
std::atomic<int32_t> s_IrradianceFormat{kFormatRGB9e5};
} // namespace

QuarnGPUTextureUpdater* QuarnGPUTextureUpdater::Create(int32_t kitFormat, int32_t rowPitch, void* data, int32_t width, int32_t height,
    int32_t colorSpace, int32_t outputIndex)
{
    void* memory = Geo::GeoAlloc(sizeof(QuarnGPUTextureUpdater), 8, __FILE__, __LINE__, "QuarnGPUTextureUpdater");
    if (memory == nullptr)
        return nullptr;
    QuarnGPUTextureUpdater* updater = new (memory) QuarnGPUTextureUpdater();
    updater->m_KitFormat = kitFormat;
    updater->m_RowPitch = rowPitch;
    updater->m_Data = data;
    updater->m_Width = width;
    updater->m_Height = height;
    updater->m_ColorSpace = colorSpace;
    updater->m_OutputIndex = outputIndex;
    return updater;
}

void QuarnGPUTextureUpdater::Release()
{
    this->~QuarnGPUTextureUpdater();
    Geo::GeoFree(this, "QuarnGPUTextureUpdater this");
}

QuarnGPUTexture* QuarnGPUTexture::Create(QuarnGPUTextureUpdater* updater)
{
    if (updater == nullptr)
        return nullptr;
    void* memory = Geo::GeoAlloc(sizeof(QuarnGPUTexture), 8, __FILE__, __LINE__, "QuarnGPUTexture");
    // The updater is not released on this path, so it remains the caller's.
    if (memory == nullptr)
        return nullptr;
    QuarnGPUTexture* texture = new (memory) QuarnGPUTexture();
    texture->m_Updater = updater;
    return texture;
}

void QuarnGPUTexture::Release()
{
    if (m_Updater != nullptr)
        m_Updater->Release();
    m_Updater = nullptr;
    this->~QuarnGPUTexture();
    Geo::GeoFree(this, "QuarnGPUTexture this");
}

int32_t GetRealtimeGIOutputFormat(int32_t index)
{
    return index == 0 ? s_IrradianceFormat.load(std::memory_order_relaxed) : kFormatRGBA32;
}

int32_t SelectRealtimeGIOutputFormat(bool supportsRGB9e5)
{
    const int32_t format = supportsRGB9e5 ? kFormatRGB9e5 : kFormatRGBA32;
    s_IrradianceFormat.store(format, std::memory_order_relaxed);
    return format;
}

bool IsRealtimeGIOutputRGB9e5()
{
    return GetRealtimeGIOutputFormat(0) == kFormatRGB9e5;
}

// Engine and kit number the formats differently: after SelectRealtimeGIOutputFormat(false), output
// 0 is 4 for the engine but 3 here.
int32_t GetRealtimeGIKitFormat(int32_t outputIndex)
{
    return outputIndex == 0 && IsRealtimeGIOutputRGB9e5() ? Enlighten::kTextureFormatRGB9E5 : Enlighten::kTextureFormatRGBA8;
}
