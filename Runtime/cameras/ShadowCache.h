#pragma once

#include "Runtime/math/Matrix4x4.h"

#include <cstddef>
#include <cstdint>
#include <map>

class RenderTexture;

// The shadow maps the shadow code rendered for one camera, by the key it gave them
// (the light's instance id): temporary render textures from the pool (null entries
// allowed), each with the light's shadow data when the code that rendered it kept
// them, so that another list of the same render reuses the map as it is. The camera
// clears the cache after each render that is not a stereo one and destroys it with
// itself. Main thread only.
class ShadowCache
{
public:
    struct Record
    {
        RenderTexture* texture = nullptr;
        // The world-to-shadow matrix the map was rendered with, when hasShadowData.
        Matrix4x4f worldToShadow = Matrix4x4f::identity;
        bool hasShadowData = false;
    };

    // The key of a light's map: its instance id. The lighting paths and the forward
    // loop share it, so that one finds what the other kept.
    static uint64_t LightKey(int32_t lightInstanceID) { return uint64_t(uint32_t(lightInstanceID)); }

    static ShadowCache* Create();
    // Frees the cache without returning its textures; null is ignored.
    static void Destroy(ShadowCache* cache);

    // Returns every non-null texture to the temporary pool, in key order, and empties
    // the cache.
    void Clear();

    // Replaces the key's texture (without shadow data).
    void Set(uint64_t key, RenderTexture* texture) { m_Records[key] = Record{texture, Matrix4x4f::identity, false}; }
    // Keeps a rendered map with its shadow data; a different texture the key held
    // goes back to the pool.
    void Insert(uint64_t key, RenderTexture* texture, const Matrix4x4f& worldToShadow);
    RenderTexture* Find(uint64_t key) const;
    // The key's record, null when it has none.
    const Record* FindRecord(uint64_t key) const;
    size_t GetCount() const { return m_Records.size(); }

private:
    std::map<uint64_t, Record> m_Records;
};
