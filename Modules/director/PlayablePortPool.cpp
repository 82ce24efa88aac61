/*
 * Recycles port nodes through one lock-free free list per size class. Acquiring pops a node or, on
 * an empty list, creates one and raises the refill flag; releasing pushes it back, and Refill
 * later stocks the empty classes in bulk. The node's own size class picks the list and counter it
 * returns to, so it must not change during the node's life. Initialize and Shutdown set up and
 * clear all lists together, which is why a null first list stands for a pool that is not set up.
 */
#include "Modules/director/PlayablePortPool.h"

#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>
#include <new>

PortNode::PortNode(int32_t sizeClass_)
    : inputs(kMemDynamicArray)
    , outputs(kMemDynamicArray)
    , sizeClass(sizeClass_)
{
    link.next = nullptr;
    const size_t capacity = size_t(4) << sizeClass;
    inputs.reserve(capacity);
    outputs.reserve(capacity);
}

namespace
{
    PortNode* PortNodeOfLink(AtomicLink* link)
    {
        // The link is the node's first member.
        return reinterpret_cast<PortNode*>(link);
    }

    // Nodes are built with placement new in labelled memory, so the destructor, which frees the
    // two arrays, is called by hand before the memory goes back under the same label.
    void DeletePortNode(PortNode* node)
    {
        node->~PortNode();
        FreeWithLabel(node, kMemDirector);
    }

    // Copies the ports as raw records into an array of at least their number.
    void CopyPorts(dynamic_array<PortEntry>& to, const dynamic_array<PortEntry>& from)
    {
        to.reserve(from.size());
        to.resize_uninitialized(from.size());
        if (!from.empty())
            std::memcpy(static_cast<void*>(to.data()), from.data(), from.size() * sizeof(PortEntry));
    }

    // Doubles the capacity; memory the array does not own is copied into new memory.
    void DoubleCapacity(dynamic_array<PortEntry>& ports)
    {
        // An array without capacity starts at 4; one with 64 goes to 128.
        const size_t capacity = ports.capacity() != 0 ? ports.capacity() * 2 : 4;
        if (!ports.owns_data())
        {
            dynamic_array<PortEntry> copy(kMemDynamicArray);
            copy.reserve(capacity);
            CopyPorts(copy, ports);
            ports = std::move(copy);
            return;
        }
        ports.reserve(capacity);
    }
}

PlayablePortPool::~PlayablePortPool()
{
    Shutdown();
}

void PlayablePortPool::Initialize(float growthFactor)
{
    for (int32_t c = 0; c < kSizeClasses; ++c)
    {
        // Existing lists are kept on a repeated call, while the counters below restart from zero.
        if (m_FreeLists[c] == nullptr)
            m_FreeLists[c] = CreateAtomicStack();
        m_Created[c].store(0, std::memory_order_relaxed);
        m_InUse[c].store(0, std::memory_order_relaxed);
    }
    m_RefillNeeded.store(0, std::memory_order_relaxed);
    m_GrowthFactor = growthFactor;
}

// Counts the new node as in use, since AcquirePortNode hands it straight out. Refill passes it to
// PushFree instead, which takes that count back.
PortNode* PlayablePortPool::CreateNode(int32_t sizeClass)
{
    void* memory = NewWithLabel(sizeof(PortNode), kMemDirector, alignof(PortNode), __FILE__, __LINE__);
    PortNode* node = new (memory) PortNode(sizeClass);
    m_Created[sizeClass].fetch_add(1, std::memory_order_relaxed);
    m_InUse[sizeClass].fetch_add(1, std::memory_order_relaxed);
    return node;
}

void PlayablePortPool::PushFree(PortNode* node)
{
    m_InUse[node->sizeClass].fetch_sub(1, std::memory_order_relaxed);
    // Must be the last step: once pushed, another thread may pop the node and write to it.
    m_FreeLists[node->sizeClass]->Push(&node->link);
}

