/*
 * Holds the single default pass context behind a file-local pointer, and hooks the global texture
 * setter into the device layer during static initialisation, before any context needs to exist.
 */
#include "Runtime/shaders/ShaderPassContext.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderGlobalProperties.h"

namespace
{
// Emulated render passes bind their input attachments into the global properties,
// the default context's sheet.
[[maybe_unused]] const bool s_GlobalTextureBinderInstalled = [] {
    SetGfxGlobalTextureBinder(SetGlobalTextureProperty);
    return true;
}();
ShaderPassContext* s_DefaultPassContext = nullptr;
}

ShaderPassContext* GetDefaultPassContextPtr()
{
    return s_DefaultPassContext;
}

void CreateGlobalShaderPassContext()
{
    // A repeated call keeps the existing context and whatever state it has gathered.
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
