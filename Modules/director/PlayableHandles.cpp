/*
 * Backs the {node, version} handles with recycled nodes, one lock-free free list per kind.
 * Allocation pops a node or makes one, release moves its version on and pushes it back, and a
 * handle is valid only while its version equals the node's. The lists are made under a lock on
 * first use, and shutdown detaches and empties them. The ValidateOrThrow methods turn a bad handle
 * into a managed exception, testing version 0 first, then a null node, then a stale version.
 */
#include "Modules/director/PlayableHandles.h"

#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/memory/Allocation.h"

#include <atomic>
#include <climits>
#include <mutex>
#include <new>

// A null handle carries a non-zero version, so ValidateOrThrow gets past its version 0 test and
// treats the handle as null, not as one never issued.
const PlayableHandle PlayableHandle::Null = {nullptr, 10};
const PlayableGraphHandle PlayableGraphHandle::Null = {nullptr, 69};

namespace
{
    constexpr int32_t kPreallocatedPlayableHandleNodes = 128;
    // Must cover every value of PlayableHandleNodeKind (0 to 2), because the kind indexes both
    // arrays below without a range check.
    constexpr int kPlayableHandleNodeKinds = 3;

    // The free lists, one per kind; null until set up. A kept script handle may name a
    // node long after its object went and must still read a version, so nodes are
    // never freed while the lists live.
    std::atomic<AtomicStack*> s_PlayableHandleFreeLists[kPlayableHandleNodeKinds];
    std::atomic<int32_t> s_PlayableHandleFreeCounts[kPlayableHandleNodeKinds];

    PlayableHandleNode* NewPlayableHandleNode(int32_t version)
    {
        void* memory = NewWithLabel(sizeof(PlayableHandleNode), kMemDirector, 16, __FILE__, __LINE__);
        PlayableHandleNode* node = new (memory) PlayableHandleNode();
        node->version = version;
        return node;
    }

    PlayableHandleNode* NodeOfLink(AtomicLink* link)
    {
        // The link is the node's first member.
        return reinterpret_cast<PlayableHandleNode*>(link);
    }

    void PushFreeNode(PlayableHandleNodeKind kind, PlayableHandleNode* node)
    {
        // The count goes up before the node can be popped. In the other order an allocation on
        // another thread could subtract first and leave the count at -1 for a moment.
        s_PlayableHandleFreeCounts[kind].fetch_add(1, std::memory_order_relaxed);
        s_PlayableHandleFreeLists[kind].load(std::memory_order_acquire)->Push(&node->link);
    }

    AtomicStack* PlayableHandleFreeList(PlayableHandleNodeKind kind)
    {
        AtomicStack* list = s_PlayableHandleFreeLists[kind].load(std::memory_order_acquire);
        if (list == nullptr)
        {
            // Several threads may get here at once. The set-up locks and tests again, so the later
            // ones return early and read the list the first one published.
            InitializePlayableHandleNodes();
            list = s_PlayableHandleFreeLists[kind].load(std::memory_order_acquire);
        }
        return list;
    }
}

void InitializePlayableHandleNodes()
{
    static std::mutex s_SetUpLock;
    std::lock_guard<std::mutex> lock(s_SetUpLock);
    if (s_PlayableHandleFreeLists[kPlayableHandleNodePlayable].load(std::memory_order_acquire) != nullptr)
        return;
    for (int kind = 0; kind < kPlayableHandleNodeKinds; ++kind)
    {
        s_PlayableHandleFreeCounts[kind].store(0, std::memory_order_relaxed);
        // The playable list goes last: its presence tells others the set-up is done.
        if (kind != kPlayableHandleNodePlayable)
            s_PlayableHandleFreeLists[kind].store(CreateAtomicStack(), std::memory_order_release);
    }
    AtomicStack* playables = CreateAtomicStack();
    for (int32_t i = 0; i < kPreallocatedPlayableHandleNodes; ++i)
        playables->Push(&NewPlayableHandleNode(11)->link);
    // Stored before the list is published: afterwards another thread may already pop and subtract,
    // and a late store would overwrite its change.
    s_PlayableHandleFreeCounts[kPlayableHandleNodePlayable].store(kPreallocatedPlayableHandleNodes, std::memory_order_relaxed);
    s_PlayableHandleFreeLists[kPlayableHandleNodePlayable].store(playables, std::memory_order_release);
}

