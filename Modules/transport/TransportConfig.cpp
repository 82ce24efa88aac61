/*
 * Turns the settings a host is given into the checked, precomputed form it runs on. Settings are
 * gathered in ConnectionConfig and HostTopology, where setters refuse bad values one at a time and
 * copying a ConnectionConfig fills in derived values. The Validate functions then log what they
 * refuse and return false. RuntimeConnectionConfig takes a normalised copy and adds a checksum and
 * the longest timeout, and RuntimeHostTopology combines the default and special configs into
 * host-wide totals. The later steps rely on that copy, since it is where the reliable-channel flag
 * is brought in line with the channel list.
 */
#include "Modules/transport/TransportConfig.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace qnet
{
namespace
{
constexpr int32_t kLogModeError = 1;

void LogError(const EngineString& text)
{
    LogMessage(text.c_str(), 0, "", 0, kLogModeError);
}

// Indexed directly by the qos value, so the row order has to match the numbering of the qos kinds.
const QosEntry kQosTable[kQosKindCount] = {
    {0, 3, 0},
    {kQosFlagFragmented, 6, 0},
    {kQosFlagSequenced, 4, 0},
    {kQosFlagReliable, 5, 0},
    {kQosFlagReliable | kQosFlagFragmented, 8, 0},
    {kQosFlagReliable | kQosFlagSequenced, 6, 0},
    {kQosFlagStateUpdate, 4, 0},
    {kQosFlagReliable | kQosFlagStateUpdate, 6, 0},
    {kQosFlagReliable | kQosFlagAllCost, 5, 0},
    {kQosFlagFragmented | kQosFlagSequenced, 6, 0},
    {kQosFlagReliable | kQosFlagFragmented | kQosFlagSequenced, 8, 0},
};

// Stores a path in a fixed field and keeps one bit of 'refused' in step: set when the path is too
// long, cleared when one is stored. A refused path leaves the field's earlier contents in place.
// Null is stored as the empty string.
bool SetPath(char (&field)[kMaxPathLength], const char* path, uint8_t& refused, uint8_t bit)
{
    size_t length = path != nullptr ? strlen(path) : 0;
    // A length equal to the field size is refused too, because the terminator needs the last byte.
    if (length >= kMaxPathLength)
    {
        refused |= bit;
        return false;
    }
    memcpy(field, path != nullptr ? path : "", length);
    field[length] = '\0';
    refused &= static_cast<uint8_t>(~bit);
    return true;
}

// The high byte goes first whatever the machine's byte order, so equal settings give equal
// checksums on every platform: 0x1234 is fed as 0x12, 0x34.
void FeedBigEndian16(uint32_t& crc, uint16_t value)
{
    uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    crc = CRC32Update(crc, bytes, 2);
}

void FeedBigEndian32(uint32_t& crc, uint32_t value)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    crc = CRC32Update(crc, bytes, 4);
}

// Brings a fresh copy into a consistent state. The reliable flag is raised when a reliable channel
// is found but never lowered, so a flag copied from the source survives even without such a
// channel. Either one lifts an acksType of 0 to 1, which gives a window of 32 ids.
void NormaliseCopy(ConnectionConfig& config, bool sourceHadReliable)
{
    config.initialBandwidth = DerivedInitialBandwidth(config);
    bool anyReliable = false;
    for (uint8_t qos : config.channels)
    {
        if (IsReliableQos(qos))
        {
            anyReliable = true;
            break;
        }
    }
    if (anyReliable)
        config.hasReliableChannel = 1;
    if ((anyReliable || sourceHadReliable) && config.acksType == 0)
        config.acksType = 1;
}

// These take the place of null callbacks in ValidateGlobalConfig, so the validated config can be
// called through without a null check.
void NoEventAvailable(int32_t) {}
void NoConnectionSendable(int32_t, int32_t) {}
} // namespace

const QosEntry& GetQosEntry(uint8_t qos)
{
    if (qos < kQosKindCount)
        return kQosTable[qos];
    LogError(FormatString("Error: wrong qos type: {%d} Unreliable will use instead", qos));
    return kQosTable[kQosUnreliable];
}

// Types 1 to 4 give 32, 64, 96 and 128 ids; any other value gives 0.
uint32_t GetAcksWindowSize(uint32_t acksType)
{
    return acksType >= 1 && acksType <= 4 ? acksType * 32 : 0;
}

ConnectionConfig::ConnectionConfig() : channels(kMemQnet) {}

// Goes through the assignment so that a constructed copy is normalised as well; a copy can
// therefore differ from its source.
ConnectionConfig::ConnectionConfig(const ConnectionConfig& other) : channels(kMemQnet)
{
    *this = other;
}

