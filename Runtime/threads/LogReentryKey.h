#pragma once

#include <cstdint>

// The thread-local key of the log writer's per-thread re-entry depth, made when the
// process starts. RecreateLogReentryKey (a clean-up callback of every runtime
// clean-up, with the key as its user data) deletes the key and makes a new one, so
// every thread's depth reads 0 again; DeleteLogReentryKey (at process exit) removes
// that registration and deletes the key, after which reports are written unguarded.
void RecreateLogReentryKey(void* key);
void DeleteLogReentryKey(void* key);
void* GetLogReentryKey();
// The calling thread's depth, and setting it (tests).
intptr_t GetLogReentryDepth();
void SetLogReentryDepth(intptr_t depth);
