#include "Runtime/cameras/RendererRegistry.h"

namespace
{
RendererRegistry* s_RendererRegistry = nullptr;
}

RendererRegistry* GetRendererRegistryPtr()
{
    return s_RendererRegistry;
}

void SetRendererRegistry(RendererRegistry* registry)
{
    s_RendererRegistry = registry;
}
