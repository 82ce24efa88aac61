#pragma once

#include <cstdint>

class EngineString;

// Logs a message only the first time a given (text, mode flags, object instance
// id) is seen, for warnings that would otherwise repeat every frame. Repeats are
// swallowed until the registry is emptied, which happens after every scene load.
// Before the runtime start-up creates the registry, and after its clean-up, every
// call logs. Any thread may call it; the registry is guarded by its own lock,
// which is released before the message is logged.
void LogMessageOnce(const EngineString& message, int32_t mode, int32_t instanceID);

// Forgets every message seen so that each may be logged once again. The scene
// loading code calls it once a loaded scene has been integrated (the step that
// runs the sceneLoadIntegrated callbacks).
void ClearLogMessageOnceRegistry();

// The registry's start-up and clean-up, registered at order 0 with the runtime
// start-up table; the user data is the registry's holder, and null means the same.
void InitializeLogMessageOnceRegistry(void* holder);
void CleanupLogMessageOnceRegistry(void* holder);
