#pragma once

#include <cstdint>

class Object;

// The scripts' ways of ending objects. Main thread only.
// Destroy (id, delay): with a delay of 0 or less the object's behaviours (a
// GameObject's, and those of its direct children) are disabled at once; the object is
// destroyed by a delayed call. Only while the world plays.
void DestroyObjectFromScript(int32_t instanceID, float delaySeconds);
// DestroyImmediate: destroyed now unless destruction is refused; the second argument
// changes nothing.
void DestroyObjectImmediateFromScript(Object* object, bool allowDestroyingAssets);
// UnloadAsset: an asset (not a GameObject, component or asset bundle) leaves memory
// and stays loadable; a scriptable object is told first.
void UnloadAssetFromScript(Object* object);
