#pragma once

#include "Runtime/utilities/EngineString.h"

#include <vector>

class AssetBundle;

// Takes a loaded bundle apart on the main thread: unregisters it, destroys the
// objects loaded from its serialized files when asked (components added at run time
// to its GameObjects first), destroys the bundle object, unloads its serialized
// files, unmounts and releases its archive and deletes its converted in-memory
// data. With forgetFileIdentities false the files' object identities stay known, so
// a bundle loaded in its place gives its objects the same instance ids. A bundle
// without an archive only logs "Resource file has already been unloaded.".
void UnloadAssetBundleFiles(AssetBundle& bundle, bool unloadLoadedObjects, bool forgetFileIdentities);
// Destroys every object loaded from the serialized file at path.
void UnloadObjectsLoadedFromFile(const EngineString& path);
// Every registered bundle but scene bundles, in name order.
void GetAllLoadedAssetBundles(std::vector<AssetBundle*>& out);
// Unloads every bundle GetAllLoadedAssetBundles lists, in that order.
void UnloadAllAssetBundles(bool unloadLoadedObjects);
