/*
 * Builds and refreshes the materials a terrain surface is drawn with. Update picks the shaders
 * when the name table or the template's shader changes, records in m_Features which properties are
 * declared, then writes the splat materials and the base-map material. The splat and legacy
 * writers test those bits before they set a property, so the feature pass has to run ahead of
 * them. Splat material p covers layers 4p to 4p + 3 and takes alphamap p as its control texture.
 * Without a template, the legacy specular values are applied last.
 */
#include "Modules/terrain/SplatMaterialSet.h"

#include "Modules/terrain/TerrainData.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"

#include <algorithm>

const TerrainShaderNames kTerrainStandardShaders = {"Nature/Terrain/Standard", "Hidden/TerrainEngine/Splatmap/Standard-AddPass", "Diffuse"};
const TerrainShaderNames kTerrainDiffuseShaders = {"Nature/Terrain/Diffuse", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass", "Diffuse"};
const TerrainShaderNames kTerrainSpecularShaders = {
    "Nature/Terrain/Specular", "Hidden/TerrainEngine/Splatmap/Specular-AddPass", "Hidden/TerrainEngine/Splatmap/Specular-Base"};

namespace
{
constexpr uint32_t kHideFlags = 61;
// The base-map bits are separate from the splat ones because the base map has its own shader,
// which may declare other properties.
constexpr uint32_t kFeatureMainTex = 1u << 20;
constexpr uint32_t kFeatureControl = 1u << 21;
constexpr uint32_t kFeatureSpecColor = 1u << 22;
constexpr uint32_t kFeatureShininess = 1u << 23;
constexpr uint32_t kFeatureBaseSpecColor = 1u << 24;
constexpr uint32_t kFeatureBaseShininess = 1u << 25;

// The interned property names, made on first use.
struct SplatPropertyNames
{
    FastPropertyName control{"_Control"};
    FastPropertyName specColor{"_SpecColor"};
    FastPropertyName shininess{"_Shininess"};
    FastPropertyName specularTex{"_SpecularTex"};
    FastPropertyName metallicTex{"_MetallicTex"};
    FastPropertyName mainTex{"_MainTex"};
    FastPropertyName splat[4] = {FastPropertyName("_Splat0"), FastPropertyName("_Splat1"), FastPropertyName("_Splat2"), FastPropertyName("_Splat3")};
    FastPropertyName normal[4] = {FastPropertyName("_Normal0"), FastPropertyName("_Normal1"), FastPropertyName("_Normal2"), FastPropertyName("_Normal3")};
    FastPropertyName specular[4] = {
        FastPropertyName("_Specular0"), FastPropertyName("_Specular1"), FastPropertyName("_Specular2"), FastPropertyName("_Specular3")};
    FastPropertyName metallic[4] = {
        FastPropertyName("_Metallic0"), FastPropertyName("_Metallic1"), FastPropertyName("_Metallic2"), FastPropertyName("_Metallic3")};
    FastPropertyName smoothness[4] = {
        FastPropertyName("_Smoothness0"), FastPropertyName("_Smoothness1"), FastPropertyName("_Smoothness2"), FastPropertyName("_Smoothness3")};
};

// A function-local static is built on the first call, so no property name is interned during
// static initialization, and later calls share the same indices.
const SplatPropertyNames& Names()
{
    static const SplatPropertyNames names;
    return names;
}

// Answers null without a mapper or a name, which FindShaders treats as not found.
Shader* FindShaderNamed(const char* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr && name != nullptr ? mapper->FindShader(EngineString(name)) : nullptr;
}

// Null for a missing shader or one without a runtime form; UpdateFeatures skips it, so it adds no
// bits.
const ShaderPropertySheet* DefaultSheet(const Shader* shader)
{
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    return runtime != nullptr ? runtime->defaultProperties : nullptr;
}

// Layer bits (4j + k for _Splat, _Normal, _Specular, _Metallic, _Smoothness of
// position j), 20 for "_MainTex" and 21 for "_Control".
uint32_t ComputePropertyMask(const ShaderPropertySheet& sheet)
{
    const SplatPropertyNames& n = Names();
    uint32_t mask = 0;
    for (int32_t j = 0; j < 4; ++j)
    {
        const int32_t names[5] = {n.splat[j].index, n.normal[j].index, n.specular[j].index, n.metallic[j].index, n.smoothness[j].index};
        for (int32_t k = 0; k < 5; ++k)
            if (sheet.HasProperty(names[k]))
                mask |= 1u << (4 * j + k);
    }
    if (sheet.HasProperty(n.mainTex.index))
        mask |= kFeatureMainTex;
    if (sheet.HasProperty(n.control.index))
        mask |= kFeatureControl;
    return mask;
}

// An instance ID can outlive its object, so the lookup may come back empty, and the type check
// stops an object of another kind from being cast to T. Both cases give null: an empty slot for a
// texture, a lookup by name for a shader.
template<class T>
T* Resolve(int32_t instanceID)
{
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

// Takes the pointer by reference so that the owner's slot is cleared with the object; a repeated
// Cleanup then finds null and does nothing.
void DestroyMaterial(Material*& material)
{
    if (material != nullptr)
        DeleteObject(material);
    material = nullptr;
}
} // namespace

// The shaders, the name table and the feature bits stay. The hash of -1 differs from the 0 that
// stands for no template, so a following Update without one still recomputes the features.
void SplatMaterialSet::Cleanup()
{
    for (Material*& material : m_PassMaterials)
        DestroyMaterial(material);
    DestroyMaterial(m_BaseMapMaterial);
    m_TemplateStateHash = -1;
    m_TemplateShaderID = 0;
}

// Appends to the list without clearing it. A slot whose material could not be created also ends
// the list, even if later slots are filled.
void SplatMaterialSet::GetSplatMaterials(dynamic_array<Material*>& out) const
{
    out.reserve(out.size() + kMaxPasses);
    for (Material* material : m_PassMaterials)
    {
        if (material == nullptr)
            break;
        out.push_back(material);
    }
}

void SplatMaterialSet::Update(TerrainData* terrainData, Material* templateMaterial, const TerrainShaderNames* names, ColorRGBA32 legacySpecular,
    float legacyShininess)
{
    // No table means no change: the present materials stay as they are.
    if (names == nullptr)
        return;
    const int32_t templateShaderID = templateMaterial != nullptr ? templateMaterial->GetShaderInstanceID() : 0;
    bool chosen = false;
    // Tables are compared by address, so an equal copy of a table would rebuild everything. Each
    // material is created with its shader, so a new shader needs new materials. Cleanup runs
    // before the new ID is stored because it sets that ID back to 0.
    if (names != m_DefaultShaderNames || templateShaderID != m_TemplateShaderID)
    {
        Cleanup();
        FindShaders(Resolve<Shader>(templateShaderID), *names);
        m_DefaultShaderNames = names;
        m_TemplateShaderID = templateShaderID;
        chosen = true;
    }
    const int32_t hash = templateMaterial != nullptr ? int32_t(templateMaterial->ComputeStateHash()) : 0;
    const bool changed = hash != m_TemplateStateHash;
    // Either reason can change which properties exist: a template edit or a new shader. The bits
    // must be current before the two calls below, which both read them.
    if (changed || chosen)
    {
        UpdateFeatures(templateMaterial);
        m_TemplateStateHash = hash;
    }
    UpdateSplatMaterials(terrainData, templateMaterial, changed);
    UpdateBaseMapMaterial(terrainData, templateMaterial, changed);
    if (templateMaterial == nullptr)
        SetLegacySpecular(legacySpecular, legacyShininess);
}

// The first pass takes the template's shader, or else the table's name. The other two take the
// dependency declared by the first-pass shader, then the table's name. "Diffuse" is the last
// resort for all three. A template shader without an "AddPassShader" dependency therefore gets the
// table's add pass.
void SplatMaterialSet::FindShaders(Shader* templateShader, const TerrainShaderNames& names)
{
    m_FirstPassShader = templateShader != nullptr ? templateShader : FindShaderNamed(names.firstPass);
    m_AddPassShader = nullptr;
    m_BaseMapShader = nullptr;
    if (m_FirstPassShader != nullptr)
    {
        m_AddPassShader = m_FirstPassShader->GetDependency(EngineString("AddPassShader"));
        m_BaseMapShader = m_FirstPassShader->GetDependency(EngineString("BaseMapShader"));
    }
    if (m_AddPassShader == nullptr)
        m_AddPassShader = FindShaderNamed(names.addPass);
    if (m_BaseMapShader == nullptr)
        m_BaseMapShader = FindShaderNamed(names.baseMap);
    bool fellBack = false;
    // The list holds addresses so that the loop can replace the members themselves. However many
    // shaders fall back, the message is logged once.
    for (Shader** shader : {&m_FirstPassShader, &m_AddPassShader, &m_BaseMapShader})
    {
        if (*shader != nullptr)
            continue;
        *shader = FindShaderNamed("Diffuse");
        fellBack = true;
    }
    if (fellBack)
        LogMessage("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse shader in Graphics settings.", 0, "",
            __LINE__, 1, 0);
}

// Collects the union of what the first-pass and add-pass shaders declare, so a property that only
// one of them has is written to the materials of both. The template's own properties are added on
// top.
void SplatMaterialSet::UpdateFeatures(Material* templateMaterial)
{
    const SplatPropertyNames& n = Names();
    m_Features = 0;
    for (const Shader* shader : {m_FirstPassShader, m_AddPassShader})
    {
        const ShaderPropertySheet* sheet = DefaultSheet(shader);
        if (sheet == nullptr)
            continue;
        m_Features |= ComputePropertyMask(*sheet);
        if (sheet->HasProperty(n.specColor.index))
            m_Features |= kFeatureSpecColor;
        if (sheet->HasProperty(n.shininess.index))
            m_Features |= kFeatureShininess;
    }
    if (const ShaderPropertySheet* sheet = DefaultSheet(m_BaseMapShader))
    {
        if (sheet->HasProperty(n.specColor.index))
            m_Features |= kFeatureBaseSpecColor;
        if (sheet->HasProperty(n.shininess.index))
            m_Features |= kFeatureBaseShininess;
    }
    if (templateMaterial != nullptr)
    {
        // The template's own sheet (built on first use by HasProperty).
        const SplatPropertyNames& names = n;
        for (int32_t j = 0; j < 4; ++j)
        {
            const int32_t ids[5] = {names.splat[j].index, names.normal[j].index, names.specular[j].index, names.metallic[j].index,
                names.smoothness[j].index};
            for (int32_t k = 0; k < 5; ++k)
                if (templateMaterial->HasProperty(ids[k]))
                    m_Features |= 1u << (4 * j + k);
        }
        if (templateMaterial->HasProperty(names.mainTex.index))
            m_Features |= kFeatureMainTex;
        if (templateMaterial->HasProperty(names.control.index))
            m_Features |= kFeatureControl;
        if (templateMaterial->HasProperty(names.specColor.index))
            m_Features |= kFeatureSpecColor;
        if (templateMaterial->HasProperty(names.shininess.index))
            m_Features |= kFeatureShininess | kFeatureBaseShininess;
    }
}

// Empties the slots of one layer position. Materials are kept between updates, so a removed layer
// would otherwise leave its texture and values behind.
void SplatMaterialSet::ClearLayerProperties(Material& material, int32_t j)
{
    const SplatPropertyNames& n = Names();
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if ((m_Features & (1u << (4 * j))) != 0)
        material.SetTexture(n.splat[j].index, nullptr);
    if ((m_Features & (1u << (4 * j + 1))) != 0)
        material.SetTexture(n.normal[j].index, nullptr);
    if ((m_Features & (1u << (4 * j + 2))) != 0)
        material.SetColor(n.specular[j].index, zero);
    if ((m_Features & (1u << (4 * j + 3))) != 0)
        material.SetFloat(n.metallic[j].index, 0.0f);
    if ((m_Features & (1u << (4 * j + 4))) != 0)
        material.SetFloat(n.smoothness[j].index, 0.0f);
}

void SplatMaterialSet::UpdateSplatMaterials(TerrainData* terrainData, Material* templateMaterial, bool changed)
{
    const SplatPropertyNames& n = Names();
    const SplatDatabase* splats = terrainData != nullptr ? &terrainData->GetSplatDatabase() : nullptr;
    const int32_t alphamaps = splats != nullptr ? int32_t(splats->m_AlphaTextures.size()) : 0;
    // At least one pass, so a terrain without alphamaps or without data still gets a first-pass
    // material. Alphamaps past kMaxPasses get none, as the loop ends there.
    const int32_t passes = std::max(alphamaps, 1);
    const Vector3f size = terrainData != nullptr ? terrainData->GetHeightmap().GetSize() : Vector3f(0.0f, 0.0f, 0.0f);
    for (int32_t p = 0; p < kMaxPasses; ++p)
    {
        Material*& material = m_PassMaterials[p];
        // When the alphamap count shrinks, the surplus passes are destroyed so that
        // GetSplatMaterials no longer lists them.
        if (p >= passes)
        {
            DestroyMaterial(material);
            continue;
        }
        bool fresh = false;
        if (material == nullptr)
        {
            Shader* shader = p == 0 ? m_FirstPassShader : m_AddPassShader;
            material = Material::CreateMaterial(shader, kHideFlags);
            // The slot stays null, and the next Update tries again.
            if (material == nullptr)
                continue;
            // The pass number is added to the shader's queue to keep the passes in order: with an
            // add-pass shader at 2000, pass 1 gets 2001 and pass 3 gets 2003.
            material->SetCustomRenderQueue(material->GetActualRenderQueue() + p);
            fresh = true;
        }
        if (templateMaterial != nullptr && (fresh || changed))
        {
            // The queue is saved around the copy, so the pass order holds whatever queue the
            // template carries.
            const int32_t queue = material->GetActualRenderQueue();
            material->CopyPropertiesFromMaterial(*templateMaterial);
            material->SetCustomRenderQueue(queue);
        }
        if (splats == nullptr)
        {
            if ((m_Features & kFeatureMainTex) != 0)
                material->SetTexture(n.mainTex.index, nullptr);
            if ((m_Features & kFeatureControl) != 0)
                material->SetTexture(n.control.index, nullptr);
            for (int32_t j = 0; j < 4; ++j)
                ClearLayerProperties(*material, j);
            continue;
        }
        if ((m_Features & kFeatureMainTex) != 0)
            material->SetTexture(n.mainTex.index, terrainData->GetSplatDatabase().GetBasemap());
        // The test matters for pass 0 of a terrain without alphamaps, where index 0 would already
        // be past the end.
        if ((m_Features & kFeatureControl) != 0)
            material->SetTexture(n.control.index, p < alphamaps ? Resolve<Texture2D>(splats->m_AlphaTextures[size_t(p)].instanceID) : nullptr);
        bool normalMaps = false;
        for (int32_t j = 0; j < 4; ++j)
        {
            // With 6 layers, pass 1 spans layers 4 to 7: positions 0 and 1 take layers 4 and 5,
            // and positions 2 and 3 are cleared.
            const size_t layer = size_t(4 * p + j);
            if (layer >= splats->m_Splats.size())
            {
                ClearLayerProperties(*material, j);
                continue;
            }
            const SplatPrototype& prototype = splats->m_Splats[layer];
            Texture2D* texture = Resolve<Texture2D>(prototype.texture.instanceID);
            if ((m_Features & (1u << (4 * j))) != 0)
            {
                material->SetTexture(n.splat[j].index, texture);
                // The scale is the number of tiles across the terrain, and the tile's y goes with
                // the terrain's z. For a size of 1000, a tile of 10 and an offset of 5, the scale
                // is 100 and the offset 5 / 1000 * 100 = 0.5 of a tile.
                const float scale[2] = {size.x / prototype.tileSize.x, size.z / prototype.tileSize.y};
                const float offset[2] = {prototype.tileOffset.x / size.x * scale[0], prototype.tileOffset.y / size.z * scale[1]};
                material->SetTextureScaleAndOffset(n.splat[j].index, scale, offset);
            }
            if ((m_Features & (1u << (4 * j + 1))) != 0)
            {
                Texture2D* normal = Resolve<Texture2D>(prototype.normalMap.instanceID);
                material->SetTexture(n.normal[j].index, normal);
                // One layer with a resolved normal map is enough to turn the keyword on for the
                // whole pass.
                normalMaps = normalMaps || normal != nullptr;
            }
            if ((m_Features & (1u << (4 * j + 2))) != 0)
            {
                // One vector carries both surface models: x, y and z are the specular colour, w is
                // the metallic value written below.
                const float specular[4] = {prototype.specularMetallic.x, prototype.specularMetallic.y, prototype.specularMetallic.z, 0.0f};
                material->SetColor(n.specular[j].index, specular);
            }
            if ((m_Features & (1u << (4 * j + 3))) != 0)
                material->SetFloat(n.metallic[j].index, prototype.specularMetallic.w);
            if ((m_Features & (1u << (4 * j + 4))) != 0)
            {
                // A texture whose format has alpha gets 1 in place of the prototype's smoothness;
                // a texture that does not resolve counts as having no alpha.
                const bool alpha = texture != nullptr && HasAlphaTextureFormat(TextureFormat(texture->GetTextureFormat()));
                material->SetFloat(n.smoothness[j].index, alpha ? 1.0f : prototype.smoothness);
            }
        }
        // Both branches are needed: the material is reused, so a keyword from an earlier update
        // would stay on.
        if (normalMaps)
            material->EnableKeyword("_TERRAIN_NORMAL_MAP");
        else
            material->DisableKeyword("_TERRAIN_NORMAL_MAP");
    }
}

void SplatMaterialSet::UpdateBaseMapMaterial(TerrainData* terrainData, Material* templateMaterial, bool changed)
{
    // Unlike the splat passes, the base map has no emptied form: without data or a shader its
    // material goes, and GetBaseMapMaterial answers null.
    if (m_BaseMapShader == nullptr || terrainData == nullptr)
    {
        DestroyMaterial(m_BaseMapMaterial);
        return;
    }
    if (m_BaseMapMaterial == nullptr)
    {
        m_BaseMapMaterial = Material::CreateMaterial(m_BaseMapShader, kHideFlags);
        if (m_BaseMapMaterial == nullptr)
            return;
        // A new material has none of the template's values yet, so the copy must run even when the
        // template itself did not change.
        changed = true;
    }
    const SplatPropertyNames& n = Names();
    // The same combined texture goes under one of two names; a single metallic slot at any layer
    // position selects "_MetallicTex".
    const int32_t specularMetallic = RequiresMetallic() ? n.metallicTex.index : n.specularTex.index;
    if (changed && templateMaterial != nullptr)
    {
        m_BaseMapMaterial->CopyPropertiesFromMaterial(*templateMaterial);
        // A template without the base maps' slots would leave them only in the built
        // sheet, and a rebuild of the material from its saved properties would drop them.
        MaterialSavedProperties& saved = m_BaseMapMaterial->GetSavedProperties();
        saved.texEnvs.emplace(n.mainTex.index, MaterialTexEnv());
        saved.texEnvs.emplace(specularMetallic, MaterialTexEnv());
    }
    SplatDatabase& splats = terrainData->GetSplatDatabase();
    // Written after the copy, so textures that came from the template cannot stay in these two
    // slots.
    m_BaseMapMaterial->SetTexture(n.mainTex.index, splats.GetBasemap());
    m_BaseMapMaterial->SetTexture(specularMetallic, splats.GetSpecularMetallicBasemap());
}

void SplatMaterialSet::SetLegacySpecular(ColorRGBA32 color, float shininess)
{
    const SplatPropertyNames& n = Names();
    // Bytes become the 0 to 1 range: 127 gives 127 / 255, about 0.498.
    const float value[4] = {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f};
    for (Material* material : m_PassMaterials)
    {
        if (material == nullptr)
            break;
        if ((m_Features & kFeatureSpecColor) != 0)
            material->SetColor(n.specColor.index, value);
        if ((m_Features & kFeatureShininess) != 0)
            material->SetFloat(n.shininess.index, shininess);
    }
    if (m_BaseMapMaterial == nullptr)
        return;
    if ((m_Features & kFeatureBaseSpecColor) != 0)
        m_BaseMapMaterial->SetColor(n.specColor.index, value);
    if ((m_Features & kFeatureBaseShininess) != 0)
        m_BaseMapMaterial->SetFloat(n.shininess.index, shininess);
}
