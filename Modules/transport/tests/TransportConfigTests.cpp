/*
 * The tests follow a configuration from plain settable fields to the frozen form a host runs on. A
 * ConnectionConfig gains channels, settles derived values when copied, is validated, and is frozen
 * by RuntimeConnectionConfig with a CRC; HostTopology joins a default and special ones, and
 * RuntimeHostTopology adds up their totals. Many refusals are checked twice, by the returned value
 * and by the log text that LogLines captures, so the wording of a message is part of what is
 * tested. The last test instead records reports through a log handler, whose list is shared static
 * state.
 */
#include "Modules/transport/TransportConfig.h"
#include "Modules/networking/tests/LogLines.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace qnet;

TEST(TransportConfig, FreshConfigurationAndItsCopy)
{
    ConnectionConfig fresh;
    EXPECT_EQ(0u, fresh.GetChannelCount());
    EXPECT_EQ(0u, fresh.acksType);
    EXPECT_EQ(150000u, fresh.initialBandwidth);
    EXPECT_EQ(150000u, ConnectionConfig(fresh).initialBandwidth);

    // A bandwidth of 0 asks the copy to derive one from packet size and update interval.
    ConnectionConfig derived;
    derived.initialBandwidth = 0;
    EXPECT_EQ(150000u, ConnectionConfig(derived).initialBandwidth);
    derived.packetSize = 1000;
    derived.minUpdateTimeout = 30;
    // 1000 bytes every 30 ms are 1000 * 1000 / 30 = 33333 bytes a second, rounded down. The source
    // must still hold 0 here: had the earlier copy written its result back, this one would give
    // 150000.
    EXPECT_EQ(33333u, ConnectionConfig(derived).initialBandwidth);

    ConnectionConfig reliable;
    EXPECT_EQ(0, reliable.AddChannel(kQosReliable));
    EXPECT_EQ(1u, reliable.acksType);
    // AddChannel raises acksType at once but leaves this flag alone; it is the copy that works the
    // flag out from the channels.
    EXPECT_EQ(0, reliable.hasReliableChannel);
    ConnectionConfig copy(reliable);
    EXPECT_EQ(1, copy.hasReliableChannel);
    EXPECT_EQ(1u, copy.GetChannelCount());
    EXPECT_EQ(kQosReliable, copy.GetChannelQos(0));
}

TEST(TransportConfig, ChannelLimitAndLookUps)
{
    LogLines log;
    ConnectionConfig config;
    for (int i = 0; i < 254; ++i)
        ASSERT_EQ(i, config.AddChannel(kQosUnreliable));
    // The 255th channel is refused with 0, which is also the id of the first channel, so only the
    // count and the log line tell the two apart.
    EXPECT_EQ(0, config.AddChannel(kQosUnreliable));
    EXPECT_EQ(254u, config.GetChannelCount());
    EXPECT_TRUE(log.Contains("exceeded channel limit, maximum allowed channels is 255"));

    // Ids run from 0 to 253 here. An id beyond them is answered with 0 and a line, not with a read
    // past the channels.
    EXPECT_EQ(0, config.GetChannelQos(300));
    EXPECT_TRUE(log.Contains("Channel num out of range max channel {253} requested channel {300}"));

    EXPECT_EQ(kQosFlagReliable | kQosFlagFragmented | kQosFlagSequenced, GetQosEntry(kQosReliableFragmentedSequenced).flags);
    EXPECT_EQ(8u, GetQosEntry(kQosReliableFragmentedSequenced).headerBytes);
    EXPECT_EQ(3u, GetQosEntry(11).headerBytes);
    EXPECT_TRUE(log.Contains("Error: wrong qos type: {11} Unreliable will use instead"));

    // From 1 to 4 each step adds 32 ids; 0 and anything past the table's end, such as 5, give no
    // window.
    const uint32_t windows[][2] = {{0, 0}, {1, 32}, {2, 64}, {3, 96}, {4, 128}, {5, 0}};
    for (const auto& row : windows)
        EXPECT_EQ(row[1], GetAcksWindowSize(row[0])) << "AcksType " << row[0];
}

