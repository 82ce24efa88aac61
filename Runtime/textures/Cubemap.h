#pragma once

#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/dynamic_array.h"

inline constexpr char kTexture2DReferenceTypeString[] = "PPtr<Texture2D>";

// Six square faces sharing one size, format and mip chain (class id 89): a Texture2D
// whose pixel data holds six images, face i in the device's order +X, -X, +Y, -Y,
// +Z, -Z. Uploads go to the device as one cube texture, always clamped. Main thread,
// except the reads and AwakeOnLoadThread on the loading thread.
class Cubemap : public Texture2D
{
public:
    static TypeRecord s_TypeRecord;

    Cubemap(MemoryLabel label, CreationMode mode);
    ~Cubemap() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t GetImageCount() const override { return 6; }
    int32_t GetDimension() const override { return 4; }
    void PrepareAsyncUpload(AsyncUploadRequest& request, int32_t mipSkip) override;
    void UploadTexture(bool ignored) override;
    // Refuses non-square faces and sizes the device cannot take without powers of
    // two; the image count is always 6.
    bool InitTexture(int32_t width, int32_t height, int32_t format, uint32_t flags = kTexInitNone, int32_t imageCount = 6,
        int32_t mipCount = -1, intptr_t nativeTexture = 0, int32_t nativeDimension = 4) override;
    void RebuildMipMap() override;

    // Averages the texels of shared edges and corners on every mip level and blends
    // a band of width texels next to each edge towards them (the CPU copy only).
    void SmoothEdges(int32_t width);

    const dynamic_array<ReferenceByID<kTexture2DReferenceTypeString>>& GetSourceTextures() const { return m_SourceTextures; }

private:
    // Stored and remapped only; never read by the player.
    dynamic_array<ReferenceByID<kTexture2DReferenceTypeString>> m_SourceTextures;
};

// The seam fix-up of SmoothEdges on six size × size faces of RGBA floats (row by
// row): corners to the mean of their three texels, edges to the mean of their two,
// and a smoothstep band of bandWidth texels (at most size / 2) moved along.
void FixupCubemapEdges(float* const faces[6], int32_t size, int32_t bandWidth);

void RegisterCubemapType();
