#pragma once

// Least forms of the project-wide manager loading, until scene loading lands with its
// own under the same names: each manager of "globalgamemanagers" sits at local id
// slot + 1 and is loaded into its slot of the game-manager table.

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// The first batch: player settings, input, build settings, graphics settings,
// quality settings, the run-on-load list. An empty error when all were loaded; else
// "Failed to load <class> (internal index #<slot>)." and the usual advice.
void LoadSettingsManagers(EngineString& error, const EngineString& path);
// The other project-wide managers the file holds, and the "PreloadData" at local id
// 1 of the assets file, which must exist.
void LoadGameManagersAndAssets(EngineString& error, const EngineString& path, const EngineString& assetsPath, int32_t sceneIndex);
