/*
 * Keeps shadow maps by key in an ordered map and gives replaced or cleared ones back to the
 * temporary buffer pool. Both insert paths rewrite the key's whole record, so nothing of an
 * earlier light's cascades survives, and lookups change nothing. Destroy alone leaves the textures
 * out of the pool, so Clear has to come first where they are to be reused.
 */
#include "Runtime/cameras/ShadowCache.h"

#include "Runtime/cameras/shadows/ShadowMapJob.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/RenderBufferManager.h"

#include <algorithm>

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
    // A new key starts with a null texture, so nothing is released. Inserting the same texture
    // again must not release it, because the record goes on holding it.
    if (record.texture != nullptr && record.texture != texture)
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->ReleaseTempBuffer(record.texture);
    record = Record();
    record.texture = texture;
    record.worldToShadow = worldToShadow;
    record.hasShadowData = true;
}

void ShadowCache::InsertDirectional(uint64_t key, RenderTexture* shadowMap, const ShadowMapJob& job)
{
    // Insert runs first for its release of the texture the key held; the fill below then
    // overwrites the record without looking at it.
    Insert(key, shadowMap, job.worldToShadow[0]);
    FillDirectionalRecord(m_Records[key], shadowMap, job);
}

void ShadowCache::FillDirectionalRecord(Record& record, RenderTexture* shadowMap, const ShadowMapJob& job)
{
    record = Record();
    record.texture = shadowMap;
    record.worldToShadow = job.worldToShadow[0];
    record.hasShadowData = true;
    // A count of 0 becomes 1, since 0 would mark the record as not directional.
    record.cascadeCount = std::clamp(job.splits.count, 1, kMaxShadowCascades);
    for (int i = 0; i < kMaxShadowCascades; ++i)
    {
        record.cascadeWorldToShadow[i] = job.worldToShadow[i];
        record.splitSpheres[i] = job.splitSpheres[i];
    }
    for (int i = 0; i <= kMaxShadowCascades; ++i)
        record.splitDistances[i] = job.splits.distances[i];
    record.shadowType = job.shadowType;
    record.shadowProjection = job.shadowProjection;
}

RenderTexture* ShadowCache::Find(uint64_t key) const
{
    const Record* record = FindRecord(key);
    return record != nullptr ? record->texture : nullptr;
}

const ShadowCache::Record* ShadowCache::FindRecord(uint64_t key) const
{
    const auto found = m_Records.find(key);
    // The pointer stays valid while other keys are inserted, as map nodes do not move, but Clear
    // ends it.
    return found != m_Records.end() ? &found->second : nullptr;
}
