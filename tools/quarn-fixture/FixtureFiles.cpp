/*
 * These helpers create folders, copy files, adapt the runtime configuration and name the default
 * renderers.
 */
#include "tools/quarn-fixture/FixtureFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

bool MakeFolders(const std::string& path)
{
    // Starting at index 1 skips the leading slash, which would give an empty first name: "/a/b"
    // makes "/a", then "/a/b". The pass that finds no further slash takes the whole path and ends
    // the loop.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1))
    {
        const std::string partial = slash == std::string::npos ? path : path.substr(0, slash);
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return bool(in) && bool(out);
}

bool WriteRuntimeConfig(const std::string& to)
{
    std::ifstream in("/etc/mono/config", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in)
        return false;
    std::string config = text.str();
    const std::string libraryFolder = "$mono_libdir/";
    // The search resumes at the same index because erasing moves the following text there.
    for (size_t at = config.find(libraryFolder); at != std::string::npos; at = config.find(libraryFolder, at))
        config.erase(at, libraryFolder.size());
    std::ofstream out(to, std::ios::binary);
    out << config;
    return bool(out);
}

std::vector<int> DefaultGameRenderers()
{
    return {17, 21, 4};
}
