#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Object;

// Filling the project-wide slots of the game-manager table from "globalgamemanagers"
// (the manager of slot s at local id s + 1) and its assets file (a PreloadData at
// local id 1). Main thread, during start-up.

// The six settings managers (slots 0, 1, 10, 6, 11, 18); empty on success, else the
// text naming the first slot that failed.
EngineString LoadSettingsManagers(const EngineString& managersPath);
// Every selected manager, then the managers' assets; empty on success.
EngineString LoadGameManagersAndAssets(const EngineString& managersPath, const EngineString& assetsPath, uint32_t slotMask);
void CreateMissingGlobalManagers();
void RegisterGlobalGameManager(Object* manager);
void CollectLevelManagerIDs(dynamic_array<int32_t>& out, bool onlyThoseThatAsk);
void ValidateGlobalManagers();
