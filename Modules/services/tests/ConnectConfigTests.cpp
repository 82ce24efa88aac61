// The "connect" section of the configuration document read into the connect client's
// record: each value's reading rule, the lists' merge, and the endpoints' scheme.
#include "Modules/services/connect/ConfigSectionRegistry.h"
#include "Modules/services/connect/ConnectConfig.h"
#include "Modules/services/tests/ServicesTestSupport.h"
#include "Runtime/serialization/json/JSONTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::vector<int32_t> ToVector(const dynamic_array<int32_t>& list)
{
    return std::vector<int32_t>(list.begin(), list.end());
}

// A holder registered in a registry of its own; Apply dispatches one document.
struct ConnectFixture
{
    ConnectFixture() { holder.Register(*registry); }
    ~ConnectFixture()
    {
        holder.Unregister(*registry);
        registry->Release();
    }
    ConfigValue& Apply(const std::string& document)
    {
        registry->Dispatch(EngineString(document.c_str()));
        return holder.config;
    }
    ConfigSectionRegistry* registry = ConfigSectionRegistry::Create();
    ConnectConfigHolder holder;
};

std::string Connect(const std::string& members)
{
    return "{\"connect\":{" + members + "}}";
}

std::string Session(const std::string& members)
{
    return Connect("\"session\":{" + members + "}");
}
} // namespace

TEST(ConnectConfig, AFreshRecordHoldsTheDefaults)
{
    ConnectConfigHolder holder;
    const ConfigValue& config = holder.config;
    EXPECT_FALSE(holder.IsRegistered());
    EXPECT_TRUE(config.enabled);
    EXPECT_STREQ(kDefaultEventsEndpoint, config.eventsEndpoint.c_str());
    EXPECT_STREQ(kDefaultNewEventsEndpoint, config.newEventsEndpoint.c_str());
    EXPECT_STREQ(kDefaultConfigEndpoint, config.configEndpoint.c_str());
    for (const char* events : {kDefaultEventsEndpoint, kDefaultNewEventsEndpoint})
        EXPECT_EQ("/v1/events", std::string(events).substr(std::string(events).size() - 10)) << events;
    EXPECT_EQ(std::string::npos, std::string(kDefaultConfigEndpoint).find('/', 8));
    EXPECT_FALSE(config.limitUserTracking);
    EXPECT_EQ(-1, config.protocolVersion);
    EXPECT_EQ((std::vector<int32_t>{60, 120, 120, 300, 600, 900}), ToVector(config.appRunningTimeouts));
    EXPECT_EQ(1800, config.session.resumeTimeout);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 30, 60, 120, 300}), ToVector(config.session.dispatchRetryIntervals));
    const GroupingConfig& g = config.session.grouping;
    EXPECT_EQ((std::vector<uint32_t>{300, 30, 1, 300, 2592000, 20, 60}),
        (std::vector<uint32_t>{g.maxNumInQueue, g.maxNumInGroup, g.minWaitNumInGroup, g.maxTimeout, g.archivedSessionExpiry,
            g.maxContinuousRequest, g.maxContinuousRequestTimeout}));
}

TEST(ConnectConfig, BoolsReadTrueOnlyFromTrueCaseInsensitiveTrueTextOrANonZeroNumber)
{
    const struct
    {
        const char* value;
        bool expected;
    } cases[] = {
        {"true", true}, {"false", false}, {"\"TRUE\"", true}, {"\"True\"", true}, {"\"yes\"", false}, {"\"true \"", false},
        {"null", false}, {"2", true}, {"0", false}, {"0.5", true}, {"[true]", false}, {"{}", false},
    };
    for (const auto& c : cases)
    {
        for (bool start : {false, true})
        {
            ConnectFixture fixture;
            fixture.holder.config.enabled = start;
            fixture.holder.config.limitUserTracking = !start;
            const ConfigValue& config = fixture.Apply(Connect(std::string("\"enabled\":") + c.value + ",\"limit_user_tracking\":" + c.value));
            EXPECT_EQ(c.expected, config.enabled) << c.value;
            EXPECT_EQ(c.expected, config.limitUserTracking) << c.value;
        }
    }
}

