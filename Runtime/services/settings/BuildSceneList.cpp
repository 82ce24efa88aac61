/*
 * Holds a non-owning pointer to the installed scene callbacks, null until set.
 */
#include "Runtime/services/settings/BuildSceneList.h"

namespace
{
const BuildSceneList* s_BuildScenes = nullptr;
}

void SetBuildSceneList(const BuildSceneList* list)
{
    s_BuildScenes = list;
}

const BuildSceneList* GetBuildSceneList()
{
    return s_BuildScenes;
}
