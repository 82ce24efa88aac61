#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

// Script instance methods by class and name, looked up once (in the class and its
// bases) and remembered, misses included, until the script assemblies reload. Main
// thread only; not locked.
ManagedMethodPtr FindMethodCached(ManagedClassPtr klass, const char* name);
// Empties the cache (run after every load of the script assemblies).
void ClearMethodCache();
// The entries held, for tests.
uint32_t GetMethodCacheEntryCount();
// The 32-bit hash the cache keys names by.
uint32_t HashMethodName(const char* name);
