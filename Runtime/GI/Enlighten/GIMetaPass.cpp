/*
 * Draws mesh renderers and terrains into the active render target with the META pass of their
 * materials, so that albedo or emission lands in each object's atlas rectangle. An entry is
 * resolved from instance ID to object, turned into a list of material and submesh pairs with one
 * mesh, and then goes through pass selection, SetPass and the draw. The ID lookups, the pass
 * search and the emission tests are free functions that the drawing loop uses too. Settings reach
 * the shaders through the default pass context's property sheet and the device's builtin values,
 * both written before the SetPass calls that need them.
 */
#include "Runtime/GI/Enlighten/GIMetaPass.h"

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/renderers/DrawUtil.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
constexpr uint32_t kGIFlagRealtimeEmissive = 1;
constexpr uint32_t kGIFlagBakedEmissive = 2;
constexpr uint32_t kGIFlagEmissiveIsBlack = 4;
constexpr int32_t kMetaPassLogError = 1;

// One slot to draw. The material may be null; the draw loop then turns to the default material.
struct MetaDraw
{
    Material* material;
    int32_t subMesh;
};

// The active subshader of the material's shader, and its index (0 when there is none).
RuntimeSubShader* ActiveSubShader(const Material* material, int32_t* index)
{
    // Every step accepts null, so a null material, a material without a shader and a shader
    // without a runtime form all end as a null subshader and index 0.
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (index != nullptr)
        *index = runtime != nullptr ? runtime->activeSubShader : 0;
    return runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
}

// Keeps the %s arguments of the log messages non-null when a slot has no material or the owner is
// not loaded.
const char* NameOrNA(const Object* object)
{
    return object != nullptr ? object->GetName() : "N/A";
}

// A terrain's GI material gets its main texture's whole rectangle back after a draw.
void ResetTerrainTexture(Material* material, const TerrainManagerModuleInterface* terrains)
{
    // The material is null for an entry that is no terrain, which makes the call harmless for mesh
    // renderers.
    if (material == nullptr || terrains == nullptr)
        return;
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    material->SetTextureScaleAndOffset(FastPropertyName(terrains->GetGIMainTexName()).index, scale, offset);
}

void SetGlobalVector(ShaderPropertySheet& sheet, const char* name, float x, float y, float z, float w)
{
    const float value[4] = {x, y, z, w};
    sheet.SetVector(FastPropertyName(name).index, value);
}
} // namespace

Object* InstanceIDToObjectIfLoaded(int32_t instanceID)
{
    return instanceID != 0 ? FindInstanceIDInTable(instanceID) : nullptr;
}

MeshRenderer* InstanceIDToMeshRenderer(int32_t instanceID)
{
    Object* object = InstanceIDToObjectIfLoaded(instanceID);
    // Type records are compared by address, so an object of a derived class is refused too. The
    // match is what makes the static_cast valid.
    return object != nullptr && object->GetType() == &MeshRenderer::s_TypeRecord ? static_cast<MeshRenderer*>(object) : nullptr;
}

Object* InstanceIDToTerrain(int32_t instanceID)
{
    Object* object = InstanceIDToObjectIfLoaded(instanceID);
    const TerrainManagerModuleInterface* terrains = GetTerrainManagerModule();
    // Without a terrain module no ID counts as a terrain. A non-null result therefore also tells
    // the caller that the module exists.
    return terrains != nullptr && terrains->IsTerrain(object) ? object : nullptr;
}

Light* InstanceIDToLight(int32_t instanceID)
{
    Object* object = InstanceIDToObjectIfLoaded(instanceID);
    return object != nullptr && object->GetType() == &Light::s_TypeRecord ? static_cast<Light*>(object) : nullptr;
}

int32_t FindMetaPassIndex(const RuntimeSubShader& subShader)
{
    const int32_t meta = PassTypeTagIDs[kPassMeta];
    // Searched from the back: with META passes at 1 and 3 the result is 3. Empty pass slots are
    // stepped over.
    for (int32_t pass = int32_t(subShader.passes.size()) - 1; pass >= 0; --pass)
        if (subShader.passes[size_t(pass)] != nullptr && subShader.passes[size_t(pass)]->GetLightModeTag() == meta)
            return pass;
    return -1;
}

int32_t GetMetaPassIndex(const Material& material)
{
    const RuntimeSubShader* subShader = ActiveSubShader(&material, nullptr);
    return subShader != nullptr ? FindMetaPassIndex(*subShader) : -1;
}

bool HasRealtimeEmission(const Material& material)
{
    const uint32_t flags = material.GetLightmapFlags();
    // The black bit overrides the emission bit: flags 1 give true, 5 (1 | 4) give false, and 2
    // gives false because only baked emission is set.
    return (flags & kGIFlagRealtimeEmissive) != 0 && (flags & kGIFlagEmissiveIsBlack) == 0;
}

