// Script-side cases of the legacy networking bindings tests: each returns what a
// script sees, joined by "|" ("Exception.FullName:Message" for what was raised). Bit
// streams and network views come from the test as native records, bound here.
using System;
using System.Reflection;
using System.Runtime.Serialization;
using QuarnEngine;

namespace QuarnTests
{
    // The script whose calls the players of the call tests send each other; each call
    // that runs adds a line to the record.
    public class NetworkingCallReceiver : MonoBehaviour
    {
        public static string calls = "";
        public int counter;
        public string label = "";

        // The script's own state: written on the sender, read on the receiver.
        void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
        {
            stream.Serialize(ref counter);
            stream.Serialize(ref label);
            if (stream.isReading)
                calls += "state " + counter + " " + label + " from " + info.sender + ";";
            else
                written = "sender " + info.sender + " time " + info.timestamp;
        }

        // What the sending side's script was told when it last wrote its state.
        public static string written = "";

        [RPC]
        void Hit(int number, string text, int[] numbers, Vector3 where, NetworkMessageInfo info)
        {
            string list = "";
            foreach (int value in numbers)
                list += (list.Length == 0 ? "" : ",") + value;
            calls += "Hit " + number + " " + text + " [" + list + "] " + (int)where.x + "," + (int)where.y + "," + (int)where.z +
                " from " + info.sender + " view " + ViewIDOf(info) + ";";
        }

        // The view the call came for (the views of these tests belong to managers of the
        // tests' own, which NetworkView.Find does not ask).
        static NetworkViewID ViewIDOf(NetworkMessageInfo info)
        {
            return (NetworkViewID)typeof(NetworkMessageInfo).GetField("m_ViewID", BindingFlags.NonPublic | BindingFlags.Instance).GetValue(info);
        }

        void OnServerInitialized(NetworkPlayer player) { calls += "server initialized " + player + ";"; }
        void OnPlayerConnected(NetworkPlayer player) { calls += "player connected " + player + ";"; }
        void OnPlayerDisconnected(NetworkPlayer player) { calls += "player disconnected " + player + ";"; }
        void OnConnectedToServer() { calls += "connected to server;"; }
        void OnMasterServerEvent(int masterServerEvent) { calls += "master server event " + masterServerEvent + ";"; }

        void OnNetworkInstantiate(NetworkMessageInfo info)
        {
            calls += "Instantiated " + name + " from " + info.sender + ";";
        }

        [RPC]
        void Only(float value) { calls += "Only " + value + ";"; }

        [RPC]
        void Told(NetworkMessageInfo info, int value) { calls += "Told " + value + " from " + info.sender + " view " + ViewIDOf(info) + ";"; }

        [RPC]
        void Vanish() { calls += "Vanish;"; DestroyImmediate(gameObject); }

        [RPC]
        void Precise(double value) { calls += "Precise;"; }

        void Plain(int value) { calls += "Plain;"; }
    }

    // Keeps what Network.connections listed when it was told a player left.
    public class LeavingWatcher : MonoBehaviour
    {
        public static string seen = "";

        void OnPlayerDisconnected(NetworkPlayer player)
        {
            seen = player + ":" + NetworkingProbe.Connections();
        }
    }

    public static class NetworkingProbe
    {
        static GameObject s_Watcher;

        // The players Network.connections lists, by number.
        public static string Connections()
        {
            string text = "";
            foreach (NetworkPlayer player in Network.connections)
                text += (text.Length == 0 ? "" : " ") + player;
            return text;
        }

        // The GUID text of the player of the given number.
        public static string PlayerGUID(IntPtr player)
        {
            return new NetworkPlayer((int)player.ToInt64()).guid;
        }

        // A GameObject that notes what it sees when a player leaves, until Left.
        public static string WatchLeaving()
        {
            s_Watcher = new GameObject("Watcher");
            s_Watcher.AddComponent(typeof(LeavingWatcher));
            return "watching";
        }

