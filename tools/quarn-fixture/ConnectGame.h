#pragma once

#include <string>
#include <vector>

// The connect game: the connected services in test mode against a collector (an HTTP
// server at 'collector', a URL ending in '/'): the connect settings enabled with the
// test configuration and event URLs "<collector>config" and "<collector>events", crash
// reporting on with the event URL "<collector>crash", analytics on and a cloud
// project id. One object's script sends three custom events and a transaction, throws
// one exception three times, listens for the remote settings and quits a little after
// they arrived. Writes the player's data folder into 'folder'; answers the files
// written (empty on failure). The engine must be started with the classes of
// RegisterConnectGameClasses registered.
std::vector<std::string> WriteConnectGame(const std::string& folder, const std::string& collector);
// The connected services' managers the game stores (those not registered yet).
void RegisterConnectGameClasses();
