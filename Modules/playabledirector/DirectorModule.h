#pragma once

// Registers the module "Director": the PlayableDirector class (id 320) with its
// "OnDidDeleteMotion" handler, and the module's callbacks.
void RegisterModule_Director();
// Registers the module "DirectorPlayables": the PlayableDirector's script calls, in the
// binding step of the engine modules.
void RegisterModule_DirectorPlayables();
