using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // A connected player as the network numbers them; the server is 0.
    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkPlayer
    {
        internal int index;

        public NetworkPlayer(int index) { this.index = index; }

        public string ipAddress { get { return index == Internal_GetPlayerIndex() ? Internal_GetLocalIP() : Internal_GetIPAddress(index); } }
        public int port { get { return index == Internal_GetPlayerIndex() ? Internal_GetLocalPort() : Internal_GetPort(index); } }
        public string guid { get { return index == Internal_GetPlayerIndex() ? Internal_GetLocalGUID() : Internal_GetGUID(index); } }
        public string externalIP { get { return Internal_GetExternalIP(); } }
        public int externalPort { get { return Internal_GetExternalPort(); } }
        public override string ToString() { return index.ToString(); }

        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string Internal_GetIPAddress(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int Internal_GetPort(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string Internal_GetGUID(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string Internal_GetLocalIP();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int Internal_GetLocalPort();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string Internal_GetLocalGUID();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string Internal_GetExternalIP();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int Internal_GetExternalPort();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int Internal_GetPlayerIndex();
    }

    // A network view's ID: kind 1 is a scene ID; all zero is the unassigned ID.
    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkViewID
    {
        internal int a;
        internal int b;
        internal int c;

        public NetworkViewID(int levelPrefix, int id, int kind) { a = levelPrefix; b = id; c = kind; }

        public static NetworkViewID unassigned { get { NetworkViewID value; INTERNAL_get_unassigned(out value); return value; } }
        public bool isMine { get { return INTERNAL_CALL_Internal_IsMine(ref this); } }
        public NetworkPlayer owner { get { NetworkPlayer player; INTERNAL_CALL_Internal_GetOwner(ref this, out player); return player; } }
        public override string ToString() { return INTERNAL_CALL_Internal_GetString(ref this); }
        public override bool Equals(object other) { if (!(other is NetworkViewID)) return false; NetworkViewID that = (NetworkViewID)other; return INTERNAL_CALL_Internal_Compare(ref this, ref that); }
        public override int GetHashCode() { return a ^ b ^ c; }
        public static bool operator ==(NetworkViewID lhs, NetworkViewID rhs) { return INTERNAL_CALL_Internal_Compare(ref lhs, ref rhs); }
        public static bool operator !=(NetworkViewID lhs, NetworkViewID rhs) { return !INTERNAL_CALL_Internal_Compare(ref lhs, ref rhs); }

        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_get_unassigned(out NetworkViewID value);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_CALL_Internal_IsMine(ref NetworkViewID value);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_CALL_Internal_GetOwner(ref NetworkViewID value, out NetworkPlayer player);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_CALL_Internal_Compare(ref NetworkViewID lhs, ref NetworkViewID rhs);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string INTERNAL_CALL_Internal_GetString(ref NetworkViewID value);
    }

    // The legacy multiplayer peer and its settings.
    public sealed partial class Network
    {

        public static NetworkPlayer player { get { NetworkPlayer value; value.index = Internal_GetPlayer(); return value; } }
        public static double time { get { double value; Internal_GetTime(out value); return value; } }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int InitializeServer(int connections, int listenPort, bool useNat);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int Internal_InitializeServerDeprecated(int connections, int listenPort);
        public static int InitializeServer(int connections, int listenPort) { return Internal_InitializeServerDeprecated(connections, listenPort); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void InitializeSecurity();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int Internal_ConnectToSingleIP(string IP, int remotePort, int localPort, string password);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int Internal_ConnectToGuid(string guid, string password);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int Internal_ConnectToIPs(string[] IP, int remotePort, int localPort, string password);
        public static int Connect(string IP, int remotePort) { return Internal_ConnectToSingleIP(IP, remotePort, 0, ""); }
        public static int Connect(string IP, int remotePort, string password) { return Internal_ConnectToSingleIP(IP, remotePort, 0, password); }
        public static int Connect(string[] IPs, int remotePort) { return Internal_ConnectToIPs(IPs, remotePort, 0, ""); }
        public static int Connect(string[] IPs, int remotePort, string password) { return Internal_ConnectToIPs(IPs, remotePort, 0, password); }
        public static int Connect(string GUID) { return Internal_ConnectToGuid(GUID, ""); }
        public static int Connect(string GUID, string password, bool viaGuid) { return Internal_ConnectToGuid(GUID, password); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Disconnect(int timeout);
        public static void Disconnect() { Disconnect(200); }
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_CALL_CloseConnection(ref NetworkPlayer target, bool sendDisconnectionNotification);
        public static void CloseConnection(NetworkPlayer target, bool sendDisconnectionNotification) { INTERNAL_CALL_CloseConnection(ref target, sendDisconnectionNotification); }
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int Internal_GetPlayer();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void Internal_AllocateViewID(out NetworkViewID viewID);
        public static NetworkViewID AllocateViewID() { NetworkViewID value; Internal_AllocateViewID(out value); return value; }
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern Object INTERNAL_CALL_Instantiate(Object prefab, ref Vector3 position, ref Quaternion rotation, int group);
        public static Object Instantiate(Object prefab, Vector3 position, Quaternion rotation, int group) { return INTERNAL_CALL_Instantiate(prefab, ref position, ref rotation, group); }
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_CALL_Destroy(ref NetworkViewID viewID);
        public static void Destroy(NetworkViewID viewID) { INTERNAL_CALL_Destroy(ref viewID); }
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_CALL_DestroyPlayerObjects(ref NetworkPlayer playerID);
        public static void DestroyPlayerObjects(NetworkPlayer playerID) { INTERNAL_CALL_DestroyPlayerObjects(ref playerID); }
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_CALL_Internal_RemoveRPCs(ref NetworkPlayer playerID, ref NetworkViewID viewID, uint channelMask);
        public static void RemoveRPCs(NetworkPlayer playerID, NetworkViewID viewID, uint channelMask) { INTERNAL_CALL_Internal_RemoveRPCs(ref playerID, ref viewID, channelMask); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetLevelPrefix(int prefix);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int INTERNAL_CALL_GetLastPing(ref NetworkPlayer player);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int INTERNAL_CALL_GetAveragePing(ref NetworkPlayer player);
        public static int GetLastPing(NetworkPlayer player) { return INTERNAL_CALL_GetLastPing(ref player); }
        public static int GetAveragePing(NetworkPlayer player) { return INTERNAL_CALL_GetAveragePing(ref player); }
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_CALL_SetReceivingEnabled(ref NetworkPlayer player, int group, bool enabled);
        public static void SetReceivingEnabled(NetworkPlayer player, int group, bool enabled) { INTERNAL_CALL_SetReceivingEnabled(ref player, group, enabled); }
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void Internal_SetSendingGlobal(int group, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_CALL_Internal_SetSendingSpecific(ref NetworkPlayer player, int group, bool enabled);
        public static void SetSendingEnabled(int group, bool enabled) { Internal_SetSendingGlobal(group, enabled); }
        public static void SetSendingEnabled(NetworkPlayer player, int group, bool enabled) { INTERNAL_CALL_Internal_SetSendingSpecific(ref player, group, enabled); }
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void Internal_GetTime(out double t);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int TestConnection(bool forceTest);
        public static int TestConnection() { return TestConnection(false); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int TestConnectionNAT(bool forceTest);
        public static int TestConnectionNAT() { return TestConnectionNAT(false); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HavePublicAddress();
    }

    // A bit stream that a network view's state is packed into and unpacked from.
    public sealed partial class BitStream
    {
        internal IntPtr m_Ptr;


        [MethodImpl(MethodImplOptions.InternalCall)] private extern void Serializeb(ref int value);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void Serializec(ref char value);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void Serializes(ref short value);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void Serializei(ref int value);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void Serializef(ref float value, float maximumDelta);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void INTERNAL_CALL_Serializeq(ref Quaternion value, float maximumDelta);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void INTERNAL_CALL_Serializev(ref Vector3 value, float maximumDelta);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void INTERNAL_CALL_Serializen(ref NetworkViewID value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Serialize(ref string value);

        public void Serialize(ref bool value) { int bit = value ? 1 : 0; Serializeb(ref bit); value = bit != 0; }
        public void Serialize(ref char value) { Serializec(ref value); }
        public void Serialize(ref short value) { Serializes(ref value); }
        public void Serialize(ref int value) { Serializei(ref value); }
        public void Serialize(ref float value) { Serializef(ref value, 0.00001f); }
        public void Serialize(ref float value, float maxDelta) { Serializef(ref value, maxDelta); }
        public void Serialize(ref Quaternion value) { INTERNAL_CALL_Serializeq(ref value, 0.00001f); }
        public void Serialize(ref Quaternion value, float maxDelta) { INTERNAL_CALL_Serializeq(ref value, maxDelta); }
        public void Serialize(ref Vector3 value) { INTERNAL_CALL_Serializev(ref value, 0.00001f); }
        public void Serialize(ref Vector3 value, float maxDelta) { INTERNAL_CALL_Serializev(ref value, maxDelta); }
        public void Serialize(ref NetworkViewID viewID) { INTERNAL_CALL_Serializen(ref viewID); }
        internal void SerializeBoolAsInt(ref int value) { Serializeb(ref value); }
    }

    // The network view component: its group, state synchronisation, observed component
    // and view ID, and the remote procedure calls sent through it.
    public sealed partial class NetworkView : Behaviour
    {

        public NetworkViewID viewID
        {
            get { NetworkViewID value; Internal_GetViewID(out value); return value; }
            set { INTERNAL_CALL_Internal_SetViewID(ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] private extern void Internal_GetViewID(out NetworkViewID viewID);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void INTERNAL_CALL_Internal_SetViewID(ref NetworkViewID viewID);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern bool INTERNAL_CALL_SetScope(ref NetworkPlayer player, bool relevancy);
        public bool SetScope(NetworkPlayer player, bool relevancy) { return INTERNAL_CALL_SetScope(ref player, relevancy); }
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void Internal_RPC(string name, int mode, object[] args);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void INTERNAL_CALL_Internal_RPC_Target(string name, ref NetworkPlayer target, object[] args);
        public void RPC(string name, int mode, params object[] args) { Internal_RPC(name, mode, args); }
        public void RPC(string name, NetworkPlayer target, params object[] args) { INTERNAL_CALL_Internal_RPC_Target(name, ref target, args); }
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern NetworkView INTERNAL_CALL_Find(ref NetworkViewID viewID);
        public static NetworkView Find(NetworkViewID viewID) { return INTERNAL_CALL_Find(ref viewID); }
    }

    // One host of the master server's list.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class HostData
    {
        private int m_Nat;
        private string m_GameType;
        private string m_GameName;
        private int m_ConnectedPlayers;
        private int m_PlayerLimit;
        private string[] m_IP;
        private int m_Port;
        private int m_PasswordProtected;
        private string m_Comment;
        private string m_GUID;

        public bool useNat { get { return m_Nat != 0; } }
        public string gameType { get { return m_GameType; } }
        public string gameName { get { return m_GameName; } }
        public int connectedPlayers { get { return m_ConnectedPlayers; } }
        public int playerLimit { get { return m_PlayerLimit; } }
        public string[] ip { get { return m_IP; } }
        public int port { get { return m_Port; } }
        public bool passwordProtected { get { return m_PasswordProtected != 0; } }
        public string comment { get { return m_Comment; } }
        public string guid { get { return m_GUID; } }
    }

    // The master server: host registration and the host lists it sends.
    public sealed partial class MasterServer
    {

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RequestHostList(string gameTypeName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern HostData[] PollHostList();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RegisterHost(string gameTypeName, string gameName, string comment);
        public static void RegisterHost(string gameTypeName, string gameName) { RegisterHost(gameTypeName, gameName, ""); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UnregisterHost();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ClearHostList();
    }

    // Marks a script method that other players may call through its GameObject's
    // NetworkView.
    [AttributeUsage(AttributeTargets.Method, AllowMultiple = false)]
    public sealed class RPC : Attribute
    {
    }

    // Who sent a network message, and when.
    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkMessageInfo
    {
        private double m_TimeStamp;
        private NetworkPlayer m_Sender;
        private NetworkViewID m_ViewID;

        public double timestamp { get { return m_TimeStamp; } }
        public NetworkPlayer sender { get { return m_Sender; } }
        public NetworkView networkView { get { return m_ViewID == NetworkViewID.unassigned ? NullNetworkView() : NetworkView.Find(m_ViewID); } }

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern NetworkView NullNetworkView();
    }
}
