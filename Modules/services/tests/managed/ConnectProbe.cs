using System;
using QuarnEngine;
using QuarnEngine.Advertisements;
using QuarnEngine.Connect;

namespace QuarnTests
{
    // The connect, remote-settings and ads script calls driven from the native tests.
    public static class ConnectProbe
    {
        static int s_Updates;

        // Every getter of the connect settings and the ads block, in one line.
        public static string ReadSettings()
        {
            return QuarnConnectSettings.enabled + " " + QuarnConnectSettings.testMode + " " + QuarnConnectSettings.testInitMode + " ["
                + QuarnConnectSettings.testEventUrl + "] [" + QuarnConnectSettings.testConfigUrl + "] / "
                + QuarnAdsSettings.IsPlatformEnabled(RuntimePlatform.LinuxPlayer) + " " + QuarnAdsSettings.enabled + " "
                + QuarnAdsSettings.initializeOnStartup + " " + QuarnAdsSettings.testMode + " ["
                + QuarnAdsSettings.GetGameId(RuntimePlatform.LinuxPlayer) + "]";
        }

        // Sets every field; the game id through one platform, read back through another.
        public static string WriteSettings()
        {
            QuarnConnectSettings.enabled = true;
            QuarnConnectSettings.testMode = true;
            QuarnConnectSettings.testInitMode = 2;
            QuarnConnectSettings.testEventUrl = "http://127.0.0.1:9/events";
            QuarnConnectSettings.testConfigUrl = "http://127.0.0.1:9/config";
            QuarnAdsSettings.SetPlatformEnabled(RuntimePlatform.LinuxPlayer, false);
            QuarnAdsSettings.enabled = false;
            QuarnAdsSettings.initializeOnStartup = false;
            QuarnAdsSettings.testMode = true;
            QuarnAdsSettings.SetGameId(RuntimePlatform.LinuxPlayer, "game-7");
            return QuarnAdsSettings.GetGameId((RuntimePlatform)0) + " " + QuarnAdsSettings.IsPlatformEnabled((RuntimePlatform)0);
        }

        public static void Subscribe()
        {
            s_Updates = 0;
            RemoteSettings.Updated += () => ++s_Updates;
        }

        // The updates heard, the count, the keys in the store's order and one lookup of
        // each kind against a key of its own kind, another kind's key and a missing key.
        public static string ReadRemote()
        {
            return s_Updates + " " + RemoteSettings.GetCount() + " [" + string.Join(",", RemoteSettings.GetKeys()) + "] "
                + RemoteSettings.HasKey("i") + RemoteSettings.HasKey("missing") + " "
                + RemoteSettings.GetInt("i", -1) + "," + RemoteSettings.GetInt("f", -1) + "," + RemoteSettings.GetInt("missing", -1) + " "
                + RemoteSettings.GetFloat("f", -1) + "," + RemoteSettings.GetFloat("i", -1) + " "
                + RemoteSettings.GetBool("b", false) + "," + RemoteSettings.GetBool("s", true) + " ["
                + RemoteSettings.GetString("s", "d") + "," + RemoteSettings.GetString("i", "d") + ","
                + RemoteSettings.GetString("missing", "") + "," + (RemoteSettings.GetString("missing", null) == "") + "]";
        }

        public static void ForceUpdate()
        {
            RemoteSettings.ForceUpdate();
        }
    }
}
