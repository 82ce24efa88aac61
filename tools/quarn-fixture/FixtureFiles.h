#pragma once

#include <cstdint>
#include <string>
#include <vector>

// File helpers of the game-folder writers.

// Makes every folder of an absolute path that does not exist yet.
bool MakeFolders(const std::string& path);
// Copies a file byte for byte; false when either side failed.
bool CopyFile(const std::string& from, const std::string& to);
// Writes the system's scripting runtime configuration for a game folder: its native
// helper libraries ("$mono_libdir/libmono-native.so" and the like, which the runtime
// would look for in a "lib" folder beside the game's "Managed") are named bare, so that
// the dynamic loader finds them among the system's libraries, where the runtime itself
// comes from. Without them, number formatting in scripts fails.
bool WriteRuntimeConfig(const std::string& to);

// The graphics APIs a game's build settings list unless its set is told otherwise:
// OpenGL core (17), Vulkan (21), then the null device (4). The player takes the first
// one the machine supports, so a game drawn on a display gets a device that draws into
// its window; "--renderers 4" writes a headless game.
std::vector<int> DefaultGameRenderers();