bool HasBakedEmission(const Material& material)
{
    const uint32_t flags = material.GetLightmapFlags();
    return (flags & kGIFlagBakedEmissive) != 0 && (flags & kGIFlagEmissiveIsBlack) == 0;
}

void DrawMetaPassRenderers(uint32_t flags, const dynamic_array<MetaPassRendererEntry>& entries, int32_t mode)
{
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    // Leaves before any global is written, so the control vectors are not zeroed on this path
    // either.
    if (device == nullptr || globals == nullptr)
        return;

    // The default material: the pipeline's or the built-in one over "Standard".
    Material* fallback = Material::GetDefaultMaterial();
    // A default material without a META pass is of no more use here than a missing one. Both give
    // -1 and lead on to the standard material.
    int32_t fallbackPass = fallback != nullptr ? GetMetaPassIndex(*fallback) : -1;
    if (fallbackPass < 0)
    {
        fallback = Material::GetDefaultStandardMaterial();
        fallbackPass = fallback != nullptr ? GetMetaPassIndex(*fallback) : -1;
    }
    // SetPass wants the subshader index along with the pass, so the pair is worked out once for
    // all entries. The index stays 0 when there is no fallback.
    int32_t fallbackSubShader = 0;
    ActiveSubShader(fallback, &fallbackSubShader);
    const bool fallbackUsable = fallback != nullptr && fallbackPass != -1;

    ShaderPropertySheet& sheet = globals->properties;
    if ((flags & kMetaPassVertexControlX) != 0)
        SetGlobalVector(sheet, "quarn_MetaVertexControl", 1.0f, 0.0f, 0.0f, 0.0f);
    else
        SetGlobalVector(sheet, "quarn_MetaVertexControl", 0.0f, 1.0f, 0.0f, 0.0f);
    // Albedo mode turns the first control on even without its flag, while the second depends on
    // the flags alone. Flags 2 give (1, 1, 0, 0) in albedo mode and (0, 1, 0, 0) in emission mode.
    const float albedo = (flags & kMetaPassAlbedo) != 0 || mode == kMetaRenderAlbedo ? 1.0f : 0.0f;
    const float emission = (flags & (kMetaPassRealtimeEmission | kMetaPassBakedEmission)) != 0 ? 1.0f : 0.0f;
    SetGlobalVector(sheet, "quarn_MetaFragmentControl", albedo, emission, 0.0f, 0.0f);
    LightmapSettings* lightmaps = GetLightmapSettingsOrNull();
    // The shader receives the reciprocal: a boost of 2 is sent as 0.5, and without lightmap
    // settings the value is 1.
    const float boost = lightmaps != nullptr ? GetWritableDynamicGISettings(*lightmaps).m_AlbedoBoost : 1.0f;
    sheet.SetFloat(FastPropertyName("quarn_OneOverOutputBoost").index, 1.0f / boost);
    sheet.SetFloat(FastPropertyName("quarn_MaxOutputValue").index, 0.97f);
    sheet.SetFloat(FastPropertyName("quarn_UseLinearSpace").index, GetActiveColorSpace() == kLinearColorSpace ? 1.0f : 0.0f);

    dynamic_array<MetaDraw> draws(kMemTempAlloc);
    for (const MetaPassRendererEntry& entry : entries)
    {
        // The list is shared by all entries, so it must be emptied here or the previous object's
        // slots would be drawn with this one's mesh.
        draws.clear();
        Mesh* mesh = nullptr;
        Mesh* streams = nullptr;
        const ShaderPropertySheet* custom = nullptr;
        if (MeshRenderer* renderer = InstanceIDToMeshRenderer(entry.instanceID))
        {
            for (int32_t slot = 0; slot < renderer->GetMaterialCount(); ++slot)
            {
                const int32_t id = renderer->GetMaterial(slot);
                Material* material = nullptr;
                // Loaded objects are tried first and persistent storage only after that. ID 0, a
                // failed load or an object that is not a Material leaves null, and the slot is
                // still queued so that the fallback can draw it.
                if (id != 0)
                {
                    Object* object = FindInstanceIDInTable(id);
                    if (object == nullptr)
                        object = LoadObjectFromPersistence(id);
                    material = dynamic_cast<Material*>(object);
                }
                // The submesh comes from the renderer's subset index, which need not equal the
                // slot number.
                draws.push_back(MetaDraw{material, renderer->GetSubsetIndex(slot)});
            }
            mesh = renderer->GetCachedMesh();
            streams = renderer->GetAdditionalVertexStreams();
            custom = renderer->GetCustomProperties();
        }
        // A terrain draws its GI mesh with its GI material, the material's main texture
        // placed at the entry's terrain rectangle.
        Material* terrainMaterial = nullptr;
        TerrainManagerModuleInterface* terrains = GetTerrainManagerModule();
        if (Object* terrain = InstanceIDToTerrain(entry.instanceID))
        {
            // terrains needs no null check here, because InstanceIDToTerrain returns null without
            // a module.
            terrainMaterial = terrains->GetGIMaterial(terrain);
            if (terrainMaterial != nullptr)
            {
                // This changes the material itself, not a copy, so both ways out of the iteration,
                // the early continue and the end of the loop body, must call ResetTerrainTexture.
                terrainMaterial->SetTextureScaleAndOffset(
                    FastPropertyName(terrains->GetGIMainTexName()).index, entry.terrainTextureScale, entry.terrainTextureOffset);
                draws.push_back(MetaDraw{terrainMaterial, 0});
                mesh = terrains->GetGIMesh(terrain);
                streams = nullptr;
                custom = terrains->GetTerrainCustomProperties(terrain);
            }
        }
        if (draws.empty() || mesh == nullptr)
        {
            ResetTerrainTexture(terrainMaterial, terrains);
            continue;
        }

        BuiltinShaderValues& builtins = device->GetBuiltinParamValues();
        const float* st = entry.atlasScaleOffset;
        // Both vectors get the same rectangle, so a shader reading either one places the object
        // alike. With scale 0.5 and offset 0.25, UVs from 0 to 1 cover 0.25 to 0.75 of the atlas.
        builtins.SetVector(kBuiltinVectorLightmapST, st[0], st[1], st[2], st[3]);
        builtins.SetVector(kBuiltinVectorDynamicLightmapST, st[0], st[1], st[2], st[3]);

        const Object* owner = InstanceIDToObjectIfLoaded(entry.instanceID);
        for (const MetaDraw& draw : draws)
        {
            Material* chosen = nullptr;
            int32_t pass = -1;
            int32_t subShader = 0;
            const RuntimeSubShader* own = ActiveSubShader(draw.material, &subShader);
            // FindMetaPassIndex runs only when there is a subshader. If it finds nothing, the
            // fallback branch replaces pass and subShader together, since an index into this
            // material's shader means nothing in the fallback's.
            if (own != nullptr && (pass = FindMetaPassIndex(*own)) != -1)
                chosen = draw.material;
            else if (fallbackUsable)
            {
                chosen = fallback;
                pass = fallbackPass;
                subShader = fallbackSubShader;
            }
            else
            {
                PrintToLog("GI: material '%s' does not have Meta pass, and could not find default material. Object '%s' will not be "
                           "affecting GI.\n",
                    NameOrNA(draw.material), NameOrNA(owner));
                // Gives up this slot alone; the object's remaining slots are still tried.
                continue;
            }
            // The test looks at the chosen material, so a slot that fell back is judged by the
            // fallback's flags. With only the realtime flag set, a material that emits baked light
            // alone is skipped, and with neither emission flag nothing is drawn in this mode.
            if (mode == kMetaRenderEmission
                && !(((flags & kMetaPassRealtimeEmission) != 0 && HasRealtimeEmission(*chosen))
                    || ((flags & kMetaPassBakedEmission) != 0 && HasBakedEmission(*chosen))))
                continue;
            const int32_t channels = chosen->SetPass(pass, *globals, subShader, true);
            // -1 means failure and has to be caught before the cast to unsigned below, where it
            // would become a mask with all bits set.
            if (channels == -1)
            {
                LogMessage(FormatString("GI: Setting up material '%s' failed. Does your shader have compilation errors? Object '%s' will "
                                        "not be affecting GI.",
                               chosen->GetName(), NameOrNA(owner))
                               .c_str(),
                    0, "", 216, kMetaPassLogError, owner != nullptr ? owner->GetInstanceID() : 0);
                continue;
            }
            // Per-object properties are handed over again for each slot, after its SetPass and
            // before its draw.
            if (custom != nullptr)
                device->SetShaderPropertiesReferenced(custom->GetDeviceValues());
            DrawUtil::DrawSubMeshWithStreams(uint32_t(channels), *mesh, draw.subMesh, streams);
        }
        ResetTerrainTexture(terrainMaterial, terrains);
    }
    // The sheet belongs to the default pass context and outlives this call, so later draws would
    // otherwise still see the controls. The three floats set above keep their values.
    SetGlobalVector(sheet, "quarn_MetaVertexControl", 0.0f, 0.0f, 0.0f, 0.0f);
    SetGlobalVector(sheet, "quarn_MetaFragmentControl", 0.0f, 0.0f, 0.0f, 0.0f);
}
