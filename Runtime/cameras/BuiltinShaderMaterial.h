#pragma once

#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstdint>

class Material;

// The material of one built-in shader setting of the graphics settings, for a static
// object of the feature that draws with it. Get makes it on demand or retargets it
// when the setting names another shader (BuiltinShaderSettings::GetOrCreateMaterial);
// the runtime clean-up forgets it (the material is a hidden object and goes with the
// others).
class BuiltinShaderMaterial
{
public:
    // A shader whose active subshader has fewer passes is not taken (and logs).
    BuiltinShaderMaterial(BuiltinShaderType type, int32_t minimumPassCount);
    ~BuiltinShaderMaterial();
    BuiltinShaderMaterial(const BuiltinShaderMaterial&) = delete;
    BuiltinShaderMaterial& operator=(const BuiltinShaderMaterial&) = delete;

    // Null without graphics settings, with the setting off (only the slots whose
    // feature can be switched off read the mode: deferred reflections here; the
    // deferred, legacy deferred, halo and flare shaders are used whenever set), or
    // while the material does not use the setting's shader (the cache keeps its last
    // material when the setting no longer gives one).
    // Kept on purpose: a material of an earlier shader is not drawn with once the
    // setting names another one (unusable, with too few passes, or none). The render
    // loops take a built-in material only while its shader is the setting's and has
    // the passes (as the motion vectors do); drawing the old shader would ignore what a
    // script last set, while the error already says why the feature stopped.
    Material* Get();

private:
    static void Forget(void* self);

    BuiltinShaderType m_Type;
    int32_t m_MinimumPassCount;
    Material* m_Material = nullptr;
    RegisterRuntimeInitializeAndCleanup m_Cleanup;
};
