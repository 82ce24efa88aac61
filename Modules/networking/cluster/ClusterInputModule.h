#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

namespace networking
{
// The module's steps, as registration installs them (tests drive them directly): the
// device registry and the frame's cluster input stage exist from the end of graphics
// start-up to engine clean-up.
void StartClusterInputModule();
void CleanupClusterInputModule();

// What the managed ClusterInput calls do once their strings are converted. Each
// answers its neutral value (0, false, (0, 0, 0), (0, 0, 0, 1); setters do nothing)
// while the manager or the cluster-rendering module is missing or no entry has the
// name; the setters change only "custom" entries.
float ClusterInputGetAxis(const EngineString& name);
bool ClusterInputGetButton(const EngineString& name);
Vector3f ClusterInputGetTrackerPosition(const EngineString& name);
Quaternionf ClusterInputGetTrackerRotation(const EngineString& name);
void ClusterInputSetAxis(const EngineString& name, float value);
void ClusterInputSetButton(const EngineString& name, bool value);
void ClusterInputSetTrackerPosition(const EngineString& name, const Vector3f& position);
void ClusterInputSetTrackerRotation(const EngineString& name, const Quaternionf& rotation);
bool ClusterInputAddInput(const EngineString& name, const EngineString& deviceName, const EngineString& serverUrl,
                          int32_t index, int32_t type);
bool ClusterInputEditInput(const EngineString& name, const EngineString& deviceName, const EngineString& serverUrl,
                           int32_t index, int32_t type);
bool ClusterInputCheckConnectionToServer(const EngineString& name);
} // namespace networking

// Registers the ClusterInputManager class (module "ClusterInput") and adds the
// module's start-up, script calls and clean-up to the engine module lists.
void RegisterClusterInputModule();
