// The persisted app state's text and the session header's JSON forms.
#include "Modules/services/connect/PersistedAppInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Save(PersistedAppInfo& record)
{
    // The result is copied into a std::string before the local EngineString goes away, so the
    // caller can keep it and the test macros can compare and print it.
    EngineString text;
    PersistedState::SaveToText(record, text);
    return text.c_str();
}
} // namespace

TEST(PersistedAppInfo, SavingWritesEveryMemberInOrderAndAnAnalyticsRecordAddsItsWindow)
{
    PersistedAppInfo fresh;
    EXPECT_EQ(R"({"config_etag":"","app_info_hash":0,"app_installed":false,"engine_ver":"","app_ver":""})", Save(fresh));

    PersistedAnalyticsAppInfo analytics;
    // The quotes inside the value make the writer escape them; they must appear as \" in the
    // expected text and come back unescaped after the load.
    analytics.configEtag = "\"etag-1\"";
    // Above 2147483647, so a writer that went through a signed 32-bit integer would print
    // -294967296 instead.
    analytics.appInfoHash = 4000000000u;
    analytics.appInstalled = true;
    analytics.engineVer = "1.2.3q1";
    analytics.appVer = "0.9";
    analytics.customEventTime = 1767225600123ull;
    analytics.customEventCount = 42;
    // Save takes the base type by reference, yet the two event members are expected in the text,
    // so what is written follows the record's real type and not the parameter's.
    const std::string text = Save(analytics);
    EXPECT_EQ(R"({"config_etag":"\"etag-1\"","app_info_hash":4000000000,"app_installed":true,"engine_ver":"1.2.3q1","app_ver":"0.9",)"
              R"("custom_event_time":1767225600123,"custom_event_count":42})",
        text);

    // Comparing the second save with the first covers all seven members at once: a member that was
    // lost or changed on loading would make the two texts differ.
    PersistedAnalyticsAppInfo copy;
    EXPECT_TRUE(PersistedState::LoadFromText(copy, EngineString(text.c_str())));
    EXPECT_EQ(text, Save(copy));
}

TEST(PersistedAppInfo, LoadingReadsByTheConfigurationRulesAndKeepsWhatTheTextLacks)
{
    PersistedAnalyticsAppInfo record;
    record.engineVer = "old-engine";
    record.appVer = "old-app";
    record.configEtag = "etag";
    record.customEventCount = 7;
    EXPECT_FALSE(PersistedState::LoadFromText(record, EngineString("")));
    EXPECT_STREQ("etag", record.configEtag.c_str());

    // What the rows show: "TRUE" is true whatever its case while "yes" is false, the text "12" is
    // read as 12, -1 wraps to 4294967295, the number 1 is true, 5 becomes the string "5" and 2.9
    // is cut to 2.
    const struct
    {
        const char* text;
        bool installed;
        uint32_t hash;
        const char* etag;
        uint32_t count;
    } cases[] = {
        {R"({"app_installed":"TRUE","app_info_hash":"12"})", true, 12, "etag", 7},
        {R"({"app_installed":"yes","app_info_hash":-1})", false, 4294967295u, "etag", 7},
        {R"({"app_installed":1,"config_etag":5,"custom_event_count":2.9})", true, 0, "5", 2},
        {R"({"config_etag":null})", false, 0, "", 7},
        // Not an object, or not JSON at all: read, and nothing changes.
        {R"([{"app_installed":true}])", false, 0, "etag", 7},
        {"not json", false, 0, "etag", 7},
    };
    for (const auto& c : cases)
    {
        // Each row starts from a new record. The seeded members have values other than their
        // defaults, so a load that cleared a member the text does not name would be noticed; the
        // hash and the installed flag start at 0 and false.
        PersistedAnalyticsAppInfo loaded;
        loaded.engineVer = "old-engine";
        loaded.configEtag = "etag";
        loaded.customEventCount = 7;
        // True does not mean that a member was found: the array and the text that is not JSON give
        // it as well.
        EXPECT_TRUE(PersistedState::LoadFromText(loaded, EngineString(c.text))) << c.text;
        EXPECT_EQ(c.installed, loaded.appInstalled) << c.text;
        EXPECT_EQ(c.hash, loaded.appInfoHash) << c.text;
        EXPECT_STREQ(c.etag, loaded.configEtag.c_str()) << c.text;
        EXPECT_EQ(c.count, loaded.customEventCount) << c.text;
        // No row names engine_ver, so the old value has to survive every one of them.
        EXPECT_STREQ("old-engine", loaded.engineVer.c_str()) << c.text;
    }
}

TEST(PersistedAppInfo, ResetKeepsTheVersions)
{
    PersistedAnalyticsAppInfo record;
    record.configEtag = "etag";
    record.engineVer = "e";
    record.appVer = "a";
    record.appInfoHash = 9;
    record.appInstalled = true;
    record.customEventTime = 5;
    record.customEventCount = 6;
    // Called through the base type on purpose: the event time and count must also return to 0,
    // which happens only if the call reaches the derived record's reset.
    static_cast<PersistedAppInfo&>(record).Reset();
    EXPECT_EQ(R"({"config_etag":"","app_info_hash":0,"app_installed":false,"engine_ver":"e","app_ver":"a",)"
              R"("custom_event_time":0,"custom_event_count":0})",
        Save(record));
}

TEST(CommonHeaderFields, OptionalMembersAppearOnlyWithAValueInTheirOrder)
{
    CommonHeaderFields header;
    header.appId = "app";
    header.userId = "user";
    // The largest signed 64-bit value, 2^63 - 1; it must be printed digit for digit, which a
    // detour through a double would not allow.
    header.sessionId = 9223372036854775807ull;
    header.platform = "LinuxPlayer";
    // Written as an unsigned 32-bit number: 4294967296 - 3 = 4294967293 in the text below.
    header.platformId = -3;
    header.sdkVer = "q1.0";
    EngineString text;
    header.ToText(text);
    EXPECT_STREQ(R"({"appid":"app","userid":"user","sessionid":9223372036854775807,"platform":"LinuxPlayer","platformid":4294967293,)"
                 R"("sdk_ver":"q1.0"})",
        text.c_str());

    header.sessionCount = 2;
    header.debugDevice = true;
    header.localProjectId = "local.x";
    header.buildGuid = "0123456789abcdef0123456789abcdef";
    header.deviceId = "unknown";
    header.serviceDisabled = true;
    // The same string object is used again, so the call has to replace the earlier text and not
    // append to it. The fields themselves are unchanged in form, only placed under the given name.
    header.ToWrappedText("common", text);
    EXPECT_STREQ(R"({"common":{"appid":"app","userid":"user","sessionid":9223372036854775807,"platform":"LinuxPlayer",)"
                 R"("platformid":4294967293,"sdk_ver":"q1.0","session_count":2,"debug_device":true,"localprojectid":"local.x",)"
                 R"("build_guid":"0123456789abcdef0123456789abcdef","deviceid":"unknown","service_disabled":true}})",
        text.c_str());
}
