/*
 * Assembles a game's project-wide managers file: each manager is created, filled, added to one
 * serialized writer under an id derived from its slot, and kept until the writer object is
 * destroyed. The settings managers and the scripting manager are added by separate calls, and
 * WriteToFile comes after them. The scripting manager's assembly list is positional, so engine
 * modules the game does not ship still get a placeholder name.
 */
#include "tools/quarn-fixture/GameManagers.h"
#include "tools/quarn-fixture/ScriptGame.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

#if !defined(QUARN_ANIMATION_ASSEMBLY) || !defined(QUARN_FIXTURE_INPUT_MODULE)
#error "QUARN_ANIMATION_ASSEMBLY and QUARN_FIXTURE_INPUT_MODULE name the animation and input modules' assemblies"
#endif

GameManagersWriter::GameManagersWriter(const char* userInformation) : m_Writer(ScriptGameWriteSettings(true, userInformation))
{
    m_Writer.AddExternal("globalgamemanagers.assets");
}

GameManagersWriter::~GameManagersWriter()
{
    for (Object* manager : m_Managers)
        DeleteObject(manager);
}

// Takes ownership of the manager, which the destructor deletes. The local id is the slot plus one,
// so slot 0 becomes id 1 and no manager gets the null id 0. A slot should be added once, since a
// second object would claim the same id.
void GameManagersWriter::Add(int32_t slot, Object* manager)
{
    m_Writer.AddObject(slot + 1, *manager);
    m_Managers.push_back(manager);
}

void GameManagersWriter::AddSettings(const Settings& settings)
{
    // Player settings passed in by the caller are owned by this writer from here on and must not
    // be deleted or given to another one.
    Add(kManagerPlayerSettings, settings.player != nullptr ? settings.player : MakeScriptGameObject<PlayerSettings>());
    Add(kManagerInputManager, MakeScriptGameObject<InputManager>());
    Add(kManagerGraphicsSettings, MakeScriptGameObject<GraphicsSettings>());
    BuildSettings* build = MakeScriptGameObject<BuildSettings>();
    build->scenes.push_back(EngineString(settings.scene));
    build->m_Version = EngineString("2017.2.0f3");
    // The order is kept, as it is the order of preference among the graphics APIs.
    for (int renderer : settings.renderers)
        build->m_GraphicsAPIs.push_back(renderer);
    build->hasClusterRendering = settings.clusterRendering;
    Add(kManagerBuildSettings, build);
    Add(kManagerQualitySettings, MakeScriptGameObject<QualitySettings>());
    Add(kManagerTimeManager, MakeScriptGameObject<TimeManager>());
    Add(kManagerRuntimeInitializeOnLoadManager, MakeScriptGameObject<RuntimeInitializeOnLoadManager>());
}

void GameManagersWriter::AddScripting(int32_t engineCount, std::initializer_list<std::pair<int32_t, const char*>> modules,
    const char* gameAssembly, std::initializer_list<const MonoScript*> scripts)
{
    MonoManager* scripting = MakeScriptGameObject<MonoManager>();
    std::vector<std::pair<int32_t, const char*>> shipped(modules);
    // A module that every game ships joins the list only if its slot lies below engineCount and
    // the caller has not named that slot, so the caller's choice wins.
    for (const auto& every : kEveryGameModuleAssemblies)
        if (every.first < engineCount &&
            std::none_of(shipped.begin(), shipped.end(), [&every](const auto& module) { return module.first == every.first; }))
            shipped.push_back(every);
    // This call clears the list, so it must come before the game's own names. With an engineCount
    // of 5 the engine takes indices 0 to 4, "Unused.dll" 5 and the game assembly 6.
    FillEngineAssemblyNames(*scripting, engineCount, shipped);
    std::vector<EngineString>& names = scripting->AssemblyNames();
    names.push_back("Unused.dll");
    names.push_back(gameAssembly);
    for (const MonoScript* script : scripts)
        scripting->Scripts().push_back(script->GetInstanceID());
    Add(kManagerMonoManager, scripting);
}

bool GameManagersWriter::WriteToFile(const std::string& path)
{
    return m_Writer.WriteToFile(path.c_str());
}

std::vector<std::pair<std::string, std::string>> EveryGameModuleAssemblyFiles()
{
    return {{QUARN_FIXTURE_INPUT_MODULE, "QuarnEngine.InputModule.dll"}, {QUARN_ANIMATION_ASSEMBLY, "QuarnEngine.AnimationModule.dll"}};
}

// Replaces the manager's names with one per engine slot. The first two are fixed and present even
// for a smaller engineCount. With a count of 4 and only slot 3 shipped, slot 2 becomes
// "QuarnEngine.Absent2Module.dll".
void FillEngineAssemblyNames(MonoManager& manager, int32_t engineCount, const std::vector<std::pair<int32_t, const char*>>& modules)
{
    std::vector<EngineString>& names = manager.AssemblyNames();
    names.clear();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    for (int32_t slot = 2; slot < engineCount; ++slot)
    {
        const char* shipped = nullptr;
        // Runs through the whole list, so the last entry for a slot wins. Entries for slots 0 and
        // 1, or from engineCount on, are ignored.
        for (const auto& [moduleSlot, name] : modules)
            if (moduleSlot == slot)
                shipped = name;
        names.push_back(shipped != nullptr ? EngineString(shipped) : FormatString("QuarnEngine.Absent%dModule.dll", slot));
    }
}
