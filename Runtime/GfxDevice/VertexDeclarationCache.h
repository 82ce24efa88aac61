#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/Mutex.h"

#include <cstddef>
#include <map>

// Turns a vertex channel layout into the device's declaration once and hands the
// same object out afterwards. Each back end (and the threaded client) derives its
// cache from this base and creates and destroys the declarations.
//
// Threads: GetVertexDeclaration may run on several threads at once. Committed
// layouts are found without a lock and without allocating; a new layout is created
// under the mutex into the pending map and becomes visible to the lock-free path
// at the next CommitPending, which (like Clear) must run while no lookup does.
class VertexDeclarationCache
{
public:
    VertexDeclarationCache() = default;
    // Frees both maps' nodes without destroying declarations: derived caches call
    // Clear from their destructors.
    virtual ~VertexDeclarationCache() = default;

    virtual VertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout);

    void CommitPending();
    // Destroys every declaration the cache made; the declarations-destroyed hook runs
    // first when there are any.
    void Clear();

    size_t GetCommittedCount() const { return m_Declarations.size(); }
    size_t GetPendingCount() const { return m_Pending.size(); }

protected:
    virtual VertexDeclaration* CreateDeclaration(const VertexChannelLayout& layout) = 0;
    virtual void DestroyDeclaration(VertexDeclaration* declaration) = 0;

private:
    // Layouts order as four unsigned 64-bit words compared from the last to the first.
    struct LayoutLess
    {
        bool operator()(const VertexChannelLayout& a, const VertexChannelLayout& b) const;
    };
    // Map nodes are allocated under the label "VertexData".
    template<typename T>
    struct NodeAllocator
    {
        typedef T value_type;
        NodeAllocator() = default;
        template<typename U>
        NodeAllocator(const NodeAllocator<U>&)
        {
        }
        T* allocate(size_t count) { return static_cast<T*>(MallocWithLabel(count * sizeof(T), alignof(T), kMemVertexData, 0, __FILE__, __LINE__)); }
        void deallocate(T* pointer, size_t) { FreeWithLabel(pointer, kMemVertexData); }
        template<typename U>
        bool operator==(const NodeAllocator<U>&) const
        {
            return true;
        }
        template<typename U>
        bool operator!=(const NodeAllocator<U>&) const
        {
            return false;
        }
    };
    typedef std::map<VertexChannelLayout, VertexDeclaration*, LayoutLess,
        NodeAllocator<std::pair<const VertexChannelLayout, VertexDeclaration*>>>
        DeclarationMap;

    DeclarationMap m_Declarations;
    DeclarationMap m_Pending;
    Mutex m_Mutex;
};

// Run by a cache about to destroy its declarations (its device is going), so that code
// above the device that keeps declaration pointers (the shared vertex formats' tables)
// forgets them before a later device could be handed one. Runs on the thread that
// destroys the device, while no other thread draws or looks declarations up; a
// process holds one hook (null: none).
typedef void (*VertexDeclarationsDestroyedHook)();
void SetVertexDeclarationsDestroyedHook(VertexDeclarationsDestroyedHook hook);
