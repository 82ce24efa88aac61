/*
 * Forwards every preference call to one store in memory; the disk is touched only when Sync runs.
 * The accessors use s_Store without a check, so they may be called only between CreateStore and
 * DestroyStore. The same start-up and clean-up steps also lend the store's file format to the
 * global flags, which live in separate stores of their own.
 */
#include "Runtime/services/PlayerPrefs.h"

#include "Runtime/services/PreferenceStore.h"
#include "Runtime/files/ApplicationInfo.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/services/PlayerPrefsFolder.h"

namespace
{
PreferenceStore* s_Store = nullptr;
// Whether the store already holds what "prefs" held: after the first read or write.
bool s_FileTakenIn = false;

// The "global.prefs" flags of the application information are kept in the format
// of the "prefs" file; the file area below is handed these functions over a store.
PreferenceStore& AsStore(void* table)
{
    return *static_cast<PreferenceStore*>(table);
}

const PreferencesFileFunctions kGlobalPreferencesFile = {
    [] { return static_cast<void*>(QUARN_NEW(PreferenceStore, kMemDefault)()); },
    [](void* table) {
        PreferenceStore* store = static_cast<PreferenceStore*>(table);
        QuarnDelete(store, kMemDefault);
    },
    [](void* table, const char* path) { return AsStore(table).ReadFile(EngineString(path)); },
    [](void* table, const char* key, EngineString& value) {
        const EngineString name(key);
        // Asked first because GetString gives its default for a missing key, which would look like
        // a stored empty text. A missing key leaves value untouched.
        if (!AsStore(table).HasKey(name))
            return false;
        value = AsStore(table).GetString(name, EngineString());
        return true;
    },
    [](void* table, const char* key, const char* value) { AsStore(table).SetString(EngineString(key), EngineString(value)); },
    [](void* table, const char* path) { AsStore(table).WriteFile(EngineString(path)); },
};

void CreateStore(void*)
{
    s_Store = QUARN_NEW(PreferenceStore, kMemDefault)();
    // A new store is empty, so its first write must merge the file again; a flag left true would
    // let that write drop the stored values.
    s_FileTakenIn = false;
    SetPreferencesFileFunctions(&kGlobalPreferencesFile);
}

void DestroyStore(void*)
{
    SetPreferencesFileFunctions(nullptr);
    QuarnDelete(s_Store, kMemDefault);
    s_Store = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisterStore(CreateStore, DestroyStore, 0);
} // namespace

namespace PlayerPrefs
{
PreferenceStore& GetStore()
{
    return *s_Store;
}

void ResetStore()
{
    // The callback argument is unused by both functions, hence the null. References from an
    // earlier GetStore dangle after this.
    DestroyStore(nullptr);
    CreateStore(nullptr);
}

bool SetInt(const EngineString& key, int32_t value)
{
    s_Store->SetInt(key, value);
    // True means the value is in memory; a failed write to disk shows up only in the log, when
    // Sync runs.
    return true;
}

bool SetFloat(const EngineString& key, float value)
{
    s_Store->SetFloat(key, value);
    return true;
}

bool SetString(const EngineString& key, const EngineString& value)
{
    s_Store->SetString(key, value);
    return true;
}

int32_t GetInt(const EngineString& key, int32_t defaultValue)
{
    return s_Store->GetInt(key, defaultValue);
}

float GetFloat(const EngineString& key, float defaultValue)
{
    return s_Store->GetFloat(key, defaultValue);
}

EngineString GetString(const EngineString& key, const EngineString& defaultValue)
{
    return s_Store->GetString(key, defaultValue);
}

bool HasKey(const EngineString& key)
{
    return s_Store->HasKey(key);
}

void DeleteKey(const EngineString& key)
{
    s_Store->DeleteKey(key);
}

CallbackArray<bool>& GetDeleteAllCallbacks()
{
    // Built on first use and independent of the store, so services can register before the store
    // exists, and ResetStore keeps their registrations.
    static CallbackArray<bool> s_DeleteAll;
    return s_DeleteAll;
}

void DeleteAll()
{
    // At this point the old values can still be read; a callback can copy its keys now and set
    // them again in the second call, after the clearing.
    GetDeleteAllCallbacks().Invoke(false);
    s_Store->DeleteAll();
    GetDeleteAllCallbacks().Invoke(true);
}

void Sync()
{
    const EngineString folder = GetPlayerPrefsFolder();
    if (folder.empty())
    {
        PrintToLog("Unable to synchronize player prefs\n");
        return;
    }
    const EngineString path = AppendPathName(folder, "prefs");
    // ReadFile does not mark the store changed, so a run that only reads keeps taking this branch
    // and never rewrites the file.
    if (!s_Store->IsDirty())
    {
        // A missing or unreadable file leaves memory as it is; one that is there and
        // refused says so: the next write replaces it.
        EngineString error;
        if (!s_Store->ReadFile(path, &error) && !error.empty())
            LogMessage(FormatString("Unable to read player prefs from %s: %s - the game starts with new settings, which replace it",
                path.c_str(), error.c_str()).c_str(), 0, "", __LINE__, 0x1);
        s_FileTakenIn = true;
        return;
    }
    if (!s_FileTakenIn)
    {
        // With a=1 and c=3 in the file and a=5 set in memory, the merge adds only c, and the file
        // written next holds a=5 and c=3.
        s_Store->ReadFileUnderChanges(path);
        s_FileTakenIn = true;
    }
    EngineString error;
    // Writing does not alter the store, so after a failure the values are still there for the next
    // Sync.
    if (!s_Store->WriteFile(path, &error))
    {
        const EngineString message = FormatString("Unable to write player prefs to %s: %s", path.c_str(), error.c_str());
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
    }
}
} // namespace PlayerPrefs
