/*
 * Builds the folder path one component at a time, creating directories on the way, and keeps the
 * result so that later calls skip both the building and the directory checks.
 */
#include "Runtime/services/PlayerPrefsFolder.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FileNameUtility.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "platform/linux/files/UserFolders.h"

namespace
{
// Set only from a folder built while the player settings exist; main thread only.
EngineString& RememberedPrefsFolder()
{
    // Never deleted, so the text stays usable while static objects are being destroyed.
    static EngineString* folder = new EngineString(kMemStaticString);
    return *folder;
}

// Extends path in place, so the order of calls sets the nesting: "/cfg" with "Studio" and then
// "Game" becomes "/cfg/Studio/Game".
void AppendFolder(EngineString& path, const EngineString& name)
{
    path = AppendPathName(path, MakeValidFileName(name));
    if (!IsDirectoryCreated(path))
    {
        PrintToLog("PlayerPrefs - Creating folder: %s\n", path.c_str());
        CreateDirectoryRecursive(path);
    }
}
} // namespace

EngineString GetPlayerPrefsFolder()
{
    EngineString& remembered = RememberedPrefsFolder();
    if (!remembered.empty())
        return remembered;
    EngineString path = GetUserConfigFolder();
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const EngineString company = settings != nullptr ? settings->companyName : EngineString("unknown");
    const EngineString product = settings != nullptr ? settings->productName : EngineString("unknown");
    if (!path.empty())
    {
        AppendFolder(path, company);
        AppendFolder(path, product);
    }
    // Remembering an early "unknown" path would pin it for the whole run. An empty path stored
    // here counts as not remembered, so the next call tries again.
    if (settings != nullptr)
        remembered = path;
    return path;
}

void ResetPlayerPrefsFolder()
{
    RememberedPrefsFolder().clear();
}
