/*
 * Builds the transport game's data folder step by step, giving up with an empty list as soon as a
 * step fails. The shared script-game helpers open the folder, write the scene and finish the
 * folder with the two managed assemblies. In between, a temporary MonoScript supplies the script
 * that both manager files are written from. The list of written names passes through the opening
 * and closing helpers, so it is returned only after the last step succeeds.
 */
#include "tools/quarn-fixture/TransportGame.h"
#include "tools/quarn-fixture/GameManagers.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "tools/quarn-fixture/ScriptGame.h"

#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/StoredObjectAccess.h"

#if !defined(QUARN_TRANSPORT_MANAGED)
#error "QUARN_TRANSPORT_MANAGED names the folder of the transport's assemblies"
#endif

namespace
{
bool WriteTransportManagers(const std::string& path, MonoScript& script)
{
    // Maps the script's runtime instance ID to its local ID in the file; the object is not used
    // again but stays in scope until the managers are written.
    LocalFileIdentifiers scriptReference({{script.GetInstanceID(), kScriptGameChecksLocalID}}, 1);
    GameManagersWriter managers("transport");
    managers.AddSettings({.scene = "Assets/Scenes/Transport.quarn"});
    managers.AddScripting(kEngineAssemblySlots, {{2, "QuarnEngine.Networking.dll"}}, "TransportScripts.dll", {&script});
    return managers.WriteToFile(path);
}
} // namespace

std::vector<std::string> WriteTransportGame(const std::string& folder)
{
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    if (!BeginScriptGameFolder(data, written))
        return {};
    MonoScript* script = MakeScriptGameObject<MonoScript>();
    script->Init(EngineString(), "TransportChecks", "Game", "TransportScripts.dll", false);
    // The && skips the assets file when the managers fail. Keeping the outcome in a bool lets the
    // script be deleted on both paths, after its last use and before the early return.
    const bool managers = WriteTransportManagers(data + "/globalgamemanagers", *script) &&
        WriteScriptGameManagerAssets(data + "/globalgamemanagers.assets", *script, "transport");
    DeleteObject(script);
    if (!managers || !WriteScriptGameScene(data + "/level0", "network", "transport"))
        return {};
    written.insert(written.end(), {"QuarnPlayer_Data/globalgamemanagers", "QuarnPlayer_Data/globalgamemanagers.assets", "QuarnPlayer_Data/level0"});
    const std::string managed = QUARN_TRANSPORT_MANAGED;
    if (!EndScriptGameFolder(data,
            {{managed + "/QuarnEngine.Networking.dll", "QuarnEngine.Networking.dll"}, {managed + "/TransportScripts.dll", "TransportScripts.dll"}},
            "transport", written))
        return {};
    return written;
}
