using System;
using QuarnEngine;
using QuarnEngine.Analytics;

namespace Game
{
    // The connect game's script: three custom events and a transaction at the start,
    // one exception thrown from the same line in each of the first three frames, and a
    // quit two seconds after the remote settings of the first configuration arrived.
    public class ConnectChecks : MonoBehaviour
    {
        QuarnAnalyticsHandler m_Analytics;
        int m_Throws;
        float m_UpdatedAt = -1.0f;
        bool m_Quitting;

        void Start()
        {
            RemoteSettings.Updated += OnRemoteSettingsUpdated;
            m_Analytics = new QuarnAnalyticsHandler();
            for (int i = 0; i < 3; ++i)
            {
                CustomEventData data = new CustomEventData("fixture_event_" + i);
                data.AddInt32("index", i);
                Debug.Log("custom event " + i + " answered " + m_Analytics.SendCustomEvent(data));
                data.Dispose();
            }
            Debug.Log("transaction answered " + m_Analytics.Transaction("fixture_gem", 0.99, "EUR"));
        }

        void OnRemoteSettingsUpdated()
        {
            Debug.Log("remote settings updated: fixture_level " + RemoteSettings.GetInt("fixture_level", -1));
            if (m_UpdatedAt < 0.0f)
                m_UpdatedAt = Time.realtimeSinceStartup;
        }

        void Update()
        {
            if (m_Throws < 3)
            {
                ++m_Throws;
                Fail();
            }
            if (!m_Quitting && m_UpdatedAt >= 0.0f && Time.realtimeSinceStartup - m_UpdatedAt > 2.0f)
            {
                m_Quitting = true;
                Debug.Log("connect game quits");
                Application.Quit();
            }
        }

        static void Fail()
        {
            throw new InvalidOperationException("connect fixture failure");
        }
    }
}
