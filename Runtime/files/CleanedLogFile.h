#pragma once

// Opens the cleaned log named by the "cleanedLogFile" option (backslashes turned into
// '/', missing folders created) and starts writing to it (SetCleanedLogFile,
// LogOutput.h). An empty value or a failed open prints "Unable to open log %s\n" and
// returns false; start-up then exits 127.
bool OpenCleanedLogFile();
