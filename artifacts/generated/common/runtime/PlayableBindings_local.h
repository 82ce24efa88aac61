#pragma once

// What the playable binding files share: the handle checks every call makes first. A
// null pointer counts as a default handle; a failed check raises its kind's managed
// exception and the call ends there.

#include "Modules/director/Playable.h"

namespace binding
{
inline PlayableGraph* CheckedGraph(const PlayableGraphHandle* graph)
{
    const PlayableGraphHandle handle = graph != nullptr ? *graph : PlayableGraphHandle{nullptr, 0};
    PlayableGraph::ValidateOrThrow(handle);
    return handle.Resolve();
}

inline Playable* CheckedPlayable(const PlayableHandle* playable)
{
    const PlayableHandle handle = playable != nullptr ? *playable : PlayableHandle{nullptr, 0};
    PlayableHandle::ValidateOrThrow(handle);
    return handle.Resolve();
}

inline PlayableOutput* CheckedOutput(const PlayableOutputHandle* output)
{
    const PlayableOutputHandle handle = output != nullptr ? *output : PlayableOutputHandle{nullptr, 0};
    PlayableOutputHandle::ValidateOrThrow(handle);
    return handle.Resolve();
}
} // namespace binding
