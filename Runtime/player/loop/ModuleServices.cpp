/*
 * Holds the installed playable manager and substance system: each getter answers null until its
 * setter runs, and a setter replaces the pointer without deleting the old object.
 */
#include "Runtime/player/loop/ModuleServices.h"

namespace
{
PlayableManager* s_PlayableManager = nullptr;
SubstanceSystem* s_SubstanceSystem = nullptr;
}

PlayableManager* GetPlayableManager()
{
    return s_PlayableManager;
}

void SetPlayableManager(PlayableManager* manager)
{
    s_PlayableManager = manager;
}

SubstanceSystem* GetSubstanceSystem()
{
    return s_SubstanceSystem;
}

void SetSubstanceSystem(SubstanceSystem* system)
{
    s_SubstanceSystem = system;
}

void PrepareSceneForRendering()
{
}
