#include "Runtime/GfxDevice/ScalableBufferManager.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
float ClampScale(float scale)
{
    // Also catches NaN: a comparison with it is false.
    if (!(scale > 0.0f))
        return 1.0f;
    return scale > 1.0f ? 1.0f : scale;
}
} // namespace

void ScalableBufferManager::ResizeBuffers(float widthScale, float heightScale)
{
    m_WidthScale = ClampScale(widthScale);
    m_HeightScale = ClampScale(heightScale);
}

ScalableBufferManager& GetScalableBufferManager()
{
    static ScalableBufferManager s_Manager;
    return s_Manager;
}

bool IsDynamicResolutionSupported()
{
    return GetGraphicsCaps().supportsDynamicResolution;
}
