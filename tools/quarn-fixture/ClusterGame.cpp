/*
 * Writes a player data folder in a fixed sequence: the folder is begun, the two manager files are
 * written, then the scene, and the folder is ended with the game's assembly. One script object is
 * shared by both manager files, so it is made before them and deleted once they are done. Each
 * step runs only when the one before it succeeded.
 */
#include "tools/quarn-fixture/ClusterGame.h"
#include "tools/quarn-fixture/GameManagers.h"
#include "tools/quarn-fixture/ScriptGame.h"

#include "Modules/networking/cluster/ClusterInputManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"

#if !defined(QUARN_CLUSTER_MANAGED)
#error "QUARN_CLUSTER_MANAGED names the folder of the cluster game's assembly"
#endif

namespace
{
bool WriteClusterManagers(const std::string& path, MonoScript& script)
{
    GameManagersWriter managers("cluster");
    // The scene is given by its project path here, while the player's own file for it is the
    // level0 that WriteClusterGame writes.
    managers.AddSettings({.scene = "Assets/Scenes/Cluster.quarn", .clusterRendering = true});
    // One custom input: its values travel with every frame's state.
    networking::ClusterInputManager* inputs = MakeScriptGameObject<networking::ClusterInputManager>();
    networking::ClusterInput& pointer = inputs->GetInputs().emplace_back();
    pointer.m_Name = "pointer";
    pointer.m_Type = networking::kClusterInputCustom;
    managers.Add(kManagerClusterInputManager, inputs);
    managers.AddScripting(kEngineAssemblySlots, {}, "ClusterScripts.dll", {&script});
    return managers.WriteToFile(path);
}
} // namespace

std::vector<std::string> WriteClusterGame(const std::string& folder)
{
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    if (!BeginScriptGameFolder(data, written))
        return {};
    MonoScript* script = MakeScriptGameObject<MonoScript>();
    // The assembly name has to be the same here, in AddScripting and in the list given to
    // EndScriptGameFolder.
    script->Init(EngineString(), "ClusterFrames", "Game", "ClusterScripts.dll", false);
    const bool managers = WriteClusterManagers(data + "/globalgamemanagers", *script) &&
        WriteScriptGameManagerAssets(data + "/globalgamemanagers.assets", *script, "cluster");
    DeleteObject(script);
    // The script is already deleted at this point, on success and on failure alike.
    if (!managers || !WriteScriptGameScene(data + "/level0", "cluster", "cluster"))
        return {};
    written.insert(written.end(), {"QuarnPlayer_Data/globalgamemanagers", "QuarnPlayer_Data/globalgamemanagers.assets", "QuarnPlayer_Data/level0"});
    if (!EndScriptGameFolder(data, {{std::string(QUARN_CLUSTER_MANAGED) + "/ClusterScripts.dll", "ClusterScripts.dll"}}, "cluster",
            written))
        return {};
    return written;
}
