#pragma once

// The asset-bundle patching module: the script call
// "QuarnEngine.AssetBundleUtility::PatchAssetBundles", which patches loaded bundles in
// place from patch bundle files.

// The module's registration: the script call joins the engine modules' binding list.
void RegisterModule_AssetBundlePatching();
// Registers "QuarnEngine.AssetBundleUtility::PatchAssetBundles".
void RegisterAssetBundleUtilityBindings();

// What a patch runs once it has reloaded objects (registered as the patch's refresh
// step at start-up), over the systems the player has: every live Transform outside a
// transform hierarchy gets its root's hierarchy built; live renderers, materials,
// lightmap settings, GUI textures and fonts (and what derives from them) are woken
// again (Awake, mode 0); the calling thread's graphics device finishes its commands.
// Main thread.
void ReinitializeObjectsAfterPatching();