TEST(TransportConfig, PacketSizeAndPathSetters)
{
    LogLines log;
    ConnectionConfig config;
    // 38 is the smallest size taken, and a refused one leaves the default of 1500 in place.
    EXPECT_FALSE(config.SetPacketSize(37));
    EXPECT_EQ(1500, config.packetSize);
    EXPECT_TRUE(log.Contains("Packet size {37} is too small, min MTU {38}"));
    EXPECT_TRUE(config.SetPacketSize(38));
    EXPECT_EQ(38, config.packetSize);

    EXPECT_TRUE(config.SetSSLCertFilePath("cert.pem"));
    // 1023 characters is the longest path taken. One more is refused whole, not cut, and the
    // earlier path stays.
    EXPECT_FALSE(config.SetSSLCertFilePath(std::string(1024, 'a').c_str()));
    EXPECT_STREQ("cert.pem", config.sslCertFilePath);
    EXPECT_TRUE(config.SetSSLCertFilePath(std::string(1023, 'a').c_str()));
    EXPECT_EQ(1023u, std::string(config.sslCertFilePath).size());
}

TEST(TransportConfig, ConfigCrcFollowsTheAcknowledgementBytes)
{
    auto crc = [](uint8_t qos, uint32_t acksType) {
        ConnectionConfig config;
        config.AddChannel(qos);
        // Must follow AddChannel, which sets acksType itself when a reliable channel is added.
        config.acksType = acksType;
        return RuntimeConnectionConfig(config).configCrc;
    };
    EXPECT_NE(crc(kQosReliable, 1), crc(kQosReliable, 3));
    EXPECT_EQ(crc(kQosUnreliable, 1), crc(kQosUnreliable, 3));
    EXPECT_NE(crc(kQosReliable, 1), crc(kQosReliable, 2));
    // Together with the check below, this shows that the CRC still depends on the acksType asked
    // for, although the frozen configuration of an unreliable channel holds 0.
    EXPECT_NE(crc(kQosUnreliable, 1), crc(kQosUnreliable, 2));

    // Without a reliable channel the frozen form keeps no acknowledgements.
    ConnectionConfig unreliable;
    unreliable.AddChannel(kQosUnreliable);
    unreliable.acksType = 3;
    EXPECT_EQ(0u, RuntimeConnectionConfig(unreliable).config.acksType);

    // The stored word is the CRC byte-reversed: in memory order it reads big-endian.
    ConnectionConfig config;
    uint32_t acksAfter = 0;
    uint32_t computed = ComputeConfigCrc(ConnectionConfig(config), acksAfter);
    uint32_t stored = RuntimeConnectionConfig(config).configCrc;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&stored);
    // The top byte is widened first because a value of 128 or more shifted left by 24 does not fit
    // the int it would be promoted to.
    EXPECT_EQ(computed, static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
}

TEST(TransportConfig, RuntimeTopologyTotals)
{
    ConnectionConfig defaults;
    defaults.AddChannel(kQosReliable);
    defaults.AddChannel(kQosUnreliable);
    defaults.AddChannel(kQosStateUpdate);
    ConnectionConfig special;
    special.AddChannel(kQosUnreliable);
    special.AddChannel(kQosUnreliable);
    special.packetSize = 1800;
    special.minUpdateTimeout = 4;
    special.disconnectTimeout = 9000;
    HostTopology topology(defaults, 10);
    EXPECT_EQ(1, topology.AddSpecialConnectionConfig(special));

    RuntimeHostTopology frozen(topology);
    // 10 default connections, 1 special one and 1 extra slot make 12. The extra slot counts with
    // the default's channels: 11 * 3 + 1 * 2 = 35.
    EXPECT_EQ(12, frozen.connectionSlotCount);
    EXPECT_EQ(35u, frozen.channelCount);
    // The extremes are taken over both configurations; here the special one supplies each of them.
    EXPECT_EQ(1800, frozen.largestPacketSize);
    EXPECT_EQ(4, frozen.smallestMinUpdateTimeout);
    EXPECT_EQ(5010u, frozen.defaultConfig.longestTimeout);
    // 9000 + 4, the special configuration's disconnect timeout plus its update interval. The host
    // takes the longer of the two, while the default keeps its own 5010.
    EXPECT_EQ(9004u, frozen.longestTimeout);
    ASSERT_NE(nullptr, frozen.GetConfig(1));
    EXPECT_EQ(2, frozen.GetConfig(1)->channelCount);
    // Index 1 is the id AddSpecialConnectionConfig returned; the first index past the last
    // configuration gives null.
    EXPECT_EQ(nullptr, frozen.GetConfig(2));
}

