#pragma once

#include "Runtime/utilities/EngineString.h"

// The one rule for the files streamed bytes are read from (a texture's stream data, a
// clip's resource): the stored path comes from a downloadable file, so a reader opens
// it only when it has no ".." part and lies in the game's data folder (the current
// directory when the file system names none) or in a mounted archive. A refused path
// is to be treated as a missing file. Any thread; reads the file system's mount list.
bool IsAllowedStreamPath(const EngineString& path);
