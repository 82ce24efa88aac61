#pragma once

#include "Runtime/utilities/EngineString.h"

// The data folder joined with "Mono" and "x86_64" when that folder exists, else the
// data folder joined with "Mono": where native libraries imported by managed code
// are looked for.
EngineString GetMonoFolderPath();
