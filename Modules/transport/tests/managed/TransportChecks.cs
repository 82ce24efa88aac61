// The transport game's script: from inside the player it opens a server host and a
// client host on 127.0.0.1, connects them, sends a reliable, an unreliable, a
// fragmented (40000 bytes) and a state-update message, checks what arrives and that
// the transport's threads run, disconnects, shuts the transport down and logs each
// failed check and "N passed, M failed". The player keeps running until it is
// stopped.
using System;
using System.IO;
using QuarnEngine;
using QuarnEngine.Networking;

namespace Game
{
    public class TransportChecks : MonoBehaviour
    {
        int m_Passed;
        int m_Failed;
        int m_Step;
        int m_Frames;
        int m_Server = -1;
        int m_Client = -1;
        int m_Connection;
        int m_Connects;
        int m_Disconnects;
        int m_Data;
        bool m_Done;
        readonly byte[] m_Buffer = new byte[65536];

        void Check(bool ok, string what)
        {
            if (ok)
                ++m_Passed;
            else
            {
                ++m_Failed;
                Debug.Log("FAILED: " + what);
            }
        }

        static HostTopologyInternal Topology()
        {
            var config = new ConnectionConfigInternal();
            config.AddChannel(QosType.Reliable);
            config.AddChannel(QosType.Unreliable);
            config.AddChannel(QosType.ReliableFragmented);
            config.AddChannel(QosType.StateUpdate);
            var topology = new HostTopologyInternal(config, 4);
            config.Dispose();
            return topology;
        }

        static byte[] Pattern(int length, int seed)
        {
            var bytes = new byte[length];
            for (int i = 0; i < length; ++i)
                bytes[i] = (byte)(i * 7 + seed);
            return bytes;
        }

        static bool Same(byte[] expected, byte[] actual, int size)
        {
            if (size != expected.Length)
                return false;
            for (int i = 0; i < size; ++i)
            {
                if (expected[i] != actual[i])
                    return false;
            }
            return true;
        }

        static bool ThreadRuns(string name)
        {
            foreach (string task in Directory.GetDirectories("/proc/self/task"))
            {
                if (File.ReadAllText(task + "/comm").Trim() == name)
                    return true;
            }
            return false;
        }

        void Start()
        {
            NetworkTransport.InitWithNoParameters();
            Check(NetworkTransport.IsStarted, "the transport starts");
            // The server takes the first free port of a small range on loopback.
            int port = 0;
            for (int candidate = 47091; candidate < 47111 && m_Server < 0; ++candidate)
            {
                m_Server = NetworkTransport.AddHostWrapper(Topology(), "127.0.0.1", candidate, 0, 0);
                port = candidate;
            }
            m_Client = NetworkTransport.AddHostWrapper(Topology(), "127.0.0.1", 0, 0, 0);
            Check(m_Server >= 0 && m_Client >= 0, "both hosts open on 127.0.0.1");
            byte error;
            m_Connection = NetworkTransport.Connect(m_Client, "127.0.0.1", port, 0, out error);
            Check(m_Connection != 0 && error == 0, "the client connects");
            Check(ThreadRuns("QNET"), "the reactor thread QNET runs");
            Check(ThreadRuns("qnetworker 0"), "the worker thread qnetworker 0 runs");
        }

        void Update()
        {
            if (m_Done)
                return;
            if (++m_Frames > 3000)
            {
                Check(false, "the exchange ends in time (step " + m_Step + ")");
                Finish();
                return;
            }
            int host, connection, channel, size;
            byte error;
            for (;;)
            {
                NetworkEventType type = NetworkTransport.Receive(out host, out connection, out channel, m_Buffer, m_Buffer.Length, out size, out error);
                if (type == NetworkEventType.Nothing)
                    break;
                if (type == NetworkEventType.ConnectEvent)
                    ++m_Connects;
                else if (type == NetworkEventType.DisconnectEvent)
                {
                    ++m_Disconnects;
                    Check(error == 0, "a normal disconnect carries error 0");
                }
                else if (type == NetworkEventType.DataEvent)
                {
                    ++m_Data;
                    Check(host == m_Server, "data arrives at the server");
                    if (channel == 0)
                        Check(Same(Pattern(100, 1), m_Buffer, size), "the reliable message");
                    else if (channel == 1)
                        Check(Same(Pattern(100, 2), m_Buffer, size), "the unreliable message");
                    else if (channel == 2)
                        Check(Same(Pattern(40000, 3), m_Buffer, size), "the fragmented message of 40000 bytes");
                    else
                        Check(Same(Pattern(10, 4), m_Buffer, size), "the state update");
                }
            }
            if (m_Step == 0 && m_Connects == 2)
            {
                Check(NetworkTransport.Send(m_Client, m_Connection, 0, Pattern(100, 1), 100, out error), "send reliable");
                Check(NetworkTransport.Send(m_Client, m_Connection, 1, Pattern(100, 2), 100, out error), "send unreliable");
                Check(NetworkTransport.Send(m_Client, m_Connection, 2, Pattern(40000, 3), 40000, out error), "send fragmented");
                Check(NetworkTransport.Send(m_Client, m_Connection, 3, Pattern(10, 4), 10, out error), "send a state update");
                Check(!NetworkTransport.Send(m_Client, m_Connection, 1, Pattern(10, 5), 11, out error) && error == (byte)NetworkError.WrongOperation,
                    "a size beyond the array is refused");
                m_Step = 1;
            }
            else if (m_Step == 1 && m_Data == 4)
            {
                Check(NetworkTransport.Disconnect(m_Client, m_Connection, out error), "disconnect");
                m_Step = 2;
            }
            else if (m_Step == 2 && m_Disconnects == 2)
                Finish();
        }

        void Finish()
        {
            m_Done = true;
            NetworkTransport.Shutdown();
            Check(!NetworkTransport.IsStarted, "the transport shuts down");
            Debug.Log(m_Passed + " passed, " + m_Failed + " failed");
        }
    }
}
