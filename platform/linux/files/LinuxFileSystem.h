#pragma once

#include "platform/linux/files/PosixFileSystem.h"

// The local layer of this platform: POSIX input/output with a case-insensitive
// repair of paths on binding (a path written Data/Level0 finds data/level0 on the
// case-sensitive disk), no recursive-delete shortcut, and the XDG per-user folders.
class LinuxFileSystem : public PosixFileSystem
{
public:
    // Binds like every local layer, then replaces the path with its case-repaired
    // form (cut at 1039 characters).
    void Attach(FileEntry& entry) override;
    // Deletes nothing: false.
    bool DeleteRecursively(FileEntry& entry) override;
    // The player's data folder.
    EngineString GetDataFolder() override;
    // $XDG_CACHE_HOME, else $HOME/.cache, joined with "quarn3d".
    EngineString GetUserCacheFolder() override;
    // $XDG_DATA_HOME, else $HOME/.local/share, joined with "quarn3d"; computed once.
    EngineString GetUserDataFolder() override;
    // $XDG_CONFIG_HOME, else $HOME/.config, joined with "quarn3d".
    EngineString GetUserConfigFolder() override;
};

// The existing letter case of a path on a case-sensitive disk: the path unchanged
// when it exists; otherwise each component that does not exist as written is looked
// up in its folder ignoring ASCII case. From the first component that matches
// nothing on, the rest keeps its letter case as given.
EngineString RepairPathCase(const char* path);
// The case-repaired form of the absolute form of the path.
EngineString RepairAbsolutePathCase(const char* path);
