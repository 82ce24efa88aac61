#include "Runtime/meshes/VertexFormats.h"

namespace
{
bool s_VertexFormatsInitialized = false;
}

void InitializeVertexFormats()
{
    s_VertexFormatsInitialized = true;
}

void CleanupVertexFormats()
{
    s_VertexFormatsInitialized = false;
}

bool AreVertexFormatsInitialized()
{
    return s_VertexFormatsInitialized;
}
