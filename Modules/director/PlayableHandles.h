#pragma once

// Value handles of playables, outputs and graphs, as scripts and native callers keep
// them: {node, version}. A node names one live object; the object's destruction moves
// the node's version on, so every handle issued before turns invalid at once, and the
// node goes back to its kind's free list for a later object. Main thread only.

#include <cstdint>

class Playable;
class PlayableGraph;
class PlayableOutput;

struct PlayableHandleNode
{
    int32_t version = 10;
    void* target = nullptr;
};

// The three handle kinds share this layout with their managed value types: the node
// pointer, then the 32-bit version.
struct PlayableHandle
{
    PlayableHandleNode* node;
    int32_t version;

    bool IsValid() const { return node != nullptr && node->version == version; }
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

    bool IsValid() const { return node != nullptr && node->version == version; }
    PlayableOutput* Resolve() const { return IsValid() ? static_cast<PlayableOutput*>(node->target) : nullptr; }
    // The three tests of PlayableHandle, with the output's messages; null is never allowed.
    static bool ValidateOrThrow(const PlayableOutputHandle& handle);
};

// The native form of the managed value type PlayableGraph.
struct PlayableGraphHandle
{
    PlayableHandleNode* node;
    int32_t version;

    bool IsValid() const { return node != nullptr && node->version == version; }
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

// A node of the kind with no target: from the kind's free list, else a new one at
// version 10. A node serves one kind only.
PlayableHandleNode* AllocatePlayableHandleNode(PlayableHandleNodeKind kind);
// Retires a node: its version moves on (invalidating its handles), its target goes,
// and it waits on its kind's free list.
void ReleasePlayableHandleNode(PlayableHandleNodeKind kind, PlayableHandleNode* node);