TEST(ConnectConfig, SignedAndUnsignedIntegersTruncateOtherNumbersAndParseLeadingDigits)
{
    const struct
    {
        const char* value;
        int32_t signedValue;
        uint32_t unsignedValue;
    } cases[] = {
        {"7", 7, 7},
        {"\"7abc\"", 7, 7},
        {"\"abc\"", 0, 0},
        {"3.9", 3, 3},
        {"-3.9", -3, 4294967293u},
        {"true", 0, 0},
        {"null", 0, 0},
        {"[]", 0, 0},
        {"-1", -1, 4294967295u},
        {"3000000000", -1294967296, 3000000000u},
        {"8589934593", 1, 1},
        {"1e300", 0, 0},
    };
    for (const auto& c : cases)
    {
        ConnectFixture fixture;
        const ConfigValue& config =
            fixture.Apply(Connect(std::string("\"protocol_version\":") + c.value + ",\"session\":{\"grouping\":{\"max_num_in_group\":" + c.value +
                                  ",\"archived_session_expiry_time_in_sec\":" + c.value + "}}"));
        EXPECT_EQ(c.signedValue, config.protocolVersion) << c.value;
        EXPECT_EQ(c.unsignedValue, config.session.grouping.maxNumInGroup) << c.value;
        EXPECT_EQ(c.unsignedValue, config.session.grouping.archivedSessionExpiry) << c.value;
        EXPECT_EQ(300u, config.session.grouping.maxNumInQueue) << c.value;
    }
}

TEST(ConnectConfig, ListsTakeTheirFirstTwentyNonZeroEntriesAndKeepTheirValuesOtherwise)
{
    std::string twentyFive = "[";
    std::vector<int32_t> firstTwenty;
    for (int i = 1; i <= 25; ++i)
    {
        twentyFive += (i > 1 ? "," : "") + std::to_string(i);
        if (i <= 20)
            firstTwenty.push_back(i);
    }
    twentyFive += "]";
    const std::vector<int32_t> previous = {1, 2, 30, 60, 120, 300};
    const struct
    {
        std::string value;
        std::vector<int32_t> expected;
        int unexpectedNodeErrors;
    } cases[] = {
        {"[0, 5, 0, 10]", {5, 10}, 0},
        {"[0, 0]", previous, 0},
        {"[]", previous, 0},
        {"null", previous, 0},
        {twentyFive, firstTwenty, 0},
        {"[\"4\", 2.5, true, null]", {4, 2}, 0},
        {"5", previous, 1},
        {"{\"a\":1}", previous, 1},
    };
    for (const auto& c : cases)
    {
        ConnectFixture fixture;
        ServicesLogCapture log;
        const ConfigValue& config = fixture.Apply(Session("\"dispatch_retry_in_sec\":" + c.value));
        EXPECT_EQ(c.expected, ToVector(config.session.dispatchRetryIntervals)) << c.value;
        EXPECT_EQ(c.unexpectedNodeErrors, log.Count("Unexpected node type.")) << c.value;
        fixture.Apply(Connect("\"app_running_timeout_in_sec\":" + c.value));
        const std::vector<int32_t> timeouts = c.expected == previous ? std::vector<int32_t>{60, 120, 120, 300, 600, 900} : c.expected;
        EXPECT_EQ(timeouts, ToVector(config.appRunningTimeouts)) << c.value;
    }
}

TEST(ConnectConfig, TheResumeTimeoutIgnoresZero)
{
    const struct
    {
        const char* value;
        int32_t expected;
    } cases[] = {{"0", 1800}, {"\"0\"", 1800}, {"null", 1800}, {"{}", 1800}, {"45", 45}, {"\"90s\"", 90}, {"-5", -5}};
    for (const auto& c : cases)
    {
        ConnectFixture fixture;
        EXPECT_EQ(c.expected, fixture.Apply(Session(std::string("\"resume_timeout_in_sec\":") + c.value)).session.resumeTimeout) << c.value;
    }
}

