#pragma once

#include "Runtime/objects/TransformHierarchyChangeDispatch.h"

#include <cstdint>

class Transform;

// The two transform-replacement systems of a manager of per-object effect entries
// (halos, lens flares), one per system index an entry is added with: after a
// GameObject's transform object is replaced, the dispatch calls the callback with the
// new transforms of those an entry takes interest in. Main thread only.
class TransformReplacementSystems
{
public:
    // Registers both under the name; nothing without a transform dispatch.
    void Register(const char* name, TransformHierarchyChangeDispatch::SystemCallback callback);
    // Frees both; the systems are unregistered afterwards even without a dispatch.
    void Unregister();
    // Nothing for a system index other than 0 or 1, a system not registered, a null
    // transform or one outside a hierarchy.
    void SetInterest(Transform* transform, int32_t systemIndex, bool interested) const;

private:
    int32_t m_Systems[2] = {-1, -1};
};
