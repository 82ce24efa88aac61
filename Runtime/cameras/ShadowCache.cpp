#include "Runtime/cameras/ShadowCache.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/RenderBufferManager.h"

ShadowCache* ShadowCache::Create()
{
    return QUARN_NEW(ShadowCache, kMemShadow)();
}

void ShadowCache::Destroy(ShadowCache* cache)
{
    QuarnDelete(cache, kMemShadow);
}

void ShadowCache::Clear()
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    for (const auto& entry : m_Textures)
        if (entry.second != nullptr && pool != nullptr)
            pool->ReleaseTempBuffer(entry.second);
    m_Textures.clear();
}

RenderTexture* ShadowCache::Find(uint64_t key) const
{
    const auto found = m_Textures.find(key);
    return found != m_Textures.end() ? found->second : nullptr;
}
