#pragma once

// Opens the cleaned log named by the "cleanedLogFile" option (backslashes turned into
// '/', missing folders created) and starts writing to it (SetCleanedLogFile,
// LogOutput.h). An empty value or a failed open prints "Unable to open log %s\n" and
// returns false; start-up then exits 127. A value naming the file the log is written to
// (-logfile) opens nothing: the log says so and the result is true.
bool OpenCleanedLogFile();
