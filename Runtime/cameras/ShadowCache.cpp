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
    for (const auto& entry : m_Records)
        if (entry.second.texture != nullptr && pool != nullptr)
            pool->ReleaseTempBuffer(entry.second.texture);
    m_Records.clear();
}

void ShadowCache::Insert(uint64_t key, RenderTexture* texture, const Matrix4x4f& worldToShadow)
{
    Record& record = m_Records[key];
    if (record.texture != nullptr && record.texture != texture)
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->ReleaseTempBuffer(record.texture);
    record = Record{texture, worldToShadow, true};
}

RenderTexture* ShadowCache::Find(uint64_t key) const
{
    const Record* record = FindRecord(key);
    return record != nullptr ? record->texture : nullptr;
}

const ShadowCache::Record* ShadowCache::FindRecord(uint64_t key) const
{
    const auto found = m_Records.find(key);
    return found != m_Records.end() ? &found->second : nullptr;
}
