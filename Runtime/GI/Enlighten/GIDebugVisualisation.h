#pragma once

#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Object;
class Texture2D;

// One object the debug view can show: a mapped renderer (a terrain's first slot only)
// and the GUID of its GI system.
struct GIDebugVisualisationEntry
{
    Object* object;
    Hash128 systemId;
};

// The debug view's state: the object shown, the GI quantity shown on it (a GI texture
// type), and the automatic cycling through the scene's mapped renderers. One instance,
// from runtime start-up to clean-up (HasGIDebugVisualisation). Main thread.
struct GIDebugVisualisation
{
    int32_t selectedInstanceId = 0;
    int32_t texType = 3;
    Hash128 systemId;
    Hash128 cachedHash;
    Texture2D* texture = nullptr;
    int32_t filterMode = 0;
    bool cycleMode = false;
    bool paused = false;
    int32_t cycleIndex = 0;
    float cycleInterval = 2.0f;
    double nextCycleTime = 0.0;

    // The mapped renderers of the lightmap settings' scene mapping, in its order.
    static void BuildEntries(dynamic_array<GIDebugVisualisationEntry>& out);
    // n entries on from the current one, wrapping; the entry's object is selected when it
    // has one. An empty list changes nothing.
    void CycleSkipInstances(int32_t n);
    // |n| entries of other systems on, in n's direction, wrapping; entries of the current
    // system are passed over, and coming back to the start ends the walk.
    void CycleSkipSystems(int32_t n);
    // A change of mode drops the selection and the texture; turning on schedules the next
    // automatic step and selects the current entry.
    void SetCycleMode(bool on);
    // The texture of the selection's system and type, rebuilt when its hash moved.
    Texture2D* GetTexture();
    void ResetTexture();
    // The camera's render hook: the automatic step when due, then the selection's texture.
    void Draw();
};
