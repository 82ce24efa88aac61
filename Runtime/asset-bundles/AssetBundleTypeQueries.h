#pragma once

#include "Runtime/utilities/ManagedReference.h"

class Object;
struct TypeRecord;

// The type questions of loading assets by script type, answered by the scripting
// layer, which registers them when it starts (asset bundles sit below it). The
// requested type is the managed type object a script passed. Without registered
// queries no asset matches a type.
struct AssetBundleTypeQueries
{
    // Whether the managed class of objects stored under the native class is the
    // requested type or derives from it.
    bool (*storedClassMatches)(const TypeRecord* stored, ManagedObjectPtr requestedType);
    // Whether the loaded object has a managed wrapper whose class is the requested
    // type or derives from it.
    bool (*objectMatches)(Object& object, ManagedObjectPtr requestedType);
};

// Null removes them. The table must stay valid while registered.
void SetAssetBundleTypeQueries(const AssetBundleTypeQueries* queries);
const AssetBundleTypeQueries* GetAssetBundleTypeQueries();
