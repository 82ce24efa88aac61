#pragma once

#include <string>
#include <vector>

// The scripting runtime of the terrain tests: the core module, the wind module's
// assembly and the probe scripts, with the core calls and the module's own registered,
// loaded once for the test binary. False (after a test failure) when it cannot start.
bool EnsureTerrainScriptRuntime();

// The names the module's call registration passed to the runtime, in order.
const std::vector<std::string>& TerrainCallNames();

// A static method of QuarnTests.TerrainProbe (or of another probe class) that takes
// nothing and answers a line; "exception" when it raised.
std::string TerrainProbe(const char* method, const char* probeClass = "TerrainProbe");
