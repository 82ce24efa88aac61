#pragma once

#include "Runtime/textures/Texture.h"
#include "Runtime/shaders/ProceduralOutputRecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ProceduralMaterial;

// What one upload put on the device, or what a baked image holds: four ints stored
// under the type name "TextureParameters". 66 is no texture format ("Unsupported").
struct ProceduralTextureParameters
{
    static const char* GetTypeString() { return "TextureParameters"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
        transfer.Transfer(mipLevels, "mipLevels");
        transfer.Transfer(textureFormat, "textureFormat");
    }
    bool operator==(const ProceduralTextureParameters&) const = default;

    int32_t width = 0;
    int32_t height = 0;
    int32_t mipLevels = 0;
    int32_t textureFormat = 66;
};

// One image the generator handed over or the output cache read: the pixels of every
// mip level (owned by the caller), its size, pixel format code, channel order and mip
// count (0 for the full chain, filled in on first use).
struct GeneratedOutputImage
{
    uint8_t* pixels = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelFormat = 0;
    uint8_t channelOrder = 0;
    uint8_t mipCount = 0;
};

// The texture format a generated image's pixel format code is uploaded as; unknown
// codes answer 4 and set known to false.
int32_t ProceduralPixelFormatToTextureFormat(int32_t pixelFormat, bool& known);
// The device format of an output format: 4 for the RAW formats, 10 for
// CompressedNoAlpha, else 12.
int32_t GetProceduralOutputTextureFormat(int32_t outputFormat);

// One output of a procedural material (class id 186): a 2D texture whose pixels come
// from the generator (state 4) or, for baked materials, from its stored image (state 3),
// with a one-pixel placeholder (state 1) until either arrives. Main thread, except
// AwakeOnLoadThread on the loading thread.
class ProceduralTexture : public Texture
{
public:
    static TypeRecord s_TypeRecord;

    ProceduralTexture(MemoryLabel label, CreationMode mode);
    ~ProceduralTexture() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void CleanupOnMainThread() override;
    // Records its own id, uploads the baked image or the placeholder, and computes the
    // device format.
    void Awake(int32_t mode) override;
    void AwakeOnLoadThread() override { ApplyDeviceFormatRule(); }
    bool SkipInDependencyScan() const override { return false; }

    bool HasMipMap() const override { return m_TextureParameters.mipLevels != 1; }
    int32_t GetMipmapCount() const override { return m_TextureParameters.mipLevels; }
    int32_t GetDataWidth() const override { return m_TextureParameters.width; }
    int32_t GetDataHeight() const override { return m_TextureParameters.height; }
    int32_t GetDimension() const override { return 2; }
    // A texture limit change leaves it to its material, which generates it again.
    bool IsReloadable() const override { return false; }
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    // The baked image again (reloaded from its file once an upload emptied it); nothing
    // without a baked size.
    void UploadToGfxDevice() override;
    bool ExtractImage(ImageReference& destination, int blitMode) const override;

    // A copy for a material clone: a new texture showing the placeholder, with this
    // texture's record and name, owned by owner (may be null); the owner's properties
    // that show this texture switch to the copy with its first generated image.
    ProceduralTexture* Clone(ProceduralMaterial* owner) const;

    // Takes one finished output; fills in the image's mip count when it is 0. The
    // caller keeps the pixels.
    void UploadGeneratedImage(GeneratedOutputImage& image);
    // Every record field but flags and state.
    void ApplyOutputRecord(const ProceduralOutputRecord& record);
    void SetOwnerIfMissing(int32_t materialInstanceID);
    void InvalidateGeneratedParameters() { m_GeneratedParametersValid = false; }
    // Makes the output its own alpha source, grayscale as the owner's alpha-source table
    // says (an entry is added when missing); nothing without an owner.
    void ResetAlphaSource();
    // Sets the owner material's texture properties that show the source device texture
    // (the texture this one was cloned from) to this texture, then clears the rebind bit.
    void RebindMaterialProperties();
    int32_t GetSourceTextureID() const { return m_SourceTextureID; }

    // The readable copy as width × height RGBA32 pixels into a buffer of byteCount
    // bytes; false (with a warning for the format and readable checks) when there is
    // none or it does not fit.
    bool GetPixels32(uint8_t* destination, size_t byteCount) const;
    bool HasBakedData() const { return m_BakedParameters.width != 0 && !m_BakedData.empty(); }

    // The script-facing queries.
    int32_t GetProceduralOutputType() const { return m_Record.type; }
    bool HasAlpha() const { return m_Record.format < 2; }
    bool HasBeenGenerated() const { return m_Record.state == kProceduralTextureGenerated; }
    ProceduralMaterial* GetOwnerMaterial() const;
    // The baked texture format under the baked behaviours, else the device format.
    int32_t GetScriptFormat() const;

    const ProceduralOutputRecord& GetOutputRecord() const { return m_Record; }
    ProceduralOutputRecord& GetOutputRecord() { return m_Record; }
    const ProceduralTextureParameters& GetTextureParameters() const { return m_TextureParameters; }
    const ProceduralTextureParameters& GetBakedParameters() const { return m_BakedParameters; }
    const std::vector<uint8_t>& GetBakedData() const { return m_BakedData; }
    void SetBakedImage(const ProceduralTextureParameters& parameters, std::vector<uint8_t> data)
    {
        m_BakedParameters = parameters;
        m_BakedData = std::move(data);
    }
    int32_t GetSubstanceMaterial() const { return m_SubstanceMaterial; }
    void SetSubstanceMaterial(int32_t materialInstanceID) { m_SubstanceMaterial = materialInstanceID; }
    int32_t GetOwnerInstanceID() const { return m_Owner; }
    bool GetGeneratedParametersValid() const { return m_GeneratedParametersValid; }

private:
    friend struct ProceduralOutputRecord;

    void ApplyDeviceFormatRule();
    void DeleteDeviceTexture();
    void UploadPlaceholder();
    void UploadBakedImage();
    void ApplyTextureSettings(bool mipmaps, int32_t colorSpace);
    int32_t UploadColorSpace() const;

    int32_t m_SubstanceMaterial = 0;
    int32_t m_Owner = 0;
    ProceduralTextureParameters m_TextureParameters;
    std::vector<uint8_t> m_BakedData;
    ProceduralTextureParameters m_BakedParameters;
    int32_t m_SourceTextureID = 0;
    ProceduralOutputRecord m_Record;
    bool m_GeneratedParametersValid = false;
};

// The colours the GetPixels32 script call answers for the texture: its data width ×
// data height, each side at least 1.
size_t ProceduralPixels32Count(const ProceduralTexture& texture);

// The material's textures (m_Textures) that resolve to procedural textures, in order;
// and the first of them named exactly name, null when none is.
std::vector<ProceduralTexture*> GetGeneratedTextures(const ProceduralMaterial& material);
// What scripts see as the material's generated textures: the texture each of its
// output records names, in order, null where one does not resolve to a procedural
// texture.
std::vector<ProceduralTexture*> GetGeneratedTextureSlots(const ProceduralMaterial& material);
ProceduralTexture* FindGeneratedTexture(const ProceduralMaterial& material, const char* name);

void RegisterProceduralTextureType();
