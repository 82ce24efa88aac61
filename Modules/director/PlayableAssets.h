#pragma once

// Playable assets: script objects whose managed class derives from the core's
// PlayableAsset. The native side asks their managed code, through two static methods of
// that class, how long an asset lasts and to build the asset's playables in a graph.
// Missing methods are logged on every call and the operation fails softly. Main thread.

#include "Modules/director/PlayableHandles.h"

#include <cstdint>

class Object;

// False for 0, for an id that resolves to nothing or to an object that is no script
// object of a PlayableAsset class (or one derived from it).
bool IsPlayableAsset(int32_t instanceID);
// False (duration untouched) for no playable asset or a missing method ("Could not find
// GetPlayableAssetDuration method"); otherwise the asset's duration, positive infinity
// when its code raises.
bool GetPlayableAssetDuration(int32_t instanceID, double& duration);
// The root playable the asset builds in the graph for the owner (none for null); the
// null playable handle for an invalid graph, no playable asset, an asset without a
// managed object, a missing method ("Could not find Create Playable method") or a result
// that is no valid handle.
PlayableHandle CreatePlayableFromAsset(int32_t instanceID, const PlayableGraphHandle& graph, Object* owner);
