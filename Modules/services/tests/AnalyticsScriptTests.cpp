// The analytics script calls through the module's assembly under the real scripting
// runtime: the custom event's adders, a destroyed event, the handler's argument checks
// and its shared service.

#include "Modules/services/analytics/AnalyticsBindings.h"
#include "Modules/services/analytics/AnalyticsManager.h"
#include "Modules/services/analytics/CustomEvents.h"
#include "Modules/services/connect/ConnectClient.h"
#include "Modules/services/connect/ConnectManagedCallbacks.h"
#include "Modules/services/connect/ConnectBindings.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/connect/PlayerSession.h"
#include "Modules/services/performance/PerformanceReportingBindings.h"
#include "Modules/services/performance/PerformanceReportingManager.h"
#include "Modules/services/tests/ServicesTestSupport.h"
#include "Modules/web/cloud/ServiceEvent.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/json/JSONTransfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> s_Registered;
std::vector<std::string> s_ConnectRegistered;

bool EnsureAnalyticsScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    scripting::SetInternalCallRegistrationObserver([](const char* name, const void*) { s_Registered.push_back(name); });
    RegisterAnalyticsBindings();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    RegisterPerformanceReportingBindings();
    scripting::SetInternalCallRegistrationObserver([](const char* name, const void*) { s_ConnectRegistered.push_back(name); });
    RegisterConnectBindings();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    // The player's layout: the connect module's assembly in slot 48, after the engine's
    // own and the class library, then the probe.
    MonoManager* manager = MakeTestMonoManager({}, "QuarnEngine.QuarnConnectModule.dll");
    if (manager == nullptr)
        return false;
    manager->AssemblyNames().push_back("AnalyticsProbe.dll");
    if (manager->ReloadAssembly() != 0 || scripting::FindClass("AnalyticsProbe.dll", "QuarnTests", "AnalyticsProbe") == nullptr)
    {
        ADD_FAILURE() << "the connected services' test assemblies did not load";
        return false;
    }
    s_State = 1;
    return true;
}

ManagedObjectPtr CallReturningObject(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(scripting::FindClass("AnalyticsProbe.dll", "QuarnTests", "AnalyticsProbe"), method);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = call.InvokeReturningObject(&exception);
    return exception != nullptr ? nullptr : result;
}

std::string Call(const char* method, const char* probe = "AnalyticsProbe")
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(scripting::FindClass("AnalyticsProbe.dll", "QuarnTests", probe), method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

class AnalyticsScriptTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_TRUE(EnsureAnalyticsScriptRuntime());
        settings = static_cast<QuarnConnectSettings*>(
            Object::Produce(&QuarnConnectSettings::s_TypeRecord, &QuarnConnectSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        GetManagerContext().SetManager(kManagerQuarnConnectSettings, settings);
        settings->SetEnabled(true);
        settings->GetAnalytics().m_Enabled = true;
    }
    void TearDown() override
    {
        GetManagerContext().SetManager(kManagerQuarnConnectSettings, nullptr);
        DestroyObjectImmediate(settings);
        FileSystemTest::TearDown();
    }

    QuarnConnectSettings* settings = nullptr;
};
} // namespace

TEST_F(AnalyticsScriptTest, TheEventCallsComeFirstUnderTheirManagedNames)
{
    ASSERT_EQ(33u, s_Registered.size());
    for (size_t i = 0; i < s_Registered.size(); ++i)
    {
        const char* prefix = i < 14 ? "QuarnEngine.Analytics.CustomEventData::" : "QuarnEngine.Analytics.QuarnAnalyticsHandler::";
        EXPECT_EQ(0u, s_Registered[i].rfind(prefix, 0)) << s_Registered[i];
    }
    EXPECT_EQ("QuarnEngine.Analytics.CustomEventData::AddInt32", s_Registered[9]);
    EXPECT_EQ("QuarnEngine.Analytics.QuarnAnalyticsHandler::InternalTransaction", s_Registered[32]);
}

