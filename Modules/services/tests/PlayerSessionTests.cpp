// The player session on a scripted start-up clock: what begins a session, what a
// resume keeps, the elapsed time, the stored values and the delete-all preservation.
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/connect/PersistedAppInfo.h"
#include "Modules/services/connect/PlayerSession.h"
#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/services/PlayerPrefsFolder.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/TextConversion.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The scripted clock counts in seconds, while the session reports its elapsed time in
// milliseconds: 60 s here is 60000 there.
double g_Seconds = 0.0;
double ReadSeconds() { return g_Seconds; }

// One call of the session event as received. The tests read state 0 as stopped and 1 as started,
// and elapsed as milliseconds.
struct Broadcast
{
    int32_t state;
    int64_t sessionId;
    int64_t elapsed;
};
std::vector<Broadcast> g_Broadcasts;
void RecordBroadcast(int32_t state, int64_t sessionId, int64_t elapsed)
{
    g_Broadcasts.push_back({state, sessionId, elapsed});
}

// In a home folder of the test's own: the session syncs the preferences to disk.
class PlayerSessionTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ResetPlayerPrefsFolder();
        PlayerPrefs::ResetStore();
        // The scripted reading has to be in place, and at zero, before the first
        // GetTimeSinceStartup call below, because that call fixes the origin. At(61) then means 61
        // seconds after start-up.
        SetStartupClockReading(ReadSeconds);
        g_Seconds = 0.0;
        GetTimeSinceStartup(); // the origin: 0 s
        g_Broadcasts.clear();
        // The recorder is registered ahead of the session, so no broadcast of the session can be
        // missed.
        GetGlobalCallbacks().servicesSessionEvent.Register(RecordBroadcast);
        session.Register();
    }
    void TearDown() override
    {
        // The callbacks, the clock and the preferences belong to the process, while each test has
        // a fixture of its own. What SetUp installed is taken out here, the session first, or it
        // would carry over into the next test.
        session.Unregister();
        GetGlobalCallbacks().servicesSessionEvent.Unregister(RecordBroadcast);
        SetStartupClockReading(nullptr);
        PlayerPrefs::ResetStore();
        ResetPlayerPrefsFolder();
        FileSystemTest::TearDown();
    }
    void At(double seconds) { g_Seconds = seconds; }
    // Only raises the event with an empty queue; no scene is loaded. The mode is what the session
    // looks at: the tests expect 2 to begin a session, and 0 and 1 to do nothing.
    void LoadScene(int32_t mode)
    {
        LoadAwakeQueue queue(kMemTempAlloc);
        GetGlobalCallbacks().sceneObjectsLoaded.Invoke(1, queue, mode);
    }
    void Pause(bool paused) { GetGlobalCallbacks().pauseChanged.Invoke(paused); }
    // The preferences hold the count and the id as decimal text, which has room for a full
    // unsigned 64-bit value, so both are parsed before they are compared.
    uint64_t StoredCount() { return StringToUInt64(PlayerPrefs::GetString(EngineString("quarn.player_session_count")).c_str()); }
    uint64_t StoredId() { return StringToUInt64(PlayerPrefs::GetString(EngineString("quarn.player_sessionid")).c_str()); }

    // Separate from the process-wide session behind GetPlayerSession, which stays null unless a
    // test creates it.
    PlayerSession session;
};
} // namespace

TEST_F(PlayerSessionTest, TheFirstSceneBeginsTheFirstSessionAndOtherLoadsDoNot)
{
    At(1);
    LoadScene(0);
    LoadScene(1);
    EXPECT_EQ(kSessionStopped, session.GetState());
    EXPECT_TRUE(g_Broadcasts.empty());
    LoadScene(2);
    EXPECT_EQ(kSessionStarted, session.GetState());
    EXPECT_NE(0u, session.GetSessionId());
    EXPECT_EQ(1u, session.GetSessionCount());
    EXPECT_EQ(1u, StoredCount());
    EXPECT_EQ(session.GetSessionId(), StoredId());
    ASSERT_EQ(1u, g_Broadcasts.size());
    EXPECT_EQ(1, g_Broadcasts[0].state);
    EXPECT_EQ(int64_t(session.GetSessionId()), g_Broadcasts[0].sessionId);
    // Another first-scene load while started changes nothing.
    LoadScene(2);
    EXPECT_EQ(1u, g_Broadcasts.size());
}

