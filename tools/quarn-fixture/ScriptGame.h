#pragma once

#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class MonoScript;

// What the batch-mode script games (the transport and connect games) write alike: a
// checks script on one GameObject of the first scene, the manager assets that hold the
// script, and the folder around them. The managers file is GameManagersWriter's
// (GameManagers.h).

// An object of class T with its defaults, not yet woken.
template<class T>
T* MakeScriptGameObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

SerializedFileWriteSettings ScriptGameWriteSettings(bool typeTrees, const char* userInformation);

// The checks script's local id in globalgamemanagers.assets.
constexpr int64_t kScriptGameChecksLocalID = 2;

// The checks' behaviour as stored: its GameObject (local id 1), enabled, its script
// (kScriptGameChecksLocalID in the first external file), no name; a game whose script
// has fields appends them.
std::vector<uint8_t> StoredScriptGameChecksBehaviour();

// globalgamemanagers.assets: the preload data (local id 1) and the checks script.
bool WriteScriptGameManagerAssets(const std::string& path, MonoScript& script, const char* userInformation);

// level0: one GameObject of that name (local id 1) at the origin, its Transform (2) and
// the checks script's behaviour (3).
bool WriteScriptGameScene(const std::string& path, const char* name, const char* userInformation);

// The game folder's files other than the managers and the scene, each added to written
// (relative to the game's folder) as it is written; false on the first failure.
// Begin: the Managed folder and boot.config (the latest scripting runtime).
bool BeginScriptGameFolder(const std::string& data, std::vector<std::string>& written);
// End: sharedassets0.assets (the preload data alone), the built-in resources, the
// assemblies (mscorlib, the engine's two and the modules' every game ships, then the
// game's own: {file, name in Managed}), the scripting runtime and its configuration.
bool EndScriptGameFolder(const std::string& data, const std::vector<std::pair<std::string, std::string>>& assemblies,
    const char* userInformation, std::vector<std::string>& written);
