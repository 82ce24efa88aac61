#pragma once

#include <cstdio>

// The start-up's switch of the log to a file (the "logfile" option's path, or the
// default "Player.log"). When the file cannot be opened for writing the log stays on
// standard output, and the errors stream (standard error in the player) is told in
// one line naming the path and the system's reason. False in that case. Once the file
// is open, the stream said (standard output for the default log, where the log went
// until then) gets "Logging to <path>" when one is given.
bool SendLogToFile(const char* path, FILE* errors, FILE* said = nullptr);
