#pragma once

// The scripts of the bindings tests: the engine's assemblies, the core library and
// "BindingProbe.dll", loaded by a scripting manager from the test data folder as a
// game's scripts are.

// A new scripting manager that loads them. Needs the test runtime (EnsureTestRuntime)
// and the core types (EnsureTestTypes).
void LoadBindingProbeAssemblies();

// The test runtime and types, and the scripts loaded: by the scripting manager another
// test of this binary made, if any, else by a new one. False when the runtime cannot
// start.
bool EnsureBindingProbeAssemblies();
