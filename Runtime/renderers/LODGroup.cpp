#include "Runtime/renderers/LODGroup.h"

#include "Runtime/renderers/Renderer.h"

TypeRecord LODGroup::s_TypeRecord;

void LODGroup::GetLODGroupIndexAndMask(const Renderer& renderer, uint32_t& index, uint8_t& mask) const
{
    index = m_ManagerIndex;
    mask = 0;
    const int32_t id = renderer.GetInstanceID();
    for (size_t level = 0; level < m_LODs.size() && level < 8; ++level)
        for (int32_t listed : m_LODs[level].renderers)
            if (listed == id)
                mask = uint8_t(mask | (1u << level));
}

void LODGroup::RemoveRenderer(Renderer& renderer)
{
    for (size_t i = 0; i < m_RegisteredRenderers.size(); ++i)
    {
        if (m_RegisteredRenderers[i] == &renderer)
        {
            m_RegisteredRenderers[i] = m_RegisteredRenderers.back();
            m_RegisteredRenderers.pop_back();
            return;
        }
    }
}
