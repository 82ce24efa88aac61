#pragma once

// The asset-bundle patching module: the script call
// "QuarnEngine.AssetBundleUtility::PatchAssetBundles", which patches loaded bundles in
// place from patch bundle files.

// The module's registration: the script call joins the engine modules' binding list.
void RegisterModule_AssetBundlePatching();
// Registers "QuarnEngine.AssetBundleUtility::PatchAssetBundles".
void RegisterAssetBundleUtilityBindings();

// What a patch runs once it has reloaded objects: PatchReinitModule.h.
#include "Modules/AssetBundlePatching/PatchReinitModule.h"
