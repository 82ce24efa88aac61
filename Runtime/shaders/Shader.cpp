/*
 * Forwards the engine hooks to the default-shader functions of Shader and to the built-in time
 * parameters, keeping a request flag that is set before loading and cleared after unloading.
 */
#include "Runtime/shaders/Shader.h"

#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderGlobals.h"

namespace
{
double s_ShaderTime = -1.0;
bool s_ErrorShaderRequested = false;
}

void SetShaderTimeValues(double time)
{
    s_ShaderTime = time;
    SetBuiltinTimeParameters(-1.0f);
}

void LoadErrorShader()
{
    s_ErrorShaderRequested = true;
    Shader::LoadDefaultShaders();
}

bool IsErrorShaderLoaded()
{
    return s_ErrorShaderRequested;
}

void CleanupShaders()
{
    Shader::UnloadDefaultShaders();
    s_ErrorShaderRequested = false;
    s_ShaderTime = -1.0;
}
