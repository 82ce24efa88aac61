#pragma once

// The scripting runtime of the audio tests: the core module, the audio module's
// assembly and the probe scripts, loaded once for the test binary. False (after a
// test failure) when it cannot start.
bool EnsureAudioScriptRuntime();

constexpr const char* kAudioProbeAssembly = "AudioProbe.dll";
