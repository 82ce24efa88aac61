/*
 * Turns moved proxies into a sorted list of candidate pairs. Inserting a proxy, or an update the
 * tree reports as a change, queues its id; GatherSortedPairs queries the tree around each queued
 * id, collects hits through OnOverlap, and empties the queue. Both buffers double when full.
 */
#include "Modules/physics2d/engine/b2BroadPhase.h"

#include <algorithm>
#include <cstring>

b2BroadPhase::b2BroadPhase()
{
    m_moveBuffer = static_cast<int32_t*>(b2Alloc(int32_t(m_moveCapacity * sizeof(int32_t))));
    m_pairBuffer = static_cast<b2ProxyPair*>(b2Alloc(int32_t(m_pairCapacity * sizeof(b2ProxyPair))));
}

b2BroadPhase::~b2BroadPhase()
{
    b2Free(m_moveBuffer);
    b2Free(m_pairBuffer);
}

int32_t b2BroadPhase::InsertProxy(const b2AABB& box, void* userData)
{
    int32_t id = m_tree.InsertProxy(box, userData);
    ++m_proxyCount;
    FlagMoved(id);
    return id;
}

void b2BroadPhase::RemoveProxy(int32_t id)
{
    // An id can be queued several times, so the whole buffer is scanned. The last entry fills the
    // gap and is tested in turn, which is why the index stays put. An id left behind would be
    // looked up in the tree after its removal.
    for (int32_t i = 0; i < m_moveCount;)
    {
        if (m_moveBuffer[i] == id)
            m_moveBuffer[i] = m_moveBuffer[--m_moveCount];
        else
            ++i;
    }
    --m_proxyCount;
    m_tree.RemoveProxy(id);
}

void b2BroadPhase::UpdateProxy(int32_t id, const b2AABB& box, const b2Vec2& displacement)
{
    if (m_tree.UpdateProxy(id, box, displacement))
        FlagMoved(id);
}

void b2BroadPhase::FlagMoved(int32_t id)
{
    if (m_moveCount == m_moveCapacity)
    {
        int32_t* old = m_moveBuffer;
        m_moveCapacity *= 2;
        m_moveBuffer = static_cast<int32_t*>(b2Alloc(int32_t(m_moveCapacity * sizeof(int32_t))));
        std::memcpy(m_moveBuffer, old, m_moveCount * sizeof(int32_t));
        b2Free(old);
    }
    m_moveBuffer[m_moveCount++] = id;
}

bool b2BroadPhase::OnOverlap(int32_t id)
{
    // The query box also finds its own proxy, which must not form a pair.
    if (id == m_queryProxyId)
        return true;
    if (m_pairCount == m_pairCapacity)
    {
        b2ProxyPair* old = m_pairBuffer;
        m_pairCapacity *= 2;
        m_pairBuffer = static_cast<b2ProxyPair*>(b2Alloc(int32_t(m_pairCapacity * sizeof(b2ProxyPair))));
        std::memcpy(m_pairBuffer, old, m_pairCount * sizeof(b2ProxyPair));
        b2Free(old);
    }
    b2ProxyPair& pair = m_pairBuffer[m_pairCount++];
    // The smaller id goes first, so a pair reads the same from either side.
    pair.proxyIdA = id < m_queryProxyId ? id : m_queryProxyId;
    pair.proxyIdB = id < m_queryProxyId ? m_queryProxyId : id;
    return true;
}

void b2BroadPhase::GatherSortedPairs()
{
    m_pairCount = 0;
    for (int32_t i = 0; i < m_moveCount; ++i)
    {
        m_queryProxyId = m_moveBuffer[i];
        if (m_queryProxyId == -1)
            continue;
        m_tree.Query([this](int32_t id) { return OnOverlap(id); }, m_tree.GetFatBox(m_queryProxyId));
    }
    m_moveCount = 0;
    // If 3 and 7 both moved and overlap, (3, 7) is recorded twice; sorting makes such duplicates
    // adjacent, and they stay in the list.
    std::sort(m_pairBuffer, m_pairBuffer + m_pairCount, [](const b2ProxyPair& a, const b2ProxyPair& b) {
        return a.proxyIdA < b.proxyIdA || (a.proxyIdA == b.proxyIdA && a.proxyIdB < b.proxyIdB);
    });
}
