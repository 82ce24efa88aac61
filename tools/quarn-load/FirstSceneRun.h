#pragma once

#include <string>

// quarn-load --first-scene: loads the first build scene of a data folder and runs
// frames of frameTime seconds each, with the scripting runtime when the folder has one;
// argc and argv are the player options (the command line and the boot options); the
// process's exit status.
int RunFirstScene(const std::string& folder, int frames, double frameTime, int argc, char** argv);
