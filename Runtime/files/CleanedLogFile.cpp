#include "Runtime/files/CleanedLogFile.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogOutput.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <cstdio>

#include <sys/stat.h>

namespace
{
// Whether the path is the regular file the log is being written to (the same file
// however the path is written: other folders' names, links, "..").
bool NamesTheLogFile(const EngineString& path)
{
    FILE* log = GetLogFile();
    if (log == nullptr || log == stdout || log == stderr)
        return false;
    struct stat logFile;
    struct stat named;
    if (fstat(fileno(log), &logFile) != 0 || stat(path.c_str(), &named) != 0)
        return false;
    return S_ISREG(logFile.st_mode) && logFile.st_dev == named.st_dev && logFile.st_ino == named.st_ino;
}
} // namespace

bool OpenCleanedLogFile()
{
    EngineString path = GetFirstValueForCommandLineArgument("cleanedLogFile");
    if (path.empty())
    {
        PrintToLog("Unable to open log %s\n", path.c_str());
        return false;
    }
    ConvertBackslashesToSlashes(path);
    if (NamesTheLogFile(path))
    {
        // Two streams writing one file from their own positions garble each other: the
        // whole log is kept, and no cleaned one is written.
        PrintToLog("-cleanedLogFile names the log file of -logfile (%s) - no cleaned log is written\n",
            HasLogFilePath() ? GetLogFilePath() : path.c_str());
        return true;
    }
    CreateDirectoryRecursive(GetParentFolder(path));
    FILE* stream = fopen(path.c_str(), "w");
    if (stream == nullptr)
    {
        PrintToLog("Unable to open log %s\n", path.c_str());
        return false;
    }
    SetCleanedLogFile(stream);
    return true;
}
