#pragma once

#include <cstdint>

namespace Enlighten
{
struct InputWorkspace;
struct RadSystemCore;
struct ClusterAlbedoWorkspaceMaterialData;
struct DynamicMaterialWorkspace;
struct AlbedoBuffer;
struct EmissiveBuffer;
struct RadProbeSetCore;
} // namespace Enlighten
namespace Geo
{
class GeoRGBXTexture;
}
struct TexelMap;
class ProbeSetPositions;

// One realtime-GI system's loaded data: six loaded blobs (owned once set) and five
// working buffers of the albedo and emissive updates, made lazily and remade after
// ReleaseBuffers. Copied by value out of the data cache, which owns the blobs: a copy
// must not be destroyed (ReleaseAll is the owner's). Main thread.
class RadiosityData
{
public:
    RadiosityData() = default;

    // Releases every field, blobs included; each field is null afterwards.
    void ReleaseAll();

    // Each returns its buffer, first making all five when it is missing; null when
    // they cannot be made (no core, material data or input workspace; no memory).
    uint8_t* GetAlbedoTextureData();
    uint8_t* GetEmissiveTextureData();
    Enlighten::AlbedoBuffer* GetAlbedoBuffer();
    Enlighten::EmissiveBuffer* GetEmissiveBuffer();
    Enlighten::DynamicMaterialWorkspace* GetDynamicMaterialWorkspace();
    uint8_t* PeekAlbedoTextureData() const { return m_AlbedoTextureData; }
    uint8_t* PeekEmissiveTextureData() const { return m_EmissiveTextureData; }

    // The albedo and emissive texture size (half the output size); false without a
    // system core, both -1 when the kit cannot tell.
    bool GetAlbedoTextureSize(int32_t& width, int32_t& height) const;
    bool AllocateBuffers();
    void ReleaseBuffers();

    void SetInputWorkspace(Enlighten::InputWorkspace* value) { m_InputWorkspace = value; }
    void SetVisibilityData(void* value) { m_VisibilityData = value; }
    void SetRadSystemCore(Enlighten::RadSystemCore* value) { m_RadSystemCore = value; }
    void SetMaterialData(Enlighten::ClusterAlbedoWorkspaceMaterialData* value) { m_MaterialData = value; }
    void SetRGBXTexture(Geo::GeoRGBXTexture* value) { m_RGBXTexture = value; }
    void SetTexelMap(TexelMap* value) { m_TexelMap = value; }
    bool HasInputWorkspace() const { return m_InputWorkspace != nullptr; }
    bool HasVisibilityData() const { return m_VisibilityData != nullptr; }
    bool HasRadSystemCore() const { return m_RadSystemCore != nullptr; }
    bool HasMaterialData() const { return m_MaterialData != nullptr; }
    bool HasRGBXTexture() const { return m_RGBXTexture != nullptr; }
    bool HasTexelMap() const { return m_TexelMap != nullptr; }
    Enlighten::InputWorkspace* GetInputWorkspace() const { return m_InputWorkspace; }
    void* GetVisibilityData() const { return m_VisibilityData; }
    Enlighten::RadSystemCore* GetRadSystemCore() const { return m_RadSystemCore; }
    Enlighten::ClusterAlbedoWorkspaceMaterialData* GetMaterialData() const { return m_MaterialData; }
    Geo::GeoRGBXTexture* GetRGBXTexture() const { return m_RGBXTexture; }
    TexelMap* GetTexelMap() const { return m_TexelMap; }

private:
    Enlighten::InputWorkspace* m_InputWorkspace = nullptr;
    void* m_VisibilityData = nullptr;
    Enlighten::RadSystemCore* m_RadSystemCore = nullptr;
    Enlighten::ClusterAlbedoWorkspaceMaterialData* m_MaterialData = nullptr;
    Geo::GeoRGBXTexture* m_RGBXTexture = nullptr;
    TexelMap* m_TexelMap = nullptr;
    uint8_t* m_AlbedoTextureData = nullptr;
    uint8_t* m_EmissiveTextureData = nullptr;
    Enlighten::DynamicMaterialWorkspace* m_DynamicMaterialWorkspace = nullptr;
    Enlighten::AlbedoBuffer* m_AlbedoBuffer = nullptr;
    Enlighten::EmissiveBuffer* m_EmissiveBuffer = nullptr;
};

// One probe set's loaded data; ReleaseAll is the owner's, as for RadiosityData.
class EnlightenProbeSetData
{
public:
    void ReleaseAll();

    void SetRadProbeSetCore(Enlighten::RadProbeSetCore* value) { m_RadProbeSetCore = value; }
    void SetProbeSetPositions(ProbeSetPositions* value) { m_Positions = value; }
    bool HasRadProbeSetCore() const { return m_RadProbeSetCore != nullptr; }
    bool HasProbeSetPositions() const { return m_Positions != nullptr; }
    Enlighten::RadProbeSetCore* GetRadProbeSetCore() const { return m_RadProbeSetCore; }
    ProbeSetPositions* GetProbeSetPositions() const { return m_Positions; }

private:
    Enlighten::RadProbeSetCore* m_RadProbeSetCore = nullptr;
    ProbeSetPositions* m_Positions = nullptr;
};
