#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// File operations of the downloaded-bundle caches, called from the main thread and
// from the caches' own threads. Only the folder creation is serialised.

// The folder when it exists or could be created (with its missing parents), else
// the empty text.
EngineString EnsureCacheFolder(const EngineString& folder);
// Moves one file or folder. Never replaces: an existing destination logs "Unable to
// move cache file '%s' to '%s': destination exists" and leaves both; a failed move
// logs the same with ": error code - %d".
bool MoveCacheFile(const EngineString& source, const EngineString& destination);
// Deletes an existing destination, creates its parent folder and moves the source
// there; false when the destination cannot be deleted or the move fails.
bool ReplaceCacheFile(const EngineString& source, const EngineString& destination);
// The calendar time in seconds since 1970-01-01 UTC.
int64_t GetSystemTimeSeconds();
// The pause between the checks of a wait for asynchronous operations (0.01 s).
void AsyncWaitSleep();
