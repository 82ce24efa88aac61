#include "Runtime/shaders/Shader.h"

namespace
{
double s_ShaderTime = -1.0;
bool s_ErrorShaderLoaded = false;
}

void SetShaderTimeValues(double time)
{
    s_ShaderTime = time;
}

double GetShaderTimeValue()
{
    return s_ShaderTime;
}

void LoadErrorShader()
{
    s_ErrorShaderLoaded = true;
}

bool IsErrorShaderLoaded()
{
    return s_ErrorShaderLoaded;
}

void CleanupShaders()
{
    s_ErrorShaderLoaded = false;
    s_ShaderTime = -1.0;
}
