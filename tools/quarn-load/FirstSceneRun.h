#pragma once

#include "Runtime/utilities/EngineString.h"

#include <string>

// quarn-load --first-scene: loads the first build scene of a data folder and runs
// frames of frameTime seconds each, with the scripting runtime when the folder has one;
// argc and argv are the player options (the command line and the boot options); the
// process's exit status.
int RunFirstScene(const std::string& folder, int frames, double frameTime, int argc, char** argv);
// The start of a run over the files of a game's data folder, as the first-scene run
// makes it: the scripting runtime when the folder has "Managed" (bound as the player
// binds it, argc and argv the player options), the current folder and the data
// archive, then the project-wide managers and their assets (the scripts among them).
// False, after logging, when the runtime or the managers fail. Needs the engine of
// StartFirstSceneEngine.
bool StartDataFolder(const EngineString& dataFolder, int argc, char** argv);
