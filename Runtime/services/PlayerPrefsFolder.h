#pragma once

#include "Runtime/utilities/EngineString.h"

// The per-game folder under the user config folder: the company then the product
// name of the player settings, each made safe as a path component ("unknown" for
// both while the player settings do not exist), created when missing. Remembered
// only once the player settings exist. Empty without a user config folder.
EngineString GetPlayerPrefsFolder();
// Forgets the remembered folder (tests).
void ResetPlayerPrefsFolder();
