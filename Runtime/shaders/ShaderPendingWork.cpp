/*
 * Forwards to Shader, sparing callers the include of ShaderAsset.h.
 */
#include "Runtime/shaders/ShaderPendingWork.h"

#include "Runtime/shaders/ShaderAsset.h"

void ProcessPendingShaderWork()
{
    Shader::ApplyDeferredFixups();
}
