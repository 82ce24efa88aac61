#pragma once

#include <cstdint>

// Which media format a file path or URL names, and so whether this player decodes it
// (only WebM). Pure functions.
int32_t GetVideoMediaFormat(const char* path);
bool CanPlayVideoMedia(const char* path);
// False for the build's ".resource" files; else whether the format is determined.
bool IsKnownVideoMediaPath(const char* path);