        // "player:connections" as the watcher saw them; the watcher goes.
        public static string Left()
        {
            string seen = LeavingWatcher.seen;
            LeavingWatcher.seen = "";
            QuarnEngine.Object.DestroyImmediate(s_Watcher);
            return seen;
        }

        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().FullName + ":" + e.Message;
            }
        }

        static BitStream Stream(IntPtr packer)
        {
            BitStream stream = new BitStream();
            typeof(BitStream).GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(stream, packer);
            return stream;
        }

        static NetworkView View(IntPtr record)
        {
            NetworkView view = (NetworkView)FormatterServices.GetUninitializedObject(typeof(NetworkView));
            typeof(QuarnEngine.Object).GetField("m_CachedPtr", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(view, record);
            return view;
        }

        // A server starts on a port of the system's choice; ports out of range, an empty
        // host list and a GUID connection fail; after disconnecting nobody is connected.
        public static string Connecting()
        {
            string text = Network.InitializeServer(4, 0, false) + "|" + Network.peerType + " " + Network.isServer + " " +
                Network.player + "|" + Network.InitializeServer(4, -1) + "|" + Network.Connect(new string[0], 25000) + "|" +
                Network.Connect("127.0.0.1", 70000) + "|" + Network.Connect("12345", "secret", true);
            Network.Disconnect();
            text += "|" + Network.peerType + " " + Network.isServer + " " + Network.isClient + " " + Network.connections.Length + " " + Network.player;
            Network.maxConnections = -1;
            text += "|" + Network.maxConnections + "|" + (Network.AllocateViewID() == NetworkViewID.unassigned);
            text += "|" + Raised(() => Network.Instantiate(null, Vector3.zero, Quaternion.identity, 0));
            text += "|" + Network.GetLastPing(new NetworkPlayer(1)) + " " + new NetworkPlayer(1).ipAddress.Length + " " + new NetworkPlayer(1).port;
            return text;
        }

        // Joins the server listening on the given port of 127.0.0.1.
        public static string Join(IntPtr port)
        {
            return Network.Connect("127.0.0.1", (int)port.ToInt64()) + " " + Network.peerType;
        }

        // What a client sees once the server accepted it.
        public static string Joined()
        {
            return Network.peerType + " " + Network.isClient + " " + Network.isServer + " " + Network.player;
        }

        // The address the server saw this client connect from: its IP text and port.
        public static string ExternalAddress()
        {
            return Network.player.externalIP + " " + Network.player.externalPort;
        }

        // Settings stay across a disconnection; the incoming password and the message
        // queue are reset by it.
        public static string Settings()
        {
            Network.sendRate = 30;
            Network.incomingPassword = "door";
            Network.isMessageQueueRunning = false;
            Network.natFacilitatorIP = "192.0.2.7";
            Network.natFacilitatorPort = 1234;
            Network.proxyIP = "not an address";
            Network.useNat = true;
            MasterServer.port = 70000;
            string before = Network.incomingPassword + " " + Network.isMessageQueueRunning;
            Network.Disconnect();
            return before + "|" + Network.incomingPassword.Length + " " + Network.isMessageQueueRunning + " " + (int)Network.sendRate + "|" +
                Network.natFacilitatorIP + ":" + Network.natFacilitatorPort + "|[" + Network.proxyIP + "]|" + Network.useNat + "|" +
                MasterServer.port + "|" + Network.TestConnectionNAT(true);
        }

        public static string ManagerSettings()
        {
            return (int)Network.sendRate + " " + Network.logLevel + " " + Network.minimumAllocatableViewIDs;
        }

        public static string ViewIDs()
        {
            NetworkViewID scene = new NetworkViewID(3, 7, 1);
            NetworkViewID allocated = new NetworkViewID(3, 7, 2);
            return scene + "|" + allocated + "|" + (scene == allocated) + " " + (scene == new NetworkViewID(3, 7, 1)) + "|" +
                (NetworkViewID.unassigned == new NetworkViewID()) + " " + scene.owner + " " + allocated.isMine + "|" +
                (NetworkView.Find(allocated) == null);
        }

        public static string DeadStream()
        {
            BitStream stream = Stream(IntPtr.Zero);
            int value = 1;
            return Raised(() => { bool reading = stream.isReading; }) + "|" + Raised(() => stream.Serialize(ref value));
        }

        public static string WriteStream(IntPtr packer)
        {
            BitStream stream = Stream(packer);
            object[] arguments = new object[] { 5 };
            typeof(BitStream).GetMethod("Serializeb", BindingFlags.NonPublic | BindingFlags.Instance).Invoke(stream, arguments);
            int number = -123456;
            float real = 2.5f;
            short small = -2;
            char letter = 'Q';
            Vector3 vector = new Vector3(1, 2, 3);
            string text = "h\u00e9llo";
            NetworkViewID viewID = new NetworkViewID(3, 7, 1);
            stream.Serialize(ref number);
            stream.Serialize(ref real);
            stream.Serialize(ref small);
            stream.Serialize(ref letter);
            stream.Serialize(ref vector);
            stream.Serialize(ref text);
            stream.Serialize(ref viewID);
            return stream.isWriting + " " + arguments[0];
        }

        public static string ReadStream(IntPtr packer)
        {
            BitStream stream = Stream(packer);
            bool flag = false;
            int number = 0;
            float real = 0;
            short small = 0;
            char letter = ' ';
            Vector3 vector = Vector3.zero;
            string text = null;
            NetworkViewID viewID = NetworkViewID.unassigned;
            stream.Serialize(ref flag);
            stream.Serialize(ref number);
            stream.Serialize(ref real);
            stream.Serialize(ref small);
            stream.Serialize(ref letter);
            stream.Serialize(ref vector);
            stream.Serialize(ref text);
            stream.Serialize(ref viewID);
            return stream.isReading + " " + flag + " " + number + " " + (real == 2.5f) + " " + small + " " + letter + " " +
                (int)vector.x + "," + (int)vector.y + "," + (int)vector.z + " " + text + " " + viewID;
        }

        public static string Views(IntPtr record)
        {
            NetworkView view = View(record);
            view.group = 31;
            view.group = 32;
            view.group = -1;
            view.RPC("Jump", 0);
            string text = view.group + "|" + view.SetScope(new NetworkPlayer(2), true) + "|" + (new NetworkMessageInfo().networkView == null);
            typeof(QuarnEngine.Object).GetField("m_CachedPtr", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(view, IntPtr.Zero);
            return text + "|" + Raised(() => { int group = view.group; });
        }

        public static string SetState(NetworkView view, IntPtr counter)
        {
            NetworkingCallReceiver receiver = view.GetComponent<NetworkingCallReceiver>();
            receiver.counter = (int)counter.ToInt64();
            receiver.label = "n" + receiver.counter;
            view.observed = receiver;
            return "set";
        }

        public static string Written()
        {
            return NetworkingCallReceiver.written;
        }

        public static string AddReceiver(NetworkView view)
        {
            view.gameObject.AddComponent(typeof(NetworkingCallReceiver));
            return "added";
        }

        // The calls that ran since the last look.
        public static string Calls()
        {
            string calls = NetworkingCallReceiver.calls;
            NetworkingCallReceiver.calls = "";
            return calls;
        }

        // Mode 2 runs here first, then everywhere else; mode 1 only elsewhere.
        public static string CallAll(NetworkView view)
        {
            view.RPC("Hit", 2, 7, "seven", new int[] { 1, 2, 3 }, new Vector3(1, 2, 3));
            return Calls();
        }

        // The call that destroys its own GameObject where it runs first.
        public static string CallVanish(NetworkView view)
        {
            view.RPC("Vanish", 2);
            return Calls();
        }

        // A caller may hand over a message info of its own; the receiver fills it.
        public static string CallWithInfo(NetworkView view)
        {
            view.RPC("Told", 2, new NetworkMessageInfo(), 6);
            return Calls();
        }

        public static string CallOthers(NetworkView view)
        {
            view.RPC("Hit", 1, 8, "eight", new int[0], new Vector3(0, 0, 0));
            return Calls();
        }

        public static string CallPlayer(NetworkView view, IntPtr player)
        {
            view.RPC("Hit", new NetworkPlayer((int)player.ToInt64()), 9, "nine", new int[] { 4 }, new Vector3(0, 1, 0));
            return Calls();
        }

        // Calls whose arguments do not fit the method, or whose method cannot be called.
        public static string BadCalls(NetworkView view)
        {
            view.RPC("Hit", 2);
            view.RPC("Hit", 2, 7, "seven", null, new Vector3(1, 2, 3));
            view.RPC("Only", 2, 5);
            view.RPC("Precise", 2, 1.5);
            view.RPC("Plain", 2, 1);
            view.RPC("Missing", 2);
            return Calls();
        }

        // Asks for the host list of a master server named by host name (the port comes
        // from the test).
        public static string RequestHosts()
        {
            MasterServer.ipAddress = "localhost";
            MasterServer.RequestHostList("QuarnRacer");
            return MasterServer.ipAddress;
        }

        public static string HostList()
        {
            string text = "";
            foreach (HostData host in MasterServer.PollHostList())
                text += host.gameType + "|" + host.gameName + "|" + string.Join(",", host.ip) + "|" + host.port + "|" + host.guid + "|" +
                    host.useNat + "|" + host.passwordProtected + "|" + host.comment + "|" + host.connectedPlayers + "/" + host.playerLimit + ";";
            return text;
        }

        public static string Hosts()
        {
            MasterServer.RegisterHost("", "game");
            MasterServer.RegisterHost("type", "");
            MasterServer.RegisterHost("type", "game");
            MasterServer.RequestHostList("");
            return MasterServer.PollHostList().Length.ToString();
        }
    }
}
