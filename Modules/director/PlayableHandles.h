#pragma once

// Value handles of playables, outputs and graphs, as scripts and native callers keep
// them: {node, version}. A node names one live object; the object's destruction moves
// the node's version on, so every handle issued before turns invalid at once, and the
// node goes back to its kind's free list for a later object. The free lists are
// lock-free, so nodes may be taken and retired on any thread; a node's version and
// target are plain fields read without synchronisation.

#include "Runtime/memory/locks/AtomicNode.h"

#include <climits>
#include <cstdint>

class Playable;
class PlayableGraph;
class PlayableOutput;

// The link is used only while the node lies on a free list. The version is read and
// written with relaxed atomics: a kept handle may test a node another thread is
// retiring or reusing (it then reads either version, both of which it does not match).
struct alignas(16) PlayableHandleNode
{
    AtomicNode link;
    int32_t version = 10;
    void* target = nullptr;

    int32_t GetVersion() const { return __atomic_load_n(&version, __ATOMIC_RELAXED); }
    void SetVersion(int32_t value) { __atomic_store_n(&version, value, __ATOMIC_RELAXED); }
    // One version on, never back to 0 (the version of a handle never issued).
    void AdvanceVersion() { SetVersion(GetVersion() == INT32_MAX ? 1 : GetVersion() + 1); }
};

// The three handle kinds share this layout with their managed value types: the node
// pointer, then the 32-bit version.
struct PlayableHandle
{
    PlayableHandleNode* node;
    int32_t version;

    bool IsValid() const { return node != nullptr && node->GetVersion() == version; }
    // The playable, or null for an invalid handle.
    Playable* Resolve() const { return IsValid() ? static_cast<Playable*>(node->target) : nullptr; }
    // Raises System.ArgumentException for a handle never issued (version 0),
    // System.ArgumentNullException for a null one unless allowNull (then true), and
    // System.InvalidOperationException for a stale one.
    static bool ValidateOrThrow(const PlayableHandle& handle, bool allowNull = false);
    // Node null, version 10.
    static const PlayableHandle Null;
};

struct PlayableOutputHandle
{
    PlayableHandleNode* node;
    int32_t version;

    bool IsValid() const { return node != nullptr && node->GetVersion() == version; }
    PlayableOutput* Resolve() const { return IsValid() ? static_cast<PlayableOutput*>(node->target) : nullptr; }
    // The three tests of PlayableHandle, with the output's messages; null is never allowed.
    static bool ValidateOrThrow(const PlayableOutputHandle& handle);
};

// The native form of the managed value type PlayableGraph.
struct PlayableGraphHandle
{
    PlayableHandleNode* node;
    int32_t version;

    bool IsValid() const { return node != nullptr && node->GetVersion() == version; }
    PlayableGraph* Resolve() const { return IsValid() ? static_cast<PlayableGraph*>(node->target) : nullptr; }
    // The three tests with the graph's messages: invalid operation for version 0 and
    // for a stale handle, null reference for a null one.
    static bool ValidateOrThrow(const PlayableGraphHandle& handle);
    // Node null, version 69.
    static const PlayableGraphHandle Null;
};

enum PlayableHandleNodeKind
{
    kPlayableHandleNodePlayable = 0,
    kPlayableHandleNodeGraph = 1,
    kPlayableHandleNodeOutput = 2,
};

// A node of the kind with no target: from the kind's free list (with the version its
// last release left), else a new one at version 10 (label "Director"). A node serves
// one kind only. The first call sets the free lists up when
// InitializePlayableHandleNodes has not run yet.
PlayableHandleNode* AllocatePlayableHandleNode(PlayableHandleNodeKind kind);
// Retires a node: its version moves on (invalidating its handles), its target goes,
// and it waits on its kind's free list. Null is ignored.
void ReleasePlayableHandleNode(PlayableHandleNodeKind kind, PlayableHandleNode* node);
// Sets up the three free lists and puts 128 playable nodes at version 11 on the
// playable list (graph and output nodes are not made ahead). Nothing when set up.
void InitializePlayableHandleNodes();
// Frees every node waiting on the free lists and drops the lists; nodes held by live
// objects are not reclaimed (they return to the lists of the next set-up). Handles
// naming a freed node must not be used afterwards: only for the manager's shutdown.
void ShutdownPlayableHandleNodes();
// Nodes waiting on the kind's free list (a count for tests and statistics; other
// threads may change it meanwhile).
int32_t CountFreePlayableHandleNodes(PlayableHandleNodeKind kind);
