#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

// "QuarnEngine.Experimental.Q2D.SpriteShapeUtility::Generate_Injected", registered with
// the terrain module's calls until a sprite-shape module takes it.
void RegisterSpriteShapeBindings();
// Tests replace how the call finds the managed int32 class (null: the runtime's).
void SetSpriteShapeInt32ClassLookupForTests(ManagedClassPtr (*lookup)());