TEST_F(PlayerSessionTest, AResumeWithinThirtyMinutesKeepsTheSessionAndALaterOneBeginsANewOne)
{
    // A count left by an earlier run is continued and not restarted: 41 stored, so the first
    // session of this run is the 42nd.
    PlayerPrefs::SetString(EngineString("quarn.player_session_count"), EngineString("41"));
    At(1);
    LoadScene(2);
    const uint64_t first = session.GetSessionId();
    EXPECT_EQ(42u, session.GetSessionCount());
    // Sixty seconds after the start at 1 s, hence the 60000 ms expected after the pause.
    At(61);
    Pause(true);
    Pause(true); // the target equals the state: nothing
    EXPECT_EQ(2u, g_Broadcasts.size());
    EXPECT_EQ(60000u, session.GetElapsed());
    At(661); // ten minutes paused
    Pause(false);
    EXPECT_EQ(kSessionResumed, session.GetState());
    EXPECT_EQ(first, session.GetSessionId());
    // Resuming the same session must not raise the count; it went up once, when the session began.
    EXPECT_EQ(42u, StoredCount());
    At(671);
    // The ten paused minutes are left out: 60 s before the pause plus 671 - 661 = 10 s after it
    // make 70000 ms.
    EXPECT_EQ(70000u, session.GetElapsed());
    Pause(true);
    // 31 * 60 = 1860 s of pause is over the 1800 s limit, so this resume gives a new id, raises
    // the count to 43 and starts the elapsed time again from 0.
    At(671 + 31 * 60); // thirty-one minutes paused
    Pause(false);
    EXPECT_NE(first, session.GetSessionId());
    EXPECT_EQ(43u, session.GetSessionCount());
    EXPECT_EQ(43u, StoredCount());
    EXPECT_EQ(0u, session.GetElapsed());
}

TEST_F(PlayerSessionTest, RunningLongAfterStartUpWithoutAPauseBeginsANewSession)
{
    At(1);
    LoadScene(2);
    const uint64_t first = session.GetSessionId();
    // The session is now 1800 s old and the clock reads 1801 s. Although there was no pause before
    // it, the call below changes the id and the count; the state still becomes resumed, not
    // started.
    At(1801);
    Pause(false);
    EXPECT_EQ(kSessionResumed, session.GetState());
    EXPECT_NE(first, session.GetSessionId());
    EXPECT_EQ(2u, session.GetSessionCount());
}

TEST_F(PlayerSessionTest, QuitWhilePausedReportsTheElapsedTimeOfThePause)
{
    At(1);
    LoadScene(2);
    At(11);
    Pause(true);
    // The 489 s between the pause and the quit must not be counted: the elapsed time stays at 11 -
    // 1 = 10 s, in the pause's broadcast and in the one for the quit alike.
    At(500);
    GetGlobalCallbacks().applicationQuit.Invoke();
    EXPECT_EQ(kSessionStopped, session.GetState());
    // Start, pause and quit, in this order. The assertion ends the test if one is missing, so the
    // indexing below stays within the vector.
    ASSERT_EQ(3u, g_Broadcasts.size());
    EXPECT_EQ(10000, g_Broadcasts[1].elapsed);
    EXPECT_EQ(0, g_Broadcasts[2].state);
    EXPECT_EQ(10000, g_Broadcasts[2].elapsed);
    // Stopped: a pause change and a second quit do nothing.
    Pause(false);
    // A domain reload ends a running session, as the next test shows. This one has already
    // stopped, so there is no fourth broadcast.
    GetGlobalCallbacks().domainReloaded.Invoke();
    EXPECT_EQ(3u, g_Broadcasts.size());
}

// The session is running by the time the first scene's objects wake, and a reload of the
// scripts' domain ends it, once the reload is complete.
TEST_F(PlayerSessionTest, TheFirstSceneStartsItBeforeAwakeAndADomainReloadEndsIt)
{
    At(1);
    // The events are raised by hand here, because the state has to be checked between the loaded
    // and the awoken event, with the same queue passed to both.
    LoadAwakeQueue queue(kMemTempAlloc);
    GetGlobalCallbacks().sceneObjectsLoaded.Invoke(1, queue, 2);
    EXPECT_EQ(kSessionStarted, session.GetState());
    GetGlobalCallbacks().sceneObjectsAwoken.Invoke(1, queue, 2);
    EXPECT_EQ(1u, g_Broadcasts.size());
    At(5);
    // The loaded assemblies come before the end of the reload and must leave the session running;
    // it stops on the event after this one, with 5 - 1 = 4 s elapsed.
    GetGlobalCallbacks().assembliesLoaded.Invoke();
    EXPECT_EQ(kSessionStarted, session.GetState());
    GetGlobalCallbacks().domainReloaded.Invoke();
    EXPECT_EQ(kSessionStopped, session.GetState());
    ASSERT_EQ(2u, g_Broadcasts.size());
    EXPECT_EQ(0, g_Broadcasts[1].state);
    EXPECT_EQ(4000, g_Broadcasts[1].elapsed);
}

