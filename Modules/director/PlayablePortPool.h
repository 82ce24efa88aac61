#pragma once

// The port storage of playables: each playable keeps its input and output ports in a
// pooled PortNode of one of five size classes (4, 8, 16, 32 or 64 ports), recycled
// through lock-free free lists, so that creating a playable costs no allocation in the
// steady state. A class that runs dry creates a node on demand and asks for a refill,
// which the begin-frame stage runs once per frame on the main thread (in bulk).
// Acquire, release and grow take no lock and may run on any thread.

#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class Playable;
class AtomicStack;

// The reserved peer of a port: not a playable, a port holding it is taken.
Playable* const ReservedPortPeer = reinterpret_cast<Playable*>(uintptr_t(2));

// One port: for an input the source and the source's output port; for an output the
// destination (the peer port is not used). 24 bytes; copied as raw records.
struct PortEntry
{
    float weight;
    Playable* peer;
    int32_t peerPort;
};

// The link is used only while the node lies on a free list.
struct alignas(16) PortNode
{
    AtomicNode link;
    dynamic_array<PortEntry> inputs;
    dynamic_array<PortEntry> outputs;
    int32_t sizeClass;

    explicit PortNode(int32_t sizeClass);
};

class PlayablePortPool
{
public:
    static constexpr int32_t kSizeClasses = 5;

    // The static state: factor 1.0, no lists.
    constexpr PlayablePortPool() = default;
    // Frees the waiting nodes and the lists.
    ~PlayablePortPool();
    PlayablePortPool(const PlayablePortPool&) = delete;
    PlayablePortPool& operator=(const PlayablePortPool&) = delete;

    // Creates the five free lists when missing, zeroes every counter and the refill
    // flag and stores the factor a refill multiplies the created counts by.
    void Initialize(float growthFactor);
    // A node of the class (0 to 4) whose port arrays are empty with at least the
    // class capacity (4 << class).
    PortNode* AcquirePortNode(int32_t sizeClass);
    // Back to its class; the arrays keep their memory. Null is ignored.
    void ReleasePortNode(PortNode* node);
    // The node to use from now on, holding the same ports with more room: a node of
    // the next class (the old one goes back), or for class 4 the same node with both
    // capacities doubled.
    PortNode* GrowPortNode(PortNode* node);
    // Once per frame, main thread: a class whose free list ran dry gets as many new
    // nodes as it ever created, times the factor. Nothing when no class ran dry.
    void Refill();
    // Nodes handed out, over the five classes.
    int32_t CountInUse() const;
    // Frees every node waiting on the free lists with its arrays.
    void FreeAll();
    // FreeAll, then the lists go (the manager's shutdown); Initialize sets them up again.
    void Shutdown();

    int32_t GetCreatedCount(int32_t sizeClass) const { return m_Created[sizeClass].load(std::memory_order_relaxed); }
    int32_t GetInUseCount(int32_t sizeClass) const { return m_InUse[sizeClass].load(std::memory_order_relaxed); }
    bool IsRefillNeeded() const { return m_RefillNeeded.load(std::memory_order_relaxed) != 0; }

private:
    PortNode* CreateNode(int32_t sizeClass);
    void PushFree(PortNode* node);

    float m_GrowthFactor = 1.0f;
    std::atomic<int32_t> m_RefillNeeded{0};
    std::atomic<int32_t> m_Created[kSizeClasses] = {};
    std::atomic<int32_t> m_InUse[kSizeClasses] = {};
    AtomicStack* m_FreeLists[kSizeClasses] = {};
};

// The one pool of the process (static storage); the playable manager sets it up.
PlayablePortPool& GetPlayablePortPool();
