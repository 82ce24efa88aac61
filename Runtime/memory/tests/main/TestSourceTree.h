#pragma once

// Where tests find files checked in beside them. CTest hands every test the source
// tree as QUARN_SOURCE_ROOT. A test binary run by hand looks in the folders above
// itself, and then beside the file the caller names.
//
// The caller's file name does not do on its own: a compiler cache with a base folder
// hands the compiler paths relative to the folder it ran in, so __FILE__ is relative
// too, and to a different folder by compiler ("../../Runtime/..." from the build
// folder with GCC, "./Runtime/..." from the source root with clang): each resolves
// only from the one folder it was written for. The build folders lie inside the
// source tree, so the first folder above the binary that holds the file is its root.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// `relative` is a path below the source root, e.g.
// "Runtime/serialization/tests/data/PreloadData.bytes"; `callerFile` is the caller's
// __FILE__, whose folder the last fallback uses with the last component of
// `relative`'s folder kept: "tests/data/x" resolves beside the caller's tests folder
// (a build folder outside the source tree, with absolute paths handed to the compiler).
inline std::string TestSourcePath(const char* relative, const char* callerFile, const char* besideCaller)
{
    if (const char* root = std::getenv("QUARN_SOURCE_ROOT"); root != nullptr && root[0] != '\0')
        return std::string(root) + "/" + relative;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error);
    while (!error && folder.has_relative_path())
    {
        folder = folder.parent_path();
        const std::filesystem::path candidate = folder / relative;
        if (std::filesystem::exists(candidate, error))
            return candidate.string();
    }
    std::string path = callerFile;
    path.resize(path.rfind('/') + 1);
    return path + besideCaller;
}
