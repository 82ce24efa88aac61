#pragma once

#include "Modules/physics2d/engine/b2DynamicTree.h"

#include <cstdint>

struct b2ProxyPair
{
    int32_t proxyIdA; // always below proxyIdB
    int32_t proxyIdB;
};

// Candidate pairs of shape children whose fat boxes overlap. Proxies created or
// re-inserted since the last CollectPairs are in the move buffer; CollectPairs
// reports each overlapping pair that involves one of them exactly once.
class b2BroadPhase
{
public:
    b2BroadPhase();
    ~b2BroadPhase();
    b2BroadPhase(const b2BroadPhase&) = delete;
    b2BroadPhase& operator=(const b2BroadPhase&) = delete;

    int32_t InsertProxy(const b2AABB& box, void* userData);
    void RemoveProxy(int32_t id);
    void UpdateProxy(int32_t id, const b2AABB& box, const b2Vec2& displacement);
    // Also forces a proxy to be paired again.
    void FlagMoved(int32_t id);
    // Forgets every pending moved proxy.
    void ClearMoved() { m_moveCount = 0; }

    // callback.OnProxyPair(userDataA, userDataB) per distinct pair, in pair order.
    template<typename Callback>
    void CollectPairs(Callback* callback);

    const b2AABB& GetFatBox(int32_t id) const { return m_tree.GetFatBox(id); }
    void* GetUserData(int32_t id) const { return m_tree.GetUserData(id); }
    bool ProxiesOverlap(int32_t a, int32_t b) const { return b2Overlap(m_tree.GetFatBox(a), m_tree.GetFatBox(b)); }
    int32_t ProxyCount() const { return m_proxyCount; }
    int32_t MoveCount() const { return m_moveCount; }
    int32_t PairCapacity() const { return m_pairCapacity; }

    template<typename Callback>
    void Query(Callback&& callback, const b2AABB& box) const { m_tree.Query(callback, box); }
    template<typename Callback>
    void CastRay(Callback&& callback, const b2RayInput& input) const { m_tree.CastRay(callback, input); }

    int32_t TreeHeight() const { return m_tree.Height(); }
    int32_t TreeBalance() const { return m_tree.MaxBalance(); }
    float TreeQuality() const { return m_tree.AreaRatio(); }
    void TranslateOrigin(const b2Vec2& newOrigin) { m_tree.TranslateOrigin(newOrigin); }
    const b2DynamicTree& Tree() const { return m_tree; }

private:
    // Fills the pair buffer from the move buffer and sorts it; empties the move buffer.
    void GatherSortedPairs();
    bool OnOverlap(int32_t id);

    b2DynamicTree m_tree;
    int32_t m_proxyCount = 0;
    int32_t* m_moveBuffer;
    int32_t m_moveCapacity = 16;
    int32_t m_moveCount = 0;
    b2ProxyPair* m_pairBuffer;
    int32_t m_pairCapacity = 16;
    int32_t m_pairCount = 0;
    int32_t m_queryProxyId = -1;
};

template<typename Callback>
void b2BroadPhase::CollectPairs(Callback* callback)
{
    GatherSortedPairs();
    int32_t i = 0;
    while (i < m_pairCount)
    {
        const b2ProxyPair& pair = m_pairBuffer[i];
        callback->OnProxyPair(m_tree.GetUserData(pair.proxyIdA), m_tree.GetUserData(pair.proxyIdB));
        ++i;
        while (i < m_pairCount && m_pairBuffer[i].proxyIdA == pair.proxyIdA && m_pairBuffer[i].proxyIdB == pair.proxyIdB)
            ++i;
    }
}