// Copies field by field, then normalises. A field added to the class has to be added here too, or
// copies will not carry it over.
ConnectionConfig& ConnectionConfig::operator=(const ConnectionConfig& other)
{
    // Without this check a self-assignment would clear the channel list before reading from it.
    if (this == &other)
        return *this;
    packetSize = other.packetSize;
    fragmentSize = other.fragmentSize;
    resendTimeout = other.resendTimeout;
    disconnectTimeout = other.disconnectTimeout;
    connectTimeout = other.connectTimeout;
    pingTimeout = other.pingTimeout;
    reducedPingTimeout = other.reducedPingTimeout;
    relayConnectRetryTimeout = other.relayConnectRetryTimeout;
    relayKeepAliveTimeout = other.relayKeepAliveTimeout;
    allCostTimeout = other.allCostTimeout;
    acksType = other.acksType;
    hasReliableChannel = other.hasReliableChannel;
    usePlatformSpecificProtocols = other.usePlatformSpecificProtocols;
    networkDropThreshold = other.networkDropThreshold;
    overflowDropThreshold = other.overflowDropThreshold;
    maxConnectionAttempt = other.maxConnectionAttempt;
    ackDelay = other.ackDelay;
    sendDelay = other.sendDelay;
    minUpdateTimeout = other.minUpdateTimeout;
    maxCombinedReliableMessageSize = other.maxCombinedReliableMessageSize;
    maxCombinedReliableMessageCount = other.maxCombinedReliableMessageCount;
    maxSentMessageQueueSize = other.maxSentMessageQueueSize;
    initialBandwidth = other.initialBandwidth;
    bandwidthPeakFactor = other.bandwidthPeakFactor;
    webSocketReceiveBufferMaxSize = other.webSocketReceiveBufferMaxSize;
    udpSocketReceiveBufferMaxSize = other.udpSocketReceiveBufferMaxSize;
    memcpy(sslCertFilePath, other.sslCertFilePath, kMaxPathLength);
    memcpy(sslPrivateKeyFilePath, other.sslPrivateKeyFilePath, kMaxPathLength);
    memcpy(sslCAFilePath, other.sslCAFilePath, kMaxPathLength);
    sslPathRefused = other.sslPathRefused;
    channels.clear();
    for (uint8_t qos : other.channels)
        channels.push_back(qos);
    NormaliseCopy(*this, other.hasReliableChannel != 0);
    return *this;
}

// Returns the channel's id, which is its position in the list. A reliable channel switches
// acknowledgements on at once, while hasReliableChannel is left alone until the config is copied.
uint8_t ConnectionConfig::AddChannel(uint8_t qos)
{
    if (channels.size() >= kMaxChannels)
    {
        LogError(EngineString("exceeded channel limit, maximum allowed channels is 255"));
        return 0;
    }
    channels.push_back(qos);
    if (IsReliableQos(qos) && acksType == 0)
        acksType = 1;
    return static_cast<uint8_t>(channels.size() - 1);
}

uint8_t ConnectionConfig::GetChannelQos(uint32_t channel) const
{
    if (channel >= channels.size())
    {
        // The highest valid id is the size less one, so an empty list reports -1.
        LogError(FormatString("Channel num out of range max channel {%d} requested channel {%d}",
            static_cast<int32_t>(channels.size()) - 1, static_cast<int32_t>(channel)));
        return 0;
    }
    return channels[channel];
}

bool ConnectionConfig::SetPacketSize(uint16_t value)
{
    if (value < kMinPacketSize)
    {
        LogError(FormatString("Packet size {%d} is too small, min MTU {%d}", value, kMinPacketSize));
        return false;
    }
    packetSize = value;
    return true;
}

// The three path setters use bits 1, 2 and 4 of sslPathRefused, so storing one path successfully
// does not hide that another was refused.
bool ConnectionConfig::SetSSLCertFilePath(const char* path)
{
    return SetPath(sslCertFilePath, path, sslPathRefused, 1);
}

bool ConnectionConfig::SetSSLPrivateKeyFilePath(const char* path)
{
    return SetPath(sslPrivateKeyFilePath, path, sslPathRefused, 2);
}

bool ConnectionConfig::SetSSLCAFilePath(const char* path)
{
    return SetPath(sslCAFilePath, path, sslPathRefused, 4);
}

// A bandwidth that was set wins. Otherwise it is one full packet per update interval, scaled to a
// second: a packetSize of 1500 with a minUpdateTimeout of 10 ms gives 150000. A zero interval
// returns the unset 0 and avoids the division. The product stays below 2^32 for any 16-bit packet
// size.
uint32_t DerivedInitialBandwidth(const ConnectionConfig& config)
{
    if (config.initialBandwidth != 0 || config.minUpdateTimeout == 0)
        return config.initialBandwidth;
    return static_cast<uint32_t>(config.packetSize) * 1000u / config.minUpdateTimeout;
}

