#include "tools/quarn-fixture/ClusterGame.h"
#include "tools/quarn-fixture/ScriptGame.h"

#include "Modules/networking/cluster/ClusterInputManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/utilities/FormatString.h"

#if !defined(QUARN_CLUSTER_MANAGED)
#error "QUARN_CLUSTER_MANAGED names the folder of the cluster game's assembly"
#endif

namespace
{
bool WriteClusterManagers(const std::string& path, MonoScript& script)
{
    SerializedFileWriter writer(ScriptGameWriteSettings(true, "cluster"));
    writer.AddExternal("globalgamemanagers.assets");
    std::vector<Object*> objects;
    auto add = [&](int32_t slot, Object* object) {
        writer.AddObject(slot + 1, *object);
        objects.push_back(object);
    };
    add(kManagerPlayerSettings, MakeScriptGameObject<PlayerSettings>());
    add(kManagerInputManager, MakeScriptGameObject<InputManager>());
    add(kManagerGraphicsSettings, MakeScriptGameObject<GraphicsSettings>());
    BuildSettings* build = MakeScriptGameObject<BuildSettings>();
    build->scenes.push_back(EngineString("Assets/Scenes/Cluster.quarn"));
    build->m_Version = EngineString("2017.2.0f3");
    build->m_GraphicsAPIs.push_back(4);
    build->hasClusterRendering = true;
    add(kManagerBuildSettings, build);
    add(kManagerQualitySettings, MakeScriptGameObject<QualitySettings>());
    add(kManagerTimeManager, MakeScriptGameObject<TimeManager>());
    add(kManagerRuntimeInitializeOnLoadManager, MakeScriptGameObject<RuntimeInitializeOnLoadManager>());
    // One custom input: its values travel with every frame's state.
    networking::ClusterInputManager* inputs = MakeScriptGameObject<networking::ClusterInputManager>();
    networking::ClusterInput& pointer = inputs->GetInputs().emplace_back();
    pointer.m_Name = "pointer";
    pointer.m_Type = networking::kClusterInputCustom;
    add(kManagerClusterInputManager, inputs);
    MonoManager* scripting = MakeScriptGameObject<MonoManager>();
    std::vector<EngineString>& names = scripting->AssemblyNames();
    names.clear();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    for (int i = 2; i < 47; ++i)
        names.push_back(FormatString("QuarnEngine.Absent%dModule.dll", i));
    names.push_back("Unused.dll");
    names.push_back("ClusterScripts.dll");
    scripting->Scripts().push_back(script.GetInstanceID());
    add(kManagerMonoManager, scripting);
    const bool written = writer.WriteToFile(path.c_str());
    for (Object* object : objects)
        DeleteObject(object);
    return written;
}
} // namespace

std::vector<std::string> WriteClusterGame(const std::string& folder)
{
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    if (!BeginScriptGameFolder(data, written))
        return {};
    MonoScript* script = MakeScriptGameObject<MonoScript>();
    script->Init(EngineString(), "ClusterFrames", "Game", "ClusterScripts.dll", false);
    const bool managers = WriteClusterManagers(data + "/globalgamemanagers", *script) &&
        WriteScriptGameManagerAssets(data + "/globalgamemanagers.assets", *script, "cluster");
    DeleteObject(script);
    if (!managers || !WriteScriptGameScene(data + "/level0", "cluster", "cluster"))
        return {};
    written.insert(written.end(), {"QuarnPlayer_Data/globalgamemanagers", "QuarnPlayer_Data/globalgamemanagers.assets", "QuarnPlayer_Data/level0"});
    if (!EndScriptGameFolder(data, {{std::string(QUARN_CLUSTER_MANAGED) + "/ClusterScripts.dll", "ClusterScripts.dll"}}, "cluster",
            written))
        return {};
    return written;
}
