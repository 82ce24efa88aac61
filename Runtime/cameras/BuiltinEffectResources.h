#pragma once

#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstdint>

class Material;

// The vertex layout of the camera-facing quads of the built-in effects (halos, lens
// flares): position, colour and texture coordinate 0 in their default formats,
// interleaved. Built and registered on construction (a static object); its shared
// format comes from the vertex format cache when the graphics start up.
struct EffectQuadVertexFormat
{
    // Channels: vertex, colour, texture coordinate 0.
    static constexpr uint32_t kChannels = (1u << 0) | (1u << 2) | (1u << 3);

    ChannelLayout layout = {};
    StaticVertexFormat record;

    EffectQuadVertexFormat();
};

// The material of one built-in shader setting of the graphics settings, for a static
// object of the effect that draws with it. Get creates it on demand or retargets it
// when the setting names another shader; the runtime clean-up forgets it (the
// material itself is an object of the scene's and goes with it).
class BuiltinEffectMaterial
{
public:
    explicit BuiltinEffectMaterial(BuiltinShaderType type);
    ~BuiltinEffectMaterial();
    BuiltinEffectMaterial(const BuiltinEffectMaterial&) = delete;
    BuiltinEffectMaterial& operator=(const BuiltinEffectMaterial&) = delete;

    // Null without graphics settings, with the setting off, or while the material
    // does not use the setting's shader (it has none, or it has too few passes).
    Material* Get();

private:
    static void Forget(void* self);

    BuiltinShaderType m_Type;
    Material* m_Material = nullptr;
    RegisterRuntimeInitializeAndCleanup m_Cleanup;
};
