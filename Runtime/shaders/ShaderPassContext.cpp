#include "Runtime/shaders/ShaderPassContext.h"

#include "Runtime/memory/Allocation.h"

namespace
{
ShaderPassContext* s_DefaultPassContext = nullptr;
}

ShaderPassContext* GetDefaultPassContextPtr()
{
    return s_DefaultPassContext;
}

void CreateGlobalShaderPassContext()
{
    if (s_DefaultPassContext == nullptr)
        s_DefaultPassContext = QUARN_NEW(ShaderPassContext, kMemShader)(kMemShader);
}

void DestroyGlobalShaderPassContext()
{
    if (s_DefaultPassContext == nullptr)
        return;
    QuarnDelete(s_DefaultPassContext, kMemShader);
    s_DefaultPassContext = nullptr;
}
