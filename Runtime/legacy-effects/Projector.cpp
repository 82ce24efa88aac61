#include "Runtime/legacy-effects/Projector.h"

#include "Runtime/shaders/Material.h"

int32_t Projector::GetRenderQueueKey() const
{
    constexpr int32_t kGeometryQueue = 2000;
    constexpr int32_t kAfterGeometry = 2501;
    const int32_t queue = m_Material != nullptr ? m_Material->GetActualRenderQueue() : kGeometryQueue;
    return queue == kGeometryQueue ? kAfterGeometry : queue;
}
