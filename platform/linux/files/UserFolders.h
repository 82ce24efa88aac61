#pragma once

#include "Runtime/utilities/EngineString.h"

// The per-user folders of the XDG conventions, each ending in "quarn3d".

// The variable's value joined with "quarn3d" when it is set and not empty; else $HOME
// joined with the folder (and "quarn3d" when appendProductFolder is set). Without $HOME
// (or with an empty one) logs "Can't get home directory!" and returns an empty string.
EngineString GetXdgUserFolder(const char* variableName, const char* folderUnderHome, bool appendProductFolder);
// GetXdgUserFolder ("XDG_CONFIG_HOME", ".config", true), computed once.
EngineString GetUserConfigFolder();
// GetXdgUserFolder ("XDG_CACHE_HOME", ".cache", true), computed once.
EngineString GetUserCacheFolder();
// $XDG_DATA_HOME joined with "quarn3d", else $HOME/.local/share/quarn3d; computed
// once (an empty result is computed again on the next call).
EngineString GetUserDataFolder();
// Forgets the cached folders, so that the next calls read the environment and the
// executable path again (for tests that change them).
void ResetUserFolderCaches();
