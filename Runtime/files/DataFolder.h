#pragma once

#include "Runtime/utilities/EngineString.h"

// The game's data folder beside the executable, found once and kept for the life of
// the process. Candidates, in order, each taken when IsDataFolder accepts it: the
// executable path without its extension followed by "_Data", the executable's folder
// joined with "DataSource", then with "Data". Empty when none is accepted (and that
// answer is kept too).
EngineString GetDataFolder();

// True when the folder holds "globalgamemanagers", else when it holds the data
// archive "data.quarn3d".
bool IsDataFolder(const EngineString& folder);

// Frees the cached answer, so that the next GetDataFolder searches again. Runs as a
// run-time clean-up callback; tests call it too.
void ReleaseDataFolderCache();
// True while an answer is cached.
bool IsDataFolderCached();

// The data folder joined with "Mono" and "x86_64" when that folder exists, else the
// data folder joined with "Mono": where native libraries imported by managed code
// are looked for.
EngineString GetMonoLibraryFolder();
