#pragma once

#include <string>

// quarn-load --first-scene: loads the first build scene of a data folder and runs
// frames; the process's exit status.
int RunFirstScene(const std::string& folder, int frames);