void ShutdownPlayableHandleNodes()
{
    for (int kind = 0; kind < kPlayableHandleNodeKinds; ++kind)
    {
        // The exchange detaches the list before it is emptied, so a second shutdown finds null and
        // skips the kind.
        AtomicStack* list = s_PlayableHandleFreeLists[kind].exchange(nullptr, std::memory_order_acq_rel);
        if (list == nullptr)
            continue;
        AtomicLink* link = list->PopAll();
        while (link != nullptr)
        {
            // Read before the node is freed, because the link lies inside the node.
            AtomicLink* next = link->Next();
            PlayableHandleNode* node = NodeOfLink(link);
            node->~PlayableHandleNode();
            FreeWithLabel(node, kMemDirector);
            link = next;
        }
        DestroyAtomicStack(list);
        s_PlayableHandleFreeCounts[kind].store(0, std::memory_order_relaxed);
    }
}

int32_t CountFreePlayableHandleNodes(PlayableHandleNodeKind kind)
{
    return s_PlayableHandleFreeCounts[kind].load(std::memory_order_relaxed);
}

PlayableHandleNode* AllocatePlayableHandleNode(PlayableHandleNodeKind kind)
{
    // An empty list, or one another thread emptied in between, gives a new node.
    if (AtomicLink* link = PlayableHandleFreeList(kind)->Pop())
    {
        s_PlayableHandleFreeCounts[kind].fetch_sub(1, std::memory_order_relaxed);
        PlayableHandleNode* node = NodeOfLink(link);
        node->target = nullptr;
        return node;
    }
    return NewPlayableHandleNode(10);
}

void ReleasePlayableHandleNode(PlayableHandleNodeKind kind, PlayableHandleNode* node)
{
    if (node == nullptr)
        return;
    // The node is changed before the push, after which another thread may own it. A node at
    // version 11 moves to 12 here, so a kept handle {node, 11} no longer matches.
    node->AdvanceVersion();
    node->target = nullptr;
    // Called for its side effect: after a shutdown the list is null and PushFreeNode uses it
    // untested, so a node released late needs the set-up to run again first.
    PlayableHandleFreeList(kind);
    PushFreeNode(kind, node);
}

bool PlayableHandle::ValidateOrThrow(const PlayableHandle& handle, bool allowNull)
{
    // Tested before the node, so a zero-filled handle counts as never issued even with allowNull
    // set. The raises must not return, since the last test reads through the node.
    if (handle.version == 0)
        scripting::RaiseArgumentException("The playable passed as an argument is invalid. To create a valid playable, please use the appropriate Create method");
    if (handle.node == nullptr)
    {
        if (allowNull)
            return true;
        // The text is the exception's parameter name, as scripts read it.
        scripting::RaiseArgumentNullException(
            "The playable passed as an argument is null. Call IsValid() on playables to verify that they are valid before you use them.");
    }
    if (handle.node->GetVersion() != handle.version)
        scripting::RaiseInvalidOperationException("The playable passed as an argument is invalid. It may have been deleted.");
    return true;
}

bool PlayableOutputHandle::ValidateOrThrow(const PlayableOutputHandle& handle)
{
    if (handle.version == 0)
        scripting::RaiseInvalidOperationException("This PlayableOutput is invalid. To create a valid PlayableOutput, please use the PlayableGraph.CreateOutput method.");
    if (handle.node == nullptr)
        scripting::RaiseNullReferenceException("This PlayableOutput is null. Call IsValid() on PlayableOutputs to verify that they are valid before calling methods on them.");
    if (handle.node->GetVersion() != handle.version)
        scripting::RaiseInvalidOperationException("This PlayableOutput is invalid. It may have been deleted.");
    return true;
}

bool PlayableGraphHandle::ValidateOrThrow(const PlayableGraphHandle& handle)
{
    if (handle.version == 0)
        scripting::RaiseInvalidOperationException("This PlayableGraph is invalid. To create a valid PlayableGraph, please use the CreateGraph method.");
    if (handle.node == nullptr)
        scripting::RaiseNullReferenceException("This PlayableGraph is null. Call IsValid() on PlayableGraphs to verify that they are valid before calling methods on them.");
    if (handle.node->GetVersion() != handle.version)
        scripting::RaiseInvalidOperationException("This PlayableGraph is invalid. It may have been deleted.");
    return true;
}