TEST(TransportConfig, GlobalConfigurationValidation)
{
    LogLines log;
    GlobalConfig source;
    source.maxHosts = 300;
    GlobalConfig validated;
    // Too many hosts is repaired and reported, and validation still succeeds, unlike the settings
    // refused below.
    ASSERT_TRUE(ValidateGlobalConfig(source, validated));
    EXPECT_EQ(255, validated.maxHosts);
    EXPECT_TRUE(log.Contains("maximum hosts should be <= 255"));
    // The source was given no callbacks, yet the validated copy has ones that can be called.
    ASSERT_NE(nullptr, validated.eventAvailable);
    ASSERT_NE(nullptr, validated.connectionSendable);
    validated.eventAvailable(1);
    validated.connectionSendable(1, 2);

    // Settings that would divide by zero or leave the workers without timer buckets.
    struct Case
    {
        const char* name;
        uint8_t threadPoolSize;
        uint32_t minTimer;
        uint32_t maxTimer;
        const char* message;
    };
    const Case refused[] = {
        {"no worker threads", 0, 1, 12000, "ThreadPoolSize should be greater than 0"},
        {"zero timer resolution", 1, 0, 12000, "MinTimerTimeout should be greater than 0"},
        {"buckets beyond reach", 1, 1, 0xFFFFFFFFu, "needs too many timer buckets"},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        GlobalConfig bad;
        bad.threadPoolSize = c.threadPoolSize;
        bad.minTimerTimeout = c.minTimer;
        bad.maxTimerTimeout = c.maxTimer;
        EXPECT_FALSE(ValidateGlobalConfig(bad, validated));
        EXPECT_TRUE(log.Contains(c.message));
    }
    // What counts is the number of buckets, the longest timeout over the resolution: 0xFFFFFFFF /
    // 10 is still over 400 million, while 120000 / 10 is 12000.
    GlobalConfig coarse;
    coarse.minTimerTimeout = 10;
    coarse.maxTimerTimeout = 0xFFFFFFFFu;
    EXPECT_FALSE(ValidateGlobalConfig(coarse, validated));
    coarse.maxTimerTimeout = 120000;
    EXPECT_TRUE(ValidateGlobalConfig(coarse, validated));
    // The simulator's range is not read by a player that has no simulator.
    GlobalConfig noSimulator;
    noSimulator.minNetSimulatorTimeout = 0;
    noSimulator.maxNetSimulatorTimeout = 0;
    // The refusals above left their lines in the log, which has to be empty for the last check.
    log.Clear();
    EXPECT_TRUE(ValidateGlobalConfig(noSimulator, validated));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(TransportConfig, ConnectionConfigurationsThatCannotRunAreRefused)
{
    LogLines log;
    struct Case
    {
        const char* field;
        // A pointer to member lets one loop zero a different field in each row.
        uint32_t ConnectionConfig::*member;
    };
    const Case cases[] = {
        {"MinUpdateTimeout", &ConnectionConfig::minUpdateTimeout},
        {"PingTimeout", &ConnectionConfig::pingTimeout},
        {"ReducedPingTimeout", &ConnectionConfig::reducedPingTimeout},
    };
    // Known to pass on its own, so a topology with this default can only be refused for its
    // special configuration.
    ConnectionConfig good;
    EXPECT_TRUE(ValidateConnectionConfig(good));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        log.Clear();
        ConnectionConfig config;
        config.*c.member = 0;
        EXPECT_FALSE(ValidateConnectionConfig(config));
        EXPECT_TRUE(log.Contains(std::string(c.field) + " should be greater than 0"));
        // A special configuration is checked as strictly as the default one.
        HostTopology topology(good, 4);
        topology.AddSpecialConnectionConfig(config);
        EXPECT_FALSE(ValidateHostTopology(topology));
    }
    // AcksType selects a window of up to 4 x 32 ids; a larger number is refused, not
    // taken as a window beyond the acknowledgement maps.
    const uint32_t acksTypes[] = {5, 0x7FFFFFFFu, 0xFFFFFFFFu};
    for (uint32_t acksType : acksTypes)
    {
        SCOPED_TRACE(acksType);
        log.Clear();
        ConnectionConfig config;
        config.AddChannel(kQosReliable);
        config.acksType = acksType;
        EXPECT_FALSE(ValidateConnectionConfig(config));
        EXPECT_TRUE(log.Contains("AcksType {" + std::to_string(acksType) + "} should be 4 or less"));
        HostTopology topology(good, 4);
        topology.AddSpecialConnectionConfig(config);
        EXPECT_FALSE(ValidateHostTopology(topology));
    }
    ConnectionConfig widest;
    widest.acksType = 4;
    EXPECT_TRUE(ValidateConnectionConfig(widest));
    // A zero update interval no longer divides the derived bandwidth by zero.
    ConnectionConfig zero;
    zero.minUpdateTimeout = 0;
    zero.initialBandwidth = 0;
    EXPECT_EQ(0u, ConnectionConfig(zero).initialBandwidth);
}

