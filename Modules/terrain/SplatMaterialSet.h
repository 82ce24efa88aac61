#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Material;
class Shader;
class TerrainData;

// The three shader names a terrain draws with: first pass, add pass, base map.
struct TerrainShaderNames
{
    const char* firstPass;
    const char* addPass;
    const char* baseMap;
};
// The tables by material type (compared by identity).
extern const TerrainShaderNames kTerrainStandardShaders;
extern const TerrainShaderNames kTerrainDiffuseShaders;
extern const TerrainShaderNames kTerrainSpecularShaders;

// A terrain's surface materials: one splat material per alphamap texture (four layers
// each; the first with the first-pass shader, the rest with the add-pass shader over
// it, at most eight) and one base-map material for distant patches. The shaders come
// from a template material or the name table, and the layers' textures, tiling and
// surface values are written into the properties the shaders declare. Every material
// is a hidden object the set owns. Main thread.
class SplatMaterialSet
{
public:
    static constexpr int32_t kMaxPasses = 8;

    SplatMaterialSet() = default;
    ~SplatMaterialSet() { Cleanup(); }
    SplatMaterialSet(const SplatMaterialSet&) = delete;
    SplatMaterialSet& operator=(const SplatMaterialSet&) = delete;

    // Rebuilds the shaders and materials when the names or the template's shader
    // changed, copies the template's properties when its state changed or a material
    // is new, and writes every layer's values each time.
    void Update(TerrainData* terrainData, Material* templateMaterial, const TerrainShaderNames* names, ColorRGBA32 legacySpecular,
        float legacyShininess);
    void Cleanup();
    // The splat materials in pass order, up to the first missing one.
    void GetSplatMaterials(dynamic_array<Material*>& out) const;
    Material* GetBaseMapMaterial() const { return m_BaseMapMaterial; }
    bool RequiresMetallic() const { return (m_Features & 0x8888u) != 0; }
    bool RequiresSmoothness() const { return (m_Features & 0x11110u) != 0; }
    uint32_t GetFeatures() const { return m_Features; }
    Shader* GetFirstPassShader() const { return m_FirstPassShader; }
    Shader* GetAddPassShader() const { return m_AddPassShader; }
    Shader* GetBaseMapShader() const { return m_BaseMapShader; }

private:
    void FindShaders(Shader* templateShader, const TerrainShaderNames& names);
    void UpdateFeatures(Material* templateMaterial);
    void UpdateSplatMaterials(TerrainData* terrainData, Material* templateMaterial, bool changed);
    void UpdateBaseMapMaterial(TerrainData* terrainData, Material* templateMaterial, bool changed);
    void SetLegacySpecular(ColorRGBA32 color, float shininess);
    void ClearLayerProperties(Material& material, int32_t position);

    int32_t m_TemplateStateHash = -1;
    int32_t m_TemplateShaderID = 0;
    const TerrainShaderNames* m_DefaultShaderNames = nullptr;
    Shader* m_BaseMapShader = nullptr;
    Shader* m_FirstPassShader = nullptr;
    Shader* m_AddPassShader = nullptr;
    Material* m_PassMaterials[kMaxPasses] = {};
    Material* m_BaseMapMaterial = nullptr;
    uint32_t m_Features = 0;
};
