// The legacy networking game's script. Run with "-legacy-server" it starts a server on
// 127.0.0.1 (port 25100, or the one after "-legacy-port"); otherwise it connects to
// one. Once a client is connected the server sends a buffered call to everybody,
// instantiates the prefab "Ball" and moves its own scene object, whose network view
// synchronises it. The client checks that it got the call from the server, the clone
// with the server's view ID and the moved object, and calls back; the server checks
// the answer. Each side logs every failed check and "N passed, M failed", then quits.
using System;
using QuarnEngine;

namespace Game
{
    public class LegacyNetChecks : MonoBehaviour
    {
        public GameObject prefab;

        static readonly Vector3 kMoved = new Vector3(3, 4, 5);
        static readonly Vector3 kBallPlace = new Vector3(1, 2, 3);
        const float kTimeout = 30.0f;

        int m_Passed;
        int m_Failed;
        bool m_Server;
        int m_Port = 25100;
        float m_Start;
        int m_Stage;
        int m_FramesLeft = -1;
        string m_Greeting;
        int m_GreetingSender = -1;
        string m_Reply;
        int m_ReplySender = -1;
        bool m_ServerInitialized;
        int m_ConnectedPlayer = -1;
        bool m_ConnectedToServer;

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

        void Start()
        {
            string[] arguments = Environment.GetCommandLineArgs();
            for (int i = 0; i < arguments.Length; ++i)
            {
                if (arguments[i] == "-legacy-server")
                    m_Server = true;
                else if (arguments[i] == "-legacy-port" && i + 1 < arguments.Length)
                    m_Port = int.Parse(arguments[i + 1]);
            }
            m_Start = Time.realtimeSinceStartup;
            Check(prefab != null, "the prefab is referenced");
            int result = m_Server ? Network.InitializeServer(4, m_Port, false) : Network.Connect("127.0.0.1", m_Port);
            Check(result == 0, (m_Server ? "the server starts: " : "the connection starts: ") + result);
            Debug.Log((m_Server ? "legacynet server on port " : "legacynet client of port ") + m_Port);
        }

        void OnServerInitialized()
        {
            m_ServerInitialized = true;
            Debug.Log("legacynet OnServerInitialized");
        }

        void OnPlayerConnected(NetworkPlayer player)
        {
            m_ConnectedPlayer = Index(player);
            Debug.Log("legacynet OnPlayerConnected " + player);
        }

        void OnConnectedToServer()
        {
            m_ConnectedToServer = true;
            Debug.Log("legacynet OnConnectedToServer");
        }

        [RPC]
        void Greet(string text, NetworkMessageInfo info)
        {
            m_Greeting = text;
            m_GreetingSender = Index(info.sender);
            Debug.Log("legacynet greeting '" + text + "' from player " + info.sender);
        }

        [RPC]
        void Reply(string text, NetworkMessageInfo info)
        {
            m_Reply = text;
            m_ReplySender = Index(info.sender);
            Debug.Log("legacynet reply '" + text + "' from player " + info.sender);
        }

        static int Index(NetworkPlayer player)
        {
            return int.Parse(player.ToString());
        }

        static bool Near(Vector3 a, Vector3 b)
        {
            return (a - b).sqrMagnitude < 0.0001f;
        }

        void Finish()
        {
            Debug.Log(m_Passed + " passed, " + m_Failed + " failed");
            m_Stage = 99;
            // A few frames for the last messages to leave.
            m_FramesLeft = 30;
        }

        void Update()
        {
            if (m_FramesLeft >= 0)
            {
                if (m_FramesLeft-- == 0)
                {
                    Network.Disconnect();
                    Application.Quit();
                }
                return;
            }
            bool late = Time.realtimeSinceStartup - m_Start > kTimeout;
            if (m_Server)
                UpdateServer(late);
            else
                UpdateClient(late);
        }

        void UpdateServer(bool late)
        {
            if (m_Stage == 0)
            {
                if (Network.connections.Length > 0)
                {
                    Check(Network.isServer, "the peer is a server");
                    Check(m_ServerInitialized, "the scripts heard of the server's start");
                    Check(m_ConnectedPlayer > 0 && m_ConnectedPlayer == Index(Network.connections[0]), "the scripts heard of the player: " + m_ConnectedPlayer);
                    NetworkView view = GetComponent<NetworkView>();
                    view.RPC("Greet", 6, "hello from the server");
                    Check(m_Greeting == "hello from the server" && m_GreetingSender == 0, "the call to everybody ran here first");
                    Check(Network.Instantiate(prefab, kBallPlace, Quaternion.identity, 0) != null, "the prefab is instantiated");
                    transform.position = kMoved;
                    m_Stage = 1;
                }
                else if (late)
                {
                    Check(false, "a client connects");
                    Finish();
                }
            }
            else if (m_Stage == 1)
            {
                if (m_Reply != null)
                {
                    Check(m_Reply == "thanks from player " + m_ReplySender && m_ReplySender > 0, "the client's answer: " + m_Reply);
                    Finish();
                }
                else if (late)
                {
                    Check(false, "the client answers");
                    Finish();
                }
            }
        }

        void UpdateClient(bool late)
        {
            if (m_Stage != 0)
                return;
            GameObject ball = GameObject.Find("Ball(Clone)");
            bool moved = Near(transform.position, kMoved);
            if (Network.isClient && m_Greeting != null && ball != null && moved)
            {
                Check(Index(Network.player) > 0, "the client has a player ID of its own");
                Check(m_ConnectedToServer, "the scripts heard of the connection");
                Check(m_Greeting == "hello from the server" && m_GreetingSender == 0, "the greeting came from the server: " + m_Greeting);
                NetworkView ballView = ball.GetComponent<NetworkView>();
                Check(ballView != null && Index(ballView.viewID.owner) == 0 && !ballView.viewID.isMine, "the clone's view belongs to the server");
                Check(Near(ball.transform.position, kBallPlace), "the clone stands where the server put it");
                GetComponent<NetworkView>().RPC("Reply", 0, "thanks from player " + Index(Network.player));
                Finish();
            }
            else if (late)
            {
                Check(Network.isClient, "the client connects");
                Check(m_Greeting != null, "the greeting arrives");
                Check(ball != null, "the clone appears");
                Check(moved, "the scene object follows the server's");
                Finish();
            }
        }
    }
}
