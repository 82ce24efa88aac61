#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// What the scene manager needs of the build settings: the scenes of the build. The
// build settings install it; until then the build lists no scene.
struct BuildSceneList
{
    int32_t (*getSceneCount)();
    // The scene path at an index (as the build lists it).
    EngineString (*getScenePath)(int32_t index);
    // -1 when the name is not listed.
    int32_t (*getSceneIndexByName)(const EngineString& name);
};
void SetBuildSceneList(const BuildSceneList* list);
const BuildSceneList* GetBuildSceneList();
