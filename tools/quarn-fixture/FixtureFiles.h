#pragma once

#include <string>

// File helpers of the game-folder writers.

// Makes every folder of an absolute path that does not exist yet.
bool MakeFolders(const std::string& path);
// Copies a file byte for byte; false when either side failed.
bool CopyFile(const std::string& from, const std::string& to);
