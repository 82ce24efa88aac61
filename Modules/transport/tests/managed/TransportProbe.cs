// Drives the transport from script code the way a game does: configurations, two hosts
// on 127.0.0.1, a connection, messages each way and the calls' refusals. Each method
// answers a text that the native test compares.
using System;
using QuarnEngine.Networking;

namespace QuarnTests
{
    public static class TransportProbe
    {
        static string s_Log = "";
        static void Note(string text) { s_Log += text + ";"; }

        public static string ConfigurationCalls()
        {
            s_Log = "";
            var config = new ConnectionConfigInternal();
            Note("channel " + config.AddChannel(QosType.Reliable));
            Note("size " + config.ChannelSize);
            Note("qos " + config.GetChannel(0));
            try { config.GetChannel(3); } catch (IndexOutOfRangeException e) { Note(e.Message); }
            try { config.InitPacketSize(37); } catch (IndexOutOfRangeException e) { Note(e.Message); }
            config.Dispose();
            try { config.AddChannel(QosType.Unreliable); } catch (NullReferenceException e) { Note(e.Message); }
            try { NetworkTransport.GetMaxPacketSize(); } catch (NullReferenceException e) { Note(e.Message); }
            NetworkTransport.InitWithNoParameters();
            try { NetworkTransport.AddHostWrapper(null, "127.0.0.1", 0, 0, 0); } catch (NullReferenceException e) { Note(e.Message); }
            Note("max " + NetworkTransport.GetMaxPacketSize());
            NetworkTransport.Shutdown();
            return s_Log;
        }

        // The calls with fixed answers, the scene ids, and the refusals of the
        // web-socket, multicast and discovery calls from script.
        public static string FixedAndRefusedCalls()
        {
            s_Log = "";
            byte error;
            Note("rate " + NetworkTransport.GetPacketSentRate(0, 1, out error) + NetworkTransport.GetNetIOTimeuS());
            NetworkTransport.AddSceneId(5);
            Note("scene " + NetworkTransport.GetNextSceneId() + " " + NetworkTransport.GetNextSceneId());
            NetworkTransport.AddSceneId(8);
            NetworkTransport.AddSceneId(3);
            Note("scene " + NetworkTransport.GetNextSceneId());
            Note("asset '" + NetworkTransport.GetAssetId(null) + "'");
            try { NetworkTransport.StopBroadcastDiscovery(); } catch (NullReferenceException e) { Note(e.Message); }
            NetworkTransport.InitWithNoParameters();
            try { NetworkTransport.AddWsHostWrapperWithoutIp(null, 0); } catch (NullReferenceException e) { Note(e.Message); }
            int host = NetworkTransport.AddHostWrapper(Topology(), "127.0.0.1", 0, 0, 0);
            byte[] bytes = new byte[4];
            Note("multicast beyond " + NetworkTransport.StartSendMulticast(host, 0, bytes, 5, out error) + " " + (NetworkError)error);
            Note("multicast " + NetworkTransport.StartSendMulticast(host, 0, bytes, 4, out error) + " "
                + NetworkTransport.FinishSendMulticast(host, out error) + " " + NetworkTransport.FinishSendMulticast(host, out error));
            Note("discovery " + NetworkTransport.StartBroadcastDiscoveryWithoutData(host, 0, 1, 1, 1, 1000, out error) + " "
                + (NetworkError)error + " " + NetworkTransport.IsBroadcastDiscoveryRunning());
            int port;
            Note("sender '" + NetworkTransport.GetBroadcastConnectionInfo(host, out port, out error) + "' " + (NetworkError)error);
            Note("queued " + NetworkTransport.SendQueuedMessages(host, 1, out error) + " " + (NetworkError)error);
            Note("sent " + NetworkTransport.GetOutgoingPacketCount() + " " + NetworkTransport.GetIncomingPacketDropCountForAllHosts());
            NetworkTransport.SetPacketStat(1, 255, 3, 0);
            NetworkTransport.SetPacketStat(1, 254, 3, 0);
            Note("ws " + NetworkTransport.Send(0xfffe, 1, 0, bytes, 4, out error) + " " + (NetworkError)error);
            ulong network;
            ushort node;
            Note("ws info '" + NetworkTransport.GetConnectionInfo(0xfffe, 1, out port, out network, out node, out error) + "' "
                + (NetworkError)error);
            NetworkTransport.Shutdown();
            return s_Log;
        }

