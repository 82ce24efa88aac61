/*
 * Looks a layout up in the committed map without a lock, then in the pending map under the mutex,
 * and creates the declaration when both miss. Clear commits first, so that its one loop also
 * destroys declarations that were still pending.
 */
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

#include <atomic>
#include <cstring>

namespace
{
std::atomic<VertexDeclarationsDestroyedHook> s_DeclarationsDestroyedHook{nullptr};
}

void SetVertexDeclarationsDestroyedHook(VertexDeclarationsDestroyedHook hook)
{
    // Release pairs with the acquire in Clear: what the caller wrote before this is visible to the
    // thread that runs the hook.
    s_DeclarationsDestroyedHook.store(hook, std::memory_order_release);
}

bool VertexDeclarationCache::LayoutLess::operator()(const VertexChannelLayout& a, const VertexChannelLayout& b) const
{
    uint64_t wordsA[4];
    uint64_t wordsB[4];
    // All 32 bytes take part, so layouts that differ in any one byte get separate declarations.
    memcpy(wordsA, a.channels, sizeof(wordsA));
    memcpy(wordsB, b.channels, sizeof(wordsB));
    for (int i = 3; i >= 0; --i)
    {
        if (wordsA[i] != wordsB[i])
            return wordsA[i] < wordsB[i];
    }
    return false;
}

VertexDeclaration* VertexDeclarationCache::GetVertexDeclaration(const VertexChannelLayout& layout)
{
    DeclarationMap::const_iterator committed = m_Declarations.find(layout);
    if (committed != m_Declarations.end())
        return committed->second;

    MutexAutoLock lock(m_Mutex);
    // Searched under the lock so that two threads asking for the same new layout share one
    // declaration.
    DeclarationMap::const_iterator pending = m_Pending.find(layout);
    if (pending != m_Pending.end())
        return pending->second;
    VertexDeclaration* declaration = CreateDeclaration(layout);
    m_Pending.emplace(layout, declaration);
    return declaration;
}

void VertexDeclarationCache::CommitPending()
{
    // An entry whose layout is committed already is dropped: the committed one
    // stays the answer.
    m_Declarations.merge(m_Pending);
    m_Pending.clear();
}

void VertexDeclarationCache::Clear()
{
    CommitPending();
    if (m_Declarations.empty())
        return;
    if (VertexDeclarationsDestroyedHook hook = s_DeclarationsDestroyedHook.load(std::memory_order_acquire))
        hook();
    for (DeclarationMap::value_type& entry : m_Declarations)
        DestroyDeclaration(entry.second);
    m_Declarations.clear();
}