// Each narrow kind becomes a signed 32-bit parameter widened by its own sign; the
// unsigned 64-bit kind shares the 64-bit parameter; a used key is refused.
TEST_F(AnalyticsScriptTest, TheAddersWidenByTheirManagedKind)
{
    ManagedObjectPtr wrapper = CallReturningObject("BuildEvent");
    ASSERT_NE(nullptr, wrapper);
    UserCustomEvent* event = static_cast<UserCustomEvent*>(scripting::GetWrapperNativePointer(wrapper));
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(11u, event->GetItemCount());
    EngineString text;
    SerializeServiceEvent(*event, text, 0, nullptr);
    const std::string json = text.c_str();
    EXPECT_NE(std::string::npos,
        json.find("\"custom_params\":{\"c\":65,\"sb\":-1,\"b\":255,\"s\":-2,\"us\":65535,\"ui\":4294967295,\"ul\":18446744073709551615,"
                  "\"l\":18446744073709551615,\"t\":true,\"str\":\"x\",\"d\":0.5}"))
        << json;
    // Destroyed twice, the event is gone once; a later Add raises before its key is read.
    EXPECT_EQ("UserCustomEvent has already been destroyed", Call("DisposeEvent"));
    EXPECT_EQ(nullptr, scripting::GetWrapperNativePointer(wrapper));
}

// Without the analytics manager a handler has no service: every send answers 1 and
// enabled is false; the null arguments raise first, the product before the currency.
TEST_F(AnalyticsScriptTest, AHandlerWithoutServiceChecksItsArgumentsFirst)
{
    ASSERT_EQ(nullptr, GetAnalyticsManagerOrNull());
    EXPECT_EQ("False False", Call("CreateHandlers"));
    EXPECT_EQ("False 1 1 1 1 1 1 1 1 1", Call("FirstAnswers"));
    EXPECT_EQ("False 1 1 1 1 1 1 1 1 1", Call("DisposeFirst"));
    Call("DisposeSecond");
    EXPECT_EQ("productId is null|currency is null|productId is null|UserCustomEvent is null|UserCustomEvent is null|userId is null|"
              "customEventName is null",
        Call("NullArguments"));
}

