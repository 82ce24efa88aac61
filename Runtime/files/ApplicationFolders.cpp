/*
 * Builds the player's folder paths from a root and the cleaned company and product names. The
 * names are fetched from the installed provider on each use and nothing is cached, so a path can
 * change when the provider or its answers do. The persistent data and temporary cache paths share
 * one route: look for an existing folder in any cleaning variant, and create one only if none is
 * found. The data paths come from the file system object and don't use the names.
 */
#include "Runtime/files/ApplicationFolders.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "platform/linux/files/UserFolders.h"

#include <cstring>

namespace
{
CompanyProductNamesProvider s_Provider = nullptr;

// Judges single bytes, so each byte of a multi-byte UTF-8 character counts as unusual: a two-byte
// letter becomes "__" in variant 1. The unsigned cast keeps bytes from 0x80 up out of the ranges
// where char is signed.
bool IsUsualCharacter(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ' || (u >= '\t' && u <= '\r');
}

bool IsRefusedInFileNames(char c)
{
    return c == '\0' || strchr("\"%*./:<>?\\|", c) != nullptr;
}

// Both strings are cleared first, so that without a provider the caller gets empty names and not
// its old contents.
void GetNames(EngineString& company, EngineString& product)
{
    company.clear();
    product.clear();
    if (s_Provider != nullptr)
        s_Provider(company, product);
}

EngineString FindOrCreateFolder(const EngineString& root)
{
    if (root.empty())
        return EngineString();
    EngineString path;
    // On failure path already holds the variant-3 folder, which is the one created below.
    if (FindCompanyProductFolder(root, path))
        return path;
    return CreateDirectoryRecursive(path) ? path : EngineString();
}
} // namespace

void SetCompanyProductNamesProvider(CompanyProductNamesProvider provider)
{
    s_Provider = provider;
}

// With "A-b" variant 0 gives "A-_", variant 1 gives "A_b" and variant 3 leaves it alone, since '-'
// is not refused. A product name in variant 2 matches no branch and comes back unchanged.
EngineString CleanCompanyProductName(const EngineString& name, int32_t variant, bool isCompany)
{
    EngineString cleaned = name;
    const size_t length = cleaned.size();
    if (variant == 0)
    {
        for (size_t i = length; i-- > 0;)
        {
            // Tests the untouched name, not the copy, so a '_' already written can't affect a
            // later decision. An unusual last character has no successor and marks nothing.
            if (!IsUsualCharacter(name[i]) && i + 1 < length)
                cleaned[i + 1] = '_';
        }
    }
    else if (variant == 1)
    {
        for (size_t i = 0; i < length; ++i)
        {
            if (!IsUsualCharacter(cleaned[i]))
                cleaned[i] = '_';
        }
    }
    else if (variant == 3 || variant > 3 || (variant == 2 && isCompany))
    {
        for (size_t i = 0; i < length; ++i)
        {
            if (IsRefusedInFileNames(cleaned[i]))
                cleaned[i] = '_';
        }
    }
    return cleaned;
}

EngineString GetCompanyProductSubPath(int32_t variant)
{
    EngineString company, product;
    GetNames(company, product);
    return AppendPathName(CleanCompanyProductName(company, variant, true), CleanCompanyProductName(product, variant, false));
}

EngineString GetCompanyProductName(int32_t variant)
{
    EngineString company, product;
    GetNames(company, product);
    EngineString name = CleanCompanyProductName(company, variant, true);
    name += "_";
    name += CleanCompanyProductName(product, variant, false);
    return name;
}

bool FindCompanyProductFolder(const EngineString& root, EngineString& path)
{
    // The order decides which folder wins when several exist, and ending on 3 leaves that variant
    // in path for the caller that creates it.
    for (int32_t variant = 0; variant <= 3; ++variant)
    {
        path = AppendPathName(root, GetCompanyProductSubPath(variant));
        if (IsDirectoryCreated(path))
            return true;
    }
    return false;
}

EngineString GetDataPath()
{
    return GetFileSystem()->GetDataFolder();
}

EngineString GetStreamingAssetPath()
{
    return AppendPathName(GetDataPath(), EngineString("StreamingAssets"));
}

EngineString GetPersistentDataPath()
{
    return FindOrCreateFolder(GetUserConfigFolder());
}

EngineString GetTemporaryCachePath()
{
    return FindOrCreateFolder(GetUserCacheFolder());
}

EngineString GetApplicationCacheFolderName()
{
    // Variants 2 and 3 are not looked up here; 3 is simply the answer when neither directory
    // exists.
    for (int32_t variant = 0; variant <= 1; ++variant)
    {
        const EngineString name = GetCompanyProductName(variant);
        if (IsDirectoryCreated(name))
            return name;
    }
    return GetCompanyProductName(3);
}
