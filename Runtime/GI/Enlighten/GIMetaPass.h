#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Light;
class Material;
class MeshRenderer;
class Object;
struct RuntimeSubShader;

// One object to draw into a system's albedo or emission image: a mesh renderer (or a
// terrain) and its region of the system's atlas.
struct MetaPassRendererEntry
{
    int32_t instanceID = 0;
    // Scale x, y and offset x, y in the atlas: the lightmap scale-offset of the draw.
    float atlasScaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    float terrainTextureScale[2] = {1.0f, 1.0f};
    float terrainTextureOffset[2] = {0.0f, 0.0f};
};

// What a META draw renders.
enum MetaPassFlags : uint32_t
{
    kMetaPassAlbedo = 1,
    kMetaPassRealtimeEmission = 2,
    kMetaPassBakedEmission = 4,
    kMetaPassVertexControlX = 8,
};

enum MetaRenderMode : int32_t
{
    kMetaRenderAlbedo = 0,
    kMetaRenderEmission = 1,
};

// Draws every entry's material slots with their materials' META passes (the default
// material's where a material has none) into the active target, under the current
// matrices, after setting the META pass's global controls; the two control vectors are
// zero again afterwards. Emission mode draws only the materials that emit as asked.
// Main thread.
void DrawMetaPassRenderers(uint32_t flags, const dynamic_array<MetaPassRendererEntry>& entries, int32_t mode);

// Loaded objects of exactly that class (nothing is loaded), else null.
Object* InstanceIDToObjectIfLoaded(int32_t instanceID);
MeshRenderer* InstanceIDToMeshRenderer(int32_t instanceID);
// A terrain component (as the terrain module tells), else null.
Object* InstanceIDToTerrain(int32_t instanceID);
Light* InstanceIDToLight(int32_t instanceID);

// The subshader's last "META" pass, -1 when it has none.
int32_t FindMetaPassIndex(const RuntimeSubShader& subShader);
// The same for the active subshader of the material's shader; -1 without a shader.
int32_t GetMetaPassIndex(const Material& material);
// The material's GI flags: realtime (bit 0) or baked (bit 1) emission, unless its
// emission is black (bit 2).
bool HasRealtimeEmission(const Material& material);
bool HasBakedEmission(const Material& material);
