#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// The records scripts describe the transport with: a connection's configuration, a
// host's topology, the transport-wide configuration and the simulator's settings,
// with their defaults, their checks, the frozen per-host forms and the configuration
// checksum peers compare when they connect. Messages go to the log as errors; nothing
// here throws. Plain records: one thread at a time.
namespace qnet
{
// The transport's error code, written to the caller's error byte by every operation
// and kept as a connection's last error. 4, 5, 6, 9 and 10 also travel in disconnect
// packets.
enum TransportError : uint8_t
{
    kTransportOk = 0,
    kTransportWrongHost = 1,
    kTransportWrongConnection = 2,
    kTransportWrongChannel = 3,
    kTransportNoResources = 4,
    kTransportBadMessage = 5,
    kTransportTimeout = 6,
    kTransportMessageTooLong = 7,
    kTransportWrongOperation = 8,
    kTransportVersionMismatch = 9,
    kTransportCrcMismatch = 10,
    kTransportAddressBufferTooSmall = 12,
};

enum ChannelQosKind : uint8_t
{
    kQosUnreliable = 0,
    kQosUnreliableFragmented = 1,
    kQosUnreliableSequenced = 2,
    kQosReliable = 3,
    kQosReliableFragmented = 4,
    kQosReliableSequenced = 5,
    kQosStateUpdate = 6,
    kQosReliableStateUpdate = 7,
    kQosAllCostDelivery = 8,
    kQosUnreliableFragmentedSequenced = 9,
    kQosReliableFragmentedSequenced = 10,
    kQosKindCount = 11,
};

enum QosFlags : uint32_t
{
    kQosFlagReliable = 1u << 0,
    kQosFlagFragmented = 1u << 1,
    kQosFlagStateUpdate = 1u << 2,
    kQosFlagSequenced = 1u << 3,
    kQosFlagAllCost = 1u << 4,
};

// One quality of service: its flags and the length of the per-message header a
// message of this kind carries on the wire.
struct QosEntry
{
    uint32_t flags;
    uint32_t headerBytes;
    uint64_t reserved;
};
static_assert(sizeof(QosEntry) == 16, "one 16-byte entry per quality of service");

// A value above 10 logs "Error: wrong qos type: {%d} Unreliable will use instead" and
// gives the entry of Unreliable.
const QosEntry& GetQosEntry(uint8_t qos);
inline bool IsReliableQos(uint8_t qos)
{
    return (GetQosEntry(qos).flags & kQosFlagReliable) != 0;
}

// The acknowledgement window in reliable ids of an AcksType: 1 to 4 give 32 to 128,
// anything else 0.
uint32_t GetAcksWindowSize(uint32_t acksType);

constexpr uint16_t kMinPacketSize = 38;
constexpr size_t kMaxPathLength = 1024;
constexpr size_t kMaxChannels = 254;

struct ConnectionConfig
{
    ConnectionConfig();
    // The copy normalises: a zero InitialBandwidth is derived, HasReliableChannel is
    // set when a channel is reliable and a zero AcksType then becomes 1.
    ConnectionConfig(const ConnectionConfig& other);
    ConnectionConfig& operator=(const ConnectionConfig& other);

    // The new channel's id; 0 (with "exceeded channel limit, maximum allowed channels
    // is 255") once 254 channels exist.
    uint8_t AddChannel(uint8_t qos);
    // 0 with a log for an id not below the channel count.
    uint8_t GetChannelQos(uint32_t channel) const;
    uint32_t GetChannelCount() const { return static_cast<uint32_t>(channels.size()); }
    // False (with "Packet size {%d} is too small, min MTU {%d}") below 38.
    bool SetPacketSize(uint16_t value);
    // A path of 1024 bytes or more is refused (false) and the old one kept.
    bool SetSSLCertFilePath(const char* path);
    bool SetSSLPrivateKeyFilePath(const char* path);
    bool SetSSLCAFilePath(const char* path);

    uint16_t packetSize = 1500;
    uint16_t fragmentSize = 500;
    uint32_t resendTimeout = 1200;
    uint32_t disconnectTimeout = 2000;
    uint32_t connectTimeout = 2000;
    uint32_t pingTimeout = 500;
    uint32_t reducedPingTimeout = 100;
    uint32_t relayConnectRetryTimeout = 5000;
    uint32_t relayKeepAliveTimeout = 5000;
    uint32_t allCostTimeout = 20;
    uint32_t acksType = 0;
    uint8_t hasReliableChannel = 0;
    uint8_t usePlatformSpecificProtocols = 0;
    uint8_t networkDropThreshold = 5;
    uint8_t overflowDropThreshold = 5;
    uint8_t maxConnectionAttempt = 10;
    uint32_t ackDelay = 33;
    uint32_t sendDelay = 10;
    uint32_t minUpdateTimeout = 10;
    uint16_t maxCombinedReliableMessageSize = 100;
    uint16_t maxCombinedReliableMessageCount = 10;
    uint16_t maxSentMessageQueueSize = 1024;
    uint32_t initialBandwidth = 150000;
    float bandwidthPeakFactor = 2.0f;
    uint16_t webSocketReceiveBufferMaxSize = 0;
    uint32_t udpSocketReceiveBufferMaxSize = 0;
    char sslCertFilePath[kMaxPathLength] = {};
    char sslPrivateKeyFilePath[kMaxPathLength] = {};
    char sslCAFilePath[kMaxPathLength] = {};
    // One bit per path setter that refused its path (1 certificate, 2 private key,
    // 4 authority): a web-socket host is not made from a configuration whose asked
    // paths are missing.
    uint8_t sslPathRefused = 0;
    dynamic_array<uint8_t> channels;
};

// Whether the configuration can run: the intervals that divide or pace (the update,
// ping and reduced ping intervals) must not be 0, and AcksType must be 0 to 4. Logs
// the refused field.
bool ValidateConnectionConfig(const ConnectionConfig& config);

// InitialBandwidth, or PacketSize x 1000 / MinUpdateTimeout when it is 0.
uint32_t DerivedInitialBandwidth(const ConnectionConfig& config);

struct HostTopology
{
    HostTopology(const ConnectionConfig& defaultConfig, uint16_t maxDefaultConnections);

