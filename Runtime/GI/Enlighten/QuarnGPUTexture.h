#pragma once

#include "Runtime/GI/Enlighten/kit/EnlightenUpdateManager.h"

#include <cstdint>

// The engine memory one system output of the solver is written into: the system's
// rectangle inside an atlas texture's CPU pixels, with the atlas row pitch. The kit
// writes through it on its worker threads; the engine learns of finished updates from
// the system's output hook, not from the updater's notifications (which do nothing).
class QuarnGPUTextureUpdater final : public Enlighten::IGpuTextureUpdater
{
public:
    // Null when the allocation fails.
    static QuarnGPUTextureUpdater* Create(int32_t kitFormat, int32_t rowPitch, void* data, int32_t width, int32_t height,
        int32_t colorSpace, int32_t outputIndex);

    void Release() override;
    void* GetData() override { return m_Data; }
    int32_t GetRowPitch() const override { return m_RowPitch; }
    int32_t GetSlicePitch() const override { return 0; }
    int32_t GetTransferHint() const override { return 1; }
    void BeginUpdate() override {}
    void CommitUpdate() override {}
    void CancelUpdate() override {}
    void MarkChanged() override {}
    bool SupportsFormat(int32_t format) const override { return format == m_KitFormat; }

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetColorSpace() const { return m_ColorSpace; }
    int32_t GetOutputIndex() const { return m_OutputIndex; }

private:
    QuarnGPUTextureUpdater() = default;
    ~QuarnGPUTextureUpdater() override = default;

    int32_t m_KitFormat = 0;
    int32_t m_RowPitch = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    void* m_Data = nullptr;
    int32_t m_ColorSpace = -1;
    int32_t m_OutputIndex = 0;
};

class QuarnGPUTexture final : public Enlighten::IGpuTexture
{
public:
    // Takes the updater; null when it is null or the allocation fails.
    static QuarnGPUTexture* Create(QuarnGPUTextureUpdater* updater);
    void Release() override;
    Enlighten::IGpuTextureUpdater* GetUpdater() override { return m_Updater; }

private:
    QuarnGPUTexture() = default;
    ~QuarnGPUTexture() override = default;

    QuarnGPUTextureUpdater* m_Updater = nullptr;
};

// The engine formats of the realtime outputs: [0] irradiance (22 RGB9e5, or 4 RGBA32
// holding RGBM), [1] directionality (4).
int32_t GetRealtimeGIOutputFormat(int32_t index);
// At graphics start-up: RGB9e5 when the device supports texture format 22, else RGBM.
// Returns the chosen irradiance format.
int32_t SelectRealtimeGIOutputFormat(bool supportsRGB9e5);
bool IsRealtimeGIOutputRGB9e5();
// The kit format of an output's updater: 11 for RGB9e5 irradiance, else 3.
int32_t GetRealtimeGIKitFormat(int32_t outputIndex);