// Two handlers share the manager's service, each with its own reference: disposing
// one leaves the other sending.
TEST_F(AnalyticsScriptTest, TwoHandlersShareOneService)
{
    if (FindTypeByClassID(QuarnAnalyticsManager::kClassID) == nullptr)
    {
        RegisterQuarnAnalyticsManagerType();
        GetTypeRegistry()->InitializeAllTypes();
        GetManagerContext().InitializeTypes();
    }
    QuarnAnalyticsManager* manager = static_cast<QuarnAnalyticsManager*>(Object::Produce(&QuarnAnalyticsManager::s_TypeRecord,
        &QuarnAnalyticsManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    GetManagerContext().SetManager(kManagerQuarnAnalyticsManager, manager);
    CreateConnectClient();
    ConnectClient* client = GetConnectClient();
    ASSERT_NE(nullptr, client);

    EXPECT_EQ("True True", Call("CreateHandlers"));
    AnalyticsService* service = manager->GetService();
    ASSERT_NE(nullptr, service);
    EXPECT_EQ(3, service->GetReferenceCount());
    const std::string first = Call("FirstAnswers");
    EXPECT_EQ(0u, first.rfind("True 0 0 0 0 0 0 0", 0)) << first;
    EXPECT_EQ(first, Call("DisposeFirst"));
    EXPECT_EQ(2, service->GetReferenceCount());
    Call("DisposeSecond");
    EXPECT_EQ(1, service->GetReferenceCount());

    // The static switches reach the process-wide client.
    EXPECT_EQ("True False False / False True True", Call("Switches"));

    GetManagerContext().SetManager(kManagerQuarnAnalyticsManager, nullptr);
    DestroyObjectImmediate(manager);
    DestroyConnectClient();
}

// The script's performance switch: deaf without the manager; with it, read back
// through the manager's rule (off by script reads false, on reads the configuration's
// true while reporting is allowed).
TEST_F(AnalyticsScriptTest, PerformanceReportingFollowsItsManager)
{
    ASSERT_EQ(nullptr, GetPerformanceReportingManagerOrNull());
    EXPECT_EQ("False", Call("PerformanceOn"));
    if (FindTypeByClassID(PerformanceReportingManager::kClassID) == nullptr)
    {
        RegisterPerformanceReportingManagerType();
        GetTypeRegistry()->InitializeAllTypes();
        GetManagerContext().InitializeTypes();
    }
    PerformanceReportingManager* manager = static_cast<PerformanceReportingManager*>(Object::Produce(
        &PerformanceReportingManager::s_TypeRecord, &PerformanceReportingManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    GetManagerContext().SetManager(kManagerPerformanceReportingManager, manager);
    EXPECT_EQ("False", Call("PerformanceOff"));
    EXPECT_FALSE(manager->GetEnabled());
    EXPECT_EQ("True", Call("PerformanceOn"));
    // Neither block of the connect settings on: not allowed, so false whatever the script says.
    settings->GetAnalytics().m_Enabled = false;
    EXPECT_EQ("False", Call("PerformanceOn"));
    GetManagerContext().SetManager(kManagerPerformanceReportingManager, nullptr);
    DestroyObjectImmediate(manager);
}

// The session's changes reach the scripts after the engine's listeners, with whether
// the change began a new session; the getters read the same session.
TEST_F(AnalyticsScriptTest, SessionChangesReachTheScripts)
{
    CreatePlayerSession();
    PlayerSession& session = *GetPlayerSession();
    Call("Subscribe");
    session.SetState(kSessionStarted);
    const std::string id = std::to_string(session.GetSessionId());
    session.SetState(kSessionPaused);
    const std::string elapsed = std::to_string(session.GetElapsed());
    EXPECT_EQ("1 " + id + " 0 True\n2 " + id + " " + elapsed + " False\n", Call("Heard"));
    EXPECT_EQ("2 " + id + " " + elapsed + " " + std::string(session.GetCloudUserId().c_str()), Call("SessionGetters"));

    // A resume within the half hour keeps the session: no new one began.
    Call("Subscribe");
    session.SetState(kSessionResumed);
    EXPECT_EQ("3 " + id + " " + elapsed + " False\n", Call("Heard"));
    DestroyPlayerSession();
}

// The engine's four managed handles are each looked up on their own: in the module's
// assembly all are found in silence; in a loaded assembly without them each missing
// name is logged, the remote settings' update included, though the session class is
// missing too; a game without the assembly uses none of them, and nothing is logged.
TEST_F(AnalyticsScriptTest, EachManagedCallbackIsLookedUpAndAMissingOneLogged)
{
    {
        CapturedLog log;
        ConnectManagedCallbacks absent = {};
        LookUpConnectManagedCallbacks("NotLoaded.dll", absent);
        EXPECT_EQ(nullptr, absent.sessionInfoClass);
        EXPECT_EQ(nullptr, absent.callSessionStateChanged);
        EXPECT_EQ(nullptr, absent.sessionStateClass);
        EXPECT_EQ(nullptr, absent.remoteSettingsCallOnUpdate);
        EXPECT_FALSE(log.Contains("Unable to find")) << log.Text();
    }
    {
        CapturedLog log;
        ConnectManagedCallbacks found = {};
        LookUpConnectManagedCallbacks("QuarnEngine.QuarnConnectModule.dll", found);
        EXPECT_NE(nullptr, found.sessionInfoClass);
        EXPECT_NE(nullptr, found.callSessionStateChanged);
        EXPECT_NE(nullptr, found.sessionStateClass);
        EXPECT_NE(nullptr, found.remoteSettingsCallOnUpdate);
        EXPECT_FALSE(log.Contains("Unable to find")) << log.Text();
    }
    CapturedLog log;
    ConnectManagedCallbacks missing = {};
    LookUpConnectManagedCallbacks("AnalyticsProbe.dll", missing);
    EXPECT_EQ(nullptr, missing.sessionInfoClass);
    EXPECT_EQ(nullptr, missing.callSessionStateChanged);
    EXPECT_EQ(nullptr, missing.sessionStateClass);
    EXPECT_EQ(nullptr, missing.remoteSettingsCallOnUpdate);
    for (const char* line : {"Unable to find type [AnalyticsProbe.dll]QuarnEngine.Analytics.AnalyticsSessionInfo",
             "Unable to find method CallSessionStateChanged in [AnalyticsProbe.dll]QuarnEngine.Analytics.AnalyticsSessionInfo",
             "Unable to find type [AnalyticsProbe.dll]QuarnEngine.Analytics.AnalyticsSessionState",
             "Unable to find method CallOnUpdate in [AnalyticsProbe.dll]QuarnEngine.RemoteSettings"})
        EXPECT_EQ(1u, log.Count(line)) << line << "\n" << log.Text();
}

// The connect module registers the settings calls by class, then the session getters.
TEST_F(AnalyticsScriptTest, TheConnectCallsComeInClassOrder)
{
    ASSERT_EQ(32u, s_ConnectRegistered.size());
    const struct
    {
        size_t first, last;
        const char* prefix;
    } ranges[] = {
        {0, 10, "QuarnEngine.Connect.QuarnConnectSettings::"},
        {10, 18, "QuarnEngine.RemoteSettings::"},
        {18, 28, "QuarnEngine.Advertisements.QuarnAdsSettings::"},
        {28, 32, "QuarnEngine.Analytics.AnalyticsSessionInfo::"},
    };
    for (const auto& range : ranges)
        for (size_t i = range.first; i < range.last; ++i)
            EXPECT_EQ(0u, s_ConnectRegistered[i].rfind(range.prefix, 0)) << i << " " << s_ConnectRegistered[i];
    EXPECT_EQ("QuarnEngine.RemoteSettings::ForceUpdate", s_ConnectRegistered[10]);
    EXPECT_EQ("QuarnEngine.Advertisements.QuarnAdsSettings::SetGameId", s_ConnectRegistered[27]);
}

// The scripts read and write the manager's fields and its ads block; one game id
// serves every platform and every platform counts as enabled.
TEST_F(AnalyticsScriptTest, SettingsCallsReachTheManager)
{
    settings->GetAds().m_Enabled = true;
    EXPECT_EQ("True False 0 [] [] / True True True False []", Call("ReadSettings", "ConnectProbe"));
    EXPECT_EQ("game-7 True", Call("WriteSettings", "ConnectProbe"));
    EXPECT_TRUE(settings->GetEnabled());
    EXPECT_TRUE(settings->GetTestMode());
    EXPECT_EQ(2, settings->GetTestInitMode());
    EXPECT_STREQ("http://127.0.0.1:9/events", settings->GetTestEventUrl().c_str());
    EXPECT_STREQ("http://127.0.0.1:9/config", settings->GetTestConfigUrl().c_str());
    const QuarnAdsSettings& ads = settings->GetAds();
    EXPECT_FALSE(ads.m_Enabled);
    EXPECT_FALSE(ads.m_InitializeOnStartup);
    EXPECT_TRUE(ads.m_TestMode);
    EXPECT_STREQ("game-7", ads.m_GameId.c_str());
    EXPECT_EQ("True True 2 [http://127.0.0.1:9/events] [http://127.0.0.1:9/config] / True False False True [game-7]",
        Call("ReadSettings", "ConnectProbe"));
}

// A game without connect settings: the getters answer a fresh manager's values and the
// setters keep nothing, rather than reading through an empty slot.
TEST_F(AnalyticsScriptTest, SettingsCallsWithoutTheManagerAnswerItsDefaults)
{
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, nullptr);
    EXPECT_EQ("False False 0 [] [] / True False True False []", Call("ReadSettings", "ConnectProbe"));
    EXPECT_EQ(" True", Call("WriteSettings", "ConnectProbe"));
    EXPECT_EQ("False False 0 [] [] / True False True False []", Call("ReadSettings", "ConnectProbe"));
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, settings);
}

// The remote settings read the client's store by kind, fall back to the caller's
// default, and each update reaches the script's Updated handlers on the main thread.
TEST_F(AnalyticsScriptTest, RemoteSettingsReadTheClientsStoreAndHearItsUpdates)
{
    ASSERT_EQ(nullptr, GetConnectClient());
    EXPECT_EQ("0 0 [] FalseFalse -1,-1,-1 -1,-1 False,True [d,d,,True]", Call("ReadRemote", "ConnectProbe"));
    Call("ForceUpdate", "ConnectProbe");

    CreateConnectClient();
    ConnectClient* client = GetConnectClient();
    ASSERT_NE(nullptr, client);
    RunMainThreadJobs();
    Call("Subscribe", "ConnectProbe");
    JSONReadTransfer reader(R"({"prefs":{"i":5,"f":1.5,"b":true,"s":"x","B":null}})", 0, kMemTempAlloc);
    client->GetRemoteSettings().Update(reader);
    RunMainThreadJobs();
    EXPECT_EQ("1 4 [b,f,i,s] TrueFalse 5,-1,-1 1.5,-1 True,True [x,d,,True]", Call("ReadRemote", "ConnectProbe"));
    // An empty "prefs" empties the store and still notifies.
    JSONReadTransfer empty(R"({"prefs":{}})", 0, kMemTempAlloc);
    client->GetRemoteSettings().Update(empty);
    RunMainThreadJobs();
    EXPECT_EQ("2 0 [] FalseFalse -1,-1,-1 -1,-1 False,True [d,d,,True]", Call("ReadRemote", "ConnectProbe"));
    // Without a service handler there is no configuration to ask for.
    Call("ForceUpdate", "ConnectProbe");
    DestroyConnectClient();
}