// Stops at the first setting it refuses, so a config with several zero timeouts logs one of them
// per call.
bool ValidateConnectionConfig(const ConnectionConfig& config)
{
    const char* refused = nullptr;
    if (config.minUpdateTimeout == 0)
        refused = "MinUpdateTimeout";
    else if (config.pingTimeout == 0)
        refused = "PingTimeout";
    else if (config.reducedPingTimeout == 0)
        refused = "ReducedPingTimeout";
    if (refused != nullptr)
    {
        LogError(FormatString("%s should be greater than 0", refused));
        return false;
    }
    // A script may store any number; the acknowledgement windows and the packet
    // header hold at most 4 x 32 ids.
    if (config.acksType > 4)
    {
        LogError(FormatString("AcksType {%u} should be 4 or less", config.acksType));
        return false;
    }
    return true;
}

HostTopology::HostTopology(const ConnectionConfig& defaultConfig, uint16_t maxDefaultConnections)
    : maxDefaultConnections(maxDefaultConnections), defaultConfig(defaultConfig), specialConfigs(kMemQnet)
{
}

// Ids start at 1, because GetConfig keeps 0 for the default config; 0 returned here means the
// config was not added. The limit keeps the largest id within 16 bits.
uint16_t HostTopology::AddSpecialConnectionConfig(const ConnectionConfig& config)
{
    if (specialConfigs.size() >= 65535)
    {
        LogError(EngineString("exceeded special config limit, maximum allowed channels is 65535"));
        return 0;
    }
    specialConfigs.push_back(config);
    return static_cast<uint16_t>(specialConfigs.size());
}

bool ValidateHostTopology(const HostTopology& topology)
{
    if (!ValidateConnectionConfig(topology.defaultConfig))
        return false;
    for (const ConnectionConfig& config : topology.specialConfigs)
    {
        if (!ValidateConnectionConfig(config))
            return false;
    }
    return true;
}

// Fills 'validated' even when it returns false. Missing callbacks and too many hosts are corrected
// in the copy and do not fail the check; the timer and thread settings below are refused instead.
bool ValidateGlobalConfig(const GlobalConfig& source, GlobalConfig& validated)
{
    validated = source;
    if (validated.eventAvailable == nullptr)
        validated.eventAvailable = NoEventAvailable;
    if (validated.connectionSendable == nullptr)
        validated.connectionSendable = NoConnectionSendable;
    if (validated.maxHosts > kMaxHostsLimit)
    {
        LogError(FormatString("maximum hosts should be <= %d", kMaxHostsLimit));
        validated.maxHosts = kMaxHostsLimit;
    }
    // The zero test on minTimerTimeout has to come before the branch that divides by it. That
    // quotient is the bucket count being limited: a maximum of 12000 at a minimum of 10 gives
    // 1200.
    EngineString refused;
    if (validated.threadPoolSize == 0)
        refused = "ThreadPoolSize should be greater than 0";
    else if (validated.minTimerTimeout == 0)
        refused = "MinTimerTimeout should be greater than 0";
    else if (validated.maxTimerTimeout / validated.minTimerTimeout >= kMaxTimerBuckets)
        refused = FormatString("MaxTimerTimeout {%u} needs too many timer buckets at MinTimerTimeout {%u}",
            validated.maxTimerTimeout, validated.minTimerTimeout);
    if (refused.empty())
        return true;
    LogError(refused);
    return false;
}

// The checksum depends on the order and width of everything fed, so moving, adding or resizing an
// entry changes it for unchanged settings. Channels go in as their qos bytes in id order. Settings
// such as ackDelay, initialBandwidth and the SSL paths are left out, so configs differing in those
// alone still match.
uint32_t ComputeConfigCrc(const ConnectionConfig& config, uint32_t& acksTypeAfter)
{
    uint32_t crc = CRC32Begin();
    if (!config.channels.empty())
        crc = CRC32Update(crc, config.channels.data(), config.channels.size());
    FeedBigEndian16(crc, config.packetSize);
    FeedBigEndian16(crc, config.fragmentSize);
    FeedBigEndian32(crc, config.resendTimeout);
    FeedBigEndian32(crc, config.disconnectTimeout);
    FeedBigEndian32(crc, config.connectTimeout);
    FeedBigEndian32(crc, config.pingTimeout);
    FeedBigEndian32(crc, config.reducedPingTimeout);
    FeedBigEndian32(crc, config.relayConnectRetryTimeout);
    FeedBigEndian32(crc, config.relayKeepAliveTimeout);
    FeedBigEndian32(crc, config.allCostTimeout);
    // The first byte counts acksType when the reliable flag is set, whereas the second looks at
    // acksType alone. With acksType 2 the pair is 2, 1 with the flag and 0, 1 without it.
    uint8_t tail[3] = {
        static_cast<uint8_t>(config.hasReliableChannel != 0 ? config.acksType & 0xFF : 0),
        static_cast<uint8_t>(config.acksType == 2 ? 1 : 0),
        config.usePlatformSpecificProtocols,
    };
    crc = CRC32Update(crc, tail, 3);
    acksTypeAfter = config.hasReliableChannel != 0 ? config.acksType : 0;
    return CRC32End(crc);
}

