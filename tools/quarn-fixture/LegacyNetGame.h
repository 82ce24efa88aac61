#pragma once

#include <string>
#include <vector>

// The legacy networking game: one object whose script starts a server when the player
// runs with "-legacy-server" and otherwise connects to 127.0.0.1 (port 25100 or the
// one after "-legacy-port"), with a network view observing its Transform; the stored
// network manager's table holds the prefab "Ball" (a GameObject with a network view)
// that the server instantiates. The script checks what the other side sees and logs
// "N passed, M failed". Writes the player's data folder into 'folder'; answers the
// files written (empty on failure). The engine must be started.
std::vector<std::string> WriteLegacyNetGame(const std::string& folder);
