#pragma once

#include <string>
#include <vector>

// The transport game: one object whose script opens a server and a client host on
// 127.0.0.1, connects them, exchanges reliable, unreliable, fragmented and
// state-update messages, disconnects, shuts the transport down and logs "N passed, M
// failed". Writes the player's data folder into 'folder'; answers the files written
// (empty on failure). The engine must be started.
std::vector<std::string> WriteTransportGame(const std::string& folder);