PortNode* PlayablePortPool::AcquirePortNode(int32_t sizeClass)
{
    if (m_FreeLists[0] == nullptr)
        Initialize(m_GrowthFactor);
    PortNode* node = nullptr;
    if (AtomicLink* link = m_FreeLists[sizeClass]->Pop())
    {
        node = PortNodeOfLink(link);
        m_InUse[sizeClass].fetch_add(1, std::memory_order_relaxed);
    }
    else
    {
        node = CreateNode(sizeClass);
        m_RefillNeeded.exchange(1, std::memory_order_relaxed);
    }
    // A recycled node still holds its last user's ports. Setting the size to 0 drops them and
    // keeps the capacity.
    node->inputs.resize_uninitialized(0);
    node->outputs.resize_uninitialized(0);
    return node;
}

void PlayablePortPool::ReleasePortNode(PortNode* node)
{
    if (node == nullptr)
        return;
    if (m_FreeLists[0] == nullptr)
    {
        // No pool to return to any more (process exit): the node just goes.
        DeletePortNode(node);
        return;
    }
    PushFree(node);
}

// The caller must replace its pointer with the result, because the old node may already belong to
// someone else on return.
PortNode* PlayablePortPool::GrowPortNode(PortNode* node)
{
    if (node->sizeClass + 1 < kSizeClasses)
    {
        PortNode* grown = AcquirePortNode(node->sizeClass + 1);
        // Ports are copied before the release for the same reason. A node of class 1 with 8 full
        // inputs becomes one of class 2 with room for 16.
        CopyPorts(grown->inputs, node->inputs);
        CopyPorts(grown->outputs, node->outputs);
        ReleasePortNode(node);
        return grown;
    }
    // The largest class has no successor, so the node grows in place. It keeps its size class and
    // later returns to that list with the bigger arrays.
    DoubleCapacity(node->inputs);
    DoubleCapacity(node->outputs);
    return node;
}

void PlayablePortPool::Refill()
{
    if (m_RefillNeeded.load(std::memory_order_relaxed) == 0 || m_FreeLists[0] == nullptr)
        return;
    for (int32_t c = 0; c < kSizeClasses; ++c)
    {
        const int32_t created = m_Created[c].load(std::memory_order_relaxed);
        // Classes never used and classes with nodes still waiting are left alone, even though the
        // flag is shared by all.
        if (created <= 0 || !m_FreeLists[c]->IsEmpty())
            continue;
        // Fixed before the loop because CreateNode raises the created count. With 8 created and a
        // factor of 1.0, 8 nodes are added and the count becomes 16; the next dry spell would add
        // 16. The product is truncated, so 1 created at 0.5 adds none.
        const int32_t count = int32_t(float(created) * m_GrowthFactor);
        for (int32_t i = 0; i < count; ++i)
            PushFree(CreateNode(c));
    }
    m_RefillNeeded.store(0, std::memory_order_relaxed);
}

int32_t PlayablePortPool::CountInUse() const
{
    int32_t total = 0;
    for (int32_t c = 0; c < kSizeClasses; ++c)
        total += m_InUse[c].load(std::memory_order_relaxed);
    return total;
}

// Reaches only nodes on the lists; those handed out stay with their holders.
void PlayablePortPool::FreeAll()
{
    for (int32_t c = 0; c < kSizeClasses; ++c)
    {
        if (m_FreeLists[c] == nullptr)
            continue;
        AtomicLink* link = m_FreeLists[c]->PopAll();
        while (link != nullptr)
        {
            // The link lies inside the node, so the next one is read before the node is freed.
            AtomicLink* next = link->Next();
            DeletePortNode(PortNodeOfLink(link));
            link = next;
        }
    }
}

void PlayablePortPool::Shutdown()
{
    FreeAll();
    for (int32_t c = 0; c < kSizeClasses; ++c)
    {
        DestroyAtomicStack(m_FreeLists[c]);
        // The null makes a later ReleasePortNode delete its node directly and a later
        // AcquirePortNode set the pool up again.
        m_FreeLists[c] = nullptr;
    }
}

PlayablePortPool& GetPlayablePortPool()
{
    static PlayablePortPool s_PlayablePortPool;
    return s_PlayablePortPool;
}
