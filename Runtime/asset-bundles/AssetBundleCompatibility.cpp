#include "Runtime/asset-bundles/AssetBundleCompatibility.h"

#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/serialization/SerializedFile.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/objects/TypeRecord.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/Hash128.h"

#include <cstring>

namespace
{
constexpr int32_t kMonoBehaviourClassID = 114;

// The class a retired class's objects are read as, the class itself otherwise; every
// negative id but -1 stands for -1.
int32_t SubstituteClassID(int32_t classID)
{
    return classID < 0 ? -1 : UpgradeRetiredClassID(classID);
}

// Retired classes are stored under hashes of their old form, so they are not
// compared; neither is the entry the file's reader adds to read their objects as the
// substitute class, which carries the same stored hash.
bool IsRetiredOrItsSubstitute(const SerializedFile::TypeEntry& entry, const dynamic_array<SerializedFile::TypeEntry>& table)
{
    const int32_t classID = entry.m_Class->persistentTypeID;
    if (IsRetiredClassID(entry.m_Class) || (classID < 0 && classID != -1))
        return true;
    for (const SerializedFile::TypeEntry& retired : table)
        if (retired.m_Class != nullptr && retired.m_Class->persistentTypeID != classID && SubstituteClassID(retired.m_Class->persistentTypeID) == classID &&
            memcmp(retired.m_TypeHash, entry.m_TypeHash, sizeof(entry.m_TypeHash)) == 0)
            return true;
    return false;
}

Hash128 HashOf(const uint32_t (&words)[4])
{
    Hash128 hash;
    memcpy(hash.bytes, words, sizeof(hash.bytes));
    return hash;
}
}

bool CheckAssetBundleTypeCompatibility(const EngineString& path, const EngineString& displayName, EngineString& error)
{
    SerializedFile* file = GetStoredObjectManager().GetStreamFile(path);
    if (file == nullptr || file->HasTypeTrees() || file->GetTypeTable().empty())
        return true;
    const BuildSettings* settings = GetBuildSettingsPtr();
    for (const SerializedFile::TypeEntry& entry : file->GetTypeTable())
    {
        if (entry.m_Class != nullptr && IsRetiredOrItsSubstitute(entry, file->GetTypeTable()))
            continue;
        const bool isScript = entry.m_Class != nullptr && entry.m_Class->persistentTypeID == kMonoBehaviourClassID;
        Hash128 expected;
        if (settings != nullptr)
            expected = isScript ? settings->GetScriptHash(HashOf(entry.m_ScriptHash)) : settings->GetRuntimeClassHash(entry.m_Class);
        if (expected == HashOf(entry.m_TypeHash))
            continue;
        error = FormatString(isScript ? "The AssetBundle '%s' could not be loaded because it references scripts that are not compatible with the currently "
                                        "loaded ones. Rebuild the AssetBundle to fix this error."
                                      : "The AssetBundle '%s' could not be loaded because it contains run-time classes of incompatible version. Rebuild "
                                        "the AssetBundle to fix this error.",
            displayName.c_str());
        return false;
    }
    return true;
}
