#include "Modules/director/PlayableHandles.h"

#include "Runtime/Mono/ScriptingExceptions.h"

#include <vector>

const PlayableHandle PlayableHandle::Null = {nullptr, 10};
const PlayableGraphHandle PlayableGraphHandle::Null = {nullptr, 69};

namespace
{
    // The nodes live as long as the process: a handle kept by a script may name a node
    // long after its object went, and must still read a version.
    std::vector<PlayableHandleNode*>& PlayableHandleFreeList(PlayableHandleNodeKind kind)
    {
        // Never destroyed, so the nodes stay reachable to the end.
        static std::vector<PlayableHandleNode*>* s_PlayableHandleFreeLists = new std::vector<PlayableHandleNode*>[3];
        return s_PlayableHandleFreeLists[kind];
    }
}

PlayableHandleNode* AllocatePlayableHandleNode(PlayableHandleNodeKind kind)
{
    std::vector<PlayableHandleNode*>& freeList = PlayableHandleFreeList(kind);
    if (freeList.empty())
        return new PlayableHandleNode();
    PlayableHandleNode* node = freeList.back();
    freeList.pop_back();
    return node;
}

void ReleasePlayableHandleNode(PlayableHandleNodeKind kind, PlayableHandleNode* node)
{
    if (node == nullptr)
        return;
    node->target = nullptr;
    // Never back to 0, the version of a handle that was never issued.
    node->version = node->version == INT32_MAX ? 1 : node->version + 1;
    PlayableHandleFreeList(kind).push_back(node);
}

bool PlayableHandle::ValidateOrThrow(const PlayableHandle& handle, bool allowNull)
{
    if (handle.version == 0)
        scripting::RaiseArgumentException("The playable passed as an argument is invalid. To create a valid playable, please use the appropriate Create method");
    if (handle.node == nullptr)
    {
        if (allowNull)
            return true;
        scripting::RaiseExceptionFromName("System", "ArgumentNullException",
            "The playable passed as an argument is null. Call IsValid() on playables to verify that they are valid before you use them.");
    }
    if (handle.node->version != handle.version)
        scripting::RaiseInvalidOperationException("The playable passed as an argument is invalid. It may have been deleted.");
    return true;
}

bool PlayableOutputHandle::ValidateOrThrow(const PlayableOutputHandle& handle)
{
    if (handle.version == 0)
        scripting::RaiseInvalidOperationException("This PlayableOutput is invalid. To create a valid PlayableOutput, please use the PlayableGraph.CreateOutput method.");
    if (handle.node == nullptr)
        scripting::RaiseNullReferenceException("This PlayableOutput is null. Call IsValid() on PlayableOutputs to verify that they are valid before calling methods on them.");
    if (handle.node->version != handle.version)
        scripting::RaiseInvalidOperationException("This PlayableOutput is invalid. It may have been deleted.");
    return true;
}

bool PlayableGraphHandle::ValidateOrThrow(const PlayableGraphHandle& handle)
{
    if (handle.version == 0)
        scripting::RaiseInvalidOperationException("This PlayableGraph is invalid. To create a valid PlayableGraph, please use the CreateGraph method.");
    if (handle.node == nullptr)
        scripting::RaiseNullReferenceException("This PlayableGraph is null. Call IsValid() on PlayableGraphs to verify that they are valid before calling methods on them.");
    if (handle.node->version != handle.version)
        scripting::RaiseInvalidOperationException("This PlayableGraph is invalid. It may have been deleted.");
    return true;
}
