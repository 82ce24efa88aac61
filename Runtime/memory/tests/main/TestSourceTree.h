#pragma once

// Where tests find files checked in beside them. CTest hands every test the source
// tree as QUARN_SOURCE_ROOT; a test binary run by hand falls back to the folder of
// the file the caller names (absolute when the compiler was handed absolute paths,
// which a compiler cache with a base folder does not do).

#include <cstdlib>
#include <string>

// `relative` is a path below the source root, e.g.
// "Runtime/serialization/tests/data/PreloadData.bytes"; `callerFile` is the caller's
// __FILE__, whose folder the fallback uses with the last component of `relative`'s
// folder kept: "tests/data/x" resolves beside the caller's tests folder.
inline std::string TestSourcePath(const char* relative, const char* callerFile, const char* besideCaller)
{
    if (const char* root = std::getenv("QUARN_SOURCE_ROOT"); root != nullptr && root[0] != '\0')
        return std::string(root) + "/" + relative;
    std::string path = callerFile;
    path.resize(path.rfind('/') + 1);
    return path + besideCaller;
}