TEST(ConnectConfig, EndpointsAreTakenOnlyAsHttpsUrls)
{
    const std::string kept = kDefaultEventsEndpoint;
    const struct
    {
        const char* value;
        std::string expected;
    } cases[] = {
        {"\"https://collector.example/v1/events\"", "https://collector.example/v1/events"},
        {"\"http://collector.example/v1/events\"", kept},
        {"\"file:///etc/passwd\"", kept},
        {"\"HTTPS://upper.example/\"", kept},
        {"\"https:/one-slash\"", kept},
        {"42", kept},
        {"{}", kept},
        {"null", kept},
        {"\"\"", kept},
    };
    for (const auto& c : cases)
    {
        ConnectFixture fixture;
        const ConfigValue& config = fixture.Apply(Connect(std::string("\"events_end_point\":") + c.value +
                                                          ",\"events_new_end_point\":" + c.value + ",\"config_end_point\":" + c.value));
        EXPECT_EQ(c.expected, config.eventsEndpoint.c_str()) << c.value;
        const bool taken = c.expected != kept;
        EXPECT_EQ(taken ? c.expected : std::string(kDefaultNewEventsEndpoint), config.newEventsEndpoint.c_str()) << c.value;
        EXPECT_EQ(taken ? c.expected : std::string(kDefaultConfigEndpoint), config.configEndpoint.c_str()) << c.value;
    }
    // A later document keeps what an earlier one set.
    ConnectFixture fixture;
    fixture.Apply(Connect("\"events_end_point\":\"https://first.example/v1/events\",\"protocol_version\":4"));
    const ConfigValue& config = fixture.Apply(Connect("\"events_end_point\":\"http://second.example/v1/events\""));
    EXPECT_STREQ("https://first.example/v1/events", config.eventsEndpoint.c_str());
    EXPECT_EQ(4, config.protocolVersion);
}

TEST(ConnectConfig, TheTextRuleOfOtherValues)
{
    const struct
    {
        const char* value;
        const char* text;
    } cases[] = {
        {"42", "42"}, {"-42", "-42"}, {"3000000000", "3000000000"}, {"-9000000000", "-9000000000"},
        {"18000000000000000000", "18000000000000000000"}, {"1.5", "1.500000"}, {"true", "true"}, {"false", "false"},
        {"null", ""}, {"[1]", ""}, {"\"abc\"", "abc"},
    };
    for (const auto& c : cases)
    {
        JSONReadTransfer reader((std::string("{\"k\":") + c.value + "}").c_str(), 0, kMemTempAlloc);
        EngineString text("unchanged");
        ReadJsonString(reader, "k", text);
        EXPECT_STREQ(c.text, text.c_str()) << c.value;
        ReadJsonString(reader, "absent", text);
        EXPECT_STREQ(c.text, text.c_str()) << c.value;
    }
}

TEST(ConnectConfig, ADocumentWithoutAConnectObjectReadsNothing)
{
    for (const char* document : {R"({"prefs":{"enabled":false}})", R"({"connect":5})", R"({"connect":[{"enabled":false}]})", R"([1])"})
    {
        ConnectConfigHolder holder;
        JSONReadTransfer reader(document, 0, kMemTempAlloc);
        ConnectConfigHolder::OnConnectSection(&holder, EngineString("connect"), reader);
        EXPECT_TRUE(holder.config.enabled) << document;
        EXPECT_EQ(strcmp(document, R"({"connect":5})") == 0 || strcmp(document, R"({"connect":[{"enabled":false}]})") == 0,
            reader.MemberFound())
            << document;
    }
    ConnectConfigHolder holder;
    JSONReadTransfer reader(R"({"connect":{"enabled":false}})", 0, kMemTempAlloc);
    ConnectConfigHolder::OnConnectSection(&holder, EngineString("connect"), reader);
    EXPECT_FALSE(holder.config.enabled);
    EXPECT_TRUE(reader.MemberFound());
}

TEST(ConnectConfig, TheHolderRegistersOnce)
{
    ConfigSectionRegistry* registry = ConfigSectionRegistry::Create();
    ConnectConfigHolder holder;
    holder.Unregister(*registry);
    holder.Register(*registry);
    holder.Register(*registry);
    EXPECT_TRUE(holder.IsRegistered());
    EXPECT_EQ(1u, registry->GetCallbackCount(EngineString("connect")));
    holder.Unregister(*registry);
    holder.Unregister(*registry);
    EXPECT_FALSE(holder.IsRegistered());
    EXPECT_EQ(0u, registry->GetCallbackCount(EngineString("connect")));
    registry->Release();
}