namespace
{
std::vector<std::pair<std::string, int32_t>>& ReportedModes()
{
    // Outlives the test that fills it, so a test has to clear it before recording.
    static std::vector<std::pair<std::string, int32_t>> reports;
    return reports;
}

void RecordReport(const EngineString& message, int32_t, const char*, int32_t, int32_t mode, int32_t, int32_t, void*)
{
    // The text is copied into a std::string, so the record does not depend on the message after
    // the handler returns.
    ReportedModes().emplace_back(message.c_str(), mode);
}
} // namespace

// Every refusal and repair of a configuration is reported as an error, the clamp of
// the host count included.
TEST(TransportConfig, ConfigurationMessagesAreErrors)
{
    LogLines log;
    ReportedModes().clear();
    SetLogMessageHandler(RecordReport);
    GetQosEntry(11);
    ConnectionConfig config;
    config.SetPacketSize(37);
    // With no channels the highest id in the message is 0 - 1 = -1.
    config.GetChannelQos(0);
    GlobalConfig source;
    source.maxHosts = 256;
    GlobalConfig validated;
    ValidateGlobalConfig(source, validated);
    // Removed before the checks, because a failing ASSERT returns from the test at once and would
    // leave the handler installed for later tests.
    RemoveLogMessageHandler(RecordReport);

    const char* const texts[] = {
        "Error: wrong qos type: {11} Unreliable will use instead",
        "Packet size {37} is too small, min MTU {38}",
        "Channel num out of range max channel {-1} requested channel {0}",
        "maximum hosts should be <= 255",
    };
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        const auto found = std::find_if(ReportedModes().begin(), ReportedModes().end(),
            [&](const std::pair<std::string, int32_t>& report) { return report.first.find(text) != std::string::npos; });
        // Has to stop the test on failure, since the next line reads through the iterator.
        ASSERT_NE(ReportedModes().end(), found);
        EXPECT_EQ(1, found->second);
    }
}
