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

// Classes whose stored form stands for another class of the build: their hashes are
// never the build's own, so they are not compared.
bool IsSubstitutedClass(int32_t classID)
{
    switch (classID)
    {
    case 241:
    case 243:
    case 245:
    case 1011:
    case 1012:
    case 1046:
    case 1052:
    case 1053:
    case 1054:
        return true;
    default:
        return classID < 0 && classID != -1;
    }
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
        if (entry.m_Class != nullptr && IsSubstitutedClass(entry.m_Class->persistentTypeID))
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
