#pragma once

// Registers the module "Director": the PlayableDirector class (id 320) with its
// "OnDidDeleteMotion" handler, and the module's callbacks.
void RegisterModule_Director();
