#pragma once

#include <cstdint>

class Shader;

// A render loop's replacement shader: the shader whose subshaders draw in place of
// every material's, chosen per material by one tag ("RenderType" for the camera's
// depth-normals pass). Shader::ResolveSubShaderIndex applies it.
struct ReplacementShaderSelection
{
    // Null: no replacement, materials draw with their own shaders.
    Shader* replacement = nullptr;
    // GetShaderTagID of the tag; 0 for the empty tag (every material draws with
    // subshader 0 of the replacement).
    int32_t tagID = 0;
};
