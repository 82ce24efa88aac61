#pragma once

#include <string>

// The scripting runtime of the test process, started once on first use from the test
// data folder (the shim runtime, the core library, the test assemblies) and shared by
// every test of the binary. False (after a test failure message) when it cannot start.
bool EnsureTestRuntime();

// The test data folder and its parts.
std::string TestDataFolder();
std::string TestShimPath();
