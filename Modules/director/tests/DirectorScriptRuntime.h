#pragma once

// The scripting runtime of the playables tests: the core module and the probe
// behaviours, loaded once for the test binary. False (after a test failure) when it
// cannot start.
bool EnsureDirectorScriptRuntime();

constexpr const char* kDirectorProbeAssembly = "DirectorProbe.dll";
