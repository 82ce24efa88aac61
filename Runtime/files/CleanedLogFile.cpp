#include "Runtime/files/CleanedLogFile.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogOutput.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <cstdio>

bool OpenCleanedLogFile()
{
    EngineString path = GetFirstValueForCommandLineArgument("cleanedLogFile");
    if (path.empty())
    {
        PrintToLog("Unable to open log %s\n", path.c_str());
        return false;
    }
    ConvertBackslashesToSlashes(path);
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