    // The special configuration's id, its 1-based position; 0 (with "exceeded special
    // config limit, maximum allowed channels is 65535") once 65535 exist.
    uint16_t AddSpecialConnectionConfig(const ConnectionConfig& config);

    uint16_t maxDefaultConnections;
    uint16_t receivedMessagePoolSize = 1024;
    uint16_t sentMessagePoolSize = 1024;
    float messagePoolSizeGrowthFactor = 0.75f;
    ConnectionConfig defaultConfig;
    dynamic_array<ConnectionConfig> specialConfigs;
};

typedef void (*EventAvailableCallback)(int32_t hostId);
typedef void (*ConnectionSendableCallback)(int32_t hostId, int32_t connectionId);

constexpr uint16_t kMaxHostsLimit = 255;
// The timer wheel holds one bucket per MinTimerTimeout up to MaxTimerTimeout; beyond
// this many the buckets are refused rather than risked.
constexpr uint32_t kMaxTimerBuckets = 1u << 20;

struct GlobalConfig
{
    uint32_t threadAwakeTimeout = 10;
    uint8_t reactorModel = 0;
    uint16_t reactorMaximumReceivedMessages = 1024;
    uint16_t reactorMaximumSentMessages = 1024;
    uint16_t maxPacketSize = 2000;
    uint16_t maxHosts = 16;
    uint8_t threadPoolSize = 1;
    uint32_t minTimerTimeout = 1;
    uint32_t maxTimerTimeout = 12000;
    uint32_t minNetSimulatorTimeout = 1;
    uint32_t maxNetSimulatorTimeout = 12000;
    EventAvailableCallback eventAvailable = nullptr;
    ConnectionSendableCallback connectionSendable = nullptr;
};

// The host manager's copy: missing callbacks become do-nothing ones and a MaxHosts
// above 255 becomes 255 ("maximum hosts should be <= %d"). False, with the refused
// field logged, for a configuration that cannot run: no worker threads, a zero timer
// resolution or a timer range whose buckets cannot be had. The simulator's range is
// copied as it is: no simulator runs in this player.
bool ValidateGlobalConfig(const GlobalConfig& source, GlobalConfig& validated);

struct ConnectionSimulatorConfig
{
    ConnectionSimulatorConfig(uint32_t outMinDelay, uint32_t outAverageDelay, uint32_t inMinDelay,
        uint32_t inAverageDelay, float packetLossPercentage)
        : outMinDelay(outMinDelay), outAverageDelay(outAverageDelay), inMinDelay(inMinDelay),
          inAverageDelay(inAverageDelay), packetLossPercentage(packetLossPercentage)
    {
    }

    uint32_t outMinDelay;
    uint32_t outAverageDelay;
    uint32_t inMinDelay;
    uint32_t inAverageDelay;
    float packetLossPercentage;
};

// A connection configuration frozen for a host: the channel array, the checksum (kept
// byte-reversed, so that writing the word in memory order puts the CRC on the wire
// big-endian) and the longest timeout.
struct RuntimeConnectionConfig
{
    explicit RuntimeConnectionConfig(const ConnectionConfig& config);

    ConnectionConfig config;
    dynamic_array<uint8_t> channelQos;
    uint8_t channelCount = 0;
    uint32_t configCrc = 0;
    uint32_t longestTimeout = 0;
};

// The checksum of a configuration (as computed, not reversed). 'acksTypeAfter'
// receives the AcksType the frozen form keeps: 0 without a reliable channel.
uint32_t ComputeConfigCrc(const ConnectionConfig& config, uint32_t& acksTypeAfter);

struct RuntimeHostTopology
{
    explicit RuntimeHostTopology(const HostTopology& topology);

    // 0 is the default configuration, 1 on the special ones; null beyond.
    const RuntimeConnectionConfig* GetConfig(uint32_t id) const;

    uint16_t maxDefaultConnections;
    uint16_t receivedMessagePoolSize;
    uint16_t sentMessagePoolSize;
    float messagePoolSizeGrowthFactor;
    RuntimeConnectionConfig defaultConfig;
    uint16_t specialConfigCount = 0;
    dynamic_array<RuntimeConnectionConfig*> specialConfigs;
    uint32_t longestTimeout = 0;
    uint16_t largestPacketSize = 0;
    uint16_t connectionSlotCount = 0;
    uint32_t channelCount = 0;
    uint16_t smallestMinUpdateTimeout = 0;

    ~RuntimeHostTopology();
    RuntimeHostTopology(const RuntimeHostTopology&) = delete;
    RuntimeHostTopology& operator=(const RuntimeHostTopology&) = delete;
};

// Every configuration of the topology passes ValidateConnectionConfig.
bool ValidateHostTopology(const HostTopology& topology);
} // namespace qnet