        // Opens the server host; the test reads its port natively.
        public static int OpenServer()
        {
            var global = new GlobalConfigInternal();
            global.InitThreadPoolSize(1);
            NetworkTransport.InitWithParameters(global);
            global.Dispose();
            return NetworkTransport.AddHostWrapper(Topology(), "127.0.0.1", 0, 0, 0);
        }

        static HostTopologyInternal Topology()
        {
            var config = new ConnectionConfigInternal();
            config.AddChannel(QosType.Reliable);
            config.AddChannel(QosType.Unreliable);
            var topology = new HostTopologyInternal(config, 4);
            config.Dispose();
            return topology;
        }

        static NetworkEventType Wait(NetworkEventType wanted, out int host, out int connection, byte[] buffer, out int size)
        {
            byte error;
            int channel;
            for (int round = 0; round < 5000000; ++round)
            {
                NetworkEventType type = NetworkTransport.Receive(out host, out connection, out channel, buffer, buffer.Length, out size, out error);
                if (type == wanted)
                    return type;
                System.Threading.Thread.Yield();
            }
            host = -1;
            connection = -1;
            size = 0;
            return NetworkEventType.Nothing;
        }

        public static string ConnectAndExchange(int serverPort)
        {
            s_Log = "";
            byte error;
            int client = NetworkTransport.AddHostWrapper(Topology(), "127.0.0.1", 0, 0, 0);
            int connection = NetworkTransport.Connect(client, "127.0.0.1", serverPort, 0, out error);
            Note("connect " + (connection != 0) + " " + (NetworkError)error);
            byte[] buffer = new byte[200];
            int host, from, size;
            Wait(NetworkEventType.ConnectEvent, out host, out from, buffer, out size);
            Wait(NetworkEventType.ConnectEvent, out host, out from, buffer, out size);
            byte[] hundred = new byte[100];
            for (int i = 0; i < 100; ++i)
                hundred[i] = (byte)i;
            Note("send " + NetworkTransport.Send(client, connection, 0, hundred, 100, out error));
            NetworkEventType got = Wait(NetworkEventType.DataEvent, out host, out from, buffer, out size);
            Note(got + " " + size + " " + buffer[99]);
            int port;
            ulong network;
            ushort node;
            Note("peer " + NetworkTransport.GetConnectionInfo(client, connection, out port, out network, out node, out error) + " " + (port == serverPort));
            Note("messages " + NetworkTransport.GetOutgoingMessageCountForConnection(client, connection, out error));
            NetworkTransport.GetCurrentRTT(client, 99, out error);
            Note("rtt of no connection " + (NetworkError)error);
            var simulated = new ConnectionSimulatorConfig(10, 20, 10, 20, 5.0f);
            // A size beyond the array: nothing is sent or read.
            Note("beyond " + NetworkTransport.Send(client, connection, 0, hundred, 101, out error) + " " + (NetworkError)error);
            Note("null " + NetworkTransport.Send(client, connection, 0, null, 1, out error) + " " + (NetworkError)error);
            int channel;
            NetworkTransport.Receive(out host, out from, out channel, new byte[4], 5, out size, out error);
            Note("receive beyond " + (NetworkError)error);
            // The error byte still holds that answer: the next receive warns and clears it.
            NetworkTransport.Receive(out host, out from, out channel, buffer, buffer.Length, out size, out error);
            Note("receive after it " + (NetworkError)error);
            // The refusal leaves the error as it was.
            error = (byte)NetworkError.Timeout;
            Note("simulated " + NetworkTransport.ConnectWithSimulator(client, "127.0.0.1", serverPort, 0, out error, simulated) + " " + (NetworkError)error);
            simulated.Dispose();
            Note("disconnect " + NetworkTransport.Disconnect(client, connection, out error));
            Wait(NetworkEventType.DisconnectEvent, out host, out from, buffer, out size);
            Note("removed " + NetworkTransport.RemoveHost(client));
            NetworkTransport.Shutdown();
            Note("started " + NetworkTransport.IsStarted);
            return s_Log;
        }
    }
}
