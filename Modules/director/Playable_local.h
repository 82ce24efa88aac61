#pragma once

#include "Modules/director/Playable.h"
#include "Modules/director/PlayableHandles.h"

// What the playables' source files share (used only inside the director's folder).
namespace PlayableLocal
{
// The handle of a playable, output or graph: the node is allocated on first use and
// points at target; the handle carries the node's current version.
template<class Handle>
Handle PlayableHandleOf(PlayableHandleNode*& node, PlayableHandleNodeKind kind, void* target)
{
    if (node == nullptr)
        node = AllocatePlayableHandleNode(kind);
    node->target = target;
    return {node, node->GetVersion()};
}
} // namespace PlayableLocal
