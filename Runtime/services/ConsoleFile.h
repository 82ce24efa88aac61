#pragma once

// Opens the player's log file (the path the log last opened; the empty text when
// none was set) with the desktop's default application, without waiting. The body
// of the script call QuarnEngine.Debug::OpenConsoleFile; main thread.
void OpenConsoleFile();
