/*
 * Builds a player data folder whose managers point the connected services at a collector, and
 * registers the classes those managers need. WriteConnectGame makes one script object, has the
 * manager files written with it, deletes it and then adds the scene and the two assemblies,
 * stopping with an empty list at the first step that fails. RegisterConnectGameClasses has to run
 * before it, since the managers are made through their registered types.
 */
#include "tools/quarn-fixture/ConnectGame.h"
#include "tools/quarn-fixture/GameManagers.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "tools/quarn-fixture/ScriptGame.h"

#include "Modules/services/analytics/AnalyticsManager.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/performance/PerformanceReportingManager.h"
#include "Modules/web/cloud/CloudWebServicesManager.h"
#include "Modules/web/crash/CrashReporter.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/settings/PlayerSettings.h"

#if !defined(QUARN_CONNECT_ASSEMBLY) || !defined(QUARN_CONNECT_GAME_SCRIPTS)
#error "QUARN_CONNECT_ASSEMBLY and QUARN_CONNECT_GAME_SCRIPTS name the connect module's and the game's assemblies"
#endif

namespace
{
// The connect module's assembly where a game ships it, after the engine's own.
constexpr int kConnectAssemblySlot = 48;

bool WriteConnectManagers(const std::string& path, MonoScript& script, const std::string& collector)
{
    // Nothing below uses this object by name: it acts through its constructor and destructor, so
    // it has to stay in scope until the managers are written.
    LocalFileIdentifiers scriptReference({{script.GetInstanceID(), kScriptGameChecksLocalID}}, 1);
    GameManagersWriter managers("connect");
    PlayerSettings* player = MakeScriptGameObject<PlayerSettings>();
    player->companyName = EngineString("QuarnTests");
    player->productName = EngineString("ConnectGame");
    player->bundleVersion = EngineString("2.7.1");
    player->cloudProjectId = EngineString("connect-fixture-project");
    managers.AddSettings({.scene = "Assets/Scenes/Connect.quarn", .player = player});
    // The module takes slot 48 and the first argument is 49, one past it. Both come from the same
    // constant, so they move together. The DLL names have to equal those given to
    // EndScriptGameFolder.
    managers.AddScripting(kConnectAssemblySlot + 1, {{kConnectAssemblySlot, "QuarnEngine.QuarnConnectModule.dll"}}, "ConnectScripts.dll", {&script});
    // Test mode against the collector; the client starts in batch mode only so.
    QuarnConnectSettings* connect = MakeScriptGameObject<QuarnConnectSettings>();
    connect->SetEnabled(true);
    connect->SetTestMode(true);
    // Plain concatenation: a collector ending in "x/" gives "x/config", but one ending in "x"
    // would give "xconfig". The same holds for the event and crash URLs below.
    connect->SetTestConfigUrl(EngineString((collector + "config").c_str()));
    connect->SetTestEventUrl(EngineString((collector + "events").c_str()));
    connect->GetCrashReporting().m_Enabled = true;
    connect->GetCrashReporting().m_EventUrl = EngineString((collector + "crash").c_str());
    connect->GetAnalytics().m_Enabled = true;
    managers.Add(kManagerQuarnConnectSettings, connect);
    // The services' managers keep no fields: stored so that the player has them.
    managers.Add(kManagerCloudWebServicesManager, MakeScriptGameObject<CloudWebServicesManager>());
    managers.Add(kManagerQuarnAnalyticsManager, MakeScriptGameObject<QuarnAnalyticsManager>());
    managers.Add(kManagerCrashReportManager, MakeScriptGameObject<CrashReportManager>());
    managers.Add(kManagerPerformanceReportingManager, MakeScriptGameObject<PerformanceReportingManager>());
    return managers.WriteToFile(path);
}
} // namespace

std::vector<std::string> WriteConnectGame(const std::string& folder, const std::string& collector)
{
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    if (!BeginScriptGameFolder(data, written))
        return {};
    MonoScript* script = MakeScriptGameObject<MonoScript>();
    script->Init(EngineString(), "ConnectChecks", "Game", "ConnectScripts.dll", false);
    // The second file is tried only when the first was written. The script has to outlive both
    // calls, which is why its deletion waits for the combined result.
    const bool managers = WriteConnectManagers(data + "/globalgamemanagers", *script, collector) &&
        WriteScriptGameManagerAssets(data + "/globalgamemanagers.assets", *script, "connect");
    DeleteObject(script);
    if (!managers || !WriteScriptGameScene(data + "/level0", "connect", "connect"))
        return {};
    written.insert(written.end(), {"QuarnPlayer_Data/globalgamemanagers", "QuarnPlayer_Data/globalgamemanagers.assets", "QuarnPlayer_Data/level0"});
    // Source paths come from the build's definitions; the second name of each pair is the one the
    // managers refer to.
    if (!EndScriptGameFolder(data,
            {{QUARN_CONNECT_ASSEMBLY, "QuarnEngine.QuarnConnectModule.dll"}, {QUARN_CONNECT_GAME_SCRIPTS, "ConnectScripts.dll"}},
            "connect", written))
        return {};
    return written;
}

void RegisterConnectGameClasses()
{
    // Each class is looked up by its class ID first, so calling this twice, or after a program has
    // registered some of the classes itself, registers none of them again.
    if (FindTypeByClassID(QuarnConnectSettings::kClassID) == nullptr)
        RegisterQuarnConnectSettingsType();
    if (FindTypeByClassID(CloudWebServicesManager::kClassID) == nullptr)
        RegisterCloudWebServicesManagerType();
    if (FindTypeByClassID(QuarnAnalyticsManager::kClassID) == nullptr)
        RegisterQuarnAnalyticsManagerType();
    if (FindTypeByClassID(CrashReportManager::kClassID) == nullptr)
        RegisterCrashReportManagerType();
    if (FindTypeByClassID(PerformanceReportingManager::kClassID) == nullptr)
        RegisterPerformanceReportingManagerType();
}
