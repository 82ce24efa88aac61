#pragma once

#include <string>

// quarn-load --caching: reads the data folder's player settings, creates the caching
// manager as a game does (expired caches and abandoned downloads go), waits until every
// cache is ready and prints "cache <name> <bytes used> <expiration time>" per input
// cache and "index <name> <bytes used> <expiration time>" per cache of the cache
// index list; the process's exit status.
int RunCaching(const std::string& folder);
