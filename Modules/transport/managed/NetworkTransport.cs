// "QuarnEngine.Networking.dll": the low-level transport for scripts. The configuration
// classes own one native record each (released by Dispose); NetworkTransport's calls
// reach the transport's host manager. Errors come back in the out error byte
// (NetworkError); only a missing Init and a missing topology throw.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine.Networking
{
    public enum QosType : byte
    {
        Unreliable = 0, UnreliableFragmented = 1, UnreliableSequenced = 2, Reliable = 3, ReliableFragmented = 4,
        ReliableSequenced = 5, StateUpdate = 6, ReliableStateUpdate = 7, AllCostDelivery = 8,
        UnreliableFragmentedSequenced = 9, ReliableFragmentedSequenced = 10
    }

    public enum NetworkEventType { DataEvent = 0, ConnectEvent = 1, DisconnectEvent = 2, Nothing = 3, BroadcastEvent = 4 }

    public enum NetworkError : byte
    {
        Ok = 0, WrongHost = 1, WrongConnection = 2, WrongChannel = 3, NoResources = 4, BadMessage = 5, Timeout = 6,
        MessageToLong = 7, WrongOperation = 8, VersionMismatch = 9, CRCMismatch = 10, DNSFailure = 11, UsageError = 12
    }

    public sealed class ConnectionConfigInternal : IDisposable
    {
        internal IntPtr m_Ptr;

        public ConnectionConfigInternal() { InitWrapper(); }
        public void Dispose() { Dispose(true); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void InitWrapper();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern byte AddChannel(QosType value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern QosType GetChannel(byte i);
        public extern byte ChannelSize { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitPacketSize(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitFragmentSize(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMinUpdateTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMaxSentMessageQueueSize(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitDisconnectTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitResendTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitConnectTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitPingTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitReducedPingTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitAllCostTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitNetworkDropThreshold(byte value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitOverflowDropThreshold(byte value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMaxConnectionAttempt(byte value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitAckDelay(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitSendDelay(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMaxCombinedReliableMessageSize(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMaxCombinedReliableMessageCount(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitAcksType(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitUsePlatformSpecificProtocols(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitInitialBandwidth(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitBandwidthPeakFactor(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitWebSocketReceiveBufferMaxSize(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitUdpSocketReceiveBufferMaxSize(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitSSLCertFilePath(string value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitSSLPrivateKeyFilePath(string value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitSSLCAFilePath(string value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Dispose(bool disposing);
    }

    public sealed class HostTopologyInternal : IDisposable
    {
        internal IntPtr m_Ptr;

        public HostTopologyInternal(ConnectionConfigInternal defaultConfig, int maxDefaultConnections)
        {
            InitWrapper(defaultConfig, maxDefaultConnections);
        }
        public void Dispose() { Dispose(true); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void InitWrapper(ConnectionConfigInternal config, int maxDefaultConnections);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int AddSpecialConnectionConfigWrapper(ConnectionConfigInternal config);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitReceivedPoolSize(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitSentMessagePoolSize(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMessagePoolSizeGrowthFactor(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Dispose(bool disposing);
    }

    public sealed class GlobalConfigInternal : IDisposable
    {
        internal IntPtr m_Ptr;

        public GlobalConfigInternal() { InitWrapper(); }
        public void Dispose() { Dispose(true); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void InitWrapper();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitReactorModel(byte value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMaxHosts(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitThreadPoolSize(byte value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitThreadAwakeTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitReactorMaximumReceivedMessages(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitReactorMaximumSentMessages(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMaxPacketSize(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMinTimerTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMaxTimerTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMinNetSimulatorTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InitMaxNetSimulatorTimeout(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Dispose(bool disposing);
    }

    public static class NetworkTransport
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void InitWithNoParameters();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void InitWithParameters(GlobalConfigInternal config);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Shutdown();
        public static extern bool IsStarted { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ushort GetMaxPacketSize();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int AddHostWrapper(HostTopologyInternal topology, string ip, int port, int minTimeout, int maxTimeout);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int AddHostWrapperWithoutIp(HostTopologyInternal topology, int port, int minTimeout, int maxTimeout);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool RemoveHost(int hostId);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int Connect(int hostId, string address, int port, int exeptionConnectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ConnectWithSimulator(int hostId, string address, int port, int exeptionConnectionId, out byte error, ConnectionSimulatorConfig conf);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Disconnect(int hostId, int connectionId, out byte error);
        public static bool Send(int hostId, int connectionId, int channelId, byte[] buffer, int size, out byte error)
        {
            return SendWrapper(hostId, connectionId, channelId, buffer, size, out error);
        }
        public static bool QueueMessageForSending(int hostId, int connectionId, int channelId, byte[] buffer, int size, out byte error)
        {
            return QueueMessageForSendingWrapper(hostId, connectionId, channelId, buffer, size, out error);
        }
        public static int AddWebsocketHost(HostTopologyInternal topology, int port, string ip)
        {
            return ip != null ? AddWsHostWrapper(topology, ip, port) : AddWsHostWrapperWithoutIp(topology, port);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool SendWrapper(int hostId, int connectionId, int channelId, byte[] buffer, int size, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool QueueMessageForSendingWrapper(int hostId, int connectionId, int channelId, byte[] buffer, int size, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int AddWsHostWrapper(HostTopologyInternal topology, string ip, int port);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int AddWsHostWrapperWithoutIp(HostTopologyInternal topology, int port);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int Internal_ConnectEndPoint(int hostId, byte[] sockAddrStorage, int sockAddrStorageLen, int exceptionConnectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ConnectAsNetworkHost(int hostId, string address, int port, ulong network, ulong source, ushort node, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ConnectToNetworkPeer(int hostId, string address, int port, int exceptionConnectionId, int relaySlotId, ulong network, ulong source, ushort node, int bytesPerSec, float bucketSizeFactor, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DisconnectNetworkHost(int hostId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern NetworkEventType ReceiveRelayEventFromHost(int hostId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SendQueuedMessages(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void NotifyConnectionSendable(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool StartSendMulticast(int hostId, int channelId, byte[] buffer, int size, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SendMulticast(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool FinishSendMulticast(int hostId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool StartBroadcastDiscoveryWithData(int hostId, int broadcastPort, int key, int version, int subversion, byte[] buffer, int size, int timeout, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool StartBroadcastDiscoveryWithoutData(int hostId, int broadcastPort, int key, int version, int subversion, int timeout, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void StopBroadcastDiscovery();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsBroadcastDiscoveryRunning();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetBroadcastCredentials(int hostId, int key, int version, int subversion, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetBroadcastConnectionInfo(int hostId, out int port, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetBroadcastConnectionMessage(int hostId, byte[] buffer, int bufferSize, out int receivedSize, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetRemoteDelayTimeMS(int hostId, int connectionId, int remoteTime, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetIncomingMessageQueueSize(int hostId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingMessageQueueSize(int hostId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingPacketNetworkLossPercent(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingPacketOverflowLossPercent(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetMaxAllowedBandwidth(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetAckBufferCount(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetCurrentRtt(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetNetworkLostPacketNum(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetIncomingPacketDropCountForAllHosts();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetIncomingPacketCountForAllHosts();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingPacketCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingMessageCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingUserBytesCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingSystemBytesCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingFullBytesCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingUserBytesCountForHost(int hostId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingSystemBytesCountForHost(int hostId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingFullBytesCountForHost(int hostId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingUserBytesCountForConnection(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingSystemBytesCountForConnection(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingFullBytesCountForConnection(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetPacketStat(int direction, int packetStatId, int numMsgs, int numBytes);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetCurrentIncomingMessageAmount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetCurrentOutgoingMessageAmount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetPacketSentRate(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetPacketReceivedRate(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetRemotePacketReceivedRate(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetNetIOTimeuS();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AddSceneId(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetNextSceneId();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetAssetId(object go);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern NetworkEventType Receive(out int hostId, out int connectionId, out int channelId, byte[] buffer, int bufferSize, out int receivedSize, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern NetworkEventType ReceiveFromHost(int hostId, out int connectionId, out int channelId, byte[] buffer, int bufferSize, out int receivedSize, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetNetworkTimestamp();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetCurrentRTT(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetIncomingPacketLossCount(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetIncomingPacketCount(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingPacketCountForConnection(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingMessageCountForConnection(int hostId, int connectionId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingPacketCountForHost(int hostId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOutgoingMessageCountForHost(int hostId, out byte error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetConnectionInfo(int hostId, int connectionId, out int port, out ulong network, out ushort dstNode, out byte error);
    }

    // Settings of a simulated connection; the player refuses to simulate.
    public sealed class ConnectionSimulatorConfig : IDisposable
    {
        internal IntPtr m_Ptr;

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern ConnectionSimulatorConfig(int outMinDelay, int outAvgDelay, int inMinDelay, int inAvgDelay, float packetLossPercentage);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Dispose();
    }

    // The networking layer's per-frame hook; the transport calls it every playing frame.
    public static class NetworkIdentity
    {
        public static int s_Updates;
        static void QNetStaticUpdate() { ++s_Updates; }
    }
}
