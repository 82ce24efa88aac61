#pragma once

#include "Runtime/utilities/EngineString.h"

// The player's well-known folders as scripts and services see them, and the rules
// that turn the game's company and product names into folder names.
//
// Folder names come in four cleaning variants of the two names, each keeping the
// length: 0 marks the character after each unusual one (not an ASCII letter, digit
// or white space) with '_', 1 replaces each unusual character with '_', 2 replaces
// the characters that file systems refuse in the company name only, 3 (and any
// higher number) in both names. Lookups try the variants in order; new folders are
// named with variant 3.

// Where the company and product names come from (the player settings). Until a
// provider is installed both names are empty.
typedef void (*CompanyProductNamesProvider)(EngineString& company, EngineString& product);
void SetCompanyProductNamesProvider(CompanyProductNamesProvider provider);

EngineString CleanCompanyProductName(const EngineString& name, int32_t variant, bool isCompany);
// AppendPathName (cleaned company, cleaned product).
EngineString GetCompanyProductSubPath(int32_t variant);
// Cleaned company + "_" + cleaned product.
EngineString GetCompanyProductName(int32_t variant);
// The first variant whose folder exists under the root; without one, path holds the
// variant-3 folder and the answer is false.
bool FindCompanyProductFolder(const EngineString& root, EngineString& path);

EngineString GetDataPath();
EngineString GetStreamingAssetPath();
// The game's folder in the user config folder (cache folder), created when missing;
// empty when there is no root or it cannot be made. Computed anew on every call.
EngineString GetPersistentDataPath();
EngineString GetTemporaryCachePath();
// The bare name of variant 0, else 1, when such a directory exists relative to the
// current directory; else the name of variant 3.
EngineString GetApplicationCacheFolderName();
