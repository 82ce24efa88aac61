#pragma once

#include <string>
#include <vector>

// The cluster game, built for cluster rendering: one object whose script logs its
// node's role, then "cluster frame N T R" (frame count, time, a random number) and
// "cluster input N A" (a custom input the master sets each frame) every frame for 60
// frames, then quits. Run as a master ("-server 1 127.0.0.1:P") and a slave ("-client
// 0 127.0.0.1:P 127.0.0.1:Q"), both log the same frame and input lines. Writes the player's data folder
// into 'folder'; answers the files written (empty on failure). The engine must be
// started.
std::vector<std::string> WriteClusterGame(const std::string& folder);
