#pragma once

#include "Runtime/utilities/EngineString.h"

// True when the serialized file at path (already open in the stored-object manager)
// may be read by this player: it stores type trees, has no types, or every stored
// class and script carries the type hash this build recorded for it. False puts the
// refusal, naming the bundle by displayName, in error (left alone otherwise). Logs
// nothing; the load operation reports the failure.
bool CheckAssetBundleTypeCompatibility(const EngineString& path, const EngineString& displayName, EngineString& error);
