#pragma once

#include "Runtime/utilities/EngineString.h"

#include <vector>

class AssetBundle;

// Ends other systems' use of one file of a bundle's archive (its full path under the
// archive's mount point) while the bundle unloads: the texture uploads register one at
// start-up, which refuses, with a message, a file a queued upload still reads. Null
// removes it.
typedef void (*AssetBundleFileCloseHook)(const EngineString& path);
void SetAssetBundleFileCloseHook(AssetBundleFileCloseHook hook);
AssetBundleFileCloseHook GetAssetBundleFileCloseHook();

// Takes a loaded bundle apart on the main thread: unregisters it, destroys the
// objects loaded from its serialized files when asked (components added at run time
// to its GameObjects first), ends other systems' use of every file of its archive
// (the close hook), destroys the bundle object, unloads its serialized files, unmounts and releases its archive and deletes its converted in-memory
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