// Works on its own copy, whose hasReliableChannel is already normalised; the checksum and the
// final acksType both depend on that flag.
RuntimeConnectionConfig::RuntimeConnectionConfig(const ConnectionConfig& source) : config(source), channelQos(kMemQnet)
{
    for (uint8_t qos : config.channels)
        channelQos.push_back(qos);
    channelCount = static_cast<uint8_t>(channelQos.size());
    uint32_t acksTypeAfter = 0;
    // The checksum is kept byte-swapped, 0x11223344 becoming 0x44332211. It is computed before
    // acksType is overwritten, as it reads the old value; without the reliable flag acksType then
    // drops to 0.
    configCrc = __builtin_bswap32(ComputeConfigCrc(config, acksTypeAfter));
    config.acksType = acksTypeAfter;
    uint32_t longest = config.resendTimeout;
    const uint32_t timeouts[] = {config.connectTimeout, config.pingTimeout, config.reducedPingTimeout,
        config.relayConnectRetryTimeout, config.relayKeepAliveTimeout, config.allCostTimeout, config.disconnectTimeout};
    for (uint32_t timeout : timeouts)
        longest = timeout > longest ? timeout : longest;
    // One update interval is added to the largest timeout: with a longest of 2000 ms and a
    // minUpdateTimeout of 10 ms this is 2010.
    longestTimeout = longest + config.minUpdateTimeout;
}

RuntimeHostTopology::RuntimeHostTopology(const HostTopology& topology)
    : maxDefaultConnections(topology.maxDefaultConnections),
      receivedMessagePoolSize(topology.receivedMessagePoolSize),
      sentMessagePoolSize(topology.sentMessagePoolSize),
      messagePoolSizeGrowthFactor(topology.messagePoolSizeGrowthFactor),
      defaultConfig(topology.defaultConfig),
      specialConfigs(kMemQnet)
{
    specialConfigCount = static_cast<uint16_t>(topology.specialConfigs.size());
    // The topology owns these objects and its destructor deletes them under the same memory label.
    for (uint16_t i = 0; i < specialConfigCount; ++i)
        specialConfigs.push_back(QUARN_NEW(RuntimeConnectionConfig, kMemQnet)(topology.specialConfigs[i]));
    longestTimeout = defaultConfig.longestTimeout;
    largestPacketSize = defaultConfig.config.packetSize;
    smallestMinUpdateTimeout = static_cast<uint16_t>(defaultConfig.config.minUpdateTimeout);
    // One slot for each special config and each default connection, plus one more: 2 special
    // configs and 10 default connections give 13.
    connectionSlotCount = static_cast<uint16_t>(specialConfigCount + maxDefaultConnections + 1);
    // The extra slot is counted with the default config's channels. With 10 default connections of
    // 3 channels this starts at 33, and the loop adds each special config's own channels.
    channelCount = (static_cast<uint32_t>(maxDefaultConnections) + 1) * defaultConfig.channelCount;
    for (const RuntimeConnectionConfig* special : specialConfigs)
    {
        channelCount += special->channelCount;
        if (special->longestTimeout > longestTimeout)
            longestTimeout = special->longestTimeout;
        if (special->config.packetSize > largestPacketSize)
            largestPacketSize = special->config.packetSize;
        if (special->config.minUpdateTimeout < smallestMinUpdateTimeout)
            smallestMinUpdateTimeout = static_cast<uint16_t>(special->config.minUpdateTimeout);
    }
}

RuntimeHostTopology::~RuntimeHostTopology()
{
    for (RuntimeConnectionConfig* special : specialConfigs)
        QuarnDelete(special, kMemQnet);
}

// Id 0 is the default config and 1 up to specialConfigCount are the special ones, stored from
// index 0. A larger id gives null, which callers have to expect.
const RuntimeConnectionConfig* RuntimeHostTopology::GetConfig(uint32_t id) const
{
    if (id == 0)
        return &defaultConfig;
    return id <= specialConfigCount ? specialConfigs[id - 1] : nullptr;
}
} // namespace qnet