TEST_F(PlayerSessionTest, TheCloudUserIdIsKeptOrMadeOnceAndSurvivesADeleteAll)
{
    const EngineString key("quarn.cloud_userid");
    PlayerPrefs::SetString(key, EngineString("00000000000000000000000000000000"));
    const EngineString made = session.GetCloudUserId();
    ASSERT_EQ(32u, made.size());
    EXPECT_EQ(std::string::npos, std::string(made.c_str()).find_first_not_of("0123456789abcdef"));
    EXPECT_NE(EngineString("00000000000000000000000000000000"), made);
    EXPECT_EQ(made, PlayerPrefs::GetString(key));
    EXPECT_EQ(made, session.GetCloudUserId());

    // A second object, because the fixture's session has already given an id; this one has to take
    // the stored value.
    PlayerSession other;
    PlayerPrefs::SetString(key, EngineString("0123456789abcdef0123456789abcdef"));
    EXPECT_STREQ("0123456789abcdef0123456789abcdef", other.GetCloudUserId().c_str());

    At(1);
    LoadScene(2);
    const uint64_t id = session.GetSessionId();
    PlayerPrefs::SetString(EngineString("other"), EngineString("x"));
    // With a session running, the user id and the session id survive the deletion, while the count
    // and unrelated keys go. The user id kept is the one in the store at that moment, not the one
    // the session returned earlier.
    PlayerPrefs::DeleteAll();
    EXPECT_STREQ("0123456789abcdef0123456789abcdef", PlayerPrefs::GetString(key).c_str());
    EXPECT_EQ(id, StoredId());
    EXPECT_FALSE(PlayerPrefs::HasKey(EngineString("quarn.player_session_count")));
    EXPECT_FALSE(PlayerPrefs::HasKey(EngineString("other")));
}

TEST_F(PlayerSessionTest, TheProcessWideSessionIsMadeOnceAndAnswersTheSettingsUserId)
{
    // Needs a process without a session, so a test that creates one has to destroy it again, as
    // this one does at its end.
    ASSERT_EQ(nullptr, GetPlayerSession());
    EXPECT_TRUE(QuarnConnectSettings::GetUserId().empty());
    PlayerPrefs::SetString(EngineString("quarn.cloud_userid"), EngineString("fedcba9876543210fedcba9876543210"));
    CreatePlayerSession();
    PlayerSession* const created = GetPlayerSession();
    ASSERT_NE(nullptr, created);
    // A second creation must keep the existing object: pointers already handed out stay valid.
    CreatePlayerSession();
    EXPECT_EQ(created, GetPlayerSession());
    EXPECT_TRUE(created->IsRegistered());
    EXPECT_STREQ("fedcba9876543210fedcba9876543210", QuarnConnectSettings::GetUserId().c_str());
    DestroyPlayerSession();
    EXPECT_EQ(nullptr, GetPlayerSession());
    // Destroying when there is nothing left must be harmless.
    DestroyPlayerSession();
}

TEST_F(PlayerSessionTest, TheUserIdOfAnEarlierRunsValuesFileIsTakenAndKept)
{
    struct Case
    {
        const char* text;
        const char* id;
    };
    // In the fourth text the first "userid" holds a number, so it is passed over and the search
    // goes on to the later one that holds a string, "second".
    const Case texts[] = {
        {"{\"config_etag\":\"x\",\"userid\":\"abc\",\"sessionid\":\"7\"}", "abc"},
        {"{\"userid\":\"ab", ""},
        {"{\"user\":\"abc\"}", ""},
        {"{\"userid\":7,\"x\":\"\",\"userid\":\"second\"}", "second"},
        {"", ""},
    };
    for (const Case& test : texts)
        EXPECT_STREQ(test.id, ExtractStoredUserId(test.text, strlen(test.text)).c_str()) << test.text;

    // No cloud project id: the folder of "local." and the product GUID, the second layout.
    const std::string folder = std::string(GetPersistentDataPath().c_str()) + "/Quarn/" + GetProjectConnectAppId().c_str();
    // The path is quoted for the shell, since the data folder's name may contain spaces; -p makes
    // the missing parent folders too.
    ASSERT_EQ(0, system(("mkdir -p '" + folder + "/Cloud/Analytics'").c_str()));
    const std::string values = "{\"userid\":\"from-cloud-folder\"}";
    ASSERT_TRUE(WriteBytesToFile(values.data(), values.size(), EngineString((folder + "/Cloud/Analytics/values").c_str())));
    EXPECT_STREQ("from-cloud-folder", ReadStoredCloudUserId().c_str());

    // The store was reset in SetUp and holds no user id, so the session falls back to the file and
    // then writes the id to the preferences, where the next line finds it.
    EXPECT_STREQ("from-cloud-folder", session.GetCloudUserId().c_str());
    EXPECT_STREQ("from-cloud-folder", PlayerPrefs::GetString(EngineString("quarn.cloud_userid")).c_str());
    // The file is only read.
    EXPECT_EQ(0, system(("test -f '" + folder + "/Cloud/Analytics/values'").c_str()));
}
