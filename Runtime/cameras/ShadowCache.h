#pragma once

#include "Runtime/cameras/shadows/ShadowCascades.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector4.h"

#include <cstddef>
#include <cstdint>
#include <map>

class RenderTexture;
struct ShadowMapJob;

// The shadow maps the shadow code rendered for one camera, by the key it gave them
// (the light's instance id): temporary render textures from the pool (null entries
// allowed), each with the light's shadow data when the code that rendered it kept
// them, so that another list of the same render reuses the map as it is. A directional
// light's record is its map with its cascades, never a screen-space collection of it:
// the cache lives through both eyes of a stereo render, and a collection holds one
// eye's view, so each user collects the kept map for its own view. The camera clears
// the cache after each render that is not a stereo one and destroys it with itself.
// Main thread only.
class ShadowCache
{
public:
    struct Record
    {
        RenderTexture* texture = nullptr;
        // The world-to-shadow matrix the map was rendered with, when hasShadowData.
        Matrix4x4f worldToShadow = Matrix4x4f::identity;
        bool hasShadowData = false;
        // A directional light's map: its cascades (0: not a directional light's map),
        // with what its screen-space collection reads.
        int32_t cascadeCount = 0;
        Matrix4x4f cascadeWorldToShadow[kMaxShadowCascades];
        float splitDistances[kMaxShadowCascades + 1] = {};
        Vector4f splitSpheres[kMaxShadowCascades];
        int32_t shadowType = 0;
        int32_t shadowProjection = 0;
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
    void Set(uint64_t key, RenderTexture* texture)
    {
        m_Records[key] = Record();
        m_Records[key].texture = texture;
    }
    // Keeps a rendered map with its shadow data; a different texture the key held
    // goes back to the pool.
    void Insert(uint64_t key, RenderTexture* texture, const Matrix4x4f& worldToShadow);
    // Keeps a directional light's rendered map with the cascades its job fitted.
    void InsertDirectional(uint64_t key, RenderTexture* shadowMap, const ShadowMapJob& job);
    // The record of a directional light's map its job rendered.
    static void FillDirectionalRecord(Record& record, RenderTexture* shadowMap, const ShadowMapJob& job);
    RenderTexture* Find(uint64_t key) const;
    // The key's record, null when it has none.
    const Record* FindRecord(uint64_t key) const;
    size_t GetCount() const { return m_Records.size(); }

private:
    std::map<uint64_t, Record> m_Records;
};
