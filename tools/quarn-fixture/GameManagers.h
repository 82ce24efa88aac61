#pragma once

#include "Runtime/serialization/SerializedFileWriter.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class MonoManager;
class MonoScript;
class Object;
class PlayerSettings;

// The engine's assemblies take the scripting manager's first 47 slots; a game's own
// follow (after an unused entry) unless it ships more engine modules.
constexpr int32_t kEngineAssemblySlots = 47;

// The managers file ("globalgamemanagers") of the script games: each manager at its
// slot of the manager table (local id slot + 1), "globalgamemanagers.assets" as the
// first external file, type trees on. The managers are made not yet woken and deleted
// with the writer. A game adds its own managers between and after the common ones, in
// the order they are to be stored.
class GameManagersWriter
{
public:
    explicit GameManagersWriter(const char* userInformation);
    ~GameManagersWriter();
    GameManagersWriter(const GameManagersWriter&) = delete;
    GameManagersWriter& operator=(const GameManagersWriter&) = delete;

    // What the common settings hold beyond their defaults.
    struct Settings
    {
        const char* scene = nullptr;
        // The graphics APIs the build settings list; the script games that check
        // calls and quit are headless (the null device) unless they ask for more.
        std::vector<int> renderers{4};
        // Filled in by the game; null: the defaults.
        PlayerSettings* player = nullptr;
        bool clusterRendering = false;
    };

    // Stores the manager at its slot as it is now (later changes are not written); the
    // writer deletes it.
    void Add(int32_t slot, Object* manager);
    // The settings every game carries, in order: the player settings, input, graphics,
    // the build settings (the one scene and the renderers, version "2017.2.0f3"), quality,
    // time and the initialize-on-load manager.
    void AddSettings(const Settings& settings);
    // The scripting manager: the engine's assemblies below engineCount (see
    // FillEngineAssemblyNames; the input and animation modules' at their slots 6 and 8
    // unless the game names those slots, as every game ships them), "Unused.dll", the
    // game's assembly, then the scripts.
    void AddScripting(int32_t engineCount, std::initializer_list<std::pair<int32_t, const char*>> modules, const char* gameAssembly,
        std::initializer_list<const MonoScript*> scripts);
    bool WriteToFile(const std::string& path);

private:
    SerializedFileWriter m_Writer;
    std::vector<Object*> m_Managers;
};

// The engine's assembly names: "QuarnEngine.dll", "QuarnEngine.CoreModule.dll", then up
// to slot engineCount - 1 each module at its slot and "QuarnEngine.Absent<slot>Module.dll"
// for the modules the game does not ship.
void FillEngineAssemblyNames(MonoManager& manager, int32_t engineCount, const std::vector<std::pair<int32_t, const char*>>& modules);

// The engine modules' assemblies every game ships, whose classes and methods the
// player's native modules look up at start-up (the input module's notifications, the
// animation module's scripting classes): {slot, name in Managed}.
constexpr std::pair<int32_t, const char*> kEveryGameModuleAssemblies[] = {{6, "QuarnEngine.InputModule.dll"}, {8, "QuarnEngine.AnimationModule.dll"}};
// Those assemblies as the build made them: {file, name in Managed}.
std::vector<std::pair<std::string, std::string>> EveryGameModuleAssemblyFiles();
