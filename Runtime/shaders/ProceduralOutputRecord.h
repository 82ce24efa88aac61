#pragma once

#include <cstdint>

// The description of one output of a procedural material. It sits with the materials
// because a material keeps a copy per texture it fills (its output records); the
// procedural texture embeds its own, and the generation system routes finished outputs
// by it.

// The output formats a procedural output is authored with.
enum ProceduralOutputFormat : int32_t
{
    kProceduralOutputCompressed = 0,
    kProceduralOutputRAW = 1,
    kProceduralOutputCompressedNoAlpha = 2,
    kProceduralOutputRAWNoAlpha = 3,
};

// The bits of ProceduralOutputRecord::flags.
enum ProceduralOutputFlags : uint32_t
{
    kProceduralOutputHasDeviceTexture = 0x2,
    kProceduralOutputRebindAfterUpload = 0x4,
    kProceduralOutputClearedByClone = 0x8,
};

// What is on the device for a procedural texture.
enum ProceduralTextureState : int32_t
{
    kProceduralTextureEmpty = 0,
    kProceduralTexturePlaceholder = 1,
    kProceduralTextureBaked = 3,
    kProceduralTextureGenerated = 4,
};

class ProceduralTexture;

struct ProceduralOutputRecord
{
    ProceduralOutputRecord() = default;
    // Every field from the texture, then its usage mode and has-generated-size flag;
    // the defaults without a texture. Defined with the procedural textures.
    explicit ProceduralOutputRecord(const ProceduralTexture* texture);

    // The low half of m_SubstanceTextureUID: the output's identifier after linking.
    void SetLinkedUID(uint32_t uid) { substanceTextureUID = (substanceTextureUID & 0xFFFFFFFF00000000ull) | uid; }
    uint32_t GetLinkedUID() const { return uint32_t(substanceTextureUID); }
    // The high half: the output's identifier in its own package.
    uint32_t GetPackageUID() const { return uint32_t(substanceTextureUID >> 32); }

    int32_t texture = 0;
    int32_t type = 0;
    uint32_t flags = 0;
    int32_t alphaSource = 0;
    int32_t sourceUID = 0;
    int32_t deviceFormat = 0;
    int32_t format = kProceduralOutputCompressed;
    bool alphaSourceIsGrayscale = true;
    bool alphaSourceIsInverted = false;
    int32_t mipmaps = 0;
    uint64_t substanceTextureUID = 0;
    uint64_t alphaSourceUID = 0;
    int32_t state = kProceduralTextureEmpty;
    // The texture held a generated image when the record was filled from it or applied
    // to it.
    bool hasGeneratedSize = false;
    int32_t usageMode = 0;
};
