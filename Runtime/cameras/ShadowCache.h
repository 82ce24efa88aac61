#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

class RenderTexture;

// The shadow maps the shadow code rendered for one camera, by the key it gave them:
// temporary render textures from the pool (null entries allowed). The camera clears
// the cache after each render that is not a stereo one and destroys it with itself.
// Main thread only.
class ShadowCache
{
public:
    static ShadowCache* Create();
    // Frees the cache without returning its textures; null is ignored.
    static void Destroy(ShadowCache* cache);

    // Returns every non-null texture to the temporary pool, in key order, and empties
    // the cache.
    void Clear();

    // Replaces the key's texture.
    void Set(uint64_t key, RenderTexture* texture) { m_Textures[key] = texture; }
    RenderTexture* Find(uint64_t key) const;
    size_t GetCount() const { return m_Textures.size(); }

private:
    std::map<uint64_t, RenderTexture*> m_Textures;
};
