#pragma once

// The internal calls the game's scripts make into the engine's script services
// (coroutines, calls later by name, messages, components, scriptable objects,
// destruction, finding by type), bound as small functions that resolve the managed
// `this` to its native object, and the services game's own reports. Registered once
// the scripting runtime is up.
void RegisterScriptServiceBindings();
